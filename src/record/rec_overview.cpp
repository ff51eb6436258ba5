#include "record/rec_overview.h"

#include <algorithm>
#include <cstring>

#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QOR_OV_WIDE 1
#endif

namespace qor {

namespace {

constexpr int kLogOverview = 21622;
// The sizes the budget and docs/decisions/record.md count with.
static_assert(sizeof(TOvCell) == 24 && sizeof(TOvBucket) == 32);
constexpr int kChunkRows = TRecOverview::kBaseBucketRows;

// ---- scanning rows -------------------------------------------------------------------

// Channel by channel, rows in order: the reference every other path must equal.
void ScanScalar(const uint8_t* aFirstRow, size_t aRowLen, int aRows, int aChans, TOvCell* aCells) {
  for (int c = 0; c < aChans; ++c) {
    TOvCell cell = aCells[c];
    const uint8_t* p = aFirstRow + offsetof(TChRow, cp) + sizeof(TChPointU) * static_cast<size_t>(c);
    for (int r = 0; r < aRows; ++r, p += aRowLen) {
      double v;
      uint16_t s;
      std::memcpy(&v, p, sizeof(v));
      std::memcpy(&s, p + sizeof(v), sizeof(s));
      cell.Add(v, s);
    }
    aCells[c] = cell;
  }
}

#ifdef QOR_OV_WIDE
// Eight channels (80 bytes of a row) at a time: two 64-byte masked loads, one byte
// permutation gathers the eight values, another the eight status words. The masked
// minimum and maximum keep the scalar rule (a NaN or an equal value leaves the
// extreme as it was), so the results equal those of ScanScalar. Up to G groups of
// eight are kept in registers while the rows pass once.
constexpr int kTileGroups = 4;

struct TOvGroupMasks {
  __mmask64 Lo = 0, Hi = 0;  // bytes of the group's 80 that belong to its channels
  __mmask8 Lanes = 0;        // its channels
};

struct TOvAcc {
  __m512d Min, Max;
  __m256i Breaks;
};

#define QOR_OV_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")

[[QOR_OV_TARGET, gnu::always_inline]] inline void AccInit(TOvAcc& a) {
  a.Min = _mm512_set1_pd(std::numeric_limits<double>::infinity());
  a.Max = _mm512_set1_pd(-std::numeric_limits<double>::infinity());
  a.Breaks = _mm256_setzero_si256();
}

// One row of one group into its accumulators. A whole group (eight channels) reads
// its 80 bytes with a 64-byte and a 16-byte load; the last group of fewer channels
// reads only its own bytes (masked loads), so no byte past the rows is touched.
template <bool kWhole>
[[QOR_OV_TARGET, gnu::always_inline]] inline void AccStep(TOvAcc& a, const uint8_t* p, const TOvGroupMasks& m,
                                                          __m512i vIdx, __m512i sIdx, __m512i breakBits,
                                                          __m256i minusOne) {
  __m512i lo, hi;
  __mmask8 brk, ok;
  if constexpr (kWhole) {
    lo = _mm512_loadu_si512(p);
    hi = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64)));
  } else {
    lo = _mm512_maskz_loadu_epi8(m.Lo, p);
    hi = _mm512_maskz_loadu_epi8(m.Hi, p + 64);
  }
  const __m512d vals = _mm512_castsi512_pd(_mm512_permutex2var_epi8(lo, vIdx, hi));
  const __m512i st = _mm512_permutex2var_epi8(lo, sIdx, hi);
  if constexpr (kWhole) {
    brk = static_cast<__mmask8>(_mm512_test_epi16_mask(st, breakBits));
    ok = static_cast<__mmask8>(~brk);
  } else {
    brk = static_cast<__mmask8>(_mm512_test_epi16_mask(st, breakBits)) & m.Lanes;
    ok = static_cast<__mmask8>(~brk) & m.Lanes;
  }
  a.Min = _mm512_mask_min_pd(a.Min, ok, vals, a.Min);
  a.Max = _mm512_mask_max_pd(a.Max, ok, vals, a.Max);
  a.Breaks = _mm256_mask_sub_epi32(a.Breaks, brk, a.Breaks, minusOne);
}

[[QOR_OV_TARGET, gnu::always_inline]] inline void AccStore(const TOvAcc& a, const TOvGroupMasks& m, TOvCell* aCells) {
  alignas(64) double mins[8];
  alignas(64) double maxs[8];
  alignas(32) uint32_t cnts[8];
  _mm512_store_pd(mins, a.Min);
  _mm512_store_pd(maxs, a.Max);
  _mm256_store_si256(reinterpret_cast<__m256i*>(cnts), a.Breaks);
  for (int j = 0; j < 8 && (m.Lanes & (1u << j)); ++j) {
    TOvCell part;
    part.Min = mins[j];
    part.Max = maxs[j];
    part.Breaks = cnts[j];
    aCells[j].Merge(part);
  }
}

// G (1 to 4) groups of eight channels kept in registers while the rows pass once;
// with kPartLast the last of them has fewer than eight channels.
template <int G, bool kPartLast>
[[QOR_OV_TARGET]] void ScanTile(const uint8_t* aFirst, size_t aRowLen, int aRows, const TOvGroupMasks* aMasks,
                                TOvCell* aCells) {
  alignas(64) static constexpr uint8_t kValIdx[64] = {0,  1,  2,  3,  4,  5,  6,  7,  10, 11, 12, 13, 14, 15, 16, 17,
                                                      20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37,
                                                      40, 41, 42, 43, 44, 45, 46, 47, 50, 51, 52, 53, 54, 55, 56, 57,
                                                      60, 61, 62, 63, 64, 65, 66, 67, 70, 71, 72, 73, 74, 75, 76, 77};
  // The status words land in the first eight 16-bit lanes.
  alignas(64) static constexpr uint8_t kStIdx[64] = {8, 9, 18, 19, 28, 29, 38, 39, 48, 49, 58, 59, 68, 69, 78, 79};
  const __m512i vIdx = _mm512_load_si512(kValIdx);
  const __m512i sIdx = _mm512_load_si512(kStIdx);
  const __m512i breakBits = _mm512_set1_epi16(static_cast<short>(kBreakMask));
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const TOvGroupMasks m0 = aMasks[0];
  const TOvGroupMasks m1 = G > 1 ? aMasks[1] : m0;
  const TOvGroupMasks m2 = G > 2 ? aMasks[2] : m0;
  const TOvGroupMasks m3 = G > 3 ? aMasks[3] : m0;
  TOvAcc a0, a1, a2, a3;
  AccInit(a0);
  AccInit(a1);
  AccInit(a2);
  AccInit(a3);
  const uint8_t* p = aFirst;
  for (int r = 0; r < aRows; ++r, p += aRowLen) {
    AccStep<!(kPartLast && G == 1)>(a0, p, m0, vIdx, sIdx, breakBits, minusOne);
    if constexpr (G > 1) AccStep<!(kPartLast && G == 2)>(a1, p + 80, m1, vIdx, sIdx, breakBits, minusOne);
    if constexpr (G > 2) AccStep<!(kPartLast && G == 3)>(a2, p + 160, m2, vIdx, sIdx, breakBits, minusOne);
    if constexpr (G > 3) AccStep<!(kPartLast && G == 4)>(a3, p + 240, m3, vIdx, sIdx, breakBits, minusOne);
  }
  AccStore(a0, m0, aCells);
  if constexpr (G > 1) AccStore(a1, m1, aCells + 8);
  if constexpr (G > 2) AccStore(a2, m2, aCells + 16);
  if constexpr (G > 3) AccStore(a3, m3, aCells + 24);
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void ScanAvx512(const uint8_t* aFirstRow, size_t aRowLen,
                                                                        int aRows, int aChans, TOvCell* aCells) {
  const int groups = (aChans + 7) / 8;
  TOvGroupMasks masks[(kMaxChannels + 7) / 8];
  for (int g = 0; g < groups; ++g) {
    const int k = std::min(8, aChans - 8 * g);
    const int bytes = 10 * k;
    masks[g].Lo = bytes >= 64 ? ~__mmask64{0} : ((__mmask64{1} << bytes) - 1);
    masks[g].Hi = bytes > 64 ? ((__mmask64{1} << (bytes - 64)) - 1) : 0;
    masks[g].Lanes = static_cast<__mmask8>((1u << k) - 1);
  }
  const uint8_t* first = aFirstRow + offsetof(TChRow, cp);
  for (int g0 = 0; g0 < groups; g0 += kTileGroups) {
    const uint8_t* p = first + 80 * static_cast<size_t>(g0);
    const int g = std::min(kTileGroups, groups - g0);
    const bool part = g0 + g == groups && aChans % 8 != 0;
    const TOvGroupMasks* m = masks + g0;
    TOvCell* cells = aCells + 8 * g0;
    switch (g * 2 + (part ? 1 : 0)) {
      case 2: ScanTile<1, false>(p, aRowLen, aRows, m, cells); break;
      case 3: ScanTile<1, true>(p, aRowLen, aRows, m, cells); break;
      case 4: ScanTile<2, false>(p, aRowLen, aRows, m, cells); break;
      case 5: ScanTile<2, true>(p, aRowLen, aRows, m, cells); break;
      case 6: ScanTile<3, false>(p, aRowLen, aRows, m, cells); break;
      case 7: ScanTile<3, true>(p, aRowLen, aRows, m, cells); break;
      case 8: ScanTile<4, false>(p, aRowLen, aRows, m, cells); break;
      default: ScanTile<4, true>(p, aRowLen, aRows, m, cells); break;
    }
  }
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

void MergeBucket(TOvBucket& aDst, const TOvBucket& aSrc) {
  if (aSrc.Rows == 0) return;
  aDst.Rows += aSrc.Rows;
  if (aSrc.LoRow < aDst.LoRow) {
    aDst.LoRow = aSrc.LoRow;
    aDst.FirstTick = aSrc.FirstTick;
  }
  if (aSrc.HiRow > aDst.HiRow) {
    aDst.HiRow = aSrc.HiRow;
    aDst.LastTick = aSrc.LastTick;
  }
}

int BucketsFor(int64_t aRows, int64_t aBucketRows) { return static_cast<int>((aRows + aBucketRows - 1) / aBucketRows); }

}  // namespace

// ---- TOvCell ---------------------------------------------------------------------------

void TOvCell::Add(double aValue, uint16_t aStatus) {
  if (aStatus & kBreakMask) {
    ++Breaks;
    return;
  }
  if (aValue < Min) Min = aValue;
  if (aValue > Max) Max = aValue;
}

void TOvCell::Merge(const TOvCell& aCell) {
  Breaks += aCell.Breaks;
  if (aCell.Min < Min) Min = aCell.Min;
  if (aCell.Max > Max) Max = aCell.Max;
}

bool OvScanPathAvailable(TOvScanPath aPath) {
  switch (aPath) {
#ifdef QOR_OV_WIDE
    case TOvScanPath::Avx512: return HasAvx512();
#else
    case TOvScanPath::Avx512: return false;
#endif
    default: return true;
  }
}

void ScanOverviewRows(const uint8_t* aFirstRow, size_t aRowLen, int aRows, int aChans, TOvCell* aCells,
                      TOvScanPath aPath) {
  if (aRows <= 0 || aChans <= 0) return;
#ifdef QOR_OV_WIDE
  if (aPath == TOvScanPath::Avx512 || (aPath == TOvScanPath::Fastest && HasAvx512())) {
    if (!HasAvx512()) throw EQor("This processor has no AVX-512");
    ScanAvx512(aFirstRow, aRowLen, aRows, aChans, aCells);
    return;
  }
#else
  if (aPath == TOvScanPath::Avx512) throw EQor("This build has no AVX-512 path");
#endif
  ScanScalar(aFirstRow, aRowLen, aRows, aChans, aCells);
}

// ---- TRecOverview ----------------------------------------------------------------------

TRecOverview::TRecOverview(TRecFile& aFile, size_t aBudget)
    : FFile(aFile), FBudget(std::max<size_t>(aBudget, 1)), FChanCount(aFile.ChanNum()) {
  std::lock_guard<std::mutex> lock(FLock);
  CoverRowsLocked(0);
}

TRecOverview::~TRecOverview() {
  FAlive->store(false);
  FTerminated = true;
  if (FThread.joinable()) FThread.join();
}

void TRecOverview::Start(TIterNotify aNotify) {
  Cancel();
  // Notifications of an earlier build still queued are dropped.
  FAlive->store(false);
  FAlive = std::make_shared<std::atomic<bool>>(true);
  FView = FFile.ReadView();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FChanCount = FView.ChanNum;
    FLevels.clear();
    FRowsSeen = 0;
    FCoveredRows = 0;
    FWorkerRows = std::max(0, FView.RowCount);
    FError.clear();
    CoverRowsLocked(FWorkerRows);
  }
  FNotify = std::move(aNotify);
  FTerminated = false;
  FFinished = false;
  // Without a dispatcher set by the program, the default loop belongs to the first
  // thread that asks for it: that must be this one, not the worker.
  (void)MainThread();
  FThread = std::thread([this] { Execute(); });
}

void TRecOverview::Cancel() {
  FTerminated = true;
  if (FThread.joinable()) FThread.join();
}

std::string TRecOverview::ErrorMessage() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FError;
}

void TRecOverview::Notify(int aCode, int aValue) {
  if (!FNotify) return;
  PostToMain([alive = FAlive, notify = FNotify, aCode, aValue] {
    if (alive->load()) notify(aCode, aValue);
  });
}

void TRecOverview::Execute() {
  int64_t tick0 = 0;
  StartTick(tick0);
  try {
    const int n = FView.ChanNum;
    const int rows = FWorkerRows;
    Notify(kProgressMaximum, rows);
    if (n > 0 && rows > 0) {
      TDataBlock blk(n, kBlockRows);
      const int blocks = BucketsFor(rows, kBlockRows);
      // About a hundred progress steps, whatever the file's length.
      const int step = std::max(1, blocks / 100);
      for (int b = 0; b < blocks && !FTerminated; ++b) {
        blk.SetBlockId(b);
        FFile.ReadBlock(FView, blk, b);
        const int first = b * kBlockRows;
        const int inBlock = std::min(kBlockRows, rows - first);
        TakeBlock(blk, inBlock);
        if ((b + 1) % step == 0 && b + 1 < blocks) Notify(kProgressPosition, first + inBlock);
      }
    }
  } catch (const std::exception& e) {
    // A block that cannot be read ends the build; the owner still hears the end.
    {
      std::lock_guard<std::mutex> lock(FLock);
      FError = e.what();
    }
    AppLog(kLogOverview, "TRecOverview", e.what(), lkError);
  }
  StopTick(tick0, "Overview", 5);
  FFinished = true;
  Notify(kProgressFinished, 0);
}

void TRecOverview::TakeBlock(const TDataBlock& aBlk, int aRows) {
  const int n = aBlk.ColCount();
  const int first = aBlk.BlockId() * kBlockRows;
  aRows = std::min(aRows, aBlk.RowNum());
  if (aBlk.BlockId() < 0 || aRows <= 0 || n <= 0) return;
  constexpr int kChunks = kBlockRows / kChunkRows;
  const int chunks = std::min(kChunks, BucketsFor(aRows, kChunkRows));
  // The rows are scanned outside the lock, a chunk of one finest bucket at a time;
  // the last row of cells holds the whole block for the levels whose buckets hold
  // whole blocks.
  thread_local std::vector<TOvCell> cells;
  cells.assign(static_cast<size_t>(kChunks + 1) * n, TOvCell{});
  TOvCell* whole = cells.data() + static_cast<size_t>(kChunks) * n;
  const size_t rowLen = aBlk.RowLen();
  for (int k = 0; k < chunks; ++k) {
    const int r0 = k * kChunkRows;
    const int cnt = std::min(kChunkRows, aRows - r0);
    TOvCell* part = cells.data() + static_cast<size_t>(k) * n;
    ScanOverviewRows(reinterpret_cast<const uint8_t*>(aBlk.ChRow(r0)), rowLen, cnt, n, part);
    for (int c = 0; c < n; ++c) whole[c].Merge(part[c]);
  }
  std::lock_guard<std::mutex> lock(FLock);
  if (n != FChanCount) return;
  CoverRowsLocked(first + aRows);
  const TDateTime tick0 = aBlk.ChRow(0)->Tick, tick1 = aBlk.ChRow(aRows - 1)->Tick;
  for (size_t lv = 0; lv < FLevels.size(); ++lv) {
    if (FLevels[lv].BucketRows % kBlockRows == 0) {
      MergeLocked(lv, first, first + aRows - 1, tick0, tick1, whole);
      continue;
    }
    for (int k = 0; k < chunks; ++k) {
      const int r0 = k * kChunkRows;
      const int r1 = std::min(aRows, r0 + kChunkRows) - 1;
      MergeLocked(lv, first + r0, first + r1, aBlk.ChRow(r0)->Tick, aBlk.ChRow(r1)->Tick,
                  cells.data() + static_cast<size_t>(k) * n);
    }
  }
  FRowsSeen += aRows;
}

void TRecOverview::AddRow(int aRow, const TChRow& aChRow) {
  std::lock_guard<std::mutex> lock(FLock);
  if (aRow < FWorkerRows || FChanCount <= 0) return;
  CoverRowsLocked(aRow + 1);
  TOvCell cells[kMaxChannels];
  for (int c = 0; c < FChanCount; ++c) {
    const TChPointU pt = aChRow.cp[c];
    cells[c].Add(pt.Value, pt.status);
  }
  MergeLocked(aRow, aRow, aChRow.Tick, aChRow.Tick, cells);
  ++FRowsSeen;
}

void TRecOverview::MergeLocked(int aRow0, int aRow1, TDateTime aTick0, TDateTime aTick1, const TOvCell* aCells) {
  for (size_t lv = 0; lv < FLevels.size(); ++lv) MergeLocked(lv, aRow0, aRow1, aTick0, aTick1, aCells);
}

void TRecOverview::MergeLocked(size_t aLevel, int aRow0, int aRow1, TDateTime aTick0, TDateTime aTick1,
                               const TOvCell* aCells) {
  TLevel& level = FLevels[aLevel];
  const size_t bi = static_cast<size_t>(aRow0 / level.BucketRows);
  if (bi >= level.Buckets.size()) return;  // not covered: cannot happen after CoverRowsLocked
  TOvBucket span;
  span.Rows = aRow1 - aRow0 + 1;
  span.LoRow = aRow0;
  span.HiRow = aRow1;
  span.FirstTick = aTick0;
  span.LastTick = aTick1;
  MergeBucket(level.Buckets[bi], span);
  const size_t n = static_cast<size_t>(FChanCount);
  TOvCell* dst = level.Cells.data() + bi * n;
  for (size_t c = 0; c < n; ++c) dst[c].Merge(aCells[c]);
}

void TRecOverview::CoverRowsLocked(int aRows) {
  const bool fresh = FLevels.empty();
  if (!fresh && aRows <= FCoveredRows) return;
  FCoveredRows = std::max(FCoveredRows, aRows);
  const int64_t rows = FCoveredRows;
  const size_t n = static_cast<size_t>(std::max(0, FChanCount));
  if (fresh) FLevels.push_back(TLevel{kBaseBucketRows, {}, {}});

  // The finest level: merge pairs while it would not fit the budget.
  TLevel& fine = FLevels[0];
  bool rebuild = fresh;
  // A finest bucket costs its cells and its own record.
  auto cellBytes = [&](int64_t aBucketRows) {
    return static_cast<size_t>(BucketsFor(rows, aBucketRows)) * (n * sizeof(TOvCell) + sizeof(TOvBucket));
  };
  while (cellBytes(fine.BucketRows) > FBudget && BucketsFor(rows, fine.BucketRows) > 1 &&
         fine.BucketRows <= INT_MAX / 2) {
    const size_t old = fine.Buckets.size();
    const size_t half = (old + 1) / 2;
    for (size_t j = 0; j < half; ++j) {
      TOvBucket b = fine.Buckets[2 * j];
      TOvCell* dst = fine.Cells.data() + j * n;
      const TOvCell* a = fine.Cells.data() + 2 * j * n;
      for (size_t c = 0; c < n; ++c) dst[c] = a[c];
      if (2 * j + 1 < old) {
        MergeBucket(b, fine.Buckets[2 * j + 1]);
        const TOvCell* s = fine.Cells.data() + (2 * j + 1) * n;
        for (size_t c = 0; c < n; ++c) dst[c].Merge(s[c]);
      }
      b.FirstRow = static_cast<int>(j) * fine.BucketRows * 2;
      fine.Buckets[j] = b;
    }
    fine.Buckets.resize(half);
    fine.Cells.resize(half * n);
    fine.BucketRows *= 2;
    rebuild = true;
  }
  auto grow = [&](TLevel& aLevel) {
    const size_t want = static_cast<size_t>(BucketsFor(rows, aLevel.BucketRows));
    const size_t had = aLevel.Buckets.size();
    if (want <= had) return;
    aLevel.Buckets.resize(want);
    aLevel.Cells.resize(want * n);
    for (size_t j = had; j < want; ++j)
      aLevel.Buckets[j].FirstRow = static_cast<int>(static_cast<int64_t>(j) * aLevel.BucketRows);
  };
  grow(fine);

  // How many levels the rows need: coarser ones until one holds a single bucket.
  size_t levels = 1;
  for (int64_t br = fine.BucketRows; BucketsFor(rows, br) > 1; br *= kLevelFactor) ++levels;
  if (rebuild || levels != FLevels.size()) {
    RebuildCoarseLocked();
  } else {
    for (size_t k = 1; k < FLevels.size(); ++k) grow(FLevels[k]);
  }
  // Shrink what doubling left unused (FLevels may have grown: `fine` is stale).
  if (rebuild) {
    FLevels[0].Buckets.shrink_to_fit();
    FLevels[0].Cells.shrink_to_fit();
  }
}

void TRecOverview::RebuildCoarseLocked() {
  FLevels.resize(1);
  const int64_t rows = FCoveredRows;
  const size_t n = static_cast<size_t>(std::max(0, FChanCount));
  while (BucketsFor(rows, FLevels.back().BucketRows) > 1) {
    const TLevel& finer = FLevels.back();
    TLevel level;
    // The last level holds one bucket: its size is capped where rows end.
    level.BucketRows =
        static_cast<int>(std::min<int64_t>(static_cast<int64_t>(finer.BucketRows) * kLevelFactor, INT_MAX));
    const size_t count = static_cast<size_t>(BucketsFor(rows, level.BucketRows));
    level.Buckets.resize(count);
    level.Cells.resize(count * n);
    for (size_t j = 0; j < count; ++j)
      level.Buckets[j].FirstRow = static_cast<int>(static_cast<int64_t>(j) * level.BucketRows);
    for (size_t j = 0; j < finer.Buckets.size(); ++j) {
      if (finer.Buckets[j].Rows == 0) continue;  // nothing seen yet (a fresh start)
      const size_t p = static_cast<size_t>(finer.Buckets[j].FirstRow / level.BucketRows);
      MergeBucket(level.Buckets[p], finer.Buckets[j]);
      const TOvCell* s = finer.Cells.data() + j * n;
      TOvCell* d = level.Cells.data() + p * n;
      for (size_t c = 0; c < n; ++c) d[c].Merge(s[c]);
    }
    FLevels.push_back(std::move(level));
  }
}

int TRecOverview::ChanCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FChanCount;
}

int TRecOverview::RowsSeen() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRowsSeen;
}

int TRecOverview::LevelCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FLevels.size());
}

int TRecOverview::BucketRows(int aLevel) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size()))
    throw ERangeError(Format("Level %d out of range", aLevel));
  return FLevels[aLevel].BucketRows;
}

int TRecOverview::BucketCount(int aLevel) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size()))
    throw ERangeError(Format("Level %d out of range", aLevel));
  return static_cast<int>(FLevels[aLevel].Buckets.size());
}

int TRecOverview::LevelFor(int aMaxBuckets) const {
  std::lock_guard<std::mutex> lock(FLock);
  for (size_t k = 0; k < FLevels.size(); ++k) {
    if (FLevels[k].Buckets.size() <= static_cast<size_t>(std::max(0, aMaxBuckets))) return static_cast<int>(k);
  }
  return static_cast<int>(FLevels.size()) - 1;
}

TOvBucket TRecOverview::Bucket(int aLevel, int aBucket) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size()))
    throw ERangeError(Format("Level %d out of range", aLevel));
  const TLevel& level = FLevels[aLevel];
  if (aBucket < 0 || aBucket >= static_cast<int>(level.Buckets.size()))
    throw ERangeError(Format("Bucket %d out of range", aBucket));
  return level.Buckets[aBucket];
}

TOvCell TRecOverview::Cell(int aLevel, int aBucket, int aCol) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size()))
    throw ERangeError(Format("Level %d out of range", aLevel));
  const TLevel& level = FLevels[aLevel];
  if (aBucket < 0 || aBucket >= static_cast<int>(level.Buckets.size()))
    throw ERangeError(Format("Bucket %d out of range", aBucket));
  if (aCol < 0 || aCol >= FChanCount) throw ERangeError(Format("Channel index %d out of range", aCol));
  return level.Cells[static_cast<size_t>(aBucket) * FChanCount + aCol];
}

size_t TRecOverview::MemoryBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  size_t bytes = 0;
  for (const TLevel& level : FLevels)
    bytes += level.Buckets.capacity() * sizeof(TOvBucket) + level.Cells.capacity() * sizeof(TOvCell);
  return bytes;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): level choice and merge in one pass (drawing path)
void TRecOverview::Envelope(int aCol, TDateTime aLo, TDateTime aHi, int aColumns, std::vector<TEnvColumn>& aOut) const {
  aOut.assign(static_cast<size_t>(std::max(0, aColumns)), TEnvColumn{});
  if (aColumns <= 0 || !(aHi > aLo)) return;
  std::lock_guard<std::mutex> lock(FLock);
  if (aCol < 0 || aCol >= FChanCount || FLevels.empty()) return;
  const size_t limit = static_cast<size_t>(aColumns) * 4;

  // Row order is time order: the buckets of a level that start in the window follow
  // each other, and those of a finer level start in the window only below a coarser
  // bucket that does or the one holding aLo. The search narrows from the coarsest
  // level down to the finest that keeps within the limit.
  struct TRange {
    size_t Lo = 0, Hi = 0;       // buckets to look at
    size_t In = 0;               // of those, starting in the window
    size_t First = 0, Last = 0;  // the first and last of them starting in the window
    size_t Before = SIZE_MAX;    // the last seen bucket starting before the window
  };
  auto scan = [&](const TLevel& aLevel, size_t aFrom, size_t aTo) {
    TRange r;
    r.Lo = aFrom;
    r.Hi = std::min(aTo, aLevel.Buckets.size());
    for (size_t j = r.Lo; j < r.Hi; ++j) {
      const TOvBucket& b = aLevel.Buckets[j];
      if (b.Rows == 0) continue;
      if (b.FirstTick < aLo) {
        r.Before = j;
      } else if (b.FirstTick < aHi) {
        if (r.In++ == 0) r.First = j;
        r.Last = j;
      }
    }
    return r;
  };
  int level = static_cast<int>(FLevels.size()) - 1;
  TRange range = scan(FLevels[level], 0, FLevels[level].Buckets.size());
  while (level > 0) {
    const TLevel& coarse = FLevels[level];
    const TLevel& fine = FLevels[level - 1];
    size_t lo = range.In ? range.First : range.Before;
    if (range.In && range.Before != SIZE_MAX && range.Before + 1 == range.First) lo = range.Before;
    if (lo == SIZE_MAX) lo = range.In ? range.First : coarse.Buckets.size();
    const size_t hi = range.In ? range.Last + 1 : (lo < coarse.Buckets.size() ? lo + 1 : lo);
    if (lo >= hi) break;
    const size_t ratio = static_cast<size_t>(coarse.BucketRows / fine.BucketRows);
    const size_t fineHi = hi == coarse.Buckets.size() ? fine.Buckets.size() : hi * ratio;
    const TRange finer = scan(fine, lo * ratio, fineHi);
    // A level with no bucket starting in the window draws nothing: the finer one is
    // taken then even above the limit.
    if (finer.In > limit && range.In > 0) break;
    range = finer;
    --level;
  }
  if (range.In == 0) return;
  const TLevel& use = FLevels[level];
  const double span = aHi - aLo;
  for (size_t j = range.First; j <= range.Last; ++j) {
    const TOvBucket& b = use.Buckets[j];
    if (b.Rows == 0 || b.FirstTick < aLo || b.FirstTick >= aHi) continue;
    const int col = std::clamp(static_cast<int>((b.FirstTick - aLo) / span * aColumns), 0, aColumns - 1);
    TEnvColumn& out = aOut[static_cast<size_t>(col)];
    out.Cell.Merge(use.Cells[j * static_cast<size_t>(FChanCount) + aCol]);
    out.Rows += b.Rows;
  }
}

}  // namespace qor
