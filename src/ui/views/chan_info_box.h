// TChanInfoBox: the small scrollable panel the trend view lays over its chart. For
// the cursor time it lists the device name, the time and, for every active curve,
// the channel's code, name, value and unit (red when the value is missing or in
// alarm). The lines are drawn into an off-screen image that a paint box shows.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QScrollArea>

#include "core/datetime.h"

namespace qor {
class TRecFile;
}

namespace qor::ui {

class TChart;

// A channel line of the panel: the name, then aTail (": value unit") whole; the
// name is cut with an ellipsis where both do not fit into aRoom pixels.
QString ChannelLineText(const QFontMetrics& fm, const QString& name, const QString& tail, int room);

class TChanInfoBox : public QScrollArea {
  Q_OBJECT
 public:
  explicit TChanInfoBox(QWidget* parent = nullptr);

  // Redraws the panel for time aX: the channel of column i is listed when curve i of
  // aCurve is active.
  void UpdateBmpPanel(TDateTime aX, TRecFile* aData, TChart* aCurve);
  // Places the box at aMin and sizes it for VisibleCount channel lines, at most down
  // to aMax.
  void AdjustH(int aMin, int aMax);

  int VisibleCount() const { return FVisibleCount; }
  // A new channel count also lets the panel narrow again to what its lines need.
  void SetVisibleCount(int count);
  // The panel widens (never beyond this, never below kPanelWidth) until every
  // channel name is shown whole beside its value; kPanelWidth by default.
  void SetMaxPanelWidth(int width);
  int PanelWidth() const { return FBmpPanel.width(); }
  TDateTime X() const { return FX; }
  // The panel as last drawn.
  const QImage& Panel() const { return FBmpPanel; }

  static constexpr int kPanelWidth = 174;
  static constexpr int kLineHeight = 16;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  TDateTime FX = 0;
  QWidget* PaintBox1;
  int FVisibleCount = 0;
  int FMaxPanelWidth = kPanelWidth;
  QImage FBmpPanel;
  void SetPanelWidth(int width);
};

}  // namespace qor::ui
