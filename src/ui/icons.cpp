/*
 * Paints icons, file sheets and the banner with QPainter. Glyph turns a command into a function
 * that draws on the 24 by 24 canvas, MakeIcon runs such a function through Render at four sizes,
 * and CommandIcon joins the two. Helpers for the sheet, lens, window, trend and text are shared
 * between glyphs and change the painter's pen, so a glyph that draws on after calling one must set
 * its own pen again. Later shapes cover earlier ones, so the order of the drawing calls is part of
 * the picture. The banner works directly in pixels.
 */
#include "ui/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace qor::ui {

namespace {

using TGlyph = std::function<void(QPainter&)>;

// Glyphs are drawn on a 24 x 24 canvas and rendered at every size a menu or
// toolbar asks for.
QPixmap Render(const TGlyph& glyph, int size) {
  QPixmap pm(size, size);
  // A new pixmap has undefined contents, so it is cleared first; otherwise rubbish would show
  // around the glyph.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Pens scale along with the shapes: at size 48 the factor is 2, and a 1.2 pen comes out 2.4
  // pixels wide.
  p.scale(size / 24.0, size / 24.0);
  glyph(p);
  return pm;
}

QIcon MakeIcon(const TGlyph& glyph) {
  QIcon icon;
  // QIcon scales these pixmaps down at need but does not enlarge them, so 48 is the largest
  // picture an icon gives.
  for (int size : {16, 24, 32, 48}) icon.addPixmap(Render(glyph, size));
  return icon;
}

const QColor kInk(40, 48, 64);

// Draws a sheet clockwise from its top left, with the top right corner cut off by 30 % of the
// width, 4.8 units on a sheet 16 wide; the two lines at the end draw the folded flap. The pen and
// the fill stay set on return.
void Page(QPainter& p, QRectF r, QColor fill = Qt::white) {
  QPainterPath path;
  const double fold = r.width() * 0.3;
  path.moveTo(r.topLeft());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(fill);
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The handle comes first so that the lens covers its inner end. It starts at the rim, since 0.7 of
// the radius on both axes is about one radius away; for radius 6 at (10, 10) it runs from (14.2,
// 14.2) to (21.4, 21.4).
void Magnifier(QPainter& p, QPointF c, double radius) {
  p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(radius * 0.7, radius * 0.7), c + QPointF(radius * 1.9, radius * 1.9));
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(c, radius, radius);
}

// The title bar is 3.5 units high whatever the frame's size, so cascaded and tiled windows look
// alike.
void Window(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setBrush(QColor(60, 110, 200));
  p.drawRect(QRectF(r.left(), r.top(), r.width(), 3.5));
}

// The curves are laid out in fractions of the rectangle, so the same shape fits 18 by 18 as well
// as 12 by 8; the pen widths stay fixed.
void TrendLines(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.2));
  p.drawLine(r.bottomLeft(), r.topLeft());
  p.drawLine(r.bottomLeft(), r.bottomRight());
  const double w = r.width(), h = r.height();
  QPainterPath a, b;
  a.moveTo(r.left() + 1, r.bottom() - h * 0.35);
  a.cubicTo(r.left() + w * 0.3, r.top(), r.left() + w * 0.55, r.bottom(), r.right(), r.top() + h * 0.2);
  b.moveTo(r.left() + 1, r.bottom() - h * 0.15);
  b.cubicTo(r.left() + w * 0.4, r.bottom() - h * 0.2, r.left() + w * 0.6, r.top() + h * 0.3, r.right(),
            r.bottom() - h * 0.45);
  // A caller may have left a brush set, as Page does, and drawPath would fill the open curves with
  // it.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(220, 40, 40), 1.8));
  p.drawPath(a);
  p.setPen(QPen(QColor(20, 150, 60), 1.8));
  p.drawPath(b);
}

void Text(QPainter& p, QRectF r, const QString& text, QColor color, double pixel, bool bold = true) {
  QFont f = p.font();
  // The size is in canvas units and loses its fraction: 5.2 becomes 5.
  f.setPixelSize(int(pixel));
  f.setBold(bold);
  p.setFont(f);
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter, text);
}

// NOLINTNEXTLINE(readability-function-size): a table, one case a command
TGlyph Glyph(TCmd cmd) {
  switch (cmd) {
    case TCmd::FileOpen:
      return [](QPainter& p) {
        p.setPen(QPen(QColor(150, 110, 20), 1.2));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(2, 6, 18, 14));
        p.drawRect(QRectF(2, 4, 8, 3));
        QPolygonF front({QPointF(5, 10), QPointF(23, 10), QPointF(20, 20), QPointF(2, 20)});
        p.setBrush(QColor(255, 225, 120));
        p.drawPolygon(front);
      };
    case TCmd::FileNew:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(30, 40, 50));
        p.drawRoundedRect(QRectF(2, 3, 20, 15), 2, 2);
        p.drawRect(QRectF(9, 18, 6, 3));
        QPolygonF wave({QPointF(4, 12), QPointF(7, 12), QPointF(9, 6), QPointF(12, 15), QPointF(14, 9), QPointF(16, 12),
                        QPointF(20, 12)});
        p.setPen(QPen(QColor(60, 230, 90), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(wave);
      };
    case TCmd::OnlineStart:
      return [](QPainter& p) {
        p.setPen(QPen(QColor(10, 110, 30), 1.2));
        p.setBrush(QColor(40, 180, 60));
        p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(20, 12), QPointF(6, 21)}));
      };
    case TCmd::OnlineStop:
      return [](QPainter& p) {
        p.setPen(QPen(QColor(130, 20, 20), 1.2));
        p.setBrush(QColor(220, 50, 40));
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
      };
    case TCmd::FileSave:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(60, 100, 190));
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 3, 12, 7));
        p.setBrush(QColor(200, 200, 210));
        p.drawRect(QRectF(7, 14, 10, 7));
      };
    case TCmd::ViewTrend: return [](QPainter& p) { TrendLines(p, QRectF(3, 3, 18, 18)); };
    case TCmd::ViewDataGrid:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 3.5, 19, 17));
        p.fillRect(QRectF(3, 4, 18, 4), QColor(170, 200, 240));
        // The first line runs along the header band's lower edge, 4 + 4 = 8, and is drawn after
        // the band so that it stays visible.
        for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(2.5, y), QPointF(21.5, y));
        for (double x : {9.0, 15.0}) p.drawLine(QPointF(x, 3.5), QPointF(x, 20.5));
      };
    case TCmd::ViewSumData:
      return [](QPainter& p) {
        Page(p, QRectF(4, 2, 16, 20));
        Text(p, QRectF(4, 5, 16, 16), QString(QChar(0x03A3)), QColor(30, 60, 160), 14);
      };
    case TCmd::ViewFileInfo:
    case TCmd::HelpAbout:
      return [](QPainter& p) {
        p.setPen(QPen(QColor(20, 60, 140), 1.2));
        p.setBrush(QColor(50, 110, 210));
        p.drawEllipse(QRectF(2, 2, 20, 20));
        Text(p, QRectF(2, 2, 20, 20), "i", Qt::white, 15);
      };
    case TCmd::ToolStatData:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(2, 21), QPointF(22, 21));
        const QColor colors[] = {QColor(60, 120, 220), QColor(230, 140, 30), QColor(40, 170, 70)};
        const double heights[] = {9, 16, 12};
        for (int i = 0; i < 3; ++i) {
          p.setBrush(colors[i]);
          // Y grows downwards and the bars stand on the line at 21, so the top is 21 less the
          // height: the second bar, 16 high, starts at x 10 and y 5.
          p.drawRect(QRectF(4 + i * 6, 21 - heights[i], 4.5, heights[i]));
        }
      };
    case TCmd::FileExport:
      return [](QPainter& p) {
        Page(p, QRectF(4, 2, 16, 20), QColor(235, 250, 235));
        p.fillRect(QRectF(2, 8, 12, 11), QColor(30, 130, 60));
        Text(p, QRectF(2, 8, 12, 11), "X", Qt::white, 10);
      };
    case TCmd::FilePrint:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 2, 10, 7));
        p.setBrush(QColor(120, 130, 150));
        p.drawRoundedRect(QRectF(2, 8, 20, 9), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 14, 12, 8));
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.drawLine(QPointF(8, 17), QPointF(16, 17));
        p.drawLine(QPointF(8, 19.5), QPointF(16, 19.5));
      };
    case TCmd::FilePreview:
      return [](QPainter& p) {
        Page(p, QRectF(2, 2, 15, 19));
        Magnifier(p, QPointF(13, 13), 4.5);
      };
    case TCmd::EditCopy:
      return [](QPainter& p) {
        Page(p, QRectF(3, 2, 12, 15));
        Page(p, QRectF(9, 7, 12, 15));
      };
    case TCmd::EditFind: return [](QPainter& p) { Magnifier(p, QPointF(10, 10), 6); };
    case TCmd::EditFindNext:
      return [](QPainter& p) {
        Magnifier(p, QPointF(9, 9), 5.5);
        p.setPen(QPen(QColor(30, 140, 50), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(15, 19), QPointF(22, 19), QPointF(19, 16)}));
      };
    case TCmd::WindowCascade:
      return [](QPainter& p) {
        Window(p, QRectF(2, 2, 13, 10));
        Window(p, QRectF(6, 7, 13, 10));
        Window(p, QRectF(10, 12, 12, 10));
      };
    case TCmd::WindowTileHorz:
      return [](QPainter& p) {
        // Two heights of 9.5 and a gap of 1 fill the 20 units from 2 to 22.
        Window(p, QRectF(2, 2, 20, 9.5));
        Window(p, QRectF(2, 12.5, 20, 9.5));
      };
    case TCmd::WindowTileVert:
      return [](QPainter& p) {
        Window(p, QRectF(2, 2, 9.5, 20));
        Window(p, QRectF(12.5, 2, 9.5, 20));
      };
    case TCmd::ViewPolar:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawLine(QPointF(12, 2), QPointF(12, 22));
        p.drawLine(QPointF(2, 12), QPointF(22, 12));
        QPainterPath spiral;
        spiral.moveTo(12, 12);
        // Each cubic starts where the last one ended, so the curve winds from the centre through
        // (12, 19) to (14, 5).
        spiral.cubicTo(18, 6, 20, 16, 12, 19);
        spiral.cubicTo(4, 20, 5, 5, 14, 5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(220, 40, 40), 1.6));
        p.drawPath(spiral);
      };
    case TCmd::ViewBar:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        const double heights[] = {12, 18, 8, 15};
        for (int i = 0; i < 4; ++i) {
          p.setBrush(Qt::white);
          p.drawRect(QRectF(2.5 + i * 5, 3, 3.5, 18));
          p.setBrush(QColor(40, 170, 70));
          // The white tube is 18 high and the green level rises from its foot at 21, so a height
          // of 18, as in the second bar, fills it and a larger one would stick out.
          p.drawRect(QRectF(2.5 + i * 5, 21 - heights[i], 3.5, heights[i]));
        }
      };
    case TCmd::ViewDigit:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(20, 30, 30));
        p.drawRoundedRect(QRectF(1.5, 5, 21, 14), 2, 2);
        Text(p, QRectF(1.5, 5, 21, 14), "8.8", QColor(90, 240, 110), 11);
      };
    case TCmd::OnlineRoll:
      return [](QPainter& p) {
        TrendLines(p, QRectF(3, 3, 14, 18));
        p.setPen(QPen(QColor(30, 90, 200), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(18, 8), QPointF(22, 12), QPointF(18, 16)}));
      };
    case TCmd::HelpContent:
      return [](QPainter& p) {
        p.setPen(QPen(QColor(20, 60, 140), 1.2));
        p.setBrush(QColor(50, 110, 210));
        p.drawEllipse(QRectF(2, 2, 20, 20));
        Text(p, QRectF(2, 2, 20, 20), "?", Qt::white, 15);
      };
    case TCmd::ToolViewSet:
      return [](QPainter& p) {
        TrendLines(p, QRectF(2, 2, 16, 16));
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(250, 200, 60));
        p.drawEllipse(QRectF(13, 13, 9, 9));
      };
    case TCmd::FileHis:
      return [](QPainter& p) {
        Page(p, QRectF(3, 2, 15, 19));
        p.setPen(QPen(QColor(30, 90, 200), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(17, 11), QPointF(17, 21));
        p.drawPolyline(QPolygonF({QPointF(13.5, 17.5), QPointF(17, 21), QPointF(20.5, 17.5)}));
      };
    // A command without a case gets an empty function, which CommandIcon must test for, since
    // calling it would throw.
    default: return {};
  }
}

}  // namespace

QIcon CommandIcon(TCmd cmd) {
  const TGlyph glyph = Glyph(cmd);
  return glyph ? MakeIcon(glyph) : QIcon();
}

QIcon ProgramIcon() {
  return MakeIcon([](QPainter& p) {
    // Gradient points are canvas units too, so the shading spans the full height at each size.
    QLinearGradient g(0, 0, 0, 24);
    g.setColorAt(0, QColor(40, 90, 170));
    g.setColorAt(1, QColor(15, 40, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 4, 4);
    p.fillRect(QRectF(4, 5, 16, 12), QColor(10, 20, 30));
    QPolygonF wave({QPointF(5, 13), QPointF(8, 9), QPointF(11, 14), QPointF(14, 8), QPointF(16, 11), QPointF(19, 7)});
    p.setPen(QPen(QColor(90, 240, 110), 1.5));
    p.drawPolyline(wave);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 235, 245));
    // Three keys 5.5 apart, at 5, 10.5 and 16; the last ends at 19.5, inside the case, which ends
    // at 23.
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(5 + i * 5.5, 19, 3.5, 2));
  });
}

QPixmap FileKindPicture(const QString& kind, int size) {
  return Render(
      [&kind](QPainter& p) {
        // Only NHD gets the blue scheme; any other kind is green, with its own text as label.
        const bool nhd = kind == "NHD";
        Page(p, QRectF(3, 1.5, 18, 21), nhd ? QColor(235, 243, 255) : QColor(236, 250, 238));
        TrendLines(p, QRectF(6, 5, 12, 8));
        p.fillRect(QRectF(4.5, 14.5, 15, 6), nhd ? QColor(40, 90, 190) : QColor(30, 140, 70));
        Text(p, QRectF(4.5, 14.5, 15, 6), kind, Qt::white, 5.2);
      },
      size);
}

QPixmap AboutBanner(int width, int height) {
  QPixmap pm(width, height);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, QColor(20, 50, 110));
  g.setColorAt(1, QColor(40, 110, 190));
  p.fillRect(pm.rect(), g);
  // A faint trend across the banner: what the program shows.
  QPainterPath wave;
  wave.moveTo(0, height * 0.7);
  for (int x = 0; x <= width; x += 8) {
    const double t = double(x) / width;
    // The curve swings around 62 % of the height by at most 18 %, so on a banner 100 high these
    // points stay between y 44 and 80.
    wave.lineTo(x, height * (0.62 + 0.18 * std::sin(t * 9.0) * std::cos(t * 3.0)));
  }
  p.setPen(QPen(QColor(120, 220, 140, 170), 2));
  p.drawPath(wave);
  // On a banner 64 high the icon is 48 pixels, which leaves 8 above and below it.
  const QPixmap icon = ProgramIcon().pixmap(height - 16, height - 16);
  p.drawPixmap(12, 8, icon);
  return pm;
}

}  // namespace qor::ui
