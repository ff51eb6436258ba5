// The Modbus framing of the link, with no thread and no transport: RTU frames
// (address, PDU, CRC-16) on serial lines, Modbus TCP frames (the 7-byte header,
// then the PDU) on TCP, and the serial receive buffer that chunks are assembled in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qor {

// Address, PDU, CRC-16/MODBUS of both (low byte first).
std::vector<uint8_t> EncodeRtuFrame(uint8_t aAddr, std::span<const uint8_t> aPDU);
// Transaction id and length (big-endian), protocol id 0, unit id, PDU.
std::vector<uint8_t> EncodeTcpFrame(uint16_t aTid, uint8_t aAddr, std::span<const uint8_t> aPDU);
// A complete RTU frame: more than 5 bytes whose last two are the CRC of the rest.
bool IsRtuFrame(std::span<const uint8_t> aBuf);
// The whole length of the Modbus TCP frame that starts with this 6-byte header.
int MbapFrameLength(const uint8_t* aHeader);

// Where the newest of two or more whole frames of one station begins when they
// arrived back to back (a late reply to a request, then the reply to the same
// request sent again), or 0. Every frame must carry its own CRC and the station's
// address, so a stray CRC match inside one frame does not split it.
size_t NewestRtuFrameStart(const uint8_t* aBuf, size_t aLen);

// The serial receive assembly buffer (FAck, FAckLen): chunks are appended until
// they form a frame. When more bytes arrive than it holds without forming one,
// the oldest are dropped: a frame can only start at the newest bytes.
class TRtuAssembly {
 public:
  static constexpr size_t kSize = 4225;
  void Clear() { len_ = 0; }
  // Appends a chunk; returns how many of the oldest bytes had to be dropped.
  size_t Append(const uint8_t* aData, size_t aSize);
  size_t Length() const { return len_; }
  const uint8_t* Data() const { return buf_.data(); }
  bool Complete() const { return IsRtuFrame({buf_.data(), len_}); }

 private:
  std::array<uint8_t, kSize> buf_{};
  size_t len_ = 0;
};

}  // namespace qor
