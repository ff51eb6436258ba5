// The trend view on a large history file: a 1 000 000-row x 32-channel UHD file
// opened and drawn on its first page, one step of dragging its time window (the
// curves only slide), and the reload that ends a drag (a new window read through the
// block cache and drawn). Each case includes drawing the chart at 1600 x 900.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdio>
#include <filesystem>

#include "core/app_log.h"
#include "core/datetime.h"
#include "doc/rec_doc_mgr.h"
#include "record/sample_file.h"
#include "ui/chart/chart.h"
#include "ui/range_bar.h"
#include "ui/trend_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

std::string g_file;

TTrendView* OpenView() {
  auto* doc = new TRecDocMgr(g_file, hfkAuto, true);
  doc->Data()->LoadFileInfo(true);
  auto* view = static_cast<TTrendView*>(doc->TrendView());
  view->resize(1600, 900);
  doc->ShowView(cvkTrend);
  QCoreApplication::sendPostedEvents();
  return view;
}

void BM_OpenFirstPage(benchmark::State& state) {
  for (auto _ : state) {
    TTrendView* view = OpenView();
    QImage image = view->Chart()->ToImage();
    benchmark::DoNotOptimize(image.bits());
    state.PauseTiming();
    delete view;  // frees the document
    state.ResumeTiming();
  }
}

// One mouse move of a drag on the time bar: the window slides, the curves stay
// (the zoom does not change) and the chart is drawn again.
void BM_DragStep(benchmark::State& state) {
  TTrendView* view = OpenView();
  TRangeBar* bar = view->BarX();
  const QRect r = bar->rect();
  const QPointF start((bar->Geometry().pLo + bar->Geometry().pHi) / 2.0, r.height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, start, bar->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &press);
  double x = start.x();
  double dir = 1;
  for (auto _ : state) {
    x += dir;
    if (x > r.width() - 20 || x < 20) dir = -dir;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, start.y()), bar->mapToGlobal(QPointF(x, start.y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QCoreApplication::sendPostedEvents();
    QImage image = view->Chart()->ToImage();
    benchmark::DoNotOptimize(image.bits());
  }
  delete view;
}

// The end of a drag: the new window's rows are read and the curves rebuilt.
void BM_DragEndReload(benchmark::State& state) {
  TTrendView* view = OpenView();
  TRecFile* f = view->DocMgr()->Data();
  const TDateTime page = 3600 * kOneSecond;
  TDateTime lo = f->StartTime();
  for (auto _ : state) {
    lo += page * 7.3;  // mostly outside the cached blocks
    if (lo + page > f->EndTime()) lo = f->StartTime();
    view->SetTimeRange(lo, lo + page);
    QCoreApplication::sendPostedEvents();
    QImage image = view->Chart()->ToImage();
    benchmark::DoNotOptimize(image.bits());
  }
  delete view;
}

BENCHMARK(BM_OpenFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragEndReload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  g_file = (std::filesystem::temp_directory_path() / "qor_ui_trend_bench_1M_32.UHD").string();
  if (!std::filesystem::exists(g_file)) {
    std::fprintf(stderr, "writing %s ...\n", g_file.c_str());
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 32;
    spec.Rows = 1000000;
    spec.Interval = 1;
    WriteSampleFile(g_file, spec);
  }
  SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
    return kind == cvkTrend ? new TTrendView(doc) : nullptr;
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
