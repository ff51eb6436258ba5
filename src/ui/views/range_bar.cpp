#include "ui/views/range_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/platform/qt_color.h"

namespace qor::ui {

namespace {

constexpr TColor kOutline = 0x99A8AC;
constexpr TColor kHandle = 0xA7F2E7;
constexpr TColor kWindow = 0xA7F34B;
constexpr TColor kLight = 0xF1FDE3;
constexpr TColor kDark = 0x57970A;
// The envelope behind the window: a muted slate blue that neither the trough nor
// the window's green hides.
constexpr TColor kEnvelope = 0x8C7A64;
// The window block over an envelope lets it show through.
constexpr int kWindowAlpha = 120;

// Rounds to the nearest integer, halves to the even neighbour; positions far off
// the bar (a window far outside the range) stay representable.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(std::clamp(v, -1e6, 1e6))); }

}  // namespace

TRangeBar::TRangeBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRangeBar::InitRange(double aMax, double aMin, double aPosHi, double aPosLo, double aRangeMax) {
  FMax = aMax;
  FMin = aMin;
  FPosHi = aPosHi;
  FPosLo = aPosLo;
  FRangeMax = aRangeMax;
  update();
}

int TRangeBar::Length() const { return ((FOptions & rboVertical) ? height() : width()) - 1; }
int TRangeBar::Thickness() const { return ((FOptions & rboVertical) ? width() : height()) - 1; }

TRangeBar::TGeometry TRangeBar::Geometry() const {
  TGeometry g;
  g.r = 3 * Thickness() / 8;
  if (FMax == FMin || !std::isfinite(FMax - FMin) || !std::isfinite(FPosLo) || !std::isfinite(FPosHi)) return g;
  const int len = Length();
  const double span = FMax - FMin;
  const int track = len - 4 * g.r;
  double free = 0;
  if (EnlargedThumb(track, free)) {
    // A window too narrow to grip keeps the thumb's least width; its position then
    // maps the window's start over the rest of the track.
    g.pLo = RoundEven((track - MinThumbSpan()) * (FPosLo - FMin) / free) + g.r;
    g.pHi = g.pLo + MinThumbSpan() + 2 * g.r;
  } else {
    g.pLo = RoundEven(track * (FPosLo - FMin) / span) + g.r;
    g.pHi = RoundEven(track * (FPosHi - FMin) / span) + 3 * g.r;
  }
  if (FOptions & rboReverse) {
    const int lo = g.pLo;
    g.pLo = len - g.pHi;
    g.pHi = len - lo;
  }
  g.valid = true;
  return g;
}

int TRangeBar::MinThumbSpan() const { return FMinThumb + 2; }

bool TRangeBar::EnlargedThumb(int aTrack, double& aFree) const {
  const double span = FMax - FMin;
  aFree = span - (FPosHi - FPosLo);
  if (FMinThumb <= 0 || !(span > 0) || !(aFree > 0) || aTrack <= 2 * MinThumbSpan()) return false;
  return aTrack * (FPosHi - FPosLo) / span < MinThumbSpan();
}

TRangeBarHitZone TRangeBar::HitTest(int p) const {
  const TGeometry g = Geometry();
  if (!g.valid) return rbhzNil;
  const bool reverse = FOptions & rboReverse;
  TRangeBarHitZone zone = rbhzNil;
  if (std::abs(p - g.pLo) < g.r) zone = reverse ? rbhzHi : rbhzLo;
  if (std::abs(p - g.pHi) < g.r) zone = reverse ? rbhzLo : rbhzHi;
  if (zone == rbhzNil && p > g.pLo + g.r && p < g.pHi - g.r) zone = rbhzWin;
  return zone;
}

double TRangeBar::PixelsToValue(int pixels) const {
  const int denom = (FOptions & rboVertical) ? height() - 2 * (width() - 1) - 1 : width() - 2 * (height() - 1) - 1;
  if (denom <= 0) return 0;  // a bar too short to drag along
  return (FMax - FMin) * pixels / denom;
}

double TRangeBar::SmallestWindow() const { return PixelsToValue(Thickness()); }

int TRangeBar::Along(const QPoint& pos) const { return (FOptions & rboVertical) ? pos.y() : pos.x(); }

void TRangeBar::SetEnvelope(std::vector<TEnvSpan> aColumns) {
  FEnvelope = std::move(aColumns);
  update();
}

std::pair<int, int> TRangeBar::EnvelopeTrack() const {
  const int r = 3 * Thickness() / 8;
  // From the inner edge of the low handle with the window at Min to the inner edge
  // of the high handle with the window at Max: where a window of the whole range
  // draws its block.
  const int first = 2 * r + 1;
  const int last = Length() - 2 * r - 1;
  if (FMax == FMin || last < first) return {1, 0};
  return {first, last};
}

void TRangeBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect client = rect();
  p.fillRect(client, palette().button());
  p.setPen(ToQColor(kOutline));
  p.drawRect(client.adjusted(0, 0, -1, -1));
  const bool vertical = FOptions & rboVertical;
  if (!vertical) {
    p.setPen(Qt::white);
    p.drawLine(1, height() - 1, width() - 1, height() - 1);
  }
  // With Max = Min there are no handle positions: the empty trough is shown.
  const TGeometry g = Geometry();
  if (!g.valid) return;
  const int t = Thickness();
  const bool envelope = !FEnvelope.empty();
  if (envelope) {
    // One stroke per pixel column across the thickness, from each column's span of
    // the envelope (several spans merged where the bar is narrower than the list).
    const auto [first, last] = EnvelopeTrack();
    const int n = static_cast<int>(FEnvelope.size());
    const int pixels = last - first + 1;
    p.setPen(ToQColor(kEnvelope));
    for (int i = 0; i < pixels && n > 0; ++i) {
      const int a = static_cast<int>(static_cast<long long>(i) * n / pixels);
      const int b = std::max(a + 1, static_cast<int>(static_cast<long long>(i + 1) * n / pixels));
      double lo = 2, hi = -1;
      for (int k = a; k < b && k < n; ++k) {
        const TEnvSpan& s = FEnvelope[static_cast<size_t>(k)];
        if (!(s.Lo <= s.Hi)) continue;
        lo = std::min(lo, s.Lo);
        hi = std::max(hi, s.Hi);
      }
      if (!(lo <= hi)) continue;
      // Fractions to pixels across the bar: 1 (bottom / left) .. t - 1 (top / right).
      const int inner = std::max(1, t - 2);
      const int y0 = 1 + static_cast<int>(std::lround(std::clamp(lo, 0.0, 1.0) * (inner - 1)));
      const int y1 = 1 + static_cast<int>(std::lround(std::clamp(hi, 0.0, 1.0) * (inner - 1)));
      const int along = (FOptions & rboReverse) ? Length() - (first + i) : first + i;
      if (vertical)
        p.drawLine(y0, along, y1, along);
      else
        p.drawLine(along, t - y0, along, t - y1);
    }
  }
  // A raised block from a to b along the bar, across pixels 1..t.
  auto block = [&](int a, int b, TColor color) {
    if (b < a) return;
    const QRect r = vertical ? QRect(QPoint(1, a), QPoint(t, b)) : QRect(QPoint(a, 1), QPoint(b, t));
    QColor fill = ToQColor(color);
    if (envelope && color == kWindow) fill.setAlpha(kWindowAlpha);
    p.fillRect(r, fill);
    p.setPen(ToQColor(kLight));
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.drawLine(r.topLeft(), r.topRight());
    p.setPen(ToQColor(kDark));
    p.drawLine(r.topRight(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.bottomRight());
  };
  block(g.pLo - g.r, g.pLo + g.r, kHandle);
  block(g.pLo + g.r + 1, g.pHi - g.r - 1, kWindow);
  block(g.pHi - g.r, g.pHi + g.r, kHandle);
}

void TRangeBar::UpdateCursor(TRangeBarHitZone zone) {
  const bool vertical = FOptions & rboVertical;
  Qt::CursorShape shape = Qt::ArrowCursor;
  if ((zone == rbhzLo && !(FOptions & rboLoLock)) || (zone == rbhzHi && !(FOptions & rboHiLock)))
    shape = vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor;
  else if (zone == rbhzWin && !(FOptions & rboPanLock))
    shape = Qt::PointingHandCursor;
  setCursor(shape);
}

void TRangeBar::mousePressEvent(QMouseEvent* event) {
  // Dragging is a left-button gesture; other buttons leave the bar alone.
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  FX = pos.x();
  FY = pos.y();
  FIdx = HitTest(Along(pos));
}

void TRangeBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (FIdx == rbhzNil) {
    UpdateCursor(HitTest(Along(pos)));
    return;
  }
  Drag(pos);
}

void TRangeBar::Drag(const QPoint& pos) {
  const double d = SmallestWindow();
  if (d > FRangeMax && (FIdx == rbhzLo || FIdx == rbhzHi)) FIdx = rbhzWin;
  const int pixels = (FOptions & rboVertical) ? pos.y() - FY : pos.x() - FX;
  double e = PixelsToValue(pixels);
  double free = 0;
  const int track = Length() - 4 * (3 * Thickness() / 8);
  if (FIdx == rbhzWin && EnlargedThumb(track, free)) {
    // The enlarged thumb follows the mouse: its track is shorter by its extra width.
    e = free * pixels / std::max(1, track - MinThumbSpan());
  }
  if (FOptions & rboReverse) e = -e;
  switch (FIdx) {
    case rbhzLo:
      if (FOptions & rboLoLock) return;
      FPosLo += e;
      FPosLo = std::max(FPosLo, FMin);
      FPosLo = std::min(FPosLo, FPosHi - d);
      if (d < FRangeMax && FPosHi - FPosLo > FRangeMax) FPosHi = FPosLo + FRangeMax;
      break;
    case rbhzHi:
      if (FOptions & rboHiLock) return;
      FPosHi += e;
      FPosHi = std::min(FPosHi, FMax);
      FPosHi = std::max(FPosHi, FPosLo + d);
      if (d < FRangeMax && FPosHi - FPosLo > FRangeMax) FPosLo = FPosHi - FRangeMax;
      break;
    case rbhzWin: {
      if (FOptions & rboPanLock) return;
      // A fast drag past an end lands the window on that end instead of leaving it
      // wherever the previous step put it, so the first and the newest data can
      // always be reached.
      const double shift = std::clamp(e, std::min(0.0, FMin - FPosLo), std::max(0.0, FMax - FPosHi));
      FPosLo += shift;
      FPosHi += shift;
      break;
    }
    case rbhzNil: return;
  }
  FX = pos.x();
  FY = pos.y();
  if (e != 0) {
    FMoving = true;
    if (OnChange) OnChange();
    update();
  }
}

void TRangeBar::mouseReleaseEvent(QMouseEvent*) {
  FIdx = rbhzNil;
  if (FMoving) {
    FMoving = false;
    if (OnChange) OnChange();
  }
}

}  // namespace qor::ui
