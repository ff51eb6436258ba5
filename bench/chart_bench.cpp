// Drawing cost of the chart: 30 line series of 8 192 and of 1 000 000 points each
// rendered into a 1600 x 900 image, beside the same points drawn with
// QPainter::drawPolyline as they are. The chart thins each line per pixel column,
// so its cost should follow the image width rather than the number of points.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/datetime.h"
#include "ui/chart/chart.h"

using namespace qor;
using namespace qor::ui;

namespace {

constexpr int kSeries = 30;
constexpr int kWidth = 1600, kHeight = 900;

// One chart per point count, filled once: a day of samples per series, a slow wave
// with noise and an occasional break, as a recorder's channels look.
TChart& ChartWith(int points) {
  static std::map<int, std::unique_ptr<TChart>> charts;
  auto& chart = charts[points];
  if (chart) return *chart;
  chart = std::make_unique<TChart>();
  chart->resize(kWidth, kHeight);
  chart->SetMargins(3, 6, 3, 15);
  chart->SetBackColor(Qt::black);
  TChartAxis* bottom = chart->BottomAxis();
  bottom->SetDateTime(true);
  bottom->SetDateTimeFormat("hh:mm:ss yy-MM-dd");
  bottom->SetLabelsMultiLine(true);
  const TDateTime t0 = EncodeDateTime(2026, 1, 5, 0, 0, 0);
  const double step = 1.0 / points;  // one day in all
  bottom->SetMinMax(t0, t0 + 1);
  chart->LeftAxis()->SetMinMax(-10, 110);
  uint32_t state = 99;
  for (int s = 0; s < kSeries; ++s) {
    auto line = std::make_unique<TLineSeries>();
    line->SetColor(QColor::fromHsv(s * 12, 255, 255));
    line->SetXDateTime(true);
    for (int i = 0; i < points; ++i) {
      state = state * 1664525u + 1013904223u;
      const double y = 50 + 40 * std::sin(i * 6.0 / points + s) + (state >> 24) / 32.0;
      if (i % 50000 == 777)
        line->AddNullXY(t0 + i * step, y);
      else
        line->AddXY(t0 + i * step, y);
    }
    chart->AddSeries(std::move(line));
  }
  return *chart;
}

void BM_ChartRender(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TChart& chart = ChartWith(points);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    chart.Draw(p, image.rect());
  }
  state.counters["points"] = static_cast<double>(points) * kSeries;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points) * kSeries, benchmark::Counter::kIsIterationInvariantRate);
}

// The same series, every point mapped and drawn as one polyline piece per break.
void BM_RawPolyline(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TChart& chart = ChartWith(points);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const QRect plot = chart.PlotRect();
  const TPixelMap xmap = chart.BottomAxis()->PixelMap();
  const TPixelMap ymap = chart.LeftAxis()->PixelMap();
  std::vector<QPointF> buffer;
  buffer.reserve(static_cast<size_t>(points));
  for (auto _ : state) {
    image.fill(Qt::black);
    QPainter p(&image);
    p.setClipRect(plot);
    for (int s = 0; s < chart.SeriesCount(); ++s) {
      const auto& line = static_cast<const TLineSeries&>(*chart.Series(s));
      p.setPen(QPen(line.Color(), 1));
      buffer.clear();
      for (int i = 0; i <= line.Count(); ++i) {
        if (i == line.Count() || line.IsNull(i)) {
          if (buffer.size() > 1) p.drawPolyline(buffer.data(), static_cast<int>(buffer.size()));
          buffer.clear();
          continue;
        }
        buffer.emplace_back(xmap(line.X(i)), ymap(line.Y(i)));
      }
    }
  }
  state.counters["points"] = static_cast<double>(points) * kSeries;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points) * kSeries, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ChartRender)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawPolyline)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
