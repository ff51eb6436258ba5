// UHD record files: every row carries its own time with milliseconds, a row status
// and each channel as a TChPointU (Double value and status word), exactly as rows
// are kept in memory. Rows need not be evenly spaced; finding the row of a time is
// a search.
//
//   0                          TUnitInfo (128)
//   128                        TRecInfoU (128)
//   256                        TChanInfoU x N (160 each)
//   256 + 160N + r(10 + 10N)   row r: TRecTimeMarkU, Status word, N x TChPointU
#pragma once

#include "record/rec_file.h"

namespace qor {

class TUhdFile : public TRecFile {
 public:
  TUhdFile(const std::string& aFileName, bool loadOnly);

  static uint64_t RowOffset(int n, int64_t row) { return 256 + 160ULL * n + static_cast<uint64_t>(row) * RowLen(n); }

  const TRecInfoU& RecInfo() const { return FRecInfo; }

  void SetUnitInfo(const TUnitInfo& Value) override;
  int GetRowCount() const override { return static_cast<int>(FRecInfo.RecCount); }
  void doRecInfoChanged(int aField) override;
  // Interpolation search over the row times (see the flags of TFlagT2R). EQor for a
  // zero record interval.
  int TimeToRow(TDateTime aTime, TFlagT2R aFlag) override;
  void LoadFileInfo(bool aLoadData) override;
  void WriteRealData() override;
  void SetRecInfo(const TRecInfo& Value) override;
  void SetRecInfoU(const TRecInfoU& Value) override;
  void WriteRow(int aRow, TDataBlock& aData) override;
  // The 8 value bytes of the cell (its status word is not touched).
  void WriteCell(int aRow, int aCol, double aValue) override;
  void WriteColumnCells(int aCol, const std::vector<int>& aRows, double aValue) override;
  void SetChanInfo(int aIndex, const TChanInfo& aValue) override;
  void SetChanInfoU(int aIndex, const TChanInfoU& aValue) override;
  std::string ChCode(int aIndex) const override;
  TUhdChan* UhdChan(int aIndex) const;

 protected:
  void ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) override;
  void StartContinuation(TAsyncFile& aNewFile, TDateTime aTick) override;
  void RebuildChannels() override;

 private:
  void WriteRecInfo();

  TRecInfoU FRecInfo{};
};

}  // namespace qor
