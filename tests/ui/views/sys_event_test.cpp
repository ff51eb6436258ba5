// The event list window: entries from any thread reach it on the GUI thread, the
// list is trimmed to the newest 1000 at 2000, errors are drawn red, Copy gives
// the selected rows as lines; the main window's Event View shows and hides it and
// "-s", RecSim and a double click place it.
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <thread>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/sys_event.h"
#include "program_env.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/commands.h"
#include "ui/platform/qt_prompts.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/sys_event.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;

namespace {

QString TextAt(const TSysEvent& w, int row) { return w.Model()->index(row, 2).data().toString(); }

// Shows the main window with an event list of its own (the list still hidden).
TSysEvent* ShowWithEventView(TRecMgrMain& main) {
  auto* ev = new TSysEvent(&main);
  main.SetEventWindow(ev);
  main.show();
  return ev;
}

// Pixels of the row's rectangle in the view that are plainly red.
int RedPixels(QTableView* view, int row) {
  const QImage img = view->viewport()->grab().toImage();
  const QRect rect = view->visualRect(view->model()->index(row, 2)) & img.rect();
  int red = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      red += c.red() > 160 && c.green() < 90 && c.blue() < 90;
    }
  return red;
}

}  // namespace

class SysEventTest : public QObject {
  Q_OBJECT
  test::TProgramTestEnv env_;

 private slots:
  // The single device of the main window keeps its "RealData" in the program folder.
  void initTestCase() { env_.Start(); }
  void cleanupTestCase() { env_.Stop(); }

  void EntriesFromAWorkerThreadAreTrimmedToTheNewest() {
    TSysEvent w;
    uint32_t worker = 0;
    std::thread t([&worker] {
      worker = static_cast<uint32_t>(::syscall(SYS_gettid));
      for (int i = 0; i < 2500; ++i) PostSysEvent("entry " + std::to_string(i), lkInfo);
    });
    t.join();
    // At the 2000th entry the 1000 oldest go; the last 500 follow them.
    QTRY_COMPARE_WITH_TIMEOUT(TextAt(w, w.Model()->rowCount() - 1), QString("entry 2499"), 20000);
    QCOMPARE(w.Model()->rowCount(), 1500);
    const auto& items = w.Model()->Items();
    for (int i = 0; i < 1500; ++i) QCOMPARE(items[static_cast<size_t>(i)].Text, "entry " + std::to_string(1000 + i));
    QCOMPARE(items.front().ThreadId, worker);
    QVERIFY(worker != static_cast<uint32_t>(::syscall(SYS_gettid)));
    QCOMPARE(w.Model()->index(0, 1).data().toString(), QString::number(worker));
    // The newest entry is the focused row.
    QCOMPARE(w.View()->currentIndex().row(), 1499);

    // 500 more reach 2000 again: the 1000 newest of all 3000 stay.
    std::thread t2([] {
      for (int i = 2500; i < 3000; ++i) PostSysEvent("entry " + std::to_string(i), lkInfo);
    });
    t2.join();
    QTRY_COMPARE_WITH_TIMEOUT(TextAt(w, w.Model()->rowCount() - 1), QString("entry 2999"), 20000);
    QCOMPARE(w.Model()->rowCount(), 1000);
    QCOMPARE(TextAt(w, 0), QString("entry 2000"));
  }

  void LogEntriesAreShownUpToTheWindowLevel() {
    TSysEvent w;
    QCOMPARE(w.LogLevel(), lkInfo);
    AppLog(9029, "QorMain", "main destroy", lkInfo);
    AppLog(1, "Dev", "a debug entry", lkDebug);
    PostSysEvent("a life entry", lkLife);
    AppLog(2, "Dev", std::string(5000, 'x'), lkWarn);
    QTRY_COMPARE(w.Model()->rowCount(), 2);
    QCOMPARE(TextAt(w, 0), QString("2345 QorMain main destroy"));
    // Texts beyond 4095 characters are cut.
    QCOMPARE(TextAt(w, 1).size(), 4095);
    QVERIFY(TextAt(w, 1).startsWith("0002 Dev xxx"));
    QCOMPARE(CutToUtf16Chars("ab\xE4\xB8\xAD\xF0\x9F\x98\x80", 4), std::string("ab\xE4\xB8\xAD"));
  }

  void ErrorsAndExceptionsAreDrawnRed() {
    TSysEvent w;
    w.resize(600, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PostSysEvent("an error entry", lkError);
    PostSysEvent("an info entry", lkInfo);
    PostSysEvent("an exception entry", lkExcept);
    PostSysEvent("a warning entry", lkWarn);
    QTRY_COMPARE(w.Model()->rowCount(), 4);
    for (int row : {0, 2}) QCOMPARE(w.Model()->index(row, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    for (int row : {1, 3})
      QCOMPARE(w.Model()->index(row, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    w.View()->clearSelection();
    w.View()->selectionModel()->clearCurrentIndex();
    QVERIFY2(RedPixels(w.View(), 0) > 10, "the error row shows red text");
    QCOMPARE(RedPixels(w.View(), 1), 0);
  }

  void CopyGivesTheSelectedRowsAsLines() {
    TSysEvent w;
    for (const char* text : {"first", "second", "third", "fourth"}) PostSysEvent(text, lkInfo);
    QTRY_COMPARE(w.Model()->rowCount(), 4);
    QCOMPARE(w.CopyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    QCOMPARE(w.SelectAllAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    QCOMPARE(w.CopyAction()->text(), QString("&Copy"));
    QCOMPARE(w.CopyAction()->statusTip(), QString("Copies the selection and puts it on the Clipboard"));
    // Selected in reverse order; copied in list order.
    QItemSelectionModel* sel = w.View()->selectionModel();
    sel->select(w.Model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(w.Model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto& items = w.Model()->Items();
    auto line = [&](int i) {
      const TSysEventItem& it = items[static_cast<size_t>(i)];
      return QString("%1 %2 %3\r\n").arg(it.Tick).arg(it.ThreadId).arg(QString::fromStdString(it.Text));
    };
    w.CopyAction()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), line(1) + line(3));
    QVERIFY(QApplication::clipboard()->text().endsWith("fourth\r\n"));
    w.SelectAllAction()->trigger();
    QCOMPARE(sel->selectedRows().size(), 4);
    QCOMPARE(w.Copy(), line(0) + line(1) + line(2) + line(3));
  }

  // Ctrl+C and Ctrl+A pressed in the list shown over the main window (whose Copy has
  // Ctrl+C too) copy and select the list's rows. The first column shows the clock
  // time of each entry; the copied lines keep the tick.
  void CtrlCInTheListOverTheMainWindowCopiesItsRows() {
    TRecMgrMain main("");
    TSysEvent* ev = ShowWithEventView(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // A document open: the main window's Copy is enabled.
    TSampleSpec spec;
    spec.Channels = 2;
    spec.Rows = 50;
    const std::string file = env_.home.File("copy.NHD");
    WriteSampleFile(file, spec);
    main.OpenHistoryFile(QString::fromStdString(file));
    main.Update_Actions();
    QVERIFY(main.Action(TCmd::EditCopy)->isEnabled());
    main.Action(TCmd::ViewEvent)->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(ev));
    QCOMPARE(main.Action(TCmd::EditCopy)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    ev->ClearItems();
    const QDateTime before = QDateTime::currentDateTime();
    for (const char* text : {"one", "two", "three"}) PostSysEvent(text, lkInfo);
    // (The opening's own entries may come first.)
    QTRY_VERIFY(ev->Model()->rowCount() >= 3 && ev->Model()->Items().back().Text == "three");
    ev->activateWindow();
    ev->View()->setFocus();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(ev));
    QApplication::clipboard()->clear();
    QTest::keyClick(ev->View(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ev->View()->selectionModel()->selectedRows().size(), ev->Model()->rowCount());
    QTest::keyClick(ev->View(), Qt::Key_C, Qt::ControlModifier);
    const auto& items = ev->Model()->Items();
    QString expected;
    for (const TSysEventItem& it : items)
      expected += QString("%1 %2 %3\r\n").arg(it.Tick).arg(it.ThreadId).arg(QString::fromStdString(it.Text));
    QCOMPARE(QApplication::clipboard()->text(), expected);

    QCOMPARE(ev->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Time"));
    const QModelIndex last = ev->Model()->index(ev->Model()->rowCount() - 1, 0);
    const QTime shown = QTime::fromString(last.data().toString(), "HH:mm:ss.zzz");
    QVERIFY2(shown.isValid(), qPrintable(last.data().toString()));
    QVERIFY(std::abs(shown.msecsTo(before.time())) < 60000);
    main.Shutdown();
  }

  // What the program does for itself while a user opens, views and closes a history
  // file (timings, drawing, freeing views) is the log file's, at the debug level:
  // the list stays empty.
  void OpeningAndClosingAFileLeavesTheListEmpty() {
    TRecMgrMain main("");
    TSysEvent* ev = ShowWithEventView(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.Action(TCmd::ViewEvent)->trigger();
    TSampleSpec spec;
    spec.Channels = 3;
    spec.Rows = 300;
    const std::string file = env_.home.File("quiet.NHD");
    WriteSampleFile(file, spec);
    QTest::qWait(200);
    ev->ClearItems();
    main.OpenHistoryFile(QString::fromStdString(file));
    QVERIFY(main.MdiArea()->activeSubWindow());
    QTest::qWait(300);
    main.MdiArea()->closeAllSubWindows();
    QTest::qWait(300);
    QStringList shown;
    for (const TSysEventItem& it : ev->Model()->Items()) shown << QString::fromStdString(it.Text);
    QCOMPARE(shown, QStringList());
    main.Shutdown();
  }

  // The list stays above the main window as its tool window, not above every window
  // of the desktop: the dialogs and message boxes the program opens over the main
  // window are stacked above it, never hidden behind it.
  void EventViewIsAToolWindowOfTheMainWindow() {
    TRecMgrMain main("");
    TSysEvent* ev = ShowWithEventView(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.Action(TCmd::ViewEvent)->trigger();
    QVERIFY(ev->isVisible());
    QCOMPARE(ev->windowType(), Qt::Tool);
    QVERIFY(!ev->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(ev->windowHandle());
    QVERIFY(!ev->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(ev->windowHandle()->transientParent(), main.windowHandle());
    main.Shutdown();
  }

  // A message box asked while the list is the active window belongs to the main
  // window, and opens over it rather than over the list at the edge of the screen.
  void MessageBoxesAskedFromTheEventViewBelongToTheMainWindow() {
    TRecMgrMain main("");
    TSysEvent* ev = ShowWithEventView(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.Action(TCmd::ViewEvent)->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(ev));
    ev->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(ev));
    QWidget* owner = nullptr;
    test::OnModal([&](QWidget* box) {
      owner = box->parentWidget();
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    TQtPrompts prompts;
    QCOMPARE(prompts.MessageBox("Go?", "QOR", mbOK), int(idOK));
    QCOMPARE(owner, static_cast<QWidget*>(&main));
    main.Shutdown();
  }

  void EventViewTogglesAndIsPlaced() {
    TRecMgrMain main("-s");
    TSysEvent* ev = ShowWithEventView(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto clientRight = [&main] { return main.mapToGlobal(QPoint(main.MdiArea()->geometry().right(), 0)).x(); };
    // "-s": top 120, the right edge at the right edge of the client area.
    QTRY_COMPARE(ev->frameGeometry().top(), 120);
    QTRY_COMPARE(ev->frameGeometry().right(), clientRight());
    QVERIFY(ev->isHidden());

    QAction* view = main.Action(TCmd::ViewEvent);
    main.Update_Actions();
    QVERIFY(view->isEnabled());
    QVERIFY(!view->isChecked());
    view->trigger();
    QVERIFY(ev->isVisible());
    QVERIFY(view->isChecked());
    // Closed by its own close button: the check follows at the next update.
    ev->close();
    main.Update_Actions();
    QVERIFY(!view->isChecked());
    view->trigger();
    QVERIFY(ev->isVisible());
    view->trigger();
    QVERIFY(!ev->isVisible());
    QVERIFY(!view->isChecked());

    // RecSim and a double click on the main window place it again.
    ev->move(10, 10);
    main.Action(TCmd::RecSim)->trigger();
    QCOMPARE(ev->frameGeometry().topLeft(), QPoint(clientRight() - ev->frameGeometry().width() + 1, 120));
    ev->move(10, 10);
    QTest::mouseDClick(main.MdiArea()->viewport(), Qt::LeftButton);
    QCOMPARE(ev->frameGeometry().top(), 120);
    QCOMPARE(ev->frameGeometry().right(), clientRight());
    main.Shutdown();
  }
};

QTEST_MAIN(SysEventTest)
#include "sys_event_test.moc"
