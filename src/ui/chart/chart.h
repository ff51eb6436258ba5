// The chart widget the trend and polar views draw through: series, a date-time
// bottom axis, left/right/top axes and custom value axes, grids, margins, title,
// legend, tools and drawing hooks; output to the screen, an image, the clipboard,
// a printer, a print preview and PDF. Everything is painted with QPainter; lines
// are thinned per pixel column when drawn, so any number of points stays fast.
#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/chart/chart_axis.h"
#include "ui/chart/chart_series.h"
#include "ui/chart/chart_tools.h"

class QPagedPaintDevice;

namespace qor::ui {

class TChart : public QWidget {
  Q_OBJECT
 public:
  explicit TChart(QWidget* parent = nullptr);
  ~TChart() override;

  // Series, owned by the chart and drawn in the order added.
  template <class T>
  T* AddSeries(std::unique_ptr<T> series) {
    T* raw = series.get();
    AdoptSeries(std::move(series));
    return raw;
  }
  int SeriesCount() const { return static_cast<int>(series_.size()); }
  TChartSeries* Series(int i) const { return series_.at(static_cast<size_t>(i)).get(); }
  void RemoveAllSeries();

  TChartAxis* LeftAxis() const { return left_.get(); }
  TChartAxis* RightAxis() const { return right_.get(); }
  TChartAxis* TopAxis() const { return top_.get(); }
  TChartAxis* BottomAxis() const { return bottom_.get(); }
  // A vertical value axis of its own, drawn against the left edge of the plot (or
  // the right one with OtherSide) at its pixel position.
  TChartAxis* AddCustomAxis();
  int CustomAxisCount() const { return static_cast<int>(custom_.size()); }
  TChartAxis* CustomAxis(int i) const { return custom_.at(static_cast<size_t>(i)).get(); }
  // Series and tools drawn against a removed axis fall back to the left axis.
  void RemoveAllCustomAxes();

  // Tools, owned by the chart; each is drawn in its phases in the order added.
  template <class T>
  T* AddTool(std::unique_ptr<T> tool) {
    T* raw = tool.get();
    AdoptTool(std::move(tool));
    return raw;
  }
  void RemoveTool(TChartTool* tool);
  int ToolCount() const { return static_cast<int>(tools_.size()); }
  TChartTool* Tool(int i) const { return tools_.at(static_cast<size_t>(i)).get(); }

  // The plot rectangle of the current layout (inside the axes).
  QRect PlotRect();
  // Margins between the widget's edges and the chart's content, in pixels.
  void SetMargins(int left, int top, int right, int bottom);
  int MarginLeft() const { return margins_.left(); }
  int MarginTop() const { return margins_.top(); }
  int MarginRight() const { return margins_.right(); }
  int MarginBottom() const { return margins_.bottom(); }
  void SetMarginLeft(int px) { SetMargins(px, MarginTop(), MarginRight(), MarginBottom()); }
  void SetMarginRight(int px) { SetMargins(MarginLeft(), MarginTop(), px, MarginBottom()); }

  void SetTitleLines(const QStringList& lines);
  const QStringList& TitleLines() const { return title_; }
  void SetTitleVisible(bool on);
  bool TitleVisible() const { return titleVisible_; }
  // The legend lists the active series below the plot.
  void SetLegendVisible(bool on);
  bool LegendVisible() const { return legendVisible_; }
  void SetBackColor(const QColor& color);
  const QColor& BackColor() const { return back_; }
  // The cursor over the chart when no tool asks for another one.
  void SetDefaultCursor(Qt::CursorShape shape);

  // Repaints soon (coalesced). Changes made while the chart draws (by hooks and
  // tools) belong to that drawing and schedule nothing.
  void Repaint() {
    if (drawing_) return;
    pictureValid_ = false;
    update();
  }
  // Keeps the picture of everything but the overlay tools (TChartTool::SetOverlay)
  // in an image between paints, so that moving a cursor line copies that image
  // and draws the line on it instead of drawing every series again. Off by
  // default; with it on, every change of the picture goes through Repaint or
  // Invalidate (a bare QWidget::update shows the kept picture).
  void SetKeepPicture(bool on);
  bool KeepPicture() const { return keepPicture_; }
  // Repaints only the overlay tools over the kept picture (a full repaint without it).
  void RepaintOverlay() {
    if (!drawing_) update();
  }
  // While the time window is dragged (a range bar), the kept picture shows the
  // series as last drawn, moved and stretched to the bottom axis' new range, and
  // draws them anew when the slide ends. Needs SetKeepPicture.
  void SetSliding(bool on);
  bool Sliding() const { return sliding_; }
  // Full drawings of the picture on the screen (series included) so far.
  int PictureDraws() const { return pictureDraws_; }
  // True while the chart draws onto a printer, a PDF or the print preview; hooks
  // give the printed copy its own look without touching the screen.
  bool Printing() const { return printing_; }
  // Something that changes the layout or the picture changed.
  void Invalidate();
  // Lays the chart out for its current size if anything changed since the last time.
  void EnsureLayout();

  // Draws the whole chart into `rect` of the painter (logical pixels).
  void Draw(QPainter& p, const QRect& rect);
  // The chart as the widget shows it.
  QImage ToImage();
  void CopyToClipboard();
  // The chart scaled onto the device's page, keeping its proportions; false when the
  // device cannot be painted on (a file that cannot be written).
  bool PrintTo(QPagedPaintDevice& device);
  // Prints on the default printer; false (after telling the user) when there is none.
  bool PrintDirect();
  // Modal preview with printer choice, orientation, page set-up and printing.
  void PrintPreview(QWidget* parent, const QString& caption);
  bool ExportPdf(const QString& fileName);
  // The painter while the chart draws (hooks and tools), else null.
  QPainter* Canvas() const { return canvas_; }

  // Events. Drawing hooks get the painter of the drawing in progress.
  std::function<void(QPainter&)> OnBeforeDrawAxes;
  std::function<void(QPainter&)> OnAfterDraw;
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void(QMouseEvent*)> OnMouseMove;
  std::function<void(QMouseEvent*)> OnMouseUp;
  std::function<void(QKeyEvent*)> OnKeyUp;
  std::function<void()> OnResize;
  // Called with true before the chart is drawn for a printer, a PDF or the print
  // preview, and with false right after: the printed copy's own look (a title, a
  // legend, a white plot) without changing the screen.
  std::function<void(bool)> OnPrintLook;
  // Draws the legend symbol of a series (a 13 x 13 square); by default it is filled
  // with the series colour.
  std::function<void(QPainter&, TChartSeries*, const QRect&)> OnLegendSymbol;

  static constexpr int kLegendSymbol = 13;

  // For the series and axes: the series list or a series' title, colour or active
  // state changed.
  void NotifySeriesChanged();

 signals:
  void SeriesChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  struct TLegendItem {
    TChartSeries* series;
    QRect symbol;
    QRect text;
  };
  void AdoptSeries(std::unique_ptr<TChartSeries> series);
  void AdoptTool(std::unique_ptr<TChartTool> tool);
  QFont DrawFont() const;
  void Layout(const QRect& rect, const QFontMetrics& fm);
  void LayoutLegend(const QRect& inner, const QFontMetrics& fm, int& bottom);
  void UpdateAutoAxes();
  bool PolarMode() const;
  std::vector<TChartAxis*> AllAxes() const;
  void DrawTitle(QPainter& p);
  // The whole chart, or everything but the overlay tools.
  void DrawAll(QPainter& p, const QRect& rect, bool overlays, bool screen);
  // The series of the kept picture: drawn into a layer of their own, or, while the
  // time window slides, that layer moved and stretched to the window.
  void DrawSeriesLayer(QPainter& p);
  void DrawOverlays(QPainter& p);
  void DrawLegend(QPainter& p);

  std::vector<std::unique_ptr<TChartSeries>> series_;
  std::vector<std::unique_ptr<TChartTool>> tools_;
  std::unique_ptr<TChartAxis> left_, right_, top_, bottom_;
  std::vector<std::unique_ptr<TChartAxis>> custom_;
  QMargins margins_{3, 3, 3, 3};
  QStringList title_;
  bool titleVisible_ = false;
  bool legendVisible_ = false;
  QColor back_ = Qt::white;
  Qt::CursorShape defaultCursor_ = Qt::ArrowCursor;

  // Layout of the last Draw or EnsureLayout.
  QRect layoutRect_;
  QRect plot_;
  QRect titleRect_;
  QRect legendRect_;
  std::vector<TLegendItem> legend_;
  bool rightShown_ = false, topShown_ = false;
  bool dirty_ = true;
  bool drawing_ = false;
  bool layingOut_ = false;
  bool printing_ = false;
  QPainter* canvas_ = nullptr;
  bool keepPicture_ = false;
  bool pictureValid_ = false;
  QImage picture_;
  int pictureDraws_ = 0;
  bool sliding_ = false;
  bool layerValid_ = false;
  QImage layer_;
  QRect layerPlot_;
  double layerMin_ = 0, layerMax_ = 0;
};

}  // namespace qor::ui
