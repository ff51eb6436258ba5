#include "device/nhd_device.h"

#include <cstring>

#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/text.h"

namespace qor {
namespace nhd {

using namespace pdu;

TPdu EnqChanInfo(uint8_t aChan) { return EnqA(qcChanInfo, aChan); }

TPdu EnqData(uint16_t aVersion, int aChanNum) {
  // Version 1 recorders keep one raw register per channel from register $0100;
  // the others one Float4 (two registers) per channel from register 0.
  const int count = aVersion == 0 ? aChanNum * 2 : aChanNum;
  if (count < 0 || count > 0xFFFF) throw ERangeError(Format("register count %d out of range", count));
  TPdu p{0x04, static_cast<uint8_t>(aVersion == 1 ? 1 : 0), 0};
  PutBE16(p, static_cast<uint16_t>(count));
  return p;
}

TPdu EnqSumData() { return EnqA(qcSumData, 0); }
TPdu EnqFileList() { return EnqA(qcFileList, 0); }
TPdu EnqHisUnitInfo(uint8_t aFid) { return EnqA(qcHisUnitInfo, aFid); }

TPdu EnqHisRecInfo(uint8_t aFid, int32_t aBegin, int32_t aEnd) {
  TPdu p = EnqA(qcHisRecInfo, aFid);
  PutLE32(p, aBegin);
  PutLE32(p, aEnd);
  return p;
}

TPdu EnqHisChanInfo(uint8_t aFid, uint8_t aChan) {
  TPdu p = EnqA(qcHisChanInfo, aFid);
  p.push_back(aChan);
  return p;
}

TPdu EnqHisSumData(uint8_t aFid) { return EnqA(qcHisSumData, aFid); }
TPdu EnqHisData(bool aRepeat) { return EnqA(qcHisData, aRepeat ? 1 : 0); }

TLiveFill ClassifyLiveData(TPduView p, uint16_t aVersion, int aCols) {
  if (p.size() < 2) return TLiveFill::Ignore;
  // The byte count is one byte; a recorder of more than 63 (version 0) or 127
  // (version 1) channels sends its low byte, so the count is compared modulo 256.
  if (((p.size() - 2) & 0xFF) != p[1]) return TLiveFill::Ignore;
  const size_t cols = aCols < 0 ? 0 : static_cast<size_t>(aCols);
  if (aVersion == 0 && p.size() == 4 * cols + 2) return TLiveFill::Float4;
  if (aVersion == 1 && p.size() == 2 * cols + 2) return TLiveFill::Raw16;
  return TLiveFill::Unchanged;
}

float Float4(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 |
                        static_cast<uint32_t>(p[0]) << 8 | p[1];
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

float Float4At(TPduView p, int i) { return Float4(p.data() + 2 + 4 * static_cast<size_t>(i)); }

uint16_t Raw16At(TPduView p, int i) { return BE16(p, 2 + 2 * static_cast<size_t>(i)); }

const uint8_t* ChanInfoOf(TPduView p) {
  return p.size() == 4 + kChanInfoSize && IsQorReply(p, qcChanInfo) ? p.data() + 4 : nullptr;
}

bool ParseSumData(TPduView p, int& aCount, const uint8_t*& aAccums, std::string& why) {
  if (p.size() < 4) {
    why = Format("accumulation reply of %zu bytes has no count", p.size());
    return false;
  }
  const size_t m = p[3];
  if (m > kMaxSumAccums) {
    why = Format("accumulation count %zu above %zu", m, kMaxSumAccums);
    return false;
  }
  if (p.size() < 4 + m * kSumAccumSize) {
    why = Format("accumulation count %zu but only %zu bytes", m, p.size() - 4);
    return false;
  }
  aCount = static_cast<int>(m);
  aAccums = p.data() + 4;
  return true;
}

bool ParseFileList(TPduView p, std::vector<TFileTimes>& aFiles, std::string& why) {
  if (p.size() < 4) {
    why = Format("file list reply of %zu bytes has no count", p.size());
    return false;
  }
  const size_t m = p[3];
  if (p.size() < 4 + m * 8) {
    why = Format("file list announces %zu files but carries %zu bytes", m, p.size() - 4);
    return false;
  }
  aFiles.assign(m, {});
  for (size_t i = 0; i < m; ++i) {
    aFiles[i].begin = LE32(p.data() + 4 + 8 * i);
    aFiles[i].end = LE32(p.data() + 8 + 8 * i);
  }
  return true;
}

const uint8_t* HisUnitInfoOf(TPduView p) { return p.size() == 4 + kUnitInfoSize ? p.data() + 4 : nullptr; }
const uint8_t* HisRecInfoOf(TPduView p) { return p.size() == 4 + kRecInfoSize ? p.data() + 4 : nullptr; }
const uint8_t* HisChanInfoOf(TPduView p) { return p.size() == 5 + kChanInfoSize ? p.data() + 5 : nullptr; }

const uint8_t* HisSumDataOf(TPduView p, std::string& why) {
  if (p.size() < 4 + kSumDataSize) {
    why = Format("history accumulation reply of %zu bytes, %zu needed", p.size(), 4 + kSumDataSize);
    return nullptr;
  }
  return p.data() + 4;
}

std::string RecInfoErrorText(int aCode) {
  switch (aCode) {
    case 1: return N_("file id error!");
    case 2: return N_("start time out of range!");
    case 3: return N_("end time out of range!");
    default: return Format("%d", aCode);
  }
}

}  // namespace nhd
}  // namespace qor
