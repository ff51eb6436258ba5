/*
 * Holds what the record file kinds share: opening by type tag, taking over a decoded header,
 * finding rows by time, walking over rows, patching columns and going on in a new file at the size
 * limit. The derived kinds supply the layout through overrides such as ReadBlock and TimeToRow.
 * Block readers work on a TReadView, a snapshot of file, counts and times, with a block of their
 * own, while row and cell access goes through the object's cache. A new channel count, scale or
 * file handle is therefore followed by Clear. TIterThread reads blocks on a worker thread and
 * reports through the main thread.
 */
#include "record/rec_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"
#include "record/header_journal.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor {

namespace {

constexpr int kLogFileMissing = 34418;
constexpr int kLogIterateData = 21617;
constexpr int kLogIterateData1 = 21618;
constexpr int kLogIterBegin = 21541;
constexpr int kLogIterThread = 21621;
constexpr int kLogNewFile = 21625;
constexpr int kLogSizeLimit = 21626;
constexpr int kLogMissingRows = 21628;

// Channels drawn on the common percent axis give their values in percent of their
// scale when an iteration asks for it; channels with an axis of their own keep
// engineering units.
class TPercentConv {
 public:
  // The scales are read once here, so Apply asks no channel object per row and a later change of
  // scale does not reach a running iteration. -1 marks a column that keeps its engineering values.
  TPercentConv(const TRecFile& f, int n) {
    for (int j = 0; j < n; ++j) {
      const TRecChan* ch = f.GetRecChan(j);
      if (ch && ch->U1Val(cifAxis) == 0)
        chans_.push_back(j);
      else
        chans_.push_back(-1);
      double lo = 0;
      double hi = 0;
      if (ch) ch->GetRange(lo, hi, false);
      lo_.push_back(lo);
      hi_.push_back(hi);
    }
  }
  // Values are overwritten in place, so a row may pass once only: a second pass would take the
  // percent of a percent. On a scale of 20 to 120 the value 70 becomes 50.
  void Apply(TChRow* row) const {
    for (size_t j = 0; j < chans_.size(); ++j) {
      if (chans_[j] < 0) continue;
      const double lo = lo_[j];
      const double hi = hi_[j];
      row->cp[j].Value = hi != lo ? (row->cp[j].Value - lo) / (hi - lo) * 100.0 : 0.0;
    }
  }

 private:
  std::vector<int> chans_;
  std::vector<double> lo_;
  std::vector<double> hi_;
};

// An interval of 0 would keep the row loops on one row for ever, and a negative one would lead
// them below the first row.
void CheckInterval(int aInterval) {
  if (aInterval < 1) throw ERangeError(Format("Iteration interval %d must be at least 1", aInterval));
}

}  // namespace

// ---- TRecFile -------------------------------------------------------------------------------

TRecFile::TRecFile(const std::string& aFileName, bool loadOnly) : FFileName(aFileName), FLoadMode(loadOnly) {
  if (loadOnly && !FileExists(aFileName)) {
    AppLog(kLogFileMissing, "TRecFile", TranslateText("File is not exist: ") + aFileName, lkError);
    throw EQor("File is not exist: " + aFileName);
  }
  // A header rewrite that a crash interrupted is completed before anything is read.
  RecoverHeaderJournal(aFileName);
  FFile = std::make_shared<TAsyncFile>(aFileName);
}

TRecFile::~TRecFile() = default;

std::unique_ptr<TRecFile> TRecFile::NewFile(const std::string& aFileName, bool loadOnly) {
  // Only a regular file can be a record file; a pipe would block the reading.
  if (PathKind(aFileName) != pkFile) return nullptr;
  // The tag is read from the header, so an interrupted rewrite has to be completed before the look
  // at it, not just in the constructor.
  RecoverHeaderJournal(aFileName);
  std::string tag;
  {
    TAsyncFile f(aFileName);
    if (f.Size() < 256) return nullptr;
    uint8_t buf[sizeof(TUnitInfo)];
    if (f.Read(0, sizeof(buf), buf) != static_cast<int>(sizeof(buf))) return nullptr;
    const TUnitInfo ui = DecodeUnitInfo(buf);
    tag = GetAnsiField(ui.FileType);
  }
  if (tag == "UHD") return std::make_unique<TUhdFile>(aFileName, loadOnly);
  if (tag == "NHD" || tag.empty()) return std::make_unique<TNhdFile>(aFileName, loadOnly);
  return nullptr;
}

// The count is checked and the tag settled before anything is stored; the file is written ahead of
// FUnitInfo, so a write that raises leaves the old header in memory.
void TRecFile::SetUnitInfo(const TUnitInfo& Value) {
  if (Value.ChanNum > kMaxChannels) throw ERangeError(Format("%d channels (at most 145)", Value.ChanNum));
  TUnitInfo v = Value;
  const std::string tag(v.FileType, strnlen(v.FileType, sizeof(v.FileType)));
  // A header from a device or a file of the other kind is stored with this file's
  // tag and device-name field. A UHD file always gets its tag: one left empty
  // would be opened as NHD.
  if (FKind == hfkNHD && tag == "UHD") {
    std::memcpy(v.FileType, "NHD", 4);
    SetAnsiField(GetAnsiField(v.uhdUnitName), v.UnitName);
    std::memset(v.uhdUnitName, 0, sizeof(v.uhdUnitName));
  } else if (FKind == hfkNHD && !tag.empty() && tag != "NHD") {
    std::memcpy(v.FileType, "NHD", 4);
  } else if (FKind == hfkUHD && tag != "UHD") {
    if (tag == "NHD") SetAnsiField(GetAnsiField(v.UnitName), v.uhdUnitName);
    std::memcpy(v.FileType, "UHD", 4);
  }
  // Three letters and their terminator fill the first four bytes; the rest is zeroed so that no
  // remainder of a longer tag is stored.
  if (FKind == hfkNHD || FKind == hfkUHD) std::memset(v.FileType + 4, 0, sizeof(v.FileType) - 4);
  uint8_t buf[sizeof(TUnitInfo)];
  EncodeUnitInfo(v, buf);
  FFile->Write(0, sizeof(buf), buf);
  const bool countChanged = v.ChanNum != FUnitInfo.ChanNum;
  FUnitInfo = v;
  if (countChanged) Clear();
}

int TRecFile::LoadBlock(TDataBlock& aBlk, int aBlockId) {
  aBlk.SetBlockId(aBlockId);
  try {
    ReadBlock(ReadView(), aBlk, aBlockId);
  } catch (const EOSError& e) {
    // ENODATA is the code EndOfFileAt gives, which sets a file that ends early apart from other
    // I/O errors. The listener hears of it first, and the exception still reaches the caller.
    if (e.Code() == ENODATA && FOnShortRead) FOnShortRead(e.what());
    throw;
  }
  return 0;
}

EOSError TRecFile::EndOfFileAt(int64_t aRow) {
  return EOSError(
      ENODATA, Format(TranslateText("Reached the end of the file at row %lld.").c_str(), static_cast<long long>(aRow)));
}

// The view shares ownership of the file object, so a reader that still holds one keeps the old
// file after ContinueAtLimit has switched to the next.
TRecFile::TReadView TRecFile::ReadView() const {
  TReadView v;
  v.File = FFile;
  v.ChanNum = FUnitInfo.ChanNum;
  v.RowCount = GetRowCount();
  v.Interval = FUnitInfo.RecInterval;
  v.StartTime = FStartTime;
  return v;
}

void TRecFile::doRecInfoChanged(int /*aField*/) {}

void TRecFile::LoadData() { PreloadBlocks(); }

void TRecFile::WriteRow(int aRow, TDataBlock& aData) { SetRow(aRow, aData); }

uint64_t TRecFile::FileSize() { return FFile->Size(); }

bool TRecFile::ClearFile() { return FFile->Clear(); }

double TRecFile::EUToPCT(int aIdx, double aValue) const {
  const TRecChan* ch = GetRecChan(aIdx);
  if (!ch) throw ERangeError(Format("Channel index %d out of range", aIdx));
  return ch->EUToPCT(aValue);
}

namespace {

// Far beyond any record time; keeps the milliseconds of a bound within range.
constexpr double kMaxDays = 1e7;

int64_t WholeMs(TDateTime aTime) { return std::llround(aTime * kMsPerDay); }

}  // namespace

// Both bounds are inclusive. With rows at 0, 10 and 20 seconds, bounds of 5 and 15 give row 1
// twice, while 12 and 18 give 2 and 1: aRowHi below aRowLo stands for an empty range, as do the 0
// and -1 of a file without rows.
bool TRecFile::RangeTimeToRow(TDateTime aLo, TDateTime aHi, int& aRowLo, int& aRowHi) {
  // NaN has to be refused first, since std::clamp would let it through to llround. Infinite bounds
  // are fine: the clamp makes them finite.
  if (std::isnan(aLo) || std::isnan(aHi)) throw EQor("Invalid time for a row search");
  const int rows = RowCount();
  aRowLo = 0;
  aRowHi = -1;
  if (rows <= 0) return true;
  const int64_t lo = WholeMs(std::clamp(aLo, -kMaxDays, kMaxDays));
  const int64_t hi = WholeMs(std::clamp(aHi, -kMaxDays, kMaxDays));
  // Bounds beyond the file's times need no row read. Otherwise the time search
  // lands on the bound's row or next to it; the steps after it settle the bound in
  // whole milliseconds.
  const int64_t first = WholeMs(StartTime());
  const int64_t last = WholeMs(EndTime());
  if (lo <= first) {
    aRowLo = 0;
  } else if (lo > last) {
    aRowLo = rows;
  } else {
    // Clamped because the search can answer with a row outside the file, and the loops below read
    // rows at that index.
    aRowLo = std::clamp(TimeToRow(aLo, t2rNear2Hi), 0, rows - 1);
    while (aRowLo > 0 && WholeMs(RowTime(aRowLo - 1)) >= lo) --aRowLo;
    while (aRowLo < rows && WholeMs(RowTime(aRowLo)) < lo) ++aRowLo;
  }
  if (hi >= last) {
    aRowHi = rows - 1;
  } else if (hi < first) {
    aRowHi = -1;
  } else {
    aRowHi = std::clamp(TimeToRow(aHi, t2rNear2Lo), 0, rows - 1);
    while (aRowHi + 1 < rows && WholeMs(RowTime(aRowHi + 1)) <= hi) ++aRowHi;
    while (aRowHi >= 0 && WholeMs(RowTime(aRowHi)) > hi) --aRowHi;
  }
  return true;
}

// The row becomes a double before the multiplication, so a high row number cannot overflow an int.
// Row 360 at 10 seconds lies 3600 seconds, a 24th of a day, after the start.
TDateTime TRecFile::RowToTime(int aRow) const {
  return FStartTime + static_cast<double>(aRow) * FUnitInfo.RecInterval / kSecPerDay;
}

TDateTime TRecFile::RowTime(int aRow) { return ChRow(aRow)->Tick; }

std::string TRecFile::RecordRange() const {
  return FormatDateTime("yy-mm-dd hh:nn:ss", FStartTime) + " ==> " + FormatDateTime("yy-mm-dd hh:nn:ss", FEndTime);
}

bool TRecFile::IsAlarm(int aRow, int aCol) { return (GetChPts(aRow, aCol)->status & kAlarmMask) != 0; }

// Each row is copied into a one-row block, so the percent conversion leaves the cache as it is. An
// exception from the callback is logged and the next row follows; one from GetRow ends the loop.
void TRecFile::IterateData(const TDataCallback& aFunc, int aLoRow, int aHiRow, int aInterval, bool aToEU) {
  CheckInterval(aInterval);
  TDataBlock work(ColCount(), 1);
  const TPercentConv conv(*this, ColCount());
  for (int64_t i = aLoRow; i <= aHiRow; i += aInterval) {
    GetRow(static_cast<int>(i), work);
    TChRow* row = work.ChRow(0);
    if (!aToEU) conv.Apply(row);
    try {
      aFunc(static_cast<int>(i), ColCount(), row);
    } catch (const std::exception& e) {
      AppLog(kLogIterateData, "TRecFile", e.what(), lkError);
    }
  }
}

// A block is read when the row number enters it and then serves its further rows; an interval
// longer than a block skips blocks unread. Unlike in IterateData, an exception from the callback
// ends the scan.
void TRecFile::ScanRows(int aLoRow, int aHiRow, int aInterval,
                        const std::function<void(int aRow, const TChRow& aData)>& aFunc) {
  CheckInterval(aInterval);
  const TReadView view = ReadView();
  TDataBlock blk(view.ChanNum, kBlockRows);
  int cur = -1;
  for (int64_t r = std::max(aLoRow, 0); r <= aHiRow && r < view.RowCount; r += aInterval) {
    const int b = static_cast<int>(r / kBlockRows);
    if (b != cur) {
      blk.SetBlockId(b);
      ReadBlock(view, blk, b);
      cur = b;
    }
    aFunc(static_cast<int>(r), *blk.ChRow(static_cast<int>(r % kBlockRows)));
  }
}

void TRecFile::IterateData1(const TDataCallback& aFunc, TDateTime aLo, TDateTime aHi, int aInterval, bool aToEU) {
  CheckInterval(aInterval);
  int64_t tick0 = 0;
  StartTick(tick0);
  const int r0 = std::max(0, TimeToRow(aLo, t2rNear2Hi));
  TDataBlock work(ColCount(), 1);
  const TPercentConv conv(*this, ColCount());
  for (int64_t r = r0; r < RowCount(); r += aInterval) {
    GetRow(static_cast<int>(r), work);
    TChRow* row = work.ChRow(0);
    const TDateTime tick = row->Tick;
    if (tick > aHi) break;
    if (!aToEU) conv.Apply(row);
    try {
      aFunc(static_cast<int>(r), ColCount(), row);
    } catch (const std::exception& e) {
      AppLog(kLogIterateData1, "TRecFile", e.what(), lkError);
    }
    if (tick >= aHi) break;
  }
  StopTick(tick0, "IterateData1", 5);
}

// The caller owns the returned object and has to destroy it before this file: the worker uses the
// file through a plain pointer until the destructor has joined it.
std::unique_ptr<TIterThread> TRecFile::ThreadIterate(TIterNotify aForm, TDataCallback aFunc, TDateTime aLo,
                                                     TDateTime aHi, int aInterval, bool aToEU) {
  auto t = std::make_unique<TIterThread>(this, std::move(aForm), std::move(aFunc), aLo, aHi, aInterval, aToEU);
  t->Start();
  return t;
}

// The row pointer is good for the length of the call only, as the next block is read into the same
// memory.
void TRecFile::ReadRows(int aLoRow, int aHiRow, int aStep, const TDataCallback& aFunc) {
  CheckInterval(aStep);
  const TReadView view = ReadView();
  const int64_t lo = std::max(0, aLoRow);
  const int64_t hi = std::min(aHiRow, view.RowCount - 1);
  if (lo > hi) return;
  TDataBlock blk(view.ChanNum, kBlockRows);
  int cur = -1;
  for (int64_t r = lo; r <= hi; r += aStep) {
    const int b = static_cast<int>(r / kBlockRows);
    if (b != cur) {
      blk.SetBlockId(b);
      ReadBlock(view, blk, b);
      cur = b;
    }
    aFunc(static_cast<int>(r), view.ChanNum, blk.ChRow(static_cast<int>(r % kBlockRows)));
  }
}

uint32_t TRecFile::ReadX(void* aBuffer, uint32_t aCount, int64_t& aOffset) {
  if (aOffset < 0) throw ERangeError("Negative file offset");
  const int n = FFile->Read(static_cast<uint64_t>(aOffset), aCount, aBuffer);
  aOffset += aCount;
  return static_cast<uint32_t>(n);
}

int64_t TRecFile::WriteX(const void* aBuffer, uint32_t aCount, int64_t& aOffset) {
  if (aOffset < 0) throw ERangeError("Negative file offset");
  FFile->Write(static_cast<uint64_t>(aOffset), aCount, aBuffer);
  aOffset += aCount;
  return aOffset;
}

void TRecFile::ReadExact(TAsyncFile& f, uint64_t aOffset, uint32_t aCount, void* aBuffer, const char* what) {
  if (aCount == 0) return;
  if (f.Size() < aOffset + aCount)
    throw EQor(Format("Truncated file %s: %s", ExtractFileName(FFileName).c_str(), what));
  if (f.Read(aOffset, aCount, aBuffer) != static_cast<int>(aCount))
    throw EQor(Format("Truncated file %s: %s", ExtractFileName(FFileName).c_str(), what));
}

TUnitInfo TRecFile::ReadHeaders(uint8_t (&aHead)[256]) {
  ReadExact(*FFile, 0, sizeof(aHead), aHead, "header");
  const TUnitInfo ui = DecodeUnitInfo(aHead);
  const int n = ui.ChanNum;
  if (n > kMaxChannels) throw EQor(Format("Invalid file header: %d channels (at most 145)", n));
  return ui;
}

// Clear comes after the new channels are in place and before LoadData, so the preloaded blocks are
// decoded on the new scales. FMissingRows starts again at 0, which means NoteMissingRows has to
// follow this call.
void TRecFile::AdoptHeader(const TUnitInfo& aUnitInfo, TDateTime aStartTime, TDateTime aEndTime,
                           std::vector<std::unique_ptr<TRecChan>> aChans, bool aLoadData) {
  FUnitInfo = aUnitInfo;
  FStartTime = aStartTime;
  FEndTime = aEndTime;
  FChanInfos = std::move(aChans);
  FHeaderLoaded = true;
  FMissingRows = 0;
  Clear();
  if (aLoadData) LoadData();
}

// Counts whole rows: data from 1088 on, rows of 4 bytes and a size of 1098 give 10 / 4 = 2. The
// early return also keeps the unsigned subtraction from wrapping round.
uint64_t TRecFile::RowsHeld(uint64_t aDataOffset, uint64_t aRowLen) {
  const uint64_t size = FFile->Size();
  if (aRowLen == 0 || size <= aDataOffset) return 0;
  return (size - aDataOffset) / aRowLen;
}

void TRecFile::NoteMissingRows(int64_t aMissing) {
  FMissingRows = std::max<int64_t>(0, aMissing);
  if (FMissingRows > 0) AppLog(kLogMissingRows, "TRecFile", MissingRowsText(), lkWarn);
}

std::string TRecFile::MissingRowsText() const {
  if (FMissingRows <= 0) return {};
  return Format(
      TranslateText("%s: the header counts %lld rows, the file holds %d; the %lld rows missing are left out.").c_str(),
      FFileName.c_str(), static_cast<long long>(HeaderRowCount()), RowCount(), static_cast<long long>(FMissingRows));
}

void TRecFile::CalcChansRange(double& aMin, double& aMax) {
  if (!AppIni().ReadBool("ViewSet", "Y_Auto", true)) {
    aMin = AppIni().ReadFloat("ViewSet", "Y_Min", 0);
    aMax = AppIni().ReadFloat("ViewSet", "Y_Max", 100);
    return;
  }
  if (!AppIni().ReadBool("ViewSet", "Y_EU", true)) {
    aMin = -5;
    aMax = 105;
    return;
  }
  if (FChanInfos.empty()) throw EQor("No channels to range");
  // bForce puts reversed scales in order, since the widest range is built from minima and maxima.
  // Scales of 0 to 100 and 50 to 200 give 0 to 200, and with 5 percent of the span on either side
  // -10 to 210.
  FChanInfos[0]->GetRange(aMin, aMax, true);
  for (size_t i = 1; i < FChanInfos.size(); ++i) {
    if (FChanInfos[i]->U1Val(cifDisplay) == 0) continue;
    double lo = 0;
    double hi = 0;
    FChanInfos[i]->GetRange(lo, hi, true);
    aMin = std::min(aMin, lo);
    aMax = std::max(aMax, hi);
  }
  const double span = aMax - aMin;
  aMin -= 0.05 * span;
  aMax += 0.05 * span;
}

TRecChan* TRecFile::GetRecChan(int aIndex) const {
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= FChanInfos.size()) return nullptr;
  return FChanInfos[static_cast<size_t>(aIndex)].get();
}

void TRecFile::AppendCellz(std::string& out, int aRow, int aCol) {
  if (aCol >= ColCount()) return;
  const TChPointU* pt = GetChPts(aRow, aCol);
  if (const TRecChan* ch = GetRecChan(aCol))
    ch->AppendPv(out, *pt);
  else
    out += (pt->status & kBreakMask) ? kBreakText : FormatFixed(pt->Value, 0);
}

std::string TRecFile::GetCellz(int aRow, int aCol) {
  std::string s;
  AppendCellz(s, aRow, aCol);
  return s;
}

std::unique_ptr<TAsyncFile> TRecFile::GenerateNewFile() {
  const size_t L = FFileName.size();
  // The name has to end in an underscore, 15 characters of date and time and a 4-character
  // extension; the stamp is replaced, the rest of the name is kept.
  if (L <= 19 || FFileName[L - 20] != '_') return nullptr;
  const TDateTimeParts p = DecodeDateTime(Now());
  const std::string stamp = Format("%.2d%.2d%.2d_%.2d%.2d%.2d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  const std::string newName = FFileName.substr(0, L - 19) + stamp + FFileName.substr(L - 4);
  // Never reopen the file being written or another one already there: its head
  // would be overwritten (two continuations within one second, a clock set back).
  if (newName == FFileName || FileExists(newName)) {
    AppLog(kLogNewFile, "TRecFile", TranslateText("Generate New File failed, name in use: ") + newName, lkWarn);
    return nullptr;
  }
  auto f = std::make_unique<TAsyncFile>(newName);
  uint8_t buf[sizeof(TUnitInfo)];
  EncodeUnitInfo(FUnitInfo, buf);
  f->Write(0, sizeof(buf), buf);
  FFileName = newName;
  AppLog(kLogNewFile, "TRecFile", TranslateText("Generate New File:") + newName, lkInfo);
  return f;
}

// The file goes on under its present name while FFileName already gives the final one; a non-empty
// FPartName marks the rename as still due.
void TRecFile::SetFinalName(const std::string& aName) {
  FPartName = FFile->FileName();
  FFileName = aName;
}

bool TRecFile::TakeFinalName() {
  if (FPartName.empty()) return true;
  std::error_code ec;
  std::filesystem::rename(FPartName, FFileName, ec);
  if (ec) {
    // Written on under the temporary name; the next row tries again.
    AppLog(kLogNewFile, "TRecFile",
           Format("Cannot rename %s to %s: %s", FPartName.c_str(), FFileName.c_str(), ec.message().c_str()), lkError);
    return false;
  }
  FPartName.clear();
  return true;
}

std::string TRecFile::ChangedUnder() {
  if (!FFile) return "";
  return FFile->ChangedUnder(FPartName.empty() ? FFileName : FPartName);
}

// The size limit applies in multi-device operation only. When no new file can be
// started (a name without the time stamp of real-data files, or the new name is in
// use) the row is written to the current file at its own index: the recording goes
// on without losing or overwriting a row, the file grows past the limit, and this
// is logged once per file.
int TRecFile::ContinueAtLimit(int aRow, uint64_t aSizeAfterRow, TDateTime aTick) {
  // Row 0 always stays, so one row bigger than the limit cannot start file after file.
  if (!AppState().MultiDeviceMode.load() || aRow == 0) return aRow;
  // A limit below 1 MB would start a file per row: it is taken as 1 MB.
  const uint64_t limitMb = static_cast<uint64_t>(std::max(1, AppState().MaxFileSize.load()));
  if (aSizeAfterRow <= limitMb * 1048576ULL) return aRow;
  const std::string oldName = FFileName;
  std::unique_ptr<TAsyncFile> nf = GenerateNewFile();
  if (!nf) {
    if (!FLimitReported)
      AppLog(kLogSizeLimit, "TRecFile",
             TranslateText("File size limit reached, no new file can be started: ") + oldName, lkWarn);
    FLimitReported = true;
    return aRow;
  }
  try {
    // FFile still is the old file here and is swapped after success, so on an exception just the
    // name, changed by GenerateNewFile, has to go back.
    StartContinuation(*nf, aTick);
  } catch (...) {
    FFileName = oldName;  // keep writing the current file
    throw;
  }
  FFile = std::shared_ptr<TAsyncFile>(std::move(nf));
  FLimitReported = false;
  Clear();
  if (FOnNewFile) FOnNewFile(oldName, FFileName);
  // The row that met the limit becomes row 0 of the new file, so callers must write at the
  // returned index.
  return 0;
}

// aRows must ascend, as the first and last entry of a run set its extent. Rows 5, 8 and 5 +
// kBlockRows make two runs: the first reads rows 5 to 8, sets the cell in 5 and 8 and writes all
// four back, 6 and 7 with the bytes just read.
void TRecFile::PatchColumn(const std::vector<int>& aRows, uint64_t (*aRowOffset)(int, int64_t), size_t aCellOffset,
                           const void* aCell, size_t aCellLen) {
  const int n = GetColCount();
  const uint64_t rowLen = aRowOffset(n, 1) - aRowOffset(n, 0);
  std::vector<uint8_t> buf;
  for (size_t i = 0; i < aRows.size();) {
    // A run: the rows within one block's length of its first row.
    const int first = aRows[i];
    size_t j = i + 1;
    while (j < aRows.size() && aRows[j] - first < kBlockRows) ++j;
    const int last = aRows[j - 1];
    const uint64_t at = aRowOffset(n, first);
    const auto len = static_cast<uint32_t>(rowLen * static_cast<uint64_t>(last - first + 1));
    buf.resize(len);
    ReadExact(*FFile, at, len, buf.data(), "rows");
    for (size_t k = i; k < j; ++k)
      std::memcpy(buf.data() + rowLen * static_cast<uint64_t>(aRows[k] - first) + aCellOffset, aCell, aCellLen);
    FFile->Write(at, len, buf.data());
    i = j;
  }
}

void TRecFile::CheckCell(int aRow, int aCol) const {
  if (aRow < 0 || aRow >= GetRowCount()) throw ERangeError(Format("Row %d out of range", aRow));
  if (aCol < 0 || aCol >= GetColCount()) throw ERangeError(Format("Channel index %d out of range", aCol));
}

std::string TRecFile::DeviceName() const {
  return FKind == hfkNHD ? GetAnsiField(FUnitInfo.UnitName) : GetAnsiField(FUnitInfo.uhdUnitName);
}

void TRecFile::SetDeviceName(const std::string& v) {
  if (FKind == hfkNHD)
    SetAnsiField(v, FUnitInfo.UnitName);
  else
    SetAnsiField(v, FUnitInfo.uhdUnitName);
}

// Checks and encoding come first, then the file, then the objects in memory, so a refused call
// leaves both as they were. Each channel has to be of the file's own kind, because its header is
// stored as it is.
void TRecFile::StoreDescriptions(const std::string& aDeviceName, const std::vector<const TRecChan*>& aChans) {
  if (!FLoadMode) throw EQor(TranslateText("The file is being recorded: its descriptions cannot be changed now."));
  if (!FHeaderLoaded || aChans.size() != FChanInfos.size())
    throw EQor(Format("%s: the channels do not fit the file", FFileName.c_str()));
  std::vector<THeaderPatch> patches;
  // The device-name field of this kind, as SetDeviceName fills it.
  {
    TUnitInfo ui = FUnitInfo;
    THeaderPatch p;
    if (FKind == hfkNHD) {
      SetAnsiField(aDeviceName, ui.UnitName);
      p.Offset = offsetof(TUnitInfo, UnitName);
      p.Bytes.assign(ui.UnitName, ui.UnitName + sizeof(ui.UnitName));
    } else {
      SetAnsiField(aDeviceName, ui.uhdUnitName);
      p.Offset = offsetof(TUnitInfo, uhdUnitName);
      p.Bytes.assign(ui.uhdUnitName, ui.uhdUnitName + sizeof(ui.uhdUnitName));
    }
    patches.push_back(std::move(p));
  }
  THeaderPatch chans;
  chans.Offset = 256;
  chans.Bytes.resize(160 * aChans.size());
  for (size_t i = 0; i < aChans.size(); ++i) {
    uint8_t* at = chans.Bytes.data() + 160 * i;
    if (FKind == hfkNHD) {
      const auto* ch = dynamic_cast<const TNhdChan*>(aChans[i]);
      if (!ch) throw EQor(Format("%s: channel %d is not an NHD channel", FFileName.c_str(), static_cast<int>(i) + 1));
      // TNhdChan::SetInfo refuses a LineX of 0, and Assign runs after the file is written; testing
      // here keeps that from failing halfway.
      if (ch->Info().LineX < 1) throw ERangeError("LineX must be at least 1");
      EncodeChanInfo(ch->Info(), at);
    } else {
      const auto* ch = dynamic_cast<const TUhdChan*>(aChans[i]);
      if (!ch) throw EQor(Format("%s: channel %d is not a UHD channel", FFileName.c_str(), static_cast<int>(i) + 1));
      EncodeChanInfoU(ch->Info(), at);
    }
  }
  if (!chans.Bytes.empty()) patches.push_back(std::move(chans));
  WriteHeaderPatches(*FFile, patches);
  SetDeviceName(aDeviceName);
  for (size_t i = 0; i < aChans.size(); ++i) FChanInfos[i]->Assign(aChans[i], static_cast<int>(i));
  // Cached NHD rows hold values and alarm bits decoded on the old scale and limits:
  // they are read again on the next look.
  Clear();
}

int TRecFile::ChVisibleCount() const {
  int n = 0;
  for (const auto& c : FChanInfos) n += c->Visible() ? 1 : 0;
  return n;
}

// The end is set back to the new start, so SetEndTime has to come after this call, not before.
void TRecFile::SetStartTime(TDateTime v) {
  FStartTime = v;
  FEndTime = v;
  doRecInfoChanged(1);
}

void TRecFile::SetEndTime(TDateTime v) {
  FEndTime = v;
  doRecInfoChanged(2);
}

// ---- TIterThread ----------------------------------------------------------------------------

TIterThread::TIterThread(TRecFile* aDoc, TIterNotify aForm, TDataCallback aFunc, TDateTime aLo, TDateTime aHi,
                         int aInterval, bool aToEU)
    : FDoc(aDoc),
      FForm(std::move(aForm)),
      FFunc(std::move(aFunc)),
      FLo(aLo),
      FHi(aHi),
      FInterval(aInterval),
      FToEU(aToEU) {}

TIterThread::~TIterThread() {
  // Cleared first, so notices already queued for the main thread find the flag down and leave the
  // form alone. The worker tests FTerminated between rows, so the join waits for a running
  // callback.
  FAlive->store(false);
  FTerminated = true;
  if (FThread.joinable()) FThread.join();
}

void TIterThread::Start() {
  CheckInterval(FInterval);
  if (FThread.joinable()) throw EQor("TIterThread already started");
  // The UHD time search goes through the file's cache, which belongs to this
  // (the owner's) thread: both ends of the range are found before the thread runs.
  FView = FDoc->ReadView();
  FDoc->RangeTimeToRow(FLo, FHi, FFirstRow, FLastRow);
  // Rows are numbered against the view the worker reads, so the range must not go past that view's
  // count, whatever the search answers.
  FLastRow = std::min(FLastRow, FView.RowCount - 1);
  // Without a dispatcher set by the program, the default loop belongs to the first
  // thread that asks for it: that must be this one, not the worker.
  (void)MainThread();
  FThread = std::thread([this] { Execute(); });
}

void TIterThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

std::string TIterThread::ErrorMessage() const {
  std::lock_guard<std::mutex> lock(FErrorLock);
  return FError;
}

void TIterThread::Notify(int aCode, int aValue) {
  if (!FForm) return;
  // The posted call carries copies of the flag and the callback and no pointer to this object,
  // which may be gone by the time it runs.
  PostToMain([alive = FAlive, form = FForm, aCode, aValue] {
    if (alive->load()) form(aCode, aValue);
  });
}

void TIterThread::Execute() {
  int64_t tick0 = 0;
  StartTick(tick0);
  AppLog(kLogIterBegin, "TIterThread", Format("iter begin row: %d", FFirstRow), lkDebug);
  try {
    const int n = FView.ChanNum;
    TDataBlock blk(n, kBlockRows);
    const TPercentConv conv(*FDoc, n);
    Notify(kProgressMaximum, std::max(0, FLastRow - FFirstRow + 1));
    int cur = -1;
    for (int64_t r = FFirstRow; r <= FLastRow && !FTerminated; r += FInterval) {
      const int b = static_cast<int>(r / kBlockRows);
      if (b != cur) {
        // Progress is sent once per block rather than per row, which keeps the main thread's queue
        // short; the position counts rows from FFirstRow, against the maximum sent above.
        if (cur >= 0) Notify(kProgressPosition, static_cast<int>(r - FFirstRow));
        blk.SetBlockId(b);
        FDoc->ReadBlock(FView, blk, b);
        cur = b;
      }
      TChRow* row = blk.ChRow(static_cast<int>(r % kBlockRows));
      if (!FToEU) conv.Apply(row);
      // A failing callback is logged and costs its own row only.
      try {
        FFunc(static_cast<int>(r), n, row);
      } catch (const std::exception& e) {
        AppLog(kLogIterThread, "TIterThread", e.what(), lkError);
      }
    }
  } catch (const std::exception& e) {
    // A block that cannot be read ends the iteration; the owner still hears the end.
    {
      std::lock_guard<std::mutex> lock(FErrorLock);
      FError = e.what();
    }
    AppLog(kLogIterThread, "TIterThread", e.what(), lkError);
  }
  StopTick(tick0, "IterThread", 5);
  // Set before the last notice, so whoever receives kProgressFinished finds the thread already
  // marked as finished. The notice also goes out after an error or an early stop.
  FFinished = true;
  Notify(kProgressFinished, 0);
}

}  // namespace qor
