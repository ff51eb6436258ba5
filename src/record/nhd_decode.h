// Decoding of NHD rows: raw words to engineering values, alarm and break bits, for
// whole blocks at a time. The result is bit for bit that of TNhdChan::RawToEU.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/rec_types.h"

namespace qor {

class TNhdChan;

// The scales of a file's channels, one array per quantity, so that a row's
// conversion runs over contiguous arrays.
struct TNhdScales {
  int n = 0;            // channels
  double fs = 65535.0;  // full scale: 65534 in Version 1 files, else 65535
  int breakWord = -1;   // raw word of a break: 65535 in Version 1 files, else none
  // raw / fs as raw * q1 + raw * q2 (see MakeNhdScales); false: by division.
  bool split = false;
  double q1 = 0, q2 = 0;
  alignas(64) double lo[kMaxChannels];
  alignas(64) double span[kMaxChannels];
  alignas(64) double almL[kMaxChannels];
  alignas(64) double almH[kMaxChannels];
  // The same scales along the stream of 10-byte units a block's rows make in memory
  // (each row: its Tick and Status as one unit, then its n points), n + 1 units a
  // row, indexed by the unit's place in its row and running on for 32 units past
  // the row's end: place 0 (the row head) has lo = span = 0, which decodes to 0,
  // and no alarm. headLanes[p]: which of 32 units from place
  // p on are row heads (bit i for unit p + i); spread[p]: for each of these 32
  // units that is a point, which of the next raw words is its own.
  alignas(64) double loX[kMaxChannels + 1 + 32];
  alignas(64) double spanX[kMaxChannels + 1 + 32];
  // The alarm as raw words: a point is in alarm when its raw word lies below
  // okLoX or above okHiX (the value is monotonic in the raw word, so the words of
  // values inside the limits form one range). A row head never is.
  alignas(64) uint16_t okLoX[kMaxChannels + 1 + 32];
  alignas(64) uint16_t okHiX[kMaxChannels + 1 + 32];
  uint32_t headLanes[kMaxChannels + 1];
  alignas(64) uint16_t spread[kMaxChannels + 1][32];
};

// The scales of n channels (each as RawToEU reads it) in a file of that Version.
void MakeNhdScales(TNhdScales& aScales, const TNhdChan* const* aChans, int n, uint16_t aVersion);

enum class TNhdDecodePath {
  Fastest,   // the widest vector units the processor has
  Avx512,    // 32 points or row heads at a time (x86-64 with AVX-512 F, BW, DQ, VL and VBMI)
  Avx2,      // four channels at a time (x86-64 with AVX2)
  Baseline,  // what every processor has
};

// Whether this processor (and build) has the path; Fastest and Baseline always.
bool NhdDecodePathAvailable(TNhdDecodePath aPath);

// Decodes `rows` rows of raw words (n little-endian words each, back to back) into
// whole rows laid out aRowLen bytes apart from aFirstRow: row k gets Tick aTicks[k],
// Status 0 and its n points. A path the processor lacks falls back to Baseline.
// The fastest path wants rows back to back (aRowLen = RowLen(n)) from a 64-byte
// boundary, as TDataBlock keeps them; other layouts take a slower path.
void DecodeNhdRows(const TNhdScales& aScales, const uint8_t* aRaw, int rows, const double* aTicks, TChRow* aFirstRow,
                   size_t aRowLen, TNhdDecodePath aPath = TNhdDecodePath::Fastest);

}  // namespace qor
