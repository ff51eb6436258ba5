// The trend view's drawing: the full rebuild (chart settings, curves, default
// window), the curves' points for the current window (rows through the point
// filter, or min/max envelopes per pixel column), the time bar's envelope, and the
// printed and copied chart. What the user drives (menu, window, paging, cursor,
// visibility, live rows) is in trend_view.cpp.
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
#include "record/row_envelope.h"
#include "ui/chart/chart.h"
#include "ui/chart/chart_list_box.h"
#include "ui/chart/chart_tools.h"
#include "ui/chart/ruler_line_tool.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"
#include "ui/views/chan_info_box.h"
#include "ui/views/range_bar.h"
#include "ui/views/trend_view.h"

namespace qor::ui {

namespace {

// A window's envelopes are drawn again at most this often (milliseconds) while its
// rows are being read.
constexpr int kEnvelopeRedrawMs = 200;

}  // namespace

// ---------------------------------------------------------------- rebuild

void TTrendView::UpdateView() {
  if (FDocMgr && FDocMgr->IsReal()) FBarX->SetOptions(FBarX->Options() | rboLoLock | rboHiLock);
  // New settings (Display Setting's OK) redraw a history file where the user has it:
  // the window and the cursor stay. The first fill, and an online view that rolls,
  // start from the default window.
  const bool keep = !FCurves.empty() && !IsOnline() && !FWholeFile;
  const TDateTime lo = FBarX->PosLo();
  const TDateTime hi = FBarX->PosHi();
  const TDateTime x = FX;
  LoadChartSet();
  DataToCurve(Data());
  if (keep && hi > lo && !FCurves.empty()) {
    SetTimeRange(lo, hi);
    FX = x;
  }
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
  // 1. A fresh set of curves; rows still being read for the old ones are read no further.
  FRowEnv.reset();
  FEnvFromRows = false;
  FEnvColumns = 0;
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
  FitValueAxis(aFile);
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

void TTrendView::FitValueAxis(TRecFile* aFile) {
  double vmin = 0;
  double vmax = 100;
  aFile->CalcChansRange(vmin, vmax);
  if (!(vmax > vmin)) vmax = vmin + 1;
  cDataCurve->LeftAxis()->SetMinMax(vmin, vmax);
  FTolY = (vmax - vmin) / std::max(1, cDataCurve->PlotRect().height());
  FBarY->InitRange(vmax, vmin, vmax, vmin, vmax - vmin);
  FBarY->update();
  cDataCurve->Invalidate();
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
  // Rows still being read for another window are read no further.
  FRowEnv.reset();
  FEnvFromRows = false;
  for (TLineSeries* c : FCurves) c->Clear();
  std::fill(FLastX.begin(), FLastX.end(), 0);
  UpdateTolerances();
  // A window the cache holds is drawn from its rows through the point filter. A
  // longer one is drawn as envelopes per pixel column: from the overview where its
  // buckets are finer than a column, else from the window's own rows, read on a
  // worker thread beside the cache (paging every block of a long window through
  // the cache would stall the event loop and evict what the other views hold).
  const bool fits = FitsCache(winSeconds);
  TRecOverview* overview = fits ? nullptr : FinerOverview(winSeconds);
  const bool streamed = !fits && !overview;
  FEnvColumns = 0;
  // The overview's envelopes are painted as bands; the rows' own are stroked, a
  // vertical stroke per column: the same pixels, and for a day of noisy channels
  // some seventy times cheaper than filling their bands.
  for (TLineSeries* c : FCurves) {
    c->SetBand(overview != nullptr);
    c->BeginUpdate();
  }
  try {
    if (overview)
      EnvelopeToCurve(*overview);
    else if (streamed)
      StartRowEnvelope(*aFile);
    else
      aFile->IterateData1([this](int aRow, int aLen, const TChRow* aChRow) { AddRow(aRow, aLen, aChRow); },
                          FBarX->PosLo(), FBarX->PosHi(), 1, FY_EU);
  } catch (const std::exception& e) {
    FRowEnv.reset();
    FEnvFromRows = false;
    FEnvColumns = 0;
    ViewLog(21834, Format("RangeToCurve: %s", e.what()), lkError);
  }
  for (TLineSeries* c : FCurves) c->EndUpdate();
}

TRecOverview* TTrendView::FinerOverview(double aSeconds) const {
  TRecOverview* overview = FDocMgr ? FDocMgr->ExistingOverview() : nullptr;
  const TRecFile* f = Data();
  if (!overview || !f || !overview->Finished() || overview->LevelCount() == 0) return nullptr;
  const double bucketSeconds = static_cast<double>(overview->BucketRows(0)) * std::max(1, f->Interval());
  const double columnSeconds = aSeconds / std::max(1, FLoadedPlot.width());
  return bucketSeconds <= columnSeconds ? overview : nullptr;
}

namespace {

// One curve from the columns of an envelope: per pixel column a vertical stroke
// from the column's smallest to its largest value, joined to the next column's
// stroke. Each stroke starts at the end nearer the previous one, so the joins stay
// short. A column no row or bucket falls in is passed over: the line joins its
// neighbours. A column whose rows are all breaks is a gap. A column with breaks
// and values shows its stroke on its own, joined to neither neighbour, so even a
// short run of breaks in a month stays visible as a notch. A pause in recording
// longer than aGap seconds breaks the line as well. aValue gives a value as the
// curve draws it; aLow is where a break is placed (the channel's lower limit).
template <class TValue>
void ColumnsToCurve(TLineSeries& aCurve, const std::vector<TRecOverview::TEnvColumn>& aEnv, TDateTime aLo,
                    TDateTime aWidth, double aGap, double aLow, const TValue& aValue) {
  bool broken = true;  // the next stroke is not joined to what came before
  bool any = false;
  TDateTime lastX = 0;
  double lastY = 0;
  for (int c = 0; c < static_cast<int>(aEnv.size()); ++c) {
    const TRecOverview::TEnvColumn& e = aEnv[static_cast<size_t>(c)];
    if (e.Rows == 0) continue;
    const TDateTime x = aLo + (c + 0.5) * aWidth;
    if (!e.Cell.HasValue()) {
      if (!broken) aCurve.AddNullXY(x, aLow);
      broken = true;
      continue;
    }
    double a = aValue(e.Cell.Min);
    double b = aValue(e.Cell.Max);
    // A percent scale of a channel whose range runs downwards swaps the ends.
    if (a > b) std::swap(a, b);
    const bool alone = e.Cell.Breaks > 0;
    if (!broken && (alone || (x - lastX) * kSecPerDay > aGap)) aCurve.AddNullXY(x, a);
    if (any && std::fabs(lastY - b) < std::fabs(lastY - a)) std::swap(a, b);
    aCurve.AddXY(x, a);
    if (b != a) aCurve.AddXY(x, b);
    any = true;
    lastX = x;
    lastY = b;
    broken = false;
    if (alone) {
      aCurve.AddNullXY(x, b);
      broken = true;
    }
  }
}

}  // namespace

// An envelope is drawn as the decimated line of the same window would be (see
// ColumnsToCurve); a pause in recording longer than four pixels' worth of time
// (plus a bucket, the resolution of the overview) breaks the line. The curves hold
// these points as bands (TLineSeries::SetBand): the same pixels, painted as filled
// areas instead of one stroke per column.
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
    aOverview.Envelope(j, lo, hi, columns, env);
    const TRecChan* chan = f->GetRecChan(j);
    ColumnsToCurve(*FCurves[static_cast<size_t>(j)], env, lo, width, gap, chan ? chan->LimitVal(lifLow) : 0,
                   [this, j](double v) { return CurveValue(j, v); });
  }
}

void TTrendView::StartRowEnvelope(TRecFile& aFile) {
  const int columns = std::max(1, FLoadedPlot.width());
  FEnvColumns = columns;
  FEnvRows = -1;
  FEnvFromRows = true;
  FRowEnvDone = false;
  FRowEnv = std::make_unique<TRowEnvelope>(aFile, FBarX->PosLo(), FBarX->PosHi(), columns);
  const TRowEnvelope* env = FRowEnv.get();
  FRowEnvDrawn.start();
  FRowEnv->Start([this, env](int aCode, int) { RowEnvelopeNotify(env, aCode); });
}

void TTrendView::RowEnvelopeNotify(const TRowEnvelope* aEnv, int aCode) {
  // Notifications of a reading that was replaced are not this picture's.
  if (!aEnv || aEnv != FRowEnv.get()) return;
  if (aCode == kProgressFinished) {
    FRowEnvDone = true;
    if (const std::string error = FRowEnv->ErrorMessage(); !error.empty())
      ViewLog(21835, Format("RangeToCurve: %s", error.c_str()), lkError);
    RowEnvelopeToCurve();
    return;
  }
  if (aCode == kProgressPosition && FRowEnvDrawn.elapsed() >= kEnvelopeRedrawMs) {
    RowEnvelopeToCurve();
    FRowEnvDrawn.restart();
  }
}

// The same drawing as the overview's, from the window's own rows: the extremes of
// each column are those of its rows, and a pause longer than four pixels' worth of
// time (plus a row) breaks the line.
void TTrendView::RowEnvelopeToCurve() {
  const TRecFile* f = Data();
  if (!f || !FRowEnv) return;
  const TRowEnvelope& e = *FRowEnv;
  const double interval = std::max(1, f->Interval());
  const double gap = 4 * std::max(interval, FTolX) + interval;
  const TDateTime width = (e.Hi() - e.Lo()) / e.Columns();
  std::vector<TRecOverview::TEnvColumn> env;
  const int n = std::min(static_cast<int>(FCurves.size()), e.ChanCount());
  for (TLineSeries* c : FCurves) {
    c->Clear();
    c->BeginUpdate();
  }
  for (int j = 0; j < n; ++j) {
    // Only the curves shown take points (a file of 145 channels shows 30 at most);
    // one switched on later is filled then from the same columns (SyncVisible).
    if (!FCurves[static_cast<size_t>(j)]->Active()) continue;
    e.Envelope(j, env);
    const TRecChan* chan = f->GetRecChan(j);
    ColumnsToCurve(*FCurves[static_cast<size_t>(j)], env, e.Lo(), width, gap, chan ? chan->LimitVal(lifLow) : 0,
                   [this, j](double v) { return CurveValue(j, v); });
  }
  for (TLineSeries* c : FCurves) c->EndUpdate();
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
    const double window = Seconds(FBarX->PosLo(), FBarX->PosHi());
    const bool envelopes = FEnvColumns > 0;
    // The overview's envelopes follow its growth.
    const bool grown = envelopes && !FEnvFromRows && rows != FEnvRows;
    // The rows' envelopes of a window that has moved on since they were read (an
    // online whole-file window grows with its rows) are read again once the last
    // reading is done...
    const bool moved =
        FEnvFromRows && FRowEnvDone && FRowEnv && (FRowEnv->Lo() != FBarX->PosLo() || FRowEnv->Hi() != FBarX->PosHi());
    // ...and give way to the overview once it is built with buckets finer than a column.
    const bool finer = FEnvFromRows && FinerOverview(window) != nullptr;
    // A whole-file window of rows that has outgrown the cache turns to envelopes.
    const bool outgrown = !envelopes && FWholeFile && !FitsCache(window);
    if (grown || moved || finer || outgrown) {
      FZoomX = 0;
      RangeToCurve(f);
    }
  }
  // A finished history file's overview no longer changes; an online one grows with
  // its rows.
  if (overview->Finished() && !IsOnline() && rows == FBarEnvRows &&
      (FEnvColumns == 0 || FEnvFromRows || rows == FEnvRows))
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

// ---------------------------------------------------------------- values as drawn

double TTrendView::CurveValue(int aCol, double aValue) const {
  if (FY_EU || aCol >= static_cast<int>(FOnLeftAxis.size()) || !FOnLeftAxis[static_cast<size_t>(aCol)]) return aValue;
  const TRecFile* f = Data();
  return f ? f->EUToPCT(aCol, aValue) : aValue;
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
    ViewLog(0, Format("chart draw %d", FStatC.sum), lkDebug);
    FStatC = {now, minute, 0};
  }
}

}  // namespace qor::ui
