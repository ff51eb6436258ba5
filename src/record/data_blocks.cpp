#include "record/data_blocks.h"

#include <algorithm>
#include <cstring>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

namespace {

constexpr int kLogPreload = 21627;

}  // namespace

// ---- TDataBlock ------------------------------------------------------------------------------

TDataBlock::TDataBlock(int aColCount, int aRowNum) {
  if (aColCount < 0 || aColCount > kMaxChannels) throw ERangeError(Format("Column count %d out of range", aColCount));
  if (aRowNum < 0 || aRowNum > INT16_MAX) throw ERangeError(Format("Row count %d out of range", aRowNum));
  FColCount = static_cast<int16_t>(aColCount);
  FRowNum = static_cast<int16_t>(aRowNum);
  // A whole TChRow fits from the start of the last row, so a row pointer never
  // addresses memory outside the block.
  const size_t bytes = static_cast<size_t>(aRowNum) * RowLen() + (sizeof(TChRow) - RowLen());
  FData.reset(new (kDataAlign) uint8_t[bytes]());
}

TChRow* TDataBlock::ChRow(int aRow) {
  if (aRow < 0 || aRow >= FRowNum) throw ERangeError(Format("Row %d outside the block", aRow));
  return reinterpret_cast<TChRow*>(FData.get() + static_cast<size_t>(aRow) * RowLen());
}

const TChRow* TDataBlock::ChRow(int aRow) const { return const_cast<TDataBlock*>(this)->ChRow(aRow); }

void TDataBlock::GetRow(int aRow, TDataBlock& aData) const {
  std::memcpy(aData.ChRow(0), ChRow(aRow), std::min(RowLen(), aData.RowLen()));
}

void TDataBlock::SetRow(int aRow, const TDataBlock& aData) {
  std::memcpy(ChRow(aRow), aData.ChRow(0), std::min(RowLen(), aData.RowLen()));
}

void TDataBlock::ClearRows(int aFrom) {
  aFrom = std::clamp(aFrom, 0, static_cast<int>(FRowNum));
  std::memset(FData.get() + static_cast<size_t>(aFrom) * RowLen(), 0, static_cast<size_t>(FRowNum - aFrom) * RowLen());
}

// ---- TDataBlocks ------------------------------------------------------------------------------

TDataBlocks::~TDataBlocks() = default;

int TDataBlocks::LoadBlock(TDataBlock& aBlk, int aBlockId) {
  aBlk.SetBlockId(aBlockId);
  return 0;
}

void TDataBlocks::Clear() { FList.clear(); }

TDataBlock& TDataBlocks::BlockOf(int aRow) {
  if (aRow < 0) throw ERangeError(Format("Row %d out of range", aRow));
  const int cacheNum = AppState().CacheNum.load();
  if (cacheNum < 1) throw EQor(Format("CacheNum %d must be at least 1", cacheNum));
  if (FList.size() > static_cast<size_t>(cacheNum)) FList.resize(static_cast<size_t>(cacheNum));
  const int b = aRow / kBlockRows;
  const size_t s = static_cast<size_t>(b % cacheNum);
  // Slots are made on first use only, so a large CacheNum costs nothing until the
  // file has that many blocks in use.
  if (FList.size() <= s) FList.resize(s + 1);
  auto& slot = FList[s];
  if (!slot || slot->ColCount() != GetColCount()) slot = std::make_unique<TDataBlock>(GetColCount(), kBlockRows);
  if (slot->BlockId() != b) {
    try {
      LoadBlock(*slot, b);
    } catch (...) {
      slot->SetBlockId(-1);  // a failed load must not pass for the block next time
      throw;
    }
  }
  return *slot;
}

// A block that cannot be read (a file cut short) ends the preload without an error:
// the rows before it stay readable, and reading that block reports the error.
void TDataBlocks::PreloadBlocks() {
  if (!FList.empty()) return;
  const int cacheNum = AppState().CacheNum.load();
  for (int b = 0; b < cacheNum && static_cast<int64_t>(b) * kBlockRows < GetRowCount(); ++b) {
    auto blk = std::make_unique<TDataBlock>(GetColCount(), kBlockRows);
    try {
      LoadBlock(*blk, b);
    } catch (const EQor& e) {
      AppLog(kLogPreload, "TDataBlocks", e.what(), lkWarn);
      return;
    }
    FList.push_back(std::move(blk));
  }
}

void TDataBlocks::SetRow(int aRow, const TDataBlock& aData) { BlockOf(aRow).SetRow(aRow % kBlockRows, aData); }

void TDataBlocks::GetRow(int aRow, TDataBlock& aData) { BlockOf(aRow).GetRow(aRow % kBlockRows, aData); }

TChRow* TDataBlocks::ChRow(int aRow) { return BlockOf(aRow).ChRow(aRow % kBlockRows); }

TChPointU* TDataBlocks::GetChPts(int aRow, int aCol) {
  if (aCol < 0 || aCol >= GetColCount()) throw ERangeError(Format("Channel index %d out of range", aCol));
  return &ChRow(aRow)->cp[aCol];
}

double TDataBlocks::GetCell(int aRow, int aCol) { return GetChPts(aRow, aCol)->Value; }

void TDataBlocks::SetCell(int aRow, int aCol, double Value) { GetChPts(aRow, aCol)->Value = Value; }

int TDataBlocks::CachedBlocks() const {
  int n = 0;
  for (const auto& b : FList) n += b ? 1 : 0;
  return n;
}

int TDataBlocks::SlotBlockId(int s) const {
  if (s < 0 || static_cast<size_t>(s) >= FList.size() || !FList[s]) return -1;
  return FList[s]->BlockId();
}

}  // namespace qor
