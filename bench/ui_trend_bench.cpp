// The trend view under the hand, in CPU time per user event, with the view shown at
// 1600 x 900 (offscreen) and every paint the event causes included:
//
//   BM_FullRedraw   a forced redraw of the whole window, curves included
//   BM_CursorMove   a click on the chart that moves the cursor (line and info box)
//   BM_PageChange   Page Down to a window mostly outside the block cache (the new
//                   window's rows read and drawn)
//   BM_DragStep     one mouse step of dragging the time window on the range bar
//
// each on two files:
//
//   /uhd32   a 1 000 000-row x 32-channel UHD file, default view settings;
//   /nhd16   a 100 000-row x 16-channel NHD file whose five noisy channels are
//            spread over the full height by ruler 1 (the costliest picture).
//
// The files are written once into the temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cstdio>
#include <filesystem>

#include "core/app_log.h"
#include "core/datetime.h"
#include "doc/qor_cfg.h"
#include "doc/rec_doc_mgr.h"
#include "record/sample_file.h"
#include "ui/chart/chart.h"
#include "ui/range_bar.h"
#include "ui/trend_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

std::string g_uhd, g_nhd;

const std::string& FileOf(int which) { return which == 0 ? g_uhd : g_nhd; }

// Every queued message of the view, then every paint it asked for.
void Flush() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TTrendView* OpenView(int which) {
  // Ruler 1 spreads the noisy channels (index 2, 5, 8, ...) of the NHD file over the
  // full height; the UHD file keeps the default settings.
  AppIni().WriteBool("Ruler1", "Enable", which == 1);
  AppIni().WriteFloat("Ruler1", "Min", 2.5);
  AppIni().WriteFloat("Ruler1", "Max", 7.5);
  ChartCfg().Load();
  auto* doc = new TRecDocMgr(FileOf(which), hfkAuto, true);
  doc->Data()->LoadFileInfo(true);
  auto* view = static_cast<TTrendView*>(doc->TrendView());
  view->resize(1600, 900);
  view->show();
  doc->ShowView(cvkTrend);
  // Painting starts once the window system has exposed the window.
  for (int i = 0; i < 1000 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  Flush();
  return view;
}

void Click(QWidget* w, QPointF pos, QEvent::Type type) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

void BM_FullRedraw(benchmark::State& state) {
  TTrendView* view = OpenView(static_cast<int>(state.range(0)));
  TChart* chart = view->Chart();
  for (auto _ : state) {
    chart->Invalidate();
    chart->repaint();
  }
  delete view;
}

void BM_CursorMove(benchmark::State& state) {
  TTrendView* view = OpenView(static_cast<int>(state.range(0)));
  TChart* chart = view->Chart();
  const QRect plot = chart->PlotRect();
  int i = 0;
  for (auto _ : state) {
    // Back and forth across the plot, so the info box changes sides too.
    const double x = plot.left() + 10 + (i++ * 97) % (plot.width() - 20);
    const QPointF pos(x, plot.center().y());
    Click(chart, pos, QEvent::MouseButtonPress);
    Click(chart, pos, QEvent::MouseButtonRelease);
    Flush();
  }
  delete view;
}

void BM_PageChange(benchmark::State& state) {
  TTrendView* view = OpenView(static_cast<int>(state.range(0)));
  TRecFile* f = view->DocMgr()->Data();
  const TDateTime page = view->Span() * kOneSecond;
  for (auto _ : state) {
    if (view->BarX()->PosHi() + page > f->EndTime()) {
      state.PauseTiming();
      view->SetTimeRange(f->StartTime(), f->StartTime() + page);
      Flush();
      state.ResumeTiming();
    }
    view->PageDown1Click();
    Flush();
  }
  delete view;
}

void BM_DragStep(benchmark::State& state) {
  TTrendView* view = OpenView(static_cast<int>(state.range(0)));
  TRangeBar* bar = view->BarX();
  const TRangeBar::TGeometry g = bar->Geometry();
  const QPointF start((g.pLo + g.pHi) / 2.0, bar->height() / 2.0);
  Click(bar, start, QEvent::MouseButtonPress);
  double x = start.x();
  double dir = 2;
  for (auto _ : state) {
    x += dir;
    if (x > bar->width() - 40 || x < 40) dir = -dir;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, start.y()), bar->mapToGlobal(QPointF(x, start.y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    Flush();
  }
  Click(bar, QPointF(x, start.y()), QEvent::MouseButtonRelease);
  delete view;
}

void Files(benchmark::internal::Benchmark* b) {
  b->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime();
}

BENCHMARK(BM_FullRedraw)->Apply(Files);
BENCHMARK(BM_CursorMove)->Apply(Files);
BENCHMARK(BM_PageChange)->Apply(Files);
BENCHMARK(BM_DragStep)->Apply(Files);

void WriteOnce(const std::string& file, THistFileKind kind, int channels, int rows) {
  if (std::filesystem::exists(file)) return;
  std::fprintf(stderr, "writing %s ...\n", file.c_str());
  TSampleSpec spec;
  spec.Kind = kind;
  spec.Channels = channels;
  spec.Rows = rows;
  spec.Interval = 1;
  WriteSampleFile(file, spec);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto tmp = std::filesystem::temp_directory_path();
  g_uhd = (tmp / "qor_ui_trend_bench_1M_32.UHD").string();
  g_nhd = (tmp / "qor_ui_trend_bench_100k_16.NHD").string();
  WriteOnce(g_uhd, hfkUHD, 32, 1000000);
  WriteOnce(g_nhd, hfkNHD, 16, 100000);
  ResetAppIni((tmp / "qor_ui_trend_bench.ini").string());
  SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
    return kind == cvkTrend ? new TTrendView(doc) : nullptr;
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
