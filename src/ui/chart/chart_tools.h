// Tools drawn on the chart: the base every tool derives from (bound to an axis or
// a series, with a pen, called before and after the series are drawn and on the
// mouse), the colour line and the annotation.
#pragma once

#include <QPen>
#include <QString>

class QMouseEvent;
class QPainter;

namespace qor::ui {

class TChart;
class TChartAxis;
class TChartSeries;

class TChartTool {
 public:
  TChartTool() = default;
  virtual ~TChartTool() = default;
  TChartTool(const TChartTool&) = delete;
  TChartTool& operator=(const TChartTool&) = delete;

  TChart* ParentChart() const { return chart_; }
  void SetActive(bool on);
  bool Active() const { return active_; }
  void SetPen(const QPen& pen);
  const QPen& Pen() const { return pen_; }
  // The axis the tool works along; null until set (removed custom axes reset it).
  void SetAxis(TChartAxis* axis);
  TChartAxis* Axis() const { return axis_; }
  void SetSeries(TChartSeries* series);
  TChartSeries* Series() const { return series_; }
  // An overlay tool is drawn over the chart's kept picture (TChart::SetKeepPicture)
  // after the other phases: changing it repaints no series.
  void SetOverlay(bool on) { overlay_ = on; }
  bool Overlay() const { return overlay_; }

  // Drawing phases around the series.
  virtual void BeforeSeries(QPainter&) {}
  virtual void AfterSeries(QPainter&) {}
  // Mouse handling; true when the tool took the event (the chart then skips its own
  // mouse handlers). Positions are in chart pixels.
  virtual bool MouseDown(QMouseEvent*) { return false; }
  virtual bool MouseMove(QMouseEvent*) { return false; }
  virtual bool MouseUp(QMouseEvent*) { return false; }

  void Repaint();

 private:
  friend class TChart;
  TChart* chart_ = nullptr;
  bool active_ = true;
  bool overlay_ = false;
  QPen pen_;
  TChartAxis* axis_ = nullptr;
  TChartSeries* series_ = nullptr;
};

// A straight line across the plot at one value of its axis (the bottom axis unless
// another is set): vertical for a horizontal axis.
class TColorLineTool : public TChartTool {
 public:
  void SetValue(double value);
  double Value() const { return value_; }
  void AfterSeries(QPainter& p) override;

 private:
  double value_ = 0;
};

// A text box on the chart, by default in the top-left corner of the plot.
class TAnnotationTool : public TChartTool {
 public:
  TAnnotationTool();
  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  // Top-left corner in chart pixels; a negative coordinate places the box by default.
  void SetPosition(int left, int top);
  int Left() const { return left_; }
  int Top() const { return top_; }
  // The box's size for its text (padding included).
  QSize BoxSize() const;
  // Size of the text alone.
  QSize TextSize() const;
  void SetBackColor(const QColor& color);
  void AfterSeries(QPainter& p) override;

  static constexpr int kPadding = 3;

 private:
  QString text_;
  int left_ = -1, top_ = -1;
  QColor back_ = QColor(255, 255, 225);
};

}  // namespace qor::ui
