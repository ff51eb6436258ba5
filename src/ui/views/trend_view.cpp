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
#include "doc/qor_cfg.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_overview.h"
#include "ui/chart/chart.h"
#include "ui/chart/chart_list_box.h"
#include "ui/chart/chart_tools.h"
#include "ui/chart/ruler_line_tool.h"
#include "ui/views/chan_info_box.h"
#include "ui/commands.h"
#include "ui/icons.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"
#include "ui/views/range_bar.h"
#include "ui/views/view_host.h"

namespace qor::ui {

namespace {

constexpr int kMaxActiveCurves = 30;
// Rows an online window shows while rolling: the newest 180 intervals.
constexpr int kRollRows = 180;
// A window this close (seconds) to the newest row keeps or resumes rolling.
constexpr double kRollResumeSeconds = 3;
// A growing overview (a build under way, live rows) is drawn again at most this
// often (milliseconds).
constexpr int kOverviewRedrawMs = 250;

struct TTimeAxisItem {
  const char* caption;
  int minutes;
};
constexpr TTimeAxisItem kTimeAxisItems[] = {{N_("1 Hour"), 60},     {N_("4 Hours"), 240},    {N_("8 Hours"), 480},
                                            {N_("12 Hours"), 720},  {N_("24 Hours"), 1440},  {N_("5 Minutes"), 5},
                                            {N_("15 Minutes"), 15}};

double Seconds(TDateTime a, TDateTime b) { return (b - a) * kSecPerDay; }

}  // namespace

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
  FCurveSetting =
      Translated(miHC7->addAction(QString(), this, &TTrendView::ToggleCurveSetting), N_("&Curve Setting"));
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
  const int interval = f ? std::max(1, f->Interval()) : 1;
  const long long cacheRows = static_cast<long long>(AppState().CacheNum.load()) * kBlockRows;
  // A page must fit in the block cache.
  for (auto& [minutes, a] : FTimeAxisItems) a->setEnabled(f && minutes * 60LL / interval < cacheRows);
  FWholeFileItem->setEnabled(f && f->RowCount() >= 2);
  FPageUp->setEnabled(f && FBarX->PosLo() > f->StartTime());
  FPageDown->setEnabled(f && f->EndTime() > FBarX->PosHi());
  FCurveSetting->setChecked(ChartListBox1->isVisible());
}

void TTrendView::ToggleCurveSetting() {
  ChartListBox1->setVisible(!ChartListBox1->isVisible());
  FCurveSetting->setChecked(ChartListBox1->isVisible());
}

// ---------------------------------------------------------------- rebuild

void TTrendView::UpdateView() {
  if (FDocMgr && FDocMgr->IsReal()) FBarX->SetOptions(FBarX->Options() | rboLoLock | rboHiLock);
  LoadChartSet();
  DataToCurve(Data());
  PostCursorUpdate();
}

void TTrendView::LoadChartSet() {
  TIniFile& ini = AppIni();
  TChartAxis* bottom = cDataCurve->BottomAxis();
  TChartAxis* left = cDataCurve->LeftAxis();
  FXFormat = ini.ReadString("ViewSet", "X_Axis", "hh:mm:ss");
  bottom->SetDateTimeFormat(FXFormat);
  TAxisGrid grid = bottom->Grid();
  grid.DrawEvery = std::max(1, ini.ReadInteger("ViewSet", "X_Grid_Every", 1));
  grid.Color = ToQColor(static_cast<TColor>(ini.ReadInteger("ViewSet", "GridColor", 0x008000)));
  grid.Visible = ini.ReadBool("ViewSet", "GridVisible", true);
  grid.Style = Qt::DotLine;
  bottom->SetGrid(grid);
  bottom->SetMinorTickCount(std::max(0, ini.ReadInteger("ViewSet", "X_Grid_Minor", 0)));
  TAxisGrid minor = grid;
  minor.DrawEvery = 1;
  bottom->SetMinorGrid(minor);
  TAxisGrid leftGrid = grid;
  leftGrid.DrawEvery = std::max(1, ini.ReadInteger("ViewSet", "Y_Grid_Every", 1));
  left->SetGrid(leftGrid);
  left->SetMinorGrid(minor);
  left->SetMinorTickCount(std::max(0, ini.ReadInteger("ViewSet", "Y_Grid_Minor", 0)));
  FBackColor = static_cast<TColor>(ini.ReadInteger("ViewSet", "BackColor", 0));

  // 1. Margins and the ruler axes from the chart configuration.
  int marginLeft = 3;
  int marginRight = 3;
  cDataCurve->RemoveAllCustomAxes();
  TQorCfg& cfg = ChartCfg();
  for (int i = 0; i < TQorCfg::kRulerCount; ++i) {
    const TCfgRuler& r = *cfg.Rulers[static_cast<size_t>(i)];
    TChartAxis* axis = cDataCurve->AddCustomAxis();
    FVertAxes[static_cast<size_t>(i) + 1] = axis;
    axis->SetVisible(r.Enable);
    axis->SetOtherSide(r.LocRight);
    axis->SetInverted(r.Invert);
    axis->SetAutomatic(false);
    axis->SetMinMax(r.Min, r.Max);
    TAxisGrid hidden = axis->Grid();
    hidden.Visible = false;
    axis->SetGrid(hidden);
    axis->SetTitle(QString("[%1]").arg(i + 1));
    const int divisions = r.AutoScale ? 10 : std::max(1, r.ScaleNum);
    axis->SetIncrement((r.Max - r.Min) / divisions);
    // Visible rulers stack outward beside the plot in index order.
    if (r.Enable) {
      if (r.LocRight) {
        axis->SetPositionPixels(-marginRight);
        marginRight += r.Width;
      } else {
        axis->SetPositionPixels(-marginLeft - 45);
        marginLeft += r.Width;
      }
    }
  }
  cDataCurve->SetMargins(marginLeft, cDataCurve->MarginTop(), marginRight, cDataCurve->MarginBottom());
  // 2. The eight reference lines.
  for (int i = 0; i < TQorCfg::kLineCount; ++i) {
    const TCfgLine& l = *cfg.Lines[static_cast<size_t>(i)];
    FRulerLine->SetLine(i, l.Visible, l.Value, l.Style, l.Color);
  }
  cDataCurve->Invalidate();
}

void TTrendView::DataToCurve(TRecFile* aFile) {
  // 1. A fresh set of curves.
  ChartListBox1->SetChart(nullptr);
  cDataCurve->RemoveAllSeries();
  FCurves.clear();
  FOnLeftAxis.clear();
  FShowIdx = -1;
  if (!aFile || aFile->ColCount() <= 0 || aFile->RowCount() <= 0) {
    cDataCurve->Repaint();
    return;
  }
  // 2. One line per channel; at most 30 start active.
  const TCurveColors& colors = CurveColors();
  int active = 0;
  for (int j = 0; j < aFile->ColCount(); ++j) {
    TRecChan* chan = aFile->GetRecChan(j);
    auto curve = std::make_unique<TLineSeries>();
    curve->SetClickable(false);
    curve->SetTitle(chan ? ToQ(chan->ChName()) : QString::number(j + 1));
    TColor color = chan ? chan->LineColor() : colors[static_cast<size_t>(j) % colors.size()];
    if (color == FBackColor) color = colors[static_cast<size_t>(j) % colors.size()];
    curve->SetColor(ToQColor(color));
    const bool on = chan && chan->Visible() && active < kMaxActiveCurves;
    if (on) ++active;
    curve->SetActive(on);
    curve->SetXDateTime(true);
    curve->SetLineWidth(chan ? std::max<int>(1, chan->U1Val(cifLineX)) : 1);
    const int axis = chan ? chan->U1Val(cifAxis) : 0;
    if (axis > 0 && axis <= TQorCfg::kRulerCount) {
      TChartAxis* a = FVertAxes[static_cast<size_t>(axis)];
      curve->SetVertAxis(a);
      a->SetTitle(a->Title() + " " + curve->Title());
    }
    FOnLeftAxis.push_back(axis <= 0 || axis > TQorCfg::kRulerCount);
    FCurves.push_back(cDataCurve->AddSeries(std::move(curve)));
  }
  // 3. The default window: the first page of a history file, the newest of an
  // online one, never more than the block cache holds.
  TDateTime lo = 0;
  TDateTime hi = 0;
  FDocMgr->GetRange(lo, hi, 0);
  const double cacheSeconds = static_cast<double>(aFile->Interval()) * AppState().CacheNum.load() * kBlockRows;
  const TDateTime cacheEnd = std::min(hi, lo + cacheSeconds * kOneSecond);
  TDateTime winEnd = std::min(cacheEnd, lo + FSpan * kOneSecond);
  // A whole-file window stays whole through a rebuild.
  if (FWholeFile) {
    lo = aFile->StartTime();
    winEnd = aFile->EndTime();
  }
  // 4. The time bar. Its handles widen the window up to the whole file (a window
  // longer than the cache is drawn from the overview).
  FBarX->InitRange(aFile->EndTime(), aFile->StartTime(), winEnd, lo,
                   std::max(winEnd - lo, aFile->EndTime() - aFile->StartTime()));
  FX = lo;
  // 5. An online window rolls on the newest 180 intervals.
  if (IsOnline() && !FWholeFile && Seconds(lo, hi) > kRollRows * static_cast<double>(aFile->Interval())) {
    FX = hi;
    FBarX->SetPosLo(hi - kRollRows * aFile->Interval() * kOneSecond);
    FBarX->SetPosHi(hi);
    FDocMgr->SetIsRoll(true);
  }
  // 6. The bottom axis follows the time bar.
  cDataCurve->BottomAxis()->SetMinMax(FBarX->PosLo(), FBarX->PosHi());
  ApplyTimeFormat();
  // 7. The value range.
  double vmin = 0;
  double vmax = 100;
  aFile->CalcChansRange(vmin, vmax);
  if (!(vmax > vmin)) vmax = vmin + 1;
  cDataCurve->LeftAxis()->SetMinMax(vmin, vmax);
  FTolY = (vmax - vmin) / std::max(1, cDataCurve->PlotRect().height());
  FBarY->InitRange(vmax, vmin, vmax, vmin, vmax - vmin);
  // 8. Channels follow their curves.
  SyncVisible();
  // 9. Last points, one per column plus a spare.
  FLastX.assign(static_cast<size_t>(aFile->ColCount()) + 1, 0);
  FLastY.assign(static_cast<size_t>(aFile->ColCount()) + 1, TChPointU{0, 0});
  // 10.
  FY_EU = AppIni().ReadBool(viewset::kSection, viewset::kYEu, viewset::kDefaultYEu);
  ChartListBox1->SetChart(cDataCurve);
  FZoomX = 0;
  // 11.
  RangeToCurve(aFile);
  // 12. The overview of the file (built on its own thread from here on) and the
  // time bar's picture of it; both are followed while they grow.
  FBarEnvRows = -1;
  if (Overview()) {
    UpdateBarEnvelope();
    FOverviewTimer->start();
  }
}

void TTrendView::RangeToCurve(TRecFile* aFile) {
  if (!aFile || aFile->RowCount() < 2 || FCurves.empty()) return;
  const double winSeconds = Seconds(FBarX->PosLo(), FBarX->PosHi());
  const double fileSeconds = Seconds(aFile->StartTime(), aFile->EndTime());
  if (winSeconds <= 0) return;
  // A window that only slides keeps its curves: they already fit it.
  const double zoom = fileSeconds / winSeconds;
  const double ratio = FZoomX / zoom;
  if (ratio > 0.95 && ratio < 1.05) return;
  FZoomX = zoom;
  ++FCurveLoads;
  for (TLineSeries* c : FCurves) c->Clear();
  std::fill(FLastX.begin(), FLastX.end(), 0);
  UpdateTolerances();
  // A window the cache holds is drawn from its rows; a longer one from the overview
  // (its rows would page every block of the window through the cache).
  TRecOverview* overview = FitsCache(winSeconds) ? nullptr : Overview();
  FEnvColumns = 0;
  for (TLineSeries* c : FCurves) {
    c->SetBand(overview != nullptr);
    c->BeginUpdate();
  }
  try {
    if (overview)
      EnvelopeToCurve(*overview);
    else
      aFile->IterateData1([this](int aRow, int aLen, const TChRow* aChRow) { AddRow(aRow, aLen, aChRow); },
                          FBarX->PosLo(), FBarX->PosHi(), 1, FY_EU);
  } catch (const std::exception& e) {
    ViewLog(21834, Format("RangeToCurve: %s", e.what()), lkError);
  }
  for (TLineSeries* c : FCurves) c->EndUpdate();
}

// An envelope is drawn as the decimated line of the same window would be: per
// pixel column a vertical stroke from the column's smallest to its largest value,
// joined to the next column's stroke. Each stroke starts at the end nearer the
// previous one, so the joins stay short. A column no bucket starts in (a bucket
// wider than a column) is passed over: the line joins its neighbours. A column whose
// rows are all breaks is a gap. A column with breaks and values shows its stroke on
// its own, joined to neither neighbour, so even a short run of breaks in a month
// stays visible as a notch. A pause in recording longer than four pixels' worth of
// time (plus a bucket, the resolution of the overview) breaks the line as well.
// The curves hold these points as bands (TLineSeries::SetBand): the same pixels,
// painted as filled areas instead of one stroke per column.
void TTrendView::EnvelopeToCurve(TRecOverview& aOverview) {
  const TRecFile* f = Data();
  if (!f) return;
  const TDateTime lo = FBarX->PosLo();
  const TDateTime hi = FBarX->PosHi();
  const int columns = std::max(1, FLoadedPlot.width());
  const double interval = std::max(1, f->Interval());
  const double winSeconds = Seconds(lo, hi);
  // The bucket the overview draws such a window from: the finest with no more than
  // about four buckets per column.
  double bucketSeconds = interval;
  for (int level = 0; level < aOverview.LevelCount(); ++level) {
    const int rows = std::max(1, aOverview.BucketRows(level));
    bucketSeconds = rows * interval;
    if (winSeconds / interval / rows <= 4.0 * columns) break;
  }
  const double gap = 4 * std::max(interval, FTolX) + bucketSeconds;
  const TDateTime width = (hi - lo) / columns;
  FEnvRows = aOverview.RowsSeen();
  FEnvColumns = columns;
  std::vector<TRecOverview::TEnvColumn> env;
  const int n = std::min(static_cast<int>(FCurves.size()), aOverview.ChanCount());
  for (int j = 0; j < n; ++j) {
    TLineSeries* curve = FCurves[static_cast<size_t>(j)];
    aOverview.Envelope(j, lo, hi, columns, env);
    const TRecChan* chan = f->GetRecChan(j);
    const double low = chan ? chan->LimitVal(lifLow) : 0;
    bool broken = true;  // the next stroke is not joined to what came before
    bool any = false;
    TDateTime lastX = 0;
    double lastY = 0;
    for (int c = 0; c < static_cast<int>(env.size()); ++c) {
      const TRecOverview::TEnvColumn& e = env[static_cast<size_t>(c)];
      if (e.Rows == 0) continue;
      const TDateTime x = lo + (c + 0.5) * width;
      if (!e.Cell.HasValue()) {
        if (!broken) curve->AddNullXY(x, low);
        broken = true;
        continue;
      }
      double a = CurveValue(j, e.Cell.Min);
      double b = CurveValue(j, e.Cell.Max);
      // A percent scale of a channel whose range runs downwards swaps the ends.
      if (a > b) std::swap(a, b);
      const bool alone = e.Cell.Breaks > 0;
      if (!broken && (alone || Seconds(lastX, x) > gap)) curve->AddNullXY(x, a);
      if (any && std::fabs(lastY - b) < std::fabs(lastY - a)) std::swap(a, b);
      curve->AddXY(x, a);
      if (b != a) curve->AddXY(x, b);
      any = true;
      lastX = x;
      lastY = b;
      broken = false;
      if (alone) {
        curve->AddNullXY(x, b);
        broken = true;
      }
    }
  }
}

void TTrendView::UpdateBarEnvelope() {
  TRecOverview* overview = FDocMgr ? FDocMgr->ExistingOverview() : nullptr;
  const TRecFile* f = Data();
  const int curve = FocusedCurve();
  const auto [first, last] = FBarX->EnvelopeTrack();
  if (!overview || !f || curve < 0 || last < first || !(FBarX->Max() > FBarX->Min())) {
    if (!FBarX->Envelope().empty()) FBarX->SetEnvelope({});
    FBarEnvRows = -1;
    FBarEnvCurve = -1;
    return;
  }
  FBarEnvRows = overview->RowsSeen();
  FBarEnvCurve = curve;
  std::vector<TRecOverview::TEnvColumn> env;
  // Up to the newest row's time included.
  const TDateTime end = FBarX->Max() + (FBarX->Max() - FBarX->Min()) * 1e-9;
  overview->Envelope(curve, FBarX->Min(), end, last - first + 1, env);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  std::vector<std::pair<double, double>> values(env.size(), {std::nan(""), std::nan("")});
  for (size_t c = 0; c < env.size(); ++c) {
    if (env[c].Rows == 0 || !env[c].Cell.HasValue()) continue;
    double a = CurveValue(curve, env[c].Cell.Min);
    double b = CurveValue(curve, env[c].Cell.Max);
    if (a > b) std::swap(a, b);
    values[c] = {a, b};
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
  // The envelope fills the bar's thickness: its shape, not its scale, tells where
  // things happen. A column no bucket starts in takes its left neighbour's span, so
  // a file of few buckets still shows a continuous band.
  std::vector<TRangeBar::TEnvSpan> spans(env.size(), {std::nan(""), std::nan("")});
  const double range = hi > lo ? hi - lo : 0;
  for (size_t c = 0; c < env.size(); ++c) {
    if (env[c].Rows == 0) {
      if (c > 0) spans[c] = spans[c - 1];
      continue;
    }
    if (std::isnan(values[c].first)) continue;
    if (range > 0)
      spans[c] = {(values[c].first - lo) / range, (values[c].second - lo) / range};
    else
      spans[c] = {0.5, 0.5};
  }
  FBarX->SetEnvelope(std::move(spans));
}

void TTrendView::OverviewTick() {
  TRecOverview* overview = FDocMgr ? FDocMgr->ExistingOverview() : nullptr;
  TRecFile* f = Data();
  if (!overview || !f) {
    FOverviewTimer->stop();
    return;
  }
  const int rows = overview->RowsSeen();
  if (rows != FBarEnvRows || FocusedCurve() != FBarEnvCurve) UpdateBarEnvelope();
  // Not while the window is dragged: the drag's end reloads anyway.
  if (!FBarX->Moving()) {
    const bool envelopes = FEnvColumns > 0;
    const bool grown = envelopes && rows != FEnvRows;
    // A whole-file window of rows that has outgrown the cache turns to the overview.
    const bool outgrown = !envelopes && FWholeFile && !FitsCache(Seconds(FBarX->PosLo(), FBarX->PosHi()));
    if (grown || outgrown) {
      FZoomX = 0;
      RangeToCurve(f);
    }
  }
  // A finished history file's overview no longer changes; an online one grows with
  // its rows.
  if (overview->Finished() && !IsOnline() && rows == FBarEnvRows && (FEnvColumns == 0 || rows == FEnvRows))
    FOverviewTimer->stop();
}

void TTrendView::UpdateTolerances() {
  // One pixel of the plot in time and, per curve, in the units of its own value
  // axis (a ruler may spread a channel far wider than the common axis does).
  const QRect plot = cDataCurve->PlotRect();
  FLoadedPlot = plot.size();
  const double width = std::max(1, plot.width());
  const double height = std::max(1, plot.height());
  FTolX = Seconds(FBarX->PosLo(), FBarX->PosHi()) / width;
  FTolY = std::fabs(cDataCurve->LeftAxis()->Maximum() - cDataCurve->LeftAxis()->Minimum()) / height;
  FTolYs.assign(FCurves.size(), FTolY);
  for (size_t j = 0; j < FCurves.size(); ++j) {
    const TChartAxis* a = FCurves[j]->VertAxis();
    if (a) FTolYs[j] = std::fabs(a->Maximum() - a->Minimum()) / height;
  }
}

void TTrendView::AddRow(int, int aLen, const TChRow* aChRow) {
  const TRecFile* f = Data();
  const TDateTime x = aChRow->Tick;
  const double a = std::max(f ? static_cast<double>(f->Interval()) : 1.0, FTolX);
  const double gap = 4 * a;
  const int n = std::min({aLen, static_cast<int>(FCurves.size()), static_cast<int>(FLastX.size())});
  for (int p = 0; p < n; ++p) {
    TLineSeries* curve = FCurves[static_cast<size_t>(p)];
    const TChPointU& pt = aChRow->cp[p];
    TChPointU& last = FLastY[static_cast<size_t>(p)];
    TDateTime& lastX = FLastX[static_cast<size_t>(p)];
    // 1. A point that would not move the line by a pixel either way is skipped.
    const double tolY = static_cast<size_t>(p) < FTolYs.size() ? FTolYs[static_cast<size_t>(p)] : FTolY;
    if (curve->Count() > 0 && std::fabs(last.Value - pt.Value) < tolY && Seconds(lastX, x) < FTolX) continue;
    // 2. A pause in recording breaks the line.
    if (curve->Count() > 0 && Seconds(lastX, x) > gap) curve->AddNullXY(x, pt.Value);
    if (pt.status & kBreakMask) {
      // 3. No valid value: the line breaks at the channel's lower range limit.
      const TRecChan* chan = f ? f->GetRecChan(p) : nullptr;
      last.Value = chan ? chan->LimitVal(lifLow) : 0;
      last.status = pt.status;
      curve->AddNullXY(x, last.Value);
    } else {
      // 4.
      last = pt;
      curve->AddXY(x, pt.Value);
    }
    lastX = x;
  }
}

// ---------------------------------------------------------------- live rows

double TTrendView::CurveValue(int aCol, double aValue) const {
  if (FY_EU || aCol >= static_cast<int>(FOnLeftAxis.size()) || !FOnLeftAxis[static_cast<size_t>(aCol)]) return aValue;
  const TRecFile* f = Data();
  return f ? f->EUToPCT(aCol, aValue) : aValue;
}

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
    const int left = x < mid ? cDataCurve->width() - ScrollBox1->width() - cDataCurve->MarginRight()
                             : bottom->IStartPos() - 2;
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
  QMetaObject::invokeMethod(this, [this] {
    FLayoutPending = false;
    LayoutInfoBox();
  }, Qt::QueuedConnection);
}

void TTrendView::PostCursorRedraw() {
  // Queued redraws collapse into one.
  if (FCursorPending) return;
  FCursorPending = true;
  QMetaObject::invokeMethod(this, [this] {
    FCursorPending = false;
    if (FX > 0) DrawCursor(FX);
  }, Qt::QueuedConnection);
}

void TTrendView::PostCursorUpdate() {
  if (FUpdatePending) return;
  FUpdatePending = true;
  QMetaObject::invokeMethod(this, [this] {
    FUpdatePending = false;
    if (FTracing) return;
    LayoutInfoBox();
    DrawCursor(FX);
  }, Qt::QueuedConnection);
}

void TTrendView::PostReload() {
  // Queued reloads collapse into one.
  if (FReloadPending) return;
  FReloadPending = true;
  QMetaObject::invokeMethod(this, [this] {
    FReloadPending = false;
    RangeToCurve(Data());
  }, Qt::QueuedConnection);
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
}

void TTrendView::SeriesListChanged(TLineSeries* aSeries) {
  if (aSeries && aSeries->Active()) {
    const auto active = std::count_if(FCurves.begin(), FCurves.end(), [](TLineSeries* c) { return c->Active(); });
    if (active > kMaxActiveCurves) {
      aSeries->SetActive(false);
      ChartListBox1->Refresh();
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

// ---------------------------------------------------------------- output

void TTrendView::Copy() { cDataCurve->CopyToClipboard(); }

void TTrendView::Print(bool aPreview) {
  TRecFile* f = Data();
  QString title;
  if (f) {
    title = ToQ(f->DeviceName() + " " + std::to_string(f->ChanNum()) + TranslateText(" Channels") + " " +
                FormatDateTime("yyyy-mm-dd hh:nn:ss", FBarX->PosLo()) + " -- " +
                FormatDateTime("yyyy-mm-dd hh:nn:ss", FBarX->PosHi()));
  }
  cDataCurve->SetTitleLines({title});
  if (aPreview) {
    QString caption = Tr("Trend print preview");
    if (IsOnline() && FDocMgr->Device()->Parent())
      caption = ToQ(Format("%s %s ", FDocMgr->Device()->Parent()->Name().c_str(), FDocMgr->Device()->Name().c_str())) +
                caption;
    cDataCurve->PrintPreview(this, caption);
  } else {
    cDataCurve->PrintDirect();
  }
}

void TTrendView::PrintLook(bool aOn) {
  // Only the printed copy (printer, PDF, preview page) gets the title, the legend
  // and a white plot; the chart on the screen never changes its look.
  if (aOn) {
    FScreenBackColor = FBackColor;
    FBackColor = 0xFFFFFF;
  } else {
    FBackColor = FScreenBackColor;
  }
  cDataCurve->SetTitleVisible(aOn);
  cDataCurve->SetLegendVisible(aOn);
}

void TTrendView::ChartAfterDraw() {
  ++FStatC.sum;
  const TDateTime now = Now();
  const int minute = DecodeDateTime(now).minute;
  if (minute != FStatC.min) {
    ViewLog(0, Format("chart draw %d", FStatC.sum), lkInfo);
    FStatC = {now, minute, 0};
  }
}

}  // namespace qor::ui
