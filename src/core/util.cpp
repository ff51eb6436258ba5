/*
 * Turns raw bytes into readable hex and computes the Modbus checksum from a table built at compile
 * time.
 */
#include "core/util.h"

#include <array>

namespace qor {

std::string BytesToHex(const void* data, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Without this exit, count * 3 - 1 would wrap around to a huge size; three bytes need 8
  // characters.
  if (count == 0) return out;
  out.reserve(count * 3 - 1);
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < count; ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0x0F]);
  }
  return out;
}

namespace {
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // Each entry holds the result of eight single-bit steps, so the checksum loop needs one lookup
    // per byte.
    uint16_t crc = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();
}  // namespace

uint16_t Crc16Modbus(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  // One zero byte looks up entry 0xFF and gives 0x40BF; with no bytes the result stays 0xFFFF.
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ p[i]) & 0xFF]);
  return crc;
}

void Crc16Modbus(const void* data, size_t count, uint8_t& crcLo, uint8_t& crcHi) {
  const uint16_t crc = Crc16Modbus(data, count);
  crcLo = static_cast<uint8_t>(crc & 0xFF);
  crcHi = static_cast<uint8_t>(crc >> 8);
}

}  // namespace qor
