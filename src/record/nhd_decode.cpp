#include "record/nhd_decode.h"

#include <algorithm>
#include <bit>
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
    // Bit for bit: the split must give exactly the division's double, sign of zero included.
    exact =
        std::memcmp(&quotient, &split, sizeof(double)) == 0;  // NOLINT(bugprone-suspicious-memory-comparison): as said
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
  // The raw words whose values lie inside the limits. The value is lo + q * span
  // with q = raw / fs rounded, and each of these steps rounds monotonically, so the
  // value never falls as the word rises when span >= 0 and never rises when span < 0
  // (a NaN limit compares false, as in the value's own comparisons): the words below
  // AlmL form one end of 0..65535, those above AlmH the other, and the rest one
  // range, found by halving.
  uint16_t okLo[kMaxChannels];
  uint16_t okHi[kMaxChannels];
  for (int c = 0; c < n; ++c) {
    const auto value = [&](int w) {
      const double d = static_cast<double>(w);
      return aScales.lo[c] + (aScales.split ? d * aScales.q1 + d * aScales.q2 : d / aScales.fs) * aScales.span[c];
    };
    const double almL = aScales.almL[c];
    const double almH = aScales.almH[c];
    const bool rising = !(aScales.span[c] < 0);
    const auto low = [&](int w) { return value(w) < almL; };
    const auto high = [&](int w) { return value(w) > almH; };
    // The first word of 0..65536 at which a falling predicate turns false.
    const auto firstFalse = [](auto pred) {
      int a = 0, b = 65536;
      while (a < b) {
        const int m = (a + b) / 2;
        if (pred(m))
          a = m + 1;
        else
          b = m;
      }
      return a;
    };
    // In alarm below `from` and from `to` on.
    const int from = rising ? firstFalse(low) : firstFalse(high);
    const int to = rising ? firstFalse([&](int w) { return !high(w); }) : firstFalse([&](int w) { return !low(w); });
    if (from >= to) {  // every word in alarm
      okLo[c] = 1;
      okHi[c] = 0;
    } else {
      okLo[c] = static_cast<uint16_t>(from);
      okHi[c] = static_cast<uint16_t>(to - 1);
    }
  }
  const int units = n + 1;
  for (int t = 0; t < units + 32; ++t) {
    const int c = t % units - 1;
    aScales.loX[t] = c < 0 ? 0.0 : aScales.lo[c];
    aScales.spanX[t] = c < 0 ? 0.0 : aScales.span[c];
    aScales.okLoX[t] = c < 0 ? 0 : okLo[c];
    aScales.okHiX[t] = c < 0 ? 65535 : okHi[c];
  }
  for (int p = 0; p < units; ++p) {
    uint32_t heads = 0;
    int word = 0;
    for (int i = 0; i < 32; ++i) {
      const bool head = (p + i) % units == 0;
      heads |= static_cast<uint32_t>(head) << i;
      aScales.spread[p][i] = static_cast<uint16_t>(head ? 0 : word++);
    }
    aScales.headLanes[p] = heads;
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

// The head of a row: its Tick and a zero Status.
[[gnu::always_inline]] inline void StoreHead(uint8_t* aRow, double aTick) {
  const uint16_t status = 0;
  std::memcpy(aRow + offsetof(TChRow, Tick), &aTick, sizeof(double));
  std::memcpy(aRow + offsetof(TChRow, Status), &status, sizeof(uint16_t));
}

// TNhdChan::RawToEU for each row: lo + (raw / fs) * (hi - lo), the alarm bit when
// the value lies outside [AlmL, AlmH] (a comparison with a NaN is false in both
// forms), the break bit for the break word. raw / fs is the same double whether
// divided or split (kSplit, see CheckedSplit); the rest are the same operations on
// the same doubles in the same order, so each value is bit for bit the one RawToEU
// gives. IEEE multiplication and addition round alike in vector and scalar units,
// and the compiler fuses no multiply-add in this file (-ffp-contract=off); the one
// fused multiply-add the widest path asks for adds two exact products (EightValues).
//
// Each step is its own loop over the channels of a row, without branches or calls,
// so the compiler runs it on several channels at once; the last loop interleaves
// values and statuses into the packed 10-byte points.
template <bool kSplit>
[[gnu::always_inline]] inline void DecodeBody(const TNhdScales& s, const uint8_t* __restrict aRaw, int rows,
                                              const double* aTicks, uint8_t* __restrict aRows, size_t aRowLen) {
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
  for (int k = 0; k < rows; ++k, aRaw += 2 * static_cast<size_t>(n), aRows += aRowLen) {
    StoreHead(aRows, aTicks[k]);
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
    StorePoints(aRows + offsetof(TChRow, cp), n, vals, sts);
  }
}

void DecodeBaseline(const TNhdScales& s, const uint8_t* aRaw, int rows, const double* aTicks, uint8_t* aRows,
                    size_t aRowLen) {
  if (s.split)
    DecodeBody<true>(s, aRaw, rows, aTicks, aRows, aRowLen);
  else
    DecodeBody<false>(s, aRaw, rows, aTicks, aRows, aRowLen);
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
  const __m256i y =
      _mm256_or_si256(_mm256_srlv_epi64(vi, _mm256_setr_epi64x(64, 48, 32, 16)), _mm256_sllv_epi64(st, up));
  const __m256i t =
      _mm256_blend_epi32(_mm256_permute4x64_epi64(y, _MM_SHUFFLE(2, 1, 0, 3)), _mm256_setzero_si256(), 0x03);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(x, t));
  // The last 8 bytes sit at any alignment: copied, not stored as a double.
  const int64_t tail = _mm_extract_epi64(_mm256_extracti128_si256(y, 1), 1);
  std::memcpy(p + 32, &tail, sizeof(tail));
}

[[gnu::target("avx2")]] void DecodeSplitAvx2(const TNhdScales& s, const uint8_t* aRaw, int rows, const double* aTicks,
                                             uint8_t* aRows, size_t aRowLen) {
  const int n = s.n;
  for (int k = 0; k < rows; ++k, aRaw += 2 * static_cast<size_t>(n), aRows += aRowLen) {
    StoreHead(aRows, aTicks[k]);
    uint8_t* p = aRows + offsetof(TChRow, cp);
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
// The rows of a block lie back to back in memory, so they form one stream of
// 10-byte units: each row's head (Tick and Status) and then its points. The stream
// is decoded 32 units at a time, with the scales taken at the units' places in their
// rows (TNhdScales::loX...): the raw words of the channel units are spread over the
// 32 lanes with the head lanes left 0 (which decode to 0 without an alarm or break),
// the values worked out eight at a time, and the 320 bytes of the 32 units put
// together byte by byte and written as five 64-byte stores, aligned when the first
// row is. The Tick of each head in the group is written over its 0 afterwards.
//
// Output word j (bytes 64j..64j + 63 of the group), byte x: unit t = (64j + x) / 10,
// byte r = (64j + x) % 10 of it: value byte r of lane t % 8 of the values of group
// t / 8 for r < 8, else status byte 2t + r - 8. The values a word needs lie in
// different lanes of at most two groups (word 1: lanes 6, 7 of group 0 and 0..4
// of group 1; word 2: 5..7 and 0..3; word 3: 3..7 and 0, 1), so a blend of the two
// by lanes holds them all, and one two-source pick of bytes from that blend and
// the statuses makes the word.
struct TStreamPicks {
  alignas(64) uint8_t idx[5][64];
  constexpr TStreamPicks() : idx{} {
    for (int j = 0; j < 5; ++j)
      for (int x = 0; x < 64; ++x) {
        const int b = 64 * j + x, t = b / 10, r = b % 10;
        idx[j][x] = static_cast<uint8_t>(r < 8 ? 8 * (t % 8) + r : 64 + 2 * t + r - 8);
      }
  }
};
constexpr TStreamPicks kStreamPicks;
// Lanes of the blend for words 1..3 taken from the earlier group.
constexpr __mmask8 kFromEarlier[3] = {0xC0, 0xF0, 0xF8};

#define QOR_AVX512_STREAM "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,popcnt,fma"

// What every group needs, kept in registers.
struct TGroupConsts {
  __m512d q1, q2;
  __m512i breakWord;
};

// Values of units 8G..8G + 7 of a group at place p, from their raw words (the
// group's words spread over the lanes). raw / fs is w * q1 + w * q2 with both
// products exact (see CheckedSplit), so one fused multiply-add of the first product
// onto the second rounds exactly as their sum does.
template <int G>
[[gnu::target(QOR_AVX512_STREAM), gnu::always_inline]] inline __m512i EightValues(const TNhdScales& s,
                                                                                  const TGroupConsts& k, int p,
                                                                                  __m512i w) {
  // Words 8G..8G + 7 zero-extended in the 64-bit lanes.
  const __m512i pick =
      _mm512_set_epi64(8 * G + 7, 8 * G + 6, 8 * G + 5, 8 * G + 4, 8 * G + 3, 8 * G + 2, 8 * G + 1, 8 * G);
  const __m512d wd = _mm512_cvtepi64_pd(_mm512_maskz_permutexvar_epi16(0x11111111, pick, w));
  const __m512d q = _mm512_fmadd_pd(wd, k.q1, _mm512_mul_pd(wd, k.q2));
  const int at = p + 8 * G;
  return _mm512_castpd_si512(
      _mm512_add_pd(_mm512_loadu_pd(s.loX + at), _mm512_mul_pd(q, _mm512_loadu_pd(s.spanX + at))));
}

// One group of 32 units starting at place p of a row, its raw words from `w`
// (lanes beyond those loaded are 0): the five output words.
template <bool kBreak>
[[gnu::target(QOR_AVX512_STREAM), gnu::always_inline]] inline void DecodeGroup(const TNhdScales& s,
                                                                               const TGroupConsts& k, int p, __m512i w,
                                                                               __mmask32 heads, __m512i out[5]) {
  // A permutation from a table rather than an expansion by the mask: vpexpandw is
  // many times slower on some processors (AMD Zen 4).
  w = _mm512_maskz_permutexvar_epi16(~heads, _mm512_load_si512(s.spread[p]), w);
  const __mmask32 brk = kBreak ? _mm512_mask_cmpeq_epi16_mask(~heads, w, k.breakWord) : 0;
  const __mmask32 alarm = _mm512_cmplt_epu16_mask(w, _mm512_loadu_si512(s.okLoX + p)) |
                          _mm512_cmpgt_epu16_mask(w, _mm512_loadu_si512(s.okHiX + p));
  const __m512i v[4] = {EightValues<0>(s, k, p, w), EightValues<1>(s, k, p, w), EightValues<2>(s, k, p, w),
                        EightValues<3>(s, k, p, w)};
  __m512i st = _mm512_maskz_set1_epi16(alarm, kAlarmBit);
  if constexpr (kBreak) st = _mm512_or_si512(st, _mm512_maskz_set1_epi16(brk, kBreakBit));
  const TStreamPicks& t = kStreamPicks;
  out[0] = _mm512_permutex2var_epi8(v[0], _mm512_load_si512(t.idx[0]), st);
  for (int j = 1; j < 4; ++j) {
    const __m512i both = _mm512_mask_blend_epi64(kFromEarlier[j - 1], v[j], v[j - 1]);
    out[j] = _mm512_permutex2var_epi8(both, _mm512_load_si512(t.idx[j]), st);
  }
  out[4] = _mm512_permutex2var_epi8(v[3], _mm512_load_si512(t.idx[4]), st);
}

template <bool kBreak>
[[gnu::target(QOR_AVX512_STREAM)]] void DecodeSplitAvx512(const TNhdScales& s, const uint8_t* aRaw, int rows,
                                                          const double* aTicks, uint8_t* aRows) {
  const TGroupConsts k{_mm512_set1_pd(s.q1), _mm512_set1_pd(s.q2),
                       _mm512_set1_epi16(static_cast<int16_t>(s.breakWord))};
  const int units = s.n + 1;
  const int step = 32 % units;
  const int64_t total = static_cast<int64_t>(rows) * units;
  const uint8_t* const rawEnd = aRaw + 2 * static_cast<size_t>(s.n) * rows;
  const uint8_t* rp = aRaw;
  uint8_t* out = aRows;
  int p = 0;             // place of the group's first unit in its row
  int nextRow = 0;       // the next row whose Tick is to be written
  int64_t nextHead = 0;  // its unit
  int64_t u = 0;
  __m512i o[5];
  // Whole groups whose 64 bytes of raw words lie inside the block's.
  while (u + 32 <= total && rawEnd - rp >= 64) {
    const __mmask32 heads = s.headLanes[p];
    DecodeGroup<kBreak>(s, k, p, _mm512_loadu_si512(rp), heads, o);
    for (int j = 0; j < 5; ++j) _mm512_storeu_si512(out + 64 * j, o[j]);
    // The group's row heads (each below `total`, so of a row of the block).
    for (; nextHead < u + 32; nextHead += units, ++nextRow)
      std::memcpy(aRows + nextHead * sizeof(TChPointU), aTicks + nextRow, sizeof(double));
    rp += 2 * (32 - std::popcount(static_cast<uint32_t>(heads)));
    p += step;
    if (p >= units) p -= units;
    u += 32;
    out += 32 * sizeof(TChPointU);
  }
  // The rest: loads stop at the end of the raw words, stores at the end of the rows.
  while (u < total) {
    const __mmask32 heads = s.headLanes[p];
    const int64_t left = (rawEnd - rp) / 2;
    const __mmask32 load = left >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((uint32_t{1} << left) - 1);
    DecodeGroup<kBreak>(s, k, p, _mm512_maskz_loadu_epi16(load, rp), heads, o);
    alignas(64) uint8_t buf[5 * 64];
    for (int j = 0; j < 5; ++j) _mm512_store_si512(buf + 64 * j, o[j]);
    std::memcpy(out, buf, static_cast<size_t>(std::min<int64_t>(32, total - u)) * sizeof(TChPointU));
    for (; nextHead < std::min<int64_t>(u + 32, total); nextHead += units, ++nextRow)
      std::memcpy(aRows + nextHead * sizeof(TChPointU), aTicks + nextRow, sizeof(double));
    rp += 2 * (32 - std::popcount(static_cast<uint32_t>(heads)));
    p += step;
    if (p >= units) p -= units;
    u += 32;
    out += 32 * sizeof(TChPointU);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

[[gnu::target("avx2")]] void DecodeAvx2(const TNhdScales& s, const uint8_t* aRaw, int rows, const double* aTicks,
                                        uint8_t* aRows, size_t aRowLen) {
  DecodeBody<false>(s, aRaw, rows, aTicks, aRows, aRowLen);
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
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("popcnt");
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

void DecodeNhdRows(const TNhdScales& aScales, const uint8_t* aRaw, int rows, const double* aTicks, TChRow* aFirstRow,
                   size_t aRowLen, TNhdDecodePath aPath) {
  if (rows <= 0 || aScales.n <= 0) return;
  uint8_t* dst = reinterpret_cast<uint8_t*>(aFirstRow);
  if (aPath == TNhdDecodePath::Fastest)
    aPath = NhdDecodePathAvailable(TNhdDecodePath::Avx512) ? TNhdDecodePath::Avx512
            : NhdDecodePathAvailable(TNhdDecodePath::Avx2) ? TNhdDecodePath::Avx2
                                                           : TNhdDecodePath::Baseline;
  if (!NhdDecodePathAvailable(aPath)) aPath = TNhdDecodePath::Baseline;
#ifdef QOR_NHD_WIDE
  if (aPath == TNhdDecodePath::Avx512 || aPath == TNhdDecodePath::Avx2) {
    if (!aScales.split)
      DecodeAvx2(aScales, aRaw, rows, aTicks, dst, aRowLen);
    else if (aPath == TNhdDecodePath::Avx512 && aRowLen == RowLen(aScales.n))
      aScales.breakWord >= 0 ? DecodeSplitAvx512<true>(aScales, aRaw, rows, aTicks, dst)
                             : DecodeSplitAvx512<false>(aScales, aRaw, rows, aTicks, dst);
    else
      DecodeSplitAvx2(aScales, aRaw, rows, aTicks, dst, aRowLen);
    return;
  }
#endif
  DecodeBaseline(aScales, aRaw, rows, aTicks, dst, aRowLen);
}

}  // namespace qor
