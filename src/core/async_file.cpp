#include "core/async_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/exceptions.h"
#include "core/fault_point.h"
#include "core/i18n.h"
#include "core/text.h"

namespace qor {

namespace {
constexpr uint64_t kLimit32 = 0x100000000ULL;

void CheckOffset(uint64_t offset) {
  if (offset >= kLimit32)
    throw ERangeError(Format("File offset %llu out of range", static_cast<unsigned long long>(offset)));
}
}  // namespace

void RaiseLastOSError(const std::string& what) {
  const int code = errno;
  std::string msg = Format("System Error.  Code: %d.\n%s", code, std::strerror(code));
  if (!what.empty()) msg = what + ": " + msg;
  throw EOSError(code, msg);
}

TAsyncFile::TAsyncFile(const std::string& fileName) : fileName_(fileName) {
  FFile = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A history file on read-only media or without write permission can still be
  // read; any write to it then fails with the system's error.
  if (FFile < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    readOnlyErr_ = errno;
    FFile = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe never blocks the open
  }
  // The system's reason follows on a line of its own.
  if (FFile < 0) throw EQor("Open File" + fileName + " Failed!\n" + std::strerror(errno));
  struct stat st {};
  if (::fstat(FFile, &st) == 0) sizeWritten_ = static_cast<uint64_t>(st.st_size);
}

TAsyncFile::~TAsyncFile() {
  if (FFile >= 0) ::close(FFile);
}

// A write holds an advisory lock on its range, so another process that honours such
// locks never reads a half-written range; whether the lock is granted does not matter
// to the transfer itself. Reads take no range lock: the lock is never waited for, so
// it would protect nothing a reader needs, and fcntl locks belong to the process, so
// a read's lock and release would replace and then drop the lock of a write that
// another file object of this process has under way on the same range. It also
// spared a block load two of its three system calls.
void TAsyncFile::LockRange(uint64_t offset, uint32_t length) {
  if (length == 0) return;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  (void)::fcntl(FFile, F_SETLK, &fl);
}

void TAsyncFile::UnlockRange(uint64_t offset, uint32_t length) {
  if (length == 0) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  (void)::fcntl(FFile, F_SETLK, &fl);
}

int TAsyncFile::Read(uint64_t offset, uint32_t length, void* buffer) {
  CheckOffset(offset);
  TLock lock(FSection);
  auto* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  int err = 0;
  while (done < length) {
    const ssize_t n = ::pread(FFile, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (err != 0) {
    errno = err;
    RaiseLastOSError("Read " + fileName_);
  }
  if (done == 0 && length > 0) {
    // The transfer started at or past the end of the file.
    throw EOSError(ENODATA, "Reached the end of the file.");
  }
  return static_cast<int>(done);
}

bool TAsyncFile::Write(uint64_t offset, uint32_t length, const void* buffer) {
  CheckOffset(offset);
  // Tests fail a write here as a full disk would ("write <file name>").
  if (FaultHookSet()) FaultPoint(("write " + fileName_).c_str());
  // Why the file could not be opened for writing, not the "bad file descriptor" of
  // writing through a descriptor opened for reading.
  if (readOnlyErr_ != 0) {
    errno = readOnlyErr_;
    RaiseLastOSError("Write " + fileName_);
  }
  TLock lock(FSection);
  LockRange(offset, length);
  const auto* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  int err = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(FFile, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  // Also what a write cut short (a full disk) has put there.
  if (done > 0) sizeWritten_ = std::max<uint64_t>(sizeWritten_, offset + done);
  UnlockRange(offset, length);
  if (err != 0) {
    errno = err;
    RaiseLastOSError("Write " + fileName_);
  }
  return true;
}

uint32_t TAsyncFile::Write(uint64_t offset, std::string_view text) {
  const std::u16string u = Utf8ToUtf16(text);
  const uint64_t bytes = u.size() * 2ULL;
  if (offset + bytes >= kLimit32) throw ERangeError("Text write beyond 4 GiB");
  std::string le;
  le.resize(bytes);
  for (size_t i = 0; i < u.size(); ++i) {
    le[2 * i] = static_cast<char>(u[i] & 0xFF);
    le[2 * i + 1] = static_cast<char>(u[i] >> 8);
  }
  Write(offset, static_cast<uint32_t>(bytes), le.data());
  return static_cast<uint32_t>(offset + bytes);
}

uint32_t TAsyncFile::FileSize() {
  struct stat st {};
  if (::fstat(FFile, &st) != 0) RaiseLastOSError("Size of " + fileName_);
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFULL);
}

uint64_t TAsyncFile::Size() {
  struct stat st {};
  if (::fstat(FFile, &st) != 0) RaiseLastOSError("Size of " + fileName_);
  return static_cast<uint64_t>(st.st_size);
}

bool TAsyncFile::Clear() {
  TLock lock(FSection);
  if (::ftruncate(FFile, 0) != 0) return false;
  sizeWritten_ = 0;
  return true;
}

std::string TAsyncFile::ChangedUnder(const std::string& aPath) {
  TLock lock(FSection);
  struct stat own {};
  if (::fstat(FFile, &own) != 0) return std::strerror(errno);
  struct stat named {};
  if (::stat(aPath.c_str(), &named) != 0) {
    const int err = errno;
    return err == ENOENT ? Format(TranslateText("%s was removed").c_str(), aPath.c_str())
                         : aPath + ": " + std::strerror(err);
  }
  if (named.st_dev != own.st_dev || named.st_ino != own.st_ino)
    return Format(TranslateText("%s was replaced by another file").c_str(), aPath.c_str());
  if (static_cast<uint64_t>(own.st_size) != sizeWritten_)
    return Format(TranslateText("%s was changed by another program: %llu bytes instead of %llu").c_str(), aPath.c_str(),
                  static_cast<unsigned long long>(own.st_size), static_cast<unsigned long long>(sizeWritten_));
  return "";
}

void TAsyncFile::Sync() {
  TLock lock(FSection);
  if (::fsync(FFile) != 0) RaiseLastOSError("Sync " + fileName_);
}

TAsyncTextFile::TAsyncTextFile(const std::string& fileName, int bufferSize)
    : TAsyncFile(fileName), FBufferSize(static_cast<uint32_t>(bufferSize < 0 ? 0 : bufferSize)) {}

bool TAsyncTextFile::WriteLn(std::string_view text) {
  TLock lock(FSection);
  std::string line(text);
  line += "\r\n";
  FOffset = Write(FOffset, line);
  return true;
}

uint32_t TAsyncTextFile::Offset() {
  TLock lock(FSection);
  return FOffset;
}

void TAsyncTextFile::SetOffset(uint32_t offset) {
  TLock lock(FSection);
  FOffset = offset;
}

}  // namespace qor
