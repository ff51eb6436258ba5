#include "record/nhd_file.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/text.h"
#include "record/nhd_decode.h"

namespace qor {

namespace {
constexpr uint32_t kMinNhdSize = 928;  // header with one channel and the accumulation block
}

TNhdFile::TNhdFile(const std::string& aFileName, bool loadOnly) : TRecFile(aFileName, loadOnly) { FKind = hfkNHD; }

TNhdChan* TNhdFile::NhdChan(int aIndex) const { return static_cast<TNhdChan*>(GetRecChan(aIndex)); }

void TNhdFile::SetUnitInfo(const TUnitInfo& Value) {
  TRecFile::SetUnitInfo(Value);
  RebuildChannels();
}

void TNhdFile::RebuildChannels() {
  if (ChanCount() == ChanNum()) return;
  TChanInfo blank{};
  blank.LineX = 1;
  FChanInfos.clear();
  for (int i = 0; i < ChanNum(); ++i) FChanInfos.push_back(std::make_unique<TNhdChan>(blank, this));
  Clear();
}

void TNhdFile::WriteRecInfo() {
  uint8_t buf[sizeof(TRecInfo)];
  EncodeRecInfo(FRecInfo, buf);
  FFile->Write(128, sizeof(buf), buf);
}

void TNhdFile::doRecInfoChanged(int aField) {
  if (aField == 1) {
    FRecInfo.StartTime = EncodeTimeMark(FStartTime);
    if (!FLoadMode) FRecInfo.EndTime = FRecInfo.StartTime;
  } else if (aField == 2) {
    FRecInfo.EndTime = EncodeTimeMark(FEndTime);
  }
  if (!FLoadMode) WriteRecInfo();
}

int TNhdFile::TimeToRow(TDateTime aTime, TFlagT2R /*aFlag*/) {
  if (Interval() == 0) throw EQor("Record interval is 0: rows have no time");
  // Whole milliseconds first, so the time of a row maps to that row exactly.
  const double ms = std::nearbyint(std::fabs(aTime - FStartTime) * kMsPerDay);
  if (!(ms < 9e15)) return INT32_MAX;
  const int64_t rows = static_cast<int64_t>(ms) / (static_cast<int64_t>(Interval()) * 1000);
  return rows > INT32_MAX ? INT32_MAX : static_cast<int>(rows);
}

void TNhdFile::LoadFileInfo(bool aLoadData) {
  TAsyncFile& f = *FFile;
  if (f.Size() < kMinNhdSize) return;
  uint8_t head[256];
  const TUnitInfo ui = ReadHeaders(head);
  const TRecInfo ri = DecodeRecInfo(head + 128);
  const int n = ui.ChanNum;
  if (ri.RecCount > INT32_MAX) throw EQor(Format("Invalid file header: %u rows", ri.RecCount));
  TDateTime st = 0;
  TDateTime et = 0;
  if (!TryDecodeTimeMark(ri.StartTime, st)) throw EQor("Invalid start time mark " + TimeMarkToStr(ri.StartTime));
  if (!TryDecodeTimeMark(ri.EndTime, et)) throw EQor("Invalid end time mark " + TimeMarkToStr(ri.EndTime));
  std::vector<uint8_t> chanBytes(160 * static_cast<size_t>(n));
  ReadExact(f, 256, static_cast<uint32_t>(chanBytes.size()), chanBytes.data(), "channel headers");
  std::vector<std::unique_ptr<TRecChan>> chans;
  for (int i = 0; i < n; ++i) {
    try {
      chans.push_back(std::make_unique<TNhdChan>(DecodeChanInfo(chanBytes.data() + 160 * i), this));
    } catch (const EQor& e) {
      throw EQor(Format("Channel %d: %s", i + 1, e.what()));
    }
  }
  uint8_t sum[sizeof(TSumData)];
  ReadExact(f, SumDataOffset(n), sizeof(sum), sum, "accumulation data");

  // Only the rows the file holds are counted (a cut copy, an interrupted download):
  // rows beyond its end have no values to show.
  TRecInfo fitted = ri;
  const uint64_t held = RowsHeld(RowOffset(n, 0), 2ULL * n);
  if (fitted.RecCount > held) {
    fitted.RecCount = static_cast<uint32_t>(held);
    et = held > 0 ? st + static_cast<double>(held - 1) * ui.RecInterval / kSecPerDay : st;
    fitted.EndTime = EncodeTimeMark(et);
  }
  FRecInfo = fitted;
  FSumData = DecodeSumData(sum);
  AdoptHeader(ui, st, et, std::move(chans), aLoadData);
  NoteMissingRows(static_cast<int64_t>(ri.RecCount) - static_cast<int64_t>(fitted.RecCount));
}

TRecFile::TReadView TNhdFile::ReadView() const {
  TReadView v = TRecFile::ReadView();
  // The conversion of TNhdChan::RawToEU with the scale of each channel taken once.
  // The scales follow from the limits and their decimal points alone (and the
  // file's Version), so they are made anew only when these bytes differ. A worker
  // keeps the scales of its view: an edit of the channel headers meanwhile does not
  // reach into its decoding.
  const int n = ChanCount();
  constexpr size_t kKeyPerChan = sizeof(TLimitInfo) + 10;  // Limit, Low_point..AlmDBandHH_point
  uint8_t key[2 + kKeyPerChan * kMaxChannels];
  const uint16_t version = FUnitInfo.Version;
  std::memcpy(key, &version, 2);
  for (int c = 0; c < n; ++c) {
    const TChanInfo& ci = NhdChan(c)->Info();
    std::memcpy(key + 2 + kKeyPerChan * c, &ci.Limit, sizeof(TLimitInfo));
    // The ten decimal-point bytes lie back to back from Low_point on.
    const auto* points = reinterpret_cast<const uint8_t*>(&ci) + offsetof(TChanInfo, Low_point);
    std::memcpy(key + 2 + kKeyPerChan * c + sizeof(TLimitInfo), points, 10);
  }
  const size_t keyLen = 2 + kKeyPerChan * static_cast<size_t>(n);
  if (!FScales || FScalesKey.size() != keyLen || std::memcmp(FScalesKey.data(), key, keyLen) != 0) {
    const TNhdChan* chans[kMaxChannels];
    for (int c = 0; c < n; ++c) chans[c] = NhdChan(c);
    auto scales = std::make_shared<TNhdScales>();
    MakeNhdScales(*scales, chans, n, version);
    FScales = std::move(scales);
    FScalesKey.assign(key, key + keyLen);
  }
  v.NhdScales = FScales;
  return v;
}

void TNhdFile::ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) {
  const int n = aView.ChanNum;
  if (aBlk.ColCount() != n || !aView.NhdScales || aView.NhdScales->n != n)
    throw EQor("Block and file have different channel counts");
  const int64_t first = static_cast<int64_t>(aBlockId) * kBlockRows;
  const int rows = static_cast<int>(std::clamp<int64_t>(aView.RowCount - first, 0, kBlockRows));
  aBlk.ClearRows(rows);
  if (rows == 0) return;

  // One transfer for the block. A counted row the file does not hold (it shrank
  // while it was read) is an error: raw 0 would pass for each channel's Low.
  thread_local std::vector<uint8_t> raw;
  const size_t rowLen = 2 * static_cast<size_t>(n);
  const size_t want = rowLen * rows;
  raw.resize(want);
  size_t got = 0;
  const uint64_t offset = RowOffset(n, first);
  // The read stops at the end of the file (which is not asked for first: one system
  // call less per block) and fails with ENODATA when the block starts past it.
  // A counted block beyond 4 GiB lies past the end of any file this system opens.
  if (offset < (uint64_t{1} << 32)) {
    try {
      got = static_cast<size_t>(aView.File->Read(offset, static_cast<uint32_t>(want), raw.data()));
    } catch (const EOSError& e) {
      if (e.Code() != ENODATA) throw;
    }
  }
  if (got < want) throw EndOfFileAt(first + static_cast<int64_t>(got / rowLen));

  // Row times as RowToTime gives them, computed side by side; the decoder writes
  // them with the rows.
  alignas(64) double ticks[kBlockRows];
  const double f0 = static_cast<double>(first);
  const double interval = aView.Interval;
  for (int k = 0; k < rows; ++k) ticks[k] = aView.StartTime + (f0 + k) * interval / kSecPerDay;
  DecodeNhdRows(*aView.NhdScales, raw.data(), rows, ticks, aBlk.ChRow(0), aBlk.RowLen());
}

void TNhdFile::WriteRealData() {
  FFile->Clear();
  Clear();
  TUnitInfo ui{};
  ui.ChanNum = 0;
  ui.RecInterval = 1;
  SetUnitInfo(ui);
  TRecInfo ri{};
  ri.StartTime = ri.EndTime = EncodeTimeMark(Now());
  ri.RecCount = 0;
  SetRecInfo(ri);
  WriteNullSumData();
  FHeaderLoaded = true;
  FLimitReported = false;
  FMissingRows = 0;
}

void TNhdFile::SetRecInfo(const TRecInfo& Value) {
  const TDateTime st = DecodeTimeMark(Value.StartTime);
  const TDateTime et = DecodeTimeMark(Value.EndTime);
  if (Value.RecCount > INT32_MAX) throw ERangeError(Format("Row count %u out of range", Value.RecCount));
  FStartTime = st;
  FEndTime = et;
  FRecInfo = Value;
  WriteRecInfo();
}

void TNhdFile::SetRecInfoU(const TRecInfoU& Value) {
  const TDateTime st = DecodeTimeMarkU(Value.StartTime);
  const TDateTime et = DecodeTimeMarkU(Value.EndTime);
  if (Value.RecCount > INT32_MAX)
    throw ERangeError(Format("Row count %llu out of range", static_cast<unsigned long long>(Value.RecCount)));
  FStartTime = st;
  FEndTime = et;
  FRecInfo.StartTime = TimeMarkOfU(Value.StartTime);
  FRecInfo.EndTime = TimeMarkOfU(Value.EndTime);
  FRecInfo.RecCount = static_cast<uint32_t>(Value.RecCount);
  WriteRecInfo();
}

// The clamping of WriteRow: values below the scale are stored as its bottom; above
// it, a Version 0 file stores the top, a Version 1 file the break marker once the
// value reaches half a raw step above the top. Beyond the rule, a point that is
// already a break (or not a number) is stored as the break marker in a Version 1
// file, and the raw word is kept within 0..65535 on any scale, so a row write never
// fails on a value.
uint16_t TNhdFile::ClampToRaw(const TNhdChan& ch, TChPointU& pt) const {
  const bool v1 = FUnitInfo.Version == 1;
  double lo = 0;
  double hi = 0;
  ch.GetRange(lo, hi, false);
  const double e = ch.RawToEU(nullptr, 65535);
  if (v1 && ((pt.status & kBreakMask) || std::isnan(pt.Value))) {
    pt.Value = e;
    pt.status |= kBreakBit;
    return 65535;
  }
  double v = std::isnan(pt.Value) ? lo : pt.Value;
  const double t = e * 65534.5 / 65535.0;
  if (hi >= lo) {
    if (v < lo) v = lo;
    if (!v1 && v >= hi) v = hi;
    if (v1 && v >= t) v = e;
  } else {
    if (v > lo) v = lo;
    if (!v1 && v <= hi) v = hi;
    if (v1 && v <= t) v = e;
  }
  pt.Value = v;
  const double r = std::clamp(std::nearbyint(ch.EUToPCT(v) / 100.0 * ch.FullScale()), 0.0, 65535.0);
  const auto raw = static_cast<uint16_t>(r);
  if (v1 && raw == 65535) pt.status |= kBreakBit;
  return raw;
}

void TNhdFile::WriteRow(int aRow, TDataBlock& aData) {
  if (aRow < 0) throw ERangeError(Format("Row %d out of range", aRow));
  const int n = ColCount();
  if (aData.ColCount() < n || ChanCount() != n) throw ERangeError("The row has fewer channels than the file");
  TChRow* src = aData.ChRow(0);
  aRow = ContinueAtLimit(aRow, RowOffset(n, static_cast<int64_t>(aRow) + 1), src->Tick);

  uint8_t raw[2 * kMaxChannels];
  uint16_t words[kMaxChannels];
  for (int c = 0; c < n; ++c) {
    TChPointU pt = src->cp[c];
    words[c] = ClampToRaw(*NhdChan(c), pt);
    src->cp[c] = pt;
    StoreLE<uint16_t>(raw + 2 * c, words[c]);
  }
  FFile->Write(RowOffset(n, aRow), static_cast<uint32_t>(2 * n), raw);

  // The cache holds the row as it reads back from the file (stored precision,
  // alarm and break bits), so a row looks the same before and after its block is
  // reloaded.
  TChRow* dst = BlockOf(aRow).ChRow(aRow % kBlockRows);
  dst->Tick = src->Tick;
  dst->Status = src->Status;
  for (int c = 0; c < n; ++c) NhdChan(c)->RawToEU(&dst->cp[c], words[c]);

  if (aRow == 0) SetStartTime(Now());
  if (FRecInfo.RecCount < static_cast<uint32_t>(aRow) + 1) {
    FRecInfo.RecCount = static_cast<uint32_t>(aRow) + 1;
    SetEndTime(Now());
  }
  TakeFinalName();
}

void TNhdFile::WriteCell(int aRow, int aCol, double aValue) {
  CheckCell(aRow, aCol);
  const uint16_t raw = EUToRaw(aCol, aValue);
  uint8_t b[2];
  StoreLE<uint16_t>(b, raw);
  FFile->Write(RowOffset(ColCount(), aRow) + 2ULL * aCol, 2, b);
  NhdChan(aCol)->RawToEU(GetChPts(aRow, aCol), raw);
}

void TNhdFile::WriteColumnCells(int aCol, const std::vector<int>& aRows, double aValue) {
  if (aRows.empty()) return;
  CheckCell(aRows.front(), aCol);
  CheckCell(aRows.back(), aCol);
  const uint16_t raw = EUToRaw(aCol, aValue);
  uint8_t b[2];
  StoreLE<uint16_t>(b, raw);
  PatchColumn(aRows, &RowOffset, 2ULL * aCol, b, sizeof(b));
  for (const int row : aRows) NhdChan(aCol)->RawToEU(GetChPts(row, aCol), raw);
}

void TNhdFile::SetChanInfo(int aIndex, const TChanInfo& aValue) {
  TNhdChan* ch = NhdChan(aIndex);
  if (!ch) return;
  ch->SetInfo(aValue, aIndex);
  uint8_t buf[sizeof(TChanInfo)];
  EncodeChanInfo(aValue, buf);
  FFile->Write(256 + 160ULL * aIndex, sizeof(buf), buf);
  Clear();  // cached values were converted with the old scale
}

void TNhdFile::SetChanInfoU(int aIndex, const TChanInfoU& aValue) {
  TNhdChan* ch = NhdChan(aIndex);
  if (!ch) return;
  ch->SetInfoU(aValue);
  uint8_t buf[sizeof(TChanInfo)];
  EncodeChanInfo(ch->Info(), buf);
  FFile->Write(256 + 160ULL * aIndex, sizeof(buf), buf);
  Clear();
}

std::string TNhdFile::ChCode(int aIndex) const { return ChanCodeText(aIndex); }

void TNhdFile::SetSumData(const TSumData& Value) {
  uint8_t buf[sizeof(TSumData)];
  EncodeSumData(Value, buf);
  FFile->Write(SumDataOffset(ChanNum()), sizeof(buf), buf);
  FSumData = Value;
}

void TNhdFile::WriteNullSumData() {
  TSumData s{};
  s.SumTime = EncodeTimeMark(Now());
  s.SumNum = 0;
  SetSumData(s);
}

double TNhdFile::RawToEU(TChPointU* aChPt, int aIdx, uint16_t aValue) const {
  const TNhdChan* ch = NhdChan(aIdx);
  if (!ch) throw ERangeError(Format("Channel index %d out of range", aIdx));
  return ch->RawToEU(aChPt, aValue);
}

uint16_t TNhdFile::EUToRaw(int aIdx, double aValue) const {
  const TNhdChan* ch = NhdChan(aIdx);
  if (!ch) throw ERangeError(Format("Channel index %d out of range", aIdx));
  return ch->EUToRaw(aValue);
}

bool TNhdFile::IsBreak(int aCol, double aValue) const {
  return FUnitInfo.Version == 1 && EUToRaw(aCol, aValue) == 65535;
}

void TNhdFile::StartContinuation(TAsyncFile& aNewFile, TDateTime aTick) {
  const int n = ChanNum();
  TRecInfo ri = FRecInfo;
  ri.StartTime = ri.EndTime = EncodeTimeMark(aTick);
  ri.RecCount = 0;
  uint8_t buf[sizeof(TSumData)] = {};
  EncodeRecInfo(ri, buf);
  aNewFile.Write(128, sizeof(TRecInfo), buf);
  for (int i = 0; i < n; ++i) {
    EncodeChanInfo(NhdChan(i)->Info(), buf);
    aNewFile.Write(256 + 160ULL * i, sizeof(TChanInfo), buf);
  }
  std::memset(buf, 0, sizeof(buf));
  aNewFile.Write(SumDataOffset(n), sizeof(TSumData), buf);
  FRecInfo = ri;
  FSumData = TSumData{};
}

}  // namespace qor
