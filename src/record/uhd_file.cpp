/*
 * Reads, writes and searches record files whose rows each carry a time mark. LoadFileInfo decodes
 * the headers and fits the row count to the file's length; ReadBlock then fetches rows by block
 * number. Writing begins with WriteRealData and the header setters, after which WriteRow stores
 * each row in the file first, then in the cached block, then in the header's count and times.
 * FRecInfo mirrors the record header at offset 128, and code that changes it while writing must
 * also store it with WriteRecInfo.
 */
#include "record/uhd_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

namespace {
constexpr uint32_t kMinUhdSize = 416;  // header with one channel
// Rounds of interpolated guesses before the time search falls back to halving the
// bracket: rows that do not follow the record interval (a wrong interval in the
// header, bursts of rows) then still cost only about 31 more rounds.
constexpr int kGuessRounds = 64;
}  // namespace

TUhdFile::TUhdFile(const std::string& aFileName, bool loadOnly) : TRecFile(aFileName, loadOnly) { FKind = hfkUHD; }

// The cast holds because RebuildChannels and LoadFileInfo both create TUhdChan objects. The result
// can be null for a bad index, which callers here check.
TUhdChan* TUhdFile::UhdChan(int aIndex) const { return static_cast<TUhdChan*>(GetRecChan(aIndex)); }

void TUhdFile::WriteRecInfo() {
  uint8_t buf[sizeof(TRecInfoU)];
  EncodeRecInfoU(FRecInfo, buf);
  FFile->Write(128, sizeof(buf), buf);
}

// The interval is given in seconds and kept in milliseconds, so 5 becomes 5000. The base class
// goes first because the interval and channel count are then read back from its state.
void TUhdFile::SetUnitInfo(const TUnitInfo& Value) {
  TRecFile::SetUnitInfo(Value);
  FRecInfo.RecInterval = static_cast<uint32_t>(FUnitInfo.RecInterval) * 1000;
  WriteRecInfo();
  RebuildChannels();
}

// With an unchanged count the channels keep their settings. Otherwise all are replaced by blank
// ones, so the channel headers have to be set again afterwards.
void TUhdFile::RebuildChannels() {
  if (ChanCount() == ChanNum()) return;
  FChanInfos.clear();
  for (int i = 0; i < ChanNum(); ++i) FChanInfos.push_back(std::make_unique<TUhdChan>(TChanInfoU{}, this));
  Clear();
}

// Field 1 is the start time and field 2 the end time. While writing, a new start also pulls the
// end to the same moment, until a later end is set. In load mode the file's header is left
// untouched.
void TUhdFile::doRecInfoChanged(int aField) {
  if (aField == 1) {
    FRecInfo.StartTime = EncodeTimeMarkU(FStartTime);
    if (!FLoadMode) FRecInfo.EndTime = FRecInfo.StartTime;
  } else if (aField == 2) {
    FRecInfo.EndTime = EncodeTimeMarkU(FEndTime);
  }
  if (!FLoadMode) WriteRecInfo();
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): a search over row times, each rounding flag
int TUhdFile::TimeToRow(TDateTime aTime, TFlagT2R aFlag) {
  if (Interval() == 0) throw EQor("Record interval is 0: rows cannot be searched by time");
  if (std::isnan(aTime)) throw EQor("Invalid time for a row search");
  const int count = RowCount();
  // Times outside the file's span go to the first or last row, which leaves the search below only
  // times strictly between start and end.
  if (aTime <= FStartTime) return 0;
  if (aTime >= FEndTime) return count - 1;
  if (count <= 0) return -1;

  int64_t tick0 = 0;
  StartTick(tick0);
  const double interval = Interval();
  const double half = interval / 2.0;
  int lo = 0;
  int hi = count - 1;
  // Start from the block in slot 0, where the views usually are.
  int r = (!FList.empty() && FList[0] && FList[0]->BlockId() >= 0) ? std::min(FList[0]->BlockId() * kBlockRows, hi) : 0;
  TDateTime p = RowTime(r);
  int result = -1;
  // Each round guesses a row, compares its time with the wanted one and narrows the bracket
  // lo..hi, until a row lies within half an interval or at most one candidate is left.
  for (int round = 0;; ++round) {
    // Estimates how many rows away the time is: at a 1 s interval, 7.4 s past row 100 gives 7, so
    // the guess is row 107.
    const double d = std::nearbyint(std::fabs(aTime - p) * kSecPerDay / interval);
    const double guess = p > aTime ? r - d : r + d;
    // The guess is compared as a double, as a far-off one might not fit an int. When halving,
    // t2rNear2Lo rounds up because it keeps r as the new lo: with the bracket 4..5, rounding down
    // would pick 4 for ever. Rounding down serves the other flags, where hi may stay at r.
    if (round < kGuessRounds && guess >= lo && guess <= hi)
      r = static_cast<int>(guess);
    else
      r = static_cast<int>(aFlag == t2rNear2Lo ? (static_cast<int64_t>(lo) + hi + 1) / 2
                                               : (static_cast<int64_t>(lo) + hi) / 2);
    p = RowTime(r);
    if (std::fabs(p - aTime) * kSecPerDay <= half) {
      result = r;
      break;
    }
    // A row before the wanted time remains a candidate for t2rNear2Lo, and one after it for
    // t2rNear2Hi. In the other cases the row just looked at is excluded, which is what makes the
    // bracket shrink.
    if (aTime > p) lo = aFlag == t2rNear2Lo ? r : r + 1;
    if (p > aTime) hi = aFlag == t2rNear2Hi ? r : r - 1;
    if (hi - lo < 1) {
      // The near flags settle for the neighbour on their side, however far away it is; without
      // them a time in a gap between rows gives -1.
      if (aFlag == t2rNear2Lo) {
        result = lo;
      } else if (aFlag == t2rNear2Hi) {
        result = hi;
      } else {
        // The one row left in the bracket has not been looked at yet: it may be
        // the row within half an interval.
        result = (lo == hi && lo != r && std::fabs(RowTime(lo) - aTime) * kSecPerDay <= half) ? lo : -1;
      }
      break;
    }
  }
  StopTick(tick0, "uTimeToRow", 5);
  return result;
}

// The whole header is decoded into locals first, and FRecInfo and the channels are replaced only
// at the end. A header that is rejected on the way therefore leaves the former record info in
// place.
void TUhdFile::LoadFileInfo(bool aLoadData) {
  TAsyncFile& f = *FFile;
  if (f.Size() < kMinUhdSize) return;
  uint8_t head[256];
  const TUnitInfo ui = ReadHeaders(head);
  const TRecInfoU ri = DecodeRecInfoU(head + 128);
  const int n = ui.ChanNum;
  // Rows are numbered with int throughout, and GetRowCount casts the count to it, so larger counts
  // are refused here.
  if (ri.RecCount > INT32_MAX)
    throw EQor(Format("Invalid file header: %llu rows", static_cast<unsigned long long>(ri.RecCount)));
  TDateTime st = 0;
  TDateTime et = 0;
  if (!TryDecodeTimeMarkU(ri.StartTime, st))
    throw EQor("Invalid start time mark " + TimeMarkToStr(TimeMarkOfU(ri.StartTime)));
  if (!TryDecodeTimeMarkU(ri.EndTime, et))
    throw EQor("Invalid end time mark " + TimeMarkToStr(TimeMarkOfU(ri.EndTime)));
  std::vector<uint8_t> chanBytes(160 * static_cast<size_t>(n));
  ReadExact(f, 256, static_cast<uint32_t>(chanBytes.size()), chanBytes.data(), "channel headers");
  std::vector<std::unique_ptr<TRecChan>> chans;
  chans.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    chans.push_back(std::make_unique<TUhdChan>(DecodeChanInfoU(chanBytes.data() + 160 * i), this));

  // Only the whole rows the file holds are counted (a cut copy, an interrupted
  // download); the end is then the time of the last of them.
  TRecInfoU fitted = ri;
  const uint64_t held = RowsHeld(RowOffset(n, 0), RowLen(n));
  if (fitted.RecCount > held) {
    fitted.RecCount = held;
    TRecTimeMarkU last = ri.StartTime;
    // With no whole row held, last is still the start mark, so the end becomes the start. If the
    // last row's mark cannot be decoded, the end from the header stays.
    if (held > 0) ReadExact(f, RowOffset(n, static_cast<int64_t>(held) - 1), sizeof(last), &last, "last row");
    if (TryDecodeTimeMarkU(last, et)) fitted.EndTime = last;
  }
  FRecInfo = fitted;
  AdoptHeader(ui, st, et, std::move(chans), aLoadData);
  NoteMissingRows(static_cast<int64_t>(ri.RecCount) - static_cast<int64_t>(fitted.RecCount));
}

// File rows have the in-memory row layout except for the time: one transfer reads
// the block straight into its rows, then each row's time mark becomes its Tick.
void TUhdFile::ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) {
  const int n = aView.ChanNum;
  if (aBlk.ColCount() != n) throw EQor("Block and file have different channel counts");
  const int64_t first = static_cast<int64_t>(aBlockId) * kBlockRows;
  // The last block may be short, and a block number past the end gives 0 rows and an empty block.
  const int rows = static_cast<int>(std::clamp<int64_t>(aView.RowCount - first, 0, kBlockRows));
  aBlk.ClearRows(rows);
  if (rows == 0) return;
  const size_t rowLen = RowLen(n);
  const uint64_t offset = RowOffset(n, first);
  const uint64_t bytes = rowLen * rows;
  const uint64_t size = aView.File->Size();
  // Checked before reading so that the error can name the first missing row: if the file ends two
  // and a half rows into the block, that is row first + 2.
  if (offset + bytes > size) {
    const int64_t missing = offset >= size ? first : first + static_cast<int64_t>((size - offset) / rowLen);
    throw EndOfFileAt(missing);
  }
  uint8_t* data = aBlk.Data();
  if (aView.File->Read(offset, static_cast<uint32_t>(bytes), data) != static_cast<int>(bytes))
    throw EOSError(ENODATA, "Reached the end of the file.");
  // Tick and Status overlay the bytes being decoded, so mark and status are copied out before the
  // row is written to.
  for (int k = 0; k < rows; ++k) {
    uint8_t* p = data + k * rowLen;
    TRecTimeMarkU mark;
    std::memcpy(&mark, p, sizeof(mark));
    TDateTime tick = 0;
    if (!TryDecodeTimeMarkU(mark, tick))
      throw EQor(Format("Invalid time mark in row %lld", static_cast<long long>(first) + k));
    TChRow* row = reinterpret_cast<TChRow*>(p);
    const uint16_t status = LoadLE<uint16_t>(p + 8);
    row->Tick = tick;
    row->Status = status;
    // On a little-endian machine the channel points already have their memory form; elsewhere each
    // one is decoded in place.
    if constexpr (std::endian::native != std::endian::little) {
      for (int c = 0; c < n; ++c) row->cp[c] = DecodeChPoint(p + 10 + 10 * c);
    }
  }
}

// Leaves an empty file with no channels and no rows, starting now. The caller then sets the real
// unit info, which creates the channels.
void TUhdFile::WriteRealData() {
  FFile->Clear();
  Clear();
  TUnitInfo ui{};
  ui.ChanNum = 0;
  ui.RecInterval = 1;
  SetUnitInfo(ui);
  TRecInfoU ri{};
  ri.StartTime = ri.EndTime = EncodeTimeMarkU(Now());
  ri.RecInterval = 1000;
  ri.RecCount = 0;
  SetRecInfoU(ri);
  FHeaderLoaded = true;
  FLimitReported = false;
  FMissingRows = 0;
}

// The times are converted and the count checked before the first assignment, so an exception there
// leaves the record info as it was. The interval comes from the unit info, not from Value.
void TUhdFile::SetRecInfo(const TRecInfo& Value) {
  const TDateTime st = DecodeTimeMark(Value.StartTime);
  const TDateTime et = DecodeTimeMark(Value.EndTime);
  if (Value.RecCount > INT32_MAX) throw ERangeError(Format("Row count %u out of range", Value.RecCount));
  FStartTime = st;
  FEndTime = et;
  FRecInfo.StartTime = TimeMarkUOf(Value.StartTime);
  FRecInfo.EndTime = TimeMarkUOf(Value.EndTime);
  FRecInfo.RecCount = Value.RecCount;
  FRecInfo.RecStatus = 1;
  FRecInfo.RecInterval = static_cast<uint32_t>(FUnitInfo.RecInterval) * 1000;
  WriteRecInfo();
}

void TUhdFile::SetRecInfoU(const TRecInfoU& Value) {
  const TDateTime st = DecodeTimeMarkU(Value.StartTime);
  const TDateTime et = DecodeTimeMarkU(Value.EndTime);
  if (Value.RecCount > INT32_MAX)
    throw ERangeError(Format("Row count %llu out of range", static_cast<unsigned long long>(Value.RecCount)));
  FStartTime = st;
  FEndTime = et;
  FRecInfo = Value;
  WriteRecInfo();
}

// The file is written before the cached row and the header, so an exception from that write leaves
// the row count and times as they were.
void TUhdFile::WriteRow(int aRow, TDataBlock& aData) {
  if (aRow < 0) throw ERangeError(Format("Row %d out of range", aRow));
  const int n = ColCount();
  if (aData.ColCount() < n) throw ERangeError("The row has fewer channels than the file");
  const TChRow* src = aData.ChRow(0);
  // The call is given the offset where the row would end and returns the row number to use from
  // here on, which may differ from the one asked for.
  aRow = ContinueAtLimit(aRow, RowOffset(n, static_cast<int64_t>(aRow) + 1), src->Tick);

  const TRecTimeMarkU mark = EncodeTimeMarkU(src->Tick);
  TDateTime stored = 0;  // the row's time as it reads back (whole milliseconds)
  if (!TryDecodeTimeMarkU(mark, stored)) throw ERangeError("Row time out of range");
  uint8_t buf[sizeof(TChRow)];
  std::memcpy(buf, &mark, sizeof(mark));
  StoreLE<uint16_t>(buf + 8, src->Status);
  for (int c = 0; c < n; ++c) EncodeChPoint(src->cp[c], buf + 10 + 10 * c);
  FFile->Write(RowOffset(n, aRow), static_cast<uint32_t>(RowLen(n)), buf);

  TChRow* dst = BlockOf(aRow).ChRow(aRow % kBlockRows);
  // The cached row takes the rounded time, so it equals what a later read of the file returns.
  std::memcpy(dst, src, RowLen(n));
  dst->Tick = stored;

  if (aRow == 0) SetStartTime(stored);
  // Only a row past the present end moves the count and end time: with 5 rows, writing row 5 makes
  // 6, while rewriting row 2 changes neither.
  if (FRecInfo.RecCount < static_cast<uint64_t>(aRow) + 1) {
    FRecInfo.RecCount = static_cast<uint64_t>(aRow) + 1;
    SetEndTime(stored);
  }
  TakeFinalName();
}

void TUhdFile::WriteCell(int aRow, int aCol, double aValue) {
  CheckCell(aRow, aCol);
  uint8_t b[8];
  StoreLE<double>(b, aValue);
  // The first 10 bytes of a row are its time and status, and each channel takes 10 more: the value
  // of column 2 starts at byte 30.
  FFile->Write(RowOffset(ColCount(), aRow) + 10 + 10ULL * aCol, 8, b);
  SetCell(aRow, aCol, aValue);
}

void TUhdFile::WriteColumnCells(int aCol, const std::vector<int>& aRows, double aValue) {
  if (aRows.empty()) return;
  // Only the first and last rows are checked, so aRows must be in ascending order for the check to
  // cover those in between.
  CheckCell(aRows.front(), aCol);
  CheckCell(aRows.back(), aCol);
  uint8_t b[8];
  StoreLE<double>(b, aValue);
  PatchColumn(aRows, &RowOffset, 10 + 10ULL * aCol, b, sizeof(b));
  for (const int row : aRows) SetCell(row, aCol, aValue);
}

// The channel converts the NHD form itself, so what is stored in the file is its converted info
// and not aValue. An unknown index is ignored.
void TUhdFile::SetChanInfo(int aIndex, const TChanInfo& aValue) {
  TUhdChan* ch = UhdChan(aIndex);
  if (!ch) return;
  ch->SetInfo(aValue, aIndex);
  uint8_t buf[sizeof(TChanInfoU)];
  EncodeChanInfoU(ch->Info(), buf);
  FFile->Write(256 + 160ULL * aIndex, sizeof(buf), buf);
}

void TUhdFile::SetChanInfoU(int aIndex, const TChanInfoU& aValue) {
  TUhdChan* ch = UhdChan(aIndex);
  if (!ch) return;
  ch->SetInfoU(aValue);
  uint8_t buf[sizeof(TChanInfoU)];
  EncodeChanInfoU(aValue, buf);
  FFile->Write(256 + 160ULL * aIndex, sizeof(buf), buf);
}

std::string TUhdFile::ChCode(int aIndex) const {
  const TUhdChan* ch = UhdChan(aIndex);
  if (!ch) throw ERangeError(Format("Channel index %d out of range", aIndex));
  return GetAnsiField(ch->Info().ChanCode);
}

// Writes the record info and channel headers into the new file, with no rows and both times at
// aTick; the unit info at offset 0 is not written here. FRecInfo changes last, so a failed write
// leaves it describing the old file.
void TUhdFile::StartContinuation(TAsyncFile& aNewFile, TDateTime aTick) {
  TRecInfoU ri = FRecInfo;
  ri.StartTime = ri.EndTime = EncodeTimeMarkU(aTick);
  ri.RecCount = 0;
  uint8_t buf[sizeof(TChanInfoU)];
  EncodeRecInfoU(ri, buf);
  aNewFile.Write(128, sizeof(TRecInfoU), buf);
  for (int i = 0; i < ChanNum(); ++i) {
    EncodeChanInfoU(UhdChan(i)->Info(), buf);
    aNewFile.Write(256 + 160ULL * i, sizeof(TChanInfoU), buf);
  }
  FRecInfo = ri;
}

}  // namespace qor
