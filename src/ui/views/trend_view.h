// The trend view: a document's channels as curves over time, with a time window
// chosen on a range bar above the chart, a value window on a bar beside it, up to
// four extra value axes and eight reference lines from the chart configuration, and
// a cursor whose box lists every visible channel's value at one instant. A history
// file is paged through; an online document rolls on its newest 180 intervals.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QSize>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "record/rec_file.h"
#include "ui/views/view_form.h"

class QAction;
class QActionGroup;
class QMenu;
class QTimer;

namespace qor {
class TRecOverview;
class TRowEnvelope;
}  // namespace qor

namespace qor::ui {

class TChart;
class TChartAxis;
class TChartListBox;
class TChanInfoBox;
class TColorLineTool;
class TLineSeries;
class TRangeBar;
class TRulerLineTool;

class TTrendView : public TViewForm {
  Q_OBJECT
 public:
  explicit TTrendView(TRecDocMgr* aDocMgr);
  ~TTrendView() override;

  int GetRow() override;
  void SetRow(int aValue) override;
  void WriteRow(int aRow, const TDataBlock& aData) override;
  void UpdateView() override;
  void Copy() override;
  void Print(bool aPreview) override;
  void SetTimeRange(TDateTime aX1, TDateTime aX2) override;
  bool GetSelectRange(TDateTime& aX1, TDateTime& aX2) override;

  void LoadChartSet();
  void DataToCurve(TRecFile* aFile);
  void RangeToCurve(TRecFile* aFile);
  void SetAllCurveVisible(bool aValue);
  void SetGroupCurveVisible(bool aPrior);
  // The document's OnRollChanged.
  void cRealRollingClick();
  // "&Curve Setting": shows or hides the series list box.
  void ToggleCurveSetting();

  // Paging and the page length (popup menu, Page Up and Page Down keys).
  void PageUp1Click();
  void PageDown1Click();
  void SetSpanMinutes(int aMinutes);
  // "Whole File": the window becomes the whole file and stays so (an online
  // document's grows with its rows) until another length is chosen or the window
  // is moved. Paging keeps the length, so a whole-file window has no page to go to.
  void ShowWholeFile();
  bool WholeFile() const { return FWholeFile; }
  // Enables the page and time-axis items as the popup menu does when it opens.
  void UpdatePopupItems();

  // For the main window and tests.
  TChart* Chart() const { return cDataCurve; }
  TRangeBar* BarX() const { return FBarX; }
  TRangeBar* BarY() const { return FBarY; }
  TChanInfoBox* InfoBox() const { return ScrollBox1; }
  TChartListBox* SeriesListBox() const { return ChartListBox1; }
  TLineSeries* Curve(int i) const;
  int CurveCount() const { return static_cast<int>(FCurves.size()); }
  int Span() const { return FSpan; }
  TDateTime CursorTime() const { return FX; }
  QMenu* PopupMenu() const { return miHC7; }
  // The time-axis item of n minutes, and the page items.
  QAction* TimeAxisItem(int aMinutes) const;
  QAction* WholeFileItem() const { return FWholeFileItem; }
  // True when a window of aSeconds fits the block cache: its curves are drawn from
  // its rows through the point filter. A longer window is drawn as min/max
  // envelopes per pixel column: of its own rows, read on a worker thread and drawn
  // as they come in, or of the document's overview once it is built and its
  // buckets are finer than a column.
  bool FitsCache(double aSeconds) const;
  // The pixel columns of the envelopes the curves hold now; 0 while they hold rows.
  int EnvelopeColumns() const { return FEnvColumns; }
  // True while the envelopes are those of the window's own rows (not the overview's).
  bool EnvelopeFromRows() const { return FEnvFromRows; }
  // True while the rows of such a window are still being read; the curves show the
  // columns read so far.
  bool Loading() const { return FEnvFromRows && !FRowEnvDone; }
  // The curve whose whole-file envelope the time bar shows: the series list box's
  // current line when its curve is shown, else the first shown curve; -1 when none.
  int FocusedCurve() const;
  QAction* PageUpItem() const { return FPageUp; }
  QAction* PageDownItem() const { return FPageDown; }
  // Chart redraws counted since the last report (the redraw statistics).
  int RedrawCount() const { return FStatC.sum; }
  // Test hook: reloads of the curves' points so far (each rebuilds every curve).
  int CurveLoads() const { return FCurveLoads; }

 protected:
  // The time bar's new size gets its envelope anew.
  bool eventFilter(QObject* aObject, QEvent* aEvent) override;

 private:
  // At most this many curves are active at once.
  static constexpr int kMaxActiveCurves = 30;
  // Rows an online window shows while rolling: the newest 180 intervals.
  static constexpr int kRollRows = 180;
  static double Seconds(TDateTime a, TDateTime b) { return (b - a) * kSecPerDay; }

  struct TStat {
    TDateTime t0 = 0;
    int min = 0;
    int sum = 0;
  };

  TRecFile* Data() const;
  bool IsOnline() const;
  // The document's overview, started on first use; null without a document.
  TRecOverview* Overview() const;
  // Fills the curves with the overview's envelopes of the current window.
  void EnvelopeToCurve(TRecOverview& aOverview);
  // The document's overview when it is built and its buckets are finer than a
  // pixel column of a window of aSeconds; otherwise null (the rows are read).
  TRecOverview* FinerOverview(double aSeconds) const;
  // Starts reading the current window's rows into envelopes per pixel column.
  void StartRowEnvelope(TRecFile& aFile);
  // The reading's notifications: the curves are drawn again as the rows come in
  // (at a steady pace) and once more at the end.
  void RowEnvelopeNotify(const TRowEnvelope* aEnv, int aCode);
  // Fills the curves with the row envelopes read so far.
  void RowEnvelopeToCurve();
  // The time bar's picture: the whole file's envelope of the focused curve.
  void UpdateBarEnvelope();
  // Throttled follow-up of a growing overview (a build under way, live rows).
  void OverviewTick();
  void BuildPopupMenu();
  void BarXChange();
  void BarYChange();
  void AddRow(int aRow, int aLen, const TChRow* aChRow);
  // The point filter's tolerances for the current window and plot size.
  void UpdateTolerances();
  // The printed copy's look on (title, legend, white plot) or off again.
  void PrintLook(bool aOn);
  void SyncVisible();
  void SeriesListChanged(TLineSeries* aSeries);
  void DrawCursor(TDateTime x);
  void LayoutInfoBox();
  void ApplyTimeWindow();
  // The bottom axis's label format for the current window (below).
  void ApplyTimeFormat();
  // The value axis and its bar fitted to the channels shown (CalcChansRange).
  void FitValueAxis(TRecFile* aFile);
  // The status bar says that no more curves than kMaxActiveCurves are drawn.
  void SayCurveLimit();
  // The coalesced messages of the view: each is queued at most once at a time.
  void PostCursorLayout();
  void PostCursorRedraw();
  void PostCursorUpdate();
  void PostReload();
  void ChartMouseDown(QMouseEvent* event);
  void ChartMouseMove(QMouseEvent* event);
  void ChartMouseUp(QMouseEvent* event);
  void ChartAfterDraw();
  void ShowPopup(const QPoint& globalPos);
  // An online file's channel value as drawn: percent of its range on the common
  // axis when the curves are in percent (live rows arrive in engineering units).
  double CurveValue(int aCol, double aValue) const;

  TChart* cDataCurve = nullptr;
  TColorLineTool* ChartTool1 = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  TChartListBox* ChartListBox1 = nullptr;
  QMenu* miHC7 = nullptr;
  QAction* FPageUp = nullptr;
  QAction* FPageDown = nullptr;
  QAction* FCurveSetting = nullptr;
  std::vector<std::pair<int, QAction*>> FTimeAxisItems;
  QAction* FWholeFileItem = nullptr;
  bool FWholeFile = false;
  // The label format of the time axis from the settings.
  std::string FXFormat = "hh:mm:ss";
  QTimer* FOverviewTimer = nullptr;
  int FEnvColumns = 0;
  // The envelopes of a window's own rows, while the curves hold them.
  std::unique_ptr<TRowEnvelope> FRowEnv;
  bool FEnvFromRows = false;
  bool FRowEnvDone = false;
  QElapsedTimer FRowEnvDrawn;
  // Rows the overview had taken in when the curves' envelopes and the bar's were made.
  int FEnvRows = -1;
  int FBarEnvRows = -1;
  int FBarEnvCurve = -1;

  TRulerLineTool* FRulerLine = nullptr;
  TChanInfoBox* ScrollBox1 = nullptr;
  TRangeBar* FBarX = nullptr;
  TRangeBar* FBarY = nullptr;
  int FShowIdx = -1;
  TDateTime FX = 0;
  bool FTracing = false;
  bool FUpdating = false;
  double FTolX = 0;
  double FTolY = 0;
  // FTolY per curve, in the units of the curve's own value axis.
  std::vector<double> FTolYs;
  // The plot size the curves' points were filtered for.
  QSize FLoadedPlot;
  int FCurveLoads = 0;
  uint32_t FScreenBackColor = 0;
  std::vector<TDateTime> FLastX;
  std::vector<TChPointU> FLastY;
  bool FY_EU = true;
  uint32_t FBackColor = 0;
  double FZoomX = 0;
  int FSpan = 3600;
  std::array<TChartAxis*, 5> FVertAxes{};
  TStat FStatC;

  std::vector<TLineSeries*> FCurves;
  // Channels drawn against the common (left) axis: in percent when the curves are.
  std::vector<bool> FOnLeftAxis;
  bool FLayoutPending = false;
  bool FCursorPending = false;
  bool FUpdatePending = false;
  bool FReloadPending = false;
};

}  // namespace qor::ui
