// The UHD recorders' request set: PDU builders and reply decoders as pure,
// bounds-checked functions (qor::uhd), and the protocol object TUhdDevice that an
// acquisition creates for a UHD recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/pdu.h"
#include "device/qor_device.h"

namespace qor {
namespace uhd {

// Requests, by step. Indexes are 16-bit big-endian, times Time8 values.
TPdu EnqChanInfo(uint16_t aChan);                                   // 145 "EnqC"
TPdu EnqData();                                                     // 160 "EnqD"
using pdu::EnqFileList;                                             // 176 "HL"
TPdu EnqHisUnitInfo(uint16_t aFid);                                 // 177 "HU"
TPdu EnqHisRecInfo(uint16_t aFid, uint64_t aBegin, uint64_t aEnd);  // 178 "EnqRI"
TPdu EnqHisChanInfo(uint16_t aFid, uint16_t aChan);                 // 179 "EnqHC"
using pdu::EnqHisData;                                              // 181 "HD"

// Live channel description (command 2): exactly 165 bytes; channel index from
// bytes 3..4, TChanInfoU from byte 5.
bool ParseChanInfo(TPduView p, uint16_t& aChan, const uint8_t*& aInfo);

// Live data (command 10): one Point10 per channel from byte 4. False with the
// reason when the PDU does not hold exactly `aCols` points.
bool CheckLiveData(TPduView p, int aCols, std::string& why);
struct TPoint10 {
  double value = 0;
  uint16_t status = 0;
};
TPoint10 Point10At(TPduView p, int i);

// History file list (command 4): byte 3 the batch, bytes 4..5 the count m, then m
// entries of Time8 start and end.
struct TFileTimes {
  uint64_t begin = 0, end = 0;
};
bool ParseFileList(TPduView p, uint8_t& aBatch, std::vector<TFileTimes>& aFiles, std::string& why);

// History unit and record information (commands 5, 6): exactly 133 bytes.
const uint8_t* HisUnitInfoOf(TPduView p);
const uint8_t* HisRecInfoOf(TPduView p);
// History channel description (command 7): exactly 167 bytes; channel index from
// bytes 5..6, TChanInfoU from byte 7.
bool ParseHisChanInfo(TPduView p, uint16_t& aChan, const uint8_t*& aInfo);

// Error texts of a four-byte record information reply (untranslated source texts).
std::string RecInfoErrorText(int aCode);

// Expected size in bytes of a downloaded UHD file of `aChanNum` channels covering
// `aSeconds` at `aInterval` seconds per row; at least the header's size.
int64_t ExpectedFileSize(int64_t aSeconds, int aInterval, int aChanNum);

}  // namespace uhd

class TUhdDevice : public TQorProtocol {
 public:
  explicit TUhdDevice(TQorDevice* aQor) : TQorProtocol(aQor) {}

  void ExecCmd(int aStep) override;
  void DoRcvPDU(TPdu& aPDU) override;
  const char* ClassName() const override { return "TUhdDevice"; }
  uint8_t Batch() const { return FBatch; }

 private:
  void RcvReply(uint8_t aCmd, TPduView p) override;
  int StartHisProgress(const uint8_t* aUnit) override;
  void RcvChanInfo(TPduView p);
  void RcvLiveData(TPduView p);
  void RcvFileList(TPduView p);
  void RcvHisRecInfo(TPduView p);
  void RcvHisChanInfo(TPduView p);
  uint64_t RowOffset(int aChanNum, int64_t aRow) const override;
  void StoreRowCount(TRecFile& aFile, uint64_t aCount) override;
  int HisPos(const TRecFile& aFile) const override;
  // The downloaded share of the expected file size, in thousandths.
  int Position() const;

  uint8_t FBatch = 0;
  TRecInfoU FHisRec{};
};

}  // namespace qor
