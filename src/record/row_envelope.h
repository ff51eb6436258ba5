// A time window of a record file as min/max envelopes per pixel column, taken from
// the window's own rows: every row of [Lo, Hi] read on a worker thread through a
// private block (the file's cache is left alone, as for the statistics), each folded
// into the column its tick falls in. A window of any length is drawn from it with
// the real extremes of every column; readers may look at the columns while the rows
// are still coming in, so a long window is drawn as it is read.
//
// Decisions:
// - Columns are equal parts of [Lo, Hi]; a row at Hi belongs to the last column,
//   rows outside the window are left out.
// - The worker takes each row in under the lock: a row costs one uncontended lock
//   beside its channels' extremes, and a reader's copy of the columns is always
//   consistent, whatever the order the rows' ticks come in.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "record/rec_file.h"
#include "record/rec_overview.h"

namespace qor {

class TRowEnvelope {
 public:
  // aFile's channels over [aLo, aHi] in aColumns columns; nothing is read until Start.
  TRowEnvelope(TRecFile& aFile, TDateTime aLo, TDateTime aHi, int aColumns);
  // Stops and joins the worker.
  ~TRowEnvelope();
  TRowEnvelope(const TRowEnvelope&) = delete;
  TRowEnvelope& operator=(const TRowEnvelope&) = delete;

  // Owner's thread: starts reading the window's rows (in engineering units).
  // aNotify gets the iteration's notifications on the main thread (the rows to go,
  // the rows done after each block, and the end, also after an error); those still
  // queued when this object is freed are dropped. Raises EQor on the caller's
  // thread when the window's rows cannot be found (a zero record interval).
  void Start(TIterNotify aNotify);
  // True once the worker has ended (all rows taken in, or an error).
  bool Finished() const;
  // The error that ended the reading early (a block that could not be read), or "".
  std::string ErrorMessage() const;

  // Takes one row in (the worker's callback; also for a caller with rows of its own).
  void AddRow(const TChRow& aRow, int aLen);

  TDateTime Lo() const { return FLo; }
  TDateTime Hi() const { return FHi; }
  int Columns() const { return FColumns; }
  int ChanCount() const { return FChans; }
  // Rows taken in so far.
  int RowsSeen() const;
  // Channel aCol's columns as they are now (Rows == 0 where no row has come yet);
  // aOut is resized to Columns().
  void Envelope(int aCol, std::vector<TRecOverview::TEnvColumn>& aOut) const;

 private:
  TRecFile& FFile;
  TDateTime FLo;
  TDateTime FHi;
  int FColumns;
  int FChans;
  double FColumnsPerDay;
  mutable std::mutex FLock;
  std::vector<TOvCell> FCells;  // column by column, FChans cells each
  std::vector<int> FRows;       // rows per column
  int FRowsSeen = 0;
  std::unique_ptr<TIterThread> FThread;
};

}  // namespace qor
