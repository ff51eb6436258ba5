// The chart widget: drawing of lines with breaks, the per-column thinning against
// the full line, axes, hooks, tools and outputs.
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <map>

#include "core/datetime.h"
#include "test_support.h"
#include "ui/chart/chart.h"
#include "ui/chart/chart_list_box.h"
#include "ui/chart/line_decimator.h"
#include "ui/chart/polar_series.h"

using namespace qor;
using namespace qor::ui;

namespace {

// Pure red is looked up in the drawn images by exact pixel value, so nothing else in a measured
// chart may use it. A blended or slightly different shade would not count as a hit.
const QColor kLine(255, 0, 0);

// A chart with nothing else in the series' colour: white, no grids, black axes.
std::unique_ptr<TChart> PlainChart(int w = 400, int h = 300) {
  // The chart need not be shown: the size given here is enough for ToImage, and CopyPrintAndPdf
  // finds the same size in the copied image.
  auto chart = std::make_unique<TChart>();
  chart->resize(w, h);
  TAxisGrid none;
  none.Visible = false;
  chart->LeftAxis()->SetGrid(none);
  chart->BottomAxis()->SetGrid(none);
  return chart;
}

// Per pixel column of `image` inside `area`: topmost and bottommost row of `color`.
std::map<int, std::pair<int, int>> ColumnExtents(const QImage& image, const QRect& area, const QColor& color) {
  // Scanning runs top to bottom, so the first hit in a column sets both ends and each later one
  // moves the bottom. Hits on rows 10, 11 and 40 give {10, 40}: a hole between the ends does not
  // show, and a column without the colour has no entry.
  std::map<int, std::pair<int, int>> ext;
  const QRgb rgb = color.rgb();
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (image.pixel(x, y) != rgb) continue;
      auto it = ext.find(x);
      if (it == ext.end())
        ext[x] = {y, y};
      else
        it->second.second = y;
    }
  return ext;
}

// Runs of `color` along row y between x0 and x1.
int RunsOnRow(const QImage& image, int y, int x0, int x1, const QColor& color) {
  int runs = 0;
  bool in = false;
  for (int x = x0; x <= x1; ++x) {
    const bool hit = image.pixel(x, y) == color.rgb();
    if (hit && !in) ++runs;
    in = hit;
  }
  return runs;
}

enum TSpacing { spEven, spUneven, spUnsorted };

// X of sample i: evenly spaced, ever sparser, or slightly out of order.
double SampleX(int i, int n, TSpacing spacing) {
  // The uneven case keeps the range 0 to n but crowds the start: half of the samples lie in its
  // first 31 percent, as 0.5 to the power 1.7 is about 0.31. The unsorted case pushes each third
  // sample past the next two, so the X values start 2.5, 1, 2, 5.5, 4, 5.
  switch (spacing) {
    case spUneven: return n * std::pow(static_cast<double>(i) / n, 1.7);
    case spUnsorted: return i + (i % 3 == 0 ? 2.5 : 0);
    case spEven: break;
  }
  return i;
}

// Deterministic noisy signal with slow waves, spikes and a few breaks.
void FillNoisy(TLineSeries& s, int n, bool withBreaks, TSpacing spacing = spEven) {
  // A fixed seed and unsigned arithmetic, which wraps at 32 bits, give the same signal in each
  // run, so a failing column can be reproduced.
  uint32_t state = 12345;
  for (int i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so they are shifted out. The noise runs
    // from 0 to 9.99. With the wave between 20 and 80 and a spike of 35, y stays below 125 and
    // fits the 0 to 130 axis of the thinning test.
    const double noise = (state >> 8) % 1000 / 100.0;
    double y = 50 + 30 * std::sin(i / (n / 7.0)) + noise;
    if (i % 99991 == 0) y += 35;  // spikes
    const double x = SampleX(i, n, spacing);
    // Breaks come as two null points in a row, at 1000 and 1001, then 251000 and 251001, and so
    // on. A million points hold four such pairs.
    if (withBreaks && (i % 250000 == 1000 || i % 250000 == 1001))
      s.AddNullXY(x, y);
    else
      s.AddXY(x, y);
  }
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and takes the slot with the _data
// suffix as the row table of its namesake. Each test builds its own chart, so no state passes
// between them.
class ChartTest : public QObject {
  Q_OBJECT
 private slots:
  void NullPointBreaksTheLine();
  void DecimatedLineCoversTheSamePixelsAsTheFullLine_data();
  void DecimatedLineCoversTheSamePixelsAsTheFullLine();
  void BandCoversTheColumnsOfItsStrokes();
  void AxisPixelValueConversions();
  void DateTimeLabels();
  void EndLabelsStayInsideTheChart();
  void CustomAxesAndTheirRemoval();
  void HooksAndToolsRunInTheirPhases();
  void ToolsTakeTheMouseFirst();
  void LegendSymbolsAre13Pixels();
  void SeriesListBoxSwitchesSeries();
  void PolarAnglesAgreeWithLabels();
  void CopyPrintAndPdf();
  void PreviewIsModalAndReturns();
  void LabelsNeverRepeatAndKeepALineApart();
  void OverlayToolsRepaintOverTheKeptPicture();
  void ThePrintLookIsOnlyOnThePrint();
};

void ChartTest::NullPointBreaksTheLine() {
  // A null point and a value that is not a number both break the line.
  enum { kNone, kNull, kNotANumber };
  // The first mode is the control: it shows that the same line without a break really gives one
  // run, so that the two runs of the other modes come from the point at 50.
  for (int mode : {kNone, kNull, kNotANumber}) {
    const bool withNull = mode != kNone;
    auto chart = PlainChart();
    auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
    line->SetColor(kLine);
    // Fixed limits on both axes let the test work out the row of value 50 and the column of X 50
    // by itself.
    chart->BottomAxis()->SetMinMax(0, 100);
    chart->LeftAxis()->SetMinMax(0, 100);
    for (int x = 0; x <= 100; ++x) {
      if (mode == kNull && x == 50)
        line->AddNullXY(x, 50);
      else if (mode == kNotANumber && x == 50)
        line->AddXY(x, std::nan(""));
      else
        line->AddXY(x, 50);
    }
    const QImage image = chart->ToImage();
    const QRect plot = chart->PlotRect();
    const int y = chart->LeftAxis()->CalcPosValue(50);
    QCOMPARE(RunsOnRow(image, y, plot.left(), plot.right(), kLine), withNull ? 2 : 1);
    if (withNull) {
      // Nothing is drawn to or from the null point.
      const int gapX = chart->BottomAxis()->CalcPosValue(50);
      QVERIFY(image.pixel(gapX, y) != kLine.rgb());
    }
  }
}

// Each row is one run of the test below. The window is given in fractions of the point count, so
// 0.3 to 0.55 of a million points shows X 300000 to 550000, which still holds the break at 501000.
// The last row goes from -30 to 330 around its 300 points and leaves empty space at both ends.
void ChartTest::DecimatedLineCoversTheSamePixelsAsTheFullLine_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<bool>("breaks");
  QTest::addColumn<double>("from");  // visible part of the X range, in fractions
  QTest::addColumn<double>("to");
  // Carried as an int and cast back to TSpacing when the series is filled.
  QTest::addColumn<int>("spacing");
  QTest::newRow("1M points, breaks, whole line") << 1000000 << true << 0.0 << 1.0 << int(spEven);
  QTest::newRow("1M points, window inside the line") << 1000000 << true << 0.3 << 0.55 << int(spEven);
  QTest::newRow("1M points, ever sparser") << 1000000 << true << 0.0 << 1.0 << int(spUneven);
  QTest::newRow("8192 points") << 8192 << false << 0.0 << 1.0 << int(spEven);
  QTest::newRow("3000 points") << 3000 << false << 0.0 << 1.0 << int(spEven);
  QTest::newRow("50000 points, breaks") << 50000 << true << 0.0 << 1.0 << int(spEven);
  QTest::newRow("50000 points, out of order") << 50000 << false << 0.0 << 1.0 << int(spUnsorted);
  QTest::newRow("fewer points than columns") << 300 << true << -0.1 << 1.1 << int(spEven);
}

void ChartTest::DecimatedLineCoversTheSamePixelsAsTheFullLine() {
  QFETCH(int, points);
  QFETCH(bool, breaks);
  QFETCH(double, from);
  QFETCH(double, to);
  QFETCH(int, spacing);
  auto chart = PlainChart(1600, 900);
  auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
  line->SetColor(kLine);
  FillNoisy(*line, points, breaks, static_cast<TSpacing>(spacing));
  // The series has to notice by itself whether X ever steps back. This makes sure that the
  // out-of-order row really tests the unsorted case and the other rows the sorted one.
  QCOMPARE(line->XSorted(), spacing != spUnsorted);
  chart->BottomAxis()->SetMinMax(from * points, to * points);
  chart->LeftAxis()->SetMinMax(0, 130);
  // The size of this image and the plot rectangle are reused for the reference picture, so both
  // are compared pixel for pixel in the same place.
  const QImage thinned = chart->ToImage();
  const QRect plot = chart->PlotRect();

  // The same line drawn point by point onto the same background.
  QImage full(thinned.size(), QImage::Format_RGB32);
  full.fill(Qt::white);
  {
    QPainter p(&full);
    // MapLine gets the whole series, including points outside the visible window, so the reference
    // must be cut to the plot as the chart's own drawing is.
    p.setClipRect(plot);
    p.setPen(QPen(kLine, 1));
    TPolylines all;
    // The same pixel maps as the chart's axes are used, so a difference between the pictures comes
    // from the thinning and not from rounding.
    MapLine(*line, chart->BottomAxis()->PixelMap(), chart->LeftAxis()->PixelMap(), all);
    for (int i = 0; i < all.Count(); ++i) {
      // All runs between breaks lie in one points array, and starts holds the index at which each
      // begins. A run of a single point has no segment to stroke, so it is drawn as a point.
      const QPoint* pts = all.points.data() + all.starts[static_cast<size_t>(i)];
      if (all.Length(i) == 1)
        p.drawPoint(pts[0]);
      else
        p.drawPolyline(pts, all.Length(i));
    }
  }
  const auto a = ColumnExtents(thinned, plot, kLine);
  const auto b = ColumnExtents(full, plot, kLine);
  // Guards against two empty pictures passing as equal: more than half of the plot's columns must
  // hold the line.
  QVERIFY(a.size() > static_cast<size_t>(plot.width() / 2));
  // With equal counts, finding each reference column in the thinned picture is enough to prove
  // that both have the same set of columns.
  QCOMPARE(a.size(), b.size());
  for (const auto& [x, ext] : b) {
    const auto it = a.find(x);
    QVERIFY2(it != a.end(), qPrintable(QString("column %1 missing").arg(x)));
    QVERIFY2(it->second == ext, qPrintable(QString("column %1: %2..%3 instead of %4..%5")
                                               .arg(x)
                                               .arg(it->second.first)
                                               .arg(it->second.second)
                                               .arg(ext.first)
                                               .arg(ext.second)));
  }
}

// An envelope (per column its two ends, the nearer one first) painted as a band
// covers, column by column, the pixels its strokes would, and no more than the
// strokes of the column and its two neighbours (a steep outline between two columns
// lends each of them half of its run, as the strokes' joins do).
void ChartTest::BandCoversTheColumnsOfItsStrokes() {
  auto chart = PlainChart(1600, 900);
  const QRect plot = chart->PlotRect();
  // Two X steps fall on each pixel column and each step adds two points, so a column gets about
  // four points.
  const int n = 2 * plot.width();
  chart->BottomAxis()->SetMinMax(0, n);
  chart->LeftAxis()->SetMinMax(0, 130);
  auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
  line->SetColor(kLine);
  uint32_t state = 99;
  double last = 50;
  for (int c = 0; c < n; ++c) {
    state = state * 1664525u + 1013904223u;
    if (c % 500 == 250) {  // a column of breaks
      line->AddNullXY(c, last);
      continue;
    }
    const double mid = 60 + 40 * std::sin(c / 150.0);
    const double half = (state >> 8) % 2500 / 100.0;
    double a = mid - half, b = mid + half;
    // The end nearer to the previous point goes first, which keeps the joining stroke short. With
    // last at 50 and ends 40 and 55, the distance to 55 is smaller, so 55 is added, then 40, and
    // last becomes 40.
    if (std::fabs(last - b) < std::fabs(last - a)) std::swap(a, b);
    line->AddXY(c, a);
    line->AddXY(c, b);
    last = b;
  }
  const QImage strokes = chart->ToImage();
  // Only the way of painting changes between the two images; points, axes and size stay the same.
  line->SetBand(true);
  const QImage band = chart->ToImage();
  const auto a = ColumnExtents(strokes, plot, kLine);
  const auto b = ColumnExtents(band, plot, kLine);
  QVERIFY(a.size() > static_cast<size_t>(plot.width() * 9 / 10));
  QCOMPARE(b.size(), a.size());
  for (const auto& [x, ext] : a) {
    const auto it = b.find(x);
    QVERIFY2(it != b.end(), qPrintable(QString("column %1 missing").arg(x)));
    const auto [top, bottom] = it->second;
    int hullTop = ext.first, hullBottom = ext.second;
    // Here n is a neighbouring column and hides the point count of the same name. A neighbour
    // without any line, such as one beyond the plot's edge, does not widen the hull.
    for (const int n : {x - 1, x + 1}) {
      if (const auto nb = a.find(n); nb != a.end()) {
        hullTop = std::min(hullTop, nb->second.first);
        hullBottom = std::max(hullBottom, nb->second.second);
      }
    }
    // The band may fall short of the column's stroke by one pixel and pass the hull by one. For
    // strokes 100..200 with neighbours reaching 90..220, the top may lie from 89 to 101 and the
    // bottom from 199 to 221. Extents cannot reveal a hole inside the column, so the rows between
    // the ends are checked afterwards one by one.
    QVERIFY2(top <= ext.first + 1 && bottom >= ext.second - 1 && top >= hullTop - 1 && bottom <= hullBottom + 1,
             qPrintable(QString("column %1: %2..%3, strokes %4..%5, with neighbours %6..%7")
                            .arg(x)
                            .arg(top)
                            .arg(bottom)
                            .arg(ext.first)
                            .arg(ext.second)
                            .arg(hullTop)
                            .arg(hullBottom)));
    // Everything the column's stroke covers, the band covers too.
    for (int y = ext.first + 1; y < ext.second; ++y)
      QVERIFY2(band.pixel(x, y) == kLine.rgb(), qPrintable(QString("hole at %1,%2").arg(x).arg(y)));
  }
}

void ChartTest::AxisPixelValueConversions() {
  auto chart = PlainChart(500, 400);
  chart->SetMargins(3, 6, 3, 15);
  TChartAxis* bottom = chart->BottomAxis();
  TChartAxis* left = chart->LeftAxis();
  bottom->SetMinMax(10, 20);
  left->SetMinMax(-5, 5);
  const QRect plot = chart->PlotRect();
  QCOMPARE(bottom->IStartPos(), plot.left());
  QCOMPARE(bottom->IEndPos(), plot.right());
  // Start and end positions follow the pixels, not the values: on a vertical axis the start is the
  // top, where the maximum lies unless the axis is inverted.
  QCOMPARE(left->IStartPos(), plot.top());
  struct Case {
    TChartAxis* axis;
    bool inverted;
    double value;
    int pixel;
  };
  const Case cases[] = {
      {bottom, false, 10, plot.left()}, {bottom, false, 20, plot.right()}, {bottom, true, 10, plot.right()},
      {left, false, -5, plot.bottom()}, {left, false, 5, plot.top()},      {left, true, -5, plot.top()},
  };
  for (const Case& c : cases) {
    // Inversion is switched back after each case, since the checks below the loop use the bottom
    // axis in its normal direction.
    c.axis->SetInverted(c.inverted);
    QCOMPARE(c.axis->CalcPosValue(c.value), c.pixel);
    // At an end pixel the way back must give the limit itself, apart from floating-point error;
    // inside the range a pixel's width of error is allowed.
    QVERIFY(std::abs(c.axis->CalcPosPoint(c.pixel) - c.value) < 1e-9);
    c.axis->SetInverted(false);
  }
  // Round trips inside the range are exact to a pixel.
  for (double v = 10; v <= 20; v += 0.37)
    QVERIFY(std::abs(bottom->CalcPosPoint(bottom->CalcPosValue(v)) - v) <= 10.0 / plot.width());
  // A margin change moves the plot at once.
  chart->SetMargins(40, 6, 3, 15);
  // The left margin grew from 3 to 40, hence 37 pixels. No drawing happens in between, so the new
  // layout has to be found on request.
  QCOMPARE(chart->PlotRect().left(), plot.left() + 37);
  QCOMPARE(bottom->CalcPosValue(10), plot.left() + 37);
  // Automatic axes follow the active series.
  auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
  line->AddXY(1, 7);
  line->AddXY(3, 9);
  left->SetAutomatic(true);
  // The returned rectangle is not used. Asking for it stands in for a draw, after which the
  // automatic limits must match the series.
  chart->PlotRect();
  QCOMPARE(left->Minimum(), 7.0);
  QCOMPARE(left->Maximum(), 9.0);
  QVERIFY(!bottom->Automatic());  // SetMinMax switched it off
  QCOMPARE(bottom->Minimum(), 10.0);
}

void ChartTest::DateTimeLabels() {
  const TDateTime t = EncodeDateTime(2024, 3, 1, 10, 5, 30);
  // Lower-case mm means minutes and upper-case MM months. The pattern with nn further down must
  // also give minutes.
  QCOMPARE(FormatAxisDateTime("hh:mm:ss yy-MM-dd", t), std::string("10:05:30 24-03-01"));
  QCOMPARE(FormatAxisDateTime("hh:mm dd/MM/yy", t), std::string("10:05 01/03/24"));
  QCOMPARE(FormatAxisDateTime("yy-MM-dd", t), std::string("24-03-01"));
  QCOMPARE(FormatAxisDateTime("hh:nn:ss", t), std::string("10:05:30"));
  auto chart = PlainChart(800, 300);
  TChartAxis* bottom = chart->BottomAxis();
  bottom->SetDateTime(true);
  bottom->SetDateTimeFormat("hh:mm:ss yy-MM-dd");
  bottom->SetLabelsMultiLine(true);
  bottom->SetMinMax(t, t + 3600 * kOneSecond);
  // With multi-line labels the space between time and date in the format becomes a line break.
  QCOMPARE(bottom->LabelText(t), QString("10:05:30\n24-03-01"));
  chart->PlotRect();
  const auto& ticks = bottom->Ticks();
  QVERIFY(ticks.size() >= 3);
  // Labels fall on whole steps of local time and do not overlap.
  const double step = ticks[1] - ticks[0];
  // Date values count in days, so the step is turned into seconds, and rounding removes the error
  // of subtracting two large numbers.
  const double secs = std::round(step * kSecPerDay);
  QVERIFY(secs >= 60);
  const TDateTimeParts p = DecodeDateTime(ticks[0]);
  // The first tick's distance from the full hour must be a multiple of the step. With a step of
  // 600 seconds, 10:10:00 leaves 600 % 600 = 0, while 10:05:30 would leave 330. Longer steps are
  // checked against the full hour.
  QCOMPARE((p.minute * 60 + p.second) % static_cast<int>(std::min(secs, 3600.0)), 0);
  const QFontMetrics fm(chart->font());
  QVERIFY(bottom->CalcPosValue(ticks[1]) - bottom->CalcPosValue(ticks[0]) > fm.horizontalAdvance("10:05:30"));
}

void ChartTest::EndLabelsStayInsideTheChart() {
  // The chart is drawn into the left part of a wider image: any label pixel right
  // of its rectangle would have been cut off on screen.
  auto chart = PlainChart(400, 300);
  // The margins are left, top, right and bottom. With 3 pixels on the right, a label centred on
  // the last tick would reach past the chart.
  chart->SetMargins(3, 6, 3, 15);
  TChartAxis* bottom = chart->BottomAxis();
  bottom->SetDateTime(true);
  bottom->SetDateTimeFormat("hh:mm:ss yy-MM-dd");
  const TDateTime t = EncodeDateTime(2024, 3, 1, 10, 0, 0);
  bottom->SetMinMax(t, t + 3600 * kOneSecond);
  QImage image(520, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    chart->Draw(p, QRect(0, 0, 400, 300));
  }
  const auto& ticks = bottom->Ticks();
  QVERIFY(!ticks.empty());
  // Makes the pixel check below meaningful: without a label at the end of the axis there would be
  // nothing that could stick out.
  QCOMPARE(bottom->CalcPosValue(ticks.back()), bottom->IEndPos());  // a label sits at the very end
  // The strip is 120 pixels wide, from the chart's right edge at 400 to the image's at 520, and
  // covers the rows under the plot where the labels stand.
  const QRect outside(400, chart->PlotRect().bottom() + 1, 120, 300 - chart->PlotRect().bottom() - 1);
  for (int y = outside.top(); y <= outside.bottom(); ++y)
    for (int x = outside.left(); x <= outside.right(); ++x) QCOMPARE(QColor(image.pixel(x, y)), QColor(Qt::white));
}

void ChartTest::CustomAxesAndTheirRemoval() {
  auto chart = PlainChart(600, 400);
  chart->SetMargins(53, 6, 53, 15);
  TChartAxis* leftRuler = chart->AddCustomAxis();
  // A negative position leads away from the plot on either side: -48 puts this ruler 48 pixels
  // left of it, and -3 puts the one on the other side 3 pixels to its right. The side margins of
  // 53 leave room for them.
  leftRuler->SetPositionPixels(-48);
  leftRuler->SetMinMax(0, 500);
  TChartAxis* rightRuler = chart->AddCustomAxis();
  rightRuler->SetOtherSide(true);
  rightRuler->SetPositionPixels(-3);
  rightRuler->SetMinMax(0, 1);
  rightRuler->SetInverted(true);
  const QRect plot = chart->PlotRect();
  QCOMPARE(leftRuler->PosAxis(), plot.left() - 48);
  QCOMPARE(rightRuler->PosAxis(), plot.right() + 3);
  QCOMPARE(rightRuler->CalcPosValue(0), plot.top());  // inverted: runs top to bottom
  QCOMPARE(leftRuler->CalcPosValue(500), plot.top());

  auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
  line->SetVertAxis(leftRuler);
  QCOMPARE(line->VertAxis(), leftRuler);
  // The series still refers to one of the axes being removed, so the chart has to hand it back to
  // the left axis; otherwise the next draw would use a removed axis. Neither ruler pointer may be
  // used from here on.
  chart->RemoveAllCustomAxes();
  QCOMPARE(chart->CustomAxisCount(), 0);
  QCOMPARE(line->VertAxis(), chart->LeftAxis());
  chart->ToImage();  // draws without the removed axes
}

namespace {
// Writes each call it gets into the caller's list, which it does not own and which must outlive
// the chart's calls. With take at false, a press is logged and passed on to the chart; at true it
// ends at the tool.
class TRecordingTool : public TChartTool {
 public:
  explicit TRecordingTool(QStringList* log) : log_(log) {}
  void BeforeSeries(QPainter&) override { log_->append("before-series"); }
  void AfterSeries(QPainter&) override { log_->append("after-series"); }
  bool MouseDown(QMouseEvent*) override {
    log_->append("tool-down");
    return take;
  }
  bool take = false;

 private:
  QStringList* log_;
};

class TRecordingSeries : public TLineSeries {
 public:
  explicit TRecordingSeries(QStringList* log) : log_(log) {}
  // Logs first and then draws as usual, so the entry marks the place of the series among the
  // drawing phases.
  void Draw(QPainter& p) override {
    log_->append("series");
    TLineSeries::Draw(p);
  }

 private:
  QStringList* log_;
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos) {
  // sendEvent delivers the event before it returns and does not take ownership, so the event can
  // live on the stack and the result can be checked on the next line. After a release no button is
  // reported as held.
  QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
}  // namespace

void ChartTest::HooksAndToolsRunInTheirPhases() {
  QStringList log;
  auto chart = PlainChart();
  chart->AddSeries(std::make_unique<TRecordingSeries>(&log));
  chart->AddTool(std::make_unique<TRecordingTool>(&log));
  QRect filled;
  chart->OnBeforeDrawAxes = [&](QPainter& p) {
    log.append("before-axes");
    filled = chart->PlotRect();
    p.fillRect(filled, Qt::blue);
    // A failed comparison in this handler leaves only the handler, so the drawing goes on, but the
    // test is still marked as failed.
    QCOMPARE(chart->Canvas(), &p);
  };
  chart->OnAfterDraw = [&](QPainter&) { log.append("after-draw"); };
  const QImage image = chart->ToImage();
  QCOMPARE(log, QStringList({"before-axes", "before-series", "series", "after-series", "after-draw"}));
  // The series has no points and the grids are off, so the colour painted before the axes must
  // still be visible in the middle of the plot.
  QCOMPARE(image.pixel(filled.center()), QColor(Qt::blue).rgb());
  QCOMPARE(chart->Canvas(), nullptr);
}

// The first press passes through the tool to the chart's handler and leaves two entries. After
// take is set, the second press leaves only the tool's.
void ChartTest::ToolsTakeTheMouseFirst() {
  QStringList log;
  auto chart = PlainChart();
  auto* tool = chart->AddTool(std::make_unique<TRecordingTool>(&log));
  chart->OnMouseDown = [&](QMouseEvent*) { log.append("chart-down"); };
  SendMouse(chart.get(), QEvent::MouseButtonPress, {50, 50});
  tool->take = true;
  SendMouse(chart.get(), QEvent::MouseButtonPress, {50, 50});
  QCOMPARE(log, QStringList({"tool-down", "chart-down", "tool-down"}));
}

void ChartTest::LegendSymbolsAre13Pixels() {
  auto chart = PlainChart();
  for (const QColor& c : {QColor(255, 0, 0), QColor(0, 0, 255)}) {
    auto* s = chart->AddSeries(std::make_unique<TLineSeries>());
    s->SetColor(c);
    s->SetTitle("curve");
  }
  chart->Series(1)->SetActive(false);
  chart->SetLegendVisible(true);
  QList<QRect> symbols;
  // The handler paints the symbol itself, so the filled square in the image shows that the
  // rectangle it was given is the one on the picture.
  chart->OnLegendSymbol = [&](QPainter& p, TChartSeries* s, const QRect& r) {
    symbols.append(r);
    p.fillRect(r, s->Color());
  };
  const QImage image = chart->ToImage();
  QCOMPARE(symbols.size(), 1);  // inactive series are not listed
  QCOMPARE(symbols[0].size(), QSize(13, 13));
  // Row 6 is the middle of the 13 rows, and each of its pixels must be red, the colour of the one
  // series still active.
  for (int dx = 0; dx < 13; ++dx) QCOMPARE(image.pixel(symbols[0].left() + dx, symbols[0].top() + 6), kLine.rgb());
  QVERIFY(chart->PlotRect().bottom() < symbols[0].top());
}

void ChartTest::SeriesListBoxSwitchesSeries() {
  auto chart = PlainChart();
  for (int i = 0; i < 3; ++i) chart->AddSeries(std::make_unique<TLineSeries>())->SetTitle(QString("ch%1").arg(i));
  TChartListBox box;
  box.SetChart(chart.get());
  QCOMPARE(box.count(), 3);
  QCOMPARE(box.item(2)->text(), QString("ch2"));
  QCOMPARE(box.item(1)->checkState(), Qt::Checked);
  QList<TChartSeries*> switched;
  box.OnChangeActive = [&](TChartSeries* s) { switched.append(s); };
  // Changing the check state in code takes the same path as a click: the series is switched first,
  // then the handler is told which one it was.
  box.item(1)->setCheckState(Qt::Unchecked);
  QVERIFY(!chart->Series(1)->Active());
  QCOMPARE(switched, QList<TChartSeries*>({chart->Series(1)}));
  // A handler that refuses the change is shown at once.
  box.OnChangeActive = [](TChartSeries* s) { s->SetActive(false); };
  // Ticking the item turns the series on, the handler turns it off again, and the box must end up
  // showing the series' state instead of the tick just made.
  box.item(1)->setCheckState(Qt::Checked);
  QVERIFY(!chart->Series(1)->Active());
  QCOMPARE(box.item(1)->checkState(), Qt::Unchecked);
  // Changes made through the chart reach the box.
  chart->Series(0)->SetActive(false);
  QCOMPARE(box.item(0)->checkState(), Qt::Unchecked);
  chart->RemoveAllSeries();
  QCOMPARE(box.count(), 0);
  // The box outlives the chart here and must drop its pointer when the chart goes away.
  chart.reset();
  QCOMPARE(box.Chart(), nullptr);
}

void ChartTest::PolarAnglesAgreeWithLabels() {
  auto chart = PlainChart(500, 500);
  auto* polar = chart->AddSeries(std::make_unique<TCustomPolarSeries>());
  polar->SetVertAxis(chart->RightAxis());
  chart->RightAxis()->SetMinMax(0, 10);
  polar->SetRotationAngle(90);
  polar->SetClockWiseLabels(true);
  // The circle has its centre at 250,250 and a radius of 200. As the axis ends at 10, value 10
  // lies on the circle itself.
  polar->SetCircleRect(QRect(50, 50, 400, 400));
  QList<double> asked;
  polar->OnAngleLabel = [&](double a) {
    asked.append(a);
    return QString::number(a);
  };
  // Angle 0 is at the top; the clockwise label measure is 90 at the right.
  QCOMPARE(polar->CalcXYPos(0, 10), QPoint(250, 50));
  QCOMPARE(polar->PointToAngle(250, 60), 0.0);
  QCOMPARE(polar->PointToAngle(440, 250), 90.0);
  QCOMPARE(polar->CalcXYPos(90, 10), QPoint(50, 250));  // points run counter-clockwise
  for (double a = 0; a < 360; a += 17.5) {
    const QPoint p = polar->CalcXYPos(a, 10);
    const double back = polar->PointToAngle(p.x(), p.y());
    // Points run against the label direction, so a point drawn at 17.5 reads back as 342.5. The
    // remainder makes 0 and 360 equal. Half a degree is allowed because the point is rounded to
    // whole pixels, and one pixel at radius 200 is about 0.29 degrees.
    QVERIFY2(std::abs(std::remainder(back - (360 - a), 360)) < 0.5, qPrintable(QString::number(a)));
  }
  polar->AddPolar(0, 5);
  polar->AddNullPolar(30, 5);
  polar->AddPolar(60, 5);
  chart->ToImage();
  // One label is asked for every 30 degrees, so a single drawing makes 12 calls, and the fourth is
  // for 90.
  QCOMPARE(asked.size(), 12);
  QCOMPARE(asked[3], 90.0);
}

void ChartTest::CopyPrintAndPdf() {
  qor::test::TempDir dir;
  auto chart = PlainChart(420, 260);
  auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
  line->AddXY(0, 0);
  line->AddXY(1, 1);
  chart->CopyToClipboard();
  QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(420, 260));
  const QString pdf = QString::fromStdString(dir.File("chart.pdf"));
  QVERIFY(chart->ExportPdf(pdf));
  const auto bytes = qor::test::ReadFileBytes(pdf.toStdString());
  // Besides ruling out an empty file, this makes sure there are five bytes to read for the
  // signature check.
  QVERIFY(bytes.size() > 500);
  QCOMPARE(std::string(bytes.begin(), bytes.begin() + 5), std::string("%PDF-"));
  // A folder that does not exist must be reported as a failure by the return value.
  QVERIFY(!chart->ExportPdf(QString::fromStdString(dir.File("missing/folder/chart.pdf"))));
}

void ChartTest::PreviewIsModalAndReturns() {
  auto chart = PlainChart();
  bool seen = false;
  // The preview blocks in its own event loop, so the check has to be queued before it opens. The
  // timer fires once that loop runs, reads the title and closes the dialog, which lets
  // PrintPreview return.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (dialog) {
      seen = dialog->windowTitle() == "Trend print preview";
      dialog->reject();
    }
  });
  chart->PrintPreview(nullptr, "Trend print preview");
  QVERIFY(seen);
}

void ChartTest::LabelsNeverRepeatAndKeepALineApart() {
  // The first seconds of a live trend: a window of 2 to 20 seconds under a format
  // that shows whole seconds.
  auto chart = PlainChart(1600, 900);
  TChartAxis* bottom = chart->BottomAxis();
  bottom->SetDateTime(true);
  bottom->SetDateTimeFormat("hh:mm:ss");
  // The window starts 0.4 seconds past a whole second, so its start is not a tick that fits the
  // format by chance.
  const TDateTime t = EncodeDateTime(2026, 12, 15, 8, 13, 46) + 0.4 * kOneSecond;
  for (double seconds : {1.5, 2.0, 3.0, 7.0, 20.0}) {
    bottom->SetMinMax(t, t + seconds * kOneSecond);
    chart->PlotRect();
    QStringList labels;
    for (double v : bottom->Ticks()) labels << bottom->LabelText(v);
    // The number of removed duplicates must be zero. In the short windows, ticks half a second
    // apart would give two of them the same text.
    QCOMPARE(labels.removeDuplicates(), qsizetype(0));
  }
  // Value labels one above the other leave a line of the font's height free.
  TChartAxis* left = chart->LeftAxis();
  left->SetMinMax(-20, 420);
  chart->PlotRect();
  const auto& ticks = left->Ticks();
  QVERIFY(ticks.size() >= 5);
  const QFontMetrics fm(chart->font());
  // Pixel rows fall as values rise, hence the absolute distance. One font height is for the label
  // and one for the free line, less a pixel for rounding.
  QVERIFY(std::abs(left->CalcPosValue(ticks[0]) - left->CalcPosValue(ticks[1])) >= 2 * fm.height() - 1);
  // Steps of 1, 2 or 5 times a power of ten.
  const double step = ticks[1] - ticks[0];
  // Divides the step by its power of ten: a step of 50 has a logarithm of about 1.7, rounded down
  // to 1, and 50 / 10 leaves 5.
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
  QVERIFY(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9);
}

void ChartTest::OverlayToolsRepaintOverTheKeptPicture() {
  auto chart = PlainChart(400, 300);
  chart->SetKeepPicture(true);
  auto* line = chart->AddSeries(std::make_unique<TLineSeries>());
  for (int i = 0; i < 100; ++i) line->AddXY(i, i % 7);
  chart->BottomAxis()->SetMinMax(0, 100);
  chart->LeftAxis()->SetMinMax(0, 10);
  auto* cursor = chart->AddTool(std::make_unique<TColorLineTool>());
  cursor->SetOverlay(true);
  cursor->SetPen(QPen(Qt::magenta));
  chart->show();
  // A window not yet exposed is not painted, so the count of picture draws is taken only after
  // this wait and one repaint.
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  chart->repaint();
  const int draws = chart->PictureDraws();
  QVERIFY(draws > 0);
  for (double v : {20.0, 50.0, 80.0}) {
    cursor->SetValue(v);
    chart->repaint();
    // The line is where it was put, and no series was drawn for it.
    const QImage shown = chart->grab().toImage();
    const int x = chart->BottomAxis()->CalcPosValue(v);
    QCOMPARE(QColor(shown.pixel(x, chart->PlotRect().center().y())), QColor(Qt::magenta));
  }
  // Neither moving the line three times nor grabbing the widget may have drawn the picture again.
  QCOMPARE(chart->PictureDraws(), draws);
  // Anything else is drawn again.
  line->AddXY(100, 3);
  chart->repaint();
  // A new point changes the picture itself, so one repaint costs exactly one more draw.
  QCOMPARE(chart->PictureDraws(), draws + 1);
  // An image or a print has the overlays too.
  const QImage image = chart->ToImage();
  // The line is still at 80, the last value set in the loop.
  QCOMPARE(QColor(image.pixel(chart->BottomAxis()->CalcPosValue(80), chart->PlotRect().center().y())),
           QColor(Qt::magenta));
}

void ChartTest::ThePrintLookIsOnlyOnThePrint() {
  qor::test::TempDir dir;
  auto chart = PlainChart(420, 260);
  chart->SetTitleLines({"Title"});
  QList<bool> looks;
  bool titleWhilePrinting = false;
  // The handler does what a view would do: it turns the title on for the print and off afterwards.
  // The list must therefore read true, false after one export.
  chart->OnPrintLook = [&](bool on) {
    looks << on;
    chart->SetTitleVisible(on);
  };
  chart->OnAfterDraw = [&](QPainter&) {
    // Reads the title's state in the middle of the export, because after it the look is already
    // switched back.
    if (chart->Printing()) titleWhilePrinting = chart->TitleVisible();
  };
  QVERIFY(chart->ExportPdf(QString::fromStdString(dir.File("look.pdf"))));
  QCOMPARE(looks, QList<bool>({true, false}));
  QVERIFY(titleWhilePrinting);
  QVERIFY(!chart->Printing());
  QVERIFY(!chart->TitleVisible());
}

// ChartTest is declared in a source file and not in a header, so its generated moc code has to be
// included after it.
QTEST_MAIN(ChartTest)
#include "chart_test.moc"
