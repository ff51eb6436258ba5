// The NHD recorders' request set: PDU builders and reply decoders as pure,
// bounds-checked functions (qor::nhd), and the protocol object TNhdDevice that an
// acquisition creates for an NHD recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/pdu.h"
#include "device/qor_device.h"
#include "record/rec_chan.h"

namespace qor {
namespace nhd {

// Requests, by step.
TPdu EnqChanInfo(uint8_t aChan);                                 // 145 "EnqC"
TPdu EnqData(uint16_t aVersion, int aChanNum);                   // 160 "EnqD"
TPdu EnqSumData();                                               // 161 "EnqRS"
using pdu::EnqFileList;                                          // 176 "HL"
TPdu EnqHisUnitInfo(uint8_t aFid);                               // 177 "HU"
TPdu EnqHisRecInfo(uint8_t aFid, int32_t aBegin, int32_t aEnd);  // 178 "EnqRI", Time4 values
TPdu EnqHisChanInfo(uint8_t aFid, uint8_t aChan);                // 179 "EnqC"
TPdu EnqHisSumData(uint8_t aFid);                                // 180 "HS"
using pdu::EnqHisData;                                           // 181 "HD"

// How a live data reply (function 04 or 03) is used for a slot of `aCols` channels.
enum class TLiveFill {
  Ignore,      // byte count and length disagree
  OtherTable,  // consistent in itself, but not of the channel table's size (or an
               // unknown version's layout)
  Float4,      // version 0: one Float4 per channel
  Raw16,       // version 1: one Raw16 per channel
};
TLiveFill ClassifyLiveData(TPduView p, uint16_t aVersion, int aCols);
// Value of channel i of a classified reply.
float Float4At(TPduView p, int i);
uint16_t Raw16At(TPduView p, int i);
// The wire's Float4: bit pattern byte 2, byte 3, byte 0, byte 1 (high to low).
float Float4(const uint8_t* p);

// TChanInfo of a live channel description (command 2): exactly 164 bytes.
const uint8_t* ChanInfoOf(TPduView p);

// Accumulation data (command 3): byte 3 the count m, then m 8-byte entries.
// Refused when m exceeds the 60 entries of TSumData or the PDU is shorter than m
// entries: a recorder never sends either, and a partial copy would store garbage.
bool ParseSumData(TPduView p, int& aCount, const uint8_t*& aAccums, std::string& why);

// History file list (command 4): byte 3 the count m, then m entries of Time4
// start and end.
struct TFileTimes {
  int32_t begin = 0, end = 0;
};
bool ParseFileList(TPduView p, std::vector<TFileTimes>& aFiles, std::string& why);

// History unit and record information (commands 5, 6): exactly 132 bytes.
const uint8_t* HisUnitInfoOf(TPduView p);
const uint8_t* HisRecInfoOf(TPduView p);
// History channel description (command 7): exactly 165 bytes, TChanInfo from byte 5.
const uint8_t* HisChanInfoOf(TPduView p);
// History accumulation data (command 8): TSumData from byte 4; a shorter reply is
// refused (it would leave part of the block undefined).
const uint8_t* HisSumDataOf(TPduView p, std::string& why);

// Error texts of a four-byte record information reply (untranslated source texts).
std::string RecInfoErrorText(int aCode);

}  // namespace nhd

class TNhdDevice : public TQorProtocol {
 public:
  // One channel slot per ChanNum of the recorder's unit information.
  TNhdDevice(TQorDevice* aQor, const TUnitInfo& aUnit);

  void ExecCmd(int aStep) override;
  void DoRcvPDU(TPdu& aPDU) override;
  const char* ClassName() const override { return "TNhdDevice"; }

  // Engineering value of a raw word of channel aIdx (break when the channel is unknown).
  double RawToEU(TChPointU* aChPt, int aIdx, uint16_t aValue) const;
  static float Byte4ToSingle(const uint8_t* aP) { return nhd::Float4(aP); }
  // Progress position of the download for aNum units of work (channels, then
  // blocks of 1024 data bytes), within 0..1000.
  int CalcPos(const TRecFile& aFile, int64_t aNum) const;

 private:
  void RcvReply(uint8_t aCmd, TPduView p) override;
  int StartHisProgress(const uint8_t* aUnit) override;
  void RcvLiveData(TPduView p);
  void RcvChanInfo(TPduView p);
  void RcvSumData(TPduView p);
  void RcvFileList(TPduView p);
  void RcvHisRecInfo(TPduView p);
  void RcvHisChanInfo(TPduView p);
  void RcvHisSumData(TPduView p);
  uint64_t RowOffset(int aChanNum, int64_t aRow) const override;
  void StoreRowCount(TRecFile& aFile, uint64_t aCount) override;
  int HisPos(const TRecFile& aFile) const override;

  TRecInfo FHisRec{};
  TRecUnit FUnit;
  std::vector<std::unique_ptr<TNhdChan>> FChans;
};

}  // namespace qor
