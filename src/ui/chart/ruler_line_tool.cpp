/*
 * Draws draggable straight lines across a chart's plot, each fixed at a value of one axis, with an
 * optional annotation sitting in a gap of the line. Painting enters through BeforeSeries or
 * AfterSeries and ends in DrawLine, which turns the value into a pixel. The mouse handlers go the
 * other way: a press picks a line through Clicked, moves turn the cursor pixel back into a value,
 * and the release ends the drag. Hit testing and drawing both go through DrawnValue, so a line is
 * grabbed where it is seen. idx_ and dragging_ carry the drag from one mouse event to the next.
 */
#include "ui/chart/ruler_line_tool.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

#include "ui/chart/chart.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

bool TRulerLineTool::ShowOutsideAxis = false;

TRulerLineTool::TRulerLineTool() {
  QPen pen = Pen();
  pen.setCapStyle(Qt::FlatCap);
  SetPen(pen);
}

QString TRulerLineTool::Description() { return Tr("Axis Assistant Lines"); }

// A negative count gives no lines. If the picked line is cut off, the drag ends with it: with idx_
// 2, shrinking to 2 lines resets idx_ to -1.
void TRulerLineTool::SetLineCount(int count) {
  lines_.resize(static_cast<size_t>(std::max(0, count)));
  if (idx_ >= LineCount()) {
    idx_ = -1;
    dragging_ = false;
  }
}

void TRulerLineTool::SetLine(int index, bool visible, double value, TPenStyle style, TColor color) {
  SetLine(index, TRulerLine{visible, value, style, color});
}

void TRulerLineTool::SetLine(int index, const TRulerLine& line) {
  if (index < 0 || index >= LineCount()) return;
  lines_[static_cast<size_t>(index)] = line;
}

TRulerLine TRulerLineTool::GetLine(int index) const {
  if (index < 0 || index >= LineCount()) return {};
  return lines_[static_cast<size_t>(index)];
}

void TRulerLineTool::SetDrawBehind(bool on) {
  drawBehind_ = on;
  Repaint();
}

TChartAxis* TRulerLineTool::LineAxis() const {
  if (Axis()) return Axis();
  return ParentChart() ? ParentChart()->LeftAxis() : nullptr;
}

// Created on the first call that finds a chart. The chart receives the unique_ptr, and annotation_
// is only a plain pointer to the tool.
TAnnotationTool* TRulerLineTool::Annotation() {
  if (!annotation_ && ParentChart()) annotation_ = ParentChart()->AddTool(std::make_unique<TAnnotationTool>());
  return annotation_;
}

// The range test is made in pixels, and a value inside comes back untouched, without a rounding
// trip through a pixel. Outside, the nearer end wins: with ends at 100 and 300, pixel 350 gives
// the value at 300.
double TRulerLineTool::LimitValue(double value) const {
  const TChartAxis* axis = LineAxis();
  if (!axis) return value;
  const int p = axis->CalcPosValue(value);
  if (p >= axis->IStartPos() && p <= axis->IEndPos()) return value;
  const int end = std::abs(p - axis->IStartPos()) < std::abs(p - axis->IEndPos()) ? axis->IStartPos() : axis->IEndPos();
  return axis->CalcPosPoint(end);
}

// Limiting here affects only what is shown and hit; the stored Value stays as it was set.
double TRulerLineTool::DrawnValue(const TRulerLine& line) const {
  return (allowDrag_ && !noLimitDrag_) ? LimitValue(line.Value) : line.Value;
}

// Rewrites idx_ on every call, including hovering. The first visible line in index order within
// reach wins, and the distance must be below click_: with 5, four pixels away still hits. idx_ can
// stay set although the result is false, when the point lies beyond the plot along the line.
bool TRulerLineTool::Clicked(int x, int y) {
  idx_ = -1;
  const TChartAxis* axis = LineAxis();
  if (!axis || !ParentChart()) return false;
  const bool vertical = !axis->Horizontal();
  for (int i = 0; i < LineCount(); ++i) {
    const TRulerLine& line = lines_[static_cast<size_t>(i)];
    // A line that is not drawn cannot be taken.
    if (!line.Visible) continue;
    const int p = axis->CalcPosValue(DrawnValue(line));
    if (std::abs((vertical ? y : x) - p) < click_) {
      idx_ = i;
      break;
    }
  }
  if (idx_ < 0) return false;
  const QRect plot = ParentChart()->PlotRect();
  return vertical ? (x >= plot.left() && x <= plot.right()) : (y >= plot.top() && y <= plot.bottom());
}

void TRulerLineTool::Assign(const TRulerLineTool& source) {
  SetActive(source.Active());
  SetPen(source.Pen());
  SetAxis(source.Axis());
  allowDrag_ = source.allowDrag_;
  annValue_ = source.annValue_;
  annAlign_ = source.annAlign_;
  click_ = source.click_;
  dragRepaint_ = source.dragRepaint_;
  draw3D_ = source.draw3D_;
  drawBehind_ = source.drawBehind_;
  noLimitDrag_ = source.noLimitDrag_;
  lines_ = source.lines_;
  // The old index refers to the replaced lines.
  idx_ = -1;
  Repaint();
}

void TRulerLineTool::BeforeSeries(QPainter& p) {
  if (drawBehind_) DrawLines(p);
}

void TRulerLineTool::AfterSeries(QPainter& p) {
  if (!drawBehind_) DrawLines(p);
}

void TRulerLineTool::DrawLines(QPainter& p) {
  for (const TRulerLine& line : lines_) {
    if (!line.Visible) continue;
    QPen pen = Pen();
    pen.setColor(ToQColor(line.Color));
    pen.setStyle(ToQtPenStyle(line.Style));
    p.setPen(pen);
    DrawLine(p, line);
  }
}

void TRulerLineTool::DrawLine(QPainter& p, const TRulerLine& line) {
  TChartAxis* axis = LineAxis();
  if (!axis || !ParentChart()) return;
  const double value = DrawnValue(line);
  const int pos = axis->CalcPosValue(value);
  if (!ShowOutsideAxis && (pos < axis->IStartPos() || pos > axis->IEndPos())) return;
  const QRect plot = ParentChart()->PlotRect();
  const bool vertical = !axis->Horizontal();  // a vertical axis gives horizontal lines

  QSize box;
  if (annotation_ && annotation_->Active()) {
    // Set before BoxSize is read, so that the gap is measured for the new text.
    if (annValue_) annotation_->SetText(axis->LabelText(value));
    box = annotation_->BoxSize();
  }
  // The pen has flat ends: a line from a to b covers a .. b - 1, so the far ends
  // below are one past the last pixel.
  if (box.isEmpty()) {
    if (vertical)
      p.drawLine(plot.left(), pos, plot.right() + 1, pos);
    else
      p.drawLine(pos, plot.top(), pos, plot.bottom() + 1);
    return;
  }
  // The line leaves a gap for the annotation placed on it.
  if (vertical) {
    int x;
    if (annAlign_ & Qt::AlignLeft)
      x = plot.left() + 4;
    else if (annAlign_ & Qt::AlignRight)
      x = plot.right() - box.width() - 4;
    else
      x = plot.left() + (plot.width() - box.width()) / 2;
    // With plot.left() 50, width 400 and a centred box of 60, x is 220: this part covers 50 to 219
    // and the next starts at 280.
    p.drawLine(plot.left(), pos, x, pos);
    p.drawLine(x + box.width(), pos, plot.right() + 1, pos);
    annotation_->SetPosition(x, pos - box.height() / 2);
  } else {
    // Lines of a horizontal axis centre the box whatever annAlign_ says.
    const int y = plot.top() + (plot.height() - box.height()) / 2;
    p.drawLine(pos, plot.top(), pos, y);
    p.drawLine(pos, y + box.height(), pos, plot.bottom() + 1);
    annotation_->SetPosition(pos - box.width() / 2, y);
  }
}

bool TRulerLineTool::MouseDown(QMouseEvent* event) {
  if (!allowDrag_ || event->button() != Qt::LeftButton) return false;
  const QPoint at = event->position().toPoint();
  dragging_ = Clicked(at.x(), at.y());
  if (!dragging_) return false;
  if (OnBeginDragLine) OnBeginDragLine();
  return true;
}

bool TRulerLineTool::MouseMove(QMouseEvent* event) {
  if (!allowDrag_) return false;
  TChartAxis* axis = LineAxis();
  if (!axis || !ParentChart()) return false;
  const QPoint at = event->position().toPoint();
  const bool vertical = !axis->Horizontal();
  if (dragging_ && idx_ >= 0 && idx_ < LineCount()) {
    double v = axis->CalcPosPoint(vertical ? at.y() : at.x());
    if (!noLimitDrag_) v = LimitValue(v);
    // Stored before the repaint and the callback, so OnDragLine already reads the new value.
    lines_[static_cast<size_t>(idx_)].Value = v;
    Repaint();
    if (OnDragLine) OnDragLine();
    return true;
  }
  if (Clicked(at.x(), at.y())) ParentChart()->setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
  return false;
}

bool TRulerLineTool::MouseUp(QMouseEvent*) {
  if (!allowDrag_ || !dragging_) return false;
  Repaint();
  if (InternalOnEndDragLine) InternalOnEndDragLine();
  if (OnEndDragLine) OnEndDragLine();
  // Cleared last, so both end handlers run while the drag still counts as active.
  dragging_ = false;
  return true;
}

}  // namespace qor::ui
