/*
 * Turns an axis' value range into ticks, labels and pixel positions, and paints them with the grid
 * lines. Most setters store a value and then invalidate the chart, while readers of the geometry
 * or the ticks first let the chart finish a pending layout. Inside a layout the order matters:
 * CalcTicks needs the range and the pixel ends from SetGeometry, and the room and minor ticks are
 * worked out from the ticks and step it leaves behind. Labels, grid and axis drawing share that
 * step and tick list, so they agree with each other.
 */
#include "ui/chart/chart_axis.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/datetime.h"
#include "ui/chart/chart.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

// More labels than this on one axis would be unreadable; it also bounds the work of
// a range that is huge compared with its increment.
constexpr int kMaxTicks = 2000;

// Date-time label steps in seconds; beyond the table, whole years times 1, 2, 5, 10...
constexpr std::array<double, 31> kDateSteps = {
    0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,  0.2,   0.5,   1,     2,     5,      10,     15,      30,     60,
    120,   300,   600,   900,  1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800, 1209600, 2592000};

// Finds the smallest 1, 2, 5 or 10 times a power of ten that reaches minStep: 0.03 gives e = 0.01,
// 0.01 and 0.02 are too small, so 0.05 is returned. Zero, negative, NaN and infinite input gives
// 0, which CalcTicks treats as no usable step.
double NiceValueStep(double minStep) {
  if (!(minStep > 0) || !std::isfinite(minStep)) return 0;
  const double e = std::pow(10.0, std::floor(std::log10(minStep)));
  // The tiny tolerance keeps a minStep that rounding left just above 0.2 from jumping to 0.5.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * e >= minStep * (1 - 1e-12)) return m * e;
  return 10 * e;
}

// The increment itself, or a multiple (2, 5, 10, 20, ...) of it large enough.
double MultipleOf(double increment, double minStep) {
  if (increment >= minStep) return increment;
  // Only multiples are tried, so labels stay on the increment's own raster: increment 3 with
  // minStep 25 tries 6 and 15, then returns 30. The increment must be above zero, or no product
  // could ever grow.
  for (double e = 1; e < 1e300; e *= 10)
    for (double m : {2.0, 5.0, 10.0})
      if (increment * m * e >= minStep) return increment * m * e;
  return 0;
}

// Takes and returns days, the unit of the axis values, while the table is in seconds: 0.01 days is
// 864 s, so the 900 s entry is chosen.
double NiceDateStep(double minStepDays) {
  const double secs = minStepDays * kSecPerDay;
  for (double s : kDateSteps)
    if (s >= secs) return s / kSecPerDay;
  // A year counts as a flat 365 days here: 400 days is about 1.1 years, which rounds up to 2, so
  // the step is 730 days.
  const double years = secs / (365 * kSecPerDay);
  return NiceValueStep(years) * 365;
}

// Decimals that show every multiple of `step` exactly (at most 9).
int DecimalsOf(double step) {
  // Tries ever more decimals until the scaled step is a whole number: 0.25 becomes 2.5, then 25,
  // so 2 is returned.
  for (int d = 0; d < 9; ++d) {
    const double scaled = std::abs(step) * std::pow(10.0, d);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
  }
  return 9;
}

}  // namespace

// Rewrites the pattern before formatting, because "m" can mean months or minutes: a run of m after
// an hour field becomes n, so "dd.mm hh:mm" is passed on as "dd.mm hh:nn".
std::string FormatAxisDateTime(std::string_view pattern, double dateTime) {
  std::string core;
  bool afterHour = false;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // Setting this bit folds ASCII letters to lower case, so "Hh" counts as one run; characters
    // that are not letters are taken one at a time.
    const char lower = static_cast<char>(c | 0x20);
    size_t n = 1;
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == lower && std::isalpha(static_cast<unsigned char>(c)))
      ++n;
    if (lower == 'm' && afterHour) {
      core.append(n, 'n');
      afterHour = false;
    } else {
      core.append(pattern.substr(i, n));
      // Punctuation leaves the flag alone, so the hour is still remembered across the colon in
      // "hh:mm"; any other letter field clears it.
      if (std::isalpha(static_cast<unsigned char>(c))) afterHour = lower == 'h';
    }
    i += n;
  }
  return FormatDateTime(core, dateTime);
}

TChartAxis::TChartAxis(TChart* chart, TAxisKind kind, bool horizontal)
    : chart_(chart), kind_(kind), horizontal_(horizontal) {}

// An axis without a chart just keeps its new value.
void TChartAxis::Changed() {
  if (chart_) chart_->Invalidate();
}

// Brings the layout up to date before a result of it is read, so a caller may change a setting and
// ask for a position right away.
void TChartAxis::Sync() const {
  if (chart_) chart_->EnsureLayout();
}

int TChartAxis::IStartPos() const {
  Sync();
  return startPos_;
}

int TChartAxis::IEndPos() const {
  Sync();
  return endPos_;
}

int TChartAxis::PosAxis() const {
  Sync();
  return posAxis_;
}

// The reference is to the live list, which CalcTicks clears and refills; don't change the axis
// while looping over it.
const std::vector<double>& TChartAxis::Ticks() const {
  Sync();
  return ticks_;
}

// A non-finite limit rejects the whole call and keeps the old range. Limits in reverse order are
// accepted; CalcTicks sorts them itself.
void TChartAxis::SetMinMax(double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max)) return;
  min_ = min;
  max_ = max;
  automatic_ = false;
  Changed();
}

double TChartAxis::Minimum() const {
  if (!automatic_) return min_;
  Sync();  // the series' extent is taken by the layout
  return autoMin_;
}

double TChartAxis::Maximum() const {
  if (!automatic_) return max_;
  Sync();
  return autoMax_;
}

// The automatic range starts from the fixed limits, so there is a range to show until SetAutoRange
// supplies another.
void TChartAxis::SetAutomatic(bool on) {
  automatic_ = on;
  if (on) {
    autoMin_ = min_;
    autoMax_ = max_;
  }
  Changed();
}

// Unlike the setters, this does not invalidate the chart, because the automatic range is taken
// during the layout itself.
void TChartAxis::SetAutoRange(double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max)) return;
  // A single value needs some span around it to be placed on the axis: 5 becomes 4 to 6.
  if (min == max) {
    min -= 1;
    max += 1;
  }
  autoMin_ = min;
  autoMax_ = max;
}

// Zero stands for no increment, and anything unusable is stored as zero; CalcTicks then picks the
// step by label size alone.
void TChartAxis::SetIncrement(double increment) {
  increment_ = (std::isfinite(increment) && increment > 0) ? increment : 0;
  Changed();
}

void TChartAxis::SetVisible(bool on) {
  visible_ = on;
  Changed();
}

void TChartAxis::SetInverted(bool on) {
  inverted_ = on;
  Changed();
}

void TChartAxis::SetOtherSide(bool on) {
  otherSide_ = on;
  Changed();
}

void TChartAxis::SetPositionPixels(int pixels) {
  position_ = pixels;
  Changed();
}

void TChartAxis::SetTitle(const QString& title) {
  title_ = title;
  Changed();
}

void TChartAxis::SetDateTime(bool on) {
  dateTime_ = on;
  Changed();
}

void TChartAxis::SetDateTimeFormat(const std::string& format) {
  dateTimeFormat_ = format;
  Changed();
}

void TChartAxis::SetLabelsMultiLine(bool on) {
  multiLine_ = on;
  Changed();
}

// Extra room as a percentage of the label size: 50 makes each label claim 1.5 times its own.
void TChartAxis::SetLabelSeparation(int percent) {
  separation_ = std::clamp(percent, 0, 1000);
  Changed();
}

void TChartAxis::SetTickLength(int pixels) {
  tickLength_ = std::clamp(pixels, 0, 100);
  Changed();
}

void TChartAxis::SetMinorTickLength(int pixels) {
  minorTickLength_ = std::clamp(pixels, 0, 100);
  Changed();
}

void TChartAxis::SetMinorTickCount(int count) {
  minorCount_ = std::clamp(count, 0, 100);
  Changed();
}

void TChartAxis::SetGrid(const TAxisGrid& grid) {
  grid_ = grid;
  // DrawGrid advances its index by this number, so a zero would keep it on the same tick forever.
  grid_.DrawEvery = std::max(1, grid_.DrawEvery);
  Changed();
}

void TChartAxis::SetMinorGrid(const TAxisGrid& grid) {
  minorGrid_ = grid;
  minorGrid_.DrawEvery = std::max(1, minorGrid_.DrawEvery);
  Changed();
}

// The origin is the pixel of the minimum, and the sign of the scale gives the direction in which
// values grow. CalcPosPoint does the reverse with the same direction test, so the two must be
// changed together.
TPixelMap TChartAxis::PixelMap() const {
  Sync();
  const double span = Span();
  const double len = endPos_ - startPos_;
  TPixelMap m;
  m.min = Minimum();
  // An empty range gets scale 0 instead of a division by zero.
  m.scale = span != 0 ? len / span : 0.0;
  // Vertical axes grow upwards unless inverted; horizontal ones to the right.
  if (horizontal_ != inverted_) {
    m.origin = startPos_;
  } else {
    m.origin = endPos_;
    m.scale = -m.scale;
  }
  return m;
}

double TChartAxis::CalcPosValueF(double value) const { return PixelMap()(value); }

int TChartAxis::CalcPosValue(double value) const { return static_cast<int>(std::lround(CalcPosValueF(value))); }

// On an upright axis from 0 to 100 between pixels 50 and 250, pixel 200 gives ratio 0.75, turned
// round to 0.25, hence 25. Pixels beyond the ends are not clamped and give values outside the
// range.
double TChartAxis::CalcPosPoint(int pixel) const {
  Sync();
  const double len = endPos_ - startPos_;
  if (len == 0) return Minimum();
  double ratio = (pixel - startPos_) / len;
  if (horizontal_ == inverted_) ratio = 1 - ratio;
  return Minimum() + ratio * Span();
}

void TChartAxis::SetGeometry(int startPos, int endPos, int posAxis) {
  startPos_ = startPos;
  // At least one pixel of length is kept, so the length can be divided by.
  endPos_ = std::max(endPos, startPos + 1);
  posAxis_ = posAxis;
}

// The number of decimals follows the current step, so the same value may read differently after
// CalcTicks has run.
QString TChartAxis::LabelText(double value) const {
  if (dateTime_) {
    QString s = ToQ(FormatAxisDateTime(dateTimeFormat_, value));
    if (multiLine_) s.replace(' ', '\n');
    return s;
  }
  if (std::abs(value) >= 1e15) return QString::number(value, 'g', 6);
  const int decimals = step_ > 0 ? DecimalsOf(step_) : 6;
  QString s = QString::number(value, 'f', decimals);
  // Zeros are cut only after a decimal point, so "1.50" becomes "1.5" and "2.00" becomes "2",
  // while "100" stays whole.
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  // A tiny negative value left by rounding would otherwise label the zero line "-0".
  if (s == "-0") s = "0";
  return s;
}

QSize TChartAxis::LabelSize(const QFontMetrics& fm, double value) const {
  const QStringList lines = LabelText(value).split('\n');
  int w = 0;
  for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
  return {w, static_cast<int>(lines.size()) * fm.height()};
}

// Works out how many pixels a label needs, turns that into a smallest step in axis units, and
// rounds it up to a readable one.
void TChartAxis::CalcTicks(const QFontMetrics& fm) {
  ticks_.clear();
  // Cleared before measuring, so that the label sizes do not depend on the step of the previous
  // layout.
  step_ = 0;
  const double lo = std::min(Minimum(), Maximum());
  const double hi = std::max(Minimum(), Maximum());
  const int len = endPos_ - startPos_;
  // Written as a negation so that NaN limits end here too; an empty range gets one tick at its
  // value.
  if (!(hi > lo) || len <= 0) {
    if (std::isfinite(lo)) ticks_.push_back(lo);
    return;
  }
  const double sep = 1 + separation_ / 100.0;
  double needPx;
  if (horizontal_) {
    needPx = std::max(LabelSize(fm, lo).width(), LabelSize(fm, hi).width()) * sep + 4;
  } else {
    // Labels one above the other keep a free line of the font's height between them.
    const int h = LabelSize(fm, lo).height();
    needPx = std::max(h * sep, static_cast<double>(h + fm.height()));
  }
  // With 30 px labels, 50 percent separation and a range of 100 over 500 px, needPx is 49 and the
  // smallest step 9.8, which becomes 10 without an increment.
  const double minStep = std::max(needPx, 1.0) * (hi - lo) / len;
  if (dateTime_) {
    step_ = NiceDateStep(std::max(minStep, increment_));
    // A step finer than the label format shows (half seconds under "hh:mm:ss")
    // would write the same label twice: the next step is taken until two
    // neighbouring labels differ.
    auto repeats = [&] {
      const double first = std::ceil(lo / step_ - 1e-9) * step_;
      QString prev = LabelText(first);
      for (int k = 1; k < 12; ++k) {
        const QString next = LabelText(first + k * step_);
        if (next == prev) return true;
        prev = next;
      }
      return false;
    };
    // The factor 1.01 pushes the request just past the current step so that the next larger one is
    // returned. The count ends the search for a format whose labels never differ.
    for (int i = 0; i < 64 && step_ > 0 && std::isfinite(step_) && repeats(); ++i) step_ = NiceDateStep(step_ * 1.01);
  } else {
    step_ = increment_ > 0 ? MultipleOf(increment_, minStep) : NiceValueStep(minStep);
  }
  if (!(step_ > 0) || !std::isfinite(step_) || (hi - lo) / step_ > kMaxTicks) {
    // A zero step also tells MinorTicks that there is nothing to divide.
    step_ = 0;
    ticks_.push_back(lo);
    return;
  }
  // Counted steps from an aligned base: a step below the precision of the values
  // can neither loop forever nor repeat a label.
  const double base = std::ceil(lo / step_ - 1e-9) * step_;
  for (int i = 0; i <= kMaxTicks; ++i) {
    const double v = base + i * step_;
    // The small allowance keeps a last tick that rounding has put a hair above the upper limit.
    // With a range of 3 to 21 and step 5, the ticks are 5, 10, 15 and 20.
    if (v > hi + step_ * 1e-9) break;
    if (ticks_.empty() || v > ticks_.back()) ticks_.push_back(v);
  }
}

// Divides each step into minorCount_ + 1 parts: ticks 10 and 20 with four minors in a range of 5
// to 25 give 6, 8, then 12 to 18, then 22 and 24.
std::vector<double> TChartAxis::MinorTicks() const {
  std::vector<double> minors;
  if (minorCount_ <= 0 || step_ <= 0 || ticks_.empty()) return minors;
  const double lo = std::min(Minimum(), Maximum()), hi = std::max(Minimum(), Maximum());
  const double minor = step_ / (minorCount_ + 1);
  // One interval before the first label and each interval after a label.
  for (size_t i = 0; i <= ticks_.size(); ++i) {
    const double from = i == 0 ? ticks_.front() - step_ : ticks_[i - 1];
    for (int j = 1; j <= minorCount_; ++j) {
      const double v = from + j * minor;
      if (v >= lo && v <= hi) minors.push_back(v);
    }
  }
  return minors;
}

// The sign of the pixel direction pointing away from the plot: ticks multiply their length by it,
// and labels and title choose their side from it.
int TChartAxis::Outward() const {
  switch (kind_) {
    case TAxisKind::Left:
    case TAxisKind::Top: return -1;
    case TAxisKind::Right:
    case TAxisKind::Bottom: return 1;
    case TAxisKind::Custom: return horizontal_ ? 1 : (otherSide_ ? 1 : -1);
  }
  return -1;
}

// A vertical axis measures the labels of its ticks, so CalcTicks must have run first. A horizontal
// one needs just a label's height, taken from the minimum.
int TChartAxis::LabelRoom(const QFontMetrics& fm) const {
  if (!visible_) return 0;
  int room = tickLength_ + 3;
  if (horizontal_) {
    room += LabelSize(fm, Minimum()).height();
  } else {
    int w = 0;
    for (double t : ticks_) w = std::max(w, LabelSize(fm, t).width());
    room += w;
  }
  // The font height serves both directions, since a vertical axis draws its title rotated.
  if (!title_.isEmpty()) room += fm.height() + 2;
  return room;
}

void TChartAxis::DrawGrid(QPainter& p, const QRect& plot) const {
  if (!visible_) return;
  auto line = [&](double v) {
    const int px = CalcPosValue(v);
    if (horizontal_) {
      if (px >= plot.left() && px <= plot.right()) p.drawLine(px, plot.top(), px, plot.bottom());
    } else if (px >= plot.top() && px <= plot.bottom()) {
      p.drawLine(plot.left(), px, plot.right(), px);
    }
  };
  // Minor lines go first so that the main grid is painted over them. Pen width 0 stays one pixel
  // wide at any painter scale.
  if (minorGrid_.Visible) {
    p.setPen(QPen(minorGrid_.Color, 0, minorGrid_.Style));
    for (double v : MinorTicks()) line(v);
  }
  if (grid_.Visible) {
    p.setPen(QPen(grid_.Color, 0, grid_.Style));
    // Counted from the first tick of the current range, not from a fixed value: with 2, the first,
    // third and fifth ticks get lines.
    for (size_t i = 0; i < ticks_.size(); i += static_cast<size_t>(grid_.DrawEvery)) line(ticks_[i]);
  }
}

void TChartAxis::Draw(QPainter& p, const QFontMetrics& fm, const QRect& bounds) const {
  if (!visible_) return;
  const int out = Outward();
  p.setPen(QPen(Qt::black, 0));
  if (horizontal_)
    p.drawLine(startPos_, posAxis_, endPos_, posAxis_);
  else
    p.drawLine(posAxis_, startPos_, posAxis_, endPos_);

  auto tick = [&](double v, int length) {
    const int px = CalcPosValue(v);
    if (px < startPos_ || px > endPos_) return;
    if (horizontal_)
      p.drawLine(px, posAxis_, px, posAxis_ + out * length);
    else
      p.drawLine(posAxis_, px, posAxis_ + out * length, px);
  };
  for (double v : MinorTicks()) tick(v, minorTickLength_);
  int labelExtent = 0;
  const int gap = tickLength_ + 2;
  // A label pushed inside at an end of the axis never covers its neighbour: it is
  // left out instead.
  int lastRight = std::numeric_limits<int>::min() / 2;
  for (double v : ticks_) {
    tick(v, tickLength_);
    const int px = CalcPosValue(v);
    if (px < startPos_ || px > endPos_) continue;
    const QString text = LabelText(v);
    const QSize sz = LabelSize(fm, v);
    QRect r;
    if (horizontal_) {
      const int top = out > 0 ? posAxis_ + gap : posAxis_ - gap - sz.height();
      // Centred under its tick, but pushed inside the chart at either end so the
      // first and last labels are read whole.
      const int left = std::max(bounds.left(), std::min(px - sz.width() / 2, bounds.right() + 1 - sz.width()));
      // With a right edge of 599, a 40 px label at pixel 595 is moved from 575 to 560; if its
      // neighbour ended at 559 it is dropped, though its tick is already drawn.
      if (left <= lastRight + 2) continue;
      lastRight = left + sz.width();
      r = QRect(left, top, sz.width(), sz.height());
      labelExtent = std::max(labelExtent, sz.height());
      p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, text);
    } else {
      const int left = out > 0 ? posAxis_ + gap : posAxis_ - gap - sz.width();
      r = QRect(left, px - sz.height() / 2, sz.width(), sz.height());
      labelExtent = std::max(labelExtent, sz.width());
      p.drawText(r, (out > 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
    }
  }
  if (title_.isEmpty()) return;
  const int mid = (startPos_ + endPos_) / 2;
  const int titleWidth = fm.horizontalAdvance(title_);
  if (horizontal_) {
    // labelExtent covers just the labels really drawn, so the title sits directly beyond the
    // largest of them.
    const int y = out > 0 ? posAxis_ + gap + labelExtent + 1 : posAxis_ - gap - labelExtent - 1 - fm.height();
    p.drawText(QRect(mid - titleWidth / 2, y, titleWidth, fm.height()), Qt::AlignCenter, title_);
  } else {
    // Vertical titles read bottom to top, beside the labels, and stay inside the
    // chart when stacked axes leave too little room.
    int x = out > 0 ? posAxis_ + gap + labelExtent + 2 : posAxis_ - gap - labelExtent - 2 - fm.height();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow.
    x = std::clamp(x, bounds.left(), std::max(bounds.left(), bounds.right() - fm.height()));
    p.save();
    // The origin moves to the title's lower end; after the turn, text runs up the screen from
    // there and is centred on the axis. Save and restore keep the rotation from affecting later
    // drawing.
    p.translate(QPoint(x, mid + titleWidth / 2));
    p.rotate(-90);
    p.drawText(QRect(0, 0, titleWidth, fm.height()), Qt::AlignCenter, title_);
    p.restore();
  }
}

}  // namespace qor::ui
