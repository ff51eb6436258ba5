// The polar view: the first revolution, paging across the file's end, a revolution
// longer than the file, the cursor read-out, hidden channels, live rows of an
// online document, and the printed title.
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>

#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/chart/chart.h"
#include "ui/dialogs/chan_set.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/polar_view.h"
#include "view_fixtures.h"

using namespace qor;
using namespace qor::ui;

namespace {

TDateTime Sec(double s) { return s * kOneSecond; }
bool Near(TDateTime a, TDateTime b) { return std::fabs(a - b) < Sec(0.01); }

// A history document shown in its polar view, every channel visible.
using TShown = test::TShownView<TPolarView>;
TShown Show(const std::string& file) {
  return test::ShowView<TPolarView>(file, cvkPolar, 1000, 700, {[](TRecDocMgr* doc) {
                                      for (int i = 0; i < doc->Data()->ColCount(); ++i)
                                        doc->Data()->GetRecChan(i)->SetVisible(true);
                                    }});
}

// Runs `act` on the next modal window once it is shown.
void OnNextModal(std::function<void(QWidget*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = poll;
  *poll = [act, self] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      act(w);
      return;
    }
    QTimer::singleShot(20, [self] {
      if (auto p = self.lock()) (*p)();
    });
  };
  // The first timer owns the poll; each later one holds it weakly from the one before.
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

// The last line of the cursor box: channel and value, or "---".
QString ReadOut(const TPolarView* v) { return v->CursorHintText().section('\n', -1); }

// Releases the left button on a chart pixel (the cursor's only trigger).
void ClickAt(TPolarView* v, const QPoint& p) {
  QTest::mousePress(v->Chart(), Qt::LeftButton, {}, p);
  QTest::mouseRelease(v->Chart(), Qt::LeftButton, {}, p);
}

// The curve's polylines drawn alone on a white image.
QImage CurveImage(const TPolylines& lines, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 1));
  for (int i = 0; i < lines.Count(); ++i) {
    const QPoint* first = lines.points.data() + lines.starts[static_cast<size_t>(i)];
    if (lines.Length(i) == 1)
      p.drawPoint(*first);
    else
      p.drawPolyline(first, lines.Length(i));
  }
  return image;
}

// Lit pixels of `a` with no lit pixel of `b` within one pixel.
int Uncovered(const QImage& a, const QImage& b) {
  const QRgb ink = qRgb(0, 0, 0);
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != ink) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int u = x + dx, v = y + dy;
          near = u >= 0 && v >= 0 && u < b.width() && v < b.height() && b.pixel(u, v) == ink;
        }
      n += !near;
    }
  return n;
}

}  // namespace

class PolarViewTest : public QObject {
  Q_OBJECT
  test::TViewTestEnv env_;

 private slots:
  void initTestCase() { env_.Start<TPolarView>(cvkPolar); }
  void cleanupTestCase() { env_.Stop(); }
  void init() { AppState().CacheNum = 8; }

  void FirstRevolutionOfAHistoryFile() {
    const std::string file = env_.Sample("first.NHD", hfkNHD, 4, 10000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    QCOMPARE(s.view->ListedChannels(), std::vector<int>({0, 1, 2, 3}));
    QCOMPARE(s.view->ChIdx(), 0);
    QCOMPARE(s.view->StartTime(), f->StartTime());
    QCOMPARE(s.view->Span(), 3600);
    QCOMPARE(s.view->MaxRows(), 3600);
    TDateTime x1 = 0, x2 = 0;
    QVERIFY(s.view->GetSelectRange(x1, x2));
    QVERIFY(Near(x1, f->StartTime()) && Near(x2, f->StartTime() + Sec(3600)));
    // One revolution: angles from 0 to 360, the first twelve rows all kept.
    TPolarSeries* series = s.view->Series();
    QVERIFY(series->Count() >= 12);
    for (int i = 0; i < 12; ++i) QVERIFY(std::fabs(series->Angle(i) - i * 0.1) < 1e-6);
    // The last row is at 360 degrees (rows on the pixel of the one before are dropped).
    QVERIFY(series->Angle(series->Count() - 1) > 359 && series->Angle(series->Count() - 1) <= 360 + 1e-6);
    QCOMPARE(series->Title(), QString::fromStdString(f->GetRecChan(0)->ChName()));
    // Clockwise labels: 0 and 360 are the start, 90 three quarters of the span.
    QCOMPARE(series->AngleToTime(0), f->StartTime());
    QCOMPARE(series->AngleToTime(360), f->StartTime());
    QVERIFY(Near(series->AngleToTime(90), f->StartTime() + Sec(2700)));
    // Clicking a line of the list draws its channel.
    s.view->ListBox()->setCurrentRow(2);
    QCOMPARE(s.view->ChIdx(), 2);
    QCOMPARE(series->Title(), QString::fromStdString(f->GetRecChan(2)->ChName()));
    delete s.view;
    QVERIFY(DocList().empty());
  }

  void RadiusScalePadding_data() {
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("pad");
    QTest::newRow("0 to 1") << 1.0 << 0.0;
    QTest::newRow("0 to 10") << 10.0 << 0.0;  // round(0.5) is 0
    QTest::newRow("0 to 30") << 30.0 << 2.0;  // round(1.5) is 2
  }
  void RadiusScalePadding() {
    QFETCH(double, high);
    QFETCH(double, pad);
    TShown s = Show(env_.Sample("pad.NHD", hfkNHD, 1, 100));
    TRecChan* chan = s.doc->Data()->GetRecChan(0);
    chan->SetLimitVal(lifLow, 0);
    chan->SetLimitVal(lifRange, high);
    s.view->DrawChannel(s.doc->Data(), 0);
    QCOMPARE(s.view->Chart()->RightAxis()->Minimum(), -pad);
    QCOMPARE(s.view->Chart()->RightAxis()->Maximum(), high + pad);
    delete s.view;
  }

  void PagingAcrossTheEndOfTheFile() {
    const std::string file = env_.Sample("pages.UHD", hfkUHD, 2, 10000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageUpItem()->isEnabled());
    QVERIFY(s.view->PageDownItem()->isEnabled());
    s.view->PageDown1Click();
    QVERIFY(Near(s.view->StartTime(), f->StartTime() + Sec(3600)));
    // 7200 s to 10 800 s would pass the end (9 999 s): the last revolution ends at
    // the file's end.
    s.view->PageDown1Click();
    QVERIFY(Near(s.view->StartTime(), f->EndTime() - Sec(3600)));
    TPolarSeries* series = s.view->Series();
    QVERIFY(std::fabs(series->Angle(0)) < 1e-6);
    QVERIFY(series->Angle(series->Count() - 1) > 359 && series->Angle(series->Count() - 1) <= 360 + 1e-6);
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageDownItem()->isEnabled());
    QVERIFY(s.view->PageUpItem()->isEnabled());
    // The Page Down key at the end keeps the last revolution.
    QTest::keyClick(s.view->Chart(), Qt::Key_PageDown);
    QVERIFY(Near(s.view->StartTime(), f->EndTime() - Sec(3600)));
    // Back up: never before the file's start.
    QTest::keyClick(s.view->Chart(), Qt::Key_PageUp);
    QVERIFY(Near(s.view->StartTime(), f->EndTime() - Sec(7200)));
    s.view->PageUp1Click();
    s.view->PageUp1Click();
    QCOMPARE(s.view->StartTime(), f->StartTime());
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageUpItem()->isEnabled());
    delete s.view;
  }

  void RevolutionLongerThanTheFile() {
    const std::string file = env_.Sample("short.NHD", hfkNHD, 2, 600);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->SetSpanHours(4);
    QCOMPARE(s.view->Span(), 4 * 3600);
    QCOMPARE(s.view->TimeAxisItem(4)->isChecked(), true);
    s.view->UpdatePopupItems();
    QVERIFY(!s.view->PageUpItem()->isEnabled());
    QVERIFY(!s.view->PageDownItem()->isEnabled());
    // The keys do not move the revolution off the file's start either.
    QTest::keyClick(s.view->Chart(), Qt::Key_PageDown);
    QCOMPARE(s.view->StartTime(), f->StartTime());
    QTest::keyClick(s.view->Chart(), Qt::Key_PageUp);
    QCOMPARE(s.view->StartTime(), f->StartTime());
    // The whole file is drawn on the first sixth of the circle (599 s of 14 400).
    TPolarSeries* series = s.view->Series();
    QVERIFY(std::fabs(series->Angle(0)) < 1e-6);
    const double end = 599.0 / 14400 * 360;
    QVERIFY(series->Angle(series->Count() - 1) > end - 0.5 && series->Angle(series->Count() - 1) <= end + 1e-6);
    // A cursor on the empty part of the circle reads "---".
    const double mid = (s.view->Chart()->RightAxis()->Minimum() + s.view->Chart()->RightAxis()->Maximum()) / 2;
    ClickAt(s.view, series->CalcXYPos(180, mid));
    QCOMPARE(ReadOut(s.view), QString("---"));
    delete s.view;
  }

  void TimeAxisItemsFitTheBlockCache_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("day");
    QTest::newRow("1 s") << 1 << false;
    QTest::newRow("60 s") << 60 << true;
  }
  void TimeAxisItemsFitTheBlockCache() {
    QFETCH(int, interval);
    QFETCH(bool, day);
    TShown s = Show(env_.Sample("axis.NHD", hfkNHD, 1, 100, interval));
    s.view->UpdatePopupItems();
    QCOMPARE(s.view->TimeAxisItem(1)->isEnabled(), true);
    QCOMPARE(s.view->TimeAxisItem(24)->isEnabled(), day);
    delete s.view;
  }

  void CursorReadsTheRowAtItsAngle_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("NHD") << int(hfkNHD);
    QTest::newRow("UHD") << int(hfkUHD);
  }
  void CursorReadsTheRowAtItsAngle() {
    QFETCH(int, kind);
    // A minute per row: a row is six degrees of the hour's circle.
    const std::string file = env_.Sample(kind == hfkNHD ? "cursor.NHD" : "cursor.UHD", THistFileKind(kind), 3, 200, 60);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->ListBox()->setCurrentRow(1);
    QCOMPARE(s.view->ChIdx(), 1);
    TPolarSeries* series = s.view->Series();
    const QString name = QString::fromStdString(f->GetRecChan(1)->ChName());
    const double mid = (s.view->Chart()->RightAxis()->Minimum() + s.view->Chart()->RightAxis()->Maximum()) / 2;
    for (int row : {0, 7, 23, 41, 59}) {
      // A quarter of a row past the row's own angle, clear of rounding.
      const double angle = series->TimeToAngle(f->RowTime(row)) + 1.5;
      ClickAt(s.view, series->CalcXYPos(angle, mid));
      QCOMPARE(ReadOut(s.view), name + ": " + QString::fromStdString(f->GetCellz(row, 1)));
      // The time under the cursor: within the row's minute (a pixel is a few seconds).
      const QString minute = QString::fromStdString(FormatDateTime("yy-mm-dd hh:nn", f->RowTime(row) + Sec(15)));
      const QString shown =
          s.view->CursorHintText().section('\n', 0, 0) + " " + s.view->CursorHintText().section('\n', 1, 1);
      QVERIFY2(shown.startsWith(minute), qPrintable(shown + " / " + minute));
    }
    // The cursor does not follow the mouse.
    const QString before = s.view->CursorHintText();
    QTest::mouseMove(s.view->Chart(), series->CalcXYPos(200, mid));
    QCOMPARE(s.view->CursorHintText(), before);
    delete s.view;
  }

  void HiddenChannelsAreNotDrawn() {
    const std::string file = env_.Sample("hide.NHD", hfkNHD, 5, 500);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    // "&Hide Channel" opens the visibility dialog of this view's document.
    bool seen = false;
    OnNextModal([&](QWidget* w) {
      auto* dlg = qobject_cast<TChanSet*>(w);
      seen = dlg && dlg->DocMgr() == s.doc;
      if (!dlg) {
        w->close();
        return;
      }
      dlg->SetChecked(0, false);
      dlg->SetChecked(2, false);
      dlg->OkClick();
    });
    s.view->HideChannelClick();
    QVERIFY(seen);
    QCOMPARE(s.view->ListedChannels(), std::vector<int>({1, 3, 4}));
    QCOMPARE(s.view->ChIdx(), 1);
    QCOMPARE(s.view->Series()->Title(), QString::fromStdString(f->GetRecChan(1)->ChName()));
    // Every channel hidden: an empty list and an empty circle.
    for (int i = 0; i < 5; ++i) f->GetRecChan(i)->SetVisible(false);
    s.view->UpdateView();
    QCOMPARE(s.view->ListBox()->count(), 0);
    QCOMPARE(s.view->Series()->Count(), 0);
    QCOMPARE(s.view->ChIdx(), 1);
    delete s.view;
  }

  void LiveRowsKeepOneRevolution() {
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 2;
    spec.Rows = 1;
    TSampleGenerator gen(spec);
    test::TOneDeviceTree tree;
    TRecDevice* dev = tree.dev;
    auto* doc = test::NewLiveDoc(env_.dir.File("RealData"), hfkUHD, gen, spec.Channels, dev);
    TRecFile* f = doc->Data();
    for (int c = 0; c < spec.Channels; ++c) f->GetRecChan(c)->SetVisible(true);
    auto* view = test::ShowDocView<TPolarView>(doc, cvkPolar, 1000, 700);
    // Not sampling yet: the view waits for event 68.
    QCOMPARE(view->Series()->Count(), 0);
    doc->ExecEvt(68);
    QCOMPARE(view->ListedChannels(), std::vector<int>({0, 1}));
    const TDateTime t0 = f->StartTime();
    QCOMPARE(view->StartTime(), t0);
    TRecChan* chan = f->GetRecChan(0);
    const double lo = chan->LimitVal(lifLow), hi = chan->LimitVal(lifRange);
    TDataBlock row(spec.Channels, 1);
    const int rows = 3700;
    for (int r = 0; r < rows; ++r) {
      gen.FillRow(0, row.ChRow(0));
      TChRow* p = row.ChRow(0);
      p->Tick = t0 + Sec(r);
      p->cp[0].Value = r % 2 ? lo + (hi - lo) * 0.2 : lo + (hi - lo) * 0.8;  // never filtered
      p->cp[0].status = 0;
      f->WriteRow(r, row);
      doc->WriteRow(r, row);
      if (r == 99) {
        QCOMPARE(view->Series()->Count(), 100);
        QVERIFY(std::fabs(view->Series()->Angle(99) - 9.9) < 1e-6);
      }
      QVERIFY(view->Series()->Count() <= 3600);
    }
    // One revolution of the newest rows; the newest wrap past 360 degrees.
    TPolarSeries* series = view->Series();
    QCOMPARE(series->Count(), 3600);
    QVERIFY(std::fabs(series->Angle(series->Count() - 1) - (rows - 1) * 0.1) < 1e-6);
    QVERIFY(std::fabs(series->Angle(0) - (rows - 3600) * 0.1) < 1e-6);
    // The cursor reads the revolution's own rows (the times its labels show).
    ClickAt(view, series->CalcXYPos(90, (lo + hi) / 2));
    QVERIFY2(ReadOut(view).startsWith(QString::fromStdString(chan->ChName()) + ": "), qPrintable(ReadOut(view)));
    delete doc;
  }

  void ThinnedCurveCoversTheFullCurve_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("turns");
    QTest::addColumn<int>("dropped");     // points deleted from the front (a rolling curve)
    QTest::addColumn<bool>("backwards");  // angles falling: no order to search
    QTest::newRow("1M points, one revolution") << 1000000 << 1.0 << 0 << false;
    QTest::newRow("200k points, 1.5 revolutions, breaks") << 200000 << 1.5 << 0 << false;
    QTest::newRow("rolling: 12k of 20k points dropped") << 20000 << 1.0 << 12000 << false;
    QTest::newRow("200k points, angles falling, breaks") << 200000 << 1.5 << 0 << true;
    QTest::newRow("fewer points than pixel steps") << 500 << 1.0 << 0 << false;
  }
  void ThinnedCurveCoversTheFullCurve() {
    QFETCH(int, points);
    QFETCH(double, turns);
    QFETCH(int, dropped);
    QFETCH(bool, backwards);
    TChart chart;
    chart.resize(600, 600);
    auto* series = chart.AddSeries(std::make_unique<TCustomPolarSeries>());
    series->SetRotationAngle(90);
    series->SetClockWiseLabels(true);
    series->SetVertAxis(chart.RightAxis());
    chart.RightAxis()->SetMinMax(0, 100);
    series->SetCircleRect(QRect(50, 50, 500, 500));
    uint32_t state = 7;
    for (int i = 0; i < points; ++i) {
      state = state * 1664525u + 1013904223u;
      const double a = (backwards ? points - i : i) * 360.0 * turns / points;
      const double v = 50 + 30 * std::sin(i * 9.0 / points) + (state >> 24) / 16.0;
      if (turns > 1 && i % 40000 == 123)
        series->AddNullPolar(a, v);
      else
        series->AddPolar(a, v);
    }
    for (int i = 0; i < dropped; ++i) series->Delete(0);
    if (dropped > 0) series->Delete(series->Count() / 2);  // one from the middle too
    QCOMPARE(series->Count(), points - dropped - (dropped > 0));
    TPolylines thin, full;
    series->Polylines(thin, true);
    series->Polylines(full, false);
    QCOMPARE(thin.Count(), full.Count());  // the same breaks
    // At most six points per pixel step along the circle (about 1 600 steps).
    QVERIFY2(thin.points.size() <= 6 * 1600 * std::ceil(turns) + 12, qPrintable(QString::number(thin.points.size())));
    const QImage a = CurveImage(thin, chart.size()), b = CurveImage(full, chart.size());
    QCOMPARE(Uncovered(b, a), 0);
    QCOMPARE(Uncovered(a, b), 0);
  }

  void PrintedTitleNamesTheRevolution() {
    const std::string file = env_.Sample("print.NHD", hfkNHD, 2, 3000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    QString caption;
    OnNextModal([&](QWidget* w) {
      caption = w->windowTitle();
      w->close();
    });
    s.view->Print(true);
    QCOMPARE(caption, QString("Polar print preview"));
    const QString title = QString::fromStdString(f->DeviceName() + " " + f->GetRecChan(0)->ChName() + " " +
                                                 FormatDateTime("yyyy-mm-dd hh:nn:ss", f->StartTime()) + " -- " +
                                                 FormatDateTime("yyyy-mm-dd hh:nn:ss", f->StartTime() + Sec(3600)));
    QCOMPARE(s.view->Chart()->TitleLines(), QStringList({title}));
    QVERIFY(!s.view->Chart()->TitleVisible());
    // The circle's colour (black by default) is back after the white preview.
    QCOMPARE(s.view->Series()->CircleBackColor(), QColor(Qt::black));
    // Copy puts the chart on the clipboard as a picture.
    QGuiApplication::clipboard()->clear();
    s.view->Copy();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), s.view->Chart()->size());
    delete s.view;
  }
};

QTEST_MAIN(PolarViewTest)
#include "polar_view_test.moc"
