// Merging history files: every file of one kind in a folder is checked against a
// base (same recorder set-up), ordered by time, put on the base's time grid,
// optionally cut at a reference time, and copied row by row into one new file.
// NHD merges fill time gaps with break rows; UHD rows carry their own times, so a
// UHD merge keeps its gaps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "record/rec_types.h"

namespace qor {

class IUserPrompts;
class TRecFile;

// The file object of an already open document with the given file name, or null.
using TGetOpenedRecFile = std::function<TRecFile*(const std::string& aFileName)>;
// Progress of a merge in percent (0..100).
using TMergeProgress = std::function<void(int percent)>;

class TRecFileMerge {
 public:
  // Refusals are asked through `prompts` with `caption` as the title (the title of
  // the application when empty).
  explicit TRecFileMerge(IUserPrompts& prompts, std::string caption = {});
  virtual ~TRecFileMerge();
  TRecFileMerge(const TRecFileMerge&) = delete;
  TRecFileMerge& operator=(const TRecFileMerge&) = delete;

  TDateTime ReferTime() const { return FReferTime; }
  void SetReferTime(TDateTime t) { FReferTime = t; }
  TMergeRange Range() const { return FRange; }
  void SetRange(TMergeRange r) { FRange = r; }
  const TGetOpenedRecFile& OnGetOpend() const { return FOnGetOpened; }
  void SetOnGetOpend(TGetOpenedRecFile fn) { FOnGetOpened = std::move(fn); }

  // Asked between steps and between pieces of rows; true stops the merge (the
  // user's Cancel). A stopped merge returns false with no message and Stopped().
  void SetOnStopQuery(std::function<bool()> fn) { FOnStopQuery = std::move(fn); }
  // The bytes free for a new file in folder aDir; the file system's own figure
  // unless set (tests).
  void SetFreeSpaceQuery(std::function<uint64_t(const std::string& aDir)> fn) { FFreeSpace = std::move(fn); }

  // Merges every file of aSrcDir with extension aExt (and aData, the file of the
  // active document, when given) into the new file aDestFile. True when the
  // destination was written. The rows are written under a temporary name beside
  // aDestFile, which the file takes only when it is complete: a refusal, a stop,
  // or a read or write error (raised as EQor) leaves no file under aDestFile.
  // Progress is also reported while a file's rows are copied, never going back.
  bool MergeSrcFiles(const TMergeProgress& aProgressBar, const std::string& aExt, TRecFile* aData,
                     const std::string& aSrcDir, const std::string& aDestFile);

  // The message of the last refusal (translated), empty after a merge that ran.
  const std::string& LastMessage() const { return FLastMessage; }
  // The last merge was stopped through the stop query.
  bool Stopped() const { return FStopped; }

 protected:
  // One source file taking part. The times are the file's own, moved onto the base's
  // time grid by the alignment; the file object itself is never changed, so an open
  // document keeps showing its own times.
  struct TSource {
    TRecFile* File = nullptr;
    std::unique_ptr<TRecFile> Owned;  // set when the merge opened the file itself
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    std::string LoadError;  // why a present header could not be read, else ""
  };

  // Slot 0: writes the destination's headers from the base and the first file; the
  // result is the number of the first file's rows skipped by mrAfter.
  virtual int InitDest(TRecFile& aDest, const TSource& aFirst) = 0;
  // Slot 1: appends the rows of aSrc to aDest.
  virtual bool AppendFile(TRecFile& aDest, const TSource& aSrc) = 0;
  // A file object of the merge's kind (FClass).
  virtual std::unique_ptr<TRecFile> NewRecFile(const std::string& aFileName, bool loadOnly) const = 0;
  // The rows InitDest and AppendFile will write for the sorted, aligned files, found
  // without writing (gap rows included), so the size is checked first.
  virtual int64_t PlanRows() const = 0;
  // Bytes of a destination file of the kind with aRows rows of aChans channels.
  virtual uint64_t DestSize(int aChans, int64_t aRows) const = 0;

  // The base of the comparisons: aData, else the first file of the list.
  TRecFile& Base() const;
  // First and last source rows to copy after the reference-time cuts (l < k: none).
  void SourceRows(const TSource& aSrc, int interval, int& k, int& l) const;
  // Rows of `interval` seconds from aFrom to aTo, the +interval/2 rounding of the cuts.
  static int RowsToTime(TDateTime aFrom, TDateTime aTo, int interval);
  // Rows of aSrc before the reference time that mrAfter leaves out (0 otherwise).
  int RowsBeforeRefer(const TSource& aSrc, int interval) const;
  // Called by AppendFile after each piece of rows: `done` of `total` rows of the
  // current source are written. Reports progress and ends a stopped merge.
  void RowsCopied(int64_t done, int64_t total);

  TRecFile* FData = nullptr;
  TDateTime FReferTime = 0;
  TMergeRange FRange = mrAll;
  std::vector<TSource> FFiles;
  std::string FExt;

 private:
  bool Refuse(const std::string& text);
  bool CollectFiles(const std::string& aSrcDir, std::vector<std::string>& names);
  bool OpenFiles(const std::vector<std::string>& names);
  bool CheckFiles();
  bool CheckHeaders();
  bool CheckSize(const std::string& aDestFile);
  void SortFiles();
  void AlignFiles();
  bool CheckOverlap();
  void ReleaseFiles();

  void Advance(int to);
  void CheckStop();

  IUserPrompts& FPrompts;
  std::string FCaption;
  TGetOpenedRecFile FOnGetOpened;
  std::function<bool()> FOnStopQuery;
  std::function<uint64_t(const std::string& aDir)> FFreeSpace;
  std::string FLastMessage;
  bool FStopped = false;
  // Progress of the running merge: the callback, the value shown and the share of
  // the current source file (from FFileLo to FFileHi percent).
  const TMergeProgress* FProgress = nullptr;
  int FShown = 0;
  int FFileLo = 0, FFileHi = 0;
};

class TNhdFileMerge : public TRecFileMerge {
 public:
  using TRecFileMerge::TRecFileMerge;

 protected:
  int InitDest(TRecFile& aDest, const TSource& aFirst) override;
  bool AppendFile(TRecFile& aDest, const TSource& aSrc) override;
  std::unique_ptr<TRecFile> NewRecFile(const std::string& aFileName, bool loadOnly) const override;
  int64_t PlanRows() const override;
  uint64_t DestSize(int aChans, int64_t aRows) const override;
};

class TUhdFileMerge : public TRecFileMerge {
 public:
  using TRecFileMerge::TRecFileMerge;

 protected:
  int InitDest(TRecFile& aDest, const TSource& aFirst) override;
  bool AppendFile(TRecFile& aDest, const TSource& aSrc) override;
  std::unique_ptr<TRecFile> NewRecFile(const std::string& aFileName, bool loadOnly) const override;
  int64_t PlanRows() const override;
  uint64_t DestSize(int aChans, int64_t aRows) const override;

 private:
  // SourceRows by searching the rows' times (TimeToRow), not by counting intervals.
  void SourceRowsByTime(const TSource& aSrc, int& k, int& l) const;
};

}  // namespace qor
