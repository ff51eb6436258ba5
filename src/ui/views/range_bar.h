// TRangeBar: a slim scroll bar with two handles that selects a window [PosLo, PosHi]
// of a range [Min, Max]. The trend view puts one above its chart for the time window
// and one beside it for the value window.
#pragma once

#include <QFlags>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace qor::ui {

enum TRangeBarOption {
  rboVertical = 0x01,  // runs top to bottom
  rboReverse = 0x02,   // values grow against the drawing direction
  rboLoLock = 0x04,    // the low handle cannot be dragged
  rboHiLock = 0x08,    // the high handle cannot be dragged
  rboPanLock = 0x10,   // the window cannot be dragged
};
Q_DECLARE_FLAGS(TRangeBarOptions, TRangeBarOption)

enum TRangeBarHitZone { rbhzLo, rbhzHi, rbhzWin, rbhzNil };

class TRangeBar : public QWidget {
  Q_OBJECT
 public:
  explicit TRangeBar(QWidget* parent = nullptr);

  // Stores all five values, then repaints.
  void InitRange(double aMax, double aMin, double aPosHi, double aPosLo, double aRangeMax);

  // Plain stores: no repaint, no change event.
  TRangeBarOptions Options() const { return FOptions; }
  void SetOptions(TRangeBarOptions v) { FOptions = v; }
  double Max() const { return FMax; }
  void SetMax(double v) { FMax = v; }
  double Min() const { return FMin; }
  void SetMin(double v) { FMin = v; }
  double PosHi() const { return FPosHi; }
  void SetPosHi(double v) { FPosHi = v; }
  double PosLo() const { return FPosLo; }
  void SetPosLo(double v) { FPosLo = v; }
  // The widest window reachable by dragging one handle.
  double RangeMax() const { return FRangeMax; }
  void SetRangeMax(double v) { FRangeMax = v; }
  // True while a drag has moved the window.
  bool Moving() const { return FMoving; }

  // Called while and after dragging; the last call of a drag has Moving false.
  std::function<void()> OnChange;

  // Pixel positions of the handle centres along the bar and half a handle's length;
  // `valid` is false when Max = Min (no positions exist).
  struct TGeometry {
    int pLo = 0, pHi = 0, r = 0;
    bool valid = false;
  };
  TGeometry Geometry() const;
  // The zone at position p along the bar (x, or y when vertical).
  TRangeBarHitZone HitTest(int p) const;
  // Value change of a movement of `pixels` along the bar.
  double PixelsToValue(int pixels) const;
  // The smallest window: the value change of the bar's thickness minus one.
  double SmallestWindow() const;
  // The least length in pixels of the window block between the handles: a window
  // narrower than that on the bar (an hour of a twelve-day file) is drawn this wide
  // and its position maps the window's start over the rest of the bar. 0 (the
  // default) draws every window to scale.
  void SetMinThumb(int pixels) {
    FMinThumb = std::max(0, pixels);
    update();
  }
  int MinThumb() const { return FMinThumb; }
  // A comfortable grip for a mouse.
  static constexpr int kComfortableThumb = 24;

  // A picture of the whole range behind the window (the time bar shows the whole
  // file's envelope of one curve there): per column, evenly spread over [Min, Max],
  // the lowest and highest value as fractions 0..1 of the bar's thickness (0 at the
  // bottom); a column whose Lo is NaN (or Lo > Hi) is empty. Drawn in a muted colour
  // under a see-through window block, so the picture stays visible where the window
  // is; an empty list (the default) draws none.
  struct TEnvSpan {
    double Lo = 0, Hi = 0;
  };
  void SetEnvelope(std::vector<TEnvSpan> aColumns);
  const std::vector<TEnvSpan>& Envelope() const { return FEnvelope; }
  // The pixels along the bar the envelope's columns are spread over ([first, last]);
  // an empty range when the bar has no positions.
  std::pair<int, int> EnvelopeTrack() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int Length() const;     // along the bar, minus 1
  int Thickness() const;  // across the bar, minus 1
  // Distance of the handle centres, less the handles, of a thumb of least length.
  int MinThumbSpan() const;
  // True when the window is drawn at the least thumb length on a track of aTrack
  // pixels; aFree is then the range the window's start can move through.
  bool EnlargedThumb(int aTrack, double& aFree) const;
  int Along(const QPoint& pos) const;
  void UpdateCursor(TRangeBarHitZone zone);
  // One drag step to `pos`; a locked zone refuses it and nothing changes.
  void Drag(const QPoint& pos);

  TRangeBarOptions FOptions;
  double FMax = 100;
  double FMin = 0;
  double FPosHi = 100;
  double FPosLo = 0;
  int FX = 0, FY = 0;
  TRangeBarHitZone FIdx = rbhzNil;
  bool FMoving = false;
  double FRangeMax = 100;
  int FMinThumb = 0;
  std::vector<TEnvSpan> FEnvelope;
};

}  // namespace qor::ui

Q_DECLARE_OPERATORS_FOR_FLAGS(qor::ui::TRangeBarOptions)
