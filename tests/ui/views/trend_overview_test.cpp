// The trend view over windows longer than the block cache holds: "Whole File",
// zooming out past the cache, curves drawn from the document's overview as min/max
// envelopes per pixel column (breaks kept), the cursor still reading real rows, the
// time bar's envelope, and an online document's whole-file window growing.
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "record/rec_file.h"
#include "record/rec_overview.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/chart/chart.h"
#include "ui/chart/chart_list_box.h"
#include "ui/chart/chart_series.h"
#include "ui/views/chan_info_box.h"
#include "ui/views/range_bar.h"
#include "ui/views/trend_view.h"
#include "ui_events.h"
#include "view_fixtures.h"

using namespace qor;
using namespace qor::ui;

namespace {

constexpr int kChannels = 3;
// Generous: the overview is built on its own thread, under sanitizers on a busy machine.
constexpr int kBuildTimeoutMs = 120000;

TDateTime Sec(double s) { return s * kOneSecond; }

using test::MouseOn;
using test::Settle;

// Channel 0 swings every row; channel 1 has a long run of breaks (whole columns of
// them) and single breaks here and there (columns with breaks and values);
// channel 2 is the generator's own.
void FillRow(const TSampleGenerator& gen, int r, TChRow* p) {
  gen.FillRow(r, p);
  p->cp[0].status = 0;
  p->cp[0].Value = 20 + 60 * std::sin(r * 0.001) + (r % 7);
  p->cp[1].status = 0;
  p->cp[1].Value = 50 + 30 * std::cos(r * 0.0003);
  if ((r >= 5000 && r < 8000) || r % 1999 == 0) p->cp[1].status = kBreakBit;
}

using TFill = void (*)(const TSampleGenerator&, int, TChRow*);

// A UHD history file of `rows` rows (not a multiple of any bucket) written row by
// row, each filled by `fill`.
std::string WriteFile(const std::string& file, int rows, TFill fill = FillRow) {
  const THistFileKind kind = hfkUHD;
  TSampleSpec spec;
  spec.Kind = kind;
  spec.Channels = kChannels;
  spec.Rows = rows;
  TSampleGenerator gen(spec);
  auto* doc = new TRecDocMgr(file, kind, false);
  TRecFile* f = doc->Data();
  f->WriteRealData();
  f->SetUnitInfo(gen.UnitInfo());
  for (int c = 0; c < kChannels; ++c) f->SetChanInfo(c, gen.ChanInfo(c));
  TDataBlock row(kChannels, 1);
  for (int r = 0; r < rows; ++r) {
    fill(gen, r, row.ChRow(0));
    f->WriteRow(r, row);
  }
  delete doc;
  return file;
}

// Known values: channel 0 a sawtooth of 37 rows from 10 to 46, channel 1 flat at
// 42, channel 2 broken for rows 6000 to 6999 and flat at 30 elsewhere.
void FillKnown(const TSampleGenerator& gen, int r, TChRow* p) {
  gen.FillRow(r, p);
  for (int c = 0; c < kChannels; ++c) p->cp[c].status = 0;
  p->cp[0].Value = 10 + r % 37;
  p->cp[1].Value = 42;
  p->cp[2].Value = 30;
  if (r >= 6000 && r < 7000) p->cp[2].status = kBreakBit;
}

using TShown = test::TShownView<TTrendView>;
TShown Show(const std::string& file, int width = 1000) {
  return test::ShowView<TTrendView>(file, cvkTrend, width, 600);
}

bool Built(TRecDocMgr* doc) { return doc->ExistingOverview() && doc->ExistingOverview()->Finished(); }

// Per envelope column, the values the curve draws there (nulls left out) and
// whether a null point lies in it.
struct TColumnPoints {
  std::set<double> values;
  bool null = false;
};
std::map<int, TColumnPoints> PointsByColumn(const TLineSeries* c, TDateTime lo, TDateTime width) {
  std::map<int, TColumnPoints> cols;
  for (int k = 0; k < c->Count(); ++k) {
    const int col = static_cast<int>(std::floor((c->X(k) - lo) / width));
    if (c->IsNull(k))
      cols[col].null = true;
    else
      cols[col].values.insert(c->Y(k));
  }
  return cols;
}

}  // namespace

class TrendOverviewTest : public QObject {
  Q_OBJECT
  test::TViewTestEnv env_;

 private slots:
  void initTestCase() { env_.Start<TTrendView>(cvkTrend); }
  void cleanupTestCase() { env_.Stop(); }
  // One block of cache: 1024 rows, so a file of some thousand rows is "long".
  void init() {
    AppState().CacheNum = 1;
    AppIni().WriteBool("ViewSet", "Y_EU", true);
  }

  void WholeFileShowsTheWholeFile() {
    const std::string file = test::WriteSample(env_.dir.File("whole.NHD"), hfkNHD, 4, 30000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    // The first window fits the cache and holds rows.
    QVERIFY(s.view->BarX()->PosHi() - s.view->BarX()->PosLo() <= Sec(1024));
    QCOMPARE(s.view->EnvelopeColumns(), 0);
    s.view->UpdatePopupItems();
    QVERIFY(s.view->WholeFileItem()->isEnabled());
    // Every length is offered, also those longer than the cache.
    QVERIFY(s.view->TimeAxisItem(15)->isEnabled());
    QVERIFY(s.view->TimeAxisItem(60)->isEnabled());
    s.view->WholeFileItem()->trigger();
    QVERIFY(s.view->WholeFile());
    QVERIFY(s.view->WholeFileItem()->isChecked());
    QCOMPARE(s.view->Chart()->BottomAxis()->Minimum(), f->StartTime());
    QCOMPARE(s.view->Chart()->BottomAxis()->Maximum(), f->EndTime());
    QTRY_VERIFY_WITH_TIMEOUT(Built(s.doc), kBuildTimeoutMs);
    Settle(s.view);
    QVERIFY(s.view->EnvelopeFromRows());
    QTRY_VERIFY_WITH_TIMEOUT(!s.view->Loading(), kBuildTimeoutMs);
    Settle(s.view);
    QVERIFY(s.view->EnvelopeColumns() > 0);
    QVERIFY(s.view->Curve(0)->Count() > 0);
    // A whole-file window has no page to go to.
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageUpItem()->isEnabled());
    QVERIFY(!s.view->PageDownItem()->isEnabled());
    s.view->PageDown1Click();
    Settle(s.view);
    QCOMPARE(s.view->BarX()->PosLo(), f->StartTime());
    QCOMPARE(s.view->BarX()->PosHi(), f->EndTime());
    // Another length leaves the whole file and reads rows again.
    s.view->SetSpanMinutes(5);
    Settle(s.view);
    QVERIFY(!s.view->WholeFile());
    QCOMPARE(s.view->EnvelopeColumns(), 0);
    QCOMPARE(s.view->Curve(0)->X(0), f->StartTime());
    delete s.view;
  }

  void EnvelopeColumnsAreTheOverviews_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("percent");
    QTest::newRow("NHD") << int(hfkNHD) << false;
    QTest::newRow("NHD percent") << int(hfkNHD) << true;
    QTest::newRow("UHD") << int(hfkUHD) << false;
    QTest::newRow("UHD percent") << int(hfkUHD) << true;
  }
  void EnvelopeColumnsAreTheOverviews() {
    QFETCH(int, kind);
    QFETCH(bool, percent);
    AppIni().WriteBool("ViewSet", "Y_EU", !percent);
    // The NHD sample breaks channel 3 for 50 rows every 2000 (columns with breaks
    // and values); the UHD file also has a run of 3000 break rows (whole columns).
    // 200 011 rows over at most 600 pixel columns: more than 256 rows, the finest
    // bucket, in each, so the whole file is drawn from the overview.
    const bool nhd = kind == hfkNHD;
    const std::string file = nhd ? test::WriteSample(env_.dir.File("env.NHD"), hfkNHD, 4, 200011)
                                 : WriteFile(env_.dir.File("env.UHD"), 200011);
    TShown s = Show(file, 600);
    TRecFile* f = s.doc->Data();
    QTRY_VERIFY_WITH_TIMEOUT(Built(s.doc), kBuildTimeoutMs);
    s.view->ShowWholeFile();
    Settle(s.view);
    TRecOverview* ov = s.doc->ExistingOverview();
    QCOMPARE(ov->RowsSeen(), f->RowCount());
    QCOMPARE(ov->BucketRows(0), TRecOverview::kBaseBucketRows);
    QVERIFY(!s.view->EnvelopeFromRows());
    const int columns = s.view->EnvelopeColumns();
    QVERIFY(columns > 100);
    const TDateTime lo = s.view->BarX()->PosLo(), hi = s.view->BarX()->PosHi();
    const TDateTime width = (hi - lo) / columns;
    int gaps = 0, notches = 0;
    for (int j = 0; j < s.view->CurveCount(); ++j) {
      // Curves on a ruler keep engineering units.
      const bool pct = percent && s.view->Curve(j)->VertAxis() == s.view->Chart()->LeftAxis();
      std::vector<TRecOverview::TEnvColumn> env;
      ov->Envelope(j, lo, hi, columns, env);
      QCOMPARE(int(env.size()), columns);
      const auto drawn = PointsByColumn(s.view->Curve(j), lo, width);
      for (int c = 0; c < columns; ++c) {
        const auto& e = env[static_cast<size_t>(c)];
        const auto it = drawn.find(c);
        const bool values = e.Rows > 0 && e.Cell.HasValue();
        if (!values) {
          // Nothing drawn where no bucket starts or every row is a break.
          QVERIFY2(it == drawn.end() || it->second.values.empty(), qPrintable(QString("ch %1 col %2").arg(j).arg(c)));
          if (e.Rows > 0) ++gaps;
          continue;
        }
        double a = e.Cell.Min, b = e.Cell.Max;
        if (pct) {
          a = f->EUToPCT(j, a);
          b = f->EUToPCT(j, b);
        }
        const std::set<double> expected{std::min(a, b), std::max(a, b)};
        QVERIFY2(it != drawn.end(), qPrintable(QString("ch %1 col %2").arg(j).arg(c)));
        QCOMPARE(it->second.values, expected);
        // A column with breaks and values stands on its own.
        if (e.Cell.Breaks > 0) {
          QVERIFY(it->second.null);
          ++notches;
        }
      }
    }
    // The file's breaks reached the picture: single ones, and whole columns of them.
    QVERIFY(notches > 0);
    if (!nhd) QVERIFY(gaps > 0);
    const TLineSeries* broken = s.view->Curve(nhd ? 3 : 1);
    int nulls = 0;
    for (int k = 0; k < broken->Count(); ++k) nulls += broken->IsNull(k);
    QVERIFY(nulls > 0);
    delete s.view;
  }

  void AWindowOverTheCacheIsDrawnFromItsRows() {
    // Five hours of 1-second rows against a cache of 1024 rows; about 18 rows per
    // pixel column, far fewer than the overview's finest bucket holds.
    const int rows = 5 * 3600;
    const std::string file = WriteFile(env_.dir.File("known.UHD"), rows, FillKnown);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    TRecFile* f = s.doc->Data();
    QTRY_VERIFY_WITH_TIMEOUT(Built(s.doc), kBuildTimeoutMs);
    const TDateTime lo = f->RowTime(0), hi = f->RowTime(rows - 1);
    // Channel 1 is hidden while the rows are read.
    s.view->Curve(1)->SetActive(false);
    s.view->SetTimeRange(lo, hi);
    Settle(s.view);
    QVERIFY(s.view->EnvelopeFromRows());
    QTRY_VERIFY_WITH_TIMEOUT(!s.view->Loading(), kBuildTimeoutMs);
    Settle(s.view);
    // Shown again, it takes its points from the columns read.
    QVERIFY(s.view->Curve(0)->Count() > 0);
    QCOMPARE(s.view->Curve(1)->Count(), 0);
    const int loads = s.view->CurveLoads();
    s.view->SetAllCurveVisible(true);
    QVERIFY(s.view->Curve(1)->Count() > 0);
    QCOMPARE(s.view->CurveLoads(), loads);  // no rows read again
    const int columns = s.view->EnvelopeColumns();
    QVERIFY(columns > 500);
    QVERIFY(rows / columns < TRecOverview::kBaseBucketRows);
    // Every row's own column: its extremes, and whether it holds a break.
    std::vector<std::array<double, 2 * kChannels>> expected(static_cast<size_t>(columns));
    for (auto& e : expected)
      for (int j = 0; j < kChannels; ++j) e[2 * j] = 1e300, e[2 * j + 1] = -1e300;
    std::vector<bool> broken(static_cast<size_t>(columns), false);
    f->IterateData1(
        [&](int, int, const TChRow* row) {
          const int c = std::min(columns - 1, int(std::floor((row->Tick - lo) / (hi - lo) * columns)));
          for (int j = 0; j < kChannels; ++j) {
            if (row->cp[j].status & kBreakMask) {
              if (j == 2) broken[static_cast<size_t>(c)] = true;
              continue;
            }
            auto& e = expected[static_cast<size_t>(c)];
            e[2 * j] = std::min(e[2 * j], +row->cp[j].Value);
            e[2 * j + 1] = std::max(e[2 * j + 1], +row->cp[j].Value);
          }
        },
        lo, hi, 1, true);
    const TDateTime width = (hi - lo) / columns;
    for (int j = 0; j < kChannels; ++j) {
      const auto drawn = PointsByColumn(s.view->Curve(j), lo, width);
      for (int c = 0; c < columns; ++c) {
        const auto& e = expected[static_cast<size_t>(c)];
        const auto it = drawn.find(c);
        const QString where = QString("ch %1 col %2").arg(j).arg(c);
        if (e[2 * j] > e[2 * j + 1]) {
          // Channel 2's run of breaks is a gap.
          QVERIFY2(j == 2 && broken[static_cast<size_t>(c)], qPrintable(where));
          QVERIFY2(it == drawn.end() || it->second.values.empty(), qPrintable(where));
          continue;
        }
        // Every column from the first to the last has the real extremes of its rows.
        QVERIFY2(it != drawn.end(), qPrintable(where));
        QCOMPARE(it->second.values, (std::set<double>{e[2 * j], e[2 * j + 1]}));
      }
    }
    // On the screen: the flat channel alone is one line a pixel or two high from the
    // plot's left edge to its right edge; no band, no blank minutes at either end.
    for (int j = 0; j < kChannels; ++j) s.view->Curve(j)->SetActive(j == 1);
    const QColor colour(255, 0, 255);
    s.view->Curve(1)->SetColor(colour);
    TChart* chart = s.view->Chart();
    chart->Invalidate();
    const QImage image = chart->ToImage();
    const QRect plot = chart->PlotRect();
    const int y = chart->LeftAxis()->CalcPosValue(42);
    for (int x = plot.left() + 2; x < plot.right() - 1; ++x) {
      int lit = 0, near = 0;
      for (int py = plot.top(); py <= plot.bottom(); ++py) {
        if (image.pixelColor(x, py) != colour) continue;
        ++lit;
        near += std::abs(py - y) <= 1;
      }
      QVERIFY2(lit > 0 && lit <= 2 && near == lit, qPrintable(QString("x %1: %2 pixels").arg(x).arg(lit)));
    }
    delete s.view;
  }

  void TheCursorReadsTheRealRow() {
    const std::string file = WriteFile(env_.dir.File("cursor.UHD"), 12000);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    TRecFile* f = s.doc->Data();
    QTRY_VERIFY_WITH_TIMEOUT(Built(s.doc), kBuildTimeoutMs);
    s.view->ShowWholeFile();
    Settle(s.view);
    QVERIFY(s.view->EnvelopeColumns() > 0);
    // A row whose channel 1 holds a value between single breaks.
    s.view->SetRow(9001);
    Settle(s.view);
    QCOMPARE(s.view->GetRow(), 9001);
    QCOMPARE(s.view->InfoBox()->X(), f->RowTime(9001));
    QVERIFY(s.view->InfoBox()->isVisible());
    const QImage whole = s.view->InfoBox()->Panel();
    // The same instant in a window of rows shows the same box.
    s.view->SetTimeRange(f->RowTime(8900), f->RowTime(9100));
    Settle(s.view);
    QCOMPARE(s.view->EnvelopeColumns(), 0);
    QCOMPARE(s.view->InfoBox()->X(), f->RowTime(9001));
    QCOMPARE(s.view->InfoBox()->Panel(), whole);
    delete s.view;
  }

  void ZoomingOutPassesTheCache() {
    const std::string file = test::WriteSample(env_.dir.File("zoom.NHD"), hfkNHD, 4, 30000);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    Settle(s.view);
    TRangeBar* bar = s.view->BarX();
    const TDateTime first = bar->PosHi() - bar->PosLo();
    QVERIFY(first <= Sec(1024));
    QCOMPARE(s.view->EnvelopeColumns(), 0);
    // The high handle dragged far to the right widens the window past the cache.
    const TRangeBar::TGeometry g = bar->Geometry();
    QPoint pos(g.pHi, bar->height() / 2);
    MouseOn(bar, QEvent::MouseButtonPress, pos);
    for (int i = 0; i < 10; ++i) {
      pos += QPoint(30, 0);
      MouseOn(bar, QEvent::MouseMove, pos);
    }
    MouseOn(bar, QEvent::MouseButtonRelease, pos);
    QVERIFY(bar->PosHi() - bar->PosLo() > 4 * Sec(1024));
    QTRY_VERIFY_WITH_TIMEOUT(Built(s.doc), kBuildTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(s.view->EnvelopeColumns() > 0 && !s.view->Loading(), kBuildTimeoutMs);
    QCOMPARE(s.view->Chart()->BottomAxis()->Maximum(), bar->PosHi());
    // The curve covers the widened window.
    const TLineSeries* c = s.view->Curve(0);
    QVERIFY(c->Count() > 0);
    QVERIFY(c->X(c->Count() - 1) > bar->PosLo() + first * 3);
    delete s.view;
  }

  void TheTimeBarShowsTheFocusedCurvesEnvelope() {
    const std::string file = WriteFile(env_.dir.File("bar.UHD"), 20011);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    auto spans = [&] {
      int valid = 0, empty = 0;
      for (const auto& e : s.view->BarX()->Envelope()) (e.Lo <= e.Hi ? valid : empty) += 1;
      return std::pair{valid, empty};
    };
    QTRY_VERIFY_WITH_TIMEOUT(Built(s.doc), kBuildTimeoutMs);
    // The bar follows the build and its own size: once both are done, every pixel
    // column of the bar's track has a value.
    auto track = [&] {
      const auto [first, last] = s.view->BarX()->EnvelopeTrack();
      return last - first + 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        spans().first > 0 && spans().second == 0 && int(s.view->BarX()->Envelope().size()) == track(), 10000);
    QVERIFY(track() > 500);
    QCOMPARE(s.view->FocusedCurve(), 0);
    // Channel 0 has a value everywhere; channel 1's run of breaks leaves a hole.
    // The envelope fills the bar's thickness.
    double lo = 1, hi = 0;
    for (const auto& e : s.view->BarX()->Envelope()) {
      lo = std::min(lo, e.Lo);
      hi = std::max(hi, e.Hi);
    }
    QCOMPARE(lo, 0.0);
    QCOMPARE(hi, 1.0);
    // The series list's current line picks the curve.
    s.view->SeriesListBox()->setCurrentRow(1);
    QCOMPARE(s.view->FocusedCurve(), 1);
    QVERIFY(spans().second > 0);
    // A hidden curve is not focused: the first shown one is.
    s.view->Curve(1)->SetActive(false);
    s.view->Curve(0)->SetActive(false);
    s.view->SeriesListBox()->setCurrentRow(0);
    QCOMPARE(s.view->FocusedCurve(), 2);
    for (int j = 0; j < kChannels; ++j) s.view->Curve(j)->SetActive(false);
    QCOMPARE(s.view->FocusedCurve(), -1);
    s.view->SetAllCurveVisible(false);
    QVERIFY(s.view->BarX()->Envelope().empty());
    delete s.view;
  }

  void AnOnlineWholeFileWindowGrows() {
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = kChannels;
    spec.Rows = 4000;
    spec.Interval = 60;  // 2 500 rows fill 41 h 40 min, 4 000 rows 66 h 40 min
    TSampleGenerator gen(spec);
    test::TOneDeviceTree tree;
    auto* doc = test::NewLiveDoc(env_.dir.File("RealData"), hfkUHD, gen, spec.Channels, tree.dev);
    TRecFile* f = doc->Data();
    doc->SetIsRoll(true);
    auto* view = test::ShowDocView<TTrendView>(doc, cvkTrend, 1000, 600);
    TDataBlock row(spec.Channels, 1);
    auto write = [&](int from, int to) {
      for (int r = from; r < to; ++r) {
        FillRow(gen, r, row.ChRow(0));
        f->WriteRow(r, row);
        doc->WriteRow(r, row);
      }
    };
    write(0, 2500);
    view->ShowWholeFile();
    QVERIFY(view->WholeFile());
    QCOMPARE(view->BarX()->PosLo(), f->RowTime(0));
    QCOMPARE(view->BarX()->PosHi(), f->RowTime(2499));
    QTRY_VERIFY_WITH_TIMEOUT(doc->ExistingOverview() && doc->ExistingOverview()->RowsSeen() == 2500, kBuildTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(view->EnvelopeColumns() > 0, 10000);
    const std::string timeOfDay = view->Chart()->BottomAxis()->DateTimeFormat();
    QVERIFY(timeOfDay.find("yy") == std::string::npos);
    write(2500, spec.Rows);
    // The window follows the newest row from the file's start...
    QVERIFY(view->WholeFile());
    QCOMPARE(view->BarX()->PosLo(), f->RowTime(0));
    QCOMPARE(view->BarX()->PosHi(), f->RowTime(spec.Rows - 1));
    QCOMPARE(view->Chart()->BottomAxis()->Maximum(), f->RowTime(spec.Rows - 1));
    // Past two days its labels carry the date as the rows arrive.
    QCOMPARE(view->Chart()->BottomAxis()->DateTimeFormat(), timeOfDay + " yy-MM-dd");
    // ...and its envelopes reach the new rows (a throttled redraw).
    QTRY_VERIFY_WITH_TIMEOUT(doc->ExistingOverview()->RowsSeen() == spec.Rows, kBuildTimeoutMs);
    const TLineSeries* c = view->Curve(0);
    QTRY_VERIFY_WITH_TIMEOUT(c->Count() > 0 && c->X(c->Count() - 1) > f->RowTime(3800), 10000);
    // Moving the window off the newest row leaves the whole file.
    view->SetTimeRange(f->RowTime(0), f->RowTime(3000));
    QVERIFY(!view->WholeFile());
    QVERIFY(!doc->IsRoll());
    delete doc;
  }
};

QTEST_MAIN(TrendOverviewTest)
#include "trend_overview_test.moc"
