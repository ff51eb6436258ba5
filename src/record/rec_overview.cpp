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
// extreme as it was), so the results equal those of ScanScalar.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void ScanAvx512(const uint8_t* aFirstRow, size_t aRowLen,
                                                                        int aRows, int aChans, TOvCell* aCells) {
  alignas(64) uint8_t valIdx[64];
  alignas(64) uint8_t stIdx[64];
  for (int j = 0; j < 8; ++j) {
    for (int b = 0; b < 8; ++b) valIdx[8 * j + b] = static_cast<uint8_t>(10 * j + b);
    stIdx[2 * j] = static_cast<uint8_t>(10 * j + 8);
    stIdx[2 * j + 1] = static_cast<uint8_t>(10 * j + 9);
  }
  for (int k = 16; k < 64; ++k) stIdx[k] = 0;
  const __m512i vIdx = _mm512_load_si512(valIdx);
  const __m512i sIdx = _mm512_load_si512(stIdx);
  const __m512i breakBits = _mm512_set1_epi16(static_cast<short>(kBreakMask));
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const __m512d inf = _mm512_set1_pd(std::numeric_limits<double>::infinity());

  for (int c0 = 0; c0 < aChans; c0 += 8) {
    const int k = std::min(8, aChans - c0);
    const int bytes = 10 * k;
    const __mmask64 loMask = bytes >= 64 ? ~__mmask64{0} : ((__mmask64{1} << bytes) - 1);
    const __mmask64 hiMask = bytes > 64 ? ((__mmask64{1} << (bytes - 64)) - 1) : 0;
    const __mmask8 lanes = static_cast<__mmask8>((1u << k) - 1);
    __m512d mn = inf;
    __m512d mx = _mm512_sub_pd(_mm512_setzero_pd(), inf);
    __m256i cnt = _mm256_setzero_si256();
    const uint8_t* p = aFirstRow + offsetof(TChRow, cp) + 10 * static_cast<size_t>(c0);
    for (int r = 0; r < aRows; ++r, p += aRowLen) {
      const __m512i lo = _mm512_maskz_loadu_epi8(loMask, p);
      const __m512i hi = _mm512_maskz_loadu_epi8(hiMask, p + 64);
      const __m512d vals = _mm512_castsi512_pd(_mm512_permutex2var_epi8(lo, vIdx, hi));
      // The status words land in the first eight 16-bit lanes.
      const __m512i st = _mm512_permutex2var_epi8(lo, sIdx, hi);
      const __mmask8 brk = static_cast<__mmask8>(_mm512_test_epi16_mask(st, breakBits)) & lanes;
      const __mmask8 ok = static_cast<__mmask8>(~brk) & lanes;
      mn = _mm512_mask_min_pd(mn, ok, vals, mn);
      mx = _mm512_mask_max_pd(mx, ok, vals, mx);
      cnt = _mm256_mask_sub_epi32(cnt, brk, cnt, minusOne);
    }
    alignas(64) double mins[8];
    alignas(64) double maxs[8];
    alignas(32) uint32_t cnts[8];
    _mm512_store_pd(mins, mn);
    _mm512_store_pd(maxs, mx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cnts), cnt);
    for (int j = 0; j < k; ++j) {
      TOvCell part;
      part.Min = mins[j];
      part.Max = maxs[j];
      part.Breaks = cnts[j];
      aCells[c0 + j].Merge(part);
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

int BucketsFor(int64_t aRows, int64_t aBucketRows) {
  return static_cast<int>((aRows + aBucketRows - 1) / aBucketRows);
}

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
      const size_t rowLen = blk.RowLen();
      const int blocks = BucketsFor(rows, kBlockRows);
      // About a hundred progress steps, whatever the file's length.
      const int step = std::max(1, blocks / 100);
      constexpr int kChunks = kBlockRows / kChunkRows;
      std::vector<TOvCell> cells(static_cast<size_t>(kChunks) * n);
      for (int b = 0; b < blocks && !FTerminated; ++b) {
        blk.SetBlockId(b);
        FFile.ReadBlock(FView, blk, b);
        const int first = b * kBlockRows;
        const int inBlock = std::min(kBlockRows, rows - first);
        const int chunks = BucketsFor(inBlock, kChunkRows);
        std::fill(cells.begin(), cells.end(), TOvCell{});
        for (int k = 0; k < chunks; ++k) {
          const int r0 = k * kChunkRows;
          const int cnt = std::min(kChunkRows, inBlock - r0);
          ScanOverviewRows(reinterpret_cast<const uint8_t*>(blk.ChRow(r0)), rowLen, cnt, n,
                           cells.data() + static_cast<size_t>(k) * n);
        }
        {
          std::lock_guard<std::mutex> lock(FLock);
          for (int k = 0; k < chunks; ++k) {
            const int r0 = k * kChunkRows;
            const int r1 = std::min(inBlock, r0 + kChunkRows) - 1;
            MergeLocked(first + r0, first + r1, blk.ChRow(r0)->Tick, blk.ChRow(r1)->Tick,
                        cells.data() + static_cast<size_t>(k) * n);
          }
          FRowsSeen += inBlock;
        }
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
  TOvBucket span;
  span.Rows = aRow1 - aRow0 + 1;
  span.LoRow = aRow0;
  span.HiRow = aRow1;
  span.FirstTick = aTick0;
  span.LastTick = aTick1;
  const size_t n = static_cast<size_t>(FChanCount);
  for (TLevel& level : FLevels) {
    const size_t bi = static_cast<size_t>(aRow0 / level.BucketRows);
    if (bi >= level.Buckets.size()) continue;  // not covered: cannot happen after CoverRowsLocked
    MergeBucket(level.Buckets[bi], span);
    TOvCell* dst = level.Cells.data() + bi * n;
    for (size_t c = 0; c < n; ++c) dst[c].Merge(aCells[c]);
  }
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
  auto cellBytes = [&](int64_t aBucketRows) {
    return static_cast<size_t>(BucketsFor(rows, aBucketRows)) * n * sizeof(TOvCell);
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
  // Shrink what doubling left unused.
  if (rebuild) {
    fine.Buckets.shrink_to_fit();
    fine.Cells.shrink_to_fit();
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
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size())) throw ERangeError(Format("Level %d out of range", aLevel));
  return FLevels[aLevel].BucketRows;
}

int TRecOverview::BucketCount(int aLevel) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size())) throw ERangeError(Format("Level %d out of range", aLevel));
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
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size())) throw ERangeError(Format("Level %d out of range", aLevel));
  const TLevel& level = FLevels[aLevel];
  if (aBucket < 0 || aBucket >= static_cast<int>(level.Buckets.size()))
    throw ERangeError(Format("Bucket %d out of range", aBucket));
  return level.Buckets[aBucket];
}

TOvCell TRecOverview::Cell(int aLevel, int aBucket, int aCol) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (aLevel < 0 || aLevel >= static_cast<int>(FLevels.size())) throw ERangeError(Format("Level %d out of range", aLevel));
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

void TRecOverview::Envelope(int aCol, TDateTime aLo, TDateTime aHi, int aColumns,
                            std::vector<TEnvColumn>& aOut) const {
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
    size_t Lo = 0, Hi = 0;     // buckets to look at
    size_t In = 0;             // of those, starting in the window
    size_t First = 0, Last = 0;  // the first and last of them starting in the window
    size_t Before = SIZE_MAX;  // the last seen bucket starting before the window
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
