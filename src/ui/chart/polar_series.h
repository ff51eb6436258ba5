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
#include <deque>
#include <functional>

#include "ui/chart/chart_series.h"
#include "ui/chart/line_decimator.h"

namespace qor::ui {

class TCustomPolarSeries : public TChartSeries {
 public:
  int Count() const override { return static_cast<int>(angle_.size()); }
  void Clear() override;
  void AddPolar(double angle, double value);
  // A null point: the curve is broken there.
  void AddNullPolar(double angle, double value);
  void Delete(int index);
  double Angle(int i) const { return angle_[static_cast<size_t>(i)]; }
  double Value(int i) const { return value_[static_cast<size_t>(i)]; }
  bool IsNull(int i) const { return null_[static_cast<size_t>(i)]; }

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

  std::deque<double> angle_, value_;
  std::deque<bool> null_;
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
