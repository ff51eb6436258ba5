#include "record/nhd_file.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/text.h"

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
  if (f.FileSize() < kMinNhdSize) return;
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

  FRecInfo = ri;
  FSumData = DecodeSumData(sum);
  AdoptHeader(ui, st, et, std::move(chans), aLoadData);
}

void TNhdFile::ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) {
  const int n = aView.ChanNum;
  if (aBlk.ColCount() != n || ChanCount() != n) throw EQor("Block and file have different channel counts");
  const int64_t first = static_cast<int64_t>(aBlockId) * kBlockRows;
  const int rows = static_cast<int>(std::clamp<int64_t>(aView.RowCount - first, 0, kBlockRows));
  aBlk.ClearRows(rows);
  if (rows == 0) return;

  // One transfer for the block; counted rows the file does not hold read as raw 0.
  thread_local std::vector<uint8_t> raw;
  const size_t want = 2 * static_cast<size_t>(n) * rows;
  raw.resize(want);
  size_t got = 0;
  const uint64_t offset = RowOffset(n, first);
  const uint64_t size = aView.File->FileSize();
  if (want > 0 && offset < size)
    got = static_cast<size_t>(aView.File->Read(offset, static_cast<uint32_t>(std::min<uint64_t>(want, size - offset)), raw.data()));
  if (want > got) std::memset(raw.data() + got, 0, want - got);

  // The conversion of TNhdChan::RawToEU with the scale of each channel taken once.
  struct TScale {
    double lo, span, almL, almH;
  };
  std::vector<TScale> scale(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    const TNhdChan* ch = NhdChan(c);
    double lo = 0;
    double hi = 0;
    ch->GetRange(lo, hi, false);
    scale[c] = {lo, hi - lo, ch->LimitVal(lifAlmL), ch->LimitVal(lifAlmH)};
  }
  const bool v1 = FUnitInfo.Version == 1;
  const double fs = v1 ? 65534.0 : 65535.0;
  const uint8_t* p = raw.data();
  for (int k = 0; k < rows; ++k) {
    TChRow* row = aBlk.ChRow(k);
    row->Tick = aView.StartTime + static_cast<double>(first + k) * aView.Interval / kSecPerDay;
    row->Status = 0;
    for (int c = 0; c < n; ++c, p += 2) {
      const uint16_t w = LoadLE<uint16_t>(p);
      const TScale& s = scale[c];
      const double v = s.lo + (w / fs) * s.span;
      uint16_t st = (v < s.almL || v > s.almH) ? kAlarmBit : 0;
      if (v1 && w == 65535) st |= kBreakBit;
      row->cp[c].Value = v;
      row->cp[c].status = st;
    }
  }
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
