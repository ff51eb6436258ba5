#include "ui/range_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/qt_color.h"

namespace qor::ui {

namespace {

constexpr TColor kOutline = 0x99A8AC;
constexpr TColor kHandle = 0xA7F2E7;
constexpr TColor kWindow = 0xA7F34B;
constexpr TColor kLight = 0xF1FDE3;
constexpr TColor kDark = 0x57970A;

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
  // A raised block from a to b along the bar, across pixels 1..t.
  auto block = [&](int a, int b, TColor color) {
    if (b < a) return;
    const QRect r = vertical ? QRect(QPoint(1, a), QPoint(t, b)) : QRect(QPoint(a, 1), QPoint(b, t));
    p.fillRect(r, ToQColor(color));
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
    case rbhzNil:
      return;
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
