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
  int n = 0;             // channels
  double fs = 65535.0;   // full scale: 65534 in Version 1 files, else 65535
  int breakWord = -1;    // raw word of a break: 65535 in Version 1 files, else none
  // raw / fs as raw * q1 + raw * q2 (see MakeNhdScales); false: by division.
  bool split = false;
  double q1 = 0, q2 = 0;
  alignas(64) double lo[kMaxChannels];
  alignas(64) double span[kMaxChannels];
  alignas(64) double almL[kMaxChannels];
  alignas(64) double almH[kMaxChannels];
};

// The scales of n channels (each as RawToEU reads it) in a file of that Version.
void MakeNhdScales(TNhdScales& aScales, const TNhdChan* const* aChans, int n, uint16_t aVersion);

enum class TNhdDecodePath {
  Fastest,   // the widest vector units the processor has
  Avx512,    // eight channels at a time (x86-64 with AVX-512 F, BW, VL and VBMI)
  Avx2,      // four channels at a time (x86-64 with AVX2)
  Baseline,  // what every processor has
};

// Whether this processor (and build) has the path; Fastest and Baseline always.
bool NhdDecodePathAvailable(TNhdDecodePath aPath);

// Decodes `rows` rows of raw words (n little-endian words each, back to back) into
// the points of rows laid out aRowLen bytes apart from aFirstRow (Tick and Status
// are left alone). A path the processor lacks falls back to Baseline.
void DecodeNhdRows(const TNhdScales& aScales, const uint8_t* aRaw, int rows, TChRow* aFirstRow, size_t aRowLen,
                   TNhdDecodePath aPath = TNhdDecodePath::Fastest);

}  // namespace qor
