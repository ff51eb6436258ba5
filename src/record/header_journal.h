// Crash-safe rewrites of a record file's header. The new bytes are first written to
// a journal beside the file (".<name>.hdrjournal") and made durable; only then are
// they written into the file itself, which is synced before the journal goes. A
// crash before the journal is complete leaves the file as it was; a crash after it
// leaves a journal that the next open of the file replays. So an interrupted edit
// never leaves a header that no longer opens: the file holds either the old header
// or, once opened again, the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor {

class TAsyncFile;

// Bytes to put at an offset of the header.
struct THeaderPatch {
  uint32_t Offset = 0;
  std::vector<uint8_t> Bytes;
};

// The journal of aFileName: a hidden file in the same folder.
std::string HeaderJournalName(const std::string& aFileName);

// Writes the patches into aFile (an open object of the record file) as described
// above. Raises EQor/EOSError on failure: a failure while the journal is written
// leaves the file untouched and no journal; a later one leaves the journal for the
// next open to complete the rewrite.
void WriteHeaderPatches(TAsyncFile& aFile, const std::vector<THeaderPatch>& aPatches);

// Completes an interrupted rewrite of aFileName: a whole journal that belongs to the
// file (same size) is written into it and removed; a cut, damaged or foreign journal
// is removed without touching the file. Returns true when the file was changed.
// Never raises: a journal that cannot be applied (the file cannot be written) is
// logged and kept for a later open.
bool RecoverHeaderJournal(const std::string& aFileName);

}  // namespace qor
