// The polar view: one channel of a document drawn like a circular chart recorder's
// disc. One revolution is one time span (an hour at first); the angle is the time
// since the revolution's start and the radius the channel's value. A list at the
// left holds the visible channels (a click draws one); a cursor on the circle reads
// the time and value under it. Online, live rows extend the curve round the circle
// while the oldest points beyond one revolution are dropped.
#pragma once

#include <QPoint>
#include <functional>
#include <utility>
#include <vector>

#include "record/rec_file.h"
#include "ui/chart/chart_tools.h"
#include "ui/chart/polar_series.h"
#include "ui/views/view_form.h"

class QAction;
class QListWidget;
class QMenu;
class QSplitter;

namespace qor::ui {

class TChart;

// The view's polar series: the circle's pixel radius and the revolution it shows.
// Its angle labels are the times at their angles.
class TPolarSeries : public TCustomPolarSeries {
 public:
  TPolarSeries();
  // Half the smaller of the chart's client width and height.
  void CalcMaxRadius();
  // The time at label angle a (clockwise measure, degrees): a point's angle runs
  // the other way, so the label at a shows the time of the points beneath it.
  TDateTime AngleToTime(double a) const;
  // The angle of time t on the circle (may exceed 360 for live rows past the end).
  double TimeToAngle(TDateTime t) const;

  int FMaxRadius = 0;
  TDateTime StartTime = 0;
  int FSpan = 3600;
};

// The program's own cursor of the polar chart: a point set by releasing the mouse
// button inside the plot (it neither follows the mouse nor snaps to points), drawn
// as a circle through the point (style 0), a radius through it (1) or both (2).
class TPolarCursorTool : public TChartTool {
 public:
  int Style = 1;
  // Called with the cursor point whenever it changes (and by DoChange).
  std::function<void(const QPoint&)> OnChange;

  // The cursor point: the circle's centre until the first click.
  QPoint Point() const;
  void SetPoint(const QPoint& aPoint);
  void DoChange();

  void AfterSeries(QPainter& p) override;
  bool MouseDown(QMouseEvent* e) override;
  bool MouseMove(QMouseEvent* e) override;
  bool MouseUp(QMouseEvent* e) override;

 private:
  TCustomPolarSeries* Polar() const;
  QPoint FPoint;
  bool FPointSet = false;
};

class TPolarView : public TViewForm {
  Q_OBJECT
 public:
  explicit TPolarView(TRecDocMgr* aDocMgr);
  ~TPolarView() override;

  void ExecEvt(int aEvt) override;
  void WriteRow(int aRow, const TDataBlock& aData) override;
  void UpdateView() override;
  void Copy() override;
  void Print(bool aPreview) override;
  void SetTimeRange(TDateTime aX1, TDateTime aX2) override;
  bool GetSelectRange(TDateTime& aX1, TDateTime& aX2) override;

  int ChIdx() const { return FChIdx; }
  void DrawChannel(TRecFile* aFile, int aIndex);
  void LoadPoints(TRecFile* aFile);
  // The revolution's first look at the file (the view being shown, or sampling
  // having started for an online document).
  void FormShow();

  // Popup menu items.
  void PageUp1Click();
  void PageDown1Click();
  void SetSpanHours(int aHours);
  // "&Hide Channel": the channel visibility dialog, modal.
  void HideChannelClick();
  // Enables the items as the popup menu does when it opens.
  void UpdatePopupItems();

  // For the main window and tests.
  TChart* Chart() const { return Chart1; }
  TPolarSeries* Series() const { return Series1; }
  TPolarCursorTool* Cursor() const { return FCursor; }
  QString CursorHintText() const;
  QListWidget* ListBox() const { return ListBox1; }
  // The column of each line of the channel list.
  std::vector<int> ListedChannels() const;
  int MaxRows() const { return FMaxRows; }
  TDateTime StartTime() const { return Series1->StartTime; }
  int Span() const { return Series1->FSpan; }
  QMenu* PopupMenu() const { return PopupMenu1; }
  QAction* TimeAxisItem(int aHours) const;
  QAction* PageUpItem() const { return FPageUp; }
  QAction* PageDownItem() const { return FPageDown; }
  // The cursor text for a pixel of the chart (what CursorHint shows).
  QString CursorText(const QPoint& aPoint);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TRecFile* Data() const;
  bool IsOnline() const;
  void BuildPopupMenu();
  void FillChannelList();
  void ListBox1Click(int aLine);
  void AddPolarRow(int aRow, int aLen, const TChRow* aChRow);
  // Pixel of (angle, value) on a circle of radius FMaxRadius, for the point filter.
  QPoint PolarPixel(double aAngle, double aValue) const;
  void CursorChange(const QPoint& aPoint);

  TChart* Chart1 = nullptr;
  TPolarSeries* Series1 = nullptr;
  TAnnotationTool* CursorHint = nullptr;
  QListWidget* ListBox1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* FPageUp = nullptr;
  QAction* FPageDown = nullptr;
  std::vector<std::pair<int, QAction*>> FTimeAxisItems;

  TPolarCursorTool* FCursor = nullptr;
  int FChIdx = 0;
  int FMaxRows = 0;
  int FLastX = 0;
  int FLastY = 0;
  bool FChartInited = false;
  // The radius the point filter of the last load worked with: a larger circle
  // reloads the points (coalesced), so no detail is lost to a smaller window.
  int FFilterRadius = 0;
  bool FReloadPending = false;
  // The circle's colour: the views' background colour of the display settings.
  uint32_t FBackColor = 0;  // $00BBGGRR
};

}  // namespace qor::ui
