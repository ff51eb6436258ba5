// Block loads of NHD and UHD files (32 and 145 channels) in rows per second, beside a
// plain pread of the same bytes (one call per block), for UHD the two reads per row
// that a row-by-row loader makes, and the NHD decoding alone. The files are written
// once through the project's writers and stay in the page cache, so the figures
// compare the cost of decoding with the cost of copying the bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "record/nhd_decode.h"
#include "record/nhd_file.h"
#include "record/sample_file.h"
#include "record/uhd_file.h"

namespace {

constexpr int kBlocks = 64;
constexpr int kRows = kBlocks * qor::kBlockRows;

std::string BenchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-record-bench-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(BenchDir()); });
    return d;
  }();
  return dir;
}

// One sample file per kind and channel count, written on first use.
const std::string& SampleFile(qor::THistFileKind kind, int channels) {
  static std::map<std::pair<int, int>, std::string> files;
  auto& name = files[{kind, channels}];
  if (name.empty()) {
    name = BenchDir() + qor::Format("s%d_%d.%s", kind, channels, kind == qor::hfkUHD ? "UHD" : "NHD");
    qor::TSampleSpec spec;
    spec.Kind = kind;
    spec.Channels = channels;
    spec.Rows = kRows;
    qor::WriteSampleFile(name, spec);
  }
  return name;
}

qor::THistFileKind KindOf(const benchmark::State& state) { return static_cast<qor::THistFileKind>(state.range(0)); }

void SetRate(benchmark::State& state, int64_t rows) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(rows * static_cast<int64_t>(state.range(0) == qor::hfkUHD
                                                          ? qor::RowLen(static_cast<int>(state.range(1)))
                                                          : 2 * state.range(1)));
}

void BM_LoadBlock(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(1));
  auto f = qor::TRecFile::NewFile(SampleFile(KindOf(state), channels), true);
  f->LoadFileInfo(false);
  qor::TDataBlock blk(channels, qor::kBlockRows);
  int b = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    f->LoadBlock(blk, b);
    benchmark::DoNotOptimize(blk.Data());
    b = (b + 1) % kBlocks;
    rows += qor::kBlockRows;
  }
  SetRate(state, rows);
}

uint64_t BlockOffset(qor::THistFileKind kind, int channels, int b) {
  const int64_t row = static_cast<int64_t>(b) * qor::kBlockRows;
  return kind == qor::hfkUHD ? qor::TUhdFile::RowOffset(channels, row) : qor::TNhdFile::RowOffset(channels, row);
}

void BM_PreadBlock(benchmark::State& state) {
  const qor::THistFileKind kind = KindOf(state);
  const int channels = static_cast<int>(state.range(1));
  const int fd = ::open(SampleFile(kind, channels).c_str(), O_RDONLY | O_CLOEXEC);
  const size_t bytes =
      (kind == qor::hfkUHD ? qor::RowLen(channels) : 2 * static_cast<size_t>(channels)) * qor::kBlockRows;
  std::vector<uint8_t> buf(bytes);
  int b = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    if (::pread(fd, buf.data(), bytes, static_cast<off_t>(BlockOffset(kind, channels, b))) !=
        static_cast<ssize_t>(bytes))
      state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
    b = (b + 1) % kBlocks;
    rows += qor::kBlockRows;
  }
  ::close(fd);
  SetRate(state, rows);
}

// The head and the points of each row in their own read: 2048 calls per block.
void BM_PreadUhdRowByRow(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(1));
  const int fd = ::open(SampleFile(qor::hfkUHD, channels).c_str(), O_RDONLY | O_CLOEXEC);
  const size_t rowLen = qor::RowLen(channels);
  std::vector<uint8_t> buf(rowLen * qor::kBlockRows);
  int b = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    off_t at = static_cast<off_t>(BlockOffset(qor::hfkUHD, channels, b));
    for (int k = 0; k < qor::kBlockRows; ++k) {
      uint8_t* row = buf.data() + k * rowLen;
      if (::pread(fd, row, 10, at) != 10 ||
          ::pread(fd, row + 10, rowLen - 10, at + 10) != static_cast<ssize_t>(rowLen - 10))
        state.SkipWithError("short read");
      at += static_cast<off_t>(rowLen);
    }
    benchmark::DoNotOptimize(buf.data());
    b = (b + 1) % kBlocks;
    rows += qor::kBlockRows;
  }
  ::close(fd);
  SetRate(state, rows);
}

// The NHD decoding alone: a block of raw words already in memory into the cache
// block's rows, on each decode path the processor has (0 fastest, 1 AVX-512, 2 AVX2,
// 3 baseline).
void BM_DecodeNhdBlock(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const auto path = static_cast<qor::TNhdDecodePath>(state.range(1));
  if (!qor::NhdDecodePathAvailable(path)) {
    state.SkipWithError("decode path not available on this processor");
    return;
  }
  auto f = qor::TRecFile::NewFile(SampleFile(qor::hfkNHD, channels), true);
  f->LoadFileInfo(false);
  const auto& nhd = static_cast<const qor::TNhdFile&>(*f);
  const qor::TNhdChan* chans[qor::kMaxChannels];
  for (int c = 0; c < channels; ++c) chans[c] = nhd.NhdChan(c);
  auto scales = std::make_unique<qor::TNhdScales>();
  qor::MakeNhdScales(*scales, chans, channels, nhd.UnitInfo().Version);
  std::vector<uint8_t> raw(2 * static_cast<size_t>(channels) * qor::kBlockRows);
  const int fd = ::open(SampleFile(qor::hfkNHD, channels).c_str(), O_RDONLY | O_CLOEXEC);
  if (::pread(fd, raw.data(), raw.size(), static_cast<off_t>(qor::TNhdFile::RowOffset(channels, 0))) !=
      static_cast<ssize_t>(raw.size()))
    state.SkipWithError("short read");
  ::close(fd);
  std::vector<double> ticks(qor::kBlockRows);
  for (int k = 0; k < qor::kBlockRows; ++k) ticks[k] = f->RowToTime(k);
  qor::TDataBlock blk(channels, qor::kBlockRows);
  int64_t rows = 0;
  for (auto _ : state) {
    qor::DecodeNhdRows(*scales, raw.data(), qor::kBlockRows, ticks.data(), blk.ChRow(0), blk.RowLen(), path);
    benchmark::DoNotOptimize(blk.Data());
    rows += qor::kBlockRows;
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["s/value"] = benchmark::Counter(static_cast<double>(rows) * channels,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Writing one channel's cell in every other row of 64 blocks (the rows a replace
// finds), as Edit > Replace does: path 0 a write per cell (WriteCell), path 1 the
// rows written together (WriteColumnCells). The value written is the one of the
// first row, inside the channel's scale.
void BM_WriteColumnCells(benchmark::State& state) {
  const auto kind = KindOf(state);
  // A copy: the other benchmarks read the sample as it was written.
  const std::string& sample = SampleFile(kind, static_cast<int>(state.range(1)));
  const std::string name = sample + ".replace";
  std::filesystem::copy_file(sample, name, std::filesystem::copy_options::overwrite_existing);
  auto f = qor::TRecFile::NewFile(name, true);
  f->LoadFileInfo(true);
  std::vector<int> rows;
  for (int r = 0; r < kRows; r += 2) rows.push_back(r);
  const double value = f->GetCell(0, 0);
  for (auto _ : state) {
    if (state.range(2) == 0)
      for (const int r : rows) f->WriteCell(r, 0, value);
    else
      f->WriteColumnCells(0, rows, value);
  }
  state.counters["cells/s"] = benchmark::Counter(
      static_cast<double>(rows.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void KindsAndChannels(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "channels"});
  for (const int kind : {qor::hfkNHD, qor::hfkUHD})
    for (const int channels : {32, 145}) b->Args({kind, channels});
}

}  // namespace

BENCHMARK(BM_LoadBlock)->Apply(KindsAndChannels);
BENCHMARK(BM_PreadBlock)->Apply(KindsAndChannels);
BENCHMARK(BM_DecodeNhdBlock)->ArgNames({"channels", "path"})->ArgsProduct({{32, 145}, {0, 1, 2, 3}});
BENCHMARK(BM_WriteColumnCells)
    ->ArgNames({"kind", "channels", "path"})
    ->ArgsProduct({{qor::hfkNHD, qor::hfkUHD}, {32}, {0, 1}});
BENCHMARK(BM_PreadUhdRowByRow)->ArgNames({"kind", "channels"})->Args({qor::hfkUHD, 32})->Args({qor::hfkUHD, 145});

BENCHMARK_MAIN();
