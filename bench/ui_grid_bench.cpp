// The grid view on a 10 000 000-row x 32-channel NHD file beside a 1 000-row file
// of the same layout: opening the grid (columns, line count, the first screen of
// cells drawn at 1600 x 900) and jumping to the last line and back to the first
// (the lines' cells read through the block cache and drawn). The files are written
// by `qor-cli make-sample` into a temporary folder at start and removed at the end.
// The counter rss_MB is the process's resident memory after the case; the grid
// holds no row data, so it must not grow with the file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "doc/rec_doc_mgr.h"
#include "ui/views/grid_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

std::string g_dir;
std::string g_small, g_big;

double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

const std::string& FileFor(int64_t rows) { return rows > 1000 ? g_big : g_small; }

TGridView* OpenGrid(const std::string& file) {
  auto* doc = new TRecDocMgr(file, hfkAuto, true);
  doc->Data()->LoadFileInfo(true);
  auto* view = static_cast<TGridView*>(doc->GridView());
  view->resize(1600, 900);
  doc->ShowView(cvkGrid);
  return view;
}

// Draws what the grid shows now: every visible cell is asked for.
void Draw(TGridView* view) {
  QCoreApplication::sendPostedEvents();
  QImage image = view->Grid()->viewport()->grab().toImage();
  benchmark::DoNotOptimize(image.bits());
}

void BM_OpenGrid(benchmark::State& state) {
  const std::string& file = FileFor(state.range(0));
  for (auto _ : state) {
    TGridView* view = OpenGrid(file);
    Draw(view);
    state.PauseTiming();
    delete view;  // frees the document
    state.ResumeTiming();
  }
  state.counters["rss_MB"] = ResidentMB();
}

void BM_JumpToLastLine(benchmark::State& state) {
  TGridView* view = OpenGrid(FileFor(state.range(0)));
  const int last = view->DocMgr()->Data()->RowCount() - 1;
  Draw(view);
  for (auto _ : state) {
    view->SetRow(last);
    Draw(view);
    view->SetRow(0);
    Draw(view);
  }
  state.counters["rss_MB"] = ResidentMB();
  delete view;
}

BENCHMARK(BM_OpenGrid)->Arg(1000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JumpToLastLine)->Arg(1000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

bool MakeSample(const std::string& file, int rows) {
  const std::string cmd = std::string("'") + QOR_CLI_PATH + "' make-sample '" + file +
                          "' --kind nhd --channels 32 --rows " + std::to_string(rows) + " --interval 1 >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string tmpl = (std::filesystem::temp_directory_path() / "qor_grid_bench_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = tmpl;
  g_small = g_dir + "/small.NHD";
  g_big = g_dir + "/big.NHD";
  std::fprintf(stderr, "writing %s and %s ...\n", g_small.c_str(), g_big.c_str());
  const bool made = MakeSample(g_small, 1000) && MakeSample(g_big, 10'000'000);
  if (made) {
    SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
      return kind == cvkGrid ? new TGridView(doc) : nullptr;
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetViewFactory(nullptr);
  } else {
    std::fprintf(stderr, "qor-cli make-sample failed\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return made ? 0 : 1;
}
