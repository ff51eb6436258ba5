/*
 * Lays out and paints a chart of series, axes, tools, title and legend, on screen, in images and
 * on paper. Changes mark the layout stale through Invalidate; it is computed again by EnsureLayout
 * when a caller needs it, or by DrawAll for the rectangle being painted. On screen, paintEvent can
 * keep the finished picture and put only the overlay tools on top, while DrawSeriesLayer keeps the
 * series as an image that can be shifted as the time window slides. The chart owns its series,
 * axes and tools, which refer to each other by raw pointers that must be cleared before their
 * targets go.
 */
#include "ui/chart/chart.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopedValueRollback>
#include <algorithm>
#include <cmath>

#include "core/prompts.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

// Clears the chart's drawing state however the drawing ends (a hook may throw).
class TDrawScope {
 public:
  TDrawScope(bool& drawing, QPainter*& canvas, QPainter& p) : drawing_(drawing), canvas_(canvas) {
    drawing_ = true;
    canvas_ = &p;
  }
  // EnsureLayout does nothing while drawing_ is set, so a flag left behind by an exception would
  // freeze the layout.
  ~TDrawScope() {
    drawing_ = false;
    canvas_ = nullptr;
  }
  TDrawScope(const TDrawScope&) = delete;
  TDrawScope& operator=(const TDrawScope&) = delete;

 private:
  bool& drawing_;
  QPainter*& canvas_;
};

}  // namespace

TChart::TChart(QWidget* parent)
    : QWidget(parent),
      left_(std::make_unique<TChartAxis>(this, TAxisKind::Left, false)),
      right_(std::make_unique<TChartAxis>(this, TAxisKind::Right, false)),
      top_(std::make_unique<TChartAxis>(this, TAxisKind::Top, true)),
      bottom_(std::make_unique<TChartAxis>(this, TAxisKind::Bottom, true)) {
  // Lets the tools see mouse moves with no button pressed.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Qt no longer erases the background, so each paint has to cover the whole area itself; DrawAll
  // does so with back_.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(50, 50);
}

TChart::~TChart() = default;

// Takes ownership. One date-time series is enough to switch the bottom axis to dates, and removing
// the series does not switch it back.
void TChart::AdoptSeries(std::unique_ptr<TChartSeries> series) {
  series->chart_ = this;
  if (series->XDateTime()) bottom_->SetDateTime(true);
  series_.push_back(std::move(series));
  NotifySeriesChanged();
}

void TChart::RemoveAllSeries() {
  // The tools let go of their series before these are destroyed, so no tool is left with a
  // dangling pointer.
  for (auto& t : tools_) t->series_ = nullptr;
  series_.clear();
  NotifySeriesChanged();
}

// The chart keeps ownership; the returned pointer is good until RemoveAllCustomAxes or the chart's
// end.
TChartAxis* TChart::AddCustomAxis() {
  custom_.push_back(std::make_unique<TChartAxis>(this, TAxisKind::Custom, false));
  Invalidate();
  return custom_.back().get();
}

void TChart::RemoveAllCustomAxes() {
  auto isCustom = [this](const TChartAxis* a) {
    return std::any_of(custom_.begin(), custom_.end(), [a](const auto& c) { return c.get() == a; });
  };
  // Series and tools on a custom axis are detached before the axes are freed. Those on the four
  // fixed axes are left as they are.
  for (auto& s : series_)
    if (isCustom(s->vertAxis_)) s->vertAxis_ = nullptr;
  for (auto& t : tools_)
    if (isCustom(t->axis_)) t->axis_ = nullptr;
  custom_.clear();
  Invalidate();
}

void TChart::AdoptTool(std::unique_ptr<TChartTool> tool) {
  tool->chart_ = this;
  tools_.push_back(std::move(tool));
  Invalidate();
}

// Destroys the tool, so the caller's pointer is dead afterwards. A pointer the chart does not own
// changes nothing.
void TChart::RemoveTool(TChartTool* tool) {
  std::erase_if(tools_, [tool](const auto& t) { return t.get() == tool; });
  Invalidate();
}

// Outside a drawing this brings a stale layout up to date first; during one it gives the rectangle
// of that drawing, which may be a printed page.
QRect TChart::PlotRect() {
  EnsureLayout();
  return plot_;
}

void TChart::SetMargins(int left, int top, int right, int bottom) {
  auto m = [](int v) { return std::clamp(v, 0, 10000); };
  margins_ = QMargins(m(left), m(top), m(right), m(bottom));
  Invalidate();
}

void TChart::SetTitleLines(const QStringList& lines) {
  title_ = lines;
  Invalidate();
}

void TChart::SetTitleVisible(bool on) {
  titleVisible_ = on;
  Invalidate();
}

void TChart::SetLegendVisible(bool on) {
  legendVisible_ = on;
  Invalidate();
}

void TChart::SetBackColor(const QColor& color) {
  back_ = color;
  Invalidate();
}

void TChart::SetDefaultCursor(Qt::CursorShape shape) {
  defaultCursor_ = shape;
  setCursor(shape);
}

void TChart::Invalidate() {
  dirty_ = true;
  Repaint();
}

// The layout is marked stale before the signal goes out, so a slot that asks for PlotRect gets one
// that includes the change.
void TChart::NotifySeriesChanged() {
  Invalidate();
  emit SeriesChanged();
}

void TChart::EnsureLayout() {
  if (drawing_ || layingOut_) return;  // the drawing or layout in progress has its own
  // The rectangle is compared as well, because printing or making an image may have laid the chart
  // out for another size.
  if (!dirty_ && layoutRect_ == rect()) return;
  Layout(rect(), QFontMetrics(DrawFont()));
  dirty_ = false;
}

// The widget's font with a pixel size, so that it scales with the painter's
// transform on printers like everything else.
QFont TChart::DrawFont() const {
  QFont f = font();
  f.setPixelSize(std::max(1, QFontInfo(font()).pixelSize()));
  return f;
}

// One active polar series turns the whole chart polar: the axes are then neither given room nor
// drawn.
bool TChart::PolarMode() const {
  return std::any_of(series_.begin(), series_.end(), [](const auto& s) { return s->Active() && s->IsPolar(); });
}

std::vector<TChartAxis*> TChart::AllAxes() const {
  std::vector<TChartAxis*> axes = {left_.get(), right_.get(), bottom_.get(), top_.get()};
  for (const auto& c : custom_) axes.push_back(c.get());
  return axes;
}

// Each automatic axis gets the union of the extents of its active series: 0..10 and 5..20 give
// 0..20. If no series has an extent, the axis keeps its former range.
void TChart::UpdateAutoAxes() {
  for (TChartAxis* axis : AllAxes()) {
    if (!axis->Automatic()) continue;
    double lo = 0, hi = 0;
    bool any = false;
    for (const auto& s : series_) {
      if (!s->Active()) continue;
      if ((axis->Horizontal() ? s->HorizAxis() : s->VertAxis()) != axis) continue;
      double a, b;
      if (!s->Extent(axis->Horizontal(), a, b)) continue;
      lo = any ? std::min(lo, a) : a;
      hi = any ? std::max(hi, b) : b;
      any = true;
    }
    if (any) axis->SetAutoRange(lo, hi);
  }
}

// Fills rows with legend entries from left to right, then places the block centred at the lower
// edge and moves bottom up by the room it took. The entries hold raw series pointers, so the list
// is rebuilt in each layout.
void TChart::LayoutLegend(const QRect& inner, const QFontMetrics& fm, int& bottom) {
  legend_.clear();
  legendRect_ = QRect();
  if (!legendVisible_) return;
  const int rowHeight = std::max(fm.height(), kLegendSymbol) + 4;
  // The legend takes at most about a third of the height: 300 pixels with rows of 20 allow 5 rows.
  // Series that do not fit are left out.
  const int maxRows = std::max(1, inner.height() / 3 / rowHeight);
  const int avail = std::max(1, inner.width() - 8);
  std::vector<std::vector<std::pair<TChartSeries*, int>>> rows(1);
  int x = 0;
  for (const auto& s : series_) {
    if (!s->Active()) continue;
    const int w = kLegendSymbol + 4 + fm.horizontalAdvance(s->Title()) + 12;
    // The test on x lets an entry wider than the whole row stand alone, where it would otherwise
    // leave an empty row before it.
    if (x > 0 && x + w > avail) {
      if (static_cast<int>(rows.size()) == maxRows) break;
      rows.emplace_back();
      x = 0;
    }
    rows.back().emplace_back(s.get(), w);
    x += w;
  }
  if (rows.front().empty()) return;
  int widest = 0;
  for (const auto& row : rows) {
    int w = 0;
    for (const auto& item : row) w += item.second;
    widest = std::max(widest, w);
  }
  const int h = static_cast<int>(rows.size()) * rowHeight + 4;
  // With bottom at 300 and two rows of 20, h is 44: bottom becomes 252 and the legend covers
  // 257..300.
  bottom -= h + 4;
  legendRect_ = QRect(inner.left() + (inner.width() - widest - 8) / 2, bottom + 5, widest + 8, h);
  int y = legendRect_.top() + 2;
  for (const auto& row : rows) {
    int lx = legendRect_.left() + 4;
    for (const auto& [series, w] : row) {
      const QRect symbol(lx, y + (rowHeight - kLegendSymbol) / 2, kLegendSymbol, kLegendSymbol);
      const QRect text(lx + kLegendSymbol + 4, y, w - kLegendSymbol - 4, rowHeight);
      legend_.push_back({series, symbol, text});
      lx += w;
    }
    y += rowHeight;
  }
}

// Works from the outside in: title, legend and horizontal axes fix the vertical extent, that gives
// the vertical axes their labels, and the width of these labels fixes the horizontal extent.
// Changing the order would measure labels against an extent that is not final.
void TChart::Layout(const QRect& rect, const QFontMetrics& fm) {
  // Keeps EnsureLayout from starting a second layout if an axis or series asks for the plot area
  // meanwhile; the flag is restored on an exception too.
  const QScopedValueRollback<bool> guard(layingOut_, true);
  layoutRect_ = rect;
  UpdateAutoAxes();
  const QRect inner = rect.adjusted(margins_.left(), margins_.top(), -margins_.right(), -margins_.bottom());
  int top = inner.top(), bottom = inner.bottom(), left = inner.left(), right = inner.right();

  titleRect_ = QRect();
  if (titleVisible_ && !title_.isEmpty()) {
    const int h = static_cast<int>(title_.size()) * (fm.height() + 2) + 4;
    titleRect_ = QRect(inner.left(), top, inner.width(), h);
    top += h;
  }
  LayoutLegend(inner, fm, bottom);

  const bool cartesian = !PolarMode();
  auto drawn = [&](TChartAxis* a) { return cartesian && a->Visible(); };
  auto used = [&](TChartAxis* a) {
    return std::any_of(series_.begin(), series_.end(),
                       [a](const auto& s) { return s->Active() && (s->VertAxis() == a || s->HorizAxis() == a); });
  };
  // Unlike the left and bottom axes, the right and top ones take up room only when an active
  // series uses them.
  const bool showRight = drawn(right_.get()) && used(right_.get());
  const bool showTop = drawn(top_.get()) && used(top_.get());
  if (drawn(bottom_.get())) bottom -= bottom_->LabelRoom(fm);
  if (showTop) top += top_->LabelRoom(fm);
  // Vertical labels depend only on the vertical extent, known now.
  std::vector<TChartAxis*> vertical = {left_.get(), right_.get()};
  for (const auto& c : custom_) vertical.push_back(c.get());
  for (TChartAxis* a : vertical) {
    // Position 0 is provisional: the ticks need only the extent, and the x position is not known
    // until the label widths have been subtracted.
    a->SetGeometry(top, bottom, 0);
    a->CalcTicks(fm);
  }
  if (drawn(left_.get())) left += left_->LabelRoom(fm);
  if (showRight) right -= right_->LabelRoom(fm);

  // The plot is at least two pixels each way, as both corners belong to the QRect, so width - 1
  // can serve as a scale without being zero.
  plot_ = QRect(QPoint(left, top), QPoint(std::max(left + 1, right), std::max(top + 1, bottom)));
  left_->SetGeometry(plot_.top(), plot_.bottom(), plot_.left());
  right_->SetGeometry(plot_.top(), plot_.bottom(), plot_.right());
  for (const auto& c : custom_) {
    const int x = c->OtherSide() ? plot_.right() - c->PositionPixels() : plot_.left() + c->PositionPixels();
    c->SetGeometry(plot_.top(), plot_.bottom(), x);
  }
  bottom_->SetGeometry(plot_.left(), plot_.right(), plot_.bottom());
  top_->SetGeometry(plot_.left(), plot_.right(), plot_.top());
  // The horizontal ticks come last, now that the width they must fit into is final.
  for (TChartAxis* a : {bottom_.get(), top_.get()}) a->CalcTicks(fm);
  rightShown_ = showRight;
  topShown_ = showTop;
}

void TChart::DrawTitle(QPainter& p) {
  if (titleRect_.isNull()) return;
  p.save();
  QFont bold = p.font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(Qt::black);
  // Undoes the sum made in Layout: two lines at a font height of 14 gave 36, and (36 - 4) / 2 is
  // 16 per line.
  const int lineHeight = (titleRect_.height() - 4) / std::max<int>(1, static_cast<int>(title_.size()));
  int y = titleRect_.top() + 2;
  for (const QString& line : title_) {
    p.drawText(QRect(titleRect_.left(), y, titleRect_.width(), lineHeight), Qt::AlignCenter, line);
    y += lineHeight;
  }
  p.restore();
}

void TChart::DrawLegend(QPainter& p) {
  if (legend_.empty()) return;
  p.save();
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(legendRect_);
  for (const TLegendItem& item : legend_) {
    if (OnLegendSymbol) {
      OnLegendSymbol(p, item.series, item.symbol);
    } else {
      p.fillRect(item.symbol, item.series->Color());
    }
    // Set again for each entry because the symbol hook may have changed the pen.
    p.setPen(Qt::black);
    p.drawText(item.text, Qt::AlignLeft | Qt::AlignVCenter, item.series->Title());
  }
  p.restore();
}

void TChart::Draw(QPainter& p, const QRect& rect) { DrawAll(p, rect, true, false); }

// Paints from back to front. With overlays off, overlay tools are left out for paintEvent to add
// later; screen allows the series to go through the kept layer. Each hook and tool pass runs
// between save and restore, so its painter settings do not reach the next step.
void TChart::DrawAll(QPainter& p, const QRect& rect, bool overlays, bool screen) {
  const QFont font = DrawFont();
  p.save();
  p.setFont(font);
  const QFontMetrics fm(font);
  Layout(rect, fm);
  // A layout made for another rectangle stays marked stale, so the widget computes its own again
  // before using it.
  dirty_ = rect != this->rect();
  TDrawScope scope(drawing_, canvas_, p);

  p.fillRect(rect, back_);
  DrawTitle(p);
  if (OnBeforeDrawAxes) {
    p.save();
    OnBeforeDrawAxes(p);
    p.restore();
  }
  const bool cartesian = !PolarMode();
  std::vector<TChartAxis*> axes;
  if (cartesian) {
    axes = {left_.get(), bottom_.get()};
    if (rightShown_) axes.push_back(right_.get());
    if (topShown_) axes.push_back(top_.get());
    for (const auto& c : custom_) axes.push_back(c.get());
    p.save();
    p.setClipRect(plot_);
    // All grids are drawn first and clipped to the plot; the axes follow unclipped, because their
    // labels lie outside it.
    for (TChartAxis* a : axes) a->DrawGrid(p, plot_);
    p.restore();
    for (TChartAxis* a : axes) a->Draw(p, fm, rect);
  }
  for (const auto& s : series_)
    if (s->Active()) s->DrawBackground(p);
  for (const auto& t : tools_)
    if (t->Active() && (overlays || !t->Overlay())) {
      p.save();
      t->BeforeSeries(p);
      p.restore();
    }
  p.save();
  // Polar series are drawn without this clip.
  if (cartesian) p.setClipRect(plot_);
  if (screen && cartesian)
    DrawSeriesLayer(p);
  else
    for (const auto& s : series_)
      if (s->Active()) s->Draw(p);
  p.restore();
  for (const auto& t : tools_)
    if (t->Active() && (overlays || !t->Overlay())) {
      p.save();
      t->AfterSeries(p);
      p.restore();
    }
  DrawLegend(p);
  if (OnAfterDraw) {
    p.save();
    OnAfterDraw(p);
    p.restore();
  }
  p.restore();
}

// Draws the series into an image of the plot's size and remembers the time range it covers. During
// a slide that image is only moved or stretched, which saves drawing the series at each step.
void TChart::DrawSeriesLayer(QPainter& p) {
  const double min = bottom_->Minimum(), max = bottom_->Maximum();
  const double span = max - min;
  const qreal dpr = p.device()->devicePixelRatioF();
  if (sliding_ && layerValid_ && layerPlot_ == plot_ && span != 0 && layerMax_ != layerMin_) {
    // The time window slides (or stretches): the series as last drawn, moved to
    // where their times lie now. Only the ends of a drag draw them again.
    const double len = plot_.width() - 1;
    // For a plot 1001 pixels wide starting at x = 0 and a layer covering 0..100, a window of
    // 10..110 gives (0 - 10) * 1000 / 100, so the image moves 100 pixels to the left.
    const double x = plot_.left() + (layerMin_ - min) * len / span;
    const double w = plot_.width() * (layerMax_ - layerMin_) / span;
    const QRectF source(QPointF(0, 0), QSizeF(layer_.size()));
    // With an unchanged span the image is placed on a whole pixel and not scaled, which keeps the
    // lines sharp.
    if (std::abs(w - plot_.width()) < 1e-6)
      p.drawImage(QPointF(std::round(x), plot_.top()), layer_);
    else
      p.drawImage(QRectF(x, plot_.top(), w, plot_.height()), layer_, source);
    return;
  }
  const QSize pixels = plot_.size() * dpr;
  if (layer_.size() != pixels) layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  // The image has device pixels; the ratio lets the series draw in logical units. As the image is
  // reused, it must also be cleared of the former curves.
  layer_.setDevicePixelRatio(dpr);
  layer_.fill(Qt::transparent);
  {
    QPainter lp(&layer_);
    lp.setFont(p.font());
    // The series draw in widget coordinates, so the plot's corner is moved to the image's origin.
    lp.translate(-plot_.topLeft());
    lp.setClipRect(plot_);
    for (const auto& s : series_)
      if (s->Active()) s->Draw(lp);
  }
  p.drawImage(plot_.topLeft(), layer_);
  layerValid_ = true;
  layerPlot_ = plot_;
  layerMin_ = min;
  layerMax_ = max;
}

void TChart::SetSliding(bool on) {
  if (sliding_ == on) return;
  sliding_ = on;
  // The end of a slide draws the series again for where they are now.
  if (!on) Repaint();
}

// Runs both passes of each overlay tool on top of the finished picture. The caller must have a
// current layout, since EnsureLayout does nothing once the drawing scope is open.
void TChart::DrawOverlays(QPainter& p) {
  p.setFont(DrawFont());
  TDrawScope scope(drawing_, canvas_, p);
  for (const auto& t : tools_)
    if (t->Active() && t->Overlay()) {
      p.save();
      t->BeforeSeries(p);
      t->AfterSeries(p);
      p.restore();
    }
}

void TChart::SetKeepPicture(bool on) {
  keepPicture_ = on;
  pictureValid_ = false;
  picture_ = QImage();
  update();
}

// Without a kept picture everything is drawn each time. With one, the chart is drawn again only if
// the picture is invalid or its size in device pixels has changed, and the overlays are then added
// fresh in each paint.
void TChart::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!keepPicture_) {
    ++pictureDraws_;
    Draw(p, rect());
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const QSize pixels = size() * dpr;
  if (!pictureValid_ || picture_.size() != pixels) {
    if (picture_.size() != pixels) picture_ = QImage(pixels, QImage::Format_RGB32);
    picture_.setDevicePixelRatio(dpr);
    QPainter ip(&picture_);
    ++pictureDraws_;
    DrawAll(ip, rect(), false, true);
    // Set only after the drawing has succeeded, so a picture cut short by an exception is drawn
    // again at the next paint.
    pictureValid_ = true;
  }
  // Only the part asked for (a moved info box uncovers a small piece).
  const QRect r = event->rect();
  // The source is given in device pixels: at a ratio of 2, a 30 x 40 piece at (10, 20) comes from
  // a 60 x 80 piece at (20, 40).
  p.drawImage(r, picture_, QRectF(r.topLeft() * dpr, r.size() * dpr));
  // The overlays use the screen's layout (a print or image may have laid the
  // chart out for another size since).
  EnsureLayout();
  DrawOverlays(p);
}

QImage TChart::ToImage() {
  if (size().isEmpty()) return {};
  QImage image(size(), QImage::Format_RGB32);
  image.fill(back_);
  QPainter p(&image);
  Draw(p, image.rect());
  return image;
}

void TChart::CopyToClipboard() { QGuiApplication::clipboard()->setImage(ToImage()); }

// Lays the chart out at its screen size, but at least 320 x 200, and scales it to fit the page,
// centred across and at the top. On a 3000 x 2000 page an 800 x 1000 chart is scaled by 2 and
// starts at x = 700.
bool TChart::PrintTo(QPagedPaintDevice& device) {
  QPainter p;
  if (!p.begin(&device)) return false;
  const QSize logical = size().expandedTo(QSize(320, 200));
  const double s = std::min(device.width() / static_cast<double>(logical.width()),
                            device.height() / static_cast<double>(logical.height()));
  p.translate((device.width() - logical.width() * s) / 2, 0);
  p.scale(s, s);
  {
    // The printed copy's own look (set by OnPrintLook) is the screen's again after it.
    const QScopedValueRollback<bool> printing(printing_, true);
    if (OnPrintLook) OnPrintLook(true);
    // The hook must be called with false on the error path as well, or the screen would keep the
    // printed look.
    try {
      Draw(p, QRect(QPoint(0, 0), logical));
    } catch (...) {
      if (OnPrintLook) OnPrintLook(false);
      throw;
    }
    if (OnPrintLook) OnPrintLook(false);
  }
  return p.end();
}

bool TChart::PrintDirect() {
  QPrinter printer(QPrinter::HighResolution);
  if (printer.printerName().isEmpty()) {
    AppMessageBox(TranslateText("No printer is installed."), mbOK | mbIconWarning);
    return false;
  }
  printer.setPageOrientation(QPageLayout::Landscape);
  PrintTo(printer);
  return true;
}

void TChart::PrintPreview(QWidget* parent, const QString& caption) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(caption);
  // The dialog may ask for the pages repeatedly, for example after a change of paper, and the
  // chart is laid out and drawn anew each time.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) { PrintTo(*target); });
  dialog.exec();
}

// The inner block destroys the writer, and so closes the file, before its size is looked at; an
// empty or absent file counts as failure.
bool TChart::ExportPdf(const QString& fileName) {
  {
    QPdfWriter writer(fileName);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(300);
    writer.setCreator(QGuiApplication::applicationName());
    if (!PrintTo(writer)) return false;
  }
  return QFileInfo(fileName).size() > 0;
}

void TChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Comes before the hook, so that OnResize finds a layout for the new size when it asks for one.
  Invalidate();
  if (OnResize) OnResize();
}

// Tools are asked in the order they were added, and the first to return true keeps the event; the
// chart's own hook runs only if none does.
void TChart::mousePressEvent(QMouseEvent* event) {
  for (const auto& t : tools_)
    if (t->Active() && t->MouseDown(event)) return;
  if (OnMouseDown) OnMouseDown(event);
}

void TChart::mouseMoveEvent(QMouseEvent* event) {
  // Reset before the tools are asked, so a cursor set by a tool lasts only as long as that tool
  // keeps setting it.
  setCursor(defaultCursor_);
  for (const auto& t : tools_)
    if (t->Active() && t->MouseMove(event)) return;
  if (OnMouseMove) OnMouseMove(event);
}

void TChart::mouseReleaseEvent(QMouseEvent* event) {
  for (const auto& t : tools_)
    if (t->Active() && t->MouseUp(event)) return;
  if (OnMouseUp) OnMouseUp(event);
}

void TChart::keyReleaseEvent(QKeyEvent* event) {
  if (OnKeyUp) OnKeyUp(event);
  QWidget::keyReleaseEvent(event);
}

}  // namespace qor::ui
