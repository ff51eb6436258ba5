// The block cache of a record file: rows are read in blocks of 1024 into a small
// direct-mapped cache of blocks; the file kinds supply the block load.
#pragma once

#include <memory>
#include <new>
#include <vector>

#include "record/rec_chan.h"

namespace qor {

// A block of rows in memory: RowNum rows of RowLen(ColCount) bytes each,
// zero-filled at creation.
class TDataBlock {
 public:
  // Both counts must fit a SmallInt; ColCount at most 145.
  TDataBlock(int aColCount, int aRowNum);
  TDataBlock(const TDataBlock&) = delete;
  TDataBlock& operator=(const TDataBlock&) = delete;

  int ColCount() const { return FColCount; }
  int RowNum() const { return FRowNum; }
  // Number of the block in its file, -1 when it holds no file rows.
  int BlockId() const { return FBlockId; }
  void SetBlockId(int v) { FBlockId = v; }
  size_t RowLen() const { return qor::RowLen(FColCount); }
  // Address of row aRow; ERangeError outside 0..RowNum-1. Only cp[0..ColCount-1]
  // of the row belong to it.
  TChRow* ChRow(int aRow);
  const TChRow* ChRow(int aRow) const;
  // Copy row aRow into row 0 of aData / row 0 of aData into row aRow (the channels
  // both blocks have).
  void GetRow(int aRow, TDataBlock& aData) const;
  void SetRow(int aRow, const TDataBlock& aData);
  // The raw row memory (RowNum * RowLen bytes) for block reads.
  uint8_t* Data() { return FData.get(); }
  // Zero-fills rows [aFrom, RowNum).
  void ClearRows(int aFrom);

 private:
  int16_t FColCount;
  int16_t FRowNum;
  int FBlockId = -1;
  // Rows start on a 64-byte boundary, so block decoders can write whole cache lines.
  static constexpr std::align_val_t kDataAlign{64};
  struct TFreeData {
    void operator()(uint8_t* p) const { ::operator delete[](p, kDataAlign); }
  };
  std::unique_ptr<uint8_t[], TFreeData> FData;
};

// The row cache. Block b of the file can only live in slot b mod CacheNum; CacheNum
// is read at every lookup, so a new setting applies at once.
class TDataBlocks : public TRecUnit {
 public:
  TDataBlocks() = default;
  ~TDataBlocks() override;

  // Slot 1: fills aBlk with block aBlockId of the file; the base only sets BlockId.
  virtual int LoadBlock(TDataBlock& aBlk, int aBlockId);
  // Slots 2 and 3.
  virtual int GetColCount() const { return 0; }
  virtual int GetRowCount() const = 0;
  // Slots 4 and 5: row 0 of aData into cached row aRow, and back.
  virtual void SetRow(int aRow, const TDataBlock& aData);
  virtual void GetRow(int aRow, TDataBlock& aData);

  int ColCount() const { return GetColCount(); }
  int RowCount() const { return GetRowCount(); }

  // Frees every cached block.
  void Clear();
  // The cached row; valid until its slot is loaded with another block.
  TChRow* ChRow(int aRow);
  // The point of channel aCol (0..ColCount-1, else ERangeError) of row aRow.
  TChPointU* GetChPts(int aRow, int aCol);
  double GetCell(int aRow, int aCol);
  // Sets the value in the cache only.
  void SetCell(int aRow, int aCol, double Value);
  // Number of slots that hold a block (tests, memory checks).
  int CachedBlocks() const;
  // Block number held by slot s, -1 when none.
  int SlotBlockId(int s) const;

 protected:
  // The cache lookup: the block holding row aRow, loaded on a miss.
  TDataBlock& BlockOf(int aRow);
  // The preload shared by both kinds.
  void PreloadBlocks();

  std::vector<std::unique_ptr<TDataBlock>> FList;
  TDateTime FStartTime = 0;
  TDateTime FEndTime = 0;
};

}  // namespace qor
