// The whole file at a glance: for every channel the smallest and largest value and
// the number of break rows per bucket of rows, at a few levels of bucket size, so a
// window over any length of file is drawn from a few thousand cells instead of its
// rows. Built in one pass over the file's blocks on a worker thread and extended
// as an online file stores rows. Its memory is bounded whatever the file's length:
// the finest bucket grows (doubling) until the finest level fits kFinestBudget.
//
// Decisions:
// - The finest bucket holds 256 rows and doubles (512, 1024, ...) while the finest
//   level would take more than the budget (16 MiB by default; a bucket costs 24
//   bytes a channel and its 32-byte record, so 32 channels keep 20 971 finest
//   buckets and a 10 000 000-row file gets 512-row buckets). An online file that
//   grows past it merges pairs of finest buckets and rebuilds the coarser levels
//   from them.
// - Each coarser level's bucket holds 16 of the finer level's, down to a level of
//   one bucket; all levels together take at most 16/15 of the finest level.
// - A bucket's time is the stored Tick of its first and of its last row (UHD files
//   can have gaps and rows that are not evenly spaced; an NHD row's Tick is its
//   computed time). Envelope places a bucket by its first tick.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/rec_file.h"

namespace qor {

// One channel over one bucket. Min/Max cover the rows that are not breaks (status
// & kBreakMask == 0); both stay +inf/-inf when every row was a break or no row has
// been seen yet. A NaN value is counted as neither a break nor an extreme.
struct TOvCell {
  double Min = std::numeric_limits<double>::infinity();
  double Max = -std::numeric_limits<double>::infinity();
  uint32_t Breaks = 0;
  bool HasValue() const { return Min <= Max; }
  // Takes a row value or another cell in.
  void Add(double aValue, uint16_t aStatus);
  void Merge(const TOvCell& aCell);
};

// One bucket's span: its first row and the stored ticks of the first and last row
// seen in it (UHD files may have time gaps, so time is not row * interval).
struct TOvBucket {
  int FirstRow = 0;
  int Rows = 0;  // rows seen so far (the last bucket, or one the worker has not reached)
  TDateTime FirstTick = 0;
  TDateTime LastTick = 0;
  // The lowest and highest row seen so far (rows may arrive in any order); the
  // ticks above are theirs. LoRow > HiRow while Rows == 0.
  int LoRow = INT_MAX;
  int HiRow = -1;
};

// The ways of scanning rows into cells; Fastest is the best the processor runs.
enum class TOvScanPath { Fastest, Scalar, Avx512 };
bool OvScanPathAvailable(TOvScanPath aPath);
// Takes rows [0, aRows) of a block of rows of aChans channels (aRowLen bytes each,
// the in-memory row layout) into aCells[0..aChans-1] (merged with what they hold).
// Every path gives the same cells as Scalar.
void ScanOverviewRows(const uint8_t* aFirstRow, size_t aRowLen, int aRows, int aChans, TOvCell* aCells,
                      TOvScanPath aPath = TOvScanPath::Fastest);

class TRecOverview {
 public:
  static constexpr int kBaseBucketRows = 256;         // the finest bucket of a short file
  static constexpr int kLevelFactor = 16;             // each level's buckets hold this many of the finer level's
  static constexpr size_t kFinestBudget = 16u << 20;  // bytes of the finest level (cells and bucket records)

  // Covers aFile's channels; nothing is read until Start. aBudget (bytes of the
  // finest level) is smaller in tests only.
  explicit TRecOverview(TRecFile& aFile, size_t aBudget = kFinestBudget);
  // Stops and joins the worker.
  ~TRecOverview();
  TRecOverview(const TRecOverview&) = delete;
  TRecOverview& operator=(const TRecOverview&) = delete;

  // Owner's thread. Forgets everything and starts the worker over the rows the file
  // holds now (through private blocks; the file's cache is left alone). aNotify gets
  // (kProgressMaximum, rows), (kProgressPosition, rows done) and (kProgressFinished,
  // 0) on the main thread, the last one also after a Cancel; notifications still
  // queued when this object is freed (or started again) are dropped.
  void Start(TIterNotify aNotify);
  // Asks the worker to stop and waits for it.
  void Cancel();
  bool Finished() const { return FFinished; }
  // The error that ended the build early (a block that could not be read), or "".
  std::string ErrorMessage() const;

  // Owner's thread: row aRow of the file was just stored (an online document).
  // Rows the worker covers and rows added here may arrive in any order; a row the
  // worker covers (below the row count at Start) is ignored here.
  void AddRow(int aRow, const TChRow& aChRow);

  // Takes rows [0, aRows) of aBlk, block aBlk.BlockId() of the file, in as the
  // worker does with each block it reads (for a caller that reads blocks itself:
  // benchmarks). Any thread; a block of another channel count is ignored.
  void TakeBlock(const TDataBlock& aBlk, int aRows);

  // Readers, any thread (each call takes the lock; results are copies).
  int ChanCount() const;
  // Rows taken in so far (worker and AddRow).
  int RowsSeen() const;
  int LevelCount() const;
  // Rows per bucket and buckets of level aLevel (0 = finest). The buckets cover the
  // rows the file held at Start and those added since, seen or not.
  int BucketRows(int aLevel) const;
  int BucketCount(int aLevel) const;
  // The finest level with at most aMaxBuckets buckets (the coarsest when none has).
  int LevelFor(int aMaxBuckets) const;
  TOvBucket Bucket(int aLevel, int aBucket) const;
  TOvCell Cell(int aLevel, int aBucket, int aCol) const;
  // Bytes the levels take (cells and buckets).
  size_t MemoryBytes() const;

  // One column of an envelope: the cells of the buckets whose first tick lies in
  // [Lo, Hi) of the column, merged; Rows == 0 for a column no bucket falls in.
  struct TEnvColumn {
    TOvCell Cell;
    int Rows = 0;
  };
  // The envelope of channel aCol over [aLo, aHi) cut into aColumns equal columns,
  // drawn from the finest level that has no more than about four buckets per column
  // in the window (so a column's extremes are those of its rows up to a bucket's
  // width at its edges); a window in which no bucket of that level starts is drawn
  // from the next finer level that has one. aOut is resized to aColumns.
  void Envelope(int aCol, TDateTime aLo, TDateTime aHi, int aColumns, std::vector<TEnvColumn>& aOut) const;

 private:
  struct TLevel {
    int BucketRows = 0;
    std::vector<TOvBucket> Buckets;
    std::vector<TOvCell> Cells;  // Buckets.size() * ChanCount, bucket by bucket
  };

  void Execute();
  void Notify(int aCode, int aValue);
  // Under the lock: the levels cover aRows rows (finest bucket doubled to stay in
  // the budget, coarser levels added or rebuilt).
  void CoverRowsLocked(int aRows);
  void RebuildCoarseLocked();
  // Under the lock: rows [aRow0, aRow1] with the ticks of both ends and aCells
  // (one per channel) merged into the bucket holding aRow0 at every level; the
  // rows lie in one finest bucket.
  void MergeLocked(int aRow0, int aRow1, TDateTime aTick0, TDateTime aTick1, const TOvCell* aCells);
  // The same at level aLevel only; the rows lie in one of its buckets.
  void MergeLocked(size_t aLevel, int aRow0, int aRow1, TDateTime aTick0, TDateTime aTick1, const TOvCell* aCells);

  TRecFile& FFile;
  size_t FBudget;
  int FChanCount = 0;
  mutable std::mutex FLock;
  std::vector<TLevel> FLevels;
  int FRowsSeen = 0;
  int FWorkerRows = 0;   // rows the worker covers (those the file held at Start)
  int FCoveredRows = 0;  // rows the levels' buckets cover

  TRecFile::TReadView FView;
  TIterNotify FNotify;
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::string FError;
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace qor
