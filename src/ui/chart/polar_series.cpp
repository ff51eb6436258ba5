#include "ui/chart/polar_series.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <limits>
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
  pts_.clear();
  head_ = 0;
  blocks_.clear();
  nulls_.clear();
  sorted_ = true;
  Changed();
}

void TCustomPolarSeries::Append(double angle, double value, bool null) {
  ++gen_;
  if (!std::isfinite(angle) || (Count() > 0 && !(angle >= pts_.back().angle))) sorted_ = false;
  pts_.push_back({angle, value, null});
  if (null) nulls_.push_back(pts_.size() - 1);
  Summarise(pts_.size() - 1);
  Changed();
}

void TCustomPolarSeries::Summarise(size_t pos) {
  const size_t b = pos / kBlock;
  if (b == blocks_.size())
    blocks_.push_back(
        {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), kNone, kNone});
  const TPolarPoint& pt = pts_[pos];
  if (pt.null) return;
  TBlockSummary& s = blocks_[b];
  if (s.imn == kNone || pt.value < s.mn) {
    s.mn = pt.value;
    s.imn = pos;
  }
  if (s.imx == kNone || pt.value > s.mx) {
    s.mx = pt.value;
    s.imx = pos;
  }
}

void TCustomPolarSeries::RebuildSummaries() {
  blocks_.clear();
  nulls_.clear();
  for (size_t pos = 0; pos < pts_.size(); ++pos) {
    if (pts_[pos].null) nulls_.push_back(pos);
    Summarise(pos);
  }
}

std::pair<size_t, size_t> TCustomPolarSeries::RangeExtremes(size_t s, size_t t) const {
  size_t imn = kNone, imx = kNone;
  double mn = 0, mx = 0;
  auto consider = [&](size_t p) {
    const TPolarPoint& pt = pts_[p];
    if (pt.null) return;
    if (imn == kNone || pt.value < mn) imn = p, mn = pt.value;
    if (imx == kNone || pt.value > mx) imx = p, mx = pt.value;
  };
  size_t p = s;
  for (; p < t && p % kBlock != 0; ++p) consider(p);
  for (; p + kBlock <= t; p += kBlock) {
    const TBlockSummary& b = blocks_[p / kBlock];
    if (b.imn == kNone) continue;
    if (imn == kNone || b.mn < mn) imn = b.imn, mn = b.mn;
    if (imx == kNone || b.mx > mx) imx = b.imx, mx = b.mx;
  }
  for (; p < t; ++p) consider(p);
  // A range without values (all null) answers its first point.
  return {imn == kNone ? s : imn, imx == kNone ? s : imx};
}

void TCustomPolarSeries::AddPolar(double angle, double value) { Append(angle, value, false); }
void TCustomPolarSeries::AddNullPolar(double angle, double value) { Append(angle, value, true); }

void TCustomPolarSeries::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  ++gen_;
  if (index == 0) {
    ++head_;
    if (head_ >= 4096 && head_ * 2 >= pts_.size()) {
      pts_.erase(pts_.begin(), pts_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
      RebuildSummaries();
    }
  } else {
    pts_.erase(pts_.begin() + static_cast<std::ptrdiff_t>(head_ + static_cast<size_t>(index)));
    RebuildSummaries();
  }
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
  const int side =
      std::max(10, std::min(plot.width() - 2 * (label.width() + 6), plot.height() - 2 * (label.height() + 6)));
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
  for (size_t i = head_; i < pts_.size(); ++i) {
    const TPolarPoint& pt = pts_[i];
    if (pt.null) continue;
    lo = any ? std::min(lo, pt.value) : pt.value;
    hi = any ? std::max(hi, pt.value) : pt.value;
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

  // Angle labels outside the circle, each centred on its direction and far enough
  // out that no corner of its box reaches into the circle.
  const QFontMetrics fm(p.font());
  for (double a = 0; a < 360 - 1e-9; a += angleIncrement_) {
    const double pointAngle = clockwise_ ? Normalize360(360 - a) : a;
    const QString text = LabelOf(a);
    const QSize sz = TextBlockSize(fm, text);
    const double t = ScreenAngle(pointAngle);
    const double ux = std::cos(t), uy = -std::sin(t);
    const double d = radius + 4 + sz.width() / 2.0 * std::abs(ux) + sz.height() / 2.0 * std::abs(uy);
    const QPointF mid = center + QPointF(ux * d, uy * d);
    p.drawText(QRectF(mid.x() - sz.width() / 2.0, mid.y() - sz.height() / 2.0, sz.width(), sz.height()),
               Qt::AlignCenter, text);
  }
  // The radius scale along the spoke that points up, just inside each ring, in a
  // colour that stands out from the circle's.
  if (scale && scale->Visible()) {
    p.setPen(back_.isValid() && back_.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
    for (double v : rings) {
      const double r = (v - scale->Minimum()) / (scale->Maximum() - scale->Minimum()) * radius;
      const QString text = scale->LabelText(v);
      const QSize sz = TextBlockSize(fm, text);
      p.drawText(QRectF(center.x() + 2, center.y() - r + 1, sz.width(), sz.height()), Qt::AlignLeft | Qt::AlignTop,
                 text);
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

// NOLINTNEXTLINE(readability-function-cognitive-complexity,readability-function-size): one pass over the points
void TCustomPolarSeries::Polylines(TPolylines& out, bool thin) const {
  out.Clear();
  const size_t n = pts_.size() - head_;
  if (n == 0) return;
  const TPolarPoint* a = pts_.data() + head_;
  // The mapping of CalcXYPos, with the circle and the scale taken once.
  const QRect c = CircleRect();
  const double cx = c.left() + c.width() / 2.0, cy = c.top() + c.height() / 2.0;
  const double radius = c.width() / 2.0;
  const TChartAxis* axis = VertAxis();
  const double lo = axis ? axis->Minimum() : 0;
  const double span = axis ? axis->Maximum() - lo : 0;
  const double perValue = span != 0 ? radius / span : 0;
  auto map = [&](size_t i) {
    const double v = a[i].value;
    const double r = std::isfinite(v) ? std::clamp((v - lo) * perValue, 0.0, 1e5) : 0.0;
    const double t = ScreenAngle(std::isfinite(a[i].angle) ? a[i].angle : 0);
    return QPoint(static_cast<int>(std::lround(cx + r * std::cos(t))),
                  static_cast<int>(std::lround(cy - r * std::sin(t))));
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
      if (a[i].null)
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
    // Entry and its successor, the extremes, the exit's predecessor and the exit of
    // the null-free run [s, e) of one step, in their order along the curve.
    auto run = [&](size_t s, size_t e, size_t mn, size_t mx) {
      size_t keep[6] = {s, std::min(s + 1, e - 1), mn, mx, e >= s + 2 ? e - 2 : s, e - 1};
      std::sort(std::begin(keep), std::end(keep));
      for (size_t m = 0; m < 6; ++m)
        if (m == 0 || keep[m] != keep[m - 1]) addPoint(keep[m]);
    };
    if (sorted_) {
      // The end of each step is searched for, the extremes come from the block
      // summaries: a cost that follows the steps. The first probe is the previous
      // step's length past its start (evenly spaced samples end right there), then
      // exponential steps from it in either direction and a halving, so even an
      // uneven step costs few reads of the (large) point array.
      size_t hint = 1;
      // First index in (lo, hi] whose angle reaches `to`, given a[lo] < to and
      // (hi == n or a[hi] >= to).
      auto halve = [&](size_t lo, size_t hi, double to) {
        while (hi - lo > 1) {
          const size_t mid = lo + (hi - lo) / 2;
          (a[mid].angle < to ? lo : hi) = mid;
        }
        return hi;
      };
      auto stepEnd = [&](size_t i, double to) {
        const size_t probe = std::min(n, i + hint);
        if (probe < n && a[probe].angle < to) {
          // Further on: widen forwards.
          size_t lo = probe, width = 1;
          while (true) {
            const size_t hi = lo + width;
            if (hi >= n) return halve(lo, n, to);
            if (a[hi].angle >= to) return halve(lo, hi, to);
            lo = hi;
            width *= 2;
          }
        }
        // At or before the probe: widen backwards (a[i] itself lies before `to`).
        size_t hi = probe, width = 1;
        while (true) {
          if (hi <= i + width) return halve(i, hi, to);
          const size_t lo = hi - width;
          if (a[lo].angle < to) return halve(lo, hi, to);
          hi = lo;
          width *= 2;
        }
      };
      size_t i = 0;
      while (i < n) {
        const double k = std::floor(a[i].angle * stepsPerDegree);
        const size_t j = stepEnd(i, (k + 1) / stepsPerDegree);
        hint = j - i;
        // Null points split the step's points [i, j) into runs.
        auto nx = std::lower_bound(nulls_.begin(), nulls_.end(), head_ + i);
        size_t s = i;
        while (s < j) {
          const size_t e = (nx != nulls_.end() && *nx < head_ + j) ? *nx - head_ : j;
          if (e > s) {
            const auto [mn, mx] = RangeExtremes(head_ + s, head_ + e);
            run(s, e, mn - head_, mx - head_);
          }
          if (e < j) {
            open = false;
            ++nx;
            s = e + 1;
          } else {
            s = j;
          }
        }
        i = j;
      }
    }
    size_t i = sorted_ ? n : 0;
    while (i < n) {
      if (a[i].null) {
        open = false;
        ++i;
        continue;
      }
      // The run of null-free points [i, j) within the step of point i (a point whose
      // angle is not a number makes a run of its own).
      const double k = std::floor(a[i].angle * stepsPerDegree);
      const double from = k / stepsPerDegree, to = (k + 1) / stepsPerDegree;
      size_t j = i + 1, mn = i, mx = i;
      while (j < n && !a[j].null && a[j].angle >= from && a[j].angle < to) {
        if (a[j].value < a[mn].value) mn = j;
        if (a[j].value > a[mx].value) mx = j;
        ++j;
      }
      run(i, j, mn, mx);
      i = j;
    }
  }
  // The closing segment joins the last point to the first.
  if (close_ && n > 2 && !a[0].null && !a[n - 1].null && open) out.points.push_back(map(0));
}

void TCustomPolarSeries::Draw(QPainter& p) {
  if (Count() == 0) return;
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
