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
  ++gen_;
  angle_.clear();
  value_.clear();
  null_.clear();
  Changed();
}

void TCustomPolarSeries::Append(double angle, double value, bool null) {
  ++gen_;
  angle_.push_back(angle);
  value_.push_back(value);
  null_.push_back(null);
  Changed();
}

void TCustomPolarSeries::AddPolar(double angle, double value) { Append(angle, value, false); }
void TCustomPolarSeries::AddNullPolar(double angle, double value) { Append(angle, value, true); }

void TCustomPolarSeries::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  ++gen_;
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

TCustomPolarSeries::TDrawKey TCustomPolarSeries::DrawKey() const {
  TDrawKey key;
  key.gen = gen_;
  key.circle = CircleRect();
  if (const TChartAxis* axis = VertAxis()) {
    key.min = axis->Minimum();
    key.max = axis->Maximum();
  }
  key.rotation = rotation_;
  return key;
}

void TCustomPolarSeries::Polylines(TPolylines& out, bool thin) const {
  out.Clear();
  const size_t n = angle_.size();
  if (n == 0) return;
  // The mapping of CalcXYPos, with the circle and the scale taken once.
  const QRect c = CircleRect();
  const double cx = c.left() + c.width() / 2.0, cy = c.top() + c.height() / 2.0;
  const double radius = c.width() / 2.0;
  const TChartAxis* axis = VertAxis();
  const double lo = axis ? axis->Minimum() : 0;
  const double span = axis ? axis->Maximum() - lo : 0;
  const double perValue = span != 0 ? radius / span : 0;
  auto map = [&](size_t i) {
    const double v = value_[i];
    const double r = std::isfinite(v) ? std::clamp((v - lo) * perValue, 0.0, 1e5) : 0.0;
    const double t = ScreenAngle(std::isfinite(angle_[i]) ? angle_[i] : 0);
    return QPoint(static_cast<int>(std::lround(cx + r * std::cos(t))), static_cast<int>(std::lround(cy - r * std::sin(t))));
  };
  bool open = false;
  auto addPoint = [&](size_t i) {
    const QPoint p = map(i);
    if (!open) {
      out.starts.push_back(static_cast<int>(out.points.size()));
      open = true;
    } else if (out.points.back() == p) {
      return;
    }
    out.points.push_back(p);
  };
  if (!thin) {
    for (size_t i = 0; i < n; ++i) {
      if (null_[i])
        open = false;
      else
        addPoint(i);
    }
  } else {
    // Steps of one pixel along the circle's edge, counted on the unwrapped angle so
    // that each revolution of a longer curve has steps of its own. The values map
    // to radii in order (r grows with v), so the nearest and farthest points of a
    // step are its smallest and largest values.
    const double stepsPerDegree = 2 * std::numbers::pi * std::max(1.0, radius) / 360.0;
    auto step = [&](size_t i) {
      const double s = angle_[i] * stepsPerDegree;
      return std::isfinite(s) ? static_cast<long long>(std::floor(std::clamp(s, -1e15, 1e15))) : 0LL;
    };
    size_t i = 0;
    while (i < n) {
      if (null_[i]) {
        open = false;
        ++i;
        continue;
      }
      // The run of null-free points [i, j) within one step.
      const long long k = step(i);
      size_t j = i + 1, mn = i, mx = i;
      while (j < n && !null_[j] && step(j) == k) {
        if (value_[j] < value_[mn]) mn = j;
        if (value_[j] > value_[mx]) mx = j;
        ++j;
      }
      // Entry and its successor, the extremes, the exit's predecessor and the exit,
      // in their order along the curve.
      size_t keep[6] = {i, std::min(i + 1, j - 1), mn, mx, j >= i + 2 ? j - 2 : i, j - 1};
      std::sort(std::begin(keep), std::end(keep));
      for (size_t m = 0; m < 6; ++m)
        if (m == 0 || keep[m] != keep[m - 1]) addPoint(keep[m]);
      i = j;
    }
  }
  // The closing segment joins the last point to the first.
  if (close_ && n > 2 && !null_.front() && !null_.back() && open) out.points.push_back(map(0));
}

void TCustomPolarSeries::Draw(QPainter& p) {
  if (angle_.empty()) return;
  p.setPen(QPen(Color(), LineWidth()));
  p.setBrush(Qt::NoBrush);
  // Repaints that change neither the points nor the mapping reuse the thinned curve.
  const TDrawKey key = DrawKey();
  if (!(key == drawnKey_)) {
    Polylines(drawn_, true);
    drawnKey_ = key;
  }
  for (int i = 0; i < drawn_.Count(); ++i) {
    const QPoint* first = drawn_.points.data() + drawn_.starts[static_cast<size_t>(i)];
    const int len = drawn_.Length(i);
    if (len == 1)
      p.drawPoint(*first);
    else
      p.drawPolyline(first, len);
  }
}

}  // namespace qor::ui
