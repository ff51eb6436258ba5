// The range bar: geometry, hit zones and the dragging rules.
#include <QMouseEvent>
#include <QtTest>
#include <cmath>
#include <vector>

#include "ui/views/range_bar.h"

using namespace qor::ui;

namespace {

void Send(QWidget* w, QEvent::Type type, QPoint pos) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// A horizontal 400 x 12 bar whose range is 377 wide, so that one pixel of mouse
// movement is one unit (400 - 2 * 11 - 1 = 377) and the smallest window is 11.
struct TBarFixture {
  TRangeBar bar;
  int changes = 0;
  QList<bool> movingSeen;
  TBarFixture(double lo, double hi, double rangeMax, TRangeBarOptions options = {}) {
    bar.resize(400, 12);
    bar.SetOptions(options);
    bar.InitRange(377, 0, hi, lo, rangeMax);
    bar.OnChange = [this] {
      ++changes;
      movingSeen.append(bar.Moving());
    };
  }
  QPoint At(int along) const { return (bar.Options() & rboVertical) ? QPoint(6, along) : QPoint(along, 6); }
  // Presses at `from` along the bar, moves by `by` pixels in steps, releases.
  void Drag(int from, int by, int steps = 1) {
    Send(&bar, QEvent::MouseButtonPress, At(from));
    for (int i = 1; i <= steps; ++i) Send(&bar, QEvent::MouseMove, At(from + by * i / steps));
    Send(&bar, QEvent::MouseButtonRelease, At(from + by));
  }
  int LoHandle() const { return bar.Geometry().pLo; }
  int HiHandle() const { return bar.Geometry().pHi; }
  int Window() const { return (bar.Geometry().pLo + bar.Geometry().pHi) / 2; }
};

}  // namespace

class RangeBarTest : public QObject {
  Q_OBJECT
 private slots:
  void Geometry_data();
  void Geometry();
  void HitZones();
  void LowHandleStopsAtMinAndBeforeHigh();
  void HighHandleStopsAtMaxAndAfterLow();
  void RangeMaxDragsTheOtherHandleAlong();
  void SmallestWindowAboveRangeMaxMovesTheWindow();
  void LocksRefuseTheirDrags();
  void WindowDragStaysInsideTheRange();
  void VerticalReverseGrowsUpwards();
  void NoPositionsWhenMaxEqualsMin();
  void CursorFollowsZonesAndLocks();
  void EnvelopeShowsBehindTheWindow();
  void ANarrowWindowKeepsAThumbToGrip();
};

void RangeBarTest::Geometry_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<bool>("reverse");
  QTest::addColumn<double>("max");
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::addColumn<int>("pLo");
  QTest::addColumn<int>("pHi");
  // len 399, T 11, r 4: 383 pixels of travel.
  QTest::newRow("whole range") << 400 << 12 << false << 100.0 << 0.0 << 100.0 << 4 << 395;
  QTest::newRow("halves round to even") << 400 << 12 << false << 383.0 << 2.5 << 3.5 << 6 << 16;
  QTest::newRow("quarter to half") << 400 << 12 << false << 100.0 << 25.0 << 50.0 << 100 << 204;
  QTest::newRow("reverse mirrors and swaps") << 400 << 12 << true << 100.0 << 25.0 << 50.0 << 195 << 299;
  QTest::newRow("vertical bar uses its height") << 12 << 400 << false << 100.0 << 0.0 << 100.0 << 4 << 395;
}

void RangeBarTest::Geometry() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(bool, reverse);
  QFETCH(double, max);
  QFETCH(double, lo);
  QFETCH(double, hi);
  QFETCH(int, pLo);
  QFETCH(int, pHi);
  TRangeBar bar;
  bar.resize(width, height);
  TRangeBarOptions options;
  if (reverse) options |= rboReverse;
  if (height > width) options |= rboVertical;
  bar.SetOptions(options);
  bar.InitRange(max, 0, hi, lo, max);
  const TRangeBar::TGeometry g = bar.Geometry();
  QVERIFY(g.valid);
  QCOMPARE(g.r, 4);
  QCOMPARE(g.pLo, pLo);
  QCOMPARE(g.pHi, pHi);
}

void RangeBarTest::HitZones() {
  TRangeBar bar;
  bar.resize(400, 12);
  bar.InitRange(100, 0, 100, 0, 100);  // pLo 4, pHi 395, r 4
  const std::pair<int, TRangeBarHitZone> cases[] = {
      {0, rbhzNil},   {1, rbhzLo},    {7, rbhzLo},   {8, rbhzNil},  {9, rbhzWin},
      {390, rbhzWin}, {391, rbhzNil}, {392, rbhzHi}, {398, rbhzHi}, {399, rbhzNil},
  };
  for (auto [p, zone] : cases) QVERIFY2(bar.HitTest(p) == zone, qPrintable(QString::number(p)));
  // Equal ends: the handles touch.
  bar.InitRange(100, 0, 50, 50, 100);
  const TRangeBar::TGeometry g = bar.Geometry();
  QCOMPARE(g.pHi - g.pLo, 2 * g.r);
  // Overlapping handles (pLo 196, pHi 200): the high handle wins.
  bar.InitRange(100, 0, 49, 50, 100);
  QCOMPARE(bar.HitTest(198), rbhzHi);
  QCOMPARE(bar.HitTest(194), rbhzLo);
  // Under reverse the zones swap.
  bar.InitRange(100, 0, 100, 0, 100);
  bar.SetOptions(rboReverse);
  QCOMPARE(bar.HitTest(bar.Geometry().pLo), rbhzHi);
  QCOMPARE(bar.HitTest(bar.Geometry().pHi), rbhzLo);
}

void RangeBarTest::LowHandleStopsAtMinAndBeforeHigh() {
  TBarFixture f(100, 200, 377);
  f.Drag(f.LoHandle(), -150, 3);
  QCOMPARE(f.bar.PosLo(), 0.0);
  QCOMPARE(f.bar.PosHi(), 200.0);
  // Moves report Moving, the release reports the end once more.
  QVERIFY(f.changes >= 2);
  QCOMPARE(f.movingSeen.last(), false);
  QVERIFY(f.movingSeen.first());
  QVERIFY(!f.bar.Moving());
  f.Drag(f.LoHandle(), 300);
  QCOMPARE(f.bar.PosLo(), 200.0 - f.bar.SmallestWindow());
  QCOMPARE(f.bar.SmallestWindow(), 11.0);
}

void RangeBarTest::HighHandleStopsAtMaxAndAfterLow() {
  TBarFixture f(100, 200, 377);
  f.Drag(f.HiHandle(), 500, 2);
  QCOMPARE(f.bar.PosHi(), 377.0);
  f.Drag(f.HiHandle(), -370);
  QCOMPARE(f.bar.PosHi(), 111.0);
  QCOMPARE(f.bar.PosLo(), 100.0);
}

void RangeBarTest::RangeMaxDragsTheOtherHandleAlong() {
  // A window as wide as RangeMax: widening it by one handle moves the other along.
  TBarFixture f(100, 120, 20);
  f.Drag(f.LoHandle(), -5);
  QCOMPARE(f.bar.PosLo(), 95.0);
  QCOMPARE(f.bar.PosHi(), 115.0);
  f.Drag(f.HiHandle(), 20);
  QCOMPARE(f.bar.PosHi(), 135.0);
  QCOMPARE(f.bar.PosLo(), 115.0);
  // Narrowing is free.
  f.Drag(f.LoHandle(), 5);
  QCOMPARE(f.bar.PosLo(), 120.0);
  QCOMPARE(f.bar.PosHi(), 135.0);
}

void RangeBarTest::SmallestWindowAboveRangeMaxMovesTheWindow() {
  // RangeMax 5 is below the smallest window of 11: a handle drag moves the window.
  TBarFixture f(100, 105, 5);
  f.Drag(f.HiHandle(), 20);
  QCOMPARE(f.bar.PosLo(), 120.0);
  QCOMPARE(f.bar.PosHi(), 125.0);
}

void RangeBarTest::LocksRefuseTheirDrags() {
  {
    // The online trend window: only the window moves.
    TBarFixture f(100, 200, 377, rboLoLock | rboHiLock);
    f.Drag(f.LoHandle(), -30);
    f.Drag(f.HiHandle(), 30);
    QCOMPARE(f.bar.PosLo(), 100.0);
    QCOMPARE(f.bar.PosHi(), 200.0);
    QCOMPARE(f.changes, 0);
    f.Drag(f.Window(), 10);
    QCOMPARE(f.bar.PosLo(), 110.0);
    QCOMPARE(f.bar.PosHi(), 210.0);
    QCOMPARE(f.changes, 2);
  }
  {
    TBarFixture f(100, 200, 377, rboPanLock);
    f.Drag(f.Window(), 10);
    QCOMPARE(f.bar.PosLo(), 100.0);
    QCOMPARE(f.changes, 0);
    f.Drag(f.LoHandle(), 10);
    QCOMPARE(f.bar.PosLo(), 110.0);
  }
}

void RangeBarTest::WindowDragStaysInsideTheRange() {
  TBarFixture f(100, 200, 377);
  f.Drag(f.Window(), -40);
  QCOMPARE(f.bar.PosLo(), 60.0);
  QCOMPARE(f.bar.PosHi(), 160.0);
  // A fast drag past the start lands on it; the width is kept.
  f.Drag(f.Window(), -300);
  QCOMPARE(f.bar.PosLo(), 0.0);
  QCOMPARE(f.bar.PosHi(), 100.0);
  f.Drag(f.Window(), 1000);
  QCOMPARE(f.bar.PosHi(), 377.0);
  QCOMPARE(f.bar.PosLo(), 277.0);
}

void RangeBarTest::VerticalReverseGrowsUpwards() {
  TRangeBar bar;
  bar.resize(12, 400);
  bar.SetOptions(rboVertical | rboReverse);
  bar.InitRange(377, 0, 200, 100, 377);
  const TRangeBar::TGeometry g = bar.Geometry();
  // Larger values at the top: the high end has the smaller pixel.
  QVERIFY(g.pLo < g.pHi);
  QCOMPARE(bar.HitTest(g.pLo), rbhzHi);
  const int mid = (g.pLo + g.pHi) / 2;
  Send(&bar, QEvent::MouseButtonPress, {6, mid});
  Send(&bar, QEvent::MouseMove, {6, mid - 10});
  Send(&bar, QEvent::MouseButtonRelease, {6, mid - 10});
  QCOMPARE(bar.PosLo(), 110.0);
  QCOMPARE(bar.PosHi(), 210.0);
}

void RangeBarTest::NoPositionsWhenMaxEqualsMin() {
  TBarFixture f(5, 5, 0);
  f.bar.InitRange(5, 5, 5, 5, 0);
  QVERIFY(!f.bar.Geometry().valid);
  QCOMPARE(f.bar.HitTest(200), rbhzNil);
  f.Drag(200, 50);
  QCOMPARE(f.changes, 0);
  QImage image(f.bar.size(), QImage::Format_RGB32);
  f.bar.render(&image);  // paints the empty trough
  QCOMPARE(QColor(image.pixel(0, 0)), QColor(0xAC, 0xA8, 0x99));
}

void RangeBarTest::CursorFollowsZonesAndLocks() {
  TBarFixture f(100, 200, 377, rboLoLock);
  Send(&f.bar, QEvent::MouseMove, f.At(f.LoHandle()));
  QCOMPARE(f.bar.cursor().shape(), Qt::ArrowCursor);
  Send(&f.bar, QEvent::MouseMove, f.At(f.HiHandle()));
  QCOMPARE(f.bar.cursor().shape(), Qt::SizeHorCursor);
  Send(&f.bar, QEvent::MouseMove, f.At(f.Window()));
  QCOMPARE(f.bar.cursor().shape(), Qt::PointingHandCursor);
}

void RangeBarTest::ANarrowWindowKeepsAThumbToGrip() {
  // An hour of a twelve-day file: to scale it would be about one pixel wide.
  const double day = 24;
  for (TRangeBarOptions options : {TRangeBarOptions{}, TRangeBarOptions{rboVertical | rboReverse}}) {
    TRangeBar bar;
    const bool vertical = options & rboVertical;
    bar.resize(vertical ? 12 : 400, vertical ? 400 : 12);
    bar.SetOptions(options);
    bar.SetMinThumb(TRangeBar::kComfortableThumb);
    bar.InitRange(12 * day, 0, 1, 0, 1);
    auto thumb = [&] { return bar.Geometry().pHi - bar.Geometry().pLo - 2 * bar.Geometry().r - 1; };
    QVERIFY(thumb() >= TRangeBar::kComfortableThumb);
    const int len = 399, r = bar.Geometry().r;
    // The window's start is mapped over the rest of the bar: first and last hour
    // sit at the ends.
    QCOMPARE(vertical ? len - bar.Geometry().pHi : bar.Geometry().pLo, r);
    bar.InitRange(12 * day, 0, 12 * day, 12 * day - 1, 1);
    QVERIFY(thumb() >= TRangeBar::kComfortableThumb);
    QCOMPARE(vertical ? len - bar.Geometry().pLo : bar.Geometry().pHi, len - r);
    // The thumb follows the mouse: dragging it by 50 pixels moves it by 50 pixels.
    bar.InitRange(12 * day, 0, 101, 100, 1);
    const TRangeBar::TGeometry g = bar.Geometry();
    const int mid = (g.pLo + g.pHi) / 2;
    auto at = [&](int along) { return vertical ? QPoint(6, along) : QPoint(along, 6); };
    Send(&bar, QEvent::MouseButtonPress, at(mid));
    Send(&bar, QEvent::MouseMove, at(mid + 50));
    Send(&bar, QEvent::MouseButtonRelease, at(mid + 50));
    QVERIFY(std::abs(bar.Geometry().pLo - (g.pLo + 50)) <= 1);
    QCOMPARE(bar.PosHi() - bar.PosLo(), 1.0);
  }
  // Without a least thumb the window is drawn to scale.
  TBarFixture f(0, 1, 377);
  QVERIFY(f.HiHandle() - f.LoHandle() - 2 * f.bar.Geometry().r < 5);
}

void RangeBarTest::EnvelopeShowsBehindTheWindow() {
  // The window over [100, 200] of [0, 377]; the envelope in the left half spans the
  // full thickness, the right half is empty but for one column of a single value.
  TBarFixture f(100, 200, 377);
  const QColor trough = f.bar.palette().button().color();
  const QColor envelope(0x64, 0x7A, 0x8C);
  const QColor window(0x4B, 0xF3, 0xA7);
  auto pixel = [&](const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); };
  const int mid = f.bar.height() / 2;
  // Without an envelope the window block is opaque and the trough plain.
  QImage plain = f.bar.grab().toImage();
  QCOMPARE(pixel(plain, 40, mid), trough);
  QCOMPARE(pixel(plain, f.Window(), mid), window);
  std::vector<TRangeBar::TEnvSpan> spans(200, {std::nan(""), std::nan("")});
  for (int i = 0; i < 100; ++i) spans[static_cast<size_t>(i)] = {0, 1};
  spans[150] = {1, 1};
  f.bar.SetEnvelope(spans);
  QCOMPARE(f.bar.Envelope().size(), size_t(200));
  const QImage img = f.bar.grab().toImage();
  const auto [first, last] = f.bar.EnvelopeTrack();
  QVERIFY(first > 0 && last < f.bar.width() - 1 && last > first);
  // Left of the window: the envelope across the thickness.
  QCOMPARE(pixel(img, 40, mid), envelope);
  QCOMPARE(pixel(img, 40, 3), envelope);
  // Under the window it shows through: neither the envelope nor the window colour.
  const QColor under = pixel(img, f.Window(), mid);
  QVERIFY(under != envelope && under != window);
  // An empty column leaves the trough; the single-value column is one pixel at the top.
  const int emptyX = first + (last - first) * 3 / 4 + 5;
  QVERIFY(emptyX > f.HiHandle() + f.bar.Geometry().r);
  QCOMPARE(pixel(img, emptyX, mid), trough);
  const int single = first + static_cast<int>((last - first + 1) * 150.5 / 200);
  int marked = 0;
  for (int y = 1; y < f.bar.height() - 1; ++y) marked += pixel(img, single, y) == envelope;
  QCOMPARE(marked, 1);
  QVERIFY(pixel(img, single, 2) == envelope || pixel(img, single, 3) == envelope);
  // An empty list removes it.
  f.bar.SetEnvelope({});
  QCOMPARE(f.bar.grab().toImage(), plain);
}

QTEST_MAIN(RangeBarTest)
#include "range_bar_test.moc"
