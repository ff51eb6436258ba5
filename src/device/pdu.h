// Request and reply PDUs shared by both recorder kinds, and the bounds-checked byte
// access every decoder of this folder goes through. A PDU is what the link hands
// over: function code first, no address, no CRC or TCP header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "record/rec_types.h"

namespace qor {

using TPdu = std::vector<uint8_t>;
using TPduView = std::span<const uint8_t>;

namespace pdu {

// The recorders' private function and its sub-function byte.
constexpr uint8_t kQorFn = 0x41;
constexpr uint8_t kQorSub = 0xFD;

// Command bytes of the private function (byte 2 of requests and replies).
enum TQorCmd : uint8_t {
  qcHeartBeat = 0,
  qcUnitInfo = 1,
  qcChanInfo = 2,
  qcSumData = 3,
  qcFileList = 4,
  qcHisUnitInfo = 5,
  qcHisRecInfo = 6,
  qcHisChanInfo = 7,
  qcHisSumData = 8,
  qcHisData = 9,
  qcLiveData = 10,
};

// The records travel in the byte layout of the record files.
constexpr size_t kUnitInfoSize = sizeof(TUnitInfo);
constexpr size_t kRecInfoSize = sizeof(TRecInfo);
constexpr size_t kChanInfoSize = sizeof(TChanInfo);
constexpr size_t kSumDataSize = sizeof(TSumData);
constexpr size_t kSumAccumSize = sizeof(TSumAccum);
constexpr size_t kMaxSumAccums = std::extent_v<decltype(TSumData::Accums)>;
constexpr size_t kPoint10Size = sizeof(TChPointU);
// One size serves both kinds.
static_assert(sizeof(TRecInfoU) == kRecInfoSize && sizeof(TChanInfoU) == kChanInfoSize);

inline uint16_t BE16(TPduView p, size_t at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); }
int32_t LE32(const uint8_t* p);
uint64_t LE64(const uint8_t* p);
void PutLE32(TPdu& pdu, int32_t v);
void PutLE64(TPdu& pdu, uint64_t v);
void PutBE16(TPdu& pdu, uint16_t v);

// 41 FD aSubCmd aData.
TPdu EnqA(uint8_t aSubCmd, uint8_t aData);
// 41 FD 00: the TCP keep-alive ("EnqHS").
TPdu EnqHeartBeat();
// 41 FD 01 00 ("EnqU").
TPdu EnqUnitInfo();
// The requests both kinds make alike: 41 FD 04 00, the history file list ("HL"), and
// 41 FD 09 r, the next data block of a download, r = 1 when repeated ("HD").
TPdu EnqFileList();
TPdu EnqHisData(bool aRepeat);

// A private-function reply carrying command `cmd` (bytes 0 and 2); false for
// anything shorter than three bytes.
bool IsQorReply(TPduView p, uint8_t cmd);
// The 128 bytes of TUnitInfo of a unit information reply; only a reply of exactly
// 132 bytes is usable, anything else gives nullptr.
const uint8_t* UnitInfoOf(TPduView p);
// FileType of a TUnitInfo as text, up to the first zero byte of its 8 bytes.
std::string UnitFileType(const uint8_t* unitInfo);
// ChanNum, RecInterval and Version of a TUnitInfo (little-endian fields).
uint16_t UnitChanNum(const uint8_t* unitInfo);
uint16_t UnitRecInterval(const uint8_t* unitInfo);
uint16_t UnitVersion(const uint8_t* unitInfo);

// Byte 3 of a four-byte history record information reply: its error code, or -1
// when the reply is not that short form.
int RecInfoErrorCode(TPduView p);

// History data block (command 9), both kinds: bytes 3..4 the byte count m
// (big-endian), then m bytes. False with the reason when the PDU is shorter than
// its count announces.
bool ParseDataBlock(TPduView p, TPduView& data, std::string& why);

}  // namespace pdu
}  // namespace qor
