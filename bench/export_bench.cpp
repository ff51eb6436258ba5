// Export throughput: a 100 000-row x 16-channel NHD file exported whole as a
// SpreadsheetML workbook, as CSV and as XLSX (libxlsxwriter, constant memory), in
// cells per second (index, time and 16 values per row), beside writing the
// workbook's bytes with plain buffered writes (the floor any exporter has to pay for
// the output alone). MB/s is of the file each writes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/dispatcher.h"
#include "core/paths.h"
#include "doc/excel_export.h"
#include "record/rec_file.h"
#include "record/sample_file.h"

namespace {

constexpr int kRows = 100000;
constexpr int kChannels = 16;
constexpr int64_t kCells = static_cast<int64_t>(kRows) * (kChannels + 2);

struct TBenchFiles {
  std::string dir, source, workbook;
  std::string bytes;  // the workbook, for the plain write
  TBenchFiles() {
    char tmpl[] = "/tmp/qor-export-bench-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    source = dir + "/export.NHD";
    workbook = dir + "/export.xls";
    qor::TSampleSpec spec;
    spec.Kind = qor::hfkNHD;
    spec.Channels = kChannels;
    spec.Rows = kRows;
    qor::WriteSampleFile(source, spec);
  }
  ~TBenchFiles() {
    std::remove(source.c_str());
    std::remove(workbook.c_str());
    std::remove((dir + "/export.csv").c_str());
    std::remove((dir + "/export.xlsx").c_str());
    std::remove((dir + "/plain.xls").c_str());
    std::remove(dir.c_str());
  }
};

TBenchFiles& Files() {
  static TBenchFiles files;
  return files;
}

// CPU seconds of the whole process (the export's worker thread included).
double ProcessCpu() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void RunExport(benchmark::State& state, qor::TExportFormat format, const std::string& out) {
  auto& files = Files();
  std::unique_ptr<qor::TRecFile> file = qor::TRecFile::NewFile(files.source, true);
  file->LoadFileInfo(true);
  const double cpu0 = ProcessCpu();
  for (auto _ : state) {
    qor::TExcelExport exp(*file, format);
    bool done = false, ok = false;
    if (!exp.Start(out, file->StartTime(), file->EndTime(), 1, nullptr, [&](bool good) {
          done = true;
          ok = good;
        })) {
      state.SkipWithError("export failed to start");
      break;
    }
    qor::DefaultEventLoop().RunUntil([&] { return done; }, std::chrono::minutes(10));
    if (!ok || exp.RowsWritten() != kRows) state.SkipWithError("rows missing");
  }
  // Load-independent: what one export costs in CPU, on every thread.
  state.counters["cpu s"] = (ProcessCpu() - cpu0) / static_cast<double>(state.iterations());
  std::ifstream in(out, std::ios::binary | std::ios::ate);
  const double bytes = static_cast<double>(in.tellg());
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = bytes / 1e6;
}

void BM_ExportWorkbook(benchmark::State& state) {
  auto& files = Files();
  RunExport(state, qor::efXml, files.workbook);
  std::ifstream in(files.workbook, std::ios::binary);
  files.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCsv(benchmark::State& state) { RunExport(state, qor::efCsv, Files().dir + "/export.csv"); }
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportXlsx(benchmark::State& state) { RunExport(state, qor::efXlsx, Files().dir + "/export.xlsx"); }
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainBufferedWrite(benchmark::State& state) {
  auto& files = Files();
  if (files.bytes.empty()) {
    state.SkipWithError("run BM_ExportWorkbook first");
    return;
  }
  const std::string name = files.dir + "/plain.xls";
  // The same bytes in the pieces an exporter produces (one line at a time) through a
  // 1 MiB stdio buffer.
  for (auto _ : state) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    static char buf[1 << 20];
    std::setvbuf(f, buf, _IOFBF, sizeof buf);
    size_t at = 0;
    while (at < files.bytes.size()) {
      const size_t nl = files.bytes.find('\n', at);
      const size_t end = nl == std::string::npos ? files.bytes.size() : nl + 1;
      std::fwrite(files.bytes.data() + at, 1, end - at, f);
      at = end;
    }
    std::fclose(f);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(files.bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
