// Small helpers of the link and the logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qor {

// Each byte as two upper-case hex digits, separated by one blank ("01 AB 7F").
std::string BytesToHex(const void* data, size_t count);

// CRC-16/MODBUS (reflected $A001, initial $FFFF, no final XOR), table driven.
// lo is the byte sent first in a frame.
void Crc16Modbus(const void* data, size_t count, uint8_t& crcLo, uint8_t& crcHi);
uint16_t Crc16Modbus(const void* data, size_t count);

}  // namespace qor
