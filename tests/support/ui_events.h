// Driving a widget in a Qt test as the user and the event loop would.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace qor::test {

// Queued messages of the widget run, and the window is painted.
inline void Settle(QWidget* w) {
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
  w->repaint();
  QCoreApplication::processEvents();
}

// A left-button press, move or release at pos of w.
inline void MouseOn(QWidget* w, QEvent::Type type, QPoint pos) {
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace qor::test
