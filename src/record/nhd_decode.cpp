#include "record/nhd_decode.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "record/rec_chan.h"

namespace qor {

namespace {

// raw / fs without a division. For fs = 2^16 - 1 the quotient is the 16 bits of raw
// repeated without end behind the binary point; for fs = 2^16 - 2 = 2 (2^15 - 1)
// it is raw / 2 repeated every 15 bits. Each constant below holds three periods,
// so both products are exact (at most 48 significant bits), and their sum rounds
// once, the way the division does: the rest of the endless tail is far too small
// to reach a rounding boundary. Whether the sum equals the division is checked on
// first use for every raw word; if it ever did not, the division is used.
struct TSplit {
  double q1, q2;
  bool exact;
};

TSplit CheckedSplit(double fs, int p) {
  const double q1 = std::ldexp(1.0, -16) + std::ldexp(1.0, -16 - p) + std::ldexp(1.0, -16 - 2 * p);
  const double q2 = std::ldexp(1.0, -16 - 3 * p) + std::ldexp(1.0, -16 - 4 * p) + std::ldexp(1.0, -16 - 5 * p);
  bool exact = true;
  for (int w = 0; w <= 65535 && exact; ++w) {
    const double d = static_cast<double>(w);
    const double quotient = d / fs;
    const double split = d * q1 + d * q2;
    exact = std::memcmp(&quotient, &split, sizeof(double)) == 0;
  }
  return {q1, q2, exact};
}

}  // namespace

void MakeNhdScales(TNhdScales& aScales, const TNhdChan* const* aChans, int n, uint16_t aVersion) {
  static const TSplit v0 = CheckedSplit(65535.0, 16);
  static const TSplit v1 = CheckedSplit(65534.0, 15);
  const TSplit& q = aVersion == 1 ? v1 : v0;
  aScales.n = n;
  aScales.fs = aVersion == 1 ? 65534.0 : 65535.0;
  aScales.breakWord = aVersion == 1 ? 65535 : -1;
  aScales.split = q.exact;
  aScales.q1 = q.q1;
  aScales.q2 = q.q2;
  for (int c = 0; c < n; ++c) {
    double lo = 0;
    double hi = 0;
    aChans[c]->GetRange(lo, hi, false);
    aScales.lo[c] = lo;
    aScales.span[c] = hi - lo;
    aScales.almL[c] = aChans[c]->LimitVal(lifAlmL);
    aScales.almH[c] = aChans[c]->LimitVal(lifAlmH);
  }
}

namespace {

// Interleaves values and statuses into the packed 10-byte points of one row. With
// SSE2 each point is one 16-byte store of value and status, whose last 6 bytes the
// next point's store overwrites; the row's last point is stored exactly, so nothing
// beyond the row is touched.
[[gnu::always_inline]] inline void StorePoints(uint8_t* __restrict p, int n, const double* __restrict aVals,
                                               const int64_t* __restrict aSts) {
  int c = 0;
#if defined(__SSE2__)
  for (; c + 2 < n; c += 2, p += 2 * sizeof(TChPointU)) {
    const __m128i v = _mm_castpd_si128(_mm_load_pd(aVals + c));
    const __m128i st = _mm_load_si128(reinterpret_cast<const __m128i*>(aSts + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi64(v, st));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + sizeof(TChPointU)), _mm_unpackhi_epi64(v, st));
  }
#endif
  for (; c < n; ++c, p += sizeof(TChPointU)) {
    const uint16_t st = static_cast<uint16_t>(aSts[c]);
    std::memcpy(p, &aVals[c], sizeof(double));
    std::memcpy(p + sizeof(double), &st, sizeof(uint16_t));
  }
}

// TNhdChan::RawToEU for each row: lo + (raw / fs) * (hi - lo), the alarm bit when
// the value lies outside [AlmL, AlmH] (a comparison with a NaN is false in both
// forms), the break bit for the break word. raw / fs is the same double whether
// divided or split (kSplit, see CheckedSplit); the rest are the same operations on
// the same doubles in the same order, so each value is bit for bit the one RawToEU
// gives. IEEE multiplication and addition round alike in vector and scalar units,
// and no fused multiply-add is enabled for this code (the wide path asks for AVX2
// only, which does not bring FMA with it).
//
// Each step is its own loop over the channels of a row, without branches or calls,
// so the compiler runs it on several channels at once; the last loop interleaves
// values and statuses into the packed 10-byte points.
template <bool kSplit>
[[gnu::always_inline]] inline void DecodeBody(const TNhdScales& s, const uint8_t* __restrict aRaw, int rows,
                                              uint8_t* __restrict aDst, size_t aRowLen) {
  const int n = s.n;
  const double fs = s.fs;
  const double q1 = s.q1;
  const double q2 = s.q2;
  const int brk = s.breakWord;
  const double* __restrict lo = s.lo;
  const double* __restrict span = s.span;
  const double* __restrict almL = s.almL;
  const double* __restrict almH = s.almH;
  alignas(64) int32_t words[kMaxChannels];
  alignas(64) double vals[kMaxChannels];
  alignas(64) int64_t sts[kMaxChannels];
  for (int k = 0; k < rows; ++k, aRaw += 2 * static_cast<size_t>(n), aDst += aRowLen) {
    for (int c = 0; c < n; ++c) words[c] = LoadLE<uint16_t>(aRaw + 2 * c);
    if constexpr (kSplit) {
      for (int c = 0; c < n; ++c) {
        const double w = static_cast<double>(words[c]);
        vals[c] = lo[c] + (w * q1 + w * q2) * span[c];
      }
    } else {
      for (int c = 0; c < n; ++c) vals[c] = lo[c] + (static_cast<double>(words[c]) / fs) * span[c];
    }
    for (int c = 0; c < n; ++c)
      sts[c] = ((vals[c] < almL[c]) | (vals[c] > almH[c])) * kAlarmBit | (words[c] == brk) * kBreakBit;
    StorePoints(aDst, n, vals, sts);
  }
}

void DecodeBaseline(const TNhdScales& s, const uint8_t* aRaw, int rows, uint8_t* aDst, size_t aRowLen) {
  if (s.split)
    DecodeBody<true>(s, aRaw, rows, aDst, aRowLen);
  else
    DecodeBody<false>(s, aRaw, rows, aDst, aRowLen);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QOR_NHD_WIDE 1

// The wide forms of DecodeBody<true>, four or eight channels at a time in
// registers: the same operations on the same doubles (mul, mul, add for raw / fs;
// mul, add for the value; ordered compares for the alarm). A group of four packed
// points (40 bytes) is put together as five 64-bit words from the values v and
// statuses s with shifts:
//   v0 | s0 + v1<<16 | v1>>48 + s1<<16 + v2<<32 | v2>>32 + s2<<32 + v3<<48 | v3>>16 + s3<<48
// that is word i = x[i] + y[i - 1] and word 4 = y[3] with x = v << (0, 16, 32, 48)
// and y = (v >> (64, 48, 32, 16)) + (s << (0, 16, 32, 48)), stored as exactly the
// group's bytes.

// One point by the scalar form of the same operations.
[[gnu::always_inline]] inline void DecodeOneSplit(const TNhdScales& s, const uint8_t* aRaw, int c, uint8_t* p) {
  const int word = LoadLE<uint16_t>(aRaw + 2 * c);
  const double w = static_cast<double>(word);
  const double v = s.lo[c] + (w * s.q1 + w * s.q2) * s.span[c];
  const uint16_t st =
      static_cast<uint16_t>(((v < s.almL[c]) | (v > s.almH[c])) * kAlarmBit | (word == s.breakWord) * kBreakBit);
  std::memcpy(p, &v, sizeof(double));
  std::memcpy(p + sizeof(double), &st, sizeof(uint16_t));
}

// Channels c..c + 3 of one row into the 40 bytes at p.
[[gnu::target("avx2"), gnu::always_inline]] inline void DecodeFourAvx2(const TNhdScales& s, const uint8_t* aRaw, int c,
                                                                      uint8_t* p) {
  const __m128i w16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aRaw + 2 * c));
  const __m256d w = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(w16));
  const __m256d q = _mm256_add_pd(_mm256_mul_pd(w, _mm256_set1_pd(s.q1)), _mm256_mul_pd(w, _mm256_set1_pd(s.q2)));
  const __m256d v = _mm256_add_pd(_mm256_load_pd(s.lo + c), _mm256_mul_pd(q, _mm256_load_pd(s.span + c)));
  const __m256d out = _mm256_or_pd(_mm256_cmp_pd(v, _mm256_load_pd(s.almL + c), _CMP_LT_OQ),
                                   _mm256_cmp_pd(v, _mm256_load_pd(s.almH + c), _CMP_GT_OQ));
  const __m256i brk = _mm256_cmpeq_epi64(_mm256_cvtepu16_epi64(w16), _mm256_set1_epi64x(s.breakWord));
  const __m256i st = _mm256_or_si256(_mm256_and_si256(_mm256_castpd_si256(out), _mm256_set1_epi64x(kAlarmBit)),
                                     _mm256_and_si256(brk, _mm256_set1_epi64x(kBreakBit)));
  const __m256i up = _mm256_setr_epi64x(0, 16, 32, 48);
  const __m256i vi = _mm256_castpd_si256(v);
  const __m256i x = _mm256_sllv_epi64(vi, up);
  // A shift count of 64 gives 0.
  const __m256i y = _mm256_or_si256(_mm256_srlv_epi64(vi, _mm256_setr_epi64x(64, 48, 32, 16)), _mm256_sllv_epi64(st, up));
  const __m256i t =
      _mm256_blend_epi32(_mm256_permute4x64_epi64(y, _MM_SHUFFLE(2, 1, 0, 3)), _mm256_setzero_si256(), 0x03);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(x, t));
  // The last 8 bytes sit at any alignment: copied, not stored as a double.
  const int64_t tail = _mm_extract_epi64(_mm256_extracti128_si256(y, 1), 1);
  std::memcpy(p + 32, &tail, sizeof(tail));
}

[[gnu::target("avx2")]] void DecodeSplitAvx2(const TNhdScales& s, const uint8_t* aRaw, int rows, uint8_t* aDst,
                                             size_t aRowLen) {
  const int n = s.n;
  for (int k = 0; k < rows; ++k, aRaw += 2 * static_cast<size_t>(n), aDst += aRowLen) {
    uint8_t* p = aDst;
    int c = 0;
    for (; c + 4 <= n; c += 4, p += 4 * sizeof(TChPointU)) DecodeFourAvx2(s, aRaw, c, p);
    for (; c < n; ++c, p += sizeof(TChPointU)) DecodeOneSplit(s, aRaw, c, p);
  }
}

// GCC 12 reports the undefined pass-through operands inside its own AVX-512
// intrinsics as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Eight channels at a time: the statuses as eight 16-bit words, then the 80 bytes
// of the eight points picked byte by byte from values and statuses (point i, byte
// r < 8: value byte 8i + r; r = 8, 9: status byte 2i + r - 8, table index 64 + ...).
struct TInterleave80 {
  alignas(64) uint8_t idx[128];
  constexpr TInterleave80() : idx{} {
    for (int j = 0; j < 80; ++j) {
      const int i = j / 10, r = j % 10;
      idx[j] = static_cast<uint8_t>(r < 8 ? 8 * i + r : 64 + 2 * i + (r - 8));
    }
  }
};
constexpr TInterleave80 kInterleave80;

[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void DecodeSplitAvx512(const TNhdScales& s,
                                                                               const uint8_t* aRaw, int rows,
                                                                               uint8_t* aDst, size_t aRowLen) {
  const int n = s.n;
  const __m512d q1 = _mm512_set1_pd(s.q1);
  const __m512d q2 = _mm512_set1_pd(s.q2);
  const __m128i breakWord = _mm_set1_epi16(static_cast<int16_t>(s.breakWord));
  const bool hasBreak = s.breakWord >= 0;
  const __m512i idx0 = _mm512_load_si512(kInterleave80.idx);
  const __m512i idx1 = _mm512_load_si512(kInterleave80.idx + 64);
  for (int k = 0; k < rows; ++k, aRaw += 2 * static_cast<size_t>(n), aDst += aRowLen) {
    uint8_t* p = aDst;
    int c = 0;
    for (; c + 8 <= n; c += 8, p += 8 * sizeof(TChPointU)) {
      const __m128i w16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aRaw + 2 * c));
      const __m512d w = _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(w16));
      const __m512d q = _mm512_add_pd(_mm512_mul_pd(w, q1), _mm512_mul_pd(w, q2));
      const __m512d v = _mm512_add_pd(_mm512_load_pd(s.lo + c), _mm512_mul_pd(q, _mm512_load_pd(s.span + c)));
      const __mmask8 alarm = _mm512_cmp_pd_mask(v, _mm512_load_pd(s.almL + c), _CMP_LT_OQ) |
                             _mm512_cmp_pd_mask(v, _mm512_load_pd(s.almH + c), _CMP_GT_OQ);
      const __mmask8 brk = hasBreak ? _mm_cmpeq_epi16_mask(w16, breakWord) : __mmask8{0};
      const __m128i st = _mm_or_si128(_mm_maskz_set1_epi16(alarm, kAlarmBit), _mm_maskz_set1_epi16(brk, kBreakBit));
      const __m512i vi = _mm512_castpd_si512(v);
      const __m512i sti = _mm512_castsi128_si512(st);
      _mm512_storeu_si512(p, _mm512_permutex2var_epi8(vi, idx0, sti));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 64),
                       _mm512_castsi512_si128(_mm512_permutex2var_epi8(vi, idx1, sti)));
    }
    for (; c + 4 <= n; c += 4, p += 4 * sizeof(TChPointU)) DecodeFourAvx2(s, aRaw, c, p);
    for (; c < n; ++c, p += sizeof(TChPointU)) DecodeOneSplit(s, aRaw, c, p);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

[[gnu::target("avx2")]] void DecodeAvx2(const TNhdScales& s, const uint8_t* aRaw, int rows, uint8_t* aDst,
                                        size_t aRowLen) {
  DecodeBody<false>(s, aRaw, rows, aDst, aRowLen);
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool HasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }();
  return has;
}
#endif

}  // namespace

bool NhdDecodePathAvailable(TNhdDecodePath aPath) {
  switch (aPath) {
#ifdef QOR_NHD_WIDE
    case TNhdDecodePath::Avx512: return HasAvx512();
    case TNhdDecodePath::Avx2: return HasAvx2();
#else
    case TNhdDecodePath::Avx512:
    case TNhdDecodePath::Avx2: return false;
#endif
    default: return true;
  }
}

void DecodeNhdRows(const TNhdScales& aScales, const uint8_t* aRaw, int rows, TChRow* aFirstRow, size_t aRowLen,
                   TNhdDecodePath aPath) {
  if (rows <= 0 || aScales.n <= 0) return;
  uint8_t* dst = reinterpret_cast<uint8_t*>(aFirstRow) + offsetof(TChRow, cp);
  if (aPath == TNhdDecodePath::Fastest)
    aPath = NhdDecodePathAvailable(TNhdDecodePath::Avx512) ? TNhdDecodePath::Avx512
            : NhdDecodePathAvailable(TNhdDecodePath::Avx2) ? TNhdDecodePath::Avx2
                                                           : TNhdDecodePath::Baseline;
  if (!NhdDecodePathAvailable(aPath)) aPath = TNhdDecodePath::Baseline;
#ifdef QOR_NHD_WIDE
  if (aPath == TNhdDecodePath::Avx512 || aPath == TNhdDecodePath::Avx2) {
    if (!aScales.split)
      DecodeAvx2(aScales, aRaw, rows, dst, aRowLen);
    else if (aPath == TNhdDecodePath::Avx512)
      DecodeSplitAvx512(aScales, aRaw, rows, dst, aRowLen);
    else
      DecodeSplitAvx2(aScales, aRaw, rows, dst, aRowLen);
    return;
  }
#endif
  DecodeBaseline(aScales, aRaw, rows, dst, aRowLen);
}

}  // namespace qor
