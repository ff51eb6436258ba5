// The Alarm Summary window on a document shown in its trend view: the events found
// on the worker, sorting, the clipboard text, and a click moving the trend view.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "doc/rec_doc_mgr.h"
#include "rec_fixtures.h"
#include "record/rec_file.h"
#include "ui/dialogs/alarm_dialog.h"
#include "ui/views/trend_view.h"
#include "view_fixtures.h"

using namespace qor;
using namespace qor::ui;

namespace {

const TDateTime kT0 = EncodeDateTime(2026, 1, 5, 8, 0, 0);
constexpr int kRows = 100000;

// Channel A is in alarm in rows 10..19 and 90000..90299, B has a break from row
// 99900 to the end; the values are the row numbers, so each alarm span's extreme is
// its row farthest from the band's middle (100000).
std::string AlarmFile(const std::string& path) {
  test::TFixtureSpec s;
  s.start = kT0;
  s.rows = kRows;
  s.range = 200000;
  s.value = [](int r, int) { return static_cast<double>(r); };
  s.status = [](int r, int c) -> uint16_t {
    if (c == 0) return (r >= 10 && r < 20) || (r >= 90000 && r < 90300) ? 0x0001 : 0;
    return r >= 99900 ? 0x0100 : 0;
  };
  test::MakeUhdFile(path, s);
  return path;
}

}  // namespace

class AlarmDialogTest : public QObject {
  Q_OBJECT
  test::TViewTestEnv env_;

  static void WaitDone(TAlarmSummary* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->Running() && !w->Text().empty(), 60000); }

 private slots:
  void initTestCase() { env_.Start<TTrendView>(cvkTrend); }
  void cleanupTestCase() { env_.Stop(); }

  void ListsTheEventsSortsThemAndCopiesTheCliText() {
    auto s = test::ShowView<TTrendView>(AlarmFile(env_.dir.File("a.UHD")), cvkTrend, 1000, 600);
    TAlarmSummary* w = TAlarmSummary::ShowFor(s.doc);
    QVERIFY(w);
    QCOMPARE(TAlarmSummary::ShowFor(s.doc), w);  // one window per document
    WaitDone(w);
    auto* table = w->findChild<QTableView*>("cEvents");
    QAbstractItemModel* m = table->model();
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(m->index(0, 3).data().toString(), QString("2026-01-05 08:00:10.000"));
    QCOMPARE(m->index(1, 5).data().toString(), QString("300.000"));
    QCOMPARE(m->index(1, 6).data().toString(), QString("90000.0"));
    QCOMPARE(m->index(2, 1).data().toString(), QString("Break"));
    QCOMPARE(m->index(2, 7).data().toString(), QString("open"));
    auto* totals = w->findChild<QTreeWidget*>("cTotals");
    QCOMPARE(totals->topLevelItemCount(), 2);
    QCOMPARE(totals->topLevelItem(0)->text(1), QString("2"));
    QCOMPARE(totals->topLevelItem(0)->text(2), QString("310.000"));
    QCOMPARE(w->findChild<QProgressBar*>("cProgress")->value(), 100);

    // Copy: the text qor-cli prints, lines ended as the clipboard's other reports.
    TRecFile* f = s.doc->Data();
    TAlarmSummaryRun run(*f);
    bool done = false;
    run.Start(f->StartTime(), f->EndTime(), nullptr, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    const std::string expected = AlarmSummaryText(*f, run.Events(), run.Totals(), "\r\n");
    QCOMPARE(w->Text(), expected);
    QTest::mouseClick(w->findChild<QPushButton*>("cCopy"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(expected));

    // Longest first, by the duration column; the copied text keeps the time order.
    table->sortByColumn(5, Qt::DescendingOrder);
    QCOMPARE(m->index(0, 5).data().toString(), QString("300.000"));
    QCOMPARE(m->index(1, 5).data().toString(), QString("99.000"));
    QCOMPARE(m->index(2, 5).data().toString(), QString("10.000"));
    QCOMPARE(w->Text(), expected);
    delete s.doc;  // the window goes with its document
  }

  void AClickMovesTheTrendCursorAndWindowToTheStart() {
    auto s = test::ShowView<TTrendView>(AlarmFile(env_.dir.File("b.UHD")), cvkTrend, 1000, 600);
    TRecFile* f = s.doc->Data();
    TAlarmSummary* w = TAlarmSummary::ShowFor(s.doc);
    WaitDone(w);
    auto* table = w->findChild<QTableView*>("cEvents");
    table->sortByColumn(3, Qt::AscendingOrder);
    TDateTime lo = 0, hi = 0;
    s.view->GetSelectRange(lo, hi);
    const TDateTime target = f->RowTime(90000);
    QVERIFY(target > hi);  // the second span lies beyond the window shown at first
    const QRect cell = table->visualRect(table->model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(s.view->CursorTime(), target);
    s.view->GetSelectRange(lo, hi);
    QVERIFY(lo <= target && target <= hi);
    delete s.doc;
  }
};

QTEST_MAIN(AlarmDialogTest)
#include "alarm_dialog_test.moc"
