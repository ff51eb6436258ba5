// One axis of the chart: its range, labels, ticks, grid and the pixel<->value
// conversion along it. The chart owns its axes and lays them out before each draw;
// the geometry (IStartPos, IEndPos, PosAxis) is that of the last layout.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "ui/chart/line_decimator.h"

class QFontMetrics;
class QPainter;
class QRect;

namespace qor::ui {

class TChart;

enum class TAxisKind { Left, Right, Top, Bottom, Custom };

struct TAxisGrid {
  bool Visible = true;
  QColor Color = QColor(128, 128, 128);
  Qt::PenStyle Style = Qt::DotLine;
  int DrawEvery = 1;  // a grid line at every n-th label
};

class TChartAxis {
 public:
  TChartAxis(TChart* chart, TAxisKind kind, bool horizontal);
  TChartAxis(const TChartAxis&) = delete;
  TChartAxis& operator=(const TChartAxis&) = delete;

  TAxisKind Kind() const { return kind_; }
  bool Horizontal() const { return horizontal_; }
  TChart* ParentChart() const { return chart_; }

  // Both ends at once, so that no intermediate range is ever laid out. Values that
  // are not finite are ignored.
  void SetMinMax(double min, double max);
  // The current range: the one set, or the series' extent while automatic.
  double Minimum() const;
  double Maximum() const;
  void SetAutomatic(bool on);
  bool Automatic() const { return automatic_; }
  // Smallest distance between labels in axis units (days on a date-time axis); 0
  // chooses one from the label sizes. Labels never overlap: a too small increment
  // is multiplied until they fit.
  void SetIncrement(double increment);
  double Increment() const { return increment_; }
  void SetVisible(bool on);
  bool Visible() const { return visible_; }
  void SetInverted(bool on);
  bool Inverted() const { return inverted_; }
  // A custom vertical axis is drawn against the right edge of the plot instead of the left.
  void SetOtherSide(bool on);
  bool OtherSide() const { return otherSide_; }
  // Distance of the axis line from its plot edge in pixels; negative is outside the plot.
  void SetPositionPixels(int pixels);
  int PositionPixels() const { return position_; }
  void SetTitle(const QString& title);
  const QString& Title() const { return title_; }

  // Labels as date-times (values are TDateTime days) in a Delphi-style format:
  // "hh:mm:ss yy-MM-dd"; "m" right after an hour is minutes.
  void SetDateTime(bool on);
  bool DateTime() const { return dateTime_; }
  void SetDateTimeFormat(const std::string& format);
  const std::string& DateTimeFormat() const { return dateTimeFormat_; }
  // Each space of a label starts a new line.
  void SetLabelsMultiLine(bool on);
  bool LabelsMultiLine() const { return multiLine_; }
  // Free room between labels, in percent of a label's size.
  void SetLabelSeparation(int percent);
  void SetTickLength(int pixels);
  void SetMinorTickLength(int pixels);
  void SetMinorTickCount(int count);
  int MinorTickCount() const { return minorCount_; }
  void SetGrid(const TAxisGrid& grid);
  const TAxisGrid& Grid() const { return grid_; }
  void SetMinorGrid(const TAxisGrid& grid);
  const TAxisGrid& MinorGrid() const { return minorGrid_; }

  // Value -> pixel and pixel -> value along the axis (x for horizontal axes, y for
  // vertical ones) with the last layout.
  int CalcPosValue(double value) const;
  double CalcPosPoint(int pixel) const;
  // The same mapping without rounding, clamped to +-1e6 so that any value stays
  // drawable, and the mapping itself (the decimator works on it).
  double CalcPosValueF(double value) const;
  TPixelMap PixelMap() const;
  // The drawn extent of the axis: left to right, or top to bottom.
  int IStartPos() const;
  int IEndPos() const;
  // The pixel of the axis line across its direction (y of a horizontal axis).
  int PosAxis() const;

  QString LabelText(double value) const;
  // The major and minor tick values of the last layout.
  const std::vector<double>& Ticks() const;
  std::vector<double> MinorTicks() const;

 private:
  friend class TChart;
  void Changed();
  // Geometry and ticks are those of the chart's current layout: lays it out first
  // when something changed since (a no-op while the chart draws).
  void Sync() const;
  // Geometry from the chart's layout; the range of an automatic axis comes with it.
  void SetGeometry(int startPos, int endPos, int posAxis);
  void SetAutoRange(double min, double max);
  void CalcTicks(const QFontMetrics& fm);
  // Room the labels, ticks and title take beside the axis line.
  int LabelRoom(const QFontMetrics& fm) const;
  QSize LabelSize(const QFontMetrics& fm, double value) const;
  void DrawGrid(QPainter& p, const QRect& plot) const;
  void Draw(QPainter& p, const QFontMetrics& fm, const QRect& bounds) const;
  // Which way labels go from the axis line: -1 left/up, +1 right/down.
  int Outward() const;
  double Span() const { return Maximum() - Minimum(); }

  TChart* chart_;
  TAxisKind kind_;
  bool horizontal_;
  double min_ = 0, max_ = 100;
  double autoMin_ = 0, autoMax_ = 100;
  bool automatic_ = true;
  double increment_ = 0;
  bool visible_ = true;
  bool inverted_ = false;
  bool otherSide_ = false;
  int position_ = 0;
  QString title_;
  bool dateTime_ = false;
  std::string dateTimeFormat_ = "hh:mm:ss";
  bool multiLine_ = false;
  int separation_ = 10;
  int tickLength_ = 4;
  int minorTickLength_ = 2;
  int minorCount_ = 0;
  TAxisGrid grid_;
  TAxisGrid minorGrid_;

  int startPos_ = 0, endPos_ = 1, posAxis_ = 0;
  double step_ = 0;
  std::vector<double> ticks_;
};

// Formats a TDateTime with a Delphi-style pattern (case-insensitive; "m" right after
// an hour means minutes, "n" is minutes too).
std::string FormatAxisDateTime(std::string_view pattern, double dateTime);

}  // namespace qor::ui
