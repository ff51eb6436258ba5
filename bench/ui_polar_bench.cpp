// Drawing cost of the polar view's curve: one revolution of 8 192 and of 1 000 000
// points (a slow wave with noise, as a recorder's channel looks) rendered into a
// 1000 x 1000 image with the view's chart settings, beside the same points mapped
// and drawn with QPainter::drawPolyline as they are. The series thins its curve per
// pixel step along the circle, so its cost should follow the circle's size rather
// than the number of points.
//
//   first draw: the thinning runs (a new revolution, a resize or a new scale);
//   repaint:    the points and mapping are unchanged (a cursor click, an expose).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "ui/chart/chart.h"
#include "ui/chart/polar_series.h"

using namespace qor::ui;

namespace {

constexpr int kSize = 1000;

struct TPolarChart {
  std::unique_ptr<TChart> chart;
  TCustomPolarSeries* series = nullptr;
};

TPolarChart& ChartWith(int points) {
  static std::map<int, TPolarChart> charts;
  TPolarChart& c = charts[points];
  if (c.chart) return c;
  c.chart = std::make_unique<TChart>();
  c.chart->resize(kSize, kSize);
  c.series = c.chart->AddSeries(std::make_unique<TCustomPolarSeries>());
  c.series->SetAngleIncrement(30);
  c.series->SetRotationAngle(90);
  c.series->SetClockWiseLabels(true);
  c.series->SetVertAxis(c.chart->RightAxis());
  c.series->SetCircleBackColor(Qt::black);
  c.series->SetColor(Qt::yellow);
  c.chart->RightAxis()->SetMinMax(-10, 110);
  c.chart->RightAxis()->SetIncrement(10);
  uint32_t state = 99;
  for (int i = 0; i < points; ++i) {
    state = state * 1664525u + 1013904223u;
    const double v = 50 + 40 * std::sin(i * 12.0 / points) + (state >> 24) / 32.0;
    c.series->AddPolar(i * 360.0 / points, v);
  }
  return c;
}

void Counters(benchmark::State& state, int points) {
  state.counters["points"] = points;
  state.counters["points/s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PolarFirstDraw(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TPolarChart& c = ChartWith(points);
  QImage image(kSize, kSize, QImage::Format_RGB32);
  bool flip = false;
  for (auto _ : state) {
    // A scale that differs from the last drawing's makes the series thin again.
    flip = !flip;
    c.chart->RightAxis()->SetMinMax(-10, flip ? 110 : 111);
    QPainter p(&image);
    c.chart->Draw(p, image.rect());
  }
  Counters(state, points);
}

void BM_PolarRepaint(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TPolarChart& c = ChartWith(points);
  QImage image(kSize, kSize, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    c.chart->Draw(p, image.rect());
  }
  Counters(state, points);
}

// The thinning alone: the polylines a first draw makes.
void BM_PolarThin(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TPolarChart& c = ChartWith(points);
  QImage image(kSize, kSize, QImage::Format_RGB32);
  {
    QPainter p(&image);
    c.chart->Draw(p, image.rect());  // lays the chart out
  }
  TPolylines thin;
  for (auto _ : state) {
    c.series->Polylines(thin, true);
    benchmark::DoNotOptimize(thin.points.data());
  }
  state.counters["kept"] = static_cast<double>(thin.points.size());
  Counters(state, points);
}

// Every point mapped and drawn: what the curve costs without thinning.
void BM_PolarRawPolyline(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TPolarChart& c = ChartWith(points);
  QImage image(kSize, kSize, QImage::Format_RGB32);
  {
    QPainter p(&image);
    c.chart->Draw(p, image.rect());  // lays the chart out
  }
  TPolylines all;
  for (auto _ : state) {
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(QPen(Qt::yellow, 1));
    c.series->Polylines(all, false);
    for (int i = 0; i < all.Count(); ++i)
      p.drawPolyline(all.points.data() + all.starts[static_cast<size_t>(i)], all.Length(i));
  }
  Counters(state, points);
}

BENCHMARK(BM_PolarFirstDraw)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PolarThin)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PolarRepaint)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PolarRawPolyline)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
