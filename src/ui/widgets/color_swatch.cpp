/*
 * Paints a button as a block of its stored colour and wraps the system colour dialog, whose result
 * the caller has to store.
 */
#include "ui/widgets/color_swatch.h"

#include <QColorDialog>
#include <QPainter>

#include "ui/platform/qt_color.h"

namespace qor::ui {

TColorSwatch::TColorSwatch(QWidget* parent) : QPushButton(parent) { setFixedSize(48, 20); }

void TColorSwatch::SetColor(TColor color) {
  color_ = color;
  update();
}

void TColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The outline reaches one pixel past this rectangle's size: at 48 by 20 it covers x 1 to 46 and
  // y 1 to 18.
  const QRect r = rect().adjusted(1, 1, -2, -2);
  p.fillRect(r, ToQColor(color_));
  p.setPen(hasFocus() ? palette().highlight().color() : QColor(Qt::black));
  p.drawRect(r);
}

TColor PickColor(TColor aColor, QWidget* parent) {
  const QColor c = QColorDialog::getColor(ToQColor(aColor), parent);
  return c.isValid() ? FromQColor(c) : aColor;
}

}  // namespace qor::ui
