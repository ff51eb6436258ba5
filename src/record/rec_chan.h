// Channel objects: a stored channel header turned into names, units, colours,
// ranges, limits, display texts and alarm/break decisions. TNhdChan holds an NHD
// header (per-limit decimal points, 16-bit raw values), TUhdChan a UHD header.
#pragma once

#include <memory>
#include <string>

#include "record/rec_types.h"

namespace qor {

// The base of every record file: the unit header and the values derived from it.
class TRecUnit {
 public:
  TRecUnit() = default;
  virtual ~TRecUnit() = default;
  TRecUnit(const TRecUnit&) = delete;
  TRecUnit& operator=(const TRecUnit&) = delete;

  const TUnitInfo& UnitInfo() const { return FUnitInfo; }
  // Slot 0: the base copies the header; the record files also convert and store it.
  virtual void SetUnitInfo(const TUnitInfo& Value) { FUnitInfo = Value; }
  int Interval() const { return FUnitInfo.RecInterval; }
  int ChanNum() const { return FUnitInfo.ChanNum; }

 protected:
  TUnitInfo FUnitInfo{};
};

class TRecChan {
 public:
  // `aFile` is the owning file (not owned; may be null for a free-standing channel,
  // which then behaves as in a Version 0 file).
  explicit TRecChan(const TRecUnit* aFile);
  virtual ~TRecChan() = default;
  TRecChan(const TRecChan&) = delete;
  TRecChan& operator=(const TRecChan&) = delete;

  // The fourteen slots, in order.
  virtual std::string GetChName() const = 0;
  virtual std::string GetChUnit() const = 0;
  virtual void SetChName(const std::string& Value) = 0;
  virtual void SetChUnit(const std::string& Value) = 0;
  virtual uint32_t GetLineColor() const = 0;
  virtual void SetLineColor(uint32_t Value) = 0;
  virtual double _getLimitVal(TLimitInfoField aIndex) const = 0;
  virtual void _setLimitVal(TLimitInfoField aIndex, double Value) = 0;
  virtual uint8_t _getU1Val(TCiu1Field aIndex) const = 0;
  virtual void _setU1Val(TCiu1Field aIndex, uint8_t Value) = 0;
  virtual void SetInfo(const TChanInfo& aInfo, int ch) = 0;
  virtual void SetInfoU(const TChanInfoU& aValue) = 0;
  virtual std::unique_ptr<TRecChan> clone() const = 0;
  virtual bool IsSame(const TRecChan* aChan) const = 0;

  // Scale bottom and top; with bForce a reversed scale is returned in order.
  void GetRange(double& aMin, double& aMax, bool bForce) const;
  double EUToPCT(double aValue) const;
  // "-.--" for a break, else the value with the channel's decimals.
  std::string PvToStr(const TChPointU& aVal) const;
  // Appends PvToStr(aVal) to `out`.
  void AppendPv(std::string& out, const TChPointU& aVal) const;
  // Takes the header of a channel of either kind (converted where needed).
  void Assign(const TRecChan* Value, int ch);

  // Properties.
  std::string ChName() const { return GetChName(); }
  std::string ChUnit() const { return GetChUnit(); }
  uint32_t LineColor() const { return GetLineColor(); }
  double LimitVal(TLimitInfoField i) const { return _getLimitVal(i); }
  void SetLimitVal(TLimitInfoField i, double v) { _setLimitVal(i, v); }
  uint8_t U1Val(TCiu1Field i) const { return _getU1Val(i); }
  void SetU1Val(TCiu1Field i, uint8_t v) { _setU1Val(i, v); }
  bool Visible() const { return U1Val(cifDisplay) != 0; }
  void SetVisible(bool v) { SetU1Val(cifDisplay, v ? 1 : 0); }
  const TChPointU& Value() const { return FValue; }
  void SetValue(const TChPointU& Value);
  const TValChanged& OnValChanged() const { return FOnValChanged; }
  void SetOnValChanged(TValChanged fn) { FOnValChanged = std::move(fn); }
  // "%.<Point>f", fixed when the header is taken (creation, SetInfo, SetInfoU).
  const std::string& Fmt() const { return FFmt; }
  int FmtDecimals() const { return FFmtDecimals; }
  const TRecUnit* File() const { return FFile; }

 protected:
  int FileVersion() const { return FFile ? FFile->UnitInfo().Version : 0; }
  void SetFmt(int point);
  // Logs a slot-index error under the channel's name.
  void LogSlotError(int id, const std::string& msg) const;

  const TRecUnit* FFile;
  std::string FFmt;
  int FFmtDecimals = 0;
  TValChanged FOnValChanged;
  TChPointU FValue{-1e9, kBreakBit};
};

// What both channel kinds do alike on their own header type: names, units, the
// limit values (scaled by the kind's decimal points) and the one-byte fields.
template <class TInfo>
class TRecChanOf : public TRecChan {
 public:
  const TInfo& Info() const { return FInfo; }

  std::string GetChName() const override;
  std::string GetChUnit() const override;
  void SetChName(const std::string& Value) override;
  void SetChUnit(const std::string& Value) override;
  double _getLimitVal(TLimitInfoField aIndex) const override;
  void _setLimitVal(TLimitInfoField aIndex, double Value) override;
  uint8_t _getU1Val(TCiu1Field aIndex) const override;
  void _setU1Val(TCiu1Field aIndex, uint8_t Value) override;

 protected:
  using TRecChan::TRecChan;
  // Decimal points of limit field f.
  virtual uint8_t PointOf(TLimitInfoField f) const = 0;
  // Writes U1Val[cifPtLow] (f = lifLow) or U1Val[cifPtRange] (f = lifRange).
  virtual void SetPointOf(TLimitInfoField f, uint8_t Value) = 0;

  TInfo FInfo{};
};

extern template class TRecChanOf<TChanInfo>;
extern template class TRecChanOf<TChanInfoU>;

class TNhdChan : public TRecChanOf<TChanInfo> {
 public:
  // Raises EQor when the header's LineX is 0.
  TNhdChan(const TChanInfo& aInfo, const TRecUnit* aFile);

  static void U2N(const TChanInfoU& aciU, TChanInfo& aciN);

  uint32_t GetLineColor() const override;
  void SetLineColor(uint32_t Value) override;
  void SetInfo(const TChanInfo& aInfo, int ch) override;
  void SetInfoU(const TChanInfoU& aValue) override;
  std::unique_ptr<TRecChan> clone() const override;
  bool IsSame(const TRecChan* aChan) const override;

  // Full scale of the raw values: 65534 in Version 1 files (65535 marks a break),
  // else 65535.
  double FullScale() const { return FileVersion() == 1 ? 65534.0 : 65535.0; }
  // Engineering value of a raw word; with aChPt also its value and status.
  double RawToEU(TChPointU* aChPt, uint16_t aValue) const;
  // Raw word of an engineering value; raises ERangeError outside 0..65535.
  uint16_t EUToRaw(double aValue) const;
  bool IsAlarm(double aVal) const;
  bool IsBreak(double aValue) const;

 protected:
  // Each limit field has a decimal-point byte of its own.
  uint8_t PointOf(TLimitInfoField f) const override;
  void SetPointOf(TLimitInfoField f, uint8_t Value) override;
};

class TUhdChan : public TRecChanOf<TChanInfoU> {
 public:
  TUhdChan(const TChanInfoU& aInfo, const TRecUnit* aFile);

  static void N2U(const TChanInfo& aciN, TChanInfoU& aciU, int ch);

  uint32_t GetLineColor() const override;
  void SetLineColor(uint32_t Value) override;
  void SetInfo(const TChanInfo& aInfo, int ch) override;
  void SetInfoU(const TChanInfoU& aValue) override;
  std::unique_ptr<TRecChan> clone() const override;
  bool IsSame(const TRecChan* aChan) const override;

 protected:
  // Every limit has the channel's Point; the per-limit points cannot be written.
  uint8_t PointOf(TLimitInfoField) const override { return FInfo.Point; }
  void SetPointOf(TLimitInfoField f, uint8_t Value) override;
};

// 10^n as a double (exact up to 10^22).
double Pow10(int n);
// round(v) to the nearest Integer, ties to even; ERangeError outside the Integer range.
int32_t RoundToInt32(double v);
// The code of channel index ch: "00" and the index in two digits (3 gives "0003");
// ERangeError outside 0..144.
std::string ChanCodeText(int ch);

}  // namespace qor
