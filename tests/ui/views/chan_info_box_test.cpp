// The channel info box: its height for the channel count and the panel it draws
// from a record file for the cursor time.
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "core/app_log.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/chart/chart.h"
#include "ui/views/chan_info_box.h"

using namespace qor;
using namespace qor::ui;

namespace {

const QColor kColors[] = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255), QColor(200, 0, 200)};

bool HasColor(const QImage& image, const QRect& area, const QColor& color) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) == color.rgb()) return true;
  return false;
}

}  // namespace

class ChanInfoBoxTest : public QObject {
  Q_OBJECT
 private slots:
  void HeightFollowsTheChannelCount();
  void PanelListsTheActiveCurves_data();
  void PanelListsTheActiveCurves();
  void WheelScrollsWithinRange();
  void LongNamesAreCutBeforeTheValue();
};

void ChanInfoBoxTest::HeightFollowsTheChannelCount() {
  int fills = 0;
  SetOnAppLog([&](int, const std::string&, const std::string& msg, TLogKind) { fills += msg == ".Canvas.FillRect"; });
  TChanInfoBox box;
  QVERIFY(box.isHidden());
  QVERIFY(box.width() > TChanInfoBox::kPanelWidth);  // room for the scroll bar
  box.SetVisibleCount(3);
  box.AdjustH(7, 1000);
  QCOMPARE(box.height(), 84);
  QCOMPARE(box.y(), 7);
  QCOMPARE(box.Panel().size(), QSize(174, 80));
  QCOMPARE(fills, 1);
  box.AdjustH(7, 1000);  // nothing changed
  QCOMPARE(fills, 1);
  // Not below aMax.
  box.AdjustH(10, 60);
  QCOMPARE(box.height(), 50);
  QCOMPARE(fills, 2);
  // More channels while the box is held at aMax: the panel still grows, so the
  // lines beyond the old count can be scrolled to.
  box.SetVisibleCount(6);
  box.AdjustH(10, 60);
  QCOMPARE(box.height(), 50);
  QCOMPARE(box.Panel().height(), 128);
  SetOnAppLog({});
}

void ChanInfoBoxTest::PanelListsTheActiveCurves_data() {
  QTest::addColumn<int>("kind");
  QTest::newRow("NHD") << int(hfkNHD);
  QTest::newRow("UHD") << int(hfkUHD);
}

void ChanInfoBoxTest::PanelListsTheActiveCurves() {
  QFETCH(int, kind);
  qor::test::TempDir dir;
  TSampleSpec spec;
  spec.Kind = static_cast<THistFileKind>(kind);
  spec.Channels = 4;
  spec.Rows = 200;
  spec.Device = "BOX-7";
  const std::string name = dir.File(kind == hfkNHD ? "s.NHD" : "s.UHD");
  WriteSampleFile(name, spec);
  std::unique_ptr<TRecFile> file = TRecFile::NewFile(name, true);
  QVERIFY(file);
  file->LoadFileInfo(false);
  TSampleGenerator gen(spec);

  TChart chart;
  for (int i = 0; i < 4; ++i) {
    auto* s = chart.AddSeries(std::make_unique<TLineSeries>());
    s->SetColor(kColors[i]);
  }
  chart.Series(1)->SetActive(false);
  TChanInfoBox box(&chart);
  box.SetVisibleCount(3);
  box.AdjustH(0, 1000);

  // A row that is neither broken nor in alarm on any channel.
  int row = -1;
  for (int r = 0; r < spec.Rows && row < 0; ++r) {
    bool clean = true;
    for (int c = 0; c < 4; ++c) clean = clean && (gen.Point(r, c).status & 0x0F0F) == 0;
    if (clean) row = r;
  }
  QVERIFY(row >= 0);
  box.UpdateBmpPanel(gen.RowTime(row), file.get(), &chart);
  QCOMPARE(box.X(), gen.RowTime(row));
  QImage panel = box.Panel();
  // Squares of the active curves on lines 32, 48 and 64; curve 1 is not listed.
  const int lines[] = {0, 2, 3};
  for (int k = 0; k < 3; ++k) {
    const int y = 32 + 16 * k;
    QCOMPARE(QColor(panel.pixel(8, y + 8)), kColors[lines[k]]);
    QCOMPARE(QColor(panel.pixel(2, y + 2)), kColors[lines[k]]);
    QCOMPARE(QColor(panel.pixel(100, y)), QColor(0x80, 0x80, 0x80));  // the separator
    QVERIFY(!HasColor(panel, QRect(56, y + 1, 118, 15), Qt::red));    // a valid value is black
    QVERIFY(HasColor(panel, QRect(56, y + 1, 118, 15), Qt::black));
  }
  QVERIFY(!HasColor(panel, QRect(0, 0, 174, 32), kColors[1]));
  // The device name and the time are written on the first two lines.
  QVERIFY(HasColor(panel, QRect(0, 1, 174, 15), Qt::black));
  QVERIFY(HasColor(panel, QRect(0, 17, 174, 15), Qt::black));

  // Past the end of an NHD file no row lies at the time: every value is missing
  // and shown in red. (A UHD file answers with its last row there.)
  if (kind == hfkNHD) {
    box.UpdateBmpPanel(gen.RowTime(spec.Rows + 50), file.get(), &chart);
    panel = box.Panel();
    for (int k = 0; k < 3; ++k) QVERIFY(HasColor(panel, QRect(56, 33 + 16 * k, 118, 15), Qt::red));
  }

  // No file or no curves: only the time is kept.
  const QImage before = box.Panel();
  box.UpdateBmpPanel(1.5, nullptr, &chart);
  QCOMPARE(box.X(), 1.5);
  QCOMPARE(box.Panel(), before);
}

void ChanInfoBoxTest::WheelScrollsWithinRange() {
  TChanInfoBox box;
  box.SetVisibleCount(20);
  box.AdjustH(0, 100);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QScrollBar* bar = box.verticalScrollBar();
  QVERIFY(bar->maximum() > 0);
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 10), box.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box.viewport(), &e);
  };
  wheel(-120);
  QCOMPARE(bar->value(), std::min(120, bar->maximum()));
  wheel(-10000);
  QCOMPARE(bar->value(), bar->maximum());
  wheel(10000);
  QCOMPARE(bar->value(), 0);
}

void ChanInfoBoxTest::LongNamesAreCutBeforeTheValue() {
  QFont font;
  font.setPixelSize(12);
  const QFontMetrics fm(font);
  const int room = TChanInfoBox::kPanelWidth - 56;
  const QString tail = ": 12.5 kPa";
  // A short name is left as it is.
  QCOMPARE(ChannelLineText(fm, "TI-1", tail, room), QString("TI-1") + tail);
  // A long one is shortened so that the value and unit still fit whole.
  const QString line = ChannelLineText(fm, "Boiler feed water flow after the economiser", tail, room);
  QVERIFY(line.endsWith(tail));
  QVERIFY(line.startsWith("Boiler"));
  QVERIFY(fm.horizontalAdvance(line) <= room);
}

QTEST_MAIN(ChanInfoBoxTest)
#include "chan_info_box_test.moc"
