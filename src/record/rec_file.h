// The common base of NHD and UHD record files, over the block cache of
// data_blocks.h: the base turns times into rows, iterates rows for views and tools
// (in the caller's thread or a worker), gives the display text of a cell, and
// continues a real-data file in a new one at its size limit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/async_file.h"
#include "core/exceptions.h"
#include "record/data_blocks.h"
#include "record/rec_chan.h"

namespace qor {

// Codes of an iteration's notifications, those of the progress message ($040B).
constexpr int kProgressMaximum = 0;
constexpr int kProgressPosition = 1;
constexpr int kProgressFinished = 2;
// Receives (code, value) on the main thread: (0, rows to go) at the start,
// (1, rows done) as blocks are passed, (2, 0) at the end.
using TIterNotify = std::function<void(int aCode, int aValue)>;
// Told on the owner's thread when a real-data file was continued in a new file.
using TNewFileEvent = std::function<void(const std::string& aOldName, const std::string& aNewName)>;

class TIterThread;
struct TNhdScales;

class TRecFile : public TDataBlocks {
 public:
  // Opens aFileName (created empty when missing and !loadOnly). With loadOnly a
  // missing file is logged and raises EQor: reading never creates files.
  TRecFile(const std::string& aFileName, bool loadOnly);
  ~TRecFile() override;

  // A TNhdFile or TUhdFile for the file by the kind tag of its unit header, or null
  // for a missing file, a folder or pipe, one shorter than 256 bytes or an unknown tag. The header is
  // not loaded yet.
  static std::unique_ptr<TRecFile> NewFile(const std::string& aFileName, bool loadOnly);

  // Slot 0: kind-aware copy, written at offset 0. ERangeError above 145 channels.
  void SetUnitInfo(const TUnitInfo& Value) override;
  int LoadBlock(TDataBlock& aBlk, int aBlockId) override;
  int GetColCount() const override { return FUnitInfo.ChanNum; }

  // Slots 6 to 17.
  virtual void doRecInfoChanged(int aField);
  virtual int TimeToRow(TDateTime aTime, TFlagT2R aFlag) = 0;
  // Reads the header and channels; a malformed header raises EQor and leaves the
  // object as it was. aLoadData preloads the cache.
  virtual void LoadFileInfo(bool aLoadData) = 0;
  virtual void LoadData();
  virtual void WriteRealData() = 0;
  virtual void SetRecInfo(const TRecInfo& Value) = 0;
  virtual void SetRecInfoU(const TRecInfoU& Value) = 0;
  virtual void WriteRow(int aRow, TDataBlock& aData);
  virtual void WriteCell(int aRow, int aCol, double aValue) = 0;
  // WriteCell(row, aCol, aValue) for every row of aRows (ascending), with one read
  // and one write of the file per run of rows within a block's length instead of a
  // write per cell. A value WriteCell refuses is refused before anything is written.
  virtual void WriteColumnCells(int aCol, const std::vector<int>& aRows, double aValue) = 0;
  virtual void SetChanInfo(int aIndex, const TChanInfo& aValue) = 0;
  virtual void SetChanInfoU(int aIndex, const TChanInfoU& aValue) = 0;
  virtual std::string ChCode(int aIndex) const = 0;

  // The whole size of the file (history files of several GB are common).
  uint64_t FileSize();
  bool ClearFile();
  double EUToPCT(int aIdx, double aValue) const;
  // The time window of every tool and command: the rows whose times lie within
  // [aLo, aHi], both ends included, the times compared in whole milliseconds (a row
  // on a bound typed to the second is inside, whatever the last bits of the two
  // doubles). No row inside gives aRowLo > aRowHi. True.
  bool RangeTimeToRow(TDateTime aLo, TDateTime aHi, int& aRowLo, int& aRowHi);
  // StartTime + aRow record intervals (computed, not read).
  TDateTime RowToTime(int aRow) const;
  // The stored Tick of row aRow (through the cache).
  TDateTime RowTime(int aRow);
  // "yy-mm-dd hh:nn:ss ==> yy-mm-dd hh:nn:ss".
  std::string RecordRange() const;
  bool IsAlarm(int aRow, int aCol);
  // aFunc for rows aLoRow..aHiRow, every aInterval-th; with !aToEU the values of
  // channels on the common axis are given in percent of their scale. Errors of
  // aFunc are logged and the iteration goes on.
  void IterateData(const TDataCallback& aFunc, int aLoRow, int aHiRow, int aInterval, bool aToEU);
  // aFunc(row, its data) for rows aLoRow..aHiRow, every aInterval-th, in the calling
  // thread: each block of rows is read and decoded once, into a private block (the
  // cache is left alone), values in EU. A block that cannot be read, or an error of
  // aFunc, ends the scan with that error.
  void ScanRows(int aLoRow, int aHiRow, int aInterval, const std::function<void(int aRow, const TChRow& aData)>& aFunc);
  // The same by time range, in the calling thread.
  void IterateData1(const TDataCallback& aFunc, TDateTime aLo, TDateTime aHi, int aInterval, bool aToEU);
  // The same in a new started TIterThread that reads through a private block and
  // leaves the cache alone; aFunc runs on that thread, aForm on the main thread.
  // The caller owns the thread and must free it before this file.
  std::unique_ptr<TIterThread> ThreadIterate(TIterNotify aForm, TDataCallback aFunc, TDateTime aLo, TDateTime aHi,
                                             int aInterval, bool aToEU);
  // Rows aLoRow..aHiRow (clamped to the rows there are), every aStep-th, handed to
  // aFunc in the calling thread through a private block: the cache is left alone, so
  // a read of any length holds one block. Unlike the iterations, a block that cannot
  // be read (or an error of aFunc) ends the read and is raised to the caller, so a
  // reader filling arrays never goes on past a hole.
  void ReadRows(int aLoRow, int aHiRow, int aStep, const TDataCallback& aFunc);
  uint32_t ReadX(void* aBuffer, uint32_t aCount, int64_t& aOffset);
  int64_t WriteX(const void* aBuffer, uint32_t aCount, int64_t& aOffset);
  // The common Y range of the chart ("ViewSet" Y_Auto, Y_Min, Y_Max, Y_EU).
  void CalcChansRange(double& aMin, double& aMax);
  TRecChan* GetRecChan(int aIndex) const;
  // "" for aCol >= ColCount, "-.--" for a break, else the value with the channel's decimals.
  std::string GetCellz(int aRow, int aCol);
  // Appends GetCellz(aRow, aCol) to `out` (grids, dumps).
  void AppendCellz(std::string& out, int aRow, int aCol);
  // The next real-data file (same name with a new time stamp), its unit header
  // written, FileName switched to it; null when the name has no time stamp or the
  // new name is taken.
  std::unique_ptr<TAsyncFile> GenerateNewFile();
  // A new file written under a temporary name (that of its file object) that takes
  // aName with its first row, replacing a file of that name in one step: until then
  // a file of that name stays whole, and a process killed before the first row
  // leaves nothing under the name that would not open. FileName is aName from now.
  void SetFinalName(const std::string& aName);
  // The temporary name while the final one is pending, else "".
  const std::string& PartName() const { return FPartName; }
  // A pending final name is taken now (row writers call it after each row); false
  // when the rename failed (logged), the file still under its temporary name.
  bool TakeFinalName();
  // Whether the file being written is still the one under its name (the temporary
  // one while the final name is pending), at the size this object left it: empty
  // when it is, else why not (see TAsyncFile::ChangedUnder).
  std::string ChangedUnder();

  // Properties.
  const std::string& FileName() const { return FFileName; }
  THistFileKind Kind() const { return FKind; }
  bool LoadMode() const { return FLoadMode; }
  std::string DeviceName() const;
  void SetDeviceName(const std::string& v);
  int ChVisibleCount() const;
  TDateTime StartTime() const { return FStartTime; }
  TDateTime EndTime() const { return FEndTime; }
  void SetStartTime(TDateTime v);
  void SetEndTime(TDateTime v);
  // Channel objects (one per channel of the header).
  int ChanCount() const { return static_cast<int>(FChanInfos.size()); }
  // True once LoadFileInfo found a header (false for a file too short to have one).
  bool HeaderLoaded() const { return FHeaderLoaded; }
  // Rows the record header counts that the file does not hold (a cut copy, an
  // interrupted download). They are left out: RowCount and EndTime are those of the
  // last whole row present. 0 for a whole file.
  int64_t MissingRows() const { return FMissingRows; }
  // The row count the record header gives.
  int64_t HeaderRowCount() const { return RowCount() + FMissingRows; }
  // One translated line telling what is missing, "" when nothing is.
  std::string MissingRowsText() const;
  // Stores a new device name and new channel descriptions in the file's header and
  // then takes them in memory. aChans holds one channel of this file's kind per
  // channel (edited clones of its own channels). Only the device-name field of the
  // unit header and the channel headers are written, through the crash-safe rewrite
  // of record/header_journal.h; rows and the record header stay as they are.
  // Raises EQor (nothing changed in memory) for a file being written, a channel list
  // that does not fit the file, or a failed write.
  void StoreDescriptions(const std::string& aDeviceName, const std::vector<const TRecChan*>& aChans);
  // Hook for the owner of a real-data file (device, document): called after the
  // file was continued in a new file at the size limit.
  void SetOnNewFile(TNewFileEvent fn) { FOnNewFile = std::move(fn); }
  // Told on the owner's thread when a block of the cache could not be read because
  // the file ends before rows it counts (another program cut it while it was open),
  // with the error's text; the read still fails.
  void SetOnShortRead(std::function<void(const std::string& aMessage)> fn) { FOnShortRead = std::move(fn); }

 protected:
  friend class TIterThread;
  friend class TRecOverview;

  // What a block read uses, taken on the owner's thread: a worker reading blocks
  // never touches fields the owner may change while it writes rows or edits the
  // channel headers.
  struct TReadView {
    std::shared_ptr<TAsyncFile> File;
    int ChanNum = 0;
    int RowCount = 0;
    int Interval = 0;
    TDateTime StartTime = 0;
    // An NHD file's channel scales as they were when the view was taken.
    std::shared_ptr<const TNhdScales> NhdScales;
  };
  virtual TReadView ReadView() const;
  // Fills aBlk (ColCount = view.ChanNum) with block aBlockId; rows past the row
  // count are zero. A counted row the file no longer holds (the file shrank after
  // its header was read) fails the read with EndOfFileAt: no row is made up.
  virtual void ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) = 0;
  // The end-of-file error of a block read that ends before row aRow.
  static EOSError EndOfFileAt(int64_t aRow);
  // Writes the headers of a continuation file after its unit header.
  virtual void StartContinuation(TAsyncFile& aNewFile, TDateTime aTick) = 0;
  // The size-limit rule of WriteRow: returns the row index to write (0 in a new
  // file, else aRow). `aSizeAfterRow` is the file size once the row is written.
  int ContinueAtLimit(int aRow, uint64_t aSizeAfterRow, TDateTime aTick);
  // Replaces the channel objects by ChanNum fresh ones when the count changed.
  virtual void RebuildChannels() = 0;

  void CheckCell(int aRow, int aCol) const;
  // Puts the aCellLen bytes of aCell at aCellOffset of every row of aRows (ascending,
  // checked by the caller), a run of rows at a time: the run's bytes are read, patched
  // and written back whole. aRowOffset gives a row's place in the file.
  void PatchColumn(const std::vector<int>& aRows, uint64_t (*aRowOffset)(int, int64_t), size_t aCellOffset,
                   const void* aCell, size_t aCellLen);
  void ReadExact(TAsyncFile& f, uint64_t aOffset, uint32_t aCount, void* aBuffer, const char* what);
  // The steps of LoadFileInfo both kinds share. ReadHeaders reads the unit and record
  // headers (the first 256 bytes) into aHead and returns the unit header, its channel
  // count checked.
  TUnitInfo ReadHeaders(uint8_t (&aHead)[256]);
  // Takes a header that was read and checked completely, after the kind has set its
  // own header fields, so a failed load leaves the object as it was; then empties
  // the cache and, with aLoadData, preloads it.
  void AdoptHeader(const TUnitInfo& aUnitInfo, TDateTime aStartTime, TDateTime aEndTime,
                   std::vector<std::unique_ptr<TRecChan>> aChans, bool aLoadData);
  // Whole rows of aRowLen bytes the file holds from aDataOffset on (0 when aRowLen
  // is 0: rows without channels hold nothing to show).
  uint64_t RowsHeld(uint64_t aDataOffset, uint64_t aRowLen);
  // Takes note of rows counted but not held, after AdoptHeader, and logs it once.
  void NoteMissingRows(int64_t aMissing);

  std::shared_ptr<TAsyncFile> FFile;
  std::string FFileName;
  std::string FPartName;
  THistFileKind FKind = hfkAuto;
  bool FLoadMode = false;
  bool FHeaderLoaded = false;
  bool FLimitReported = false;
  int64_t FMissingRows = 0;
  std::vector<std::unique_ptr<TRecChan>> FChanInfos;
  TNewFileEvent FOnNewFile;
  std::function<void(const std::string& aMessage)> FOnShortRead;
};

// Iterates rows of a file on its own thread over a private block (the file's cache is
// not used). The first and last rows are computed on the creating thread. Owned by
// its creator, who may stop it (Terminate) and must free it (which stops and joins
// it) before the file; the finished notification comes also after a Terminate.
class TIterThread {
 public:
  TIterThread(TRecFile* aDoc, TIterNotify aForm, TDataCallback aFunc, TDateTime aLo, TDateTime aHi, int aInterval,
              bool aToEU);
  ~TIterThread();
  TIterThread(const TIterThread&) = delete;
  TIterThread& operator=(const TIterThread&) = delete;

  // Computes the row range (raises on the caller's thread, e.g. a zero record
  // interval), then starts the thread.
  void Start();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // Waits until the body has ended.
  void WaitFor();
  bool Finished() const { return FFinished; }
  int FirstRow() const { return FFirstRow; }
  // The error that ended the iteration early (a block that could not be read), or "".
  std::string ErrorMessage() const;

 private:
  void Execute();
  void Notify(int aCode, int aValue);

  TRecFile* FDoc;
  TIterNotify FForm;
  TDataCallback FFunc;
  TDateTime FLo;
  TDateTime FHi;
  int FInterval;
  bool FToEU;
  int FFirstRow = 0;
  int FLastRow = -1;
  TRecFile::TReadView FView;
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::string FError;
  mutable std::mutex FErrorLock;
  // Cleared when the thread object is freed, so notifications still queued for the
  // main thread are dropped instead of reaching an owner that has gone.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace qor
