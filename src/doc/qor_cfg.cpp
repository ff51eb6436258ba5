/*
 * Holds the chart's rulers, reference lines and replacement curve colours in memory and moves them
 * to and from the settings file. Rulers and lines belong to one object created on demand: its
 * constructor loads them and its destructor writes them back, so changes are kept without an
 * explicit Save. The curve colours live apart from it and are written only by SaveCurveColors.
 * Values are checked on reading and written as they stand.
 */
#include "doc/qor_cfg.h"

#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/text.h"

namespace qor {

namespace {

// A number from the settings file that is not finite ("nan", "inf") keeps the default:
// an axis range or a line value must stay drawable.
double ReadFinite(std::string_view sect, std::string_view key, double def) {
  const double v = AppIni().ReadFloat(sect, key, def);
  return std::isfinite(v) ? v : def;
}

int ReadClamped(std::string_view sect, std::string_view key, int def, int lo, int hi) {
  // A number out of range moves to the nearest bound, not to the default: a stored ScaleNum of 0
  // becomes 1, not 10.
  return std::clamp(AppIni().ReadInteger(sect, key, def), lo, hi);
}

std::unique_ptr<TQorCfg>& Instance() {
  static std::unique_ptr<TQorCfg> cfg;
  return cfg;
}

}  // namespace

// Colours are $00BBGGRR; anything outside 24 bits is not a colour this program wrote.
TColor ReadIniColor(std::string_view sect, std::string_view key, TColor def) {
  // Read as a signed number, so the test has to reject negative values as well: -1 and 0x1000000
  // both give def, 0xFFFFFF is kept.
  const int v = AppIni().ReadInteger(sect, key, static_cast<int>(def));
  return (v >= 0 && v <= 0xFFFFFF) ? static_cast<TColor>(v) : def;
}

void TCfgRuler::Load() {
  Enable = AppIni().ReadBool(FSect, "Enable", false);
  LocRight = AppIni().ReadBool(FSect, "LocRight", false);
  Min = ReadFinite(FSect, "Min", 0);
  Max = ReadFinite(FSect, "Max", 100);
  Invert = AppIni().ReadBool(FSect, "Invert", false);
  AutoScale = AppIni().ReadBool(FSect, "AutoScale", false);
  ScaleNum = ReadClamped(FSect, "ScaleNum", 10, kMinScaleNum, kMaxScaleNum);
  Width = ReadClamped(FSect, "Width", 50, kMinWidth, kMaxWidth);
}

void TCfgRuler::Save() const {
  TIniFile& ini = AppIni();
  ini.WriteBool(FSect, "Enable", Enable);
  ini.WriteBool(FSect, "LocRight", LocRight);
  ini.WriteFloat(FSect, "Min", Min);
  ini.WriteFloat(FSect, "Max", Max);
  ini.WriteBool(FSect, "Invert", Invert);
  ini.WriteBool(FSect, "AutoScale", AutoScale);
  ini.WriteInteger(FSect, "ScaleNum", ScaleNum);
  ini.WriteInteger(FSect, "Width", Width);
}

void TCfgLine::Load() {
  Visible = AppIni().ReadBool(FSect, "Visible", false);
  Value = ReadFinite(FSect, "Value", 0);
  // Clamping keeps the cast within the named styles; a stored 9 becomes 4, psDashDotDot.
  Style = static_cast<TPenStyle>(ReadClamped(FSect, "Style", psSolid, psSolid, kPenStyleCount - 1));
  Color = ReadIniColor(FSect, "Color", kDefaultColor);
}

void TCfgLine::Save() const {
  TIniFile& ini = AppIni();
  ini.WriteBool(FSect, "Visible", Visible);
  ini.WriteFloat(FSect, "Value", Value);
  ini.WriteInteger(FSect, "Style", Style);
  ini.WriteInteger(FSect, "Color", static_cast<int>(Color));
}

TQorCfg::TQorCfg() {
  for (int i = 0; i < kRulerCount; ++i) {
    // Sections count from 1 while the array counts from 0: Rulers[0] is kept in Ruler1.
    Rulers[i] = std::make_unique<TCfgRuler>(Format("Ruler%d", i + 1));
    Rulers[i]->Load();
  }
  for (int i = 0; i < kLineCount; ++i) {
    Lines[i] = std::make_unique<TCfgLine>(Format("Line%d", i + 1));
    Lines[i]->Load();
  }
}

// A failed write is logged by the settings file itself; nothing here can throw.
TQorCfg::~TQorCfg() { Save(); }

void TQorCfg::Load() {
  for (auto& r : Rulers) r->Load();
  for (auto& l : Lines) l->Load();
}

void TQorCfg::Save() const {
  for (const auto& l : Lines) l->Save();
  for (const auto& r : Rulers) r->Save();
}

void TQorCfg::DefaultLines() {
  // Changes memory only, but the destructor later saves these values unless Load replaces them
  // first. The index stays within the colour table because there are 8 lines and 12 colours.
  for (int i = 0; i < kLineCount; ++i) {
    TCfgLine& l = *Lines[i];
    l.Visible = false;
    l.Value = 0;
    l.Style = psSolid;
    l.Color = kDefaultCurveColors[i];
  }
}

void CreateChartCfg() {
  // A repeated call keeps the existing object together with its unsaved changes.
  if (!Instance()) Instance() = std::make_unique<TQorCfg>();
}

// References obtained from ChartCfg() dangle after this; a later ChartCfg() call builds a new
// object from the settings file.
void FreeChartCfg() { Instance().reset(); }

TQorCfg& ChartCfg() {
  CreateChartCfg();
  return *Instance();
}

TCurveColors& CurveColors() {
  // Holds the default colours until LoadCurveColors has run.
  static TCurveColors colors = kDefaultCurveColors;
  return colors;
}

void LoadCurveColors() {
  for (int i = 0; i < kCurveColorCount; ++i)
    CurveColors()[i] = ReadIniColor(viewset::kSection, viewset::ColorKey(i), kDefaultCurveColors[i]);
}

void SaveCurveColors(const TCurveColors& colors) {
  CurveColors() = colors;
  for (int i = 0; i < kCurveColorCount; ++i)
    AppIni().WriteInteger(viewset::kSection, viewset::ColorKey(i), static_cast<int>(colors[i]));
}

std::string viewset::ColorKey(int index) { return Format("Color%d", index); }

}  // namespace qor
