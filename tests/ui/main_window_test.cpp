// The main window's command set: enabling rules, run-mode switch, status texts.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <set>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/session.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/nhd_file.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/chart/chart.h"
#include "ui/commands.h"
#include "ui/dialogs/file_info.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/doc_status.h"
#include "ui/platform/qt_main_thread.h"
#include "ui/platform/qt_prompts.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/dev_tree_form.h"
#include "ui/views/trend_view.h"
#include "ui/views/view_form.h"

using namespace qor;
using namespace qor::ui;

namespace {

// A second kind of view, so that a document can have two.
class TOtherView : public TViewForm {
 public:
  explicit TOtherView(TRecDocMgr* doc) : TViewForm(doc, "TOtherView") { FKind = cvkGrid; }
};

std::string Sample(const test::TempDir& dir, const std::string& name, THistFileKind kind, int rows = 500) {
  TSampleSpec spec;
  spec.Kind = kind;
  spec.Channels = 4;
  spec.Rows = rows;
  WriteSampleFile(dir.File(name), spec);
  return dir.File(name);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
  test::TempDir dir_;
  TScriptedPrompts prompts_;

  void FreshIni() {
    std::remove(dir_.File("qor.ini").c_str());
    ResetAppIni(dir_.File("qor.ini"));
  }

 private slots:
  void initTestCase() {
    ApplyLanguage("en");
    SetUserPrompts(&prompts_);
  }
  void init() {
    FreshIni();
    // (A window closed by a signal leaves the program without prompts.)
    SetUserPrompts(&prompts_);
  }
  void cleanupTestCase() { SetUserPrompts(nullptr); }

  void WithoutADocumentTheDocumentCommandsAreDisabled() {
    TRecMgrMain w("");
    w.Update_Actions();
    for (TCmd c :
         {TCmd::FileExport,    TCmd::FilePrint,    TCmd::FilePreview,  TCmd::FileClose,        TCmd::EditCopy,
          TCmd::EditSelectAll, TCmd::EditFind,     TCmd::EditFindNext, TCmd::EditRangeSet,     TCmd::EditGoto,
          TCmd::EditReplace,   TCmd::ViewTrend,    TCmd::ViewDataGrid, TCmd::ViewPolar,        TCmd::ViewBar,
          TCmd::ViewSumData,   TCmd::ViewFileInfo, TCmd::ToolStatData, TCmd::ToolAlarmSummary, TCmd::OnlineRoll,
          TCmd::CurveSetting,  TCmd::CurveShowAll, TCmd::CurveHideAll, TCmd::CurvePriorX,      TCmd::CurveNextX})
      QVERIFY2(!w.Action(c)->isEnabled(), CommandInfo(c).name);
    for (TCmd c : {TCmd::FileExit, TCmd::ToolAppSet, TCmd::HelpAbout, TCmd::HelpContent})
      QVERIFY2(w.Action(c)->isEnabled(), CommandInfo(c).name);
    // The Curve menu as a whole follows the trend view.
    bool curveMenuFound = false;
    for (QAction* top : w.menuBar()->actions())
      if (top->text() == "&Curve") {
        curveMenuFound = true;
        QVERIFY(!top->isEnabled());
      }
    QVERIFY(curveMenuFound);
  }

  void ToolbarFollowsItsOrder() {
    TRecMgrMain w("");
    QStringList names;
    for (QAction* a : w.ToolBar()->actions()) names << (a->isSeparator() ? "|" : a->objectName());
    QCOMPARE(names.join(' '), QString("FileOpen FileNew OnlineStart OnlineStop FileSave | ViewTrendButton ViewDataGrid "
                                      "ViewSumData ViewFileInfo ToolStatData | FileExport FilePrint FilePreview | "
                                      "EditCopy EditFind EditFindNext | WindowCascade WindowTileHorizontal "
                                      "WindowTileVertical"));
  }

  void CaptionsAndShortcuts() {
    TRecMgrMain w("");
    QCOMPARE(w.Action(TCmd::FileOpen)->text(), QString("&Open File..."));
    QCOMPARE(w.Action(TCmd::FileOpen)->iconText(), QString("Open"));
    const std::pair<TCmd, QKeySequence> shortcuts[] = {
        {TCmd::FileOpen, QKeySequence("Ctrl+O")},       {TCmd::FileNew, QKeySequence("Ctrl+R")},
        {TCmd::FileSave, QKeySequence("Ctrl+S")},       {TCmd::EditCopy, QKeySequence("Ctrl+C")},
        {TCmd::EditSelectAll, QKeySequence("Ctrl+A")},  {TCmd::EditFind, QKeySequence("Ctrl+F")},
        {TCmd::EditFindNext, QKeySequence(Qt::Key_F3)}, {TCmd::EditReplace, QKeySequence("Ctrl+H")},
        {TCmd::HelpContent, QKeySequence(Qt::Key_F1)},  {TCmd::FilePrint, QKeySequence("Ctrl+P")},
        {TCmd::FileClose, QKeySequence("Ctrl+F4")}};
    for (const auto& [cmd, keys] : shortcuts) QVERIFY2(w.Action(cmd)->shortcut() == keys, CommandInfo(cmd).name);
    // No key is given to two commands (the second would never run).
    QMap<QString, QString> owner;
    for (QAction* a : w.findChildren<QAction*>()) {
      if (a->shortcut().isEmpty() || a->objectName().isEmpty()) continue;
      const QString keys = a->shortcut().toString();
      QVERIFY2(!owner.contains(keys) || owner[keys] == a->objectName(),
               qPrintable(keys + ": " + owner.value(keys) + " and " + a->objectName()));
      owner[keys] = a->objectName();
    }
    QCOMPARE(w.Action(TCmd::FileExit)->text(), QString("Exit Application(&X)"));
    QCOMPARE(w.Action(TCmd::ViewPolar)->text(), QString("Polar View"));
    QCOMPARE(w.Action(TCmd::WindowTileHorz)->text(), QString("&Tile Horizontally"));
    QCOMPARE(w.Action(TCmd::WindowTileHorz)->iconText(), QString("Tile Horizontally"));
  }

  void DialogsHaveNoMinimiseOrMaximiseButtons() {
    TRecMgrMain w("");
    // A dialog as any dialog class makes it, one that asked for the buttons, and one
    // whose contents grow with it.
    for (const bool resizable : {false, true})
      for (const Qt::WindowFlags extra : {Qt::WindowFlags(), Qt::WindowFlags(Qt::WindowMinMaxButtonsHint)}) {
        QDialog dlg(&w, Qt::Dialog | extra);
        if (resizable) dlg.setProperty(kResizableDialog, true);
        Qt::WindowFlags shown;
        bool fixed = false;
        QTimer::singleShot(0, &dlg, [&dlg, &shown, &fixed] {
          shown = dlg.windowFlags();
          fixed = dlg.minimumSize() == dlg.maximumSize();
          dlg.accept();
        });
        QCOMPARE(w.ExecCentred(dlg), int(QDialog::Accepted));
        QVERIFY(!(shown & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(shown & Qt::WindowMaximizeButtonHint));
        QVERIFY(shown & Qt::CustomizeWindowHint);
        QVERIFY(shown & Qt::WindowTitleHint);
        QVERIFY(shown & Qt::WindowCloseButtonHint);
        QCOMPARE(int(shown & Qt::WindowType_Mask), int(Qt::Dialog));
        // Window managers that show the maximise button anyway drop it for a fixed size.
        QCOMPARE(fixed, !resizable);
      }
  }

  void RunModeSwitch() {
    TRecMgrMain w("");
    QVERIFY(!AppState().MultiDeviceMode);
    QVERIFY(w.Action(TCmd::RunSingle)->isChecked());
    const size_t asked = prompts_.Questions().size();
    // The current mode: no message, nothing written.
    w.SetRunMode(false);
    QCOMPARE(prompts_.Questions().size(), asked);
    QVERIFY(!AppIni().ValueExists("ExeSet", "Mode"));
    w.SetRunMode(true);
    QCOMPARE(prompts_.Questions().size(), asked + 1);
    QCOMPARE(prompts_.Questions().back().text, std::string("Run mode changed, please restart this program!"));
    QVERIFY(AppIni().ReadBool("ExeSet", "Mode", false));
    QVERIFY(AppState().MultiDeviceMode);
    QVERIFY(w.Action(TCmd::RunMulti)->isChecked());
    QVERIFY(!w.Action(TCmd::RunSingle)->isChecked());
    // Multi-device operation hides the single-device items.
    QVERIFY(!w.Action(TCmd::FileHis)->isVisible());
    QVERIFY(!w.Action(TCmd::FileMerge)->isVisible());
    QVERIFY(!w.Action(TCmd::ToolComSet)->isVisible());
    QVERIFY(w.Action(TCmd::ViewDigit)->isVisible());
    QVERIFY(!w.Action(TCmd::FileNew)->isEnabled());
    AppState().MultiDeviceMode = false;
  }

  void TotalTimeOfTheStatusBar_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("total");
    QTest::newRow("3725 s") << 3726 << "Total time: 1H2M5S";
    QTest::newRow("one row") << 1 << "Total time: 0H0M0S";
  }
  void TotalTimeOfTheStatusBar() {
    QFETCH(int, rows);
    QFETCH(QString, total);
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 4;
    spec.Rows = rows;
    spec.Interval = 1;
    const std::string name = dir_.File("total.UHD");
    WriteSampleFile(name, spec);
    std::unique_ptr<TRecFile> f = TRecFile::NewFile(name, true);
    QVERIFY(f);
    f->LoadFileInfo(false);
    const auto texts = DocStatusTexts(f.get());
    QCOMPARE(QString::fromStdString(texts[4]), total);
    QCOMPARE(QString::fromStdString(texts[1]), QString("Channel num: 4"));
    QCOMPARE(QString::fromStdString(texts[3]), QString("Record Interval: 1"));
  }

  void OnlineStartAsksTheFileKindOnce() {
    TRecMgrMain w("");
    TRecTree* tree = w.DeviceTree();
    for (int i = 0; i < 2; ++i) tree->AddPort(std::make_unique<TRecPort>(tree));
    TQtPrompts qt;
    int shown = 0;
    qt.SetFileKindDialog([&w, &shown](int) {
      QTimer::singleShot(0, [&shown] {
        QWidget* dlg = nullptr;
        QTRY_VERIFY((dlg = QApplication::activeModalWidget()) != nullptr);
        ++shown;
        dlg->findChild<QToolButton*>("cUHD")->click();
      });
      return TSelFileKind::SelectSaveFileKind(&w);
    });
    SetUserPrompts(&qt);
    w.OnlineStart();
    SetUserPrompts(&prompts_);
    QCOMPARE(shown, 1);
    QVERIFY(w.IsOnline());
    for (int i = 0; i < 2; ++i) {
      QCOMPARE(tree->Port(i)->FileKind(), 2);
      QVERIFY(tree->Port(i)->Active());
    }
    QVERIFY(!w.Action(TCmd::OnlineStart)->isEnabled());
    QVERIFY(w.Action(TCmd::OnlineStop)->isEnabled());
    w.OnlineStop();
    QVERIFY(!w.IsOnline());
    QVERIFY(!tree->Port(0)->Active());
    QVERIFY(w.Action(TCmd::OnlineStart)->isEnabled());
  }

  void OpeningAFileTwiceActivatesItsView() {
    TRecMgrMain w("");
    const std::string first = Sample(dir_, "Twice.NHD", hfkNHD);
    const std::string other = Sample(dir_, "other.UHD", hfkUHD);
    // The same file under a name in other letters.
    const std::string upper = dir_.File("TWICE.NHD");
    QVERIFY(::symlink(first.c_str(), upper.c_str()) == 0);
    w.OpenHistoryFile(QString::fromStdString(first));
    QCOMPARE(DocList().size(), size_t(1));
    TRecDocMgr* doc = DocList().front();
    QMdiSubWindow* firstView = w.MdiArea()->activeSubWindow();
    QVERIFY(firstView);
    w.OpenHistoryFile(QString::fromStdString(other));
    QCOMPARE(DocList().size(), size_t(2));
    QVERIFY(w.MdiArea()->activeSubWindow() != firstView);
    w.OpenHistoryFile(QString::fromStdString(upper));
    QCOMPARE(DocList().size(), size_t(2));
    QCOMPARE(w.MdiArea()->activeSubWindow(), firstView);
    QCOMPARE(w.ActiveDoc(), doc);
    // (A maximised child adds its own title after the frame's.)
    QVERIFY(w.windowTitle().startsWith("QOR 2.2.0 [" + QString::fromStdString(first) + "]"));
    // A missing file is ignored without a question.
    const size_t asked = prompts_.Questions().size();
    w.OpenHistoryFile(QString::fromStdString(dir_.File("missing.NHD")));
    QCOMPARE(prompts_.Questions().size(), asked);
    QCOMPARE(DocList().size(), size_t(2));
  }

  // Whatever brings a view to the front (File > Open of a file already open, the
  // Window menu, closing the view in front), the caption, the status bar and the
  // data tools name that view's document, also once the window is shown with its
  // children maximised.
  void TheCaptionFollowsTheViewBroughtToTheFront() {
    TRecMgrMain w("");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const std::string a = Sample(dir_, "a.NHD", hfkNHD, 3000);
    const std::string b = Sample(dir_, "s3725.UHD", hfkUHD, 3726);
    // (The shown window has the single device's real-data document.)
    const size_t docs = DocList().size();
    auto frontDoc = [&] {
      auto* v = qobject_cast<TViewForm*>(w.MdiArea()->activeSubWindow());
      return v ? v->DocMgr() : nullptr;
    };
    auto check = [&](const std::string& file, const char* step) {
      QVERIFY2(frontDoc() && frontDoc()->Data()->FileName() == file, step);
      QVERIFY2(w.ActiveDoc() == frontDoc(), step);
      const QString caption = "QOR 2.2.0 [" + QString::fromStdString(file) + "]";
      QVERIFY2(w.windowTitle() == caption || w.windowTitle().startsWith(caption + " - ["),
               qPrintable(QString(step) + ": " + w.windowTitle()));
      const std::string other = file == a ? b : a;
      QVERIFY2(!w.windowTitle().contains(QString::fromStdString(other)),
               qPrintable(QString(step) + ": " + w.windowTitle()));
      QVERIFY2(w.StatusText(4).endsWith(file == a ? "0H49M59S" : "1H2M5S"), step);
      // A data tool opened now works on that document.
      TFileInfo info(&w);
      QVERIFY2(info.DocMgr() == frontDoc(), step);
    };
    w.OpenHistoryFile(QString::fromStdString(a));
    w.OpenHistoryFile(QString::fromStdString(b));
    QCOMPARE(DocList().size(), docs + 2);
    QVERIFY(w.windowTitle().startsWith("QOR 2.2.0 [" + QString::fromStdString(b) + "]"));
    // The files' total times tell them apart in the status bar.
    QVERIFY(w.StatusText(4).endsWith("1H2M5S"));
    w.OpenHistoryFile(QString::fromStdString(a));
    QCOMPARE(DocList().size(), docs + 2);
    check(a, "opened again");
    auto* trendOfB = dynamic_cast<TViewForm*>(FindDoc(b)->ExistingView(cvkTrend));
    QVERIFY(trendOfB);
    w.MdiArea()->setActiveSubWindow(trendOfB);
    QVERIFY(w.StatusText(4).endsWith("1H2M5S"));
    QVERIFY(w.windowTitle().startsWith("QOR 2.2.0 [" + QString::fromStdString(b) + "]"));
    w.OpenHistoryFile(QString::fromStdString(a));
    check(a, "opened a third time");
    // Closing the view in front brings the other one forward.
    w.MdiArea()->activeSubWindow()->close();
    QTRY_COMPARE(DocList().size(), docs + 1);
    QTRY_VERIFY(frontDoc() != nullptr);
    QVERIFY(w.ActiveDoc() == frontDoc());
    QVERIFY(w.windowTitle().startsWith("QOR 2.2.0 [" + QString::fromStdString(b) + "]"));
  }

  void NamesDifferingInLetterCaseAreTwoDocuments() {
    TRecMgrMain w("");
    const std::string lower = Sample(dir_, "case.NHD", hfkNHD, 100);
    const std::string upper = Sample(dir_, "CASE.NHD", hfkNHD, 200);
    w.OpenHistoryFile(QString::fromStdString(lower));
    w.OpenHistoryFile(QString::fromStdString(upper));
    QCOMPARE(DocList().size(), size_t(2));
    QCOMPARE(w.MdiArea()->subWindowList().size(), qsizetype(2));
    QCOMPARE(w.ActiveDoc()->Data()->FileName(), upper);
    QCOMPARE(w.ActiveDoc()->Data()->RowCount(), 200);
    QCOMPARE(FindDoc(lower)->Data()->RowCount(), 100);
    // Each name finds its own document again.
    w.OpenHistoryFile(QString::fromStdString(lower));
    QCOMPARE(DocList().size(), size_t(2));
    QCOMPARE(w.ActiveDoc()->Data()->FileName(), lower);
  }

  // A file of no known kind, or one whose header cannot be read, is told (with the
  // reason when there is one) and leaves no document.
  void AnUnreadableFileIsReported() {
    const std::string junk = dir_.File("junk.NHD");
    test::WriteFileBytes(junk, std::string(300, 'x'));
    // A record header counting more rows than any file holds: the channel table and
    // the unit header are those of a sound file.
    const struct {
      std::string name;
      size_t offset;  // where the row count of the record header lies
    } impossible[] = {{Sample(dir_, "rows.NHD", hfkNHD, 50), 128 + 12},
                      {Sample(dir_, "rows.UHD", hfkUHD, 50), 128 + 16}};
    const struct {
      std::string name, message;
    } cases[] = {
        {junk, "open file error!" + junk},
        {impossible[0].name, "open file error!" + impossible[0].name + "\nInvalid file header: 4294967295 rows"},
        {impossible[1].name,
         "open file error!" + impossible[1].name + "\nInvalid file header: 18446744073709551615 rows"}};
    for (const auto& f : impossible) {
      auto bytes = test::ReadFileBytes(f.name);
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), f.name.ends_with("UHD") ? 8 : 4,
                  uint8_t{0xFF});
      test::WriteFileBytes(f.name, std::string(bytes.begin(), bytes.end()));
    }
    for (const auto& c : cases) {
      TRecMgrMain w("");
      const size_t asked = prompts_.Questions().size();
      w.OpenHistoryFile(QString::fromStdString(c.name));
      QVERIFY(DocList().empty());
      QVERIFY(w.ActiveDoc() == nullptr);
      QCOMPARE(prompts_.Questions().size(), asked + 1);
      QCOMPARE(prompts_.Questions().back().text, c.message);
    }
    // With a file open, its view stays in front and its commands stay enabled.
    TRecMgrMain w("");
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "good.UHD", hfkUHD)));
    TRecDocMgr* good = w.ActiveDoc();
    QVERIFY(good);
    for (const auto& c : cases) {
      w.OpenHistoryFile(QString::fromStdString(c.name));
      QCOMPARE(DocList().size(), size_t(1));
      QCOMPARE(w.ActiveDoc(), good);
      w.Update_Actions();
      QVERIFY(w.Action(TCmd::ToolStatData)->isEnabled());
    }
  }

  // A folder or a pipe named as the file to open is told at once; a pipe is never
  // read (that would wait for a writer). From the command line the same.
  void AFolderOrAPipeIsReportedNotOpened() {
    const std::string folder = dir_.File("folder.NHD");
    QVERIFY(ForceDirectories(folder));
    const std::string fifo = dir_.File("pipe.UHD");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
      std::string name, message;
    } cases[] = {
        {folder, folder + " is a folder, not a history file."},
        {fifo, fifo + " is not a regular file (a pipe, a socket or a device): it cannot be opened as a history file."}};
    for (const auto& c : cases) {
      {
        TRecMgrMain w("");
        const size_t asked = prompts_.Questions().size();
        w.OpenHistoryFile(QString::fromStdString(c.name));
        QCOMPARE(prompts_.Questions().size(), asked + 1);
        QCOMPARE(prompts_.Questions().back().text, c.message);
        QVERIFY(DocList().empty());
      }
      TRecMgrMain w(QString::fromStdString(c.name));
      const size_t asked = prompts_.Questions().size();
      w.show();
      QTRY_COMPARE(prompts_.Questions().size(), asked + 1);
      QCOMPARE(prompts_.Questions().back().text, c.message);
      // (The shown window has the single device's real-data document.)
      for (TRecDocMgr* doc : DocList()) QVERIFY(!doc->Data() || doc->Data()->FileName() != c.name);
    }
  }

  // A cut copy opens with the rows it holds; the status bar says once what is missing.
  void ACutFileOpensWithTheRowsItHolds() {
    const std::string whole = Sample(dir_, "whole.UHD", hfkUHD, 3000);
    auto bytes = test::ReadFileBytes(whole);
    bytes.resize(bytes.size() - 1000 * 50 - 7);  // 4 channels: rows of 50 bytes
    const std::string cut = dir_.File("cut.UHD");
    test::WriteFileBytes(cut, std::string(bytes.begin(), bytes.end()));
    TRecMgrMain w("");
    const size_t asked = prompts_.Questions().size();
    w.OpenHistoryFile(QString::fromStdString(cut));
    QCOMPARE(prompts_.Questions().size(), asked);
    QCOMPARE(DocList().size(), size_t(1));
    QCOMPARE(w.ActiveDoc()->Data()->RowCount(), 1999);
    QCOMPARE(w.StatusText(5),
             QString::fromStdString(cut + ": the header counts 3000 rows, the file holds 1999; the 1001 "
                                          "rows missing are left out."));
    QVERIFY(w.ActiveTrend());
  }

  // A file another program cuts while it is open: the first read that finds rows
  // gone offers to open it again; Yes replaces the document by one of the file as
  // it is now.
  void AFileCutWhileOpenIsOpenedAgainOnRequest() {
    const std::string name = Sample(dir_, "shrinks.NHD", hfkNHD, 3000);
    AppState().CacheNum = 1;
    TQtMainThread mainThread;  // the question is posted to the GUI's thread
    SetMainThread(&mainThread);
    {
      TRecMgrMain w("");
      w.OpenHistoryFile(QString::fromStdString(name));
      QPointer<QMdiSubWindow> before = w.MdiArea()->subWindowList().front();
      TRecDocMgr* doc = w.ActiveDoc();
      QVERIFY(doc);
      QCOMPARE(doc->Data()->RowCount(), 3000);
      const auto bytes = test::ReadFileBytes(name);
      test::WriteFileBytes(
          name, std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(TNhdFile::RowOffset(4, 1100))));
      const size_t asked = prompts_.Questions().size();
      prompts_.PushAnswer(idYes);
      bool failed = false;
      try {
        doc->Data()->GetCell(2500, 0);
      } catch (const EOSError&) {
        failed = true;
      }
      QVERIFY(failed);
      QTRY_VERIFY(before.isNull());
      QCOMPARE(prompts_.Questions().size(), asked + 1);
      QVERIFY(QString::fromStdString(prompts_.Questions().back().text)
                  .startsWith(QString::fromStdString(name + " changed while it was open")));
      QCOMPARE(DocList().size(), size_t(1));
      QVERIFY(w.ActiveDoc());
      QCOMPARE(w.ActiveDoc()->Data()->RowCount(), 1100);
      QVERIFY(w.ActiveTrend());
      QCOMPARE(w.MdiArea()->subWindowList().size(), qsizetype(1));
    }
    SetMainThread(nullptr);
    AppState().CacheNum = 8;
  }

  // A termination signal while a message box or a dialog waits for an answer closes
  // it as its cancel, and then the window.
  void TerminationSignalClosesOpenDialogsAsTheirCancel() {
    TQtPrompts real;
    for (const int flags : {int(mbOK), int(mbYesNo), int(mbYesNoCancel)}) {
      TRecMgrMain w("");
      w.show();
      SetUserPrompts(&real);
      bool modalSeen = false;
      QTimer::singleShot(200, &w, [&] {
        modalSeen = QApplication::activeModalWidget() != nullptr;
        w.CloseBySignal();
      });
      const int answer = AppMessageBox("Go on?", flags);
      SetUserPrompts(&prompts_);
      QVERIFY(modalSeen);
      QCOMPARE(answer, flags == mbOK ? int(idOK) : flags == mbYesNo ? int(idNo) : int(idCancel));
      QTRY_VERIFY(!w.isVisible());
    }
    TRecMgrMain w("");
    w.show();
    QDialog dialog(&w);
    QTimer::singleShot(200, &w, [&] { w.CloseBySignal(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTRY_VERIFY(!w.isVisible());
    SetUserPrompts(&prompts_);
  }

  void OverviewProgressInTheStatusBar() {
    TRecMgrMain w("");
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "overview.NHD", hfkNHD, 20000)));
    TRecDocMgr* doc = w.ActiveDoc();
    QVERIFY(doc);
    // The trend view started the document's overview; its end clears the panel.
    QVERIFY(doc->ExistingOverview());
    QTRY_VERIFY_WITH_TIMEOUT(doc->ExistingOverview()->Finished(), 120000);
    QTRY_VERIFY(!w.StatusText(5).startsWith("Building overview"));
    // The texts as a build reports.
    w.OverviewProgress(doc, kProgressMaximum, 400);
    QCOMPARE(w.StatusText(5), QString("Building overview 0%"));
    w.OverviewProgress(doc, kProgressPosition, 100);
    QCOMPARE(w.StatusText(5), QString("Building overview 25%"));
    w.OverviewProgress(doc, kProgressFinished, 0);
    QCOMPARE(w.StatusText(5), QString());
    // A notice shown meanwhile stays while the build goes on and when it ends.
    w.OverviewProgress(doc, kProgressMaximum, 400);
    w.Notify("a notice");
    w.OverviewProgress(doc, kProgressPosition, 300);
    QCOMPARE(w.StatusText(5), QString("a notice"));
    w.OverviewProgress(doc, kProgressFinished, 0);
    QCOMPARE(w.StatusText(5), QString("a notice"));
    // Another document's end leaves the progress shown alone.
    w.OverviewProgress(doc, kProgressMaximum, 400);
    w.OverviewProgress(doc, kProgressPosition, 200);
    w.OverviewProgress(nullptr, kProgressFinished, 0);
    QCOMPARE(w.StatusText(5), QString("Building overview 50%"));
    w.OverviewProgress(doc, kProgressFinished, 0);
    delete doc->ExistingView(cvkTrend);
    QVERIFY(DocList().empty());
  }

  void TheLastViewFreesTheDocument() {
    RegisterViewClass(cvkGrid, [](TRecDocMgr* doc) { return new TOtherView(doc); });
    {
      TRecMgrMain w("");
      w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "views.NHD", hfkNHD)));
      TRecDocMgr* doc = w.ActiveDoc();
      QVERIFY(doc);
      doc->ShowView(cvkGrid);
      QCOMPARE(w.MdiArea()->subWindowList().size(), qsizetype(2));
      delete doc->ExistingView(cvkTrend);
      QCOMPARE(DocList().size(), size_t(1));
      QVERIFY(doc->ExistingView(cvkGrid));
      const QString name = QString::fromStdString(doc->Data()->FileName());
      QVERIFY(w.windowTitle().contains(name));
      QVERIFY(w.StatusText(1).endsWith(": 4"));
      QPointer<QMdiSubWindow> grid = w.MdiArea()->subWindowList().front();
      grid->close();
      QTRY_VERIFY(grid.isNull());
      QVERIFY(DocList().empty());
      QVERIFY(w.ActiveDoc() == nullptr);
      // Caption and status bar name no file any more.
      QCOMPARE(w.windowTitle(), QString("QOR 2.2.0"));
      const auto empty = DocStatusTexts(nullptr);
      for (int i = 0; i < 5; ++i) QCOMPARE(w.StatusText(i), QString::fromStdString(empty[static_cast<size_t>(i)]));
      QVERIFY(!w.Action(TCmd::FileClose)->isEnabled());
    }
    RegisterViewClass(cvkGrid, nullptr);
  }

  void EnablingRulesFollowTheDocument() {
    TRecMgrMain w("");
    auto enabled = [&w](TCmd c) {
      w.Update_Actions();
      return w.Action(c)->isEnabled();
    };
    // A history NHD file in its trend view.
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "rules.NHD", hfkNHD)));
    for (TCmd c : {TCmd::FileClose, TCmd::FilePrint, TCmd::FilePreview, TCmd::EditCopy, TCmd::ViewTrend,
                   TCmd::CurveSetting, TCmd::CurveShowAll, TCmd::CurveNextX, TCmd::ToolAlarmSummary})
      QVERIFY2(enabled(c), CommandInfo(c).name);
    // Not online, not real data; the views and dialogs of later work are absent.
    for (TCmd c : {TCmd::ViewBar, TCmd::OnlineRoll, TCmd::EditSelectAll, TCmd::EditFindNext})
      QVERIFY2(!enabled(c), CommandInfo(c).name);
    QVERIFY(CommandRule(TCmd::ViewSumData, w.GatherCmdState()).enabled);
    QVERIFY(CommandRule(TCmd::FileExport, w.GatherCmdState()).enabled);
    // A UHD file: no accumulation report.
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "rules.UHD", hfkUHD)));
    QVERIFY(!CommandRule(TCmd::ViewSumData, w.GatherCmdState()).enabled);
    QVERIFY(enabled(TCmd::CurveShowAll));
    // An online document: Bar View and Roll Screen, no Excel Export.
    TRecTree* tree = w.DeviceTree();
    TRecPort* port = tree->AddPort(std::make_unique<TRecPort>(tree));
    TRecDevice* dev = tree->AddDevice(port, std::make_unique<TRecDevice>(port));
    auto* online = new TRecDocMgr(Sample(dir_, "online.UHD", hfkUHD), hfkAuto, true);
    online->Data()->LoadFileInfo(true);
    online->SetDevice(dev);
    online->SetIsReal(true);
    online->SetIsRoll(true);
    online->ShowView(cvkTrend);
    QCOMPARE(w.ActiveDoc(), online);
    const TCmdState s = w.GatherCmdState();
    QVERIFY(CommandRule(TCmd::ViewBar, s).enabled);
    QVERIFY(!CommandRule(TCmd::FileExport, s).enabled);
    QVERIFY(!CommandRule(TCmd::ToolAlarmSummary, s).enabled);  // history files only
    QVERIFY(enabled(TCmd::OnlineRoll));
    QVERIFY(w.Action(TCmd::OnlineRoll)->isChecked());
    w.Action(TCmd::OnlineRoll)->trigger();
    QVERIFY(!online->IsRoll());
    QVERIFY(!w.Action(TCmd::OnlineRoll)->isChecked());
    delete online;
    // The next child window comes forward with its document.
    QVERIFY(w.ActiveDoc() != online);
    QCOMPARE(DocList().size(), size_t(2));
  }

  void CommandLineOpensTheFile() {
    const std::string file = Sample(dir_, "cmdline.UHD", hfkUHD);
    TRecMgrMain w(QString::fromStdString(file));
    w.show();
    QTRY_COMPARE(DocList().size(), size_t(1));
    QTRY_VERIFY(w.ActiveDoc() != nullptr);
    QVERIFY(w.ActiveTrend());
    QVERIFY(w.StatusText(1).endsWith(": 4"));
  }

  void StatusPanelsShortenInsteadOfOverlapping() {
    TRecMgrMain w("");
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "status.NHD", hfkNHD)));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int width : {1600, 900, 700}) {
      w.showNormal();
      w.resize(width, 600);
      QTRY_COMPARE(w.width(), width);
      QCoreApplication::processEvents();
      QList<TStatusPanel*> panels = w.statusBar()->findChildren<TStatusPanel*>();
      QCOMPARE(panels.size(), 6);
      std::sort(panels.begin(), panels.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
      for (qsizetype i = 0; i < panels.size(); ++i) {
        QVERIFY(panels[i]->geometry().right() <= w.statusBar()->width());
        if (i > 0) QVERIFY2(panels[i - 1]->geometry().right() < panels[i]->x(), qPrintable(QString::number(width)));
      }
      // With room, each panel has at least its width; the record range reads whole.
      if (width == 1600) {
        QVERIFY(panels[2]->width() >= 360);
        QVERIFY(panels[2]->toolTip().isEmpty());
      }
    }
    // At 700 pixels the record range cannot be read whole: it is shortened, and whole
    // in its tool tip.
    QList<TStatusPanel*> panels = w.statusBar()->findChildren<TStatusPanel*>();
    std::sort(panels.begin(), panels.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    panels[2]->repaint();
    QCOMPARE(panels[2]->toolTip(), w.StatusText(2));
  }

  void LanguageSwitchRetranslatesWindowsAndViews() {
    SetLocaleDir(test::BuildDir() + "/locale");
    TRecMgrMain w("");
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "lang.NHD", hfkNHD)));
    auto* trend = w.ActiveTrend();
    QVERIFY(trend);
    // The view's caption, then the file's name.
    QCOMPARE(trend->windowTitle(), QString("Trend View - lang.NHD"));
    SwitchLanguage("zh_CN");
    QTRY_COMPARE(trend->windowTitle(), QString::fromUtf8("趋势视图 - lang.NHD"));
    QCOMPARE(w.Action(TCmd::FileOpen)->text(), QString::fromUtf8("打开文件(&O)..."));
    QCOMPARE(trend->PageUpItem()->text(), QString::fromUtf8("上一页(&U)"));
    QVERIFY(w.StatusText(0).startsWith(QString::fromUtf8("仪表：")));
    SwitchLanguage("en");
    QTRY_COMPARE(trend->windowTitle(), QString("Trend View - lang.NHD"));
    QCOMPARE(trend->PageUpItem()->text(), QString("Page &Up"));
  }

  void DisplaySettingsRebuildTheViews() {
    TRecMgrMain w("");
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "display.NHD", hfkNHD)));
    TTrendView* trend = w.ActiveTrend();
    QVERIFY(trend);
    w.Update_Actions();
    QVERIFY(w.Action(TCmd::ToolViewSet)->isEnabled());
    const double lo = trend->Chart()->LeftAxis()->Minimum(), hi = trend->Chart()->LeftAxis()->Maximum();
    // OK without a change changes nothing; with "percent" chosen the trend view
    // is rebuilt in percent of the scales.
    for (const bool percent : {false, true}) {
      QTimer::singleShot(0, [percent] {
        QWidget* dlg = nullptr;
        QTRY_VERIFY((dlg = QApplication::activeModalWidget()) != nullptr);
        if (percent) dlg->findChild<QRadioButton*>("cYPercent")->setChecked(true);
        dlg->findChild<QPushButton*>("cOK")->click();
      });
      w.Action(TCmd::ToolViewSet)->trigger();
      QCOMPARE(AppIni().ReadBool("ViewSet", "Y_EU", false), !percent);
      QCOMPARE(trend->Chart()->LeftAxis()->Minimum(), percent ? -5.0 : lo);
      QCOMPARE(trend->Chart()->LeftAxis()->Maximum(), percent ? 105.0 : hi);
    }
  }

  void MultiDeviceOperationShowsTheTreePanel() {
    // The tree file lies in the working folder.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_.Path())));
    {
      TRecTree tree;
      TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
      port->SetUseTcp(true);
      port->DevHost = "127.0.0.1";
      tree.AddDevice(port, std::make_unique<TRecDevice>(port));
      tree.AddDevice(port, std::make_unique<TRecDevice>(port));
      tree.SaveToFile(kTreeFileName);
    }
    AppIni().WriteBool("ExeSet", "Mode", true);
    {
      TRecMgrMain w("");
      w.show();
      QTRY_VERIFY(w.findChild<TDevTreeForm*>() != nullptr);
      auto* panel = w.findChild<TDevTreeForm*>();
      QCOMPARE(panel->topLevelItemCount(), 1);
      QCOMPARE(panel->topLevelItem(0)->childCount(), 2);
      QCOMPARE(w.DeviceTree()->Port(0)->Count(), 2);
      QVERIFY(dynamic_cast<TQorDevice*>(w.DeviceTree()->Port(0)->Device(0)));
      QVERIFY(w.SingleDevice() == nullptr);
      // Multi-device operation: no single-device items, the trend button shown.
      QVERIFY(!w.Action(TCmd::FileHis)->isVisible());
      QVERIFY(!w.Action(TCmd::FileNew)->isEnabled());
      QVERIFY(w.findChild<QAction*>("ViewTrendButton")->isVisible());
      // The focused device's entry.
      panel->setCurrentItem(panel->topLevelItem(0)->child(1));
      QCOMPARE(panel->FocusNode(), static_cast<TRecNode*>(w.DeviceTree()->Port(0)->Device(1)));
      w.close();
      w.Shutdown();
    }
    AppState().MultiDeviceMode = false;
    QDir::setCurrent(cwd);
  }

  // Cascade leaves each window large enough to read a chart in, the front one in
  // front; in a small area the windows take what there is.
  void CascadeLeavesWindowsUsable() {
    TRecMgrMain w("");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.showNormal();
    for (const char* name : {"c1.NHD", "c2.UHD", "c3.NHD"}) {
      w.OpenHistoryFile(QString::fromStdString(Sample(dir_, name, name[3] == 'N' ? hfkNHD : hfkUHD)));
      w.ActiveDoc()->ShowView(cvkPolar);
    }
    // (The single device's real-data document has no view until it goes online.)
    const QList<QMdiSubWindow*> windows = w.MdiArea()->subWindowList();
    QCOMPARE(windows.size(), qsizetype(6));
    for (const QSize frame : {QSize(1400, 900), QSize(800, 500)}) {
      w.resize(frame);
      QTRY_COMPARE(w.size(), frame);
      QCoreApplication::processEvents();
      QMdiSubWindow* front = w.MdiArea()->activeSubWindow();
      w.Action(TCmd::WindowCascade)->trigger();
      const QSize area = w.MdiArea()->viewport()->size();
      const QSize expected(std::min(area.width(), std::max(640, area.width() * 2 / 3)),
                           std::min(area.height(), std::max(420, area.height() * 2 / 3)));
      std::set<std::pair<int, int>> corners;
      for (QMdiSubWindow* sub : windows) {
        QVERIFY(!sub->isMaximized());
        QCOMPARE(sub->size(), expected);
        QVERIFY2(QRect(QPoint(0, 0), area).contains(sub->geometry()), qPrintable(QString::number(frame.width())));
        corners.emplace(sub->x(), sub->y());
      }
      QCOMPARE(w.MdiArea()->activeSubWindow(), front);
      QCOMPARE(w.MdiArea()->subWindowList(QMdiArea::StackingOrder).back(), front);
      // With room, the windows are stepped, each one's title bar in sight.
      if (frame.width() == 1400) QCOMPARE(corners.size(), size_t(6));
    }
  }

  // Ctrl+F4 closes the window in front, as in every multiple-document program.
  void CtrlF4ClosesTheActiveWindow() {
    TRecMgrMain w("");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "f4a.NHD", hfkNHD)));
    w.OpenHistoryFile(QString::fromStdString(Sample(dir_, "f4b.UHD", hfkUHD)));
    QPointer<QMdiSubWindow> front = w.MdiArea()->activeSubWindow();
    QVERIFY(front);
    QCOMPARE(w.MdiArea()->subWindowList().size(), qsizetype(2));
    QTest::keySequence(&w, QKeySequence("Ctrl+F4"));
    QTRY_VERIFY(front.isNull());
    QCOMPARE(w.MdiArea()->subWindowList().size(), qsizetype(1));
    QCOMPARE(w.ActiveDoc()->Data()->FileName(), dir_.File("f4a.NHD"));
  }

  // File menu: the files opened last, most recent first, ten at most; a file opened
  // again comes first; one that is gone is taken off with a message when chosen.
  void RecentFilesOrderCapAndForgetAMissingOne() {
    TRecMgrMain w("");
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
      files.push_back(Sample(dir_, "r" + std::to_string(i) + (i % 2 ? ".UHD" : ".NHD"), i % 2 ? hfkUHD : hfkNHD, 50));
    for (const std::string& f : files) w.OpenHistoryFile(QString::fromStdString(f));
    auto shown = [&w] {
      w.FillRecentFiles();
      QStringList names;
      for (int n = 1; QAction* a = w.findChild<QAction*>(QString("RecentFile%1").arg(n)); ++n) names << a->toolTip();
      return names;
    };
    auto expect = [](std::initializer_list<std::string> list) {
      QStringList names;
      for (const std::string& f : list) names << QString::fromStdString(f);
      return names;
    };
    QCOMPARE(shown(), expect({files[11], files[10], files[9], files[8], files[7], files[6], files[5], files[4],
                              files[3], files[2]}));
    QCOMPARE(w.findChild<QAction*>("RecentFile1")->text(), "&1 " + QString::fromStdString(files[11]));
    QCOMPARE(w.findChild<QAction*>("RecentFile10")->text(), "1&0 " + QString::fromStdString(files[2]));
    QVERIFY(!AppIni().ValueExists("RecentFiles", "File11"));
    // Opened again (it is still open: brought to the front), it comes first.
    w.OpenHistoryFile(QString::fromStdString(files[5]));
    QCOMPARE(shown().front(), QString::fromStdString(files[5]));
    QCOMPARE(shown().size(), qsizetype(10));
    // Chosen from the menu, a closed file opens again.
    QCOMPARE(DocList().size(), size_t(12));
    delete FindDoc(files[8])->ExistingView(cvkTrend);
    QCOMPARE(DocList().size(), size_t(11));
    shown();
    w.findChild<QAction*>("RecentFile5")->trigger();  // files[8]
    QVERIFY(FindDoc(files[8]));
    QCOMPARE(shown().front(), QString::fromStdString(files[8]));
    // Gone: a message, and off the list; the others keep their order.
    QVERIFY(std::remove(files[9].c_str()) == 0);
    const size_t asked = prompts_.Questions().size();
    w.OpenRecentFile(QString::fromStdString(files[9]));
    QCOMPARE(prompts_.Questions().size(), asked + 1);
    QCOMPARE(prompts_.Questions().back().text, files[9] + " no longer exists; it is taken off the recent files.");
    QCOMPARE(shown(),
             expect({files[8], files[5], files[11], files[10], files[7], files[6], files[4], files[3], files[2]}));
    // A name with an ampersand shows it.
    const std::string amp = Sample(dir_, "a&b.NHD", hfkNHD, 50);
    w.OpenHistoryFile(QString::fromStdString(amp));
    shown();
    QCOMPARE(w.findChild<QAction*>("RecentFile1")->text(), "&1 " + QString::fromStdString(amp).replace("&", "&&"));
  }

  // Files dropped on the window open as File > Open opens them; a folder or a file
  // of no known kind is told as File > Open tells it; a drag without local files
  // is refused.
  void DroppedFilesAreOpened() {
    TRecMgrMain w("");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const size_t docs = DocList().size();
    auto drop = [&w](const QList<QUrl>& urls) {
      QMimeData data;
      data.setUrls(urls);
      const QPoint at = w.MdiArea()->geometry().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&w, &enter);
      if (!enter.isAccepted()) return false;
      QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&w, &dropped);
      return dropped.isAccepted();
    };
    const std::string nhd = Sample(dir_, "drop.NHD", hfkNHD);
    const std::string uhd = Sample(dir_, "drop.UHD", hfkUHD);
    QVERIFY(drop({QUrl::fromLocalFile(QString::fromStdString(nhd)), QUrl::fromLocalFile(QString::fromStdString(uhd))}));
    QCOMPARE(DocList().size(), docs + 2);
    QVERIFY(FindDoc(nhd) && FindDoc(uhd));
    QCOMPARE(w.ActiveDoc(), FindDoc(uhd));
    QVERIFY(w.ActiveTrend());
    const std::string folder = dir_.File("dropped folder");
    QVERIFY(ForceDirectories(folder));
    const std::string text = dir_.File("notes.txt");
    test::WriteFileBytes(text, "not a history file\n");
    const size_t asked = prompts_.Questions().size();
    drop({QUrl::fromLocalFile(QString::fromStdString(folder)), QUrl::fromLocalFile(QString::fromStdString(text))});
    QCOMPARE(prompts_.Questions().size(), asked + 2);
    QCOMPARE(prompts_.Questions()[asked].text, folder + " is a folder, not a history file.");
    QCOMPARE(prompts_.Questions()[asked + 1].text, "open file error!" + text);
    QCOMPARE(DocList().size(), docs + 2);
    QVERIFY(!drop({QUrl("https://example.com/a.NHD")}));
    QCOMPARE(DocList().size(), docs + 2);
  }

  // The window and the history files left open come back at the next start, each
  // file with its views and their time windows, the front one in front; a file that
  // is gone is named in the status bar; ExeSet/RestoreSession=0 starts empty and
  // maximised.
  void ARestartRestoresTheOpenDocuments() {
    const std::string a = Sample(dir_, "sa.NHD", hfkNHD, 20000);
    const std::string b = Sample(dir_, "sb.UHD", hfkUHD, 3000);
    const std::string gone = Sample(dir_, "sgone.NHD", hfkNHD, 100);
    auto historyDocs = [] {
      size_t n = 0;
      for (TRecDocMgr* d : DocList()) n += d->Data() && !d->IsReal() && !d->Device();
      return n;
    };
    auto range = [](TChildView* v) {
      TDateTime lo = 0, hi = 0;
      v->GetSelectRange(lo, hi);
      return std::pair{lo, hi};
    };
    std::pair<TDateTime, TDateTime> trendRange, polarRange;
    const QRect frame(40, 30, 1100, 760);
    {
      TRecMgrMain w("");
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.showNormal();
      w.setGeometry(frame);
      QTRY_COMPARE(w.geometry(), frame);
      w.OpenHistoryFile(QString::fromStdString(a));
      TRecDocMgr* docA = FindDoc(a);
      QVERIFY(docA);
      const TDateTime t0 = docA->Data()->StartTime();
      docA->TrendView()->SetTimeRange(t0 + 600 * kOneSecond, t0 + 1500 * kOneSecond);
      trendRange = range(docA->TrendView());
      QVERIFY(trendRange.first > t0);
      docA->ShowView(cvkGrid);
      w.OpenHistoryFile(QString::fromStdString(gone));
      w.OpenHistoryFile(QString::fromStdString(b));
      TRecDocMgr* docB = FindDoc(b);
      docB->ShowView(cvkPolar);
      docB->PolarView()->SetTimeRange(docB->Data()->StartTime() + 60 * kOneSecond,
                                      docB->Data()->StartTime() + 660 * kOneSecond);
      polarRange = range(docB->PolarView());
      delete docB->ExistingView(cvkTrend);
      QVERIFY(FindDoc(b));
      w.MdiArea()->setActiveSubWindow(dynamic_cast<QMdiSubWindow*>(docB->PolarView()));
      w.close();
    }
    QVERIFY(DocList().size() <= 1);
    QVERIFY(std::remove(gone.c_str()) == 0);
    {
      TRecMgrMain w("");
      QVERIFY(w.GeometryRestored());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QTRY_COMPARE(historyDocs(), size_t(2));
      QTRY_VERIFY(w.StatusText(5).contains("no longer there"));
      QCOMPARE(w.StatusText(5), "Not opened again, no longer there: " + QString::fromStdString(gone));
      QVERIFY(!w.isMaximized());
      QCOMPARE(w.geometry().size(), frame.size());
      TRecDocMgr* docA = FindDoc(a);
      TRecDocMgr* docB = FindDoc(b);
      QVERIFY(docA && docB);
      QVERIFY(docA->ExistingView(cvkTrend) && docA->ExistingView(cvkGrid));
      QVERIFY(!docA->ExistingView(cvkPolar));
      QVERIFY(docB->ExistingView(cvkPolar));
      QVERIFY(!docB->ExistingView(cvkTrend));
      QCOMPARE(w.MdiArea()->subWindowList().size(), qsizetype(3));
      QCOMPARE(range(docA->ExistingView(cvkTrend)), trendRange);
      QCOMPARE(range(docB->ExistingView(cvkPolar)), polarRange);
      QCOMPARE(w.MdiArea()->activeSubWindow(), dynamic_cast<QMdiSubWindow*>(docB->ExistingView(cvkPolar)));
      QCOMPARE(w.ActiveDoc(), docB);
      // The restored files keep their places in the recent files.
      QCOMPARE(ReadRecentFiles(AppIni()).front(), b);
      w.close();
    }
    AppIni().WriteBool("ExeSet", "RestoreSession", false);
    {
      TRecMgrMain w("");
      QVERIFY(!w.GeometryRestored());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QCoreApplication::processEvents();
      QTest::qWait(50);
      QCOMPARE(historyDocs(), size_t(0));
      QVERIFY(w.MdiArea()->subWindowList().isEmpty());
    }
  }

  void RulesAreReappliedWhenIdle() {
    TRecMgrMain w("");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.Action(TCmd::ViewTooBar)->isChecked());
    w.ToolBar()->hide();
    QTRY_VERIFY(!w.Action(TCmd::ViewTooBar)->isChecked());
    // Toggling through the command brings it back.
    w.Action(TCmd::ViewTooBar)->trigger();
    QTRY_VERIFY(w.ToolBar()->isVisible());
    QVERIFY(w.Action(TCmd::ViewTooBar)->isChecked());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
