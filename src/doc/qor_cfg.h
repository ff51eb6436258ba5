// The trend chart's configuration kept in the settings file: four extra value axes
// ("rulers", sections Ruler1..Ruler4), eight horizontal reference lines (Line1..Line8),
// the twelve replacement curve colours and the names of the "ViewSet" keys that the
// trend view and the display settings dialog share. Qt-free: colours are $00BBGGRR.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qor {

// A colour as the settings file and the record headers store it: $00BBGGRR.
using TColor = uint32_t;

// A colour from the settings file; anything but a 24-bit value gives `def`.
TColor ReadIniColor(std::string_view sect, std::string_view key, TColor def);

// Pen styles of a reference line, in the order the settings file numbers them.
enum TPenStyle : int { psSolid = 0, psDash = 1, psDot = 2, psDashDot = 3, psDashDotDot = 4 };
constexpr int kPenStyleCount = 5;

class TCfgBase {
 public:
  explicit TCfgBase(std::string sect) : FSect(std::move(sect)) {}
  virtual ~TCfgBase() = default;
  virtual void Load() = 0;
  virtual void Save() const = 0;
  const std::string& Sect() const { return FSect; }

 protected:
  std::string FSect;
};

// One extra value axis of the trend view.
class TCfgRuler : public TCfgBase {
 public:
  using TCfgBase::TCfgBase;
  void Load() override;
  void Save() const override;

  // Ranges accepted for the counts, from the settings file or the dialog: a scale
  // number is a divisor of the axis span and a width is a pixel count, so zero,
  // negative or absurd values would break the axis layout.
  static constexpr int kMinScaleNum = 1, kMaxScaleNum = 1000;
  static constexpr int kMinWidth = 0, kMaxWidth = 1000;

  bool Enable = false;
  bool LocRight = false;
  double Min = 0;
  double Max = 100;
  bool Invert = false;
  bool AutoScale = false;
  int ScaleNum = 10;
  int Width = 50;
};

// One horizontal reference line, drawn against the trend view's left axis.
class TCfgLine : public TCfgBase {
 public:
  using TCfgBase::TCfgBase;
  void Load() override;
  void Save() const override;

  static constexpr TColor kDefaultColor = 0x800080;  // purple

  bool Visible = false;
  double Value = 0;
  TPenStyle Style = psSolid;
  TColor Color = kDefaultColor;
};

class TQorCfg {
 public:
  static constexpr int kRulerCount = 4;
  static constexpr int kLineCount = 8;

  // Creates the rulers and lines and loads each from the settings file.
  TQorCfg();
  // Writes every line and ruler back (lines first): the rulers and lines of a run
  // are kept for the next one.
  ~TQorCfg();
  TQorCfg(const TQorCfg&) = delete;
  TQorCfg& operator=(const TQorCfg&) = delete;

  void Load();        // all rulers, then all lines
  void Save() const;  // all lines, then all rulers
  // Every line invisible at value 0, solid, in the default curve colour of its index.
  // Nothing is written to the settings file.
  void DefaultLines();

  std::array<std::unique_ptr<TCfgRuler>, kRulerCount> Rulers;
  std::array<std::unique_ptr<TCfgLine>, kLineCount> Lines;
};

// The process-wide configuration. CreateChartCfg at program start, FreeChartCfg at
// its end (which saves); ChartCfg() creates it on first use when nobody did.
void CreateChartCfg();
void FreeChartCfg();
TQorCfg& ChartCfg();

// Replacement colours for curves whose own colour is unusable (equal to the
// background); "ViewSet"/"Color0".."Color11".
constexpr int kCurveColorCount = 12;
using TCurveColors = std::array<TColor, kCurveColorCount>;
constexpr TCurveColors kDefaultCurveColors = {0x0000FF, 0x00FF00, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFF0000,
                                              0x0080FF, 0xFF0080, 0x800080, 0x008000, 0xF0CAA6, 0x808000};
TCurveColors& CurveColors();
// Reads the twelve colours from the settings file (program start).
void LoadCurveColors();
// Stores the colours and writes them to the settings file.
void SaveCurveColors(const TCurveColors& colors);

// Keys of section "ViewSet" and the defaults every reader uses, so that the display
// settings dialog shows what the trend view draws.
namespace viewset {
constexpr const char* kSection = "ViewSet";
constexpr const char* kXAxis = "X_Axis";
constexpr const char* kYEu = "Y_EU";
constexpr const char* kYAuto = "Y_Auto";
constexpr const char* kYMin = "Y_Min";
constexpr const char* kYMax = "Y_Max";
constexpr const char* kXGridEvery = "X_Grid_Every";
constexpr const char* kXGridMinor = "X_Grid_Minor";
constexpr const char* kYGridEvery = "Y_Grid_Every";
constexpr const char* kYGridMinor = "Y_Grid_Minor";
constexpr const char* kGridColor = "GridColor";
constexpr const char* kGridVisible = "GridVisible";
constexpr const char* kBackColor = "BackColor";
constexpr const char* kDefaultXAxis = "hh:mm:ss";
constexpr bool kDefaultYEu = true;  // engineering units
constexpr TColor kDefaultGridColor = 0x008000;
constexpr TColor kDefaultBackColor = 0;
// Grid spin ranges of the dialog; readers clamp into them as well.
constexpr int kMinGridEvery = 1, kMaxGridEvery = 20;
constexpr int kMinGridMinor = 0, kMaxGridMinor = 20;
// "Color0".."Color11".
std::string ColorKey(int index);
}  // namespace viewset

}  // namespace qor
