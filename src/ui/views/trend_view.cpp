#include "ui/views/trend_view.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/text.h"
#include "doc/main_frame.h"
#include "doc/qor_cfg.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_overview.h"
#include "record/row_envelope.h"
#include "ui/chart/chart.h"
#include "ui/chart/chart_list_box.h"
#include "ui/chart/chart_tools.h"
#include "ui/chart/ruler_line_tool.h"
#include "ui/commands.h"
#include "ui/icons.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"
#include "ui/views/chan_info_box.h"
#include "ui/views/range_bar.h"
#include "ui/views/view_host.h"

namespace qor::ui {

namespace {

// A window this close (seconds) to the newest row keeps or resumes rolling.
constexpr double kRollResumeSeconds = 3;
// A growing overview (a build under way, live rows) is drawn again at most this
// often (milliseconds).
constexpr int kOverviewRedrawMs = 250;

struct TTimeAxisItem {
  const char* caption;
  int minutes;
};
constexpr TTimeAxisItem kTimeAxisItems[] = {{N_("1 Hour"), 60},    {N_("4 Hours"), 240},   {N_("8 Hours"), 480},
                                            {N_("12 Hours"), 720}, {N_("24 Hours"), 1440}, {N_("5 Minutes"), 5},
                                            {N_("15 Minutes"), 15}};

}  // namespace

// NOLINTNEXTLINE(readability-function-size): the view's parts made and wired in one place
TTrendView::TTrendView(TRecDocMgr* aDocMgr) : TViewForm(aDocMgr, "TTrendView") {
  SetName("TrendView");
  SetFormCaption(N_("Trend View"));
  setWindowIcon(CommandIcon(TCmd::ViewTrend));
  FKind = cvkTrend;

  auto* body = new QWidget(this);
  cDataCurve = new TChart(body);
  cDataCurve->setObjectName("cDataCurve");
  cDataCurve->setFocusPolicy(Qt::ClickFocus);
  Panel1 = new QWidget(body);
  Panel1->setFixedHeight(12);
  Panel2 = new QWidget(body);
  Panel2->setFixedWidth(12);
  ChartListBox1 = new TChartListBox(body);
  ChartListBox1->setFixedWidth(158);
  ChartListBox1->SetLineHeight(24);
  ChartListBox1->hide();
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(Panel1, 0, 0);
  grid->addWidget(cDataCurve, 1, 0);
  grid->addWidget(Panel2, 1, 1);
  grid->addWidget(ChartListBox1, 0, 2, 2, 1);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(1, 1);
  setWidget(body);

  // The chart's fixed settings.
  TChartAxis* bottom = cDataCurve->BottomAxis();
  bottom->SetDateTime(true);
  bottom->SetDateTimeFormat("hh:mm:ss yy-MM-dd");
  bottom->SetLabelsMultiLine(true);
  bottom->SetAutomatic(false);
  TChartAxis* left = cDataCurve->LeftAxis();
  left->SetAutomatic(false);
  left->SetLabelSeparation(20);
  left->SetMinorTickCount(1);
  left->SetMinorTickLength(3);
  left->SetTickLength(5);
  cDataCurve->RightAxis()->SetVisible(false);
  cDataCurve->TopAxis()->SetVisible(false);
  cDataCurve->SetLegendVisible(false);
  cDataCurve->SetTitleVisible(false);
  cDataCurve->SetMargins(3, 6, 3, 15);
  // The chart is kept as a picture: the cursor line and the info box are drawn
  // over it, so moving the cursor draws no curve again.
  cDataCurve->SetKeepPicture(true);

  // 1. Page length and state.
  FSpan = 3600;
  FShowIdx = -1;
  FTracing = false;
  BuildPopupMenu();
  // 2. The cursor box on the chart.
  ScrollBox1 = new TChanInfoBox(cDataCurve);
  // 3. The two range bars.
  FBarX = new TRangeBar(Panel1);
  FBarY = new TRangeBar(Panel2);
  FBarY->SetOptions({rboVertical, rboReverse});
  // An hour of a file of many days still has a thumb to take hold of.
  FBarX->SetMinThumb(TRangeBar::kComfortableThumb);
  FBarY->SetMinThumb(TRangeBar::kComfortableThumb);
  for (auto [panel, bar] : {std::pair{Panel1, FBarX}, std::pair{Panel2, FBarY}}) {
    auto* l = new QGridLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(bar);
  }
  FBarX->OnChange = [this] { BarXChange(); };
  FBarY->OnChange = [this] { BarYChange(); };
  // 4. Axes and the plot background.
  FVertAxes[0] = left;
  cDataCurve->OnBeforeDrawAxes = [this](QPainter& p) { p.fillRect(cDataCurve->PlotRect(), ToQColor(FBackColor)); };
  cDataCurve->OnAfterDraw = [this](QPainter&) { ChartAfterDraw(); };
  // 5. The reference lines, bound to the left axis, not draggable.
  FRulerLine = cDataCurve->AddTool(std::make_unique<TRulerLineTool>());
  FRulerLine->SetAxis(left);
  FRulerLine->SetAllowDrag(false);
  FRulerLine->SetLineCount(TQorCfg::kLineCount);
  ChartTool1 = cDataCurve->AddTool(std::make_unique<TColorLineTool>());
  ChartTool1->SetAxis(bottom);
  ChartTool1->SetPen(QPen(Qt::white));
  ChartTool1->SetActive(false);
  ChartTool1->SetOverlay(true);
  // The printed copy has a title, a legend and a white plot; the screen keeps its look.
  cDataCurve->OnPrintLook = [this](bool on) { PrintLook(on); };

  cDataCurve->OnMouseDown = [this](QMouseEvent* e) { ChartMouseDown(e); };
  cDataCurve->OnMouseMove = [this](QMouseEvent* e) { ChartMouseMove(e); };
  cDataCurve->OnMouseUp = [this](QMouseEvent* e) { ChartMouseUp(e); };
  cDataCurve->OnKeyUp = [this](QKeyEvent* e) {
    if (e->key() == Qt::Key_PageUp) PageUp1Click();
    if (e->key() == Qt::Key_PageDown) PageDown1Click();
  };
  cDataCurve->OnResize = [this] {
    PostCursorLayout();
    PostCursorRedraw();
    // The point filter works in pixels: curves loaded for another plot size are
    // loaded again for this one, so a page always shows the same points whatever
    // size the window had when it was first filled.
    if (!FCurves.empty() && cDataCurve->PlotRect().size() != FLoadedPlot) {
      FZoomX = 0;
      PostReload();
    }
  };
  cDataCurve->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(cDataCurve, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowPopup(cDataCurve->mapToGlobal(pos)); });
  ChartListBox1->OnChangeActive = [this](TChartSeries* s) { SeriesListChanged(static_cast<TLineSeries*>(s)); };

  // 6. The document's rolling state reaches this view.
  if (FDocMgr) FDocMgr->SetOnRollChanged([this](TRecDocMgr*) { cRealRollingClick(); });
  // 7. A growing overview is followed at a steady pace, not per row or block.
  FOverviewTimer = new QTimer(this);
  FOverviewTimer->setInterval(kOverviewRedrawMs);
  connect(FOverviewTimer, &QTimer::timeout, this, &TTrendView::OverviewTick);
  connect(ChartListBox1, &QListWidget::currentRowChanged, this, [this] { UpdateBarEnvelope(); });
  FBarX->installEventFilter(this);
  // 8. Redraw statistics.
  const TDateTime now = Now();
  FStatC = {now, DecodeDateTime(now).minute, 0};
}

TTrendView::~TTrendView() {
  // The document outlives this view only as a real-data document; its rolling
  // changes must not reach a view that is gone.
  if (FDocMgr) FDocMgr->SetOnRollChanged(nullptr);
  ChartListBox1->SetChart(nullptr);
  // A window's rows still being read are read no further.
  FRowEnv.reset();
}

TRecFile* TTrendView::Data() const { return FDocMgr ? FDocMgr->Data() : nullptr; }

bool TTrendView::IsOnline() const { return FDocMgr && FDocMgr->Device(); }

bool TTrendView::eventFilter(QObject* aObject, QEvent* aEvent) {
  if (aObject == FBarX && aEvent->type() == QEvent::Resize && FDocMgr && FDocMgr->ExistingOverview()) {
    FBarEnvRows = -1;
    FOverviewTimer->start();
  }
  return TViewForm::eventFilter(aObject, aEvent);
}

TRecOverview* TTrendView::Overview() const { return FDocMgr ? FDocMgr->Overview() : nullptr; }

bool TTrendView::FitsCache(double aSeconds) const {
  const TRecFile* f = Data();
  const int interval = f ? std::max(1, f->Interval()) : 1;
  const long long cacheRows = static_cast<long long>(AppState().CacheNum.load()) * kBlockRows;
  return aSeconds / interval < static_cast<double>(cacheRows);
}

int TTrendView::FocusedCurve() const {
  const int current = ChartListBox1->currentRow();
  if (current >= 0 && current < CurveCount() && FCurves[static_cast<size_t>(current)]->Active()) return current;
  for (int j = 0; j < CurveCount(); ++j)
    if (FCurves[static_cast<size_t>(j)]->Active()) return j;
  return -1;
}

TLineSeries* TTrendView::Curve(int i) const { return FCurves.at(static_cast<size_t>(i)); }

QAction* TTrendView::TimeAxisItem(int aMinutes) const {
  for (auto& [m, a] : FTimeAxisItems)
    if (m == aMinutes) return a;
  return nullptr;
}

// ---------------------------------------------------------------- popup menu

void TTrendView::BuildPopupMenu() {
  miHC7 = new QMenu(this);
  miHC7->setObjectName("miHC7");
  IViewHost* main = ViewHost();
  auto command = [main, this](TCmd c) {
    if (main) miHC7->addAction(main->Action(c));
  };
  for (TCmd c : {TCmd::ViewDataGrid, TCmd::ViewSumData, TCmd::ViewFileInfo, TCmd::FileExport}) command(c);
  if (main) miHC7->addSeparator();
  command(TCmd::EditRangeSet);
  FPageUp = Translated(miHC7->addAction(QString(), this, &TTrendView::PageUp1Click), N_("Page &Up"));
  FPageDown = Translated(miHC7->addAction(QString(), this, &TTrendView::PageDown1Click), N_("Page &Down"));
  QMenu* timeAxis = miHC7->addMenu(QString());
  Translated(timeAxis->menuAction(), N_("&Time Axis"));
  auto* group = new QActionGroup(this);
  for (const TTimeAxisItem& item : kTimeAxisItems) {
    QAction* a = Translated(timeAxis->addAction(QString()), item.caption);
    a->setCheckable(true);
    a->setChecked(item.minutes == 60);
    group->addAction(a);
    const int minutes = item.minutes;
    connect(a, &QAction::triggered, this, [this, minutes] { SetSpanMinutes(minutes); });
    FTimeAxisItems.emplace_back(item.minutes, a);
  }
  // Beside the lengths, the whole file: longer than the block cache holds, it is
  // drawn from the document's overview.
  timeAxis->addSeparator();
  FWholeFileItem = Translated(timeAxis->addAction(QString()), N_("Whole File"));
  FWholeFileItem->setCheckable(true);
  group->addAction(FWholeFileItem);
  connect(FWholeFileItem, &QAction::triggered, this, &TTrendView::ShowWholeFile);
  miHC7->addSeparator();
  command(TCmd::EditCopy);
  command(TCmd::EditSelectAll);
  miHC7->addSeparator();
  FCurveSetting = Translated(miHC7->addAction(QString(), this, &TTrendView::ToggleCurveSetting), N_("&Curve Setting"));
  FCurveSetting->setCheckable(true);
  if (main) {
    for (TCmd c : {TCmd::CurveShowAll, TCmd::CurveHideAll, TCmd::CurvePriorX, TCmd::CurveNextX}) command(c);
  } else {
    Translated(miHC7->addAction(QString(), this, [this] { SetAllCurveVisible(true); }), N_("&Show All"));
    Translated(miHC7->addAction(QString(), this, [this] { SetAllCurveVisible(false); }), N_("&Hide All"));
    Translated(miHC7->addAction(QString(), this, [this] { SetGroupCurveVisible(true); }), N_("&Prior 4 Curve"));
    Translated(miHC7->addAction(QString(), this, [this] { SetGroupCurveVisible(false); }), N_("&Next 4 Curve"));
  }
  miHC7->addSeparator();
  command(TCmd::OnlineRoll);
  connect(miHC7, &QMenu::aboutToShow, this, &TTrendView::UpdatePopupItems);
}

void TTrendView::ShowPopup(const QPoint& globalPos) { miHC7->popup(globalPos); }

void TTrendView::UpdatePopupItems() {
  TRecFile* f = Data();
  // Every length is offered: a page longer than the block cache holds is drawn from
  // its rows as envelopes per pixel column, read beside the cache.
  for (auto& [minutes, a] : FTimeAxisItems) a->setEnabled(f != nullptr);
  FWholeFileItem->setEnabled(f && f->RowCount() >= 2);
  FPageUp->setEnabled(f && FBarX->PosLo() > f->StartTime());
  FPageDown->setEnabled(f && f->EndTime() > FBarX->PosHi());
  FCurveSetting->setChecked(ChartListBox1->isVisible());
}

void TTrendView::ToggleCurveSetting() {
  ChartListBox1->setVisible(!ChartListBox1->isVisible());
  FCurveSetting->setChecked(ChartListBox1->isVisible());
}

// ---------------------------------------------------------------- live rows

void TTrendView::WriteRow(int aRow, const TDataBlock& aData) {
  if (aRow <= 2) return;
  if (FCurves.empty()) {
    UpdateView();
    return;
  }
  const TChRow* src = aData.ChRow(0);
  const TDateTime x = src->Tick;
  // Live rows come in engineering units; curves in percent take percent.
  TDataBlock row(aData.ColCount(), 1);
  row.SetRow(0, aData);
  TChRow* dst = row.ChRow(0);
  for (int c = 0; c < aData.ColCount(); ++c) dst->cp[c].Value = CurveValue(c, src->cp[c].Value);
  // Curves drawn from the overview take the row through it (the throttled redraw);
  // curves of rows take the row itself.
  if (FEnvColumns == 0) {
    for (TLineSeries* c : FCurves) c->BeginUpdate();
    AddRow(aRow, row.ColCount(), dst);
    for (TLineSeries* c : FCurves) c->EndUpdate();
  }
  if (!FDocMgr->IsRoll()) return;
  TChartAxis* bottom = cDataCurve->BottomAxis();
  if (bottom->Minimum() == 0) {
    ViewLog(6244, "catch BottomAxis.Minimum is 0", lkWarn);
    UpdateView();
    return;
  }
  if (bottom->Maximum() > x)
    ViewLog(0,
            "BottomAxis.Maximum > x:" + FormatDateTime("hh:nn:ss.zzz", bottom->Maximum()) + " " +
                FormatDateTime("hh:nn:ss.zzz", x),
            lkInfo);
  TDateTime lo = bottom->Minimum();
  if (aRow > kRollRows) lo = Data()->RowTime(aRow - kRollRows);
  // A whole-file window grows with the file.
  if (FWholeFile) {
    lo = Data()->StartTime();
    if (!FOverviewTimer->isActive()) FOverviewTimer->start();
  }
  bottom->SetMinMax(lo, x);
  FBarX->SetMax(x);
  FBarX->SetPosLo(lo);
  FBarX->SetPosHi(x);
  ApplyTimeFormat();
  FBarX->update();
  FX = x;
  DrawCursor(x);
}

void TTrendView::cRealRollingClick() {
  TRecFile* f = Data();
  if (!FDocMgr || !FDocMgr->IsRoll() || !f || f->RowCount() <= 0) return;
  const int last = f->RowCount() - 1;
  const int first = FWholeFile ? 0 : std::max(0, last - kRollRows);
  FBarX->SetMax(f->RowTime(last));
  SetTimeRange(f->RowTime(first), f->RowTime(last));
}

// ---------------------------------------------------------------- time window

void TTrendView::SetTimeRange(TDateTime aX1, TDateTime aX2) {
  FBarX->SetPosLo(aX1);
  FBarX->SetPosHi(aX2);
  FBarX->update();
  BarXChange();
}

bool TTrendView::GetSelectRange(TDateTime& aX1, TDateTime& aX2) {
  aX1 = cDataCurve->BottomAxis()->Minimum();
  aX2 = cDataCurve->BottomAxis()->Maximum();
  return true;
}

void TTrendView::ApplyTimeFormat() {
  // A window of many days labelled by the time of day alone (the default format)
  // repeats its labels: a window drawn from the overview that spans more than two
  // days has the date added on a line of its own.
  const double seconds = Seconds(FBarX->PosLo(), FBarX->PosHi());
  const bool days = seconds > 2 * kSecPerDay && !FitsCache(seconds) && FXFormat.find('d') == std::string::npos;
  const std::string format = days ? FXFormat + " yy-MM-dd" : FXFormat;
  if (cDataCurve->BottomAxis()->DateTimeFormat() != format) cDataCurve->BottomAxis()->SetDateTimeFormat(format);
}

void TTrendView::BarXChange() {
  // A window moved off either end of the file is no longer the whole file.
  if (FWholeFile) {
    const TRecFile* f = Data();
    const TDateTime slack = (f ? std::max(1, f->Interval()) : 1) * kOneSecond;
    if (!f || FBarX->PosLo() > f->StartTime() + slack || FBarX->PosHi() < FBarX->Max() - slack) FWholeFile = false;
  }
  // 1.
  cDataCurve->BottomAxis()->SetMinMax(FBarX->PosLo(), FBarX->PosHi());
  ApplyTimeFormat();
  FX = std::clamp(FX, FBarX->PosLo(), std::max(FBarX->PosLo(), FBarX->PosHi()));
  // 2. Dragging away from the newest data stops rolling; coming back resumes it.
  if (IsOnline()) FDocMgr->SetIsRoll(Seconds(FBarX->PosHi(), FBarX->Max()) < kRollResumeSeconds);
  // 3. Only the end of a drag (or a set window) reloads: while the bar is dragged
  // the loaded curves slide (and stretch) with the window, each step costing one
  // drawing and no reading.
  cDataCurve->SetSliding(FBarX->Moving());
  if (!FBarX->Moving()) {
    FZoomX = 0;
    // 4.
    PostReload();
  }
  // The cursor (clamped into the window) and its box follow every window change.
  PostCursorRedraw();
}

void TTrendView::BarYChange() {
  cDataCurve->LeftAxis()->SetMinMax(FBarY->PosLo(), FBarY->PosHi());
  // A new value window changes what a pixel is worth: the points are filtered
  // again for it once the bar is let go.
  if (!FBarY->Moving()) {
    FZoomX = 0;
    PostReload();
  }
}

void TTrendView::PageDown1Click() {
  TRecFile* f = Data();
  if (!f) return;
  TDateTime lo = FBarX->PosHi();
  TDateTime hi = lo + FSpan * kOneSecond;
  if (hi > f->EndTime()) {
    hi = f->EndTime();
    lo = f->EndTime() - FSpan * kOneSecond;
  }
  SetTimeRange(lo, hi);
}

void TTrendView::PageUp1Click() {
  TRecFile* f = Data();
  if (!f) return;
  TDateTime lo = FBarX->PosLo() - FSpan * kOneSecond;
  TDateTime hi = FBarX->PosLo();
  if (lo < f->StartTime()) {
    lo = f->StartTime();
    hi = f->StartTime() + FSpan * kOneSecond;
  }
  SetTimeRange(lo, hi);
}

void TTrendView::ShowWholeFile() {
  TRecFile* f = Data();
  if (!f || f->RowCount() < 1) return;
  FWholeFile = true;
  FWholeFileItem->setChecked(true);
  // Paging keeps the window's length: a whole-file window has nowhere to page to.
  FSpan = std::max(1, static_cast<int>(std::ceil(Seconds(f->StartTime(), f->EndTime()))));
  FBarX->SetMax(std::max(FBarX->Max(), f->EndTime()));
  SetTimeRange(f->StartTime(), FBarX->Max());
}

void TTrendView::SetSpanMinutes(int aMinutes) {
  FWholeFile = false;
  FSpan = aMinutes * 60;
  if (QAction* a = TimeAxisItem(aMinutes)) a->setChecked(true);
  const TDateTime hi = std::min(FBarX->PosLo() + FSpan * kOneSecond, FBarX->Max());
  SetTimeRange(FBarX->PosLo(), hi);
}

// ---------------------------------------------------------------- rows and cursor

int TTrendView::GetRow() {
  TRecFile* f = Data();
  return f ? f->TimeToRow(FX, t2rNear2Lo) : 0;
}

void TTrendView::SetRow(int aValue) {
  TRecFile* f = Data();
  if (!f || aValue < 0 || aValue >= f->RowCount()) return;
  const TDateTime t = f->RowTime(aValue);
  const TDateTime lo = FBarX->PosLo();
  const TDateTime hi = FBarX->PosHi();
  const TDateTime width = hi - lo;
  const TDateTime w = width * 0.1;
  FX = t;
  if (t < lo) {
    SetTimeRange(t - w, t - w + width);
  } else if (t > hi) {
    SetTimeRange(t + w - width, t + w);
  } else {
    PostCursorRedraw();
  }
}

void TTrendView::ChartMouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FTracing = true;
  FX = cDataCurve->BottomAxis()->CalcPosPoint(qRound(event->position().x()));
  DrawCursor(FX);
}

void TTrendView::ChartMouseMove(QMouseEvent* event) {
  if (!FTracing) return;
  FX = cDataCurve->BottomAxis()->CalcPosPoint(qRound(event->position().x()));
  PostCursorRedraw();
}

void TTrendView::ChartMouseUp(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FTracing = false;
}

void TTrendView::DrawCursor(TDateTime x) {
  FUpdating = true;
  TChartAxis* bottom = cDataCurve->BottomAxis();
  cDataCurve->EnsureLayout();
  const bool inside = x >= bottom->Minimum() && x <= bottom->Maximum() && !FCurves.empty();
  // The content first: it may widen the box, which is then placed by its width.
  FX = x;
  ScrollBox1->UpdateBmpPanel(x, Data(), cDataCurve);
  ScrollBox1->setVisible(inside);
  if (inside) {
    // The box sits on the half of the chart away from the cursor.
    const double mid = (bottom->Minimum() + bottom->Maximum()) / 2;
    const int left =
        x < mid ? cDataCurve->width() - ScrollBox1->width() - cDataCurve->MarginRight() : bottom->IStartPos() - 2;
    ScrollBox1->move(left, ScrollBox1->y());
  }
  ChartTool1->SetValue(x);
  ChartTool1->SetPen(QPen(Qt::white));
  ChartTool1->SetActive(inside);
  // The cursor line is an overlay: no curve is drawn again.
  cDataCurve->RepaintOverlay();
  FUpdating = false;
}

void TTrendView::LayoutInfoBox() {
  cDataCurve->EnsureLayout();
  // Names are shown whole as far as a third of the chart allows.
  ScrollBox1->SetMaxPanelWidth(std::min(480, cDataCurve->width() / 3));
  ScrollBox1->AdjustH(cDataCurve->MarginTop() + 1, cDataCurve->height() - cDataCurve->MarginBottom() - 22);
}

void TTrendView::PostCursorLayout() {
  if (FLayoutPending) return;
  FLayoutPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FLayoutPending = false;
        LayoutInfoBox();
      },
      Qt::QueuedConnection);
}

void TTrendView::PostCursorRedraw() {
  // Queued redraws collapse into one.
  if (FCursorPending) return;
  FCursorPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FCursorPending = false;
        if (FX > 0) DrawCursor(FX);
      },
      Qt::QueuedConnection);
}

void TTrendView::PostCursorUpdate() {
  if (FUpdatePending) return;
  FUpdatePending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FUpdatePending = false;
        if (FTracing) return;
        LayoutInfoBox();
        DrawCursor(FX);
      },
      Qt::QueuedConnection);
}

void TTrendView::PostReload() {
  // Queued reloads collapse into one.
  if (FReloadPending) return;
  FReloadPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FReloadPending = false;
        RangeToCurve(Data());
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------- curve visibility

void TTrendView::SyncVisible() {
  TRecFile* f = Data();
  int count = 0;
  for (size_t j = 0; j < FCurves.size(); ++j) {
    const bool on = FCurves[j]->Active();
    if (on) ++count;
    TRecChan* chan = f ? f->GetRecChan(static_cast<int>(j)) : nullptr;
    if (chan && chan->Visible() != on) chan->SetVisible(on);
  }
  if (count != ScrollBox1->VisibleCount()) {
    ScrollBox1->SetVisibleCount(count);
    LayoutInfoBox();
  }
  ChartListBox1->Refresh();
  PostCursorRedraw();
  if (FocusedCurve() != FBarEnvCurve) UpdateBarEnvelope();
  // The rows' envelopes fill the shown curves only: a curve switched on gets its
  // points from the columns already read.
  if (FEnvFromRows &&
      std::any_of(FCurves.begin(), FCurves.end(), [](const TLineSeries* c) { return c->Active() && c->Count() == 0; }))
    RowEnvelopeToCurve();
}

void TTrendView::SeriesListChanged(TLineSeries* aSeries) {
  if (aSeries && aSeries->Active()) {
    const auto active = std::count_if(FCurves.begin(), FCurves.end(), [](TLineSeries* c) { return c->Active(); });
    if (active > kMaxActiveCurves) {
      aSeries->SetActive(false);
      ChartListBox1->Refresh();
      SayCurveLimit();
      return;
    }
  }
  SyncVisible();
}

void TTrendView::SetAllCurveVisible(bool aValue) {
  FShowIdx = -1;
  int active = 0;
  for (TLineSeries* c : FCurves) {
    // Never more than 30 curves at once, also when all are shown.
    const bool on = aValue && active < kMaxActiveCurves;
    if (on) ++active;
    c->SetActive(on);
  }
  SyncVisible();
  if (aValue && FCurves.size() > static_cast<size_t>(kMaxActiveCurves)) SayCurveLimit();
  // The value axis takes in the curves now shown.
  if (aValue && Data() && !FCurves.empty()) FitValueAxis(Data());
}

void TTrendView::SayCurveLimit() {
  MainFrame().ShowNotice(Format(
      TranslateText("At most %d curves are shown at once; switch one off to show another.").c_str(), kMaxActiveCurves));
}

void TTrendView::SetGroupCurveVisible(bool aPrior) {
  const int n = static_cast<int>(FCurves.size());
  if (n == 0) return;
  int start;
  if (FShowIdx < 0)
    start = aPrior ? std::max(n - 4, 0) : 0;
  else
    start = aPrior ? std::max(n + FShowIdx - 4, 0) % n : (n + FShowIdx + 4) % n;
  FShowIdx = start;
  for (TLineSeries* c : FCurves) c->SetActive(false);
  for (int k = 0; k < 4; ++k) FCurves[static_cast<size_t>((start + k) % n)]->SetActive(true);
  SyncVisible();
}

}  // namespace qor::ui