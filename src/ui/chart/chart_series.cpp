#include "ui/chart/chart_series.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/chart/chart.h"
#include "ui/chart/line_decimator.h"

namespace qor::ui {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

void TChartSeries::Changed() {
  if (chart_ && updating_ == 0) chart_->Invalidate();
}

void TChartSeries::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0 && chart_) chart_->Invalidate();
}

void TChartSeries::SetTitle(const QString& title) {
  title_ = title;
  if (chart_) chart_->NotifySeriesChanged();
}

void TChartSeries::SetColor(const QColor& color) {
  color_ = color;
  if (chart_) chart_->NotifySeriesChanged();
}

void TChartSeries::SetActive(bool on) {
  if (active_ == on) return;
  active_ = on;
  if (chart_) chart_->NotifySeriesChanged();
}

void TChartSeries::SetLineWidth(int width) {
  lineWidth_ = std::clamp(width, 1, 20);
  Changed();
}

void TChartSeries::SetXDateTime(bool on) {
  xDateTime_ = on;
  if (on && HorizAxis()) HorizAxis()->SetDateTime(true);
  Changed();
}

void TChartSeries::SetVertAxis(TChartAxis* axis) {
  vertAxis_ = axis;
  Changed();
}

TChartAxis* TChartSeries::VertAxis() const {
  if (vertAxis_) return vertAxis_;
  return chart_ ? chart_->LeftAxis() : nullptr;
}

TChartAxis* TChartSeries::HorizAxis() const { return chart_ ? chart_->BottomAxis() : nullptr; }

TLineSeries::TLineSeries() { Clear(); }

void TLineSeries::Clear() {
  x_.clear();
  y_.clear();
  nullBits_.clear();
  nulls_.clear();
  blocks_.clear();
  sorted_ = true;
  xMin_ = yMin_ = kInf;
  xMax_ = yMax_ = -kInf;
  Changed();
}

void TLineSeries::Append(double x, double y, bool null) {
  // A value that cannot be drawn breaks the line like a null point; a time that is
  // not a number leaves the points unordered for the decimator.
  if (!std::isfinite(y) || !std::isfinite(x)) null = true;
  if (!x_.empty() && !(x >= x_.back())) sorted_ = false;
  if (std::isnan(x)) sorted_ = false;
  const size_t i = x_.size();
  x_.push_back(x);
  y_.push_back(y);
  nullBits_.push_back(null);
  if (i % kBlock == 0) blocks_.emplace_back(kInf, -kInf);
  if (std::isfinite(x)) {
    xMin_ = std::min(xMin_, x);
    xMax_ = std::max(xMax_, x);
  }
  if (null) {
    nulls_.push_back(i);
  } else {
    auto& b = blocks_.back();
    b.first = std::min(b.first, y);
    b.second = std::max(b.second, y);
    yMin_ = std::min(yMin_, y);
    yMax_ = std::max(yMax_, y);
  }
  Changed();
}

void TLineSeries::AddXY(double x, double y) { Append(x, y, false); }
void TLineSeries::AddNullXY(double x, double y) { Append(x, y, true); }

std::pair<double, double> TLineSeries::RangeMinMax(size_t first, size_t last) const {
  double lo = kInf, hi = -kInf;
  last = std::min(last, y_.size());
  auto scan = [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      if (nullBits_[i]) continue;
      lo = std::min(lo, y_[i]);
      hi = std::max(hi, y_[i]);
    }
  };
  if (first >= last) return {lo, hi};
  const size_t blockStart = (first + kBlock - 1) / kBlock;  // first whole block
  const size_t blockEnd = last / kBlock;                    // end of whole blocks
  if (blockStart >= blockEnd) {
    scan(first, last);
    return {lo, hi};
  }
  scan(first, blockStart * kBlock);
  for (size_t b = blockStart; b < blockEnd; ++b) {
    lo = std::min(lo, blocks_[b].first);
    hi = std::max(hi, blocks_[b].second);
  }
  scan(blockEnd * kBlock, last);
  return {lo, hi};
}

bool TLineSeries::Extent(bool horizontal, double& lo, double& hi) const {
  lo = horizontal ? xMin_ : yMin_;
  hi = horizontal ? xMax_ : yMax_;
  return lo <= hi;
}

void TLineSeries::Draw(QPainter& p) {
  TChartAxis* xa = HorizAxis();
  TChartAxis* ya = VertAxis();
  if (!xa || !ya || x_.empty()) return;
  TPolylines lines;
  DecimateLine(*this, xa->PixelMap(), ya->PixelMap(), xa->IStartPos(), xa->IEndPos(), lines);
  const int width = LineWidth();
  if (band_ && sorted_) {
    DrawBand(p, lines, width);
    return;
  }
  StrokeLines(p, lines, width);
}

void TLineSeries::StrokeLines(QPainter& p, const TPolylines& lines, int width) const {
  auto draw = [&] {
    for (int i = 0; i < lines.Count(); ++i) {
      const QPoint* pts = lines.points.data() + lines.starts[static_cast<size_t>(i)];
      const int len = lines.Length(i);
      // A lone valid point between breaks is still shown.
      if (len == 1)
        p.drawPoint(pts[0]);
      else
        p.drawPolyline(pts, len);
    }
  };
  // On the screen a line 2 to 4 pixels wide is drawn as one-pixel lines side by
  // side (a cross of offsets): a wide pen is outlined and filled segment by segment,
  // which costs many times more for a noisy line of thousands of segments. Printers
  // and scaled painters get the real pen.
  if (width > 1 && width <= 4 && p.transform().type() <= QTransform::TxTranslate) {
    p.setPen(QPen(Color(), 1));
    // Offsets along the diagonal: every segment, whatever its direction, gains the
    // width across it (a cross of offsets would cost one pass more per pixel).
    const int lo = -(width - 1) / 2, hi = width / 2;
    for (int d = lo; d <= hi; ++d) {
      p.save();
      p.translate(d, d);
      draw();
      p.restore();
    }
    return;
  }
  p.setPen(QPen(Color(), width));
  draw();
}

void TLineSeries::DrawBand(QPainter& p, const TPolylines& lines, int width) {
  // Per polyline: the highest and lowest pixel of each column it passes (X is
  // sorted, so a column's points follow each other), filled between and outlined.
  TPolylines edges;
  std::vector<QPoint> top, bottom;
  QPolygon area;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Color());
  for (int i = 0; i < lines.Count(); ++i) {
    const QPoint* pts = lines.points.data() + lines.starts[static_cast<size_t>(i)];
    top.clear();
    bottom.clear();
    for (int k = 0, len = lines.Length(i); k < len; ++k) {
      if (!top.empty() && top.back().x() == pts[k].x()) {
        top.back().setY(std::min(top.back().y(), pts[k].y()));
        bottom.back().setY(std::max(bottom.back().y(), pts[k].y()));
      } else {
        top.push_back(pts[k]);
        bottom.push_back(pts[k]);
      }
    }
    if (top.size() > 1) {
      area.clear();
      area.reserve(static_cast<int>(4 * top.size()));
      // Each column's pixels exactly: a pixel is filled when its centre is inside,
      // so column x takes the edges at x and x + 1, from its top row down to the row
      // below its bottom.
      for (const QPoint& t : top) {
        area.append(t);
        area.append(QPoint(t.x() + 1, t.y()));
      }
      for (auto b = bottom.rbegin(); b != bottom.rend(); ++b) {
        area.append(QPoint(b->x() + 1, b->y() + 1));
        area.append(QPoint(b->x(), b->y() + 1));
      }
      p.drawPolygon(area);
    }
    edges.starts.push_back(static_cast<int>(edges.points.size()));
    edges.points.insert(edges.points.end(), top.begin(), top.end());
    edges.starts.push_back(static_cast<int>(edges.points.size()));
    edges.points.insert(edges.points.end(), bottom.begin(), bottom.end());
  }
  p.restore();
  // The outlines carry the pen's width and show the columns where the band is one
  // pixel high (no area to fill).
  StrokeLines(p, edges, width);
}

}  // namespace qor::ui
