// NHD record files: a fixed header, the channel headers, an accumulation block and
// rows of one 16-bit raw value per channel on the channel's scale. Rows carry no
// time of their own: row r is taken at StartTime + r record intervals.
//
//   0                 TUnitInfo (128)
//   128               TRecInfo (128)
//   256               TChanInfo x N (160 each)
//   256 + 160N        TSumData (512)
//   768 + 160N + 2Nr  row r: N little-endian words
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "record/rec_file.h"

namespace qor {

class TNhdFile : public TRecFile {
 public:
  TNhdFile(const std::string& aFileName, bool loadOnly);

  // Offsets of the layout above for N channels.
  static uint64_t SumDataOffset(int n) { return 256 + 160ULL * n; }
  static uint64_t RowOffset(int n, int64_t row) { return 768 + 160ULL * n + 2ULL * n * static_cast<uint64_t>(row); }

  const TRecInfo& RecInfo() const { return FRecInfo; }
  const TSumData& SumData() const { return FSumData; }
  // Valid entries of SumData().Accums: SumNum, at most 60 whatever the file says.
  int SumCount() const { return std::min<int>(FSumData.SumNum, 60); }
  void SetSumData(const TSumData& Value);
  void WriteNullSumData();

  void SetUnitInfo(const TUnitInfo& Value) override;
  int GetRowCount() const override { return static_cast<int>(FRecInfo.RecCount); }
  void doRecInfoChanged(int aField) override;
  // Rows from the start by whole record intervals; the distance counts in both
  // directions. EQor for a zero record interval.
  int TimeToRow(TDateTime aTime, TFlagT2R aFlag) override;
  void LoadFileInfo(bool aLoadData) override;
  void WriteRealData() override;
  void SetRecInfo(const TRecInfo& Value) override;
  void SetRecInfoU(const TRecInfoU& Value) override;
  void WriteRow(int aRow, TDataBlock& aData) override;
  // Raw value of aValue (no clamping; ERangeError outside the scale) at the cell.
  void WriteCell(int aRow, int aCol, double aValue) override;
  void WriteColumnCells(int aCol, const std::vector<int>& aRows, double aValue) override;
  void SetChanInfo(int aIndex, const TChanInfo& aValue) override;
  void SetChanInfoU(int aIndex, const TChanInfoU& aValue) override;
  std::string ChCode(int aIndex) const override;

  double RawToEU(TChPointU* aChPt, int aIdx, uint16_t aValue) const;
  uint16_t EUToRaw(int aIdx, double aValue) const;
  bool IsBreak(int aCol, double aValue) const;
  TNhdChan* NhdChan(int aIndex) const;

 protected:
  // The view with the channels' current scales (made anew only when a channel's
  // limits or decimal points or the file's Version changed).
  TReadView ReadView() const override;
  void ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) override;
  void StartContinuation(TAsyncFile& aNewFile, TDateTime aTick) override;
  void RebuildChannels() override;

 private:
  void WriteRecInfo();
  // The raw word WriteRow stores for a value, after the clamping of the scale.
  uint16_t ClampToRaw(const TNhdChan& ch, TChPointU& pt) const;

  TRecInfo FRecInfo{};
  TSumData FSumData{};
  // What ReadView made last and the bytes it was made from.
  mutable std::shared_ptr<const TNhdScales> FScales;
  mutable std::vector<uint8_t> FScalesKey;
};

}  // namespace qor
