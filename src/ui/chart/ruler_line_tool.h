// "Axis Assistant Lines": straight reference lines across the plot, each at a value
// of the tool's axis, with its own visibility, value, pen style and colour. Lines can
// be dragged with the mouse unless AllowDrag is off. The chart is flat and a widget
// cannot be drawn on outside its paint event, so there is no 3-D depth line and no
// XOR drawing: a dragged line is always shown by repainting the chart.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "doc/qor_cfg.h"
#include "ui/chart/chart_tools.h"

namespace qor::ui {

struct TRulerLine {
  bool Visible = false;
  double Value = 0;
  TPenStyle Style = psSolid;
  TColor Color = 0;
};

class TRulerLineTool : public TChartTool {
 public:
  TRulerLineTool();

  static QString Description();
  static QString LongDescription() { return Description(); }

  // The line array gets `count` entries; new ones are invisible, 0, solid, black.
  void SetLineCount(int count);
  int LineCount() const { return static_cast<int>(lines_.size()); }
  // Set line `index`; an index outside the array is ignored. No repaint.
  void SetLine(int index, bool visible, double value, TPenStyle style, TColor color);
  void SetLine(int index, const TRulerLine& line);
  // A copy of line `index`; outside the array an invisible default line.
  TRulerLine GetLine(int index) const;

  // Finds the first visible line within the click tolerance of the mouse (y for a
  // vertical axis, x for a horizontal one) and keeps its index (-1 when none); true
  // when one was found and the mouse lies inside the plot along the line.
  bool Clicked(int x, int y);
  // The value itself when its pixel lies within the axis's drawn extent, else the
  // axis value at the nearer end.
  double LimitValue(double value) const;
  // Copies all settings and the lines from another tool.
  void Assign(const TRulerLineTool& source);

  void SetAllowDrag(bool on) { allowDrag_ = on; }
  bool AllowDrag() const { return allowDrag_; }
  // The text box shown on the lines, created on the chart on first use (null while
  // the tool is on no chart).
  TAnnotationTool* Annotation();
  // The annotation shows the line's value as the axis labels it.
  void SetAnnotationValue(bool on) { annValue_ = on; }
  bool AnnotationValue() const { return annValue_; }
  // Where the annotation sits along a horizontal line: left, right or centred.
  void SetAnnotationAlignment(Qt::Alignment align) { annAlign_ = align; }
  void SetClickTolerance(int pixels) { click_ = pixels; }
  int ClickTolerance() const { return click_; }
  void SetDragRepaint(bool on) { dragRepaint_ = on; }
  bool DragRepaint() const { return dragRepaint_; }
  void SetDraw3D(bool on) { draw3D_ = on; }
  bool Draw3D() const { return draw3D_; }
  // Lines before the series (behind them) instead of after.
  void SetDrawBehind(bool on);
  bool DrawBehind() const { return drawBehind_; }
  // A dragged value may leave the axis's visible range.
  void SetNoLimitDrag(bool on) { noLimitDrag_ = on; }
  bool NoLimitDrag() const { return noLimitDrag_; }
  // Index of the line under the mouse or being dragged; -1 when none.
  int LineIndex() const { return idx_; }
  bool Dragging() const { return dragging_; }

  std::function<void()> OnBeginDragLine;
  std::function<void()> OnDragLine;
  std::function<void()> OnEndDragLine;
  std::function<void()> InternalOnEndDragLine;

  // Lines whose position lies outside the axis's drawn extent are drawn anyway
  // (shared by all instances).
  static bool ShowOutsideAxis;

  void BeforeSeries(QPainter& p) override;
  void AfterSeries(QPainter& p) override;
  bool MouseDown(QMouseEvent* event) override;
  bool MouseMove(QMouseEvent* event) override;
  bool MouseUp(QMouseEvent* event) override;

 private:
  TChartAxis* LineAxis() const;
  // The value a line is drawn (and hit) at.
  double DrawnValue(const TRulerLine& line) const;
  void DrawLines(QPainter& p);
  void DrawLine(QPainter& p, const TRulerLine& line);

  bool allowDrag_ = true;
  TAnnotationTool* annotation_ = nullptr;
  bool annValue_ = false;
  Qt::Alignment annAlign_ = Qt::AlignHCenter;
  int click_ = 3;
  bool dragRepaint_ = false;
  bool draw3D_ = true;
  bool drawBehind_ = false;
  bool noLimitDrag_ = false;
  std::vector<TRulerLine> lines_;
  int idx_ = -1;
  bool dragging_ = false;
};

}  // namespace qor::ui
