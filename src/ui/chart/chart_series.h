// Series of the chart: the common base and the line series. A line keeps every
// point it is given and is thinned only when drawn (line_decimator.h), so drawing
// costs the widget's width, not the number of points.
#pragma once

#include <QColor>
#include <QString>
#include <utility>
#include <vector>

class QPainter;

namespace qor::ui {

struct TPolylines;

class TChart;
class TChartAxis;

class TChartSeries {
 public:
  TChartSeries() = default;
  virtual ~TChartSeries() = default;
  TChartSeries(const TChartSeries&) = delete;
  TChartSeries& operator=(const TChartSeries&) = delete;

  TChart* ParentChart() const { return chart_; }

  void SetTitle(const QString& title);
  const QString& Title() const { return title_; }
  void SetColor(const QColor& color);
  const QColor& Color() const { return color_; }
  // An inactive series is neither drawn nor listed in the legend.
  void SetActive(bool on);
  bool Active() const { return active_; }
  void SetLineWidth(int width);
  int LineWidth() const { return lineWidth_; }
  // Series ignore clicks (the chart has no series click handling); kept as state.
  void SetClickable(bool on) { clickable_ = on; }
  bool Clickable() const { return clickable_; }
  // X values are date-times: the horizontal axis labels them as such.
  void SetXDateTime(bool on);
  bool XDateTime() const { return xDateTime_; }
  // The value axis: the chart's left axis unless set (a custom or the right axis).
  void SetVertAxis(TChartAxis* axis);
  TChartAxis* VertAxis() const;
  TChartAxis* HorizAxis() const;

  virtual int Count() const = 0;
  virtual void Clear() = 0;
  // Update mode: no repaint per change; the chart repaints once when the last
  // EndUpdate of the series runs.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  // Extent of the values along one direction (for automatic axes); false when empty.
  virtual bool Extent(bool horizontal, double& lo, double& hi) const = 0;
  // Polar series draw their own frame and replace the cartesian axes.
  virtual bool IsPolar() const { return false; }
  // Drawn before the tools' first phase (a polar series' circle and grid).
  virtual void DrawBackground(QPainter&) {}
  virtual void Draw(QPainter& p) = 0;

 protected:
  // A change of points or look: the chart repaints unless in update mode.
  void Changed();

 private:
  friend class TChart;
  TChart* chart_ = nullptr;
  QString title_;
  QColor color_ = Qt::red;
  bool active_ = true;
  int lineWidth_ = 1;
  bool clickable_ = true;
  bool xDateTime_ = false;
  TChartAxis* vertAxis_ = nullptr;
  int updating_ = 0;
};

class TLineSeries : public TChartSeries {
 public:
  TLineSeries();

  int Count() const override { return static_cast<int>(x_.size()); }
  void Clear() override;
  // Adds a point drawn in the series colour; a value or time that is not a finite
  // number is kept as a null point.
  void AddXY(double x, double y);
  // Adds a null point: the line is broken there (nothing is drawn to or from it).
  void AddNullXY(double x, double y);
  double X(int i) const { return x_[static_cast<size_t>(i)]; }
  double Y(int i) const { return y_[static_cast<size_t>(i)]; }
  bool IsNull(int i) const { return nullBits_[static_cast<size_t>(i)]; }
  // X never decreased from one point to the next: the decimator can search.
  bool XSorted() const { return sorted_; }
  // Points with nulls, in index order (for the decimator).
  const std::vector<size_t>& NullIndexes() const { return nulls_; }
  // Smallest and largest non-null Y of points [first, last); +inf/-inf when none.
  std::pair<double, double> RangeMinMax(size_t first, size_t last) const;

  bool Extent(bool horizontal, double& lo, double& hi) const override;
  void Draw(QPainter& p) override;
  // A band series holds, per pixel column, the ends of the range its values span
  // there (an envelope): it is painted as the filled area between the columns'
  // highest and lowest pixels and their outlines, the pixels a line through every
  // value would cover, at the cost of the area's scanlines instead of one stroke
  // per column.
  void SetBand(bool aBand) { band_ = aBand; }
  bool Band() const { return band_; }

  static constexpr size_t kBlock = 16;  // points per summary block

 private:
  void Append(double x, double y, bool null);
  void StrokeLines(QPainter& p, const TPolylines& lines, int width) const;
  void DrawBand(QPainter& p, const TPolylines& lines, int width);

  std::vector<double> x_, y_;
  std::vector<bool> nullBits_;
  std::vector<size_t> nulls_;
  // Min and max of the non-null Y of each block of kBlock points.
  std::vector<std::pair<double, double>> blocks_;
  bool sorted_ = true;
  bool band_ = false;
  double xMin_, xMax_, yMin_, yMax_;
};

}  // namespace qor::ui
