/*
 * Packs and unpacks the bytes of the requests and replies that both recorder kinds share. Most
 * requests come from EnqA with a command and one data byte; reply decoders test the length before
 * they return a pointer or view into the reply. Record fields are little-endian, while block
 * lengths are big-endian.
 */
#include "device/pdu.h"

#include "core/text.h"

namespace qor::pdu {

int32_t LE32(const uint8_t* p) {
  // Each byte is widened to unsigned before shifting, since a top byte of 0x80 or more shifted as
  // int would reach the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint64_t LE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void PutLE32(TPdu& pdu, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) pdu.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutLE64(TPdu& pdu, uint64_t v) {
  for (int i = 0; i < 8; ++i) pdu.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBE16(TPdu& pdu, uint16_t v) {
  pdu.push_back(static_cast<uint8_t>(v >> 8));
  pdu.push_back(static_cast<uint8_t>(v));
}

TPdu EnqA(uint8_t aSubCmd, uint8_t aData) { return {kQorFn, kQorSub, aSubCmd, aData}; }

TPdu EnqHeartBeat() { return {kQorFn, kQorSub, qcHeartBeat}; }

TPdu EnqUnitInfo() { return EnqA(qcUnitInfo, 0); }

TPdu EnqFileList() { return EnqA(qcFileList, 0); }

TPdu EnqHisData(bool aRepeat) { return EnqA(qcHisData, aRepeat ? 1 : 0); }

bool IsQorReply(TPduView p, uint8_t cmd) { return p.size() >= 3 && p[0] == kQorFn && p[2] == cmd; }

const uint8_t* UnitInfoOf(TPduView p) {
  // Bytes 1 and 3 are not examined: recorders fill them differently.
  return p.size() == 4 + kUnitInfoSize && IsQorReply(p, qcUnitInfo) ? p.data() + 4 : nullptr;
}

std::string UnitFileType(const uint8_t* unitInfo) {
  const char* tag = reinterpret_cast<const char*>(unitInfo + 38);
  // A tag that fills all 8 bytes has no terminating zero, so the scan needs its own limit.
  size_t n = 0;
  while (n < 8 && tag[n] != '\0') ++n;
  return std::string(tag, n);
}

static uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint16_t UnitChanNum(const uint8_t* unitInfo) { return LE16(unitInfo + 34); }
uint16_t UnitRecInterval(const uint8_t* unitInfo) { return LE16(unitInfo + 36); }
uint16_t UnitVersion(const uint8_t* unitInfo) { return LE16(unitInfo + 46); }

int RecInfoErrorCode(TPduView p) { return p.size() == 4 ? p[3] : -1; }

bool ParseDataBlock(TPduView p, TPduView& data, std::string& why) {
  if (p.size() < 5) {
    why = Format("data block reply of %zu bytes has no byte count", p.size());
    return false;
  }
  const size_t m = BE16(p, 3);
  // The subtraction cannot wrap after the check for 5 bytes above. Surplus bytes are cut off: with
  // m = 512, a reply of 520 bytes gives a view of 512.
  if (p.size() - 5 < m) {
    why = Format("data block announces %zu bytes but carries %zu", m, p.size() - 5);
    return false;
  }
  data = p.subspan(5, m);
  return true;
}

}  // namespace qor::pdu
