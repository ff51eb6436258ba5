// The ruler line tool: lines, hit test, value limits, drawing phases and dragging.
#include <QMouseEvent>
#include <QtTest>

#include "ui/chart/chart.h"
#include "ui/chart/ruler_line_tool.h"
#include "ui/platform/qt_color.h"

using namespace qor;
using namespace qor::ui;

namespace {

constexpr TColor kBlue = 0xFF0000;  // $00BBGGRR
// The same blue in Qt's terms. The tool is given kBlue, with blue in the high byte, while image
// pixels are compared with this one.
const QColor kBlueQ(0, 0, 255);

// A chart of 400 x 300 with values 0 to 100 upwards and a ruler tool of eight lines on the left
// axis. The chart owns the tool, so the pointer is good for as long as the fixture lives. The
// grids are off to keep the counted rows free of other lines.
struct TFixture {
  TChart chart;
  TRulerLineTool* tool;
  TFixture() {
    chart.resize(400, 300);
    TAxisGrid none;
    none.Visible = false;
    chart.LeftAxis()->SetGrid(none);
    chart.BottomAxis()->SetGrid(none);
    chart.LeftAxis()->SetMinMax(0, 100);
    chart.BottomAxis()->SetMinMax(0, 10);
    tool = chart.AddTool(std::make_unique<TRulerLineTool>());
    tool->SetAxis(chart.LeftAxis());
    tool->SetLineCount(8);
  }
  // Pixels of the line colour on the row of value v inside the plot.
  int BluePixelsAt(const QImage& image, int y) const {
    // The plot rectangle can be had only from a non-const chart, hence the cast in a const helper.
    const QRect plot = const_cast<TChart&>(chart).PlotRect();
    int n = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) n += image.pixel(x, y) == kBlueQ.rgb();
    return n;
  }
  // Counts over the whole image, margins included, so a line drawn outside the plot is found as
  // well.
  int BluePixels(const QImage& image) const {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == kBlueQ.rgb();
    return n;
  }
};

void Send(QWidget* w, QEvent::Type type, QPoint pos) {
  // Moves are sent with the left button held, as in a drag; for a release no button is held any
  // more. Delivery is immediate, so the tool's state can be checked right after the call.
  QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

class RulerLineToolTest : public QObject {
  Q_OBJECT
 private slots:
  void LinesAreStoredAndOutOfRangeIndexesIgnored();
  void LinesAcrossThePlotAndNotOutsideTheAxis();
  void DrawBehindOrInFront();
  void ClickedAndLimitValue();
  void NoDragReachesTheLinesWithoutAllowDrag();
  void DraggingMovesTheLine();
  void AnnotationLeavesAGap();
};

void RulerLineToolTest::LinesAreStoredAndOutOfRangeIndexesIgnored() {
  TFixture f;
  QCOMPARE(f.tool->LineCount(), 8);
  // A line that was never set must read as hidden, at 0, solid and black.
  const TRulerLine fresh = f.tool->GetLine(7);
  QVERIFY(!fresh.Visible);
  QCOMPARE(fresh.Value, 0.0);
  QCOMPARE(fresh.Style, psSolid);
  QCOMPARE(fresh.Color, 0u);
  f.tool->SetLine(2, true, 42.5, psDashDot, kBlue);
  const TRulerLine l = f.tool->GetLine(2);
  QVERIFY(l.Visible);
  QCOMPARE(l.Value, 42.5);
  QCOMPARE(l.Style, psDashDot);
  QCOMPARE(l.Color, kBlue);
  // An index equal to the count, or negative, changes nothing.
  f.tool->SetLine(8, true, 1, psDot, kBlue);
  f.tool->SetLine(-1, TRulerLine{true, 1, psDot, kBlue});
  for (int i = 0; i < 8; ++i)
    if (i != 2) QVERIFY(!f.tool->GetLine(i).Visible);
  // Reading past the end gives the same default line instead of failing.
  QVERIFY(!f.tool->GetLine(8).Visible);
  QCOMPARE(f.tool->GetLine(8).Value, 0.0);
  // Shrinking keeps the lines that still fit: of the eight, indexes 0 to 2 remain, with the value
  // at index 2 intact.
  f.tool->SetLineCount(3);
  QCOMPARE(f.tool->LineCount(), 3);
  QCOMPARE(f.tool->GetLine(2).Value, 42.5);
  TRulerLineTool copy;
  // Assign has to carry over the line count, the lines and the axis.
  copy.Assign(*f.tool);
  QCOMPARE(copy.LineCount(), 3);
  QCOMPARE(copy.GetLine(2).Value, 42.5);
  QCOMPARE(copy.Axis(), f.chart.LeftAxis());
  QCOMPARE(TRulerLineTool::Description(), QString("Axis Assistant Lines"));
}

void RulerLineToolTest::LinesAcrossThePlotAndNotOutsideTheAxis() {
  TFixture f;
  f.tool->SetAllowDrag(false);      // as the trend view has it
  f.chart.SetMargins(3, 60, 3, 3);  // room above the plot
  f.tool->SetLine(0, true, 40, psSolid, kBlue);
  f.tool->SetLine(1, true, 110, psSolid, kBlue);  // above the axis maximum
  f.tool->SetLine(2, false, 60, psSolid, kBlue);  // invisible
  QImage image = f.chart.ToImage();
  const QRect plot = f.chart.PlotRect();
  QCOMPARE(f.BluePixelsAt(image, f.chart.LeftAxis()->CalcPosValue(40)), plot.width());
  // The whole image holds just one line's worth of blue, so neither the line at 110 nor the hidden
  // one has left a pixel anywhere.
  QCOMPARE(f.BluePixels(image), plot.width());
  // Shown anyway when every tool is asked to.
  TRulerLineTool::ShowOutsideAxis = true;
  image = f.chart.ToImage();
  // The switch is static and shared by all ruler tools, so it is put back before the next check
  // and the next test.
  TRulerLineTool::ShowOutsideAxis = false;
  // The line at 110 now lies a tenth of the plot's height above the plot, within the top margin of
  // 60 pixels, and adds a second full width.
  QCOMPARE(f.BluePixels(image), 2 * plot.width());
  // A draggable line is held at the end of the axis instead.
  f.tool->SetAllowDrag(true);
  image = f.chart.ToImage();
  // The line at 110 is drawn on the top row, the position of 100.
  QCOMPARE(f.BluePixelsAt(image, plot.top()), plot.width());
  QCOMPARE(f.tool->GetLine(1).Value, 110.0);  // the stored value is kept
}

void RulerLineToolTest::DrawBehindOrInFront() {
  TFixture f;
  auto* line = f.chart.AddSeries(std::make_unique<TLineSeries>());
  line->SetColor(Qt::red);
  line->AddXY(5, 0);
  line->AddXY(5, 100);  // a vertical curve crossing the ruler line
  f.tool->SetLine(0, true, 50, psSolid, kBlue);
  // Both curves pass through this one pixel, so its colour tells which of them was painted last.
  const QPoint cross(f.chart.BottomAxis()->CalcPosValue(5), f.chart.LeftAxis()->CalcPosValue(50));
  QCOMPARE(f.chart.ToImage().pixel(cross), kBlueQ.rgb());
  f.tool->SetDrawBehind(true);
  QCOMPARE(f.chart.ToImage().pixel(cross), QColor(Qt::red).rgb());
}

void RulerLineToolTest::ClickedAndLimitValue() {
  TFixture f;
  f.tool->SetLine(0, false, 30, psSolid, kBlue);  // not drawn, not taken
  f.tool->SetLine(1, true, 30, psSolid, kBlue);
  f.tool->SetLine(2, true, 70, psSolid, kBlue);
  const QRect plot = f.chart.PlotRect();
  const int y30 = f.chart.LeftAxis()->CalcPosValue(30);
  const int y70 = f.chart.LeftAxis()->CalcPosValue(70);
  const int x = plot.center().x();
  // Two pixels off still counts as a hit on either side of a line, three no longer does. A miss
  // sets the index back to -1.
  QVERIFY(f.tool->Clicked(x, y30 + 2));
  QCOMPARE(f.tool->LineIndex(), 1);
  QVERIFY(f.tool->Clicked(x, y70 - 2));
  QCOMPARE(f.tool->LineIndex(), 2);
  QVERIFY(!f.tool->Clicked(x, y70 + 3));  // the tolerance is exclusive
  QCOMPARE(f.tool->LineIndex(), -1);
  // On the line's height but left of the plot: found, yet not a click on it.
  QVERIFY(!f.tool->Clicked(plot.left() - 5, y30));
  // The index is set from the height alone, before the horizontal position is judged, so it must
  // not be read as proof of a click.
  QCOMPARE(f.tool->LineIndex(), 1);

  QCOMPARE(f.tool->LimitValue(55), 55.0);
  // Values beyond the axis are moved to the nearer limit: 250 becomes 100 and -250 becomes 0.
  QCOMPARE(f.tool->LimitValue(250), 100.0);
  QCOMPARE(f.tool->LimitValue(-250), 0.0);
}

void RulerLineToolTest::NoDragReachesTheLinesWithoutAllowDrag() {
  TFixture f;
  f.tool->SetAllowDrag(false);
  f.tool->SetLine(0, true, 50, psSolid, kBlue);
  int chartDowns = 0;
  f.chart.OnMouseDown = [&](QMouseEvent*) { ++chartDowns; };
  const QPoint on(f.chart.PlotRect().center().x(), f.chart.LeftAxis()->CalcPosValue(50));
  Send(&f.chart, QEvent::MouseButtonPress, on);
  // Forty pixels are far beyond the hit tolerance, so a drag that started by mistake would show in
  // the line's value.
  Send(&f.chart, QEvent::MouseMove, on + QPoint(0, 40));
  Send(&f.chart, QEvent::MouseButtonRelease, on + QPoint(0, 40));
  // The tool lets the press through when dragging is off, so the chart's own handler gets it.
  QCOMPARE(chartDowns, 1);
  QCOMPARE(f.tool->GetLine(0).Value, 50.0);
  QVERIFY(!f.tool->Dragging());
  QCOMPARE(f.chart.cursor().shape(), Qt::ArrowCursor);
}

void RulerLineToolTest::DraggingMovesTheLine() {
  TFixture f;
  f.tool->SetLine(0, true, 50, psSolid, kBlue);
  QStringList events;
  f.tool->OnBeginDragLine = [&] { events << "begin"; };
  f.tool->OnDragLine = [&] { events << "drag"; };
  f.tool->InternalOnEndDragLine = [&] { events << "internal-end"; };
  f.tool->OnEndDragLine = [&] { events << "end"; };
  int chartDowns = 0;
  f.chart.OnMouseDown = [&](QMouseEvent*) { ++chartDowns; };
  TChartAxis* axis = f.chart.LeftAxis();
  const int x = f.chart.PlotRect().center().x();
  // Hovering over a line offers to resize.
  Send(&f.chart, QEvent::MouseMove, {x, axis->CalcPosValue(50) + 1});
  QCOMPARE(f.chart.cursor().shape(), Qt::SizeVerCursor);
  Send(&f.chart, QEvent::MouseButtonPress, {x, axis->CalcPosValue(50)});
  QVERIFY(f.tool->Dragging());
  Send(&f.chart, QEvent::MouseMove, {x, axis->CalcPosValue(80)});
  // The value is worked out from a whole pixel row, so it may miss 80 by a fraction.
  QVERIFY(std::abs(f.tool->GetLine(0).Value - 80) < 1);
  // Past the end of the axis the value is held at the end.
  Send(&f.chart, QEvent::MouseMove, {x, axis->IStartPos() - 30});
  QCOMPARE(f.tool->GetLine(0).Value, 100.0);
  Send(&f.chart, QEvent::MouseButtonRelease, {x, axis->IStartPos() - 30});
  QVERIFY(!f.tool->Dragging());
  QCOMPARE(chartDowns, 0);
  // Hovering leaves no entry, each of the two moves with the line held leaves one drag, and the
  // release calls the internal handler before the public one.
  QCOMPARE(events, QStringList({"begin", "drag", "drag", "internal-end", "end"}));
  // With NoLimitDrag the value may leave the axis.
  f.tool->SetNoLimitDrag(true);
  // The line was left at 100, which is the axis start, so the press has to land there to pick it
  // up again.
  Send(&f.chart, QEvent::MouseButtonPress, {x, axis->IStartPos()});
  Send(&f.chart, QEvent::MouseMove, {x, axis->IStartPos() - 30});
  Send(&f.chart, QEvent::MouseButtonRelease, {x, axis->IStartPos() - 30});
  QVERIFY(f.tool->GetLine(0).Value > 100);
}

void RulerLineToolTest::AnnotationLeavesAGap() {
  TFixture f;
  f.tool->SetLine(0, true, 50, psSolid, kBlue);
  f.tool->SetAnnotationValue(true);
  f.tool->SetAnnotationAlignment(Qt::AlignLeft);
  TAnnotationTool* ann = f.tool->Annotation();
  QVERIFY(ann);
  // The label gets its text, size and place while the chart is drawn, so the image comes before
  // the checks.
  const QImage image = f.chart.ToImage();
  QCOMPARE(ann->Text(), QString("50"));
  const QRect plot = f.chart.PlotRect();
  const int y = f.chart.LeftAxis()->CalcPosValue(50);
  const int drawn = f.BluePixelsAt(image, y);
  // The line is interrupted for the width of the label's box, give or take less than 3 pixels.
  // With a plot of 350 and a box of 20, the drawn part may be 328 to 332 pixels.
  QVERIFY(drawn < plot.width() - ann->BoxSize().width() + 3);
  QVERIFY(drawn > plot.width() - ann->BoxSize().width() - 3);
  QCOMPARE(ann->Left(), plot.left() + 4);
  // The box is centred on the line's row, with half of its height above it.
  QCOMPARE(ann->Top(), y - ann->BoxSize().height() / 2);
}

QTEST_MAIN(RulerLineToolTest)
#include "ruler_line_tool_test.moc"
