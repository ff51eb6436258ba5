// Record files from arbitrary bytes: kind detection, header and channel load, block
// loads at the start, middle and end, the time search with every flag, iteration
// and cell texts. A malformed file may only give an EQor; reading must never change
// the file.
#include <fcntl.h>
#include <sys/stat.h>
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

// The file every input is written to: created once, kept open and rewritten in
// place, so a run costs a truncate and two positioned transfers, not a create, an
// open and a close of its own.
class TFuzzFile {
 public:
  TFuzzFile() {
    // In memory when it can be: a disk file system writes a truncated file back
    // at every close.
    const char* tmp = std::getenv("TMPDIR");
    struct stat shm {};
    const std::string dir = tmp && *tmp                                             ? tmp
                            : ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm"
                                                                                    : "/tmp";
    path_ = dir + "/qor_record_fuzz_" + std::to_string(getpid()) + ".rec";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) std::abort();
  }
  ~TFuzzFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  void Write(const uint8_t* data, size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    if (size > 0 && ::pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  }
  // True when the file still holds exactly `data`.
  bool Holds(const uint8_t* data, size_t size) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<size_t>(st.st_size) != size) return false;
    back_.resize(size);
    return size == 0 || (::pread(fd_, back_.data(), size, 0) == static_cast<ssize_t>(size) &&
                         std::memcmp(back_.data(), data, size) == 0);
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<uint8_t> back_;
};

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
    for (const int64_t r :
         {first, std::min<int64_t>(first + 511, rows - 1), std::min<int64_t>(first + 1023, rows - 1)}) {
      Try([&] {
        (void)f.RowTime(static_cast<int>(r));
        // A few cells of the block's first row, and the column past the last:
        // formatting made-up doubles (300-digit numbers with as many decimals as a
        // damaged header asks for) would be most of the run.
        if (r == first)
          for (const int c : {0, cols / 2, cols - 1, cols})
            if (c >= 0) (void)f.GetCellz(static_cast<int>(r), c);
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

// Freed blocks wait in a smaller quarantine than the default 256 MB: each run frees
// its cache blocks, and fresh pages for every run cost more than the run itself.
// A use after free within a run (or the next few thousand) is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qor::SetAnsiCodePage("GBK");
  // Two cache slots keep each run cheap; the block loads are the same. (One slot
  // costs more: the time search then reloads a block at every other guess.)
  qor::AppState().CacheNum = 2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Headers of all 145 channels fit in 24 KB: larger inputs add nothing.
  if (size > 32768) return 0;
  static TFuzzFile file;
  file.Write(data, size);
  Try([&] {
    std::unique_ptr<qor::TRecFile> f = qor::TRecFile::NewFile(file.Path(), true);
    if (f) Exercise(*f);
  });
  if (!file.Holds(data, size)) {
    std::fprintf(stderr, "reading changed the file\n");
    std::abort();
  }
  return 0;
}
