// The trend view on history and online documents: curves, the curve limit, group
// stepping, the time-axis items and paging, rolling and live rows, and the channel
// visibility dialog.
#include <QListWidget>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <memory>
#include <tuple>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/main_frame.h"
#include "doc/qor_cfg.h"
#include "doc/range_checks.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/chart/chart.h"
#include "ui/chart/chart_list_box.h"
#include "ui/chart/chart_series.h"
#include "ui/dialogs/chan_set.h"
#include "ui/dialogs/view_set_dialog.h"
#include "ui/views/chan_info_box.h"
#include "ui/views/range_bar.h"
#include "ui/views/trend_view.h"
#include "ui/views/view_host.h"
#include "ui_events.h"
#include "view_fixtures.h"

using namespace qor;
using namespace qor::ui;

namespace {

TDateTime Sec(double s) { return s * kOneSecond; }

// A document of a sample file, shown in its trend view; with `device` it is an
// online document, rolling.
using TShown = test::TShownView<TTrendView>;
TShown Show(const std::string& file, TRecDevice* device = nullptr, std::function<void(TRecFile*)> prepare = {}) {
  return test::ShowView<TTrendView>(file, cvkTrend, 1000, 600, {[&](TRecDocMgr* doc) {
                                      if (device) {
                                        doc->SetDevice(device);
                                        doc->SetIsReal(true);
                                        doc->SetIsRoll(true);
                                      }
                                      if (prepare) prepare(doc->Data());
                                    }});
}

std::vector<bool> ActiveCurves(const TTrendView* v) {
  std::vector<bool> on;
  for (int i = 0; i < v->CurveCount(); ++i) on.push_back(v->Curve(i)->Active());
  return on;
}

// Every point of every curve: time, value and whether it breaks the line.
using TPoints = std::vector<std::tuple<double, double, bool>>;
std::vector<TPoints> CurvePoints(const TTrendView* v) {
  std::vector<TPoints> all;
  for (int i = 0; i < v->CurveCount(); ++i) {
    TPoints pts;
    const TLineSeries* c = v->Curve(i);
    for (int k = 0; k < c->Count(); ++k) pts.emplace_back(c->X(k), c->Y(k), c->IsNull(k));
    all.push_back(std::move(pts));
  }
  return all;
}

using test::MouseOn;
using test::Settle;

// Rows of the file whose time lies within the chart's visible window.
int RowsInWindow(TTrendView* v, TRecFile* f) {
  TDateTime lo = 0, hi = 0;
  v->GetSelectRange(lo, hi);
  int n = 0;
  for (int r = 0; r < f->RowCount(); ++r) {
    const TDateTime t = f->RowTime(r);
    if (t >= lo - Sec(0.001) && t <= hi + Sec(0.001)) ++n;
  }
  return n;
}

// The main frame's notice line, as the views reach it.
class TNoticeFrame : public IMainFrame {
 public:
  TNoticeFrame() : former_(&MainFrame()) { SetMainFrame(this); }
  ~TNoticeFrame() override { SetMainFrame(former_); }
  TRecDocMgr* ActiveDoc() const override { return former_->ActiveDoc(); }
  void SetActiveDoc(TRecDocMgr* aDoc) override { former_->SetActiveDoc(aDoc); }
  void UpdateActions() override {}
  void UpdateDocStatus() override {}
  void ShowNotice(const std::string& aText) override { notices.push_back(aText); }
  std::vector<std::string> notices;

 private:
  IMainFrame* former_;
};

}  // namespace

class TrendViewTest : public QObject {
  Q_OBJECT
  test::TViewTestEnv env_;

 private slots:
  void initTestCase() { env_.Start<TTrendView>(cvkTrend); }
  void cleanupTestCase() { env_.Stop(); }
  void init() { AppState().CacheNum = 8; }

  void CurvesFollowTheChannels() {
    const std::string file = env_.Sample("curves.NHD", hfkNHD, 8, 5000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    QCOMPARE(s.view->CurveCount(), 8);
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(s.view->Curve(i)->Title(), QString::fromStdString(f->GetRecChan(i)->ChName()));
      QCOMPARE(s.view->Curve(i)->Active(), f->GetRecChan(i)->Visible());
    }
    // The first page of a history file: one hour from its start.
    QCOMPARE(s.view->BarX()->PosLo(), f->StartTime());
    QVERIFY(std::fabs((s.view->BarX()->PosHi() - f->StartTime()) - Sec(3600)) < Sec(0.01));
    QCOMPARE(RowsInWindow(s.view, f), 3601);
    QTRY_VERIFY(s.view->Curve(0)->Count() > 0);
    delete s.view;  // the last view frees its history document
    QVERIFY(DocList().empty());
  }

  void GroupSteppingOverSixCurves() {
    const std::string file = env_.Sample("six.NHD", hfkNHD, 6, 100);
    TShown s = Show(file);
    using V = std::vector<bool>;
    s.view->SetGroupCurveVisible(false);
    QCOMPARE(ActiveCurves(s.view), V({true, true, true, true, false, false}));
    s.view->SetGroupCurveVisible(false);
    QCOMPARE(ActiveCurves(s.view), V({true, true, false, false, true, true}));
    s.view->SetAllCurveVisible(true);
    s.view->SetGroupCurveVisible(true);
    QCOMPARE(ActiveCurves(s.view), V({false, false, true, true, true, true}));
    // Channels follow their curves.
    QVERIFY(!s.doc->Data()->GetRecChan(0)->Visible());
    QVERIFY(s.doc->Data()->GetRecChan(5)->Visible());
    delete s.view;
  }

  void AtMostThirtyCurvesAreActive() {
    const std::string file = env_.Sample("forty.UHD", hfkUHD, 40, 100);
    TShown s = Show(file, nullptr, [](TRecFile* f) {
      for (int i = 0; i < f->ColCount(); ++i) f->GetRecChan(i)->SetVisible(true);
    });
    const auto on = ActiveCurves(s.view);
    QCOMPARE(std::count(on.begin(), on.end(), true), 30L);
    for (int i = 30; i < 40; ++i) {
      QVERIFY(!s.view->Curve(i)->Active());
      QVERIFY(!s.doc->Data()->GetRecChan(i)->Visible());
    }
    // Switching one more on in the series list box is refused...
    QListWidget* list = s.view->SeriesListBox();
    list->item(35)->setCheckState(Qt::Checked);
    QVERIFY(!s.view->Curve(35)->Active());
    QCOMPARE(list->item(35)->checkState(), Qt::Unchecked);
    // ...until another is switched off.
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(35)->setCheckState(Qt::Checked);
    QVERIFY(s.view->Curve(35)->Active());
    QVERIFY(s.doc->Data()->GetRecChan(35)->Visible());
    delete s.view;
  }

  // Show All on more channels than curves are drawn says so, as does switching on
  // one curve too many; the value axis takes in the curves Show All brings in.
  void ShowAllOnManyChannelsSaysWhatItShows() {
    const std::string file = env_.Sample("many.NHD", hfkNHD, 145, 200);
    TShown s = Show(file, nullptr, [](TRecFile* f) {
      for (int i = 0; i < f->ColCount(); ++i) f->GetRecChan(i)->SetVisible(i == 0);
    });
    TRecFile* f = s.doc->Data();
    TNoticeFrame frame;
    double lo0 = 0, hi0 = 0;
    f->CalcChansRange(lo0, hi0);
    QCOMPARE(s.view->Chart()->LeftAxis()->Minimum(), lo0);
    s.view->SetAllCurveVisible(true);
    const auto on = ActiveCurves(s.view);
    QCOMPARE(std::count(on.begin(), on.end(), true), 30L);
    const std::string limit = "At most 30 curves are shown at once; switch one off to show another.";
    QCOMPARE(frame.notices, std::vector<std::string>{limit});
    // The axis spans the 30 channels shown (their scales differ from the first's).
    double lo = 0, hi = 0;
    f->CalcChansRange(lo, hi);
    QVERIFY(lo != lo0 || hi != hi0);
    QCOMPARE(s.view->Chart()->LeftAxis()->Minimum(), lo);
    QCOMPARE(s.view->Chart()->LeftAxis()->Maximum(), hi);
    // The 31st ticked in the series list box: refused, and said.
    frame.notices.clear();
    s.view->SeriesListBox()->item(40)->setCheckState(Qt::Checked);
    QVERIFY(!s.view->Curve(40)->Active());
    QCOMPARE(frame.notices, std::vector<std::string>{limit});
    delete s.view;
  }

  // Display Setting's OK redraws the trend with the new settings where the user has
  // it: the window and the cursor stay.
  void DisplaySettingKeepsTheWindowAndTheCursor() {
    const std::string file = env_.Sample("keep.NHD", hfkNHD, 2, 20000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->SetRow(12000);
    const TDateTime lo = s.view->BarX()->PosLo(), hi = s.view->BarX()->PosHi(), x = s.view->CursorTime();
    QVERIFY(lo > f->StartTime());
    QCOMPARE(x, f->RowTime(12000));
    {
      TViewSet dlg([] { UpdateAllViews(); });
      dlg.show();
      dlg.accept();
    }
    QCOMPARE(s.view->BarX()->PosLo(), lo);
    QCOMPARE(s.view->BarX()->PosHi(), hi);
    QCOMPARE(s.view->Chart()->BottomAxis()->Minimum(), lo);
    QCOMPARE(s.view->Chart()->BottomAxis()->Maximum(), hi);
    QCOMPARE(s.view->CursorTime(), x);
    QCOMPARE(s.view->GetRow(), 12000);
    delete s.view;
  }

  void TimeAxisItemsBeyondTheCacheAreOffered() {
    const std::string file = env_.Sample("long.NHD", hfkNHD, 2, 100000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->UpdatePopupItems();
    // 1-second rows, 8 blocks of 1024 rows: 8192 rows fit, yet every length is
    // offered; a longer page is drawn from its rows, read beside the cache.
    for (int minutes : {5, 15, 60, 240, 480, 720, 1440})
      QVERIFY2(s.view->TimeAxisItem(minutes)->isEnabled(), qPrintable(QString::number(minutes)));
    QVERIFY(s.view->FitsCache(3600));
    QVERIFY(!s.view->FitsCache(4 * 3600));
    s.view->TimeAxisItem(1440)->trigger();
    Settle(s.view);
    QVERIFY(std::fabs((s.view->BarX()->PosHi() - s.view->BarX()->PosLo()) - Sec(86400)) < Sec(0.01));
    QVERIFY(s.view->EnvelopeFromRows());
    QTRY_VERIFY_WITH_TIMEOUT(!s.view->Loading(), 120000);
    // The curves reach across the whole day, first minute and last.
    const TLineSeries* c = s.view->Curve(0);
    QVERIFY(c->Count() > 0);
    QVERIFY(c->X(0) - s.view->BarX()->PosLo() < Sec(60));
    QVERIFY(s.view->BarX()->PosHi() - c->X(c->Count() - 1) < Sec(60));
    // A larger cache takes effect at once: the same day is drawn from its rows.
    AppState().CacheNum = 99;
    QVERIFY(s.view->FitsCache(86400));
    s.view->SetTimeRange(f->StartTime(), f->StartTime() + Sec(86400));
    Settle(s.view);
    QCOMPARE(s.view->EnvelopeColumns(), 0);
    QVERIFY(!s.view->EnvelopeFromRows());
    delete s.view;
  }

  void TheRangeSettingsCutOffFitsTheCache() {
    const std::string file = env_.Sample("cut.NHD", hfkNHD, 2, 20000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    // Range Setting with an end beyond the cache, its cut-off taken.
    TDateTime end = f->StartTime() + Sec(5 * 3600);
    std::string step = "1";
    int interval = 0;
    const TInputCheck r =
        CheckRangeSetting(SpanOf(*f), f->StartTime(), end, step, interval, [](const std::string&) { return true; });
    QVERIFY(r.Ok);
    s.view->SetTimeRange(f->StartTime(), end);
    Settle(s.view);
    // The window holds just what the cache holds and is drawn from its rows.
    QCOMPARE(RowsInWindow(s.view, f), 8 * 1024);
    QCOMPARE(s.view->EnvelopeColumns(), 0);
    QVERIFY(s.view->Curve(0)->Count() > 0);
    delete s.view;
  }

  void PagingThroughAFile() {
    const std::string file = env_.Sample("pages.NHD", hfkNHD, 2, 10000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageUpItem()->isEnabled());
    QVERIFY(s.view->PageDownItem()->isEnabled());
    s.view->PageDown1Click();
    QVERIFY(std::fabs(s.view->BarX()->PosLo() - (f->StartTime() + Sec(3600))) < Sec(0.01));
    s.view->PageDown1Click();
    s.view->PageDown1Click();
    // The last page ends at the file's end and keeps its length.
    QCOMPARE(s.view->BarX()->PosHi(), f->EndTime());
    QVERIFY(std::fabs(s.view->BarX()->PosLo() - (f->EndTime() - Sec(3600))) < Sec(0.01));
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageDownItem()->isEnabled());
    QVERIFY(s.view->PageUpItem()->isEnabled());
    // 15 minutes from the window start.
    s.view->SetSpanMinutes(15);
    QVERIFY(std::fabs((s.view->BarX()->PosHi() - s.view->BarX()->PosLo()) - Sec(900)) < Sec(0.01));
    delete s.view;
  }

  void AFileShorterThanAPageShowsWhole() {
    const std::string file = env_.Sample("short.NHD", hfkNHD, 2, 600);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    QCOMPARE(s.view->BarX()->PosLo(), f->StartTime());
    QCOMPARE(s.view->BarX()->PosHi(), f->EndTime());
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageUpItem()->isEnabled());
    QVERIFY(!s.view->PageDownItem()->isEnabled());
    delete s.view;
  }

  void SetRowBringsTheRowIntoTheWindow() {
    const std::string file = env_.Sample("rows.NHD", hfkNHD, 2, 20000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->SetRow(10000);
    QCOMPARE(s.view->CursorTime(), f->RowTime(10000));
    QVERIFY(s.view->BarX()->PosLo() < f->RowTime(10000) && f->RowTime(10000) < s.view->BarX()->PosHi());
    QCOMPARE(s.view->GetRow(), 10000);
    delete s.view;
  }

  void OnlineDocumentRollsOnTheNewestRows() {
    const std::string file = env_.Sample("online.UHD", hfkUHD, 4, 300);
    test::TOneDeviceTree tree;
    TRecDevice* dev = tree.dev;
    TShown s = Show(file, dev);
    TRecFile* f = s.doc->Data();
    // The newest 180 intervals: 181 rows.
    QCOMPARE(s.view->BarX()->PosHi(), f->EndTime());
    QCOMPARE(RowsInWindow(s.view, f), 181);
    QVERIFY(s.doc->IsRoll());
    // The online window can be moved but not resized.
    QVERIFY(s.view->BarX()->Options() & rboLoLock);
    QVERIFY(s.view->BarX()->Options() & rboHiLock);
    // Dragging the window away from the newest data stops rolling...
    const TDateTime lo = s.view->BarX()->PosLo(), hi = s.view->BarX()->PosHi();
    s.view->SetTimeRange(lo - Sec(60), hi - Sec(60));
    QVERIFY(!s.doc->IsRoll());
    // ...and bringing it back within 3 s of the newest row resumes it.
    s.view->SetTimeRange(lo - Sec(4), hi - Sec(4));
    QVERIFY(!s.doc->IsRoll());
    s.view->SetTimeRange(lo - Sec(2), hi - Sec(2));
    QVERIFY(s.doc->IsRoll());
    delete s.doc;  // a real-data document frees its views
  }

  void LiveRowsRollTheWindow() {
    // A real-data document as an acquisition writes it: rows arrive one by one.
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 3;
    spec.Rows = 400;
    TSampleGenerator gen(spec);
    test::TOneDeviceTree tree;
    TRecDevice* dev = tree.dev;
    auto* doc = test::NewLiveDoc(env_.dir.File("RealData"), hfkUHD, gen, spec.Channels, dev);
    TRecFile* f = doc->Data();
    doc->SetIsRoll(true);
    auto* view = test::ShowDocView<TTrendView>(doc, cvkTrend, 1000, 600);
    QCOMPARE(view->CurveCount(), 0);  // no rows yet
    TDataBlock row(spec.Channels, 1);
    for (int r = 0; r < spec.Rows; ++r) {
      gen.FillRow(r, row.ChRow(0));
      f->WriteRow(r, row);
      doc->WriteRow(r, row);
      if (r == 2) QCOMPARE(view->CurveCount(), 0);  // rows 0 to 2 wait for a full reload
      if (r == 3) QCOMPARE(view->CurveCount(), spec.Channels);
    }
    QCOMPARE(view->BarX()->PosHi(), f->RowTime(spec.Rows - 1));
    QCOMPARE(view->BarX()->PosLo(), f->RowTime(spec.Rows - 1 - 180));
    QCOMPARE(RowsInWindow(view, f), 181);
    QCOMPARE(view->CursorTime(), f->RowTime(spec.Rows - 1));
    // Not rolling: the window stays where it is.
    doc->SetIsRoll(false);
    const TDateTime hi = view->BarX()->PosHi();
    gen.FillRow(0, row.ChRow(0));
    row.ChRow(0)->Tick = f->RowTime(spec.Rows - 1) + Sec(1);
    f->WriteRow(spec.Rows, row);
    doc->WriteRow(spec.Rows, row);
    QCOMPARE(view->BarX()->PosHi(), hi);
    // Rolling again: the window jumps to the newest 180 intervals.
    doc->SetIsRoll(true);
    QCOMPARE(view->BarX()->PosHi(), f->RowTime(spec.Rows));
    delete doc;
  }

  void InvalidPointsAndPausesBreakTheLine() {
    // Channel 0 valid with a pause of ten intervals; channel 1 invalid in the middle.
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 2;
    spec.Rows = 40;
    TSampleGenerator gen(spec);
    auto* doc = new TRecDocMgr(env_.dir.File("gaps.UHD"), hfkUHD, false);
    TRecFile* f = doc->Data();
    f->WriteRealData();
    f->SetUnitInfo(gen.UnitInfo());
    for (int c = 0; c < 2; ++c) f->SetChanInfo(c, gen.ChanInfo(c));
    TDataBlock row(2, 1);
    for (int r = 0; r < spec.Rows; ++r) {
      gen.FillRow(r, row.ChRow(0));
      TChRow* p = row.ChRow(0);
      p->Tick = gen.RowTime(r) + (r >= 20 ? Sec(10) : 0);
      p->cp[0].status = 0;
      p->cp[0].Value = r % 2 ? 10 : 90;  // moves a lot: never filtered
      p->cp[1].Value = r % 2 ? 10 : 90;
      p->cp[1].status = (r >= 10 && r < 15) ? kBreakBit : 0;
      f->WriteRow(r, row);
    }
    auto* view = test::ShowDocView<TTrendView>(doc, cvkTrend, 1000, 600);
    auto nulls = [](TLineSeries* c) {
      int n = 0;
      for (int i = 0; i < c->Count(); ++i) n += c->IsNull(i);
      return n;
    };
    QCOMPARE(nulls(view->Curve(0)), 1);      // the pause
    QCOMPARE(nulls(view->Curve(1)), 5 + 1);  // five invalid points and the pause
    delete view;
  }

  void FirstPageShowsTheSamePointsAsARevisit() {
    // As the main window does it: the view is filled before it has its size, and
    // only then shown at the size of the frame.
    const std::string file = env_.Sample("dense.NHD", hfkNHD, 6, 20000);
    auto* doc = new TRecDocMgr(file, hfkAuto, true);
    doc->Data()->LoadFileInfo(true);
    auto* view = static_cast<TTrendView*>(doc->TrendView());
    doc->ShowView(cvkTrend);
    view->resize(1000, 600);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    Settle(view);
    const TDateTime lo = view->BarX()->PosLo(), hi = view->BarX()->PosHi();
    const std::vector<TPoints> first = CurvePoints(view);
    QVERIFY(first[2].size() > 100);  // a noisy channel keeps its detail
    view->PageDown1Click();
    Settle(view);
    QVERIFY(view->BarX()->PosLo() > lo);
    view->PageUp1Click();
    Settle(view);
    QCOMPARE(view->BarX()->PosLo(), lo);
    QCOMPARE(view->BarX()->PosHi(), hi);
    QVERIFY(CurvePoints(view) == first);
    delete view;
  }

  void TheInfoBoxFollowsEveryWindowChange() {
    const std::string file = env_.Sample("cursor.NHD", hfkNHD, 4, 20000);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    TRecFile* f = s.doc->Data();
    s.view->SetRow(1000);
    Settle(s.view);
    QCOMPARE(s.view->InfoBox()->X(), f->RowTime(1000));
    auto inWindow = [&](TDateTime t) { return t >= s.view->BarX()->PosLo() && t <= s.view->BarX()->PosHi(); };
    for (auto step : {&TTrendView::PageDown1Click, &TTrendView::PageDown1Click, &TTrendView::PageUp1Click}) {
      (s.view->*step)();
      Settle(s.view);
      QVERIFY(inWindow(s.view->CursorTime()));
      QCOMPARE(s.view->InfoBox()->X(), s.view->CursorTime());
      QVERIFY(s.view->InfoBox()->isVisible());
    }
    // A set window (Range Setting) far from the cursor as well.
    s.view->SetTimeRange(f->RowTime(15000), f->RowTime(16000));
    Settle(s.view);
    QCOMPARE(s.view->CursorTime(), f->RowTime(15000));
    QCOMPARE(s.view->InfoBox()->X(), s.view->CursorTime());
    delete s.view;
  }

  void TheInfoBoxShowsNamesWhole() {
    const std::string file = env_.Sample("names.NHD", hfkNHD, 6, 3000);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    TRecFile* f = s.doc->Data();
    s.view->SetRow(100);
    Settle(s.view);
    TChanInfoBox* box = s.view->InfoBox();
    QVERIFY(box->PanelWidth() > TChanInfoBox::kPanelWidth);
    QVERIFY(box->PanelWidth() <= s.view->Chart()->width() / 3);
    QFont font = box->font();
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    for (int i = 0; i < f->ColCount(); ++i) {
      if (!s.view->Curve(i)->Active()) continue;
      const TRecChan* chan = f->GetRecChan(i);
      const QString line = QString::fromStdString(chan->ChName() + ": " + f->GetCellz(100, i) + " " + chan->ChUnit());
      QVERIFY2(56 + fm.horizontalAdvance(line) <= box->PanelWidth(), qPrintable(line));
    }
    delete s.view;
  }

  void ACursorMoveDrawsNoCurve() {
    const std::string file = env_.Sample("overlay.UHD", hfkUHD, 8, 20000);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    Settle(s.view);
    TChart* chart = s.view->Chart();
    const int loads = s.view->CurveLoads();
    const int draws = chart->PictureDraws();
    QVERIFY(draws > 0);
    const QRect plot = chart->PlotRect();
    TDateTime last = s.view->CursorTime();
    for (int x : {plot.left() + 50, plot.center().x() + 100, plot.right() - 30}) {
      const QPoint pos(x, plot.center().y());
      MouseOn(chart, QEvent::MouseButtonPress, pos);
      MouseOn(chart, QEvent::MouseMove, pos + QPoint(3, 0));
      MouseOn(chart, QEvent::MouseButtonRelease, pos + QPoint(3, 0));
      Settle(s.view);
      QVERIFY(s.view->CursorTime() != last);
      last = s.view->CursorTime();
      QCOMPARE(s.view->InfoBox()->X(), last);
    }
    QCOMPARE(s.view->CurveLoads(), loads);
    QCOMPARE(chart->PictureDraws(), draws);
    // A new window does rebuild and draw the curves (the counters count).
    s.view->PageDown1Click();
    Settle(s.view);
    QCOMPARE(s.view->CurveLoads(), loads + 1);
    QVERIFY(chart->PictureDraws() > draws);
    delete s.view;
  }

  void DraggingSlidesTheCurvesAndReloadsOnRelease() {
    const std::string file = env_.Sample("drag.NHD", hfkNHD, 4, 50000);
    TShown s = Show(file);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view));
    Settle(s.view);
    TRangeBar* bar = s.view->BarX();
    const int loads = s.view->CurveLoads();
    const TDateTime lo = bar->PosLo();
    const TRangeBar::TGeometry g = bar->Geometry();
    QPoint pos((g.pLo + g.pHi) / 2, bar->height() / 2);
    MouseOn(bar, QEvent::MouseButtonPress, pos);
    for (int i = 0; i < 10; ++i) {
      pos += QPoint(5, 0);
      MouseOn(bar, QEvent::MouseMove, pos);
      Settle(s.view);
      // The curves are still there, sliding with the window.
      QVERIFY(s.view->Curve(0)->Count() > 0);
      QCOMPARE(s.view->CurveLoads(), loads);
      QCOMPARE(s.view->Chart()->BottomAxis()->Minimum(), bar->PosLo());
    }
    QVERIFY(bar->PosLo() > lo);
    MouseOn(bar, QEvent::MouseButtonRelease, pos);
    Settle(s.view);
    QCOMPARE(s.view->CurveLoads(), loads + 1);
    QVERIFY(s.view->Curve(0)->X(0) > lo);  // read for the new window
    delete s.view;
  }

  void ChanSetAppliesOnOk() {
    const std::string file = env_.Sample("chanset.NHD", hfkNHD, 5, 100);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    // The dialog binds itself to the active document.
    MainFrame().SetActiveDoc(s.doc);
    {
      TChanSet dlg;
      QCOMPARE(dlg.PropGrid()->model()->rowCount(), 5);
      dlg.HideAllClick();
      dlg.SetChecked(3, true);
      // Display only until OK.
      QVERIFY(f->GetRecChan(0)->Visible());
      dlg.OkClick();
    }
    for (int i = 0; i < 5; ++i) QCOMPARE(f->GetRecChan(i)->Visible(), i == 3);
    // The views were rebuilt from the channels.
    QCOMPARE(ActiveCurves(s.view), std::vector<bool>({false, false, false, true, false}));
    {
      TChanSet dlg;
      dlg.ShowAllClick();
      dlg.reject();
    }
    QVERIFY(!f->GetRecChan(0)->Visible());
    delete s.view;
    QVERIFY(MainFrame().ActiveDoc() == nullptr);
  }
};

QTEST_MAIN(TrendViewTest)
#include "trend_view_test.moc"
