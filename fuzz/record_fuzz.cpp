// Record files from arbitrary bytes: kind detection, header and channel load, block
// loads at the start, middle and end, the time search with every flag, iteration
// and cell texts. A malformed file may only give an EQor; reading must never change
// the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/exceptions.h"
#include "record/rec_file.h"

namespace {

const std::string& FuzzFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qor_record_fuzz_" + std::to_string(getpid()) + ".rec";
  }();
  return path;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Each step may fail with a clear error; the next one still runs.
template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const qor::EQor&) {
  }
}

void Exercise(qor::TRecFile& f) {
  f.LoadFileInfo(true);
  if (!f.HeaderLoaded()) return;
  const int rows = f.RowCount();
  const int cols = f.ColCount();
  Try([&] { (void)f.RecordRange(); });
  (void)f.DeviceName();
  for (int c = 0; c < f.ChanCount(); ++c) {
    const qor::TRecChan* ch = f.GetRecChan(c);
    (void)ch->ChName();
    (void)ch->ChUnit();
    Try([&] { (void)f.ChCode(c); });
    Try([&] { (void)ch->U1Val(qor::cifPoint); });
  }
  const int lastBlock = rows > 0 ? (rows - 1) / qor::kBlockRows : 0;
  for (const int b : {0, 1, lastBlock / 2, lastBlock}) {
    const int64_t first = static_cast<int64_t>(b) * qor::kBlockRows;
    if (first >= rows) continue;
    for (const int64_t r : {first, std::min<int64_t>(first + 511, rows - 1), std::min<int64_t>(first + 1023, rows - 1)}) {
      Try([&] {
        (void)f.RowTime(static_cast<int>(r));
        for (int c = 0; c <= cols; ++c) (void)f.GetCellz(static_cast<int>(r), c);
      });
    }
  }
  const qor::TDateTime s = f.StartTime();
  const qor::TDateTime e = f.EndTime();
  for (const qor::TDateTime t : {s - 1.0, s, s + (e - s) / 3, (s + e) / 2, e, e + 1.0}) {
    for (const auto flag : {qor::t2rNear2Lo, qor::t2rNear2Hi, qor::t2rCheckBreak}) {
      Try([&] { (void)f.TimeToRow(t, flag); });
    }
  }
  Try([&] {
    int count = 0;
    f.IterateData([&](int, int, const qor::TChRow*) { ++count; }, 0, std::min(rows - 1, 40), 7, false);
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qor::SetAnsiCodePage("GBK");
  // Two cache slots keep each run cheap; the block loads are the same.
  qor::AppState().CacheNum = 2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzFile();
  WriteAll(path, data, size);
  Try([&] {
    std::unique_ptr<qor::TRecFile> f = qor::TRecFile::NewFile(path, true);
    if (f) Exercise(*f);
  });
  const std::vector<uint8_t> after = ReadAll(path);
  if (after.size() != size || (size > 0 && std::memcmp(after.data(), data, size) != 0)) {
    std::fprintf(stderr, "reading changed the file\n");
    std::abort();
  }
  return 0;
}
