/*
 * Decides whether the descriptions in a record file's headers may be edited now, and whether a
 * typed text, limit or scale fits the fields that store it. The width and decimals helpers give
 * the sizes in the form CheckHeaderText and CheckLimitText take them. The checks write nothing to
 * the file: they return a translated refusal, or pass the normalised text or value back through a
 * reference parameter.
 */
#include "doc/file_info_edit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"
#include "doc/rec_doc_mgr.h"
#include "record/rec_chan.h"

namespace qor {

namespace {

// Takes a text that is already translated, unlike TInputCheck::Refuse, and leaves Field at None.
TInputCheck Refuse(const std::string& aMessage) {
  TInputCheck c;
  c.Ok = false;
  c.Message = aMessage;
  return c;
}

bool SameFile(const std::string& a, const std::string& b) { return ExpandFileName(a) == ExpandFileName(b); }

}  // namespace

// The NHD branch steps f bytes on from Low_point, so it relies on the counts lying there as single
// bytes in the order of TLimitInfoField.
int LimitDecimals(const TRecChan& aChan, TLimitInfoField f) {
  if (const auto* n = dynamic_cast<const TNhdChan*>(&aChan))
    return reinterpret_cast<const uint8_t*>(&n->Info())[offsetof(TChanInfo, Low_point) + static_cast<size_t>(f)];
  return aChan.U1Val(cifPoint);
}

size_t ChanNameWidth(THistFileKind aKind) {
  return aKind == hfkUHD ? sizeof(TChanInfoU::ChanName) : sizeof(TChanInfo::ChanName);
}
size_t ChanUnitWidth(THistFileKind aKind) {
  return aKind == hfkUHD ? sizeof(TChanInfoU::UnitName) : sizeof(TChanInfo::UnitName);
}
size_t DeviceNameWidth(THistFileKind aKind) {
  return aKind == hfkUHD ? sizeof(TUnitInfo::uhdUnitName) : sizeof(TUnitInfo::UnitName);
}

std::string FileInfoBlocked(const TRecDocMgr& aDoc) {
  const TRecFile* f = aDoc.Data();
  if (!f) return {};
  bool recording = aDoc.Device() != nullptr || !f->LoadMode();
  for (const TRecDocMgr* other : DocList())
    if (!recording && other != &aDoc && other->Device() && other->Data() &&
        SameFile(other->Data()->FileName(), f->FileName()))
      recording = true;
  if (!recording) return {};
  return TranslateText("This file is being recorded: its descriptions are shown but cannot be changed now.");
}

TInputCheck CheckHeaderText(std::string& text, size_t aWidth, const std::string& aWhat) {
  text = Trim(text);
  // The text as the field would hold it, in a field wide enough for any name.
  char wide[512];
  // Writing the text and reading it back shows whether a character got lost in the code page. The
  // size is then counted in encoded bytes, and a text that fills the field exactly is accepted.
  SetAnsiField(text, wide, sizeof(wide));
  const size_t bytes = strnlen(wide, sizeof(wide));
  if (GetAnsiField(wide, sizeof(wide)) != text)
    return Refuse(Format(TranslateText("%s: the file's code page (%s) cannot store this text.").c_str(), aWhat.c_str(),
                         AnsiCodePage().c_str()));
  if (bytes > aWidth)
    return Refuse(Format(TranslateText("%s: the text takes %d bytes, the file keeps at most %d.").c_str(),
                         aWhat.c_str(), static_cast<int>(bytes), static_cast<int>(aWidth)));
  return TInputCheck::Accept();
}

TInputCheck CheckLimitText(const std::string& text, int aDecimals, const std::string& aWhat, double& value) {
  double v = 0;
  if (!TextToNumber(Trim(text), v))
    return Refuse(Format(TranslateText("%s: please enter a number.").c_str(), aWhat.c_str()));
  // With 2 decimals "12.34" scales to 1234 and is stored as such. "12.345" scales to 1234.5, which
  // lies half a unit from any integer and is refused. The relative tolerance below only absorbs
  // binary rounding noise.
  const double scaled = v * Pow10(aDecimals);
  int32_t stored = 0;
  try {
    stored = RoundToInt32(scaled);
  } catch (const ERangeError&) {
    return Refuse(Format(TranslateText("%s: the value is out of range.").c_str(), aWhat.c_str()));
  }
  // More decimals than the header keeps would be rounded away without notice.
  if (std::fabs(static_cast<double>(stored) - scaled) > 1e-6 * std::max(1.0, std::fabs(scaled)))
    return Refuse(
        Format(TranslateText("%s: too many decimal places (the file keeps %d).").c_str(), aWhat.c_str(), aDecimals));
  // Computed back from the stored integer, so the caller works with what the header can hold. A
  // refusal leaves value untouched.
  value = static_cast<double>(stored) / Pow10(aDecimals);
  return TInputCheck::Accept();
}

TInputCheck CheckScale(double aLow, double aHigh) {
  if (aLow == aHigh) return Refuse(TranslateText("Scale L and Scale H must differ."));
  return TInputCheck::Accept();
}

}  // namespace qor
