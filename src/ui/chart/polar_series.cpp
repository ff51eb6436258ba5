#include "ui/chart/polar_series.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/chart/chart.h"

namespace qor::ui {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int kMaxRings = 100;

double Normalize360(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a >= 360.0 ? 0.0 : a;
}

QSize TextBlockSize(const QFontMetrics& fm, const QString& text) {
  return fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignCenter, text).size();
}

}  // namespace

void TCustomPolarSeries::Clear() {
  angle_.clear();
  value_.clear();
  null_.clear();
  Changed();
}

void TCustomPolarSeries::Append(double angle, double value, bool null) {
  angle_.push_back(angle);
  value_.push_back(value);
  null_.push_back(null);
  Changed();
}

void TCustomPolarSeries::AddPolar(double angle, double value) { Append(angle, value, false); }
void TCustomPolarSeries::AddNullPolar(double angle, double value) { Append(angle, value, true); }

void TCustomPolarSeries::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  angle_.erase(angle_.begin() + index);
  value_.erase(value_.begin() + index);
  null_.erase(null_.begin() + index);
  Changed();
}

void TCustomPolarSeries::SetCircleRect(const QRect& rect) {
  circle_ = rect;
  Changed();
}

void TCustomPolarSeries::SetCircleBackColor(const QColor& color) {
  back_ = color;
  Changed();
}

void TCustomPolarSeries::SetAngleIncrement(double degrees) {
  if (std::isfinite(degrees) && degrees >= 1 && degrees <= 360) angleIncrement_ = degrees;
  Changed();
}

void TCustomPolarSeries::SetRotationAngle(double degrees) {
  if (std::isfinite(degrees)) rotation_ = Normalize360(degrees);
  Changed();
}

void TCustomPolarSeries::SetClockWiseLabels(bool on) {
  clockwise_ = on;
  Changed();
}

void TCustomPolarSeries::SetCloseCircle(bool on) {
  close_ = on;
  Changed();
}

QString TCustomPolarSeries::LabelOf(double labelAngle) const {
  if (OnAngleLabel) return OnAngleLabel(labelAngle);
  return QString::number(labelAngle, 'g', 6) + QChar(0x00B0);
}

QRect TCustomPolarSeries::CircleRect() const {
  if (!circle_.isEmpty() || !ParentChart()) return circle_;
  // The largest circle that leaves room for the angle labels around it.
  const QRect plot = ParentChart()->PlotRect();
  const QFontMetrics fm(ParentChart()->font());
  const QSize label = TextBlockSize(fm, LabelOf(0));
  const int side = std::max(10, std::min(plot.width() - 2 * (label.width() + 6), plot.height() - 2 * (label.height() + 6)));
  return QRect(plot.left() + (plot.width() - side) / 2, plot.top() + (plot.height() - side) / 2, side, side);
}

double TCustomPolarSeries::ScreenAngle(double angle) const { return (rotation_ + angle) * kDegree; }

QPoint TCustomPolarSeries::CalcXYPos(double angle, double value) const {
  const QRect c = CircleRect();
  const double cx = c.left() + c.width() / 2.0, cy = c.top() + c.height() / 2.0;
  const TChartAxis* axis = VertAxis();
  double r = 0;
  if (axis) {
    const double span = axis->Maximum() - axis->Minimum();
    if (span != 0 && std::isfinite(value)) r = (value - axis->Minimum()) / span * (c.width() / 2.0);
  }
  // Below the scale's minimum is the centre; far beyond the circle stays drawable.
  r = std::clamp(r, 0.0, 1e5);
  const double t = ScreenAngle(std::isfinite(angle) ? angle : 0);
  return {static_cast<int>(std::lround(cx + r * std::cos(t))), static_cast<int>(std::lround(cy - r * std::sin(t)))};
}

double TCustomPolarSeries::PointToAngle(int x, int y) const {
  const QRect c = CircleRect();
  const double cx = c.left() + c.width() / 2.0, cy = c.top() + c.height() / 2.0;
  const double screen = std::atan2(cy - y, x - cx) / kDegree;
  const double a = Normalize360(screen - rotation_);
  return clockwise_ ? Normalize360(360.0 - a) : a;
}

bool TCustomPolarSeries::Extent(bool horizontal, double& lo, double& hi) const {
  if (horizontal) return false;
  bool any = false;
  for (size_t i = 0; i < value_.size(); ++i) {
    if (null_[i]) continue;
    lo = any ? std::min(lo, value_[i]) : value_[i];
    hi = any ? std::max(hi, value_[i]) : value_[i];
    any = true;
  }
  return any;
}

void TCustomPolarSeries::DrawBackground(QPainter& p) {
  const QRect c = CircleRect();
  const QPointF center(c.left() + c.width() / 2.0, c.top() + c.height() / 2.0);
  const double radius = c.width() / 2.0;
  if (back_.isValid()) {
    p.setPen(Qt::NoPen);
    p.setBrush(back_);
    p.drawEllipse(center, radius, radius);
  }
  p.setBrush(Qt::NoBrush);
  const TChartAxis* gridAxis = HorizAxis();
  const TAxisGrid grid = gridAxis ? gridAxis->Grid() : TAxisGrid();
  const TChartAxis* scale = VertAxis();

  // Rings at the radius scale's steps.
  std::vector<double> rings;
  if (scale) {
    const double lo = scale->Minimum(), hi = scale->Maximum(), span = hi - lo;
    double step = scale->Increment();
    if (!(step > 0) && span > 0) step = span / 5;
    if (span > 0 && step > 0 && span / step <= kMaxRings)
      for (int k = 1; k <= kMaxRings; ++k) {
        const double v = lo + k * step;
        if (v > hi + step * 1e-9) break;
        rings.push_back(v);
      }
  }
  if (grid.Visible) {
    p.setPen(QPen(grid.Color, 0, grid.Style));
    for (double v : rings) {
      const double r = (v - scale->Minimum()) / (scale->Maximum() - scale->Minimum()) * radius;
      p.drawEllipse(center, r, r);
    }
    for (double a = 0; a < 360 - 1e-9; a += angleIncrement_) {
      const double t = ScreenAngle(a);
      p.drawLine(center, center + QPointF(radius * std::cos(t), -radius * std::sin(t)));
    }
  }
  p.setPen(QPen(Qt::black, 0));
  p.drawEllipse(center, radius, radius);

  // Angle labels outside the circle, each centred on its direction.
  const QFontMetrics fm(p.font());
  for (double a = 0; a < 360 - 1e-9; a += angleIncrement_) {
    const double pointAngle = clockwise_ ? Normalize360(360 - a) : a;
    const QString text = LabelOf(a);
    const QSize sz = TextBlockSize(fm, text);
    const double t = ScreenAngle(pointAngle);
    const double ux = std::cos(t), uy = -std::sin(t);
    const QPointF mid = center + QPointF(ux * (radius + 4 + sz.width() / 2.0 * std::abs(ux)),
                                         uy * (radius + 4 + sz.height() / 2.0 * std::abs(uy)));
    p.drawText(QRectF(mid.x() - sz.width() / 2.0, mid.y() - sz.height() / 2.0, sz.width(), sz.height()),
               Qt::AlignCenter, text);
  }
  // The radius scale along the spoke that points up.
  if (scale && scale->Visible()) {
    for (double v : rings) {
      const double r = (v - scale->Minimum()) / (scale->Maximum() - scale->Minimum()) * radius;
      const QString text = scale->LabelText(v);
      const QSize sz = TextBlockSize(fm, text);
      p.drawText(QRectF(center.x() + 2, center.y() - r - sz.height() / 2.0, sz.width(), sz.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  }
}

void TCustomPolarSeries::Draw(QPainter& p) {
  if (angle_.empty()) return;
  p.setPen(QPen(Color(), LineWidth()));
  p.setBrush(Qt::NoBrush);
  QPolygon line;
  auto flush = [&] {
    if (line.size() == 1) p.drawPoint(line.front());
    if (line.size() > 1) p.drawPolyline(line);
    line.clear();
  };
  for (size_t i = 0; i < angle_.size(); ++i) {
    if (null_[i]) {
      flush();
      continue;
    }
    line.append(CalcXYPos(angle_[i], value_[i]));
  }
  if (close_ && !null_.front() && !null_.back() && angle_.size() > 2) line.append(CalcXYPos(angle_[0], value_[0]));
  flush();
}

}  // namespace qor::ui
