// Channel boxes, the bar view and the digit view against documents made in the
// test: texts, alarm colour, bar levels, the grid layout, sorting, and live rows
// reaching the boxes through the document.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "rec_fixtures.h"
#include "record/nhd_file.h"
#include "record/rec_chan.h"
#include "test_support.h"
#include "ui/platform/qt_color.h"
#include "ui/views/bar_view.h"
#include "ui/views/chan_box.h"
#include "ui/views/digit_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

// An NHD channel header: scale 0..100 with 2 decimals at the top and 1 at the
// bottom, alarms below 10 and above 80.
TChanInfo ChanHeader(const std::string& name) {
  TChanInfo ci{};
  SetAnsiField(name, ci.ChanName);
  SetAnsiField("kPa", ci.UnitName);
  ci.Point = 2;
  uint8_t* points = &ci.Low_point;
  for (int i = 0; i < 10; ++i) points[i] = 2;
  ci.Low_point = 1;
  ci.Limit.Low = 0;
  ci.Limit.Range = 10000;
  ci.Limit.AlmL = 1000;
  ci.Limit.AlmH = 8000;
  ci.LineX = 1;
  ci.Display = 1;
  return ci;
}

// A recording's document: a real-data NHD file of n channels belonging to a device.
TRecDocMgr* LiveDoc(const std::string& file, TRecDevice* dev, int n) {
  auto* doc = new TRecDocMgr(file, hfkNHD, false);
  doc->Data()->WriteRealData();
  test::TFixtureSpec spec;
  spec.names.assign(static_cast<size_t>(n), "");
  doc->Data()->SetUnitInfo(test::FixtureUnitInfo(spec, "NHD"));
  for (int c = 0; c < n; ++c) doc->Data()->SetChanInfo(c, ChanHeader("Ch" + std::to_string(c + 1)));
  doc->SetDevice(dev);
  doc->SetIsReal(true);
  return doc;
}

// The point a version-1 NHD recorder delivers for a value (alarm bits set by the
// channel's limits), or a break.
TChPointU Point(const TRecDocMgr* doc, int c, double v, bool brk = false) {
  const auto* chan = static_cast<const TNhdChan*>(doc->Data()->GetRecChan(c));
  TChPointU pt{};
  chan->RawToEU(&pt, brk ? 65535 : chan->EUToRaw(v));
  return pt;
}

// A live row handed to the document as the acquisition does, after it was written
// to the file as row r (aToFile) or not.
void Row(TRecDocMgr* doc, int r, const std::vector<TChPointU>& pts, bool aToFile = true) {
  TDataBlock row(static_cast<int>(pts.size()), 1);
  row.ChRow(0)->Tick = 46000 + r / 86400.0;
  for (size_t c = 0; c < pts.size(); ++c) row.ChRow(0)->cp[c] = pts[c];
  if (aToFile) doc->Data()->WriteRow(r, row);
  doc->WriteRow(r, row);
}

int CountColour(const QImage& img, const QRect& area, QColor colour) {
  int n = 0;
  for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x)
      if (img.pixelColor(x, y) == colour) ++n;
  return n;
}

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

}  // namespace

class ChanBoxTest : public QObject {
  Q_OBJECT
  test::TempDir dir_;
  TScriptedPrompts prompts_;
  int files_ = 0;

  std::string NewFile() { return dir_.File("RealData" + std::to_string(++files_)); }

 private slots:
  void initTestCase() {
    ApplyLanguage("en");
    SetUserPrompts(&prompts_);
    SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
      return kind == cvkChBar ? new TBarView(doc) : nullptr;
    });
  }
  void cleanupTestCase() {
    SetViewFactory(nullptr);
    SetUserPrompts(nullptr);
  }

  void ValueBoxShowsTheChannelsValueAndAlarm() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    std::unique_ptr<TRecDocMgr> doc(LiveDoc(NewFile(), dev, 1));
    TChanBoxStyle style;
    TChanValBox box(nullptr, &style);
    box.SetChan(doc->Data()->GetRecChan(0));
    box.SetDoc(doc.get());
    box.SetBackColor(0x404040);
    QCOMPARE(box.Text(cbiName), QString("Ch1"));
    QCOMPARE(box.Text(cbiUnit), QString("kPa"));
    QVERIFY(box.Text(cbiValue).isEmpty());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    struct TCase {
      double value;
      bool brk;
      const char* text;
      bool alarm;
    };
    const TCase cases[] = {
        {50, false, "50.00", false},                              // within the limits, two decimals
        {85.5, false, "85.50", true},                             // above the high limit
        {5, false, "5.00", true},                                 // below the low limit
        {42.25, false, "42.25", false}, {0, true, "-.--", true},  // a break: its point reads above the scale
    };
    int r = 0;
    for (const TCase& c : cases) {
      const TChPointU pt = Point(doc.get(), 0, c.value, c.brk);
      Row(doc.get(), r++, {pt});
      QCOMPARE(box.Text(cbiValue), QString(c.text));
      QCOMPARE(box.Alarming(), c.alarm);
      // The value and the frame in red while alarming, in the style's colours otherwise.
      const QImage img = box.grab().toImage();
      const int h = box.height() - 2;
      const QRect valueArea(0, 1 + h / 4, box.width(), h / 2);
      QCOMPARE(CountColour(img, valueArea, Qt::red) > 0, c.alarm);
      QCOMPARE(CountColour(img, valueArea, Qt::white) > 0, !c.alarm);
      QCOMPARE(img.pixelColor(1, box.height() / 2), c.alarm ? QColor(Qt::red) : QColor(Qt::white));
    }
    // The same value again costs no repaint.
    Row(doc.get(), r++, {Point(doc.get(), 0, 42.25)});
    QTest::qWait(50);
    TPaintCounter paints(&box);
    Row(doc.get(), r++, {Point(doc.get(), 0, 42.25)});
    Row(doc.get(), r++, {Point(doc.get(), 0, 42.25)});
    QTest::qWait(50);
    QCOMPARE(paints.count, 0);
  }

  void BarBoxLevelAndLabels() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    std::unique_ptr<TRecDocMgr> doc(LiveDoc(NewFile(), dev, 1));
    TChanBoxStyle style;
    TChanBarBox bar(nullptr, &style);
    bar.SetChan(doc->Data()->GetRecChan(0));
    // The scale labels with the top's and the bottom's own decimals.
    QCOMPARE(bar.Text(cbiSum), QString("100.00"));
    QCOMPARE(bar.Text(cbiDevice), QString("0.0"));
    QCOMPARE(bar.Text(cbiName), QString("Ch1"));
    QCOMPARE(bar.Text(cbiUnit), QString("kPa"));
    QCOMPARE(bar.Min(), 0.0);
    QCOMPARE(bar.Max(), 100.0);
    bar.SetBackColor(0x000000);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const TBoxRect b = bar.BarRect();
    QVERIFY(b.Height() > 50);
    QCOMPARE(b.Width(), (bar.width() - 4) / 3);

    struct TCase {
      const char* name;
      TChPointU pt;
      int top;  // the level's top; b.Bottom - 1 or lower is empty
    };
    const int bottom = b.Bottom - 1;
    const TCase cases[] = {
        {"scale bottom", {0, 0}, bottom + 2},
        {"middle", {50, 0}, static_cast<int>(std::lround(b.Bottom - b.Height() * 0.5)) + 1},
        {"quarter", {25, 0}, static_cast<int>(std::lround(b.Bottom - b.Height() * 0.25)) + 1},
        {"scale top", {100, 0}, b.Top + 1},
        {"above the top", {150, 0}, static_cast<int>(std::lround(b.Bottom - b.Height() * 1.5)) + 1},
        {"below the bottom", {-20, 0}, bottom + 1},
        {"break", {50, kBreakBit}, bottom + 1},
    };
    const QColor level = ToQColor(TChanBarBox::kLevelColor);
    for (const TCase& c : cases) {
      bar.SetValue(c.pt);
      const TBoxRect l = bar.LevelRect();
      const bool empty = c.top >= bottom;
      QVERIFY2(l.IsEmpty() == empty, c.name);
      if (!empty) {
        QVERIFY2(l.Top == c.top, c.name);
        QCOMPARE(l.Bottom, bottom);
        QCOMPARE(l.Left, b.Left + 1);
        QCOMPARE(l.Right, b.Right - 1);
      }
      // Drawn: the level colour fills the bar's middle column from its top down.
      const QImage img = bar.grab().toImage();
      const int x = (b.Left + b.Right) / 2;
      const int filled = CountColour(img, QRect(x, b.Top + 1, 1, b.Height() - 2), level);
      const int expected = empty ? 0 : bottom - std::max(c.top, b.Top + 1);
      QVERIFY2(std::abs(filled - expected) <= 1, c.name);
    }
    // The value text: the channel's decimals, "-.--" for the break.
    QCOMPARE(bar.Text(cbiValue), QString("-.--"));
    bar.SetValue({12.345, 0});
    QCOMPARE(bar.Text(cbiValue), QString("12.35"));
    QVERIFY(!bar.Alarming());
    bar.SetValue({90, kAlarmBit});
    QVERIFY(bar.Alarming());

    // A value equal to the shown one within 1e-5 is not repainted; another is, and
    // so is the same value with another status.
    QTest::qWait(20);
    TPaintCounter paints(&bar);
    bar.SetValue({90.000004, kAlarmBit});
    QTest::qWait(50);
    QCOMPARE(paints.count, 0);
    QCOMPARE(bar.Value().Value, 90.0);
    bar.SetValue({90, kBreakBit});
    QTRY_VERIFY(paints.count > 0);
    QCOMPARE(bar.Text(cbiValue), QString("-.--"));
    const int before = paints.count;
    bar.SetValue({91, 0});
    QTRY_VERIFY(paints.count > before);
  }

  void ZeroWidthScaleIsTakenAsATinyOne() {
    TChanInfo ci = ChanHeader("Flat");
    ci.Limit.Range = ci.Limit.Low;
    TNhdChan chan(ci, nullptr);
    TChanBoxStyle style;
    TChanBarBox bar(nullptr, &style);
    bar.SetChan(&chan);
    bar.SetValue({0, 0});
    QVERIFY(bar.LevelRect().IsEmpty());
    bar.SetValue({1, 0});
    QVERIFY(!bar.LevelRect().IsEmpty());
    QVERIFY(bar.LevelRect().Top < bar.BarRect().Top);
  }

  void GridLayout() {
    struct TCase {
      const char* name;
      int n, w, h, sb, cellW, cellH;
      int cols, rows, boxW, boxH;
    };
    const TCase cases[] = {
        {"ten in 1200 pixels", 10, 1200, 400, 17, 298, 153, 3, 4, 391, 153},
        {"columns balanced", 7, 1900, 200, 17, 298, 153, 4, 2, 467, 153},
        {"boxes grow to the height", 5, 1200, 1000, 17, 298, 153, 3, 2, 391, 496},
        {"145 bars", 145, 1600, 900, 17, 196, 294, 8, 19, 195, 294},
        {"narrower than a cell", 3, 100, 300, 17, 196, 294, 1, 3, 77, 294},
        {"no box", 0, 800, 600, 17, 298, 153, 2, 0, 387, 153},
    };
    for (const TCase& c : cases) {
      const TBoxGrid g = LayoutBoxGrid(c.n, c.w, c.h, c.sb, c.cellW, c.cellH);
      QVERIFY2(g.Cols == c.cols, c.name);
      QVERIFY2(g.Rows == c.rows, c.name);
      QVERIFY2(g.BoxW == c.boxW, c.name);
      QVERIFY2(g.BoxH == c.boxH, c.name);
    }
    const TBoxGrid g = LayoutBoxGrid(10, 1200, 400, 17, 298, 153);
    QCOMPARE(g.Left(4), 392);
    QCOMPARE(g.Top(4), 154);
    QCOMPARE(g.Left(9), 0);
    QCOMPARE(g.Top(9), 3 * 154);
  }

  void DigitViewSortsByPortDeviceAndChannel() {
    TRecTree tree;
    TRecPort* p0 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecPort* p1 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* d00 = tree.AddDevice(p0, std::make_unique<TRecDevice>(p0));
    TRecDevice* d01 = tree.AddDevice(p0, std::make_unique<TRecDevice>(p0));
    TRecDevice* d10 = tree.AddDevice(p1, std::make_unique<TRecDevice>(p1));
    d00->SetName("Boiler");
    d01->SetName("Kiln");
    d10->SetName("Dryer");
    d10->SetBackColor(0x203040);
    std::unique_ptr<TRecDocMgr> a(LiveDoc(NewFile(), d00, 2));
    std::unique_ptr<TRecDocMgr> b(LiveDoc(NewFile(), d01, 3));
    std::unique_ptr<TRecDocMgr> c(LiveDoc(NewFile(), d10, 2));

    TDigitView view;
    view.resize(1300, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Sampling starts on port 1 first, then the second device of port 0, then the first.
    for (TRecDocMgr* doc : {c.get(), b.get(), a.get()}) view.AddDevBoxes(doc);
    auto names = [&] {
      QStringList s;
      for (TChanValBox* box : view.Boxes()) s << box->Text(cbiDevice) + "." + box->Text(cbiName);
      return s;
    };
    QCOMPARE(names(),
             QStringList({"Boiler.Ch1", "Boiler.Ch2", "Kiln.Ch1", "Kiln.Ch2", "Kiln.Ch3", "Dryer.Ch1", "Dryer.Ch2"}));
    QCOMPARE(view.Boxes()[2]->SortId(), 256);
    QCOMPARE(view.Boxes()[6]->SortId(), 65537);
    QCOMPARE(view.Boxes()[6]->BackColor(), TColor(0x203040));
    // Placed in that order, row by row.
    const TBoxGrid& g = view.ScrollBox()->Grid();
    for (size_t i = 0; i < view.Boxes().size(); ++i)
      QCOMPARE(view.Boxes()[i]->geometry(), QRect(g.Left(int(i)), g.Top(int(i)), g.BoxW, g.BoxH));
    QCOMPARE(view.BoxH(), g.BoxH);

    // Live rows reach each device's boxes through its channels.
    Row(b.get(), 0, {Point(b.get(), 0, 12), Point(b.get(), 1, 95), Point(b.get(), 2, 50)});
    QCOMPARE(view.Boxes()[2]->Text(cbiValue), QString("12.00"));
    QVERIFY(view.Boxes()[3]->Alarming());
    QVERIFY(view.Boxes()[0]->Text(cbiValue).isEmpty());

    // A device that starts sampling again gets a new set in place of its old one.
    view.AddDevBoxes(b.get());
    QCOMPARE(names().size(), qsizetype(7));
    QCOMPARE(names()[4], QString("Kiln.Ch3"));
    Row(b.get(), 1, {Point(b.get(), 0, 13), Point(b.get(), 1, 50), Point(b.get(), 2, 50)});
    QCOMPARE(view.Boxes()[2]->Text(cbiValue), QString("13.00"));

    // Renamed device and channel, new colour: UpdateView renews the texts.
    d00->SetName("Boiler2");
    d00->SetBackColor(0x112233);
    a->Data()->GetRecChan(1)->SetChName("Flow");
    view.NotifyDevice(51, nullptr);
    QCOMPARE(names()[0], QString("Boiler2.Ch1"));
    QCOMPARE(names()[1], QString("Boiler2.Flow"));
    QCOMPARE(view.Boxes()[1]->BackColor(), TColor(0x112233));

    // A document that goes away first leaves boxes that no longer reach its
    // channels; they are renewed and freed without touching them.
    c.reset();
    view.UpdateView();
    QCOMPARE(names()[5], QString("Dryer.Ch1"));
    view.Reset();
    QVERIFY(view.Boxes().empty());
    // Freed boxes no longer listen: rows after Reset reach nobody.
    Row(a.get(), 0, {Point(a.get(), 0, 1), Point(a.get(), 1, 2)});
    QVERIFY(!a->Data()->GetRecChan(0)->OnValChanged());
  }

  void DigitViewWheelScrollsOneBoxRow() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    std::unique_ptr<TRecDocMgr> doc(LiveDoc(NewFile(), dev, 40));
    TDigitView view;
    view.resize(1000, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.AddDevBoxes(doc.get());
    QTRY_VERIFY(view.ScrollBox()->verticalScrollBar()->isVisible());
    QScrollBar* bar = view.ScrollBox()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QWidget* vp = view.ScrollBox()->viewport();
    QWheelEvent down(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &down);
    // One row down: its box and the pixel between two rows.
    QCOMPARE(bar->value(), view.BoxH() + 1);
    QApplication::sendEvent(vp, &down);
    QCOMPARE(bar->value(), view.ScrollBox()->Grid().Top(2 * view.ScrollBox()->Grid().Cols));
  }

  void BarViewFollowsLiveRows() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    dev->SetBackColor(0x336699);
    auto* doc = LiveDoc(NewFile(), dev, 3);
    auto* view = static_cast<TBarView*>(doc->BarView());
    QVERIFY(view);
    QCOMPARE(view->Kind(), cvkChBar);
    // Like every view of a file, captioned with the file's name after the view's.
    QCOMPARE(QString::fromStdString(view->Caption()),
             "Bar View - " + QFileInfo(QString::fromStdString(doc->Data()->FileName())).fileName());
    view->resize(900, 700);
    doc->ShowView(cvkChBar);
    QCOMPARE(view->ChanNum(), 3);
    QCOMPARE(view->Bar(2)->BackColor(), TColor(0x336699));
    QCOMPARE(view->Bar(1)->Text(cbiName), QString("Ch2"));
    for (int r = 0; r < 5; ++r) {
      Row(doc, r, {Point(doc, 0, 10.0 + r), Point(doc, 1, 50), Point(doc, 2, 90)});
      QCOMPARE(view->Bar(0)->Text(cbiValue), QString::number(10 + r) + ".00");
    }
    QVERIFY(view->Bar(2)->Alarming());
    // Offline: the bars go; the next live row makes them again.
    doc->ExecEvt(69);
    QCOMPARE(view->ChanNum(), 0);
    Row(doc, 5, {Point(doc, 0, 33), Point(doc, 1, 50), Point(doc, 2, 50)});
    QCOMPARE(view->ChanNum(), 3);
    QCOMPARE(view->Bar(0)->Text(cbiValue), QString("33.00"));
    // Rebuilt with the last values shown at once.
    view->UpdateView();
    QCOMPARE(view->Bar(0)->Text(cbiValue), QString("33.00"));
    // Laid out in the view's grid.
    const TBoxGrid& g = view->ScrollBox()->Grid();
    QCOMPARE(g.Cols, 3);
    QCOMPARE(view->Bar(2)->geometry(), QRect(g.Left(2), g.Top(2), g.BoxW, g.BoxH));

    // The recorder's channels made anew (another layout): the bars follow them.
    test::TFixtureSpec spec;
    spec.names.assign(2, "");
    doc->Data()->SetUnitInfo(test::FixtureUnitInfo(spec, "NHD"));
    for (int c = 0; c < 2; ++c) doc->Data()->SetChanInfo(c, ChanHeader("New" + std::to_string(c + 1)));
    Row(doc, 6, {Point(doc, 0, 44), Point(doc, 1, 45)}, false);
    QCOMPARE(view->ChanNum(), 2);
    QCOMPARE(view->Bar(1)->Text(cbiName), QString("New2"));
    QCOMPARE(view->Bar(1)->Text(cbiValue), QString("45.00"));
    // Printed as the picture of its bars; nothing to print without bars.
    const QString pdf = QString::fromStdString(dir_.File("bars.pdf"));
    {
      QPdfWriter writer(pdf);
      QVERIFY(view->PrintTo(writer));
    }
    QVERIFY(QFileInfo(pdf).size() > 1000);
    doc->ExecEvt(69);
    QPdfWriter empty(QString::fromStdString(dir_.File("none.pdf")));
    QVERIFY(!view->PrintTo(empty));
    delete doc;  // frees its views
  }

  void BarViewWheelScrollsByTheWheelsPixels() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    auto* doc = LiveDoc(NewFile(), dev, 20);
    doc->ShowView(cvkChBar);
    auto* view = static_cast<TBarView*>(doc->BarView());
    view->showNormal();
    view->resize(700, 500);
    QTRY_VERIFY(view->ScrollBox()->verticalScrollBar()->isVisible());
    QScrollBar* bar = view->ScrollBox()->verticalScrollBar();
    QWidget* vp = view->ScrollBox()->viewport();
    auto wheel = [&](int delta) {
      QWheelEvent e(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(vp, &e);
    };
    wheel(-120);
    QCOMPARE(bar->value(), 120);
    wheel(240);  // not above the top
    QCOMPARE(bar->value(), 0);
    wheel(-100000);  // nor below the bottom
    QCOMPARE(bar->value(), bar->maximum());
    delete doc;
  }

  void BarViewWithoutChannelsWaitsForARow() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    auto* doc = new TRecDocMgr(NewFile(), hfkNHD, false);
    doc->Data()->WriteRealData();
    doc->SetDevice(dev);
    doc->SetIsReal(true);
    doc->ShowView(cvkChBar);
    auto* view = static_cast<TBarView*>(doc->BarView());
    QCOMPARE(view->ChanNum(), 0);
    test::TFixtureSpec spec;
    spec.names.assign(2, "");
    doc->Data()->SetUnitInfo(test::FixtureUnitInfo(spec, "NHD"));
    for (int c = 0; c < 2; ++c) doc->Data()->SetChanInfo(c, ChanHeader("C"));
    // The first row (row 0) leaves the view as it is; the next makes the bars.
    Row(doc, 0, {Point(doc, 0, 1), Point(doc, 1, 2)});
    QCOMPARE(view->ChanNum(), 0);
    Row(doc, 1, {Point(doc, 0, 3), Point(doc, 1, 4)});
    QCOMPARE(view->ChanNum(), 2);
    QCOMPARE(view->Bar(1)->Text(cbiValue), QString("4.00"));
    delete doc;
  }
};

QTEST_MAIN(ChanBoxTest)
#include "chan_box_test.moc"
