/*
 * Draws one channel of a record file as a curve round a circle: the angle is the time within one
 * revolution, the radius the value. A channel picked in the list goes to DrawChannel, which sets
 * colour and scale and then has LoadPoints read the rows; AddPolarRow turns rows into points. Live
 * rows reach the same AddPolarRow through WriteRow. Start time and span are kept in the series and
 * must be set before points are loaded, since the angles are computed from them. A click on the
 * chart moves the cursor tool, whose callback writes time and value into the hint.
 */
#include "ui/views/polar_view.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/text.h"
#include "doc/qor_cfg.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "ui/chart/chart.h"
#include "ui/commands.h"
#include "ui/dialogs/chan_set.h"
#include "ui/icons.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"
#include "ui/views/view_host.h"

namespace qor::ui {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Rows a file always contributes, whatever pixel they fall on.
constexpr int kAlwaysAddedRows = 12;
constexpr int kListWidth = 225;
constexpr int kLineHeight = 20;
constexpr int kColumnRole = Qt::UserRole;
constexpr int kColorRole = Qt::UserRole + 1;

// The caption is only marked for translation here; BuildPopupMenu passes it to Translated.
struct TTimeAxisItem {
  const char* caption;
  int hours;
};
constexpr TTimeAxisItem kTimeAxisItems[] = {
    {N_("1 Hour"), 1}, {N_("4 Hours"), 4}, {N_("8 Hours"), 8}, {N_("12 Hours"), 12}, {N_("24 Hours"), 24}};

// Whole seconds, halves to the even neighbour.
double RoundSeconds(double s) { return std::nearbyint(s); }

QString TimeLabel(TDateTime t) { return ToQ(FormatDateTime("yy-mm-dd", t) + "\n" + FormatDateTime("hh:nn:ss", t)); }

// A line of the channel list: background, a square of the channel's colour 6 pixels
// from the left edge, as high as the line less 4 pixels, the name 4 pixels after it.
class TChannelLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
    const int side = std::max(1, r.height() - 4);
    const QRect square(r.left() + 6, r.top() + (r.height() - side) / 2, side, side);
    p->fillRect(square, index.data(kColorRole).value<QColor>());
    p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    const QRect text(square.right() + 1 + 4, r.top(), std::max(0, r.right() - square.right() - 4), r.height());
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(kLineHeight, s.height()));
    return s;
  }
};

}  // namespace

// ---------------------------------------------------------------- TPolarSeries

TPolarSeries::TPolarSeries() {
  // The callback captures this, so the series must stay at its address; the view hands it to the
  // chart by unique_ptr, which moves only the pointer.
  OnAngleLabel = [this](double a) { return TimeLabel(AngleToTime(a)); };
}

// Half the shorter side of the whole chart, not of its plot area. It sets the pixel grid on which
// PolarPixel compares points. Without a parent chart the old value stays.
void TPolarSeries::CalcMaxRadius() {
  if (TChart* chart = ParentChart()) FMaxRadius = std::min(chart->width(), chart->height()) / 2;
}

// With clockwise labels the angle is mirrored first: for a span of 3600 s, 270 becomes 90 and
// gives StartTime + 900 s. Angle 0 mirrors to 360, which is set back to 0, so it names the start
// of the revolution and not its end.
TDateTime TPolarSeries::AngleToTime(double a) const {
  if (ClockWiseLabels()) a = 360.0 - a;
  if (a >= 360.0) a = 0;
  return StartTime + RoundSeconds(FSpan * a / 360.0) * kOneSecond;
}

// With a span of 3600 s, a time 900 s after StartTime gives 90. Nothing is wrapped: 4500 s after
// the start gives 450, and a time before the start gives a negative angle. The lower limit of 1
// keeps a zero span from dividing by zero.
double TPolarSeries::TimeToAngle(TDateTime t) const {
  return (t - StartTime) * kSecPerDay / std::max(1, FSpan) * 360.0;
}

// ---------------------------------------------------------------- TPolarCursorTool

TCustomPolarSeries* TPolarCursorTool::Polar() const { return dynamic_cast<TCustomPolarSeries*>(Series()); }

// Until a point has been placed the cursor rests on the circle's centre, where AfterSeries has no
// direction to draw a line in.
QPoint TPolarCursorTool::Point() const {
  if (FPointSet) return FPoint;
  if (TCustomPolarSeries* s = Polar()) return s->Center();
  return ParentChart() ? ParentChart()->PlotRect().center() : QPoint();
}

// Placing the point does not call OnChange; a caller that wants the hint to follow must call
// DoChange afterwards.
void TPolarCursorTool::SetPoint(const QPoint& aPoint) {
  FPoint = aPoint;
  FPointSet = true;
  Repaint();
}

// Also called by LoadPoints and WriteRow with the cursor unmoved, since the rows beneath it may
// have changed and the hint must be read anew.
void TPolarCursorTool::DoChange() {
  if (OnChange) OnChange(Point());
}

bool TPolarCursorTool::MouseDown(QMouseEvent*) { return false; }
bool TPolarCursorTool::MouseMove(QMouseEvent*) { return false; }

// The cursor moves on the release of the button, not while dragging, and only for a release inside
// the plot area.
bool TPolarCursorTool::MouseUp(QMouseEvent* e) {
  // The left button places the cursor; the right one is the popup menu's.
  if (e->button() != Qt::LeftButton || !ParentChart()) return false;
  const QPoint pos = e->position().toPoint();
  if (!ParentChart()->PlotRect().contains(pos)) return false;
  // The point must be set before DoChange, which passes on whatever Point() returns.
  SetPoint(pos);
  DoChange();
  return false;
}

void TPolarCursorTool::AfterSeries(QPainter& p) {
  TCustomPolarSeries* s = Polar();
  if (!s || !s->Active()) return;
  const QPointF c = s->Center();
  const QPointF pt = Point();
  const double radius = s->Radius();
  p.save();
  p.setPen(Pen());
  p.setBrush(Qt::NoBrush);
  // Style 0 draws the circle through the point, 1 the line from the centre, 2 both.
  if (Style == 0 || Style == 2) {
    const double r = std::hypot(pt.x() - c.x(), pt.y() - c.y());
    p.drawEllipse(c, r, r);
  }
  if (Style == 1 || Style == 2) {
    // The line has the point's direction but runs to the full radius. With the centre at
    // (100,100), the point at (130,140) and radius 80, the length is 50 and the line ends at
    // (148,164). A point on the centre has length 0 and is skipped to avoid dividing by it.
    const double dx = pt.x() - c.x(), dy = pt.y() - c.y();
    const double len = std::hypot(dx, dy);
    if (len > 0) p.drawLine(c, c + QPointF(dx / len * radius, dy / len * radius));
  }
  p.restore();
}

// ---------------------------------------------------------------- TPolarView

TPolarView::TPolarView(TRecDocMgr* aDocMgr) : TViewForm(aDocMgr, "TPolarView") {
  SetName("PolarView");
  SetFormCaption(N_("Polar View"));
  setWindowIcon(CommandIcon(TCmd::ViewPolar));
  FKind = cvkPolar;
  FChIdx = 0;

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  ListBox1 = new QListWidget(Splitter1);
  ListBox1->setObjectName("ListBox1");
  // A view does not take ownership of its delegate, so the list box is made its parent to have it
  // deleted along with the list.
  ListBox1->setItemDelegate(new TChannelLineDelegate(ListBox1));
  ListBox1->setUniformItemSizes(true);
  Chart1 = new TChart(Splitter1);
  Chart1->setObjectName("Chart1");
  Chart1->setFocusPolicy(Qt::ClickFocus);
  Splitter1->addWidget(ListBox1);
  Splitter1->addWidget(Chart1);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setSizes({kListWidth, 800});
  setWidget(Splitter1);

  // The chart's fixed settings: twelve angle labels running clockwise from the
  // top, no closing segment, the right axis as the radius scale, no other axes.
  Series1 = Chart1->AddSeries(std::make_unique<TPolarSeries>());
  Series1->SetAngleIncrement(30);
  Series1->SetRotationAngle(90);
  Series1->SetClockWiseLabels(true);
  Series1->SetCloseCircle(false);
  Series1->SetVertAxis(Chart1->RightAxis());
  Chart1->LeftAxis()->SetVisible(false);
  Chart1->TopAxis()->SetVisible(false);
  Chart1->BottomAxis()->SetVisible(false);
  Chart1->RightAxis()->SetVisible(true);
  Chart1->SetLegendVisible(false);
  Chart1->SetTitleVisible(false);

  FCursor = Chart1->AddTool(std::make_unique<TPolarCursorTool>());
  FCursor->SetSeries(Series1);
  FCursor->SetPen(QPen(Qt::cyan));
  FCursor->Style = 1;
  FCursor->OnChange = [this](const QPoint& p) { CursorChange(p); };
  CursorHint = Chart1->AddTool(std::make_unique<TAnnotationTool>());

  // One hour, in step with the menu item that BuildPopupMenu checks at the start; change both
  // together.
  Series1->FSpan = 3600;
  Series1->Clear();
  Series1->CalcMaxRadius();
  BuildPopupMenu();

  Chart1->OnResize = [this] {
    // Only growth needs a reload: points dropped because they shared a pixel on the smaller circle
    // may be apart on the larger one. After shrinking, the loaded points are more than enough.
    Series1->CalcMaxRadius();
    // A live curve keeps its points (a reload would go back to the revolution's start).
    if (FChartInited && !IsOnline() && Series1->FMaxRadius > FFilterRadius && !FReloadPending) {
      // A drag of the window edge sends many resizes; the flag lets them share one queued reload.
      // With the view as context object, the queued call is dropped if the view is destroyed
      // first.
      FReloadPending = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            FReloadPending = false;
            // Tested again because a load that ran in the meantime may already have used the
            // larger radius.
            if (Series1->FMaxRadius > FFilterRadius && ListBox1->count() > 0) LoadPoints(Data());
          },
          Qt::QueuedConnection);
    }
  };
  Chart1->OnKeyUp = [this](QKeyEvent* e) {
    if (e->key() == Qt::Key_PageUp) PageUp1Click();
    if (e->key() == Qt::Key_PageDown) PageDown1Click();
  };
  for (QWidget* w : {static_cast<QWidget*>(Chart1), static_cast<QWidget*>(ListBox1)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& pos) { PopupMenu1->popup(w->mapToGlobal(pos)); });
  }
  // The row is -1 when the list has no current line; ListBox1Click ignores it.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int line) { ListBox1Click(line); });
}

TPolarView::~TPolarView() = default;

TRecFile* TPolarView::Data() const { return FDocMgr ? FDocMgr->Data() : nullptr; }

bool TPolarView::IsOnline() const { return FDocMgr && FDocMgr->Device(); }

QAction* TPolarView::TimeAxisItem(int aHours) const {
  for (auto& [h, a] : FTimeAxisItems)
    if (h == aHours) return a;
  return nullptr;
}

// ---------------------------------------------------------------- popup menu

void TPolarView::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  QAction* copy = Translated(PopupMenu1->addAction(QString(), this, &TPolarView::Copy), N_("Copy"));
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  // Shown in the menu; the main window's Copy command is the window-wide Ctrl+C.
  copy->setShortcutContext(Qt::WidgetShortcut);
  Translated(PopupMenu1->addAction(QString(), this, &TPolarView::HideChannelClick), N_("&Hide Channel"));
  QMenu* timeAxis = PopupMenu1->addMenu(QString());
  Translated(timeAxis->menuAction(), N_("&Time Axis"));
  // An action group is exclusive by default, so checking one span unchecks the others.
  auto* group = new QActionGroup(this);
  for (const TTimeAxisItem& item : kTimeAxisItems) {
    QAction* a = Translated(timeAxis->addAction(QString()), item.caption);
    a->setCheckable(true);
    a->setChecked(item.hours == 1);
    group->addAction(a);
    const int hours = item.hours;
    connect(a, &QAction::triggered, this, [this, hours] { SetSpanHours(hours); });
    FTimeAxisItems.emplace_back(item.hours, a);
  }
  if (IViewHost* main = ViewHost()) PopupMenu1->addAction(main->Action(TCmd::EditRangeSet));
  FPageUp = Translated(PopupMenu1->addAction(QString(), this, &TPolarView::PageUp1Click), N_("Page &Up"));
  FPageDown = Translated(PopupMenu1->addAction(QString(), this, &TPolarView::PageDown1Click), N_("Page &Down"));
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TPolarView::UpdatePopupItems);
}

void TPolarView::UpdatePopupItems() {
  TRecFile* f = Data();
  const int interval = f ? std::max(1, f->Interval()) : 1;
  // Multiplied as long long so that a large cache setting cannot overflow an int. At an interval
  // of 1 s, 24 hours needs 86400 rows and is offered only when the cache holds more than that.
  const long long cacheRows = static_cast<long long>(AppState().CacheNum.load()) * kBlockRows;
  // A revolution must fit in the block cache.
  for (auto& [hours, a] : FTimeAxisItems) a->setEnabled(f && hours * 60LL * 60 / interval < cacheRows);
  FPageUp->setEnabled(f && StartTime() > f->StartTime());
  FPageDown->setEnabled(f && StartTime() + Span() * kOneSecond < f->EndTime());
}

// The start time stays, only the length of the revolution changes. setChecked does not emit
// triggered, so checking the item here does not call this method again.
void TPolarView::SetSpanHours(int aHours) {
  Series1->FSpan = aHours * 3600;
  if (Series1->FSpan == 0) Series1->FSpan = 3600;
  if (QAction* a = TimeAxisItem(aHours)) a->setChecked(true);
  DrawChannel(Data(), FChIdx);
}

void TPolarView::PageDown1Click() {
  TRecFile* f = Data();
  if (!f) return;
  const TDateTime span = Span() * kOneSecond;
  TDateTime start = StartTime() + span;
  // The last page is pulled back to end with the file: for a file from 08:00 to 10:30 and a span
  // of one hour, paging down from 09:00 first gives 10:00, which would end at 11:00, so the start
  // becomes 09:30.
  if (start + span > f->EndTime()) start = f->EndTime() - span;
  // A revolution longer than the file stays at the file's start: going "down"
  // never shows the time before the file.
  Series1->StartTime = std::max(start, f->StartTime());
  DrawChannel(f, FChIdx);
}

void TPolarView::PageUp1Click() {
  TRecFile* f = Data();
  if (!f) return;
  Series1->StartTime = std::max(StartTime() - Span() * kOneSecond, f->StartTime());
  DrawChannel(f, FChIdx);
}

void TPolarView::HideChannelClick() {
  IViewHost* main = ViewHost();
  TChanSet dlg(FDocMgr, main ? main->HostWindow() : this);
  if (main)
    main->ExecCentred(dlg);
  else
    dlg.exec();
}

// ---------------------------------------------------------------- channel list

void TPolarView::FillChannelList() {
  // Signals are blocked because setCurrentRow would otherwise run ListBox1Click and draw at once,
  // in FormShow even before the start time is set. The callers draw for themselves once they are
  // ready.
  const QSignalBlocker block(ListBox1);
  ListBox1->clear();
  TRecFile* f = Data();
  const int n = f ? f->ColCount() : 0;
  for (int i = 0; i < n; ++i) {
    const TRecChan* chan = f->GetRecChan(i);
    if (!chan || !chan->Visible()) continue;
    auto* item = new QListWidgetItem(ToQ(chan->ChName()), ListBox1);
    item->setData(kColumnRole, i);
    item->setData(kColorRole, ToQColor(chan->LineColor()));
  }
  if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
}

std::vector<int> TPolarView::ListedChannels() const {
  std::vector<int> cols;
  cols.reserve(static_cast<size_t>(ListBox1->count()));
  for (int i = 0; i < ListBox1->count(); ++i) cols.push_back(ListBox1->item(i)->data(kColumnRole).toInt());
  return cols;
}

void TPolarView::ListBox1Click(int aLine) {
  if (aLine < 0 || aLine >= ListBox1->count()) return;
  DrawChannel(Data(), ListBox1->item(aLine)->data(kColumnRole).toInt());
}

// ---------------------------------------------------------------- rebuild

void TPolarView::showEvent(QShowEvent* event) {
  TViewForm::showEvent(event);
  FormShow();
}

void TPolarView::FormShow() {
  // Every showing of the window comes here, but the revolution is set up once. The flag is raised
  // only after the two early returns below, so a view shown without a file or before sampling
  // tries again later.
  if (FChartInited) return;
  TRecFile* f = Data();
  if (!f) return;
  // An online document that is not sampling yet fills the view on event 68.
  if (IsOnline() && FDocMgr->Device()->State() != dsSample) return;
  FChartInited = true;
  FillChannelList();
  if (ListBox1->count() > 0) FChIdx = ListBox1->item(0)->data(kColumnRole).toInt();
  TDateTime lo = 0, hi = 0;
  // The document's range gives the start. For an online file of 7200 rows at 1 s and a span of
  // 3600 s, it is replaced by the file's end time less one hour.
  FDocMgr->GetRange(lo, hi, 0);
  // Online: the newest revolution.
  if (IsOnline() && Span() < static_cast<double>(f->RowCount()) * f->Interval())
    lo = f->EndTime() - Span() * kOneSecond;
  Series1->StartTime = lo;
  if (ListBox1->count() > 0)
    DrawChannel(f, FChIdx);
  else
    Series1->Clear();
}

void TPolarView::ExecEvt(int aEvt) {
  if (aEvt != 68) return;
  FillChannelList();
  // Sampling (re)started a fresh real-data file: its revolution starts anew, so the
  // angle labels tell the times of the new rows.
  TRecFile* f = Data();
  if (IsOnline() && f) {
    // Raised here too, since FormShow may have returned early while the device was not sampling;
    // without it WriteRow would ignore the live rows.
    FChartInited = true;
    TDateTime lo = 0, hi = 0;
    FDocMgr->GetRange(lo, hi, 0);
    if (Span() < static_cast<double>(f->RowCount()) * f->Interval()) lo = f->EndTime() - Span() * kOneSecond;
    Series1->StartTime = lo;
  }
  if (ListBox1->count() == 0) {
    // No visible channel: nothing is drawn, not even the one drawn before.
    Series1->Clear();
    return;
  }
  DrawChannel(f, ListBox1->item(0)->data(kColumnRole).toInt());
}

void TPolarView::UpdateView() {
  // Before the view's first showing the revolution is not set yet; the showing
  // draws it (an online document that is not sampling waits for event 68).
  if (!FChartInited) {
    FillChannelList();
    if (isVisible()) FormShow();
    return;
  }
  // Filling the list puts the selection back on its first line, so that line's channel is the one
  // drawn below.
  FillChannelList();
  if (ListBox1->count() == 0) {
    Series1->Clear();
    return;
  }
  DrawChannel(Data(), ListBox1->item(0)->data(kColumnRole).toInt());
}

// The steps are ordered: the axis limits must be set before LoadPoints, because PolarPixel scales
// by the right axis and an empty circle gets its null point at that axis's minimum. An invalid
// column or a missing file leaves the drawing as it was.
void TPolarView::DrawChannel(TRecFile* aFile, int aIndex) {
  if (!aFile || aFile->ColCount() <= 0 || aIndex < 0 || aIndex >= aFile->ColCount()) return;
  // 1.
  FChIdx = aIndex;
  const int interval = std::max(1, aFile->Interval());
  // The number of points WriteRow lets the curve hold: a span of 3600 s at an interval of 5 s
  // gives 720.
  FMaxRows = std::max(1, Span() / interval);
  // 2.
  FBackColor =
      static_cast<TColor>(AppIni().ReadInteger(viewset::kSection, viewset::kBackColor, viewset::kDefaultBackColor));
  // The colour is read from the settings on each draw, so a changed background shows the next time
  // a channel is drawn.
  Series1->SetCircleBackColor(ToQColor(FBackColor));
  TRecChan* chan = aFile->GetRecChan(aIndex);
  TColor color = chan ? chan->LineColor() : 0;
  // A curve in the background's own colour would be invisible, so it takes one from the palette by
  // column number, wrapping round at the palette's end.
  if (!chan || color == FBackColor) color = CurveColors()[static_cast<size_t>(aIndex) % CurveColors().size()];
  Series1->SetTitle(chan ? ToQ(chan->ChName()) : QString::number(aIndex + 1));
  Series1->SetColor(ToQColor(color));
  Series1->SetActive(chan && chan->Visible());
  Series1->SetLineWidth(chan ? std::max<int>(1, chan->U1Val(cifLineX)) : 1);
  // 3.
  double mn = 0, mx = 100;
  if (chan) chan->GetRange(mn, mx, true);
  if (!(mx > mn)) mx = mn + 1;  // a flat scale would put every point at the centre
  // A margin of 5 percent in whole units: 0 to 100 gives an axis from -5 to 105, while 0 to 8
  // gives 0.4, rounded to no margin at all.
  const double pad = std::nearbyint((mx - mn) * 0.05);
  // 4.
  for (TChartAxis* axis : {Chart1->BottomAxis(), Chart1->RightAxis()}) {
    axis->SetAutomatic(false);
    axis->SetMinMax(mn - pad, mx + pad);
  }
  TAxisGrid grid = Chart1->BottomAxis()->Grid();
  grid.Color = ToQColor(0xA0A0A0);
  Chart1->BottomAxis()->SetGrid(grid);
  // The step comes from the range without the margin, so 0 to 100 is divided by tens.
  Chart1->RightAxis()->SetIncrement((mx - mn) / 10);
  // 5.
  LoadPoints(aFile);
}

void TPolarView::LoadPoints(TRecFile* aFile) {
  int64_t tick0 = 0;
  StartTick(tick0);
  // No real pixel has these coordinates, so the first row is not taken for a repeat of the last
  // point of an earlier load.
  FLastX = FLastY = INT_MIN;
  Series1->CalcMaxRadius();
  // Kept for OnResize, which compares it with the new radius to see whether the points are too
  // coarse.
  FFilterRadius = Series1->FMaxRadius;
  Series1->BeginUpdate();
  Series1->Clear();
  // 1. A file of 0 or 1 rows draws an empty circle.
  if (aFile && aFile->RowCount() > 1) {
    // 2. One revolution, never more than the block cache holds.
    const double cacheSeconds =
        static_cast<double>(std::max(1, aFile->Interval())) * AppState().CacheNum.load() * kBlockRows;
    // The end is the earliest of three times: what the cache can hold from the start, the file's
    // end, and one full span.
    TDateTime hi = std::min(StartTime() + cacheSeconds * kOneSecond, aFile->EndTime());
    hi = std::min(hi, StartTime() + Span() * kOneSecond);
    // 3.
    try {
      aFile->IterateData1([this](int aRow, int aLen, const TChRow* aChRow) { AddPolarRow(aRow, aLen, aChRow); },
                          StartTime(), hi, 1, true);
    } catch (const std::exception& e) {
      // A read error is logged and goes no further, so EndUpdate below is still reached and the
      // points read so far stay on the chart.
      ViewLog(37, Format("LoadPoints: %s", e.what()), lkError);
    }
  }
  // 4. The chart still draws its empty circle.
  if (Series1->Count() < 2) Series1->AddNullPolar(0, Chart1->RightAxis()->Minimum());
  Series1->EndUpdate();
  // 5.
  FCursor->DoChange();
  // 6.
  ViewLog(37, "DataToCruve elapsed " + Format("%.3f", ElapsedMs(tick0)), lkDebug);
}

// The result serves AddPolarRow only for comparing neighbouring points. On an axis from -5 to 105
// with radius 200 and rotation 90, the value 50 at angle 90 lies half way out, r = 100, and the
// pixel is (100, 200).
QPoint TPolarView::PolarPixel(double aAngle, double aValue) const {
  const TChartAxis* axis = Chart1->RightAxis();
  const double span = axis->Maximum() - axis->Minimum();
  // Values below the axis land on the centre, as do non-finite ones. The upper limit keeps a far
  // outlier from overflowing the conversion to int.
  const double r = span > 0 && std::isfinite(aValue)
                       ? std::clamp((aValue - axis->Minimum()) / span, 0.0, 1e3) * Series1->FMaxRadius
                       : 0;
  const double t = (Series1->RotationAngle() + (std::isfinite(aAngle) ? aAngle : 0)) * kDegree;
  const double c = Series1->FMaxRadius;
  return {static_cast<int>(std::lround(c + r * std::cos(t))), static_cast<int>(std::lround(c - r * std::sin(t)))};
}

void TPolarView::AddPolarRow(int aRow, int aLen, const TChRow* aChRow) {
  // A row may carry fewer cells than the channel's index asks for; such a row adds no point.
  if (FChIdx < 0 || FChIdx >= aLen) return;
  const double a = Series1->TimeToAngle(aChRow->Tick);
  const TChPointU& pt = aChRow->cp[FChIdx];
  double v = pt.Value;
  if (pt.status & kBreakMask) {
    // No valid value: drawn at the channel's lower range limit, not left out.
    const TRecFile* f = Data();
    const TRecChan* chan = f ? f->GetRecChan(FChIdx) : nullptr;
    v = chan ? chan->LimitVal(lifLow) : 0;
  }
  const QPoint pix = PolarPixel(a, v);
  // Compared with the last added point only, so a curve that comes back to an earlier pixel still
  // gets its point there. The series receives the exact angle and value, not the rounded pixel.
  if (aRow >= kAlwaysAddedRows && pix.x() == FLastX && pix.y() == FLastY) return;
  Series1->AddPolar(a, v);
  FLastX = pix.x();
  FLastY = pix.y();
}

// ---------------------------------------------------------------- live rows

void TPolarView::WriteRow(int aRow, const TDataBlock& aData) {
  // Nothing is drawn before the revolution is set, nor with every channel hidden.
  if (!FChartInited || ListBox1->count() == 0 || aData.RowNum() < 1) return;
  Series1->BeginUpdate();
  // A placeholder null point of an empty revolution goes once real points come.
  if (Series1->Count() == 1 && Series1->IsNull(0)) Series1->Clear();
  // Only the first row of the block is drawn. It may add no point if it shares the last pixel;
  // when it does add one, the loop below removes the oldest points beyond FMaxRows.
  AddPolarRow(aRow, aData.ColCount(), aData.ChRow(0));
  while (Series1->Count() > FMaxRows) Series1->Delete(0);
  Series1->EndUpdate();
  FCursor->DoChange();
}

// ---------------------------------------------------------------- time range

void TPolarView::SetTimeRange(TDateTime aX1, TDateTime aX2) {
  Series1->StartTime = aX1;
  // At least a second: a revolution of no time has no angles.
  Series1->FSpan = static_cast<int>(std::clamp(RoundSeconds((aX2 - aX1) * kSecPerDay), 1.0, double(INT_MAX)));
  // Recomputed here because this path skips DrawChannel; colour and scale stay, and only the
  // points are loaded again.
  if (TRecFile* f = Data()) FMaxRows = std::max(1, Span() / std::max(1, f->Interval()));
  LoadPoints(Data());
}

// The view has no selection of its own, so the whole shown revolution is reported.
bool TPolarView::GetSelectRange(TDateTime& aX1, TDateTime& aX2) {
  aX1 = StartTime();
  aX2 = StartTime() + Span() * kOneSecond;
  return true;
}

// ---------------------------------------------------------------- cursor

QString TPolarView::CursorText(const QPoint& aPoint) {
  const double a = Series1->PointToAngle(aPoint.x(), aPoint.y());
  const TDateTime t = Series1->AngleToTime(a);
  QString second = "---";
  TRecFile* f = Data();
  if (f && f->RowCount() > 0 && FChIdx >= 0 && FChIdx < f->ColCount()) {
    // Only a time within the file has a row: the row search of a file clamps times
    // beyond its ends to its first or last row (or mirrors them before its start).
    const TDateTime half = std::max(1, f->Interval()) * kOneSecond / 2;
    if (t >= f->StartTime() - half && t <= f->EndTime() + half) {
      // Stays -1 if the search throws, so the hint keeps its dashes beside the time.
      int row = -1;
      try {
        row = f->TimeToRow(t, t2rCheckBreak);
      } catch (const std::exception& e) {
        ViewLog(38, Format("Cursor: %s", e.what()), lkError);
      }
      if (row >= 0 && row < f->RowCount()) {
        const TRecChan* chan = f->GetRecChan(FChIdx);
        second = ToQ((chan ? chan->ChName() : std::string()) + ": " + f->GetCellz(row, FChIdx));
      }
    }
  }
  // Both texts go in with one arg call, so a percent sign in a channel name is not taken for a
  // place marker.
  return QString("%1\n%2").arg(TimeLabel(t), second);
}

void TPolarView::CursorChange(const QPoint& aPoint) { CursorHint->SetText(CursorText(aPoint)); }

QString TPolarView::CursorHintText() const { return CursorHint->Text(); }

// ---------------------------------------------------------------- output

void TPolarView::Copy() { Chart1->CopyToClipboard(); }

void TPolarView::Print(bool aPreview) {
  TRecFile* f = Data();
  QString title;
  if (f) {
    title = ToQ(f->DeviceName()) + " " + Series1->Title() + " " +
            ToQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", StartTime()) + " -- " +
                FormatDateTime("yyyy-mm-dd hh:nn:ss", StartTime() + Span() * kOneSecond));
  }
  Chart1->SetTitleLines({title});
  // The title is shown for the output only and hidden again on every way out of the preview, and
  // after direct printing.
  Chart1->SetTitleVisible(true);
  if (aPreview) {
    // The preview is drawn on white; the screen colours are saved first so that restore can bring
    // them back, even when the preview throws.
    const QColor savedBack = Chart1->BackColor();
    const QColor savedCircle = Series1->CircleBackColor();
    auto restore = [&] {
      Chart1->SetBackColor(savedBack);
      Series1->SetCircleBackColor(savedCircle);
      Chart1->SetTitleVisible(false);
      Chart1->Repaint();
    };
    Chart1->SetBackColor(Qt::white);
    Series1->SetCircleBackColor(Qt::white);
    QString caption = Tr("Polar print preview");
    if (IsOnline() && FDocMgr->Device()->Parent())
      caption = ToQ(Format("%s %s ", FDocMgr->Device()->Parent()->Name().c_str(), FDocMgr->Device()->Name().c_str())) +
                caption;
    try {
      Chart1->PrintPreview(this, caption);
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return;
  }
  // Direct printing changes no colours here, so only the title has to be undone.
  Chart1->PrintDirect();
  Chart1->SetTitleVisible(false);
}

}  // namespace qor::ui
