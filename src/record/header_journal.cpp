/*
 * Rewrites parts of a record file in two phases, using a checksummed journal as the redo copy.
 * WriteHeaderPatches encodes the patches into one buffer, gives it the journal's name by way of a
 * temporary file, and only then lets ApplyPatches touch the record file. RecoverHeaderJournal
 * decodes what an interrupted run left and sends it through the same ApplyPatches and
 * RemoveJournal. The order of the syncs carries the guarantee: journal bytes, journal name, record
 * file, journal removal.
 */
#include "record/header_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core/app_log.h"
#include "core/async_file.h"
#include "core/exceptions.h"
#include "core/fault_point.h"
#include "core/paths.h"
#include "core/text.h"

namespace qor {

namespace {

constexpr int kLogJournalReplayed = 21630;
constexpr int kLogJournalDropped = 21631;
constexpr int kLogJournalKept = 21632;

// Journal layout (little-endian):
//   "QORHJ001"  u64 size of the record file  u32 patch count
//   per patch: u32 offset, u32 length, the bytes
//   u64 FNV-1a of everything before it, "QORHJEND"
constexpr char kHead[] = "QORHJ001";
constexpr char kTail[] = "QORHJEND";
// Leaves out the terminating zero that both literals carry in memory.
constexpr size_t kMagicLen = 8;
// Headers hold at most 145 channels: nothing near this size is a journal of ours.
constexpr uint64_t kMaxJournal = 1 << 20;

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 14695981039346656037ULL;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  return h;
}

// Appends the low bytes of v, lowest first: 0x0102 in 4 bytes becomes 02 01 00 00. Higher bits are
// dropped silently, so a value must fit the width given.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// One patch of 10 bytes gives 8 + 12 + (8 + 10) + 8 + 8 = 54 bytes.
std::vector<uint8_t> EncodeJournal(uint64_t aFileSize, const std::vector<THeaderPatch>& aPatches) {
  std::vector<uint8_t> out(kHead, kHead + kMagicLen);
  PutLE(out, aFileSize, 8);
  PutLE(out, aPatches.size(), 4);
  for (const THeaderPatch& p : aPatches) {
    PutLE(out, p.Offset, 4);
    PutLE(out, p.Bytes.size(), 4);
    out.insert(out.end(), p.Bytes.begin(), p.Bytes.end());
  }
  // The hash is computed before PutLE appends to the buffer, so it covers the magic, the counts
  // and the patches but not itself.
  PutLE(out, Fnv1a(out.data(), out.size()), 8);
  out.insert(out.end(), kTail, kTail + kMagicLen);
  return out;
}

// False for anything that is not a whole journal.
bool DecodeJournal(const std::vector<uint8_t>& in, uint64_t& aFileSize, std::vector<THeaderPatch>& aPatches) {
  // 36 bytes, a journal without patches. The test below also refuses an empty buffer and keeps the
  // subtraction for bodyEnd from wrapping.
  const size_t minLen = kMagicLen + 12 + 8 + kMagicLen;
  if (in.size() < minLen || std::memcmp(in.data(), kHead, kMagicLen) != 0 ||
      std::memcmp(in.data() + in.size() - kMagicLen, kTail, kMagicLen) != 0)
    return false;
  const size_t bodyEnd = in.size() - kMagicLen - 8;
  if (GetLE(in.data() + bodyEnd, 8) != Fnv1a(in.data(), bodyEnd)) return false;
  size_t at = kMagicLen;
  aFileSize = GetLE(in.data() + at, 8);
  const uint64_t count = GetLE(in.data() + at + 8, 4);
  at += 12;
  aPatches.clear();
  for (uint64_t i = 0; i < count; ++i) {
    // `at` never passes bodyEnd, so this unsigned difference cannot wrap; the length below is
    // likewise compared with what remains before `at` moves.
    if (bodyEnd - at < 8) return false;
    THeaderPatch p;
    p.Offset = static_cast<uint32_t>(GetLE(in.data() + at, 4));
    const uint64_t len = GetLE(in.data() + at + 4, 4);
    at += 8;
    if (len > bodyEnd - at) return false;
    p.Bytes.assign(in.begin() + static_cast<ptrdiff_t>(at), in.begin() + static_cast<ptrdiff_t>(at + len));
    at += len;
    aPatches.push_back(std::move(p));
  }
  // Bytes left over between the last patch and the checksum also make the journal invalid.
  return at == bodyEnd;
}

// A rename or an unlink is durable once the folder is synced.
void SyncFolder(const std::string& aFileName) {
  std::string dir = ExtractFileDir(aFileName);
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError("Open folder " + dir);
  const int rc = ::fsync(fd);
  // close may overwrite errno, so the result of fsync is saved for the error raised below.
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    errno = err;
    RaiseLastOSError("Sync folder " + dir);
  }
}

// Patches are written in order at fixed offsets, so repeating the whole list after a partial pass
// ends in the same bytes. One sync at the end covers them all.
void ApplyPatches(TAsyncFile& aFile, const std::vector<THeaderPatch>& aPatches, const char* aPoint) {
  for (const THeaderPatch& p : aPatches) {
    if (!p.Bytes.empty()) aFile.Write(p.Offset, static_cast<uint32_t>(p.Bytes.size()), p.Bytes.data());
    FaultPoint(aPoint);
  }
  aFile.Sync();
}

void RemoveJournal(const std::string& aJournal, const std::string& aFileName) {
  // A journal that is already gone counts as removed. Without the folder sync a crash could bring
  // the name back, and a later open would replay old bytes over a newer header.
  if (::unlink(aJournal.c_str()) != 0 && errno != ENOENT) RaiseLastOSError("Remove " + aJournal);
  SyncFolder(aFileName);
}

}  // namespace

std::string HeaderJournalName(const std::string& aFileName) { return SiblingName(aFileName, ".", ".hdrjournal"); }

void WriteHeaderPatches(TAsyncFile& aFile, const std::vector<THeaderPatch>& aPatches) {
  const std::string& name = aFile.FileName();
  // A file on read-only media or without write permission is refused before any
  // journal is made.
  if (::access(name.c_str(), W_OK) != 0) RaiseLastOSError("Write " + name);
  // Replay compares this size with the file's. Patches may only overwrite existing bytes, so the
  // size stays the same however far the rewrite got.
  const uint64_t size = aFile.Size();
  for (const THeaderPatch& p : aPatches)
    if (p.Offset + p.Bytes.size() > size) throw EQor(Format("Header patch beyond the end of %s", name.c_str()));
  const std::vector<uint8_t> journal = EncodeJournal(size, aPatches);
  const std::string journalName = HeaderJournalName(name);
  {
    // The journal takes its name only when it is whole and durable.
    TTempTarget temp(journalName);
    {
      TAsyncFile j(temp.TempName());
      const auto half = static_cast<uint32_t>(journal.size() / 2);
      j.Write(0, half, journal.data());
      FaultPoint("journal.partial");
      j.Write(half, static_cast<uint32_t>(journal.size() - half), journal.data() + half);
      // Must come before the rename, or the final name could outlive a crash with its content
      // missing.
      j.Sync();
    }
    int err = 0;
    if (!temp.Commit(true, &err)) {
      errno = err;
      RaiseLastOSError("Rename " + temp.TempName());
    }
  }
  try {
    SyncFolder(journalName);
  } catch (...) {
    // Not known to be durable: the file is not touched, the journal goes again.
    ::unlink(journalName.c_str());
    throw;
  }
  // Nothing is cleaned up on an error from here on: the file may hold only some of the patches,
  // and the journal has them all.
  FaultPoint("journal.durable");
  ApplyPatches(aFile, aPatches, "header.patch");
  FaultPoint("header.written");
  RemoveJournal(journalName, name);
}

bool RecoverHeaderJournal(const std::string& aFileName) {
  const std::string journalName = HeaderJournalName(aFileName);
  if (PathKind(journalName) != pkFile) return false;
  try {
    std::vector<uint8_t> bytes;
    {
      TAsyncFile j(journalName);
      const uint64_t n = j.Size();
      // An empty, oversized or short-read journal leaves `bytes` empty, which DecodeJournal
      // refuses, so it takes the same removal path as a damaged one. The limit also bounds the
      // allocation.
      if (n <= kMaxJournal && n > 0) {
        bytes.resize(static_cast<size_t>(n));
        if (j.Read(0, static_cast<uint32_t>(n), bytes.data()) != static_cast<int>(n)) bytes.clear();
      }
    }
    uint64_t size = 0;
    std::vector<THeaderPatch> patches;
    const bool whole = DecodeJournal(bytes, size, patches);
    if (!whole || PathKind(aFileName) != pkFile) {
      AppLog(kLogJournalDropped, "TRecFile", "Incomplete header journal removed, the file is unchanged: " + journalName,
             lkWarn);
      RemoveJournal(journalName, aFileName);
      return false;
    }
    TAsyncFile f(aFileName);
    bool fits = f.Size() == size;
    // Every patch must end within the recorded size, so a replay cannot extend the file.
    for (const THeaderPatch& p : patches) fits = fits && p.Offset + p.Bytes.size() <= size;
    if (!fits) {
      // The file was replaced since (another size): the journal is not its own.
      AppLog(kLogJournalDropped, "TRecFile", "Header journal of another file removed: " + journalName, lkWarn);
      RemoveJournal(journalName, aFileName);
      return false;
    }
    // The journal goes only after ApplyPatches has synced the file; a crash between the two steps
    // just means another replay with the same result.
    ApplyPatches(f, patches, "replay.patch");
    RemoveJournal(journalName, aFileName);
    AppLog(kLogJournalReplayed, "TRecFile", "Interrupted header rewrite completed: " + aFileName, lkWarn);
    return true;
  } catch (const std::exception& e) {
    AppLog(kLogJournalKept, "TRecFile", Format("Header journal %s kept: %s", journalName.c_str(), e.what()), lkError);
    return false;
  }
}

}  // namespace qor
