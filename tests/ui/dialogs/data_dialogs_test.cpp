// The data dialogs driven as a user would: range, goto, find with Find Next, replace,
// statistics, export and merge on files open in the main window, and the commands
// that open them.
#include <dirent.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "doc/rec_doc_mgr.h"
#include "rec_fixtures.h"
#include "test_support.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/find_dialogs.h"
#include "ui/dialogs/merge_dialog.h"
#include "ui/dialogs/range_dialogs.h"
#include "ui/dialogs/stat_dialog.h"
#include "ui/platform/qt_main_thread.h"
#include "ui/platform/qt_text.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/trend_view.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;
using test::Child;
using test::Click;

namespace {

// The moment every fixture time is counted from. Some checks spell its results out as literals,
// such as QTime(8, 1, 40) for T0 plus 100 s and QDate(2026, 3, 2) in the refused merges, so a
// change here has to be carried into them.
TDateTime T0() { return EncodeDateTime(2026, 3, 2, 8, 0, 0); }
// Seconds as a TDateTime offset. Sums with T0 are fractions of a day, so the tests compare such
// times through TimeMs rather than directly.
TDateTime Sec(double s) { return s * kOneSecond; }

// Enters a time into the date and time pickers named <name>Date and <name>Time.
void SetPicker(QWidget* dlg, const char* name, TDateTime t) {
  // The parts are handed over in whole seconds, so a fraction of a second in t is dropped. Date
  // and time are both set, so the picker pair holds the full moment whatever it showed before.
  const TDateTimeParts p = DecodeDateTime(t);
  Child<QDateEdit>(dlg, (std::string(name) + "Date").c_str())->setDate(QDate(p.year, p.month, p.day));
  Child<QTimeEdit>(dlg, (std::string(name) + "Time").c_str())->setTime(QTime(p.hour, p.minute, p.second));
}

// Names of the files of a folder.
QStringList FilesIn(const std::string& dir) {
  QStringList names;
  // Only the entries "." and ".." are dropped. Other names with a leading dot are kept, so a
  // hidden temporary file left behind by an export or merge would show up in the list. A folder
  // that cannot be opened gives an empty list.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != "..")) names << e->d_name;
    ::closedir(d);
  }
  // readdir returns names in no fixed order; sorting lets the tests compare with a literal list.
  names.sort();
  return names;
}

std::string ReadAll(const std::string& file) {
  const auto b = test::ReadFileBytes(file);
  return std::string(b.begin(), b.end());
}

// The lines of a report after its caption line, with LF line ends.
std::string ReportRows(std::string text) {
  // Each pass turns one CRLF into LF, so the loop ends when none is left: "cap\r\na\r\n" becomes
  // "cap\na\n" and the result is "a\n". Text with no line end comes back whole, since npos + 1 is
  // 0.
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
  return text.substr(text.find('\n') + 1);
}

}  // namespace

// Runs each slot against a fresh main window, while the temporary folder and the scripted prompts
// are shared by all of them. File names therefore differ from test to test, and prompts are judged
// by how their count changes, not by its absolute value.
class DataDialogsTest : public QObject {
  Q_OBJECT
  test::TempDir dir_;
  // Takes the place of message boxes and the save dialog: what the program asks is recorded and
  // read back through LastMessage and Asked, and a queued file name answers the save dialog.
  TScriptedPrompts prompts_;
  TQtMainThread mainThread_;
  std::unique_ptr<TRecMgrMain> main_;

  // An NHD file of `rows` rows every `interval` seconds from T0 with channels A, B, C.
  std::string MakeFile(const std::string& name, int rows, int interval = 1,
                       std::function<double(int, int)> value = nullptr) {
    // A value function is passed on only when one is given; otherwise the fixture's own default
    // fills the channels. The last row lies at (rows - 1) * interval seconds after T0.
    test::TFixtureSpec s;
    s.start = T0();
    s.rows = rows;
    s.interval = interval;
    s.names = {"A", "B", "C"};
    if (value) s.value = std::move(value);
    const std::string path = dir_.File(name);
    test::MakeNhdFile(path, s);
    return path;
  }

  // Opens the file in the main window; its trend view is the active view.
  TTrendView* Open(const std::string& path) {
    // Gives null when no document became active or it has no trend view, which callers check at
    // once. The trend view is made the active one so that dialogs created on the main window
    // afterwards act on it.
    main_->OpenHistoryFile(ToQ(path));
    TRecDocMgr* doc = main_->ActiveDoc();
    if (!doc) return nullptr;
    auto* trend = dynamic_cast<TTrendView*>(doc->ExistingView(cvkTrend));
    if (trend) doc->SetActiveView(trend);
    return trend;
  }

  std::string LastMessage() const {
    // Empty when nothing has been asked yet. The text may be left from an earlier step, so tests
    // that must prove a new message compare Asked() before and after as well.
    const auto q = prompts_.Questions();
    return q.empty() ? std::string() : q.back().text;
  }
  size_t Asked() const { return prompts_.Questions().size(); }

 private slots:
  // The hooks are in place before init() builds the first main window. The language is fixed
  // because the tests compare message texts in English, and the settings file is put into the
  // temporary folder.
  void initTestCase() {
    ApplyLanguage("en");
    SetUserPrompts(&prompts_);
    SetMainThread(&mainThread_);
    ResetAppIni(dir_.File("qor.ini"));
  }
  // Qt Test calls this before each test slot and cleanup() after it, so no document opened by one
  // test is still there for the next.
  void init() {
    AppState().CacheNum = 8;
    main_ = std::make_unique<TRecMgrMain>("");
  }
  void cleanup() { main_.reset(); }
  // The prompts and main-thread objects are members of this test object, so the global pointers to
  // them are cleared before it goes away. The last main window is already gone by then, through
  // cleanup().
  void cleanupTestCase() {
    SetMainThread(nullptr);
    SetUserPrompts(nullptr);
  }

  // The file has 1000 rows one second apart, so its last row is at second 999 and an end of 1000
  // is just past it. Each case has one wrong input, so the expected message tells which check
  // refused it.
  void RangeOutsideTheFileIsRefusedAndAValidRangeApplies() {
    TTrendView* trend = Open(MakeFile("range.NHD", 1000));
    QVERIFY(trend);
    struct Case {
      const char* what;
      double from, to;
      const char* interval;
      const char* message;
    } cases[] = {
        {"two seconds before the start", -2, 100, "1", "Out of start time!"},
        {"after the end", 10, 1000, "1", "Out of end time!"},
        {"start after end", 200, 100, "1", "Be sure start time less than end time!"},
        {"a step of zero", 10, 100, "0", "Please enter an integer greater than zero"},
    };
    for (const Case& c : cases) {
      TRangeSet dlg(main_.get());
      SetPicker(&dlg, "cStart", T0() + Sec(c.from));
      SetPicker(&dlg, "cEnd", T0() + Sec(c.to));
      Child<QLineEdit>(&dlg, "cInterval")->setText(c.interval);
      const size_t asked = Asked();
      Click(&dlg, "cOK");
      QVERIFY2(Asked() == asked + 1, c.what);
      QCOMPARE(LastMessage(), std::string(c.message));
      // A QDialog that is still open has the result 0, the same as Rejected, so this proves only
      // that the input was not accepted.
      QVERIFY2(dlg.result() != QDialog::Accepted, c.what);
    }
    // A valid window with blanks around the step: applied to the trend view.
    TRangeSet dlg(main_.get());
    SetPicker(&dlg, "cStart", T0() + Sec(100));
    SetPicker(&dlg, "cEnd", T0() + Sec(200));
    Child<QLineEdit>(&dlg, "cInterval")->setText(" 3 ");
    Click(&dlg, "cOK");
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The dialog writes the step back without its blanks.
    QCOMPARE(Child<QLineEdit>(&dlg, "cInterval")->text(), QString("3"));
    TDateTime lo = 0, hi = 0;
    trend->GetSelectRange(lo, hi);
    QCOMPARE(TimeMs(lo), TimeMs(T0() + Sec(100)));
    QCOMPARE(TimeMs(hi), TimeMs(T0() + Sec(200)));
    QCOMPARE(trend->Interval(), 3);
    QCOMPARE(dlg.Interval(), 3);
    // The dialog opens on what the view shows.
    TRangeSet again(main_.get());
    QCOMPARE(Child<QTimeEdit>(&again, "cStartTime")->time(), QTime(8, 1, 40));
    QCOMPARE(Child<QLineEdit>(&again, "cInterval")->text(), QString("3"));
  }

  void GotoATimeBetweenTwoRows() {
    // Rows are 10 s apart, so second 257 lies between row 25 at 250 and row 26 at 260. Row 26 is
    // nearer, yet 25 is expected: the goto takes the last row at or before the time instead of
    // rounding.
    TTrendView* trend = Open(MakeFile("goto.NHD", 100, 10));
    QVERIFY(trend);
    TGotoSet dlg(main_.get());
    SetPicker(&dlg, "cTime", T0() + Sec(257));  // between rows 25 and 26
    Click(&dlg, "cGoto");
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(trend->GetRow(), 25);
    // The file's end is accepted, one second later refused.
    TGotoSet late(main_.get());
    // The last row is number 99, at 990 s, so 991 is one second beyond it. The refused goto must
    // also leave the cursor on row 25.
    SetPicker(&late, "cTime", T0() + Sec(991));
    Click(&late, "cGoto");
    QCOMPARE(LastMessage(), std::string("Out of end time!"));
    QCOMPARE(trend->GetRow(), 25);
  }

  // What is typed into a time field is what the dialog acts on, also when its button
  // is pressed by its accelerator while the field still has the focus and holds a
  // section not yet complete (one digit typed over the minutes).
  void ATypedTimeIsTakenByTheAcceleratorOfTheButton() {
    TTrendView* trend = Open(MakeFile("typed.NHD", 1000));
    QVERIFY(trend);
    struct Case {
      const char* what;
      const char* field;   // the time picker typed into
      const char* button;  // the button pressed by its accelerator
    } cases[] = {{"goto", "cTimeTime", "cGoto"}, {"range start", "cStartTime", "cOK"}};
    for (const Case& c : cases) {
      std::unique_ptr<QDialog> dlg;
      // Compared as strings, because two equal literals need not share one address.
      if (c.button == std::string("cGoto"))
        dlg = std::make_unique<TGotoSet>(main_.get());
      else
        dlg = std::make_unique<TRangeSet>(main_.get());
      // The range needs an end later than the start that results from the typing, 340 s, and still
      // inside the file, which ends at 999 s.
      if (c.button == std::string("cOK")) SetPicker(dlg.get(), "cEnd", T0() + Sec(900));
      SetPicker(dlg.get(), c.field == std::string("cTimeTime") ? "cTime" : "cStart", T0() + Sec(100));
      dlg->show();
      dlg->activateWindow();
      // Key events and the button's accelerator depend on an active window and a focused field, so
      // both are waited for before typing.
      QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
      auto* field = Child<QTimeEdit>(dlg.get(), c.field);
      field->setFocus();
      QTRY_VERIFY(field->hasFocus());
      // With the minutes selected, the digit replaces "01" instead of being added elsewhere. The
      // start of 100 s, 08:01:40, becomes 08:05:40, which is 340 s and so row 340 in a file of one
      // row per second.
      field->setSelectedSection(QDateTimeEdit::MinuteSection);
      QTest::keyClicks(field, "5");  // 08:01:40 becomes 08:05:40
      // The accelerator is taken from the button's own text, so the test follows a changed
      // caption. A caption without a mnemonic gives an empty sequence, which the next line
      // catches.
      const QKeySequence accel = QKeySequence::mnemonic(Child<QPushButton>(dlg.get(), c.button)->text());
      QVERIFY(!accel.isEmpty());
      QTest::keySequence(field, accel);
      // A button pressed through its shortcut clicks after a short animation, so the dialog closes
      // later, from the event loop, and has to be waited for.
      QTRY_VERIFY2_WITH_TIMEOUT(!dlg->isVisible(), c.what, 10000);
      QVERIFY2(dlg->result() == QDialog::Accepted, c.what);
      if (c.button == std::string("cGoto")) {
        QCOMPARE(trend->GetRow(), 340);
      } else {
        TDateTime lo = 0, hi = 0;
        trend->GetSelectRange(lo, hi);
        QCOMPARE(TimeMs(lo), TimeMs(T0() + Sec(340)));
      }
    }
  }

  void FindWithToleranceThenFindNextUntilNotFound() {
    // Channel B is 50.0 in rows 10, 40 and 70, and 50.3 in row 55; 20.0 elsewhere.
    auto value = [](int r, int c) {
      // Channels A and C stay at 1.0, far from the searched value, so a hit can come only from B.
      if (c != 1) return 1.0;
      return r == 10 || r == 40 || r == 70 ? 50.0 : r == 55 ? 50.3 : 20.0;
    };
    TTrendView* trend = Open(MakeFile("find.NHD", 100, 1, value));
    QVERIFY(trend);
    TRecDocMgr* doc = main_->ActiveDoc();
    TFindSet* find = DocFindSet(doc);
    QVERIFY(find);
    QCOMPARE(DocFindSet(doc), find);  // one per document
    QCOMPARE(Child<QComboBox>(find, "cChan")->itemText(0), QString("All channels"));
    // The three channels follow the entry for all channels, so B is at index 2 rather than 1.
    QCOMPARE(Child<QComboBox>(find, "cChan")->count(), 4);
    Child<QComboBox>(find, "cChan")->setCurrentIndex(2);  // B
    Child<QLineEdit>(find, "cValue")->setText("50.05");
    // The search accepts 50.05 plus or minus 0.1, that is 49.95 to 50.15. This takes in 50.0 and
    // leaves out the 50.3 in row 55.
    Child<QLineEdit>(find, "cTol")->setText("0.1");
    Click(find, "cFind");
    QCOMPARE(trend->GetRow(), 10);
    // The enabled state of the commands is refreshed by this call. Find Next is expected to be
    // enabled after a hit, and disabled again once a search has run out.
    main_->Update_Actions();
    QAction* next = main_->Action(TCmd::EditFindNext);
    QVERIFY(next->isEnabled());
    next->trigger();
    QCOMPARE(trend->GetRow(), 40);
    next->trigger();
    QCOMPARE(trend->GetRow(), 70);  // 50.3 is beyond the tolerance
    const size_t asked = Asked();
    next->trigger();
    QCOMPARE(Asked(), asked + 1);
    QCOMPARE(LastMessage(), std::string("Not found data!"));
    main_->Update_Actions();
    QVERIFY(!next->isEnabled());
    // A wider tolerance is a new search: the change of input ends the old one.
    Child<QLineEdit>(find, "cTol")->setText("0.3");
    // The tolerance of 0.3 widens the band to 49.75 to 50.35. The search begins again at row 10
    // instead of going on from row 70, and two more steps pass row 40 and reach row 55.
    Click(find, "cFind");
    QCOMPARE(trend->GetRow(), 10);
    next->trigger();
    next->trigger();
    QCOMPARE(trend->GetRow(), 55);
    // A value that is not a number.
    Child<QLineEdit>(find, "cValue")->setText("abc");
    Click(find, "cFind");
    QCOMPARE(LastMessage(), std::string("Please enter an float"));
  }

  void ReplaceWritesTheFileAndReportsItsCount() {
    // Channel A runs 0..99 over the rows.
    const std::string path = MakeFile("replace.NHD", 100, 1, [](int r, int c) { return c == 0 ? r : 5.0; });
    QVERIFY(Open(path));
    {
      TReplaceSet dlg(main_.get());
      dlg.show();
      Child<QComboBox>(&dlg, "cChan")->setCurrentIndex(0);
      // The range takes in both of its ends, rows 20 to 60. Above 50 are rows 51 to 60, ten in
      // all; row 50 equals the limit and is not counted, and row 61 is above it but out of range.
      SetPicker(&dlg, "cStart", T0() + Sec(20));
      SetPicker(&dlg, "cEnd", T0() + Sec(60));
      Child<QLineEdit>(&dlg, "cValue")->setText("50");
      Click(&dlg, "cReplace");
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      const auto q = prompts_.Questions();
      // The confirmation and the closing message are the last two prompts, in that order. Counting
      // from the back keeps the check independent of prompts recorded by earlier tests.
      QVERIFY(q.size() >= 2);
      QVERIFY(q[q.size() - 2].text.find("above 50") != std::string::npos);       // asked first
      QCOMPARE(q.back().text, std::string("10 rows were found and replaced."));  // rows 51..60
      QCOMPARE(dlg.windowTitle(), QString("Find & Replace"));
    }
    // Refused: one second before the start (no tolerance for Replace).
    {
      TReplaceSet dlg(main_.get());
      SetPicker(&dlg, "cStart", T0() - Sec(1));
      Child<QLineEdit>(&dlg, "cValue")->setText("50");
      Click(&dlg, "cReplace");
      QCOMPARE(LastMessage(), std::string("Out of start time!"));
    }
    // The window is destroyed before the file is read again, so the values below come from the
    // file itself and not from the open document. The rows checked lie on both sides of the
    // range's end and of the limit.
    main_.reset();  // closes the document
    QVERIFY(DocList().empty());
    auto f = test::OpenRecFile(path);
    // Values as the file stores them: raw steps of the channel's scale.
    for (auto [row, value] : {std::pair{50, 50.0}, {55, 50.0}, {60, 50.0}, {61, 61.0}, {19, 19.0}, {49, 49.0}})
      QVERIFY2(std::fabs(f->GetChPts(row, 0)->Value - value) < 0.01, std::to_string(row).c_str());
  }

  void StatisticsEqualWhatTheCommandLinePrints() {
    // The factors 3, 4 and 5 give each channel its own sequence, and the values spread over 0 to
    // 96 plus the channel's offset, past both limits. Some hit a limit exactly: row 20 of channel
    // B gives 80 + 0.5 = 80.5.
    const std::string path = MakeFile("stats.NHD", 3000, 2, [](int r, int c) { return (r * (c + 3)) % 97 + c * 0.5; });
    QVERIFY(Open(path));
    TStatData dlg(main_.get());
    Click(&dlg, "cToStart");
    Click(&dlg, "cToEnd");
    for (const char* box : {"cMin", "cMax", "cAvg", "cLo", "cHi"}) Child<QCheckBox>(&dlg, box)->setChecked(true);
    Child<QLineEdit>(&dlg, "cLoValue")->setText("10");
    Child<QLineEdit>(&dlg, "cHiValue")->setText("80.5");
    QVERIFY(!Child<QPushButton>(&dlg, "cCopy")->isEnabled());
    Click(&dlg, "cStatistic");
    // The statistics are ready some time after the click. Copy is disabled until there is a
    // report, so its becoming enabled marks the end of the run.
    QTRY_VERIFY_WITH_TIMEOUT(Child<QPushButton>(&dlg, "cCopy")->isEnabled(), 60000);
    QCOMPARE(Child<QProgressBar>(&dlg, "cProgress")->value(), 100);
    const test::TCliRun cli = test::RunCli("stats '" + path + "' --lo 10 --hi 80.5", dir_.Path());
    QCOMPARE(cli.status, 0);
    // The captions are cut off and the line ends made equal, so only the figures and their layout
    // are compared. The limits given to the command line must match those typed into the dialog.
    QCOMPARE(ReportRows(dlg.Report().ToText()), ReportRows(cli.out));
    QCOMPARE(dlg.Report().Rows.size(), size_t(3));
    Click(&dlg, "cCopy");
    QCOMPARE(QApplication::clipboard()->text(), ToQ(dlg.Report().ToText()));
    // A refused limit leaves the report as it was.
    Child<QLineEdit>(&dlg, "cLoValue")->setText("low");
    Click(&dlg, "cStatistic");
    QCOMPARE(LastMessage(), std::string("Lower limit value input error!"));
    QVERIFY(Child<QPushButton>(&dlg, "cCopy")->isEnabled());
  }

  void ExportCancelledMidwayLeavesNoFile() {
    const std::string path = MakeFile("export.NHD", 60000);
    QVERIFY(Open(path));
    // A folder of its own, so the listing afterwards shows what the export left and not the source
    // file.
    test::TempDir out;
    const std::string target = out.File("cancelled.xls");
    {
      TExportSet dlg(main_.get());
      Click(&dlg, "cToStart");
      Click(&dlg, "cToEnd");
      auto* progress = Child<QProgressBar>(&dlg, "cProgress");
      // Cancel as the first progress arrives: the worker is still writing rows.
      bool cancelled = false;
      connect(progress, &QProgressBar::valueChanged, &dlg, [&](int v) {
        // A value of 0 is not yet progress, and the flag makes Cancel get pressed once even if
        // more progress signals arrive after it.
        if (v > 0 && !cancelled) {
          cancelled = true;
          Click(&dlg, "cCancel");
        }
      });
      // The name is queued before the click, because the save dialog is asked for within it.
      prompts_.PushFileName(target);
      Click(&dlg, "cExport");
      QCOMPARE(prompts_.Questions().back().flags, -1);  // the save dialog
      // Counted after the save dialog, so any later prompt, such as the message of a finished
      // export, would change the number.
      const size_t asked = Asked();
      QVERIFY(dlg.Running());
      // Both conditions are needed: an export that finished before the cancel could strike would
      // also stop running, and the test would then prove nothing.
      QTRY_VERIFY_WITH_TIMEOUT(cancelled && !dlg.Running(), 60000);
      QCOMPARE(Asked(), asked);  // no "Data exported"
    }
    QCOMPARE(FilesIn(out.Path()), QStringList());
    // A complete export takes the chosen name, with ".xls" for what was typed.
    {
      TExportSet dlg(main_.get());
      Click(&dlg, "cToStart");
      // Seconds 0 to 99 are 100 rows, and with the header row the sheet has the 101 rows looked
      // for below.
      SetPicker(&dlg, "cEnd", T0() + Sec(99));
      prompts_.PushFileName(out.File("done.txt"));
      Click(&dlg, "cExport");
      QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 60000);
      QCOMPARE(LastMessage(), std::string("Data exported"));
      QCOMPARE(dlg.Written(), out.File("done.xls"));
    }
    QCOMPARE(FilesIn(out.Path()), QStringList{"done.xls"});
    const std::string xls = ReadAll(out.File("done.xls"));
    QVERIFY(xls.find("ss:ExpandedRowCount=\"101\"") != std::string::npos);
    // The end tag and its line feed are 12 characters, so the last match must lie exactly at the
    // end: the workbook was written to its close.
    QVERIFY(xls.rfind("</Workbook>\n") == xls.size() - 12);
  }

  void ExportInTheChosenFileType() {
    const std::string path = MakeFile("types.NHD", 60000);
    QVERIFY(Open(path));
    test::TempDir out;
    // XLSX cancelled midway: no file at all, the temporary one included.
    {
      TExportSet dlg(main_.get());
      Child<QComboBox>(&dlg, "cFormat")->setCurrentIndex(2);
      QCOMPARE(dlg.Format(), efXlsx);
      Click(&dlg, "cToStart");
      Click(&dlg, "cToEnd");
      auto* progress = Child<QProgressBar>(&dlg, "cProgress");
      bool cancelled = false;
      connect(progress, &QProgressBar::valueChanged, &dlg, [&](int v) {
        if (v > 0 && !cancelled) {
          cancelled = true;
          Click(&dlg, "cCancel");
        }
      });
      prompts_.PushFileName(out.File("big.xls"));
      Click(&dlg, "cExport");
      QTRY_VERIFY_WITH_TIMEOUT(cancelled && !dlg.Running(), 60000);
      QVERIFY(dlg.Written().empty());
    }
    QCOMPARE(FilesIn(out.Path()), QStringList());
    // The type chosen last is offered again; each complete export takes the chosen
    // name with its type's extension.
    const struct {
      // The entry to choose in the type list, or -1 to keep the one the dialog opens with. The -1
      // case must stay first: it expects the XLSX type chosen in the cancelled export above.
      int index;
      const char* name;
    } cases[] = {{-1, "x.xlsx"}, {1, "x.csv"}, {0, "x.xls"}};
    for (const auto& c : cases) {
      TExportSet dlg(main_.get());
      if (c.index >= 0) Child<QComboBox>(&dlg, "cFormat")->setCurrentIndex(c.index);
      Click(&dlg, "cToStart");
      SetPicker(&dlg, "cEnd", T0() + Sec(99));
      prompts_.PushFileName(out.File("x.txt"));
      Click(&dlg, "cExport");
      QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 60000);
      QCOMPARE(LastMessage(), std::string("Data exported"));
      QCOMPARE(dlg.Written(), out.File(c.name));
    }
    QCOMPARE(FilesIn(out.Path()), (QStringList{"x.csv", "x.xls", "x.xlsx"}));
    const std::string csv = ReadAll(out.File("x.csv"));
    // Header and rows 1 to 100.
    QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), 101L);
  }

  void MergeOfThreeNhdFilesEqualsTheCommandLine() {
    test::TempDir src, out;
    for (int i = 0; i < 3; ++i) {
      test::TFixtureSpec s;
      // The files start at 0, 1000 and 2037 s and each covers 900 s, so they do not overlap, and
      // the two gaps differ in length.
      s.start = T0() + Sec(i * 1000.0 + (i == 2 ? 37 : 0));  // a gap before the third
      s.rows = 900;
      s.names = {"A", "B", "C"};
      // The term i * 7 makes the files differ: channel A starts at 0, 7 and 14. Parts merged in
      // the wrong order would therefore change the data.
      s.value = [i](int r, int c) { return (r + i * 7 + c) % 90; };
      test::MakeNhdFile(src.File("part" + std::to_string(i) + ".NHD"), s);
    }
    TMergeFile dlg(main_.get());
    QVERIFY(!dlg.Data());  // no document open
    Child<QLineEdit>(&dlg, "cSrcDir")->setText(ToQ(src.Path()));
    Child<QComboBox>(&dlg, "cType")->setCurrentIndex(0);
    QCOMPARE(dlg.Ext(), std::string(".NHD"));
    Child<QLineEdit>(&dlg, "cDestFile")->setText(ToQ(out.File("gui.NHD")));
    // The merge has ended when the click returns, so the result can be read at once, unlike the
    // export, which has to be waited for.
    Click(&dlg, "cMerge");
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const test::TCliRun cli =
        test::RunCli("merge --dir '" + src.Path() + "' --kind nhd --out '" + out.File("cli.NHD") + "'", out.Path());
    QCOMPARE(cli.status, 0);
    const std::string gui = ReadAll(out.File("gui.NHD"));
    // More than 16200 bytes are required first, so that two nearly empty files cannot pass the
    // comparison below as equal.
    QVERIFY(gui.size() > 3 * 900 * 6);
    QVERIFY(gui == ReadAll(out.File("cli.NHD")));
    // The name of an existing file is refused and the dialog stays open.
    TMergeFile again(main_.get());
    Child<QLineEdit>(&again, "cSrcDir")->setText(ToQ(src.Path()));
    Child<QLineEdit>(&again, "cDestFile")->setText(ToQ(out.File("gui.NHD")));
    Click(&again, "cMerge");
    QCOMPARE(LastMessage(), std::string("Destation file is found, please rename it again!"));
    QVERIFY(again.result() != QDialog::Accepted);
  }

  // A refused merge keeps the dialog open with every choice the user made, so that
  // correcting the one wrong thing and pressing Merge again merges.
  void RefusedMergeKeepsTheDialogAndItsChoices() {
    test::TempDir good, one, overlap, interval;
    auto make = [](const std::string& path, double startSec, int rows, int every) {
      test::TFixtureSpec s;
      s.start = T0() + Sec(startSec);
      s.rows = rows;
      s.interval = every;
      s.names = {"A", "B", "C"};
      test::MakeNhdFile(path, s);
    };
    // The good pair covers seconds 0 to 99 and 200 to 299. The other folders each break one rule:
    // a single file, a second file starting at 50 inside the first, and a second file with a step
    // of 2 s.
    make(good.File("g0.NHD"), 0, 100, 1);
    make(good.File("g1.NHD"), 200, 100, 1);
    make(one.File("only.NHD"), 0, 100, 1);
    make(overlap.File("o0.NHD"), 0, 100, 1);
    make(overlap.File("o1.NHD"), 50, 100, 1);
    make(interval.File("i0.NHD"), 0, 100, 1);
    make(interval.File("i1.NHD"), 200, 100, 2);
    struct Case {
      const char* what;
      std::string dir;
      const char* range;  // the radio button chosen
      // With 500 s both good files lie before the reference time, so changing the folder is enough
      // to correct those cases. With 1000 s no file lies after it, and the choice of files has to
      // change instead.
      double refer;       // seconds from T0
      std::string message;
      const char* fix;  // the radio button that corrects it, or none (the folder does)
    } cases[] = {
        {"one file in the folder", one.Path(), "cMergeBefore", 500, "No more than one history files is found!",
         nullptr},
        {"overlapping files", overlap.Path(), "cMergeBefore", 500,
         "The time range is overlapped, action is stopped!\r\n" + overlap.File("o0.NHD") + "\r\n" +
             overlap.File("o1.NHD"),
         nullptr},
        {"different intervals", interval.Path(), "cMergeAll", 500,
         "The Record Interval is different, action is stopped!\r\n" + interval.File("i0.NHD") + "\r\n" +
             interval.File("i1.NHD"),
         nullptr},
        {"no file after the reference time", good.Path(), "cMergeAfter", 1000,
         "No history file lies in the range of the Refer Time!", "cMergeAll"},
    };
    for (const Case& c : cases) {
      test::TempDir out;
      const std::string dest = out.File("merged.NHD");
      TMergeFile dlg(main_.get());
      // Shown without exec(), so that isVisible() can tell a dialog that stayed open from one that
      // closed.
      dlg.show();
      auto* srcDir = Child<QLineEdit>(&dlg, "cSrcDir");
      auto* destFile = Child<QLineEdit>(&dlg, "cDestFile");
      auto* type = Child<QComboBox>(&dlg, "cType");
      srcDir->setText(ToQ(c.dir));
      type->setCurrentIndex(0);
      Click(&dlg, c.range);
      SetPicker(&dlg, "cRefer", T0() + Sec(c.refer));
      destFile->setText(ToQ(dest));
      const size_t asked = Asked();
      Click(&dlg, "cMerge");
      QVERIFY2(Asked() == asked + 1, c.what);
      QCOMPARE(LastMessage(), c.message);
      QVERIFY2(dlg.isVisible(), c.what);
      QVERIFY2(dlg.result() != QDialog::Accepted, c.what);
      QVERIFY2(!FileExists(dest), c.what);
      // Every choice as the user left it.
      QCOMPARE(srcDir->text(), ToQ(c.dir));
      QCOMPARE(destFile->text(), ToQ(dest));
      QCOMPARE(type->currentIndex(), 0);
      QCOMPARE(dlg.Ext(), std::string(".NHD"));
      QVERIFY2(Child<QRadioButton>(&dlg, c.range)->isChecked(), c.what);
      QCOMPARE(Child<QDateEdit>(&dlg, "cReferDate")->date(), QDate(2026, 3, 2));
      // For example, 500 s gives 08:08:20 and 1000 s gives 08:16:40.
      QCOMPARE(Child<QTimeEdit>(&dlg, "cReferTime")->time(), QTime(8, 0, 0).addSecs(int(c.refer)));
      // The one wrong thing corrected, the rest as it was: the merge runs.
      if (c.fix)
        Click(&dlg, c.fix);
      else
        srcDir->setText(ToQ(good.Path()));
      // The same dialog is used again, so this succeeds only if the refusal left the other inputs
      // and the dialog's own state usable.
      Click(&dlg, "cMerge");
      QVERIFY2(dlg.result() == QDialog::Accepted, c.what);
      QVERIFY2(!dlg.isVisible(), c.what);
      QVERIFY2(FileExists(dest), c.what);
    }
  }

  void MergeCancelledLeavesNoFile() {
    test::TempDir src, out;
    for (int i = 0; i < 2; ++i) {
      test::TFixtureSpec s;
      // The first file ends at second 299999, well before the second begins at 400000, so the
      // merge is not refused for overlap and gets as far as copying.
      s.start = T0() + Sec(i * 400000.0);
      s.rows = 300000;
      s.names = {"A", "B", "C"};
      test::MakeNhdFile(src.File("big" + std::to_string(i) + ".NHD"), s);
    }
    TMergeFile dlg(main_.get());
    Child<QLineEdit>(&dlg, "cSrcDir")->setText(ToQ(src.Path()));
    Child<QComboBox>(&dlg, "cType")->setCurrentIndex(0);
    Child<QLineEdit>(&dlg, "cDestFile")->setText(ToQ(out.File("m.NHD")));
    // Cancel once the rows are being copied.
    connect(Child<QProgressBar>(&dlg, "ProgressBar1"), &QProgressBar::valueChanged, &dlg, [&](int v) {
      if (v > 20) Click(&dlg, "cCancel");
    });
    Click(&dlg, "cMerge");
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.Running());
    QCOMPARE(FilesIn(out.Path()), QStringList());
    // The source files must still be there, with nothing added beside them.
    QCOMPARE(FilesIn(src.Path()), (QStringList{"big0.NHD", "big1.NHD"}));
  }

  void CommandsOpenTheirDialogs() {
    main_->Update_Actions();
    // These commands work on an open document and must be disabled without one. Merge takes its
    // files from a folder and stays enabled.
    const TCmd docCommands[] = {TCmd::EditRangeSet, TCmd::EditGoto,   TCmd::EditFind,    TCmd::EditReplace,
                                TCmd::ToolStatData, TCmd::FileExport, TCmd::EditFindNext};
    for (TCmd c : docCommands) QVERIFY2(!main_->Action(c)->isEnabled(), CommandInfo(c).name);
    QVERIFY(main_->Action(TCmd::FileMerge)->isEnabled());

    QVERIFY(Open(MakeFile("commands.NHD", 100)));
    main_->Update_Actions();
    const std::pair<TCmd, const char*> opens[] = {{TCmd::EditRangeSet, "TRangeSet"}, {TCmd::EditGoto, "TGotoSet"},
                                                  {TCmd::EditFind, "TFindSet"},      {TCmd::EditReplace, "TReplaceSet"},
                                                  {TCmd::ToolStatData, "TStatData"}, {TCmd::FileExport, "TExportSet"},
                                                  {TCmd::FileMerge, "TMergeFile"}};
    for (auto [cmd, dialog] : opens) {
      QAction* a = main_->Action(cmd);
      QVERIFY2(a->isEnabled(), CommandInfo(cmd).name);
      QString shown;
      // The dialogs are modal, so trigger() returns only after they close. The timer is set
      // beforehand and fires in the dialog's own event loop, where it notes the dialog's name and
      // closes it. If no dialog opens, the name stays empty and the comparison fails.
      QTimer::singleShot(0, this, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
          shown = w->objectName();
          static_cast<QDialog*>(w)->reject();
        }
      });
      a->trigger();
      QCOMPARE(shown, QString(dialog));
    }
    // The Find dialog was opened above but closed without a search, and that alone must not enable
    // Find Next.
    QVERIFY(!main_->Action(TCmd::EditFindNext)->isEnabled());
    // Replace has its key as well.
    main_->show();
    main_->activateWindow();
    // A key sequence reaches the command only in an active window, which the triggered actions
    // above did not need.
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    QString shown;
    QTimer::singleShot(0, this, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        shown = w->objectName();
        static_cast<QDialog*>(w)->reject();
      }
    });
    QTest::keySequence(main_.get(), QKeySequence("Ctrl+H"));
    QCOMPARE(shown, QString("TReplaceSet"));
  }
};

// Q_OBJECT is used in a .cpp file here, so the generated moc source has to be included after the
// class; without it the test would not link.
QTEST_MAIN(DataDialogsTest)
#include "data_dialogs_test.moc"
