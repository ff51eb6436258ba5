/*
 * Builds RTU and TCP request frames and recognises replies by their CRC or header length. Serial
 * chunks gather in TRtuAssembly, whose bytes are tested as one frame; when that fails,
 * NewestRtuFrameStart looks for a later frame behind an earlier one. No locking is done here.
 */
#include "link/modbus_frame.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/text.h"
#include "core/util.h"

namespace qor {

std::vector<uint8_t> EncodeRtuFrame(uint8_t aAddr, std::span<const uint8_t> aPDU) {
  std::vector<uint8_t> frame;
  frame.reserve(aPDU.size() + 3);
  frame.push_back(aAddr);
  frame.insert(frame.end(), aPDU.begin(), aPDU.end());
  uint8_t lo = 0, hi = 0;
  Crc16Modbus(frame.data(), frame.size(), lo, hi);
  frame.push_back(lo);
  frame.push_back(hi);
  return frame;
}

std::vector<uint8_t> EncodeTcpFrame(uint16_t aTid, uint8_t aAddr, std::span<const uint8_t> aPDU) {
  // The 16-bit length field also counts the unit id, so 0xFFFE PDU bytes give 0xFFFF, the largest
  // that fits.
  if (aPDU.size() > 0xFFFE) throw ERangeError(Format("PDU of %zu bytes is too long for Modbus TCP", aPDU.size()));
  const size_t len = aPDU.size() + 1;
  std::vector<uint8_t> frame(len + 6);
  frame[0] = static_cast<uint8_t>(aTid >> 8);
  frame[1] = static_cast<uint8_t>(aTid);
  frame[4] = static_cast<uint8_t>(len >> 8);
  frame[5] = static_cast<uint8_t>(len);
  frame[6] = aAddr;
  std::copy(aPDU.begin(), aPDU.end(), frame.begin() + 7);
  return frame;
}

bool IsRtuFrame(std::span<const uint8_t> aBuf) {
  if (aBuf.size() <= 5) return false;
  uint8_t lo = 0, hi = 0;
  Crc16Modbus(aBuf.data(), aBuf.size() - 2, lo, hi);
  return aBuf[aBuf.size() - 2] == lo && aBuf[aBuf.size() - 1] == hi;
}

// The length field counts what follows the 6 header bytes: 00 06 there means 12 in all.
int MbapFrameLength(const uint8_t* aHeader) { return aHeader[4] * 256 + aHeader[5] + 6; }

size_t NewestRtuFrameStart(const uint8_t* aBuf, size_t aLen) {
  uint16_t crc = 0xFFFF;
  for (size_t j = 0; j + 2 < aLen; ++j) {
    // crc covers aBuf[0, j): a frame of at least 6 bytes ends at j + 2 when the two
    // bytes there are its CRC.
    if (j >= 4 && aBuf[j] == (crc & 0xFF) && aBuf[j + 1] == (crc >> 8) && aBuf[j + 2] == aBuf[0]) {
      const size_t next = j + 2;
      if (IsRtuFrame({aBuf + next, aLen - next})) return next;
      // Three or more frames: the recursion steps past each one; 0 means the tail is not whole
      // yet, so scanning goes on.
      if (const size_t later = NewestRtuFrameStart(aBuf + next, aLen - next)) return next + later;
    }
    // Extending the CRC by one byte per step avoids recomputing it for every prefix.
    crc ^= aBuf[j];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return 0;
}

size_t TRtuAssembly::Append(const uint8_t* aData, size_t aSize) {
  size_t dropped = 0;
  if (aSize >= kSize) {
    dropped = len_ + aSize - kSize;
    std::memcpy(buf_.data(), aData + (aSize - kSize), kSize);
    len_ = kSize;
    return dropped;
  }
  if (len_ + aSize > kSize) {
    // With 4000 bytes held and 300 arriving, 75 are dropped and 3925 move down, filling the buffer
    // exactly.
    dropped = len_ + aSize - kSize;
    std::memmove(buf_.data(), buf_.data() + dropped, len_ - dropped);
    len_ -= dropped;
  }
  std::memcpy(buf_.data() + len_, aData, aSize);
  len_ += aSize;
  return dropped;
}

}  // namespace qor
