// The polar series: points at (angle in degrees, radius value) on a circle, with
// its circle, rings, radial grid and angle labels. Angles of points run
// counter-clockwise from the rotation origin (rotation 90 puts angle 0 at the top).
// With clockwise labels the label angles run the other way: the label asked for
// angle a is drawn where a point of angle 360 - a lies, and PointToAngle answers in
// that clockwise measure. The radius scale is the series' vertical axis (set it to
// the right axis); the ring and spoke pen is its horizontal axis's grid.
// The curve is thinned when drawn: per angular step of one pixel on the circle it
// keeps the points where it enters and leaves and their neighbours and its nearest
// and farthest point, so a revolution of any length costs about its pixels.
#pragma once

#include <QRect>
#include <functional>
#include <utility>
#include <vector>

#include "ui/chart/chart_series.h"
#include "ui/chart/line_decimator.h"

namespace qor::ui {

class TCustomPolarSeries : public TChartSeries {
 public:
  int Count() const override { return static_cast<int>(pts_.size() - head_); }
  void Clear() override;
  void AddPolar(double angle, double value);
  // A null point: the curve is broken there.
  void AddNullPolar(double angle, double value);
  void Delete(int index);
  double Angle(int i) const { return At(i).angle; }
  double Value(int i) const { return At(i).value; }
  bool IsNull(int i) const { return At(i).null; }

  // The circle's bounding rectangle; empty chooses the largest circle that leaves
  // room for the angle labels in the plot.
  void SetCircleRect(const QRect& rect);
  QRect CircleRect() const;
  void SetCircleBackColor(const QColor& color);  // invalid: not filled
  const QColor& CircleBackColor() const { return back_; }
  void SetAngleIncrement(double degrees);
  double AngleIncrement() const { return angleIncrement_; }
  void SetRotationAngle(double degrees);
  double RotationAngle() const { return rotation_; }
  void SetClockWiseLabels(bool on);
  bool ClockWiseLabels() const { return clockwise_; }
  // Joins the last point to the first.
  void SetCloseCircle(bool on);
  // The text of the label at angle a (degrees); "%g°"-like when unset. Texts may
  // hold line breaks.
  std::function<QString(double angle)> OnAngleLabel;

  // The angle of a pixel point (label measure, 0 <= a < 360) and the pixel of a point.
  double PointToAngle(int x, int y) const;
  QPoint CalcXYPos(double angle, double value) const;
  QPoint Center() const { return CircleRect().center(); }
  double Radius() const { return CircleRect().width() / 2.0; }

  // The curve's pixel polylines as drawn (thinned), or every point mapped as it is.
  void Polylines(TPolylines& out, bool thin) const;

  bool Extent(bool horizontal, double& lo, double& hi) const override;
  bool IsPolar() const override { return true; }
  void DrawBackground(QPainter& p) override;
  void Draw(QPainter& p) override;

 private:
  void Append(double angle, double value, bool null);
  // The screen angle (radians, counter-clockwise from the x axis) of a point angle.
  double ScreenAngle(double angle) const;
  QString LabelOf(double labelAngle) const;

  // What the thinned curve was made for: the points' generation and the mapping.
  struct TDrawKey {
    unsigned long long gen = 0;
    QRect circle;
    double min = 0, max = 0, rotation = 0;
    bool operator==(const TDrawKey&) const = default;
  };
  TDrawKey DrawKey() const;

  struct TPolarPoint {
    double angle, value;
    bool null;
  };
  const TPolarPoint& At(int i) const { return pts_[head_ + static_cast<size_t>(i)]; }

  // Smallest and largest value of each block of kBlock stored points (positions in
  // pts_; imn == kNone: the block holds no value), for the thinning's extremes.
  struct TBlockSummary {
    double mn, mx;
    size_t imn, imx;
  };
  static constexpr size_t kBlock = 16;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  void Summarise(size_t pos);
  void RebuildSummaries();
  // Positions of the smallest and largest value of the stored points [s, t).
  std::pair<size_t, size_t> RangeExtremes(size_t s, size_t t) const;

  // The points are pts_[head_..]: deleting the first point (a rolling curve) only
  // moves head_, and the dropped ones are compacted away now and then.
  std::vector<TPolarPoint> pts_;
  size_t head_ = 0;
  std::vector<TBlockSummary> blocks_;
  std::vector<size_t> nulls_;  // positions of the null points, ascending
  // Angles never decrease (and are numbers): the thinning searches instead of
  // reading every point.
  bool sorted_ = true;
  unsigned long long gen_ = 1;
  TDrawKey drawnKey_;
  TPolylines drawn_;
  QRect circle_;
  QColor back_;
  double angleIncrement_ = 30;
  double rotation_ = 0;
  bool clockwise_ = false;
  bool close_ = false;
};

}  // namespace qor::ui
