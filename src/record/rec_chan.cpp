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

bool ValidLimitField(TLimitInfoField f) { return static_cast<int>(f) >= lifLow && static_cast<int>(f) <= lifAlmDBandHH; }

uint8_t ToByte(unsigned v, const char* what) {
  if (v > 255) throw ERangeError(Format("%s %u does not fit a byte", what, v));
  return static_cast<uint8_t>(v);
}

std::string ChanCodeText(int ch) {
  if (ch < 0 || ch >= kMaxChannels) throw ERangeError(Format("Channel index %d out of range", ch));
  return Format("00%.2d", ch);
}

}  // namespace

double Pow10(int n) {
  static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return table[n];
  return std::pow(10.0, n);
}

int32_t RoundToInt32(double v) {
  const double r = std::nearbyint(v);  // default rounding: to nearest, ties to even
  if (!(r >= INT32_MIN && r <= INT32_MAX)) throw ERangeError(Format("Value %g out of Integer range", v));
  return static_cast<int32_t>(r);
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

void TRecChan::Assign(const TRecChan* Value, int ch) {
  if (const auto* n = dynamic_cast<const TNhdChan*>(Value)) {
    SetInfo(n->Info(), ch);
  } else if (const auto* u = dynamic_cast<const TUhdChan*>(Value)) {
    SetInfoU(u->Info());
  }
}

// ---- TNhdChan ----------------------------------------------------------------------------

TNhdChan::TNhdChan(const TChanInfo& aInfo, const TRecUnit* aFile) : TRecChan(aFile) { SetInfo(aInfo, 0); }

void TNhdChan::U2N(const TChanInfoU& aciU, TChanInfo& aciN) {
  aciN = TChanInfo{};
  std::memcpy(aciN.ChanName, aciU.ChanName, 32);
  std::memcpy(aciN.UnitName, aciU.UnitName, 16);
  aciN.SType = aciU.SType;
  aciN.Point = aciU.Point;
  aciN.Limit = aciU.Limit;
  std::memset(reinterpret_cast<uint8_t*>(&aciN) + offsetof(TChanInfo, Low_point), aciU.Point, 10);
  aciN.SumFun = 0;
  aciN.LineX = aciU.LineX;
  aciN.LineColor = aciU.LineColor[0] | (aciU.LineColor[1] << 8) | (static_cast<uint32_t>(aciU.LineColor[2]) << 16);
  aciN.Display = aciU.Display;
  aciN.Axis = aciU.Axis;
}

std::string TNhdChan::GetChName() const { return GetAnsiField(FInfo.ChanName); }
std::string TNhdChan::GetChUnit() const { return GetAnsiField(FInfo.UnitName); }
void TNhdChan::SetChName(const std::string& Value) { SetAnsiField(Value, FInfo.ChanName); }
void TNhdChan::SetChUnit(const std::string& Value) { SetAnsiField(Value, FInfo.UnitName); }
uint32_t TNhdChan::GetLineColor() const { return FInfo.LineColor; }
void TNhdChan::SetLineColor(uint32_t Value) { FInfo.LineColor = Value; }

// The ten decimal-point bytes follow each other in the order of the limit fields.
uint8_t TNhdChan::PointOf(TLimitInfoField f) const {
  return reinterpret_cast<const uint8_t*>(&FInfo)[offsetof(TChanInfo, Low_point) + static_cast<size_t>(f)];
}

double TNhdChan::_getLimitVal(TLimitInfoField aIndex) const {
  if (!ValidLimitField(aIndex)) {
    LogSlotError(kLogLimitField, Format("getLimitVal Field Error: %d", static_cast<int>(aIndex)));
    return 0;
  }
  return LimitField(FInfo.Limit, aIndex) / Pow10(PointOf(aIndex));
}

void TNhdChan::_setLimitVal(TLimitInfoField aIndex, double Value) {
  if (!ValidLimitField(aIndex)) {
    LogSlotError(kLogLimitField, Format("getLimitVal Field Error: %d", static_cast<int>(aIndex)));
    return;
  }
  SetLimitField(FInfo.Limit, aIndex, RoundToInt32(Value * Pow10(PointOf(aIndex))));
}

uint8_t TNhdChan::_getU1Val(TCiu1Field aIndex) const {
  switch (aIndex) {
    case cifSType: return ToByte(FInfo.SType, "SType");
    case cifPoint: return ToByte(FInfo.Point, "Point");
    case cifDisplay: return FInfo.Display;
    case cifLineX: return FInfo.LineX;
    case cifAxis: return FInfo.Axis;
    case cifPtLow: return FInfo.Low_point;
    case cifPtRange: return FInfo.Range_point;
  }
  LogSlotError(kLogU1Field, Format("getU1Val Field Error: %d", static_cast<int>(aIndex)));
  return 0;
}

void TNhdChan::_setU1Val(TCiu1Field aIndex, uint8_t Value) {
  switch (aIndex) {
    case cifSType: FInfo.SType = Value; break;
    case cifPoint: FInfo.Point = Value; break;
    case cifDisplay: FInfo.Display = Value; break;
    case cifLineX: FInfo.LineX = Value; break;
    case cifAxis: FInfo.Axis = Value; break;
    case cifPtLow: FInfo.Low_point = Value; break;
    case cifPtRange: FInfo.Range_point = Value; break;
  }
}

void TNhdChan::SetInfo(const TChanInfo& aInfo, int /*ch*/) {
  if (aInfo.LineX < 1) throw EQor("Invalid channel header: LineX is 0");
  FInfo = aInfo;
  SetFmt(FInfo.Point);
}

void TNhdChan::SetInfoU(const TChanInfoU& aValue) {
  U2N(aValue, FInfo);
  SetFmt(FInfo.Point);
}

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
  if (!(r >= 0 && r <= 65535)) throw ERangeError(Format("Value %g out of the scale of channel %s", aValue, GetChName().c_str()));
  return static_cast<uint16_t>(r);
}

bool TNhdChan::IsAlarm(double aVal) const { return aVal < LimitVal(lifAlmL) || aVal > LimitVal(lifAlmH); }

bool TNhdChan::IsBreak(double aValue) const { return FileVersion() == 1 && EUToRaw(aValue) == 65535; }

// ---- TUhdChan ----------------------------------------------------------------------------

TUhdChan::TUhdChan(const TChanInfoU& aInfo, const TRecUnit* aFile) : TRecChan(aFile), FInfo(aInfo) {
  SetFmt(FInfo.Point);
}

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
  u.LineColor[0] = aciN.LineColor & 0xFF;
  u.LineColor[1] = (aciN.LineColor >> 8) & 0xFF;
  u.LineColor[2] = (aciN.LineColor >> 16) & 0xFF;
  u.LineX = aciN.LineX;
  u.Axis = aciN.Axis;
  aciU = u;
}

std::string TUhdChan::GetChName() const { return GetAnsiField(FInfo.ChanName); }
std::string TUhdChan::GetChUnit() const { return GetAnsiField(FInfo.UnitName); }
void TUhdChan::SetChName(const std::string& Value) { SetAnsiField(Value, FInfo.ChanName); }
void TUhdChan::SetChUnit(const std::string& Value) { SetAnsiField(Value, FInfo.UnitName); }

uint32_t TUhdChan::GetLineColor() const {
  return FInfo.LineColor[0] | (FInfo.LineColor[1] << 8) | (static_cast<uint32_t>(FInfo.LineColor[2]) << 16);
}

void TUhdChan::SetLineColor(uint32_t Value) {
  FInfo.LineColor[0] = Value & 0xFF;
  FInfo.LineColor[1] = (Value >> 8) & 0xFF;
  FInfo.LineColor[2] = (Value >> 16) & 0xFF;
}

double TUhdChan::_getLimitVal(TLimitInfoField aIndex) const {
  if (!ValidLimitField(aIndex)) {
    LogSlotError(kLogLimitField, Format("getLimitVal Field Error: %d", static_cast<int>(aIndex)));
    return 0;
  }
  return LimitField(FInfo.Limit, aIndex) / Pow10(FInfo.Point);
}

void TUhdChan::_setLimitVal(TLimitInfoField aIndex, double Value) {
  if (!ValidLimitField(aIndex)) {
    LogSlotError(kLogLimitField, Format("getLimitVal Field Error: %d", static_cast<int>(aIndex)));
    return;
  }
  SetLimitField(FInfo.Limit, aIndex, RoundToInt32(Value * Pow10(FInfo.Point)));
}

uint8_t TUhdChan::_getU1Val(TCiu1Field aIndex) const {
  switch (aIndex) {
    case cifSType: return FInfo.SType;
    case cifPoint: return FInfo.Point;
    case cifDisplay: return FInfo.Display;
    case cifLineX: return FInfo.LineX;
    case cifAxis: return FInfo.Axis;
    case cifPtLow:
    case cifPtRange: return FInfo.Point;
  }
  LogSlotError(kLogU1Field, Format("getU1Val Field Error: %d", static_cast<int>(aIndex)));
  return 0;
}

void TUhdChan::_setU1Val(TCiu1Field aIndex, uint8_t Value) {
  switch (aIndex) {
    case cifSType: FInfo.SType = Value; break;
    case cifPoint: FInfo.Point = Value; break;
    case cifDisplay: FInfo.Display = Value; break;
    case cifLineX: FInfo.LineX = Value; break;
    case cifAxis: FInfo.Axis = Value; break;
    case cifPtLow: LogSlotError(kLogPointField, "Low Point is not supported!"); break;
    case cifPtRange: LogSlotError(kLogPointField, "Range Point is not supported!"); break;
  }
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
