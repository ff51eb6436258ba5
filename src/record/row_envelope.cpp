/*
 * Sorts the rows of a time window into columns and folds each row's channels into that column's
 * cells. Start hands AddRow to the file's iteration thread as its callback, and Envelope copies
 * one channel out of the shared cells. AddRow, Envelope and RowsSeen take FLock, so reading may
 * overlap with filling.
 */
#include "record/row_envelope.h"

#include <algorithm>
#include <cmath>

namespace qor {

TRowEnvelope::TRowEnvelope(TRecFile& aFile, TDateTime aLo, TDateTime aHi, int aColumns)
    : FFile(aFile),
      FLo(aLo),
      FHi(std::max(aLo, aHi)),
      FColumns(std::max(1, aColumns)),
      FChans(std::max(0, aFile.ColCount())),
      FColumnsPerDay(FHi > FLo ? FColumns / (FHi - FLo) : 0),
      FCells(static_cast<size_t>(FColumns) * static_cast<size_t>(FChans)),
      FRows(static_cast<size_t>(FColumns), 0) {}

// The worker's callback holds this object's pointer, so the thread must be joined before the cells
// are freed.
TRowEnvelope::~TRowEnvelope() {
  if (FThread) {
    FThread->Terminate();
    FThread->WaitFor();
  }
}

void TRowEnvelope::Start(TIterNotify aNotify) {
  FThread = FFile.ThreadIterate(
      std::move(aNotify), [this](int, int aLen, const TChRow* aChRow) { AddRow(*aChRow, aLen); }, FLo, FHi, 1, true);
}

bool TRowEnvelope::Finished() const { return FThread && FThread->Finished(); }

std::string TRowEnvelope::ErrorMessage() const { return FThread ? FThread->ErrorMessage() : std::string(); }

void TRowEnvelope::AddRow(const TChRow& aRow, int aLen) {
  const TDateTime t = aRow.Tick;
  // Written as a negation so that a NaN tick, which fails both comparisons, is left out too.
  if (!(t >= FLo && t <= FHi)) return;
  // With 100 columns over one day, noon gives column 50; a row at FHi gives 100, which is brought
  // back to 99.
  const int col = std::min(FColumns - 1, static_cast<int>(std::floor((t - FLo) * FColumnsPerDay)));
  const int n = std::min(aLen, FChans);
  std::lock_guard<std::mutex> lock(FLock);
  TOvCell* cells = FCells.data() + static_cast<size_t>(col) * static_cast<size_t>(FChans);
  for (int c = 0; c < n; ++c) cells[c].Add(aRow.cp[c].Value, aRow.cp[c].status);
  ++FRows[static_cast<size_t>(col)];
  ++FRowsSeen;
}

int TRowEnvelope::RowsSeen() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRowsSeen;
}

void TRowEnvelope::Envelope(int aCol, std::vector<TRecOverview::TEnvColumn>& aOut) const {
  aOut.assign(static_cast<size_t>(FColumns), TRecOverview::TEnvColumn{});
  if (aCol < 0 || aCol >= FChans) return;
  std::lock_guard<std::mutex> lock(FLock);
  for (size_t k = 0; k < aOut.size(); ++k) {
    aOut[k].Rows = FRows[k];
    aOut[k].Cell = FCells[k * static_cast<size_t>(FChans) + static_cast<size_t>(aCol)];
  }
}

}  // namespace qor
