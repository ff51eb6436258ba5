/*
 * Turns stored channel headers into channel objects that give scaled limits, percent and raw-word
 * conversions, display texts and alarm decisions. The base class reaches the header through
 * virtual slots, the template serves both header layouts, and the two kinds add their decimal
 * points, colours and the conversion from the other layout. Limits stay in the header as integers
 * and are scaled on each read, so conversions follow the current header. The display format is
 * cached apart and is renewed when SetInfo or SetInfoU takes in a header.
 */
#include "record/rec_chan.h"

#include <cmath>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

namespace {

constexpr int kLogU1Field = 26773;
constexpr int kLogLimitField = 26724;
constexpr int kLogPointField = 26742;

// A cast can put any number into the enum, and TNhdChan::PointOf uses it as a byte offset, so the
// limit slots test it before they touch the header.
bool ValidLimitField(TLimitInfoField f) {
  return static_cast<int>(f) >= lifLow && static_cast<int>(f) <= lifAlmDBandHH;
}

uint8_t ToByte(unsigned v, const char* what) {
  if (v > 255) throw ERangeError(Format("%s %u does not fit a byte", what, v));
  return static_cast<uint8_t>(v);
}

// A UHD line colour (red, green, blue bytes) as 0x00BBGGRR, and back.
uint32_t ColorOfRgb(const uint8_t (&rgb)[3]) { return rgb[0] | (rgb[1] << 8) | (static_cast<uint32_t>(rgb[2]) << 16); }

void SetRgb(uint32_t color, uint8_t (&rgb)[3]) {
  rgb[0] = color & 0xFF;
  rgb[1] = (color >> 8) & 0xFF;
  rgb[2] = (color >> 16) & 0xFF;
}

}  // namespace

// Powers of ten up to 10^22 are exact as doubles, so the table brings no error of its own into
// scaled limits.
double Pow10(int n) {
  static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return table[n];
  return std::pow(10.0, n);
}

int32_t RoundToInt32(double v) {
  const double r = std::nearbyint(v);  // default rounding: to nearest, ties to even
  // Written as a negated test so that NaN, which fails both comparisons, raises too. It looks at
  // the rounded value: 2147483647.4 passes, 2147483647.6 does not.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) throw ERangeError(Format("Value %g out of Integer range", v));
  return static_cast<int32_t>(r);
}

// Two digits are a minimum, not a width limit: index 100 gives "00100", one character longer than
// the code of index 7.
std::string ChanCodeText(int ch) {
  if (ch < 0 || ch >= kMaxChannels) throw ERangeError(Format("Channel index %d out of range", ch));
  return Format("00%.2d", ch);
}

// ---- TRecChan ----------------------------------------------------------------------------

TRecChan::TRecChan(const TRecUnit* aFile) : FFile(aFile) { SetFmt(0); }

void TRecChan::SetFmt(int point) {
  FFmtDecimals = point;
  FFmt = Format("%%.%df", point);
}

void TRecChan::LogSlotError(int id, const std::string& msg) const { AppLog(id, GetChName(), msg, lkError); }

void TRecChan::GetRange(double& aMin, double& aMax, bool bForce) const {
  aMin = LimitVal(lifLow);
  aMax = LimitVal(lifRange);
  if (bForce && aMax < aMin) std::swap(aMin, aMax);
}

// A reversed scale needs no case of its own: with bottom 100 and top 0, the value 75 gives (75 -
// 100) / (0 - 100) * 100 = 25. A scale of zero width gives 0 instead of a division by zero.
// Results are not clamped to 0..100.
double TRecChan::EUToPCT(double aValue) const {
  double lo = 0;
  double hi = 0;
  GetRange(lo, hi, false);
  return hi != lo ? (aValue - lo) / (hi - lo) * 100.0 : 0.0;
}

void TRecChan::AppendPv(std::string& out, const TChPointU& aVal) const {
  if (aVal.status & kBreakMask)
    out += kBreakText;
  else
    AppendFixed(out, aVal.Value, FFmtDecimals);
}

std::string TRecChan::PvToStr(const TChPointU& aVal) const {
  std::string s;
  AppendPv(s, aVal);
  return s;
}

void TRecChan::SetValue(const TChPointU& Value) {
  FValue = Value;
  if (FOnValChanged) FOnValChanged(PvToStr(FValue), (FValue.status & kAlarmMask) != 0);
}

// The source's kind picks the slot, and the target's override converts where its own kind differs.
// A null source matches neither cast and changes nothing.
void TRecChan::Assign(const TRecChan* Value, int ch) {
  if (const auto* n = dynamic_cast<const TNhdChan*>(Value)) {
    SetInfo(n->Info(), ch);
  } else if (const auto* u = dynamic_cast<const TUhdChan*>(Value)) {
    SetInfoU(u->Info());
  }
}

// ---- TRecChanOf ---------------------------------------------------------------------------

template <class TInfo>
std::string TRecChanOf<TInfo>::GetChName() const {
  return GetAnsiField(FInfo.ChanName);
}

template <class TInfo>
std::string TRecChanOf<TInfo>::GetChUnit() const {
  return GetAnsiField(FInfo.UnitName);
}

template <class TInfo>
void TRecChanOf<TInfo>::SetChName(const std::string& Value) {
  SetAnsiField(Value, FInfo.ChanName);
}

template <class TInfo>
void TRecChanOf<TInfo>::SetChUnit(const std::string& Value) {
  SetAnsiField(Value, FInfo.UnitName);
}

template <class TInfo>
double TRecChanOf<TInfo>::_getLimitVal(TLimitInfoField aIndex) const {
  if (!ValidLimitField(aIndex)) {
    LogSlotError(kLogLimitField, Format("getLimitVal Field Error: %d", static_cast<int>(aIndex)));
    return 0;
  }
  return LimitField(FInfo.Limit, aIndex) / Pow10(PointOf(aIndex));
}

// The inverse of the reading: 12.346 with two decimals becomes 1234.6 and is stored as 1235.
// RoundToInt32 raises before the header is changed.
template <class TInfo>
void TRecChanOf<TInfo>::_setLimitVal(TLimitInfoField aIndex, double Value) {
  if (!ValidLimitField(aIndex)) {
    LogSlotError(kLogLimitField, Format("getLimitVal Field Error: %d", static_cast<int>(aIndex)));
    return;
  }
  SetLimitField(FInfo.Limit, aIndex, RoundToInt32(Value * Pow10(PointOf(aIndex))));
}

template <class TInfo>
uint8_t TRecChanOf<TInfo>::_getU1Val(TCiu1Field aIndex) const {
  switch (aIndex) {
    case cifSType: return ToByte(FInfo.SType, "SType");
    case cifPoint: return ToByte(FInfo.Point, "Point");
    case cifDisplay: return FInfo.Display;
    case cifLineX: return FInfo.LineX;
    case cifAxis: return FInfo.Axis;
    case cifPtLow: return PointOf(lifLow);
    case cifPtRange: return PointOf(lifRange);
  }
  LogSlotError(kLogU1Field, Format("getU1Val Field Error: %d", static_cast<int>(aIndex)));
  return 0;
}

template <class TInfo>
void TRecChanOf<TInfo>::_setU1Val(TCiu1Field aIndex, uint8_t Value) {
  switch (aIndex) {
    case cifSType: FInfo.SType = Value; break;
    case cifPoint: FInfo.Point = Value; break;
    case cifDisplay: FInfo.Display = Value; break;
    case cifLineX: FInfo.LineX = Value; break;
    case cifAxis: FInfo.Axis = Value; break;
    case cifPtLow: SetPointOf(lifLow, Value); break;
    case cifPtRange: SetPointOf(lifRange, Value); break;
  }
}

// The template's bodies are in this source alone and the header declares both instances extern, so
// other units link against these two.
template class TRecChanOf<TChanInfo>;
template class TRecChanOf<TChanInfoU>;

// ---- TNhdChan ----------------------------------------------------------------------------

TNhdChan::TNhdChan(const TChanInfo& aInfo, const TRecUnit* aFile) : TRecChanOf(aFile) { SetInfo(aInfo, 0); }

void TNhdChan::U2N(const TChanInfoU& aciU, TChanInfo& aciN) {
  aciN = TChanInfo{};
  std::memcpy(aciN.ChanName, aciU.ChanName, 32);
  std::memcpy(aciN.UnitName, aciU.UnitName, 16);
  aciN.SType = aciU.SType;
  aciN.Point = aciU.Point;
  aciN.Limit = aciU.Limit;
  // The single UHD Point goes to all ten limit points, so the limits copied as integers keep their
  // values: 1000 with Point 1 is 100 in both layouts.
  std::memset(reinterpret_cast<uint8_t*>(&aciN) + offsetof(TChanInfo, Low_point), aciU.Point, 10);
  aciN.SumFun = 0;
  aciN.LineX = aciU.LineX;
  aciN.LineColor = ColorOfRgb(aciU.LineColor);
  aciN.Display = aciU.Display;
  aciN.Axis = aciU.Axis;
}

uint32_t TNhdChan::GetLineColor() const { return FInfo.LineColor; }
void TNhdChan::SetLineColor(uint32_t Value) { FInfo.LineColor = Value; }

// The ten decimal-point bytes follow each other in the order of the limit fields.
uint8_t TNhdChan::PointOf(TLimitInfoField f) const {
  return reinterpret_cast<const uint8_t*>(&FInfo)[offsetof(TChanInfo, Low_point) + static_cast<size_t>(f)];
}

void TNhdChan::SetPointOf(TLimitInfoField f, uint8_t Value) {
  (f == lifLow ? FInfo.Low_point : FInfo.Range_point) = Value;
}

// The check comes before the copy, so a refused header leaves the old one in place.
void TNhdChan::SetInfo(const TChanInfo& aInfo, int /*ch*/) {
  if (aInfo.LineX < 1) throw EQor("Invalid channel header: LineX is 0");
  FInfo = aInfo;
  SetFmt(FInfo.Point);
}

void TNhdChan::SetInfoU(const TChanInfoU& aValue) {
  U2N(aValue, FInfo);
  SetFmt(FInfo.Point);
}

// The copy refers to the same file, but starts with the default current value and no change
// handler.
std::unique_ptr<TRecChan> TNhdChan::clone() const {
  TChanInfo seed = FInfo;
  seed.LineX = 1;  // the copy below carries the real value, even 0
  auto c = std::make_unique<TNhdChan>(seed, FFile);
  c->FInfo = FInfo;
  return c;
}

bool TNhdChan::IsSame(const TRecChan* aChan) const {
  const auto* other = dynamic_cast<const TNhdChan*>(aChan);
  if (!other) return false;
  uint8_t a[sizeof(TChanInfo)];
  uint8_t b[sizeof(TChanInfo)];
  EncodeChanInfo(FInfo, a);
  EncodeChanInfo(other->FInfo, b);
  return std::memcmp(a, b, 125) == 0;  // up to and including Display
}

double TNhdChan::RawToEU(TChPointU* aChPt, uint16_t aValue) const {
  double lo = 0;
  double hi = 0;
  GetRange(lo, hi, false);
  // In a Version 1 file on a scale of 0 to 100, the word 32767 gives 32767 / 65534 * 100 = 50. A
  // reversed scale has a negative span and works the same way.
  const double v = lo + (aValue / FullScale()) * (hi - lo);
  if (aChPt) {
    aChPt->Value = v;
    uint16_t st = 0;
    if (IsAlarm(v)) st |= kAlarmBit;
    if (aValue == 65535 && FileVersion() == 1) st |= kBreakBit;
    aChPt->status = st;
  }
  return v;
}

uint16_t TNhdChan::EUToRaw(double aValue) const {
  const double r = std::nearbyint(EUToPCT(aValue) / 100.0 * FullScale());
  // NaN fails this test as well. In a Version 1 file 65535 passes it, which is how IsBreak
  // recognises the break word.
  if (!(r >= 0 && r <= 65535))
    throw ERangeError(Format("Value %g out of the scale of channel %s", aValue, GetChName().c_str()));
  return static_cast<uint16_t>(r);
}

bool TNhdChan::IsAlarm(double aVal) const { return aVal < LimitVal(lifAlmL) || aVal > LimitVal(lifAlmH); }

// In a Version 1 file a value off the scale raises ERangeError from EUToRaw rather than giving
// false.
bool TNhdChan::IsBreak(double aValue) const { return FileVersion() == 1 && EUToRaw(aValue) == 65535; }

// ---- TUhdChan ----------------------------------------------------------------------------

TUhdChan::TUhdChan(const TChanInfoU& aInfo, const TRecUnit* aFile) : TRecChanOf(aFile) { SetInfoU(aInfo); }

// The header is built in a local and assigned last, so a field that does not fit raises without
// leaving aciU half converted.
void TUhdChan::N2U(const TChanInfo& aciN, TChanInfoU& aciU, int ch) {
  TChanInfoU u{};
  SetAnsiField(ChanCodeText(ch), u.ChanCode);
  std::memcpy(u.ChanName, aciN.ChanName, 32);
  std::memcpy(u.UnitName, aciN.UnitName, 16);
  u.SType = ToByte(aciN.SType, "SType");
  u.Point = ToByte(aciN.Point, "Point");
  u.Display = aciN.Display;
  u.Limit = aciN.Limit;
  if (aciN.LineColor > 0xFFFFFF) throw ERangeError(Format("Line colour $%X out of range", aciN.LineColor));
  SetRgb(aciN.LineColor, u.LineColor);
  u.LineX = aciN.LineX;
  u.Axis = aciN.Axis;
  aciU = u;
}

uint32_t TUhdChan::GetLineColor() const { return ColorOfRgb(FInfo.LineColor); }
void TUhdChan::SetLineColor(uint32_t Value) { SetRgb(Value, FInfo.LineColor); }

void TUhdChan::SetPointOf(TLimitInfoField f, uint8_t /*Value*/) {
  LogSlotError(kLogPointField, f == lifLow ? "Low Point is not supported!" : "Range Point is not supported!");
}

void TUhdChan::SetInfo(const TChanInfo& aInfo, int ch) {
  N2U(aInfo, FInfo, ch);
  SetFmt(FInfo.Point);
}

void TUhdChan::SetInfoU(const TChanInfoU& aValue) {
  FInfo = aValue;
  SetFmt(FInfo.Point);
}

std::unique_ptr<TRecChan> TUhdChan::clone() const { return std::make_unique<TUhdChan>(FInfo, FFile); }

// The encoded bytes are compared, not the structs, so padding in memory cannot make equal headers
// differ.
bool TUhdChan::IsSame(const TRecChan* aChan) const {
  const auto* other = dynamic_cast<const TUhdChan*>(aChan);
  if (!other) return false;
  uint8_t a[sizeof(TChanInfoU)];
  uint8_t b[sizeof(TChanInfoU)];
  EncodeChanInfoU(FInfo, a);
  EncodeChanInfoU(other->FInfo, b);
  return std::memcmp(a, b, 116) == 0;  // up to and including LineX
}

}  // namespace qor
