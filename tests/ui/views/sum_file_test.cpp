// The accumulation report and the file and channel info editor, driven as a user
// would: opened by their commands on files open in the main window, edits stored in
// the file and read back by qor-cli, refused edits that write nothing, and a header
// rewrite cut off midway.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <stdexcept>

#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/fault_point.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/rec_doc_mgr.h"
#include "rec_fixtures.h"
#include "record/rec_overview.h"
#include "test_support.h"
#include "ui/dialogs/file_info.h"
#include "ui/platform/qt_main_thread.h"
#include "ui/platform/qt_text.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/sum_data_view.h"
#include "ui/views/trend_view.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;
using test::Child;
using test::Click;

namespace {

// Files built by MakeFile start at this fixed moment, so their content does not depend on the
// clock of the machine.
TDateTime T0() { return EncodeDateTime(2026, 3, 2, 8, 0, 0); }

// Gives the whole file as one string, so that two states of a file can be compared byte for byte
// with QCOMPARE.
std::string ReadAll(const std::string& file) {
  const auto b = test::ReadFileBytes(file);
  return std::string(b.begin(), b.end());
}

// Thrown from the fault hook in the middle of a header write. The text given here turns up again
// at the end of the message that the dialog reports.
struct TSimulatedCrash : std::runtime_error {
  TSimulatedCrash() : std::runtime_error("simulated crash") {}
};

}  // namespace

// The helpers stand above "private slots" because QtTest runs the private slots as tests;
// initTestCase, init, cleanup and cleanupTestCase are the four names it treats as set-up and
// tear-down.
class SumFileTest : public QObject {
  Q_OBJECT
  test::TempDir dir_;
  // The prompts and the main-thread object are registered globally by address, and are declared
  // before main_ so that they outlive the window. Messages are recorded here instead of being
  // shown, which lets a test count and read them.
  TScriptedPrompts prompts_;
  TQtMainThread mainThread_;
  std::unique_ptr<TRecMgrMain> main_;

  // A file of `rows` rows with channels Flow, Temp, Level (one decimal, scale 0..100).
  std::string MakeFile(const std::string& name, THistFileKind kind, int rows = 20) {
    test::TFixtureSpec s;
    s.start = T0();
    s.rows = rows;
    s.names = {"Flow", "Temp", "Level"};
    const std::string path = dir_.File(name);
    if (kind == hfkNHD)
      test::MakeNhdFile(path, s);
    else
      test::MakeUhdFile(path, s);
    return path;
  }

  // Opens the file in the main window; its trend view is the active view.
  TRecDocMgr* Open(const std::string& path) {
    main_->OpenHistoryFile(ToQ(path));
    TRecDocMgr* doc = main_->ActiveDoc();
    if (doc && doc->ExistingView(cvkTrend)) doc->SetActiveView(doc->ExistingView(cvkTrend));
    // The tests read isEnabled() straight after opening, so the actions are brought up to date
    // here rather than left to a later update.
    main_->Update_Actions();
    return doc;
  }

  // Triggers the command and returns the object name of the modal dialog it showed
  // ("" when none), which is closed.
  QString DialogOf(TCmd cmd) {
    QString shown;
    QTimer::singleShot(0, this, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        shown = w->objectName();
        static_cast<QDialog*>(w)->reject();
      }
    });
    main_->Action(cmd)->trigger();
    // When no dialog ran an event loop the timer is still pending. It has to fire here, while the
    // captured local `shown` exists.
    QCoreApplication::processEvents();
    return shown;
  }

  // A new main window, as after a restart: every document of the old one is closed.
  void Restart() {
    // Reset first: assigning the new window directly would construct it while the old one still
    // had its documents open.
    main_.reset();
    main_ = std::make_unique<TRecMgrMain>("");
  }

  std::string LastMessage() const {
    const auto q = prompts_.Questions();
    return q.empty() ? std::string() : q.back().text;
  }
  size_t Asked() const { return prompts_.Questions().size(); }

 private slots:
  // The expected messages are English literals and the byte counts in them are those of GBK, so
  // both settings are fixed here. The settings file goes to the temporary folder, away from the
  // user's own.
  void initTestCase() {
    ApplyLanguage("en");
    SetAnsiCodePage("GBK");
    SetUserPrompts(&prompts_);
    SetMainThread(&mainThread_);
    ResetAppIni(dir_.File("qor.ini"));
  }
  void init() {
    AppState().CacheNum = 8;
    main_ = std::make_unique<TRecMgrMain>("");
  }
  void cleanup() {
    // A failed check leaves a test function at once, so the hook is cleared here as well;
    // otherwise it could fire in the next test.
    SetFaultHook(nullptr);
    main_.reset();
  }
  // The registered objects are members of this class, so the global pointers are cleared before
  // the members are destroyed.
  void cleanupTestCase() {
    SetMainThread(nullptr);
    SetUserPrompts(nullptr);
  }

  void AccumulationReportShowsTheFilesTotals() {
    // The stored count and the rows shown differ only in the last case: 200 is stored, but the
    // record holds 60 entries, so 60 are listed.
    struct Case {
      const char* what;
      int sumNum;
      int shown;
    } cases[] = {{"none", 0, 0}, {"three", 3, 3}, {"all sixty", 60, 60}, {"a count beyond the record", 200, 60}};
    for (const Case& c : cases) {
      const std::string path = MakeFile(std::string("sum") + std::to_string(c.sumNum) + ".NHD", hfkNHD);
      {
        // The block ends the life of this file object before the main window opens the same path.
        TNhdFile f(path, false);
        f.LoadFileInfo(false);
        TSumData sd{};
        sd.SumTime = EncodeTimeMark(EncodeDateTime(2026, 3, 2, 9, 30, 5));
        sd.SumNum = static_cast<uint16_t>(c.sumNum);
        // All 60 entries are filled whatever the count, so a list that ignored SumNum would show
        // too many rows. Entry i holds 12.345 + i and 1000.5 * i: row 1 reads 12.35 and 0.00, row
        // 3 reads 2001.00 in its last column.
        for (int i = 0; i < 60; ++i) sd.Accums[i] = {12.345f + static_cast<float>(i), 1000.5f * static_cast<float>(i)};
        f.SetSumData(sd);
      }
      TRecDocMgr* doc = Open(path);
      QVERIFY2(doc, c.what);
      QVERIFY(main_->Action(TCmd::ViewSumData)->isEnabled());
      QCOMPARE(DialogOf(TCmd::ViewSumData), QString("TSumDataView"));

      // DialogOf has already closed the dialog that the command opened, so the contents are
      // checked on a second one. It is held by pointer because it must be destroyed before Restart
      // destroys the main window it was built on.
      auto dlgOwner = std::make_unique<TSumDataView>(main_.get());
      TSumDataView& dlg = *dlgOwner;
      QCOMPARE(Child<QLabel>(&dlg, "cTime")->text(), QString("26-03-02 09:30:05"));
      auto* list = Child<QTreeWidget>(&dlg, "cList");
      QVERIFY2(list->topLevelItemCount() == c.shown, c.what);
      if (c.shown > 0) {
        QCOMPARE(list->topLevelItem(0)->text(0), QString("1"));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("12.35"));
        QCOMPARE(list->topLevelItem(0)->text(2), QString("0.00"));
        QCOMPARE(list->topLevelItem(c.shown - 1)->text(0), QString::number(c.shown));
        QCOMPARE(list->topLevelItem(2)->text(2), QString("2001.00"));
      }
      // A known text goes in first, so that an empty clipboard after Copy proves that Copy
      // replaced it even with no rows to copy.
      QApplication::clipboard()->setText("before");
      Click(&dlg, "cCopy");
      const QString text = QApplication::clipboard()->text();
      if (c.shown == 0) {
        QCOMPARE(text, QString());
      } else {
        const QStringList lines = text.split("\r\n");
        // Splitting gives exactly one piece per row, so the rows are separated by line breaks and
        // none follows the last. The empty case is handled apart because splitting an empty text
        // still gives one piece.
        QCOMPARE(lines.size(), c.shown);
        QCOMPARE(lines[0], QString("1\t12.35\t0.00"));
        QCOMPARE(lines[1], QString("2\t13.35\t1000.50"));
      }
      dlgOwner.reset();
      Restart();
    }
  }

  void AccumulationReportIsOfferedForNhdFilesOnly() {
    QVERIFY(!main_->Action(TCmd::ViewSumData)->isEnabled());
    QVERIFY(Open(MakeFile("only.UHD", hfkUHD)));
    QVERIFY(!main_->Action(TCmd::ViewSumData)->isEnabled());
    // Triggering the disabled command must have no effect: no dialog appears and the name comes
    // back empty.
    QCOMPARE(DialogOf(TCmd::ViewSumData), QString());
    QVERIFY(main_->Action(TCmd::ViewFileInfo)->isEnabled());
    QVERIFY(Open(MakeFile("only.NHD", hfkNHD)));
    QVERIFY(main_->Action(TCmd::ViewSumData)->isEnabled());
  }

  void FileInfoOfAFileWithoutRowsSaysEmpty() {
    QVERIFY(Open(MakeFile("empty.NHD", hfkNHD, 0)));
    QVERIFY(main_->Action(TCmd::ViewFileInfo)->isEnabled());
    // The count is taken before the command, so the check below proves that exactly one message
    // was raised in place of a dialog.
    const size_t asked = Asked();
    QCOMPARE(DialogOf(TCmd::ViewFileInfo), QString());
    QCOMPARE(Asked(), asked + 1);
    QCOMPARE(LastMessage(), std::string("Empty data file!"));
    // The dialog itself refuses to show such a file too.
    TFileInfo dlg(main_.get());
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QCOMPARE(LastMessage(), std::string("Empty data file!"));
  }

  void EditsAreStoredAndReadBackByTheCommandLine() {
    for (THistFileKind kind : {hfkNHD, hfkUHD}) {
      const std::string path = MakeFile(kind == hfkNHD ? "edit.NHD" : "edit.UHD", kind);
      TRecDocMgr* doc = Open(path);
      QVERIFY(doc);
      TRecOverview* overview = doc->Overview();
      QVERIFY(overview);
      // The overview is complete for the old scale before the edit. For the NHD file the
      // comparison after OK then fails if the edit leaves its cells stale.
      QTRY_VERIFY_WITH_TIMEOUT(overview->Finished(), 30000);
      QCOMPARE(DialogOf(TCmd::ViewFileInfo), QString("TFileInfo"));
      auto dlgOwner = std::make_unique<TFileInfo>(main_.get());
      TFileInfo& dlg = *dlgOwner;
      // Supplies the colour from code, so the click on cColor needs nobody to choose one. The
      // value reads back as #00FF00 below.
      dlg.PickColorFn = [](TColor) { return TColor(0x0000FF00); };
      QCOMPARE(Child<QLineEdit>(&dlg, "cUnitName")->text(), QString("Line1"));
      QCOMPARE(Child<QGroupBox>(&dlg, "cChanGroup")->title(), QString("Channel 1 info"));
      // Channel 2: name, unit, scale, an alarm limit, colour, hidden.
      Click(&dlg, "cNext");
      QCOMPARE(dlg.Index(), 1);
      QCOMPARE(Child<QGroupBox>(&dlg, "cChanGroup")->title(), QString("Channel 2 info"));
      Child<QComboBox>(&dlg, "cTagName")->setEditText("Outlet");
      Child<QLineEdit>(&dlg, "cUnit")->setText("degC");
      Child<QLineEdit>(&dlg, "cScaleL")->setText("-20");
      Child<QLineEdit>(&dlg, "cScaleH")->setText("150.5");
      Child<QLineEdit>(&dlg, "cAlarmH")->setText("85.5");
      Child<QCheckBox>(&dlg, "cVisible")->setChecked(false);
      Click(&dlg, "cColor");
      Child<QLineEdit>(&dlg, "cUnitName")->setText("Boiler 2");
      Click(&dlg, "cOK");
      QCOMPARE(dlg.result(), int(QDialog::Accepted));

      // The open document has the new descriptions.
      const TRecChan* ch = doc->Data()->GetRecChan(1);
      QCOMPARE(ch->ChName(), std::string("Outlet"));
      QVERIFY(!ch->Visible());
      QCOMPARE(doc->Data()->DeviceName(), std::string("Boiler 2"));
      // The whole-file overview holds the rows as the file shows them now (an NHD
      // value moves with its channel's scale).
      QTRY_VERIFY_WITH_TIMEOUT(overview->Finished(), 30000);
      TOvCell rows;
      for (int r = 0; r < doc->Data()->RowCount(); ++r)
        rows.Add(doc->Data()->GetCell(r, 1), doc->Data()->GetChPts(r, 1)->status);
      const TOvCell whole = overview->Cell(overview->LevelCount() - 1, 0, 1);
      // Without this check two empty cells could compare equal and the test would pass without
      // having seen a value.
      QVERIFY(rows.HasValue());
      QCOMPARE(whole.Min, rows.Min);
      QCOMPARE(whole.Max, rows.Max);
      // And so has the file.
      const test::TCliRun cli = test::RunCli("info '" + path + "'", dir_.Path());
      QCOMPARE(cli.status, 0);
      const std::string& out = cli.out;
      for (const char* expected :
           {"\"device\":\"Boiler 2\"", "\"name\":\"Outlet\",\"unit\":\"degC\"", "\"low\":-20,\"range\":150.5",
            "\"almH\":85.5", "\"visible\":false", "\"color\":\"#00FF00\"", "\"name\":\"Flow\"", "\"rows\":20"})
        QVERIFY2(out.find(expected) != std::string::npos, (std::string(expected) + " in " + out).c_str());
      dlgOwner.reset();
      Restart();
    }
  }

  void ChannelNavigationKeepsOrDropsEdits() {
    const std::string path = MakeFile("nav.NHD", hfkNHD);
    {
      // Stores line width 3 in the third channel before the window opens the file; the list check
      // below relies on it.
      TNhdFile f(path, false);
      f.LoadFileInfo(false);
      TChanInfo ci = f.NhdChan(2)->Info();
      ci.LineX = 3;
      f.SetChanInfo(2, ci);
    }
    QVERIFY(Open(path));
    TFileInfo dlg(main_.get());
    auto* name = Child<QComboBox>(&dlg, "cTagName");
    // Prev on the first channel shows the last, Next on the last the first.
    Click(&dlg, "cPrev");
    QCOMPARE(dlg.Index(), 2);
    QCOMPARE(name->currentText(), QString("Level"));
    // A stored line width that the list does not offer shows as its first entry,
    // and saving the channel (here by Next) stores that.
    QCOMPARE(dlg.Clone(2)->U1Val(cifLineX), uint8_t(3));
    QCOMPARE(Child<QComboBox>(&dlg, "cLineWidth")->currentText(), QString("1"));
    Click(&dlg, "cNext");
    QCOMPARE(dlg.Clone(2)->U1Val(cifLineX), uint8_t(1));
    QCOMPARE(dlg.Index(), 0);
    // An edit followed by a choice from the list is lost...
    name->setEditText("Lost");
    // Emitted by hand because Qt sends activated() only for a user's choice, not when the index is
    // set from code.
    emit name->activated(1);
    QCOMPARE(dlg.Index(), 1);
    QCOMPARE(dlg.Clone(0)->ChName(), std::string("Flow"));
    // ...one followed by Next is kept.
    name->setEditText("Kept");
    Click(&dlg, "cNext");
    QCOMPARE(dlg.Clone(1)->ChName(), std::string("Kept"));
    QCOMPARE(name->itemText(1), QString("Kept"));

    // Cancel leaves the document as it was.
    dlg.reject();
    QCOMPARE(main_->ActiveDoc()->Data()->GetRecChan(1)->ChName(), std::string("Temp"));
  }

  void RefusedEditsWriteNothing() {
    const std::string path = MakeFile("refuse.NHD", hfkNHD);
    QVERIFY(Open(path));
    const std::string before = ReadAll(path);
    // The limits count GBK bytes, not characters: 17 characters of 2 bytes make 34, over 32, and
    // 10 make 20, over 16. 1.25 has two decimals where the channel keeps one. Scale H of 0 meets
    // the fixture's Scale L of 0, so the scale would have no width.
    struct Case {
      const char* control;
      QString text;
      const char* message;
    } cases[] = {
        {"cTagName", QString(17, QChar(0x9505)), "Tag name: the text takes 34 bytes, the file keeps at most 32."},
        {"cUnitName", QString::fromUtf8("锅炉锅炉锅炉锅炉锅炉"),
         "Unit name: the text takes 20 bytes, the file keeps at most 16."},
        {"cUnit", QString::fromUtf8("\xF0\x9F\x94\xA5"), "Unit: the file's code page (GBK) cannot store this text."},
        {"cAlarmH", "abc", "Alarm H: please enter a number."},
        {"cAlarmL", "1.25", "Alarm L: too many decimal places (the file keeps 1)."},
        {"cScaleH", "1e12", "Scale H: the value is out of range."},
        {"cScaleH", "0", "Scale L and Scale H must differ."},
    };
    for (const Case& c : cases) {
      // A new dialog for each case, so that a refused text of one case cannot be what the next one
      // is refused for.
      TFileInfo dlg(main_.get());
      QWidget* w = Child<QWidget>(&dlg, c.control);
      if (auto* box = qobject_cast<QComboBox*>(w))
        box->setEditText(c.text);
      else
        static_cast<QLineEdit*>(w)->setText(c.text);
      const size_t asked = Asked();
      Click(&dlg, "cOK");
      // One message per refusal, however many fields OK still has to look at.
      QVERIFY2(Asked() == asked + 1, c.control);
      QCOMPARE(LastMessage(), std::string(c.message));
      QVERIFY2(dlg.result() != QDialog::Accepted, c.control);
      QCOMPARE(ReadAll(path), before);
      QCOMPARE(main_->ActiveDoc()->Data()->GetRecChan(0)->ChName(), std::string("Flow"));
    }
  }

  void AnInterruptedHeaderWriteLeavesAFileThatOpens() {
    // A cut at the first point must leave the old name after reopening, a cut at the second the
    // new one. So by the time header.patch is reached, the new header must already be recoverable
    // from disk.
    struct Case {
      const char* point;
      const char* nameAfterwards;
    } cases[] = {{"journal.partial", "Flow"}, {"header.patch", "Renamed"}};
    for (const Case& c : cases) {
      const std::string path = MakeFile(std::string("cut-") + c.point + ".NHD", hfkNHD);
      QVERIFY(Open(path));
      {
        TFileInfo dlg(main_.get());
        Child<QComboBox>(&dlg, "cTagName")->setEditText("Renamed");
        const std::string point = c.point;
        // The hook is called with the name of the point reached and throws at the chosen one only;
        // the others pass.
        SetFaultHook([point](const std::string& p) {
          if (p == point) throw TSimulatedCrash();
        });
        Click(&dlg, "cOK");
        // Cleared before Restart and Open, so that nothing they do can be cut off at the same
        // point.
        SetFaultHook(nullptr);
        QCOMPARE(LastMessage(), std::string("The file header could not be written: simulated crash"));
        QVERIFY(dlg.result() != QDialog::Accepted);
        // In both cases the open document keeps the old name, even where the file will open with
        // the new one: it takes over the edits only once the write has succeeded.
        QCOMPARE(main_->ActiveDoc()->Data()->GetRecChan(0)->ChName(), std::string("Flow"));
      }
      Restart();
      // Opened again, as after a restart: whole, with the old or the new header.
      TRecDocMgr* doc = Open(path);
      QVERIFY2(doc, c.point);
      QCOMPARE(doc->Data()->GetRecChan(0)->ChName(), std::string(c.nameAfterwards));
      QCOMPARE(doc->Data()->RowCount(), 20);
      Restart();
    }
  }

  void AFileBeingRecordedIsShownNotEdited() {
    const std::string path = MakeFile("recording.NHD", hfkNHD);
    const std::string before = ReadAll(path);
    TRecDocMgr doc(path, hfkNHD, false);
    doc.Data()->LoadFileInfo(true);
    // The document is handed to the dialog directly instead of being taken from the main window,
    // which has no file open here. It is declared before the dialog and so outlives it.
    TFileInfo dlg(&doc, main_.get());
    QVERIFY(dlg.ReadOnly());
    // isHidden() rather than isVisible(): the dialog is not shown in this test, so its children
    // would count as not visible in either case.
    QVERIFY(!Child<QLabel>(&dlg, "cNote")->isHidden());
    QVERIFY(Child<QLineEdit>(&dlg, "cUnit")->isReadOnly());
    QVERIFY(!Child<QToolButton>(&dlg, "cColor")->isEnabled());
    // A read-only field refuses typing but still accepts setText(), so OK really meets a changed
    // text. It must close the dialog as accepted and write nothing.
    Child<QLineEdit>(&dlg, "cUnit")->setText("changed");
    Click(&dlg, "cOK");
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(ReadAll(path), before);
    QCOMPARE(doc.Data()->GetRecChan(0)->ChUnit(), std::string("kPa"));
  }
};

// Defines main(), which creates the application and runs the private slots of the class. The
// include after it brings in the moc code that a Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(SumFileTest)
#include "sum_file_test.moc"
