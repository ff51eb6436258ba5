#include "ui/chart/line_decimator.h"

#include <algorithm>
#include <cmath>

#include "ui/chart/chart_series.h"

namespace qor::ui {

namespace {

constexpr double kPixelLimit = 1e6;
// How far beyond the plot a point may lie before it is moved towards it.
constexpr int kFar = 4096;

// A pixel coordinate: rounded, and kept within +-1e6 whatever the value (NaN too).
int Round(double v) {
  if (!(v >= -kPixelLimit)) return static_cast<int>(-kPixelLimit);
  return static_cast<int>(std::lround(std::min(v, kPixelLimit)));
}

class TDecimator {
 public:
  TDecimator(const TLineSeries& line, const TPixelMap& xmap, const TPixelMap& ymap, TPolylines& out)
      : line_(line), xmap_(xmap), ymap_(ymap), out_(out), n_(static_cast<size_t>(line.Count())) {
    // Column keys grow with the index when X is sorted; an axis drawn right to left
    // is handled by negating the keys.
    dir_ = xmap.scale >= 0 ? 1 : -1;
  }

  void Run(int left, int right) {
    if (n_ == 0) return;
    const int kLo = dir_ > 0 ? left : -right;
    const int kHi = dir_ > 0 ? right : -left;
    const std::vector<size_t>& nulls = line_.NullIndexes();
    if (!line_.XSorted()) {
      // No order to search: runs of equal columns in index order.
      for (size_t j = 0; j < n_;) {
        const int k = Key(j);
        size_t e = j + 1;
        while (e < n_ && Key(e) == k) ++e;
        Range(j, e, nulls);
        j = e;
      }
      return;
    }
    const size_t first = Search(0, n_, kLo - 1);  // first index with key >= kLo
    if (first > 0) Outside(first - 1, first, right, left, nulls);
    size_t j = first, hint = 1;
    while (j < n_) {
      const int k = Key(j);
      if (k > kHi) {
        Outside(j, j - 1, right, left, nulls);
        break;
      }
      const size_t e = RunEnd(j, k, hint);
      Range(j, e, nulls);
      hint = e - j;
      j = e;
    }
  }

 private:
  double Xf(size_t i) const { return xmap_(line_.X(static_cast<int>(i))); }
  int Key(size_t i) const { return dir_ * Round(Xf(i)); }
  bool IsNull(size_t i) const { return line_.IsNull(static_cast<int>(i)); }

  // First index in [lo, hi) whose key exceeds k (keys are non-decreasing).
  size_t Search(size_t lo, size_t hi, int k) const {
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (Key(mid) <= k)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // The end of the column run starting at j (the first index after it whose key
  // exceeds k). The first probe is j + hint, the previous run's length: with evenly
  // spaced samples it lands next to the end, and exponential steps from there in
  // either direction, then a search, keep even an uneven column logarithmic.
  size_t RunEnd(size_t j, int k, size_t hint) const {
    const size_t probe = std::min(n_, j + std::max<size_t>(1, hint));
    if (probe < n_ && Key(probe) <= k) {
      size_t lo = probe + 1, step = 1;
      while (lo < n_ && Key(lo) <= k) {
        const size_t next = std::min(n_, lo + step);
        if (next < n_ && Key(next) <= k) {
          lo = next + 1;
          step *= 2;
        } else {
          return Search(lo, next, k);
        }
      }
      return lo;
    }
    size_t hi = probe, step = 1;  // key(hi) > k, or hi is the end
    while (true) {
      if (hi <= j + step) return Search(j + 1, hi, k);
      const size_t cand = hi - step;
      if (Key(cand) <= k) return Search(cand + 1, hi, k);
      hi = cand;
      step *= 2;
    }
  }

  // Point i lies beyond the plot; only its segment to the neighbour inside is seen.
  // A far point is moved along that segment towards the plot (computed unrounded and
  // unclamped), so the visible part keeps its slope and coordinates stay small.
  void Outside(size_t i, size_t inside, int rightEdge, int leftEdge, const std::vector<size_t>& nulls) {
    if (IsNull(i) || inside >= n_ || IsNull(inside)) {
      Range(i, i + 1, nulls);
      return;
    }
    const double x0 = xmap_.Raw(line_.X(static_cast<int>(i)));
    const double y0 = ymap_.Raw(line_.Y(static_cast<int>(i)));
    const double x1 = xmap_.Raw(line_.X(static_cast<int>(inside)));
    const double y1 = ymap_.Raw(line_.Y(static_cast<int>(inside)));
    // Near points are kept as they are (their segment is drawn exactly as the full
    // line would draw it); only a far one is moved.
    const double edge = x0 > x1 ? rightEdge + kFar : leftEdge - kFar;
    double x = x0, y = y0;
    if ((x0 > x1 && x0 > edge) || (x0 < x1 && x0 < edge)) {
      x = edge;
      y = y1 + (y0 - y1) * (edge - x1) / (x0 - x1);
    }
    if (!open_) {
      out_.starts.push_back(static_cast<int>(out_.points.size()));
      open_ = true;
    }
    Emit(Round(x), Round(y));
  }

  // Points [a, b) share one column; nulls split them.
  void Range(size_t a, size_t b, const std::vector<size_t>& nulls) {
    auto it = std::lower_bound(nulls.begin(), nulls.end(), a);
    size_t s = a;
    while (s < b) {
      const size_t nx = (it != nulls.end() && *it < b) ? *it : b;
      if (nx > s) Run(s, nx);
      if (nx < b) {
        open_ = false;  // the line breaks at the null point
        s = nx + 1;
        ++it;
      } else {
        s = b;
      }
    }
  }

  // Null-free points [s, t) in one column: the entry point and its successor, the
  // extremes between them, the exit point's predecessor and the exit point. Keeping
  // the neighbours of entry and exit gives the joins to the next columns the same
  // directions as in the full line, so the rasteriser lights the same pixels there.
  void Run(size_t s, size_t t) {
    if (!open_) {
      out_.starts.push_back(static_cast<int>(out_.points.size()));
      open_ = true;
    }
    const int cx = Round(Xf(s));
    auto point = [&](size_t i) { Emit(Round(Xf(i)), Round(ymap_(line_.Y(static_cast<int>(i))))); };
    point(s);
    if (t - s >= 3) point(s + 1);
    if (t - s >= 5) {
      const auto [mn, mx] = line_.RangeMinMax(s + 2, t - 2);
      Emit(cx, Round(ymap_(mn)));
      Emit(cx, Round(ymap_(mx)));
    }
    if (t - s >= 4) point(t - 2);
    if (t - s >= 2) point(t - 1);
  }

  void Emit(int x, int y) {
    const QPoint p(x, y);
    const bool fresh = out_.points.size() == static_cast<size_t>(out_.starts.back());
    if (fresh || out_.points.back() != p) out_.points.push_back(p);
  }

  const TLineSeries& line_;
  TPixelMap xmap_, ymap_;
  TPolylines& out_;
  size_t n_;
  int dir_ = 1;
  bool open_ = false;
};

}  // namespace

double TPixelMap::operator()(double v) const {
  const double px = Raw(v);
  if (!(px >= -kPixelLimit)) return -kPixelLimit;  // also NaN
  return px > kPixelLimit ? kPixelLimit : px;
}

void DecimateLine(const TLineSeries& line, const TPixelMap& xmap, const TPixelMap& ymap, int left, int right,
                  TPolylines& out) {
  out.Clear();
  TDecimator(line, xmap, ymap, out).Run(left, right);
}

void MapLine(const TLineSeries& line, const TPixelMap& xmap, const TPixelMap& ymap, TPolylines& out) {
  out.Clear();
  bool open = false;
  for (int i = 0; i < line.Count(); ++i) {
    if (line.IsNull(i)) {
      open = false;
      continue;
    }
    if (!open) {
      out.starts.push_back(static_cast<int>(out.points.size()));
      open = true;
    }
    out.points.emplace_back(Round(xmap(line.X(i))), Round(ymap(line.Y(i))));
  }
}

}  // namespace qor::ui
