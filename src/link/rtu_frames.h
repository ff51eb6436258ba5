// Splitting serial replies that arrived back to back into their frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// Where the newest of two or more whole frames of one station begins when they
// arrived back to back (a late reply to a request, then the reply to the same
// request sent again), or 0. Every frame must carry its own CRC and the station's
// address, so a stray CRC match inside one frame does not split it.
size_t NewestRtuFrameStart(const uint8_t* aBuf, size_t aLen);

}  // namespace qor
