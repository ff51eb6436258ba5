#include "device/uhd_device.h"

#include <cstring>

#include "core/i18n.h"
#include "core/text.h"

namespace qor {
namespace uhd {

using namespace pdu;

static TPdu EnqIdx(uint8_t aCmd, uint16_t aIdx) {
  TPdu p{kQorFn, kQorSub, aCmd};
  PutBE16(p, aIdx);
  return p;
}

TPdu EnqChanInfo(uint16_t aChan) { return EnqIdx(qcChanInfo, aChan); }
TPdu EnqData() { return EnqA(qcLiveData, 0); }
TPdu EnqFileList() { return EnqA(qcFileList, 0); }
TPdu EnqHisUnitInfo(uint16_t aFid) { return EnqIdx(qcHisUnitInfo, aFid); }

TPdu EnqHisRecInfo(uint16_t aFid, uint64_t aBegin, uint64_t aEnd) {
  TPdu p = EnqIdx(qcHisRecInfo, aFid);
  PutLE64(p, aBegin);
  PutLE64(p, aEnd);
  return p;
}

TPdu EnqHisChanInfo(uint16_t aFid, uint16_t aChan) {
  TPdu p = EnqIdx(qcHisChanInfo, aFid);
  PutBE16(p, aChan);
  return p;
}

TPdu EnqHisData(bool aRepeat) { return EnqA(qcHisData, aRepeat ? 1 : 0); }

bool ParseChanInfo(TPduView p, uint16_t& aChan, const uint8_t*& aInfo) {
  if (p.size() != 5 + kChanInfoSize || !IsQorReply(p, qcChanInfo)) return false;
  aChan = BE16(p, 3);
  aInfo = p.data() + 5;
  return true;
}

bool CheckLiveData(TPduView p, int aCols, std::string& why) {
  const size_t need = 4 + kPoint10Size * static_cast<size_t>(aCols < 0 ? 0 : aCols);
  if (p.size() < need) {
    why = Format("live data of %zu bytes, %zu needed for %d channels", p.size(), need, aCols);
    return false;
  }
  return true;
}

TPoint10 Point10At(TPduView p, int i) {
  const uint8_t* q = p.data() + 4 + kPoint10Size * static_cast<size_t>(i);
  TPoint10 pt;
  const uint64_t bits = LE64(q);
  std::memcpy(&pt.value, &bits, sizeof pt.value);
  pt.status = static_cast<uint16_t>(q[8] | q[9] << 8);
  return pt;
}

bool ParseFileList(TPduView p, uint8_t& aBatch, std::vector<TFileTimes>& aFiles, std::string& why) {
  if (p.size() < 6) {
    why = Format("file list reply of %zu bytes has no count", p.size());
    return false;
  }
  const size_t m = BE16(p, 4);
  if ((p.size() - 6) / 16 < m) {
    why = Format("file list announces %zu files but carries %zu bytes", m, p.size() - 6);
    return false;
  }
  aBatch = p[3];
  aFiles.assign(m, {});
  for (size_t i = 0; i < m; ++i) {
    aFiles[i].begin = LE64(p.data() + 6 + 16 * i);
    aFiles[i].end = LE64(p.data() + 14 + 16 * i);
  }
  return true;
}

const uint8_t* HisUnitInfoOf(TPduView p) { return p.size() == 5 + kUnitInfoSize ? p.data() + 5 : nullptr; }
const uint8_t* HisRecInfoOf(TPduView p) { return p.size() == 5 + kRecInfoSize ? p.data() + 5 : nullptr; }

bool ParseHisChanInfo(TPduView p, uint16_t& aChan, const uint8_t*& aInfo) {
  if (p.size() != 7 + kChanInfoSize) return false;
  aChan = BE16(p, 5);
  aInfo = p.data() + 7;
  return true;
}

std::string RecInfoErrorText(int aCode) {
  switch (aCode) {
    case 1: return N_("file id error!");
    case 2: return N_("start time out of range!");
    case 3: return N_("end time out of range!");
    case 4: return N_("start time is after than end time!");
    default: return Format("%d", aCode);
  }
}

int64_t ExpectedFileSize(int64_t aSeconds, int aInterval, int aChanNum) {
  // A zero interval or a reversed range counts no rows: the size is the header's,
  // never 0, so the progress scale derived from it is always defined.
  const int64_t rows = aInterval > 0 && aSeconds > 0 ? aSeconds / aInterval : 0;
  return (static_cast<int64_t>(aChanNum) * 10 + 10) * rows + static_cast<int64_t>(aChanNum) * 160 + 256;
}

}  // namespace uhd
}  // namespace qor
