// Building the whole-file overview against loading the same blocks without it, on a
// UHD file of 32 channels: QOR_BENCH_BIG_UHD names one (the figures in
// docs/performance.md are those of a 10 000 000-row file made with `qor-cli make-sample --kind uhd
// --channels 32 --rows 10000000 --interval 1`), else a 300 000-row file is written
// once. CPU time of the whole process (the build runs on its worker thread).
//
//   BM_LoadSpread / BM_LoadSpreadOverview  256 blocks spread evenly over the file,
//       loaded (and taken into an overview) per iteration;
//   BM_LoadAll / BM_BuildAll               every block of the file: a plain load
//       loop, and the overview's worker from Start to its end;
//   BM_Scan                                the scan of one block alone, per path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/text.h"
#include "record/rec_overview.h"
#include "record/sample_file.h"

namespace {

constexpr int kChannels = 32;
constexpr int kSpread = 256;

const std::string& BenchFile() {
  static const std::string name = [] {
    if (const char* big = std::getenv("QOR_BENCH_BIG_UHD"); big && *big) return std::string(big);
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-overview-bench-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    std::atexit([] {
      const char* t = std::getenv("TMPDIR");
      std::filesystem::remove_all(std::string(t && *t ? t : "/tmp") + "/qor-overview-bench-" +
                                  std::to_string(getpid()) + "/");
    });
    qor::TSampleSpec spec;
    spec.Kind = qor::hfkUHD;
    spec.Channels = kChannels;
    spec.Rows = 300000;
    const std::string file = dir + "s.UHD";
    qor::WriteSampleFile(file, spec);
    return file;
  }();
  return name;
}

std::unique_ptr<qor::TRecFile> OpenBench() {
  auto f = qor::TRecFile::NewFile(BenchFile(), true);
  if (!f) throw std::runtime_error("not a record file: " + BenchFile());
  f->LoadFileInfo(false);
  return f;
}

int BlocksOf(const qor::TRecFile& f) { return (f.RowCount() + qor::kBlockRows - 1) / qor::kBlockRows; }

void SetRows(benchmark::State& state, int64_t rows) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// Loads (and with aOverview takes in) kSpread blocks spread over the file.
void Spread(benchmark::State& state, bool aOverview) {
  auto f = OpenBench();
  const int blocks = BlocksOf(*f);
  qor::TDataBlock blk(f->ChanNum(), qor::kBlockRows);
  qor::TRecOverview ov(*f);
  // The levels are made for all rows first, as Start makes them.
  f->LoadBlock(blk, blocks - 1);
  ov.TakeBlock(blk, f->RowCount() - (blocks - 1) * qor::kBlockRows);
  int64_t rows = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSpread; ++k) {
      const int b = static_cast<int>(static_cast<int64_t>(k) * blocks / kSpread);
      f->LoadBlock(blk, b);
      const int inBlock = std::min(qor::kBlockRows, f->RowCount() - b * qor::kBlockRows);
      if (aOverview) ov.TakeBlock(blk, inBlock);
      benchmark::DoNotOptimize(blk.Data());
      rows += inBlock;
    }
  }
  SetRows(state, rows);
}
void BM_LoadSpread(benchmark::State& state) { Spread(state, false); }
void BM_LoadSpreadOverview(benchmark::State& state) { Spread(state, true); }

void BM_LoadAll(benchmark::State& state) {
  auto f = OpenBench();
  const int blocks = BlocksOf(*f);
  qor::TDataBlock blk(f->ChanNum(), qor::kBlockRows);
  int64_t rows = 0;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) {
      f->LoadBlock(blk, b);
      benchmark::DoNotOptimize(blk.Data());
    }
    rows += f->RowCount();
  }
  SetRows(state, rows);
}

void BM_BuildAll(benchmark::State& state) {
  auto f = OpenBench();
  qor::EventLoop& loop = qor::DefaultEventLoop();
  int64_t rows = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    qor::TRecOverview ov(*f);
    bool done = false;
    ov.Start([&done](int aCode, int) { done = done || aCode == qor::kProgressFinished; });
    while (!loop.RunUntil([&done] { return done; }, std::chrono::hours(1))) {
    }
    if (!ov.ErrorMessage().empty()) state.SkipWithError(ov.ErrorMessage().c_str());
    rows += ov.RowsSeen();
    bytes = ov.MemoryBytes();
  }
  SetRows(state, rows);
  state.counters["overview_MB"] = static_cast<double>(bytes) / (1 << 20);
}

// The scan of one block's 1024 rows x 32 channels alone.
void BM_Scan(benchmark::State& state) {
  const auto path = static_cast<qor::TOvScanPath>(state.range(0));
  if (!qor::OvScanPathAvailable(path)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  auto f = OpenBench();
  qor::TDataBlock blk(f->ChanNum(), qor::kBlockRows);
  f->LoadBlock(blk, 0);
  std::vector<qor::TOvCell> cells(f->ChanNum());
  for (auto _ : state) {
    for (int k = 0; k < qor::kBlockRows; k += 256)
      qor::ScanOverviewRows(reinterpret_cast<const uint8_t*>(blk.ChRow(k)), blk.RowLen(), 256, f->ChanNum(),
                            cells.data(), path);
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["values/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * qor::kBlockRows * f->ChanNum(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LoadSpread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadSpreadOverview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
BENCHMARK(BM_BuildAll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
BENCHMARK(BM_Scan)
    ->Arg(static_cast<int>(qor::TOvScanPath::Scalar))
    ->Arg(static_cast<int>(qor::TOvScanPath::Avx512))
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
