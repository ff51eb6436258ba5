// Thinning of a line at draw time. Per pixel column the line keeps the point where
// it enters the column and the one after it, the smallest and largest value inside
// it, and the point where it leaves and the one before it; every segment between
// columns is the original one and null points keep their breaks. The drawn pixels are those of the full line, at a cost
// that follows the number of columns (with X sorted, columns are found by searching and the extremes come from
// per-block summaries).
#pragma once

#include <QPoint>
#include <vector>

namespace qor::ui {

class TLineSeries;

// value -> pixel of one axis: origin + (v - min) * scale, clamped to +-1e6.
struct TPixelMap {
  double origin = 0, min = 0, scale = 1;
  double operator()(double v) const;
  double Raw(double v) const { return origin + (v - min) * scale; }
};

// Polylines; polyline i is points[starts[i]] up to the next start.
struct TPolylines {
  std::vector<QPoint> points;
  std::vector<int> starts;
  void Clear() {
    points.clear();
    starts.clear();
  }
  int Count() const { return static_cast<int>(starts.size()); }
  int Length(int i) const {
    const int end = i + 1 < Count() ? starts[static_cast<size_t>(i) + 1] : static_cast<int>(points.size());
    return end - starts[static_cast<size_t>(i)];
  }
};

// The pixel polylines of `line` between the columns `left` and `right` (inclusive;
// one point on each side beyond them is kept so lines enter and leave the plot).
void DecimateLine(const TLineSeries& line, const TPixelMap& xmap, const TPixelMap& ymap, int left, int right,
                  TPolylines& out);

// The same polylines without thinning: every point mapped to its pixel (for
// comparisons and the benchmark).
void MapLine(const TLineSeries& line, const TPixelMap& xmap, const TPixelMap& ymap, TPolylines& out);

}  // namespace qor::ui
