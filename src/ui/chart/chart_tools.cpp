/*
 * Tools keep their settings and ask the chart to redraw when one changes; the drawing itself
 * happens when AfterSeries is called with a painter. Positions are worked out anew on each draw
 * from the plot rectangle and the axis, so a tool follows a resized plot or a changed range
 * without being set again.
 */
#include "ui/chart/chart_tools.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/chart/chart.h"

namespace qor::ui {

void TChartTool::Repaint() {
  if (!chart_) return;
  // An overlay tool needs only the overlay redrawn, while a change to another tool repaints the
  // chart.
  if (overlay_)
    chart_->RepaintOverlay();
  else
    chart_->Repaint();
}

void TChartTool::SetActive(bool on) {
  active_ = on;
  Repaint();
}

void TChartTool::SetPen(const QPen& pen) {
  pen_ = pen;
  Repaint();
}

void TChartTool::SetAxis(TChartAxis* axis) {
  axis_ = axis;
  Repaint();
}

void TChartTool::SetSeries(TChartSeries* series) {
  series_ = series;
  Repaint();
}

void TColorLineTool::SetValue(double value) {
  value_ = value;
  Repaint();
}

void TColorLineTool::AfterSeries(QPainter& p) {
  TChart* chart = ParentChart();
  TChartAxis* axis = Axis() ? Axis() : (chart ? chart->BottomAxis() : nullptr);
  if (!axis) return;
  const QRect plot = chart->PlotRect();
  const int px = axis->CalcPosValue(value_);
  p.setPen(Pen());
  if (axis->Horizontal()) {
    // A value outside the axis range maps to a pixel beyond the plot; the line is then left out
    // instead of crossing the labels.
    if (px >= plot.left() && px <= plot.right()) p.drawLine(px, plot.top(), px, plot.bottom());
  } else if (px >= plot.top() && px <= plot.bottom()) {
    p.drawLine(plot.left(), px, plot.right(), px);
  }
}

TAnnotationTool::TAnnotationTool() { SetPen(QPen(Qt::black)); }

void TAnnotationTool::SetText(const QString& text) {
  text_ = text;
  Repaint();
}

void TAnnotationTool::SetPosition(int left, int top) {
  left_ = left;
  top_ = top;
  Repaint();
}

void TAnnotationTool::SetBackColor(const QColor& color) {
  back_ = color;
  Repaint();
}

QSize TAnnotationTool::TextSize() const {
  if (!ParentChart() || text_.isEmpty()) return {};
  const QFontMetrics fm(ParentChart()->font());
  return fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text_).size();
}

QSize TAnnotationTool::BoxSize() const {
  const QSize t = TextSize();
  // Padding counts on both sides: a text of 40 x 12 pixels gets a box of 46 x 18.
  return t.isEmpty() ? QSize() : t + QSize(2 * kPadding, 2 * kPadding);
}

void TAnnotationTool::AfterSeries(QPainter& p) {
  if (text_.isEmpty() || !ParentChart()) return;
  const QRect plot = ParentChart()->PlotRect();
  const QSize box = BoxSize();
  // Each coordinate falls back on its own: left -1 with top 50 gives the plot's left edge plus 4,
  // and 50.
  const int x = left_ >= 0 ? left_ : plot.left() + 4;
  const int y = top_ >= 0 ? top_ : plot.top() + 4;
  const QRect r(QPoint(x, y), box);
  p.setPen(Pen());
  p.setBrush(back_);
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.drawText(r.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace qor::ui
