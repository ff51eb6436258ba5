// Positioned file access: every transfer names its offset and runs under the
// object's lock, so readers never share a file position and lines never interleave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/critical_section.h"

namespace qor {

class TAsyncFile {
 public:
  // Opens the file for reading and writing, creating it empty when missing; an
  // existing file is never truncated. A file that may only be read is opened for
  // reading. Raises EQor "Open File<name> Failed!" and the system's reason on a line of
  // its own.
  explicit TAsyncFile(const std::string& fileName);
  virtual ~TAsyncFile();
  TAsyncFile(const TAsyncFile&) = delete;
  TAsyncFile& operator=(const TAsyncFile&) = delete;

  // Reads up to `length` bytes at `offset`; fewer when the end of the file comes
  // first. A read that starts at or past the end raises EOSError (end of file).
  int Read(uint64_t offset, uint32_t length, void* buffer);
  // Writes all `length` bytes at `offset`; a write past the end leaves zeros in the
  // gap. Returns true; failures raise.
  bool Write(uint64_t offset, uint32_t length, const void* buffer);
  // Writes the UTF-16LE code units of the UTF-8 text (no terminator, no BOM) and
  // returns offset + the bytes written.
  uint32_t Write(uint64_t offset, std::string_view text);
  // Low 32 bits of the current size.
  uint32_t FileSize();
  // The whole current size.
  uint64_t Size();
  // Truncates to 0 bytes.
  bool Clear();
  // Makes what was written durable (the data reaches the storage device); raises
  // EOSError when the system reports a failure.
  void Sync();

  const std::string& FileName() const { return fileName_; }

  // Whether aPath still names this open file, at the size its own writes left it:
  // empty when it does, else why not (removed, replaced by another file, or cut
  // short or grown by someone else). One fstat and one stat.
  std::string ChangedUnder(const std::string& aPath);

 protected:
  TCriticalSection FSection;

 private:
  void LockRange(uint64_t offset, uint32_t length);
  void UnlockRange(uint64_t offset, uint32_t length);

  int FFile = -1;
  std::string fileName_;
  int readOnlyErr_ = 0;       // errno of the refused read-write open of a file opened for reading
  uint64_t sizeWritten_ = 0;  // the size at opening, extended by every write (under FSection)
};

class TAsyncTextFile : public TAsyncFile {
 public:
  TAsyncTextFile(const std::string& fileName, int bufferSize);

  // Writes text + CR LF as UTF-16LE at Offset and moves Offset past it, as one step
  // for every other thread.
  bool WriteLn(std::string_view text);

  uint32_t BufferSize() const { return FBufferSize; }
  uint32_t Offset();
  void SetOffset(uint32_t offset);

 private:
  uint32_t FBufferSize;
  uint32_t FOffset = 0;
};

}  // namespace qor
