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
//
// A day past the block cache, on a 1-second NHD file of 145 channels (90 000 rows;
// the default cache holds 8 192 rows, so the day is drawn as envelopes per pixel
// column of its own rows, read on the iteration thread):
//
//   BM_DayReload   the 24 h window set and drawn to its last column, in wall time;
//                  counters: the longest the event loop was held by one step of
//                  the drawing (longest_step_ms), and the pixel columns
//   BM_DayRedraw   a forced redraw of that window, its curves loaded
//
// On a big file (the UHD file named by QOR_BENCH_BIG_UHD, 10 000 000 rows x 32
// channels in the figures of docs/performance.md; without it a 2 000 000-row x
// 32-channel UHD file written once into the temporary folder), after its overview
// is built:
//
//   BM_BigRedraw/window:0|1   a forced redraw of one hour (rows) or of the whole
//                             file (overview envelopes), curves already loaded
//   BM_BigReload/window:0|1   the same window filled again (rows or envelopes) and
//                             drawn: what each window change costs
//   BM_BigDragStep/window:0|1 one mouse step of dragging a week-long window or one
//                             of nine tenths of the file (both drawn from the
//                             overview); the release that reloads is timed apart
//   BM_BigDragRelease/...     the release of such a drag (reload and redraw)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/app_log.h"
#include "core/datetime.h"
#include "core/dispatcher.h"
#include "doc/qor_cfg.h"
#include "doc/rec_doc_mgr.h"
#include "record/rec_overview.h"
#include "record/sample_file.h"
#include "ui/chart/chart.h"
#include "ui/platform/qt_main_thread.h"
#include "ui/views/range_bar.h"
#include "ui/views/trend_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

std::string g_uhd, g_nhd, g_big, g_day;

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

// A view of `file` with the default settings, shown at 1600 x 900 and exposed.
TTrendView* ShowFile(const std::string& file) {
  AppIni().WriteBool("Ruler1", "Enable", false);
  ChartCfg().Load();
  auto* doc = new TRecDocMgr(file, hfkAuto, true);
  doc->Data()->LoadFileInfo(true);
  auto* view = static_cast<TTrendView*>(doc->TrendView());
  view->resize(1600, 900);
  view->show();
  doc->ShowView(cvkTrend);
  for (int i = 0; i < 1000 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return view;
}

// The big file's view, opened once (its overview takes a while to build) and kept
// for every big case.
TTrendView* BigView() {
  static TTrendView* view = nullptr;
  if (view) return view;
  view = ShowFile(g_big);
  TRecDocMgr* doc = view->DocMgr();
  std::fprintf(stderr, "building the overview of %s (%d rows) ...\n", g_big.c_str(), doc->Data()->RowCount());
  TRecOverview* ov = doc->Overview();
  while (ov && !ov->Finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  Flush();
  return view;
}

// Window 0: the first hour; 1: the whole file.
void ShowBigWindow(TTrendView* view, int which) {
  TRecFile* f = view->DocMgr()->Data();
  if (which == 0)
    view->SetTimeRange(f->StartTime(), f->StartTime() + 3600 * kOneSecond);
  else
    view->ShowWholeFile();
  Flush();
}

void BM_BigRedraw(benchmark::State& state) {
  TTrendView* view = BigView();
  ShowBigWindow(view, static_cast<int>(state.range(0)));
  TChart* chart = view->Chart();
  for (auto _ : state) {
    chart->Invalidate();
    chart->repaint();
  }
  state.counters["envelope_columns"] = view->EnvelopeColumns();
  state.counters["plot_width"] = chart->PlotRect().width();
  state.counters["chart_width"] = chart->width();
}

void BM_BigReload(benchmark::State& state) {
  TTrendView* view = BigView();
  const int which = static_cast<int>(state.range(0));
  ShowBigWindow(view, which);
  for (auto _ : state) {
    // A set window always reloads its curves.
    view->SetTimeRange(view->BarX()->PosLo(), view->BarX()->PosHi());
    Flush();
    view->Chart()->repaint();
  }
  state.counters["envelope_columns"] = view->EnvelopeColumns();
}

// Window 0: a week from the start; 1: nine tenths of the file from the start.
void ShowDragWindow(TTrendView* view, int which) {
  TRecFile* f = view->DocMgr()->Data();
  const TDateTime len = which == 0 ? 7.0 : (f->EndTime() - f->StartTime()) * 0.9;
  view->SetTimeRange(f->StartTime(), f->StartTime() + len);
  Flush();
}

void BM_BigDragStep(benchmark::State& state) {
  TTrendView* view = BigView();
  ShowDragWindow(view, static_cast<int>(state.range(0)));
  TRangeBar* bar = view->BarX();
  const TRangeBar::TGeometry g = bar->Geometry();
  const QPointF start((g.pLo + g.pHi) / 2.0, bar->height() / 2.0);
  Click(bar, start, QEvent::MouseButtonPress);
  double x = start.x();
  double dir = 2;
  for (auto _ : state) {
    x += dir;
    if (x > start.x() + 60 || x < start.x()) dir = -dir;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, start.y()), bar->mapToGlobal(QPointF(x, start.y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    Flush();
  }
  Click(bar, QPointF(x, start.y()), QEvent::MouseButtonRelease);
  Flush();
}

void BM_BigDragRelease(benchmark::State& state) {
  TTrendView* view = BigView();
  ShowDragWindow(view, static_cast<int>(state.range(0)));
  TRangeBar* bar = view->BarX();
  double dir = 3;
  for (auto _ : state) {
    state.PauseTiming();
    const TRangeBar::TGeometry g = bar->Geometry();
    const QPointF start((g.pLo + g.pHi) / 2.0, bar->height() / 2.0);
    const QPointF end(start.x() + dir, start.y());
    dir = -dir;
    Click(bar, start, QEvent::MouseButtonPress);
    QMouseEvent move(QEvent::MouseMove, end, bar->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    Flush();
    state.ResumeTiming();
    Click(bar, end, QEvent::MouseButtonRelease);
    Flush();
  }
}

// The day file's view, opened once.
TTrendView* DayView() {
  static TTrendView* view = nullptr;
  if (view) return view;
  view = ShowFile(g_day);
  Flush();
  return view;
}

void BM_DayReload(benchmark::State& state) {
  TTrendView* view = DayView();
  TRecFile* f = view->DocMgr()->Data();
  double longest = 0;
  for (auto _ : state) {
    view->SetTimeRange(f->StartTime(), f->StartTime() + 86400 * kOneSecond);
    // The event loop runs as in the program while the rows are read; each of its
    // steps is timed.
    do {
      const auto t0 = std::chrono::steady_clock::now();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      longest =
          std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    } while (view->Loading());
    view->Chart()->repaint();
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["envelope_columns"] = view->EnvelopeColumns();
  state.counters["from_rows"] = view->EnvelopeFromRows();
}

void BM_DayRedraw(benchmark::State& state) {
  TTrendView* view = DayView();
  TRecFile* f = view->DocMgr()->Data();
  view->SetTimeRange(f->StartTime(), f->StartTime() + 86400 * kOneSecond);
  do Flush();
  while (view->Loading());
  TChart* chart = view->Chart();
  for (auto _ : state) {
    chart->Invalidate();
    chart->repaint();
  }
  state.counters["envelope_columns"] = view->EnvelopeColumns();
}

BENCHMARK(BM_DayReload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DayRedraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BigWindows(benchmark::internal::Benchmark* b) {
  b->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime();
}

BENCHMARK(BM_BigRedraw)->Apply(BigWindows);
BENCHMARK(BM_BigReload)->Apply(BigWindows);
BENCHMARK(BM_BigDragStep)->Apply(BigWindows);
BENCHMARK(BM_BigDragRelease)->Apply(BigWindows);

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
  // Offscreen unless told otherwise: its screen is 800 x 600 by default, so the
  // figures at the full 1600 x 900 need a bigger one, e.g.
  // QT_QPA_PLATFORM=offscreen:configfile=screen.json with
  // {"screens":[{"name":"big","x":0,"y":0,"width":1920,"height":1200}]}.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Work posted by worker threads (the reading of a long window's rows) runs on
  // the Qt event loop, as in the program.
  TQtMainThread mainThread;
  SetMainThread(&mainThread);
  const auto tmp = std::filesystem::temp_directory_path();
  g_uhd = (tmp / "qor_ui_trend_bench_1M_32.UHD").string();
  g_nhd = (tmp / "qor_ui_trend_bench_100k_16.NHD").string();
  WriteOnce(g_uhd, hfkUHD, 32, 1000000);
  WriteOnce(g_nhd, hfkNHD, 16, 100000);
  g_day = (tmp / "qor_ui_trend_bench_90k_145.NHD").string();
  WriteOnce(g_day, hfkNHD, 145, 90000);
  if (const char* big = std::getenv("QOR_BENCH_BIG_UHD"); big && *big) {
    g_big = big;
  } else {
    g_big = (tmp / "qor_ui_trend_bench_2M_32.UHD").string();
    WriteOnce(g_big, hfkUHD, 32, 2000000);
  }
  ResetAppIni((tmp / "qor_ui_trend_bench.ini").string());
  SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
    return kind == cvkTrend ? new TTrendView(doc) : nullptr;
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetMainThread(nullptr);
  return 0;
}
