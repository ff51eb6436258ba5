// Driving a widget in a Qt test as the user and the event loop would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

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

// The child control of w named `name`; a test that names a control the window lacks
// stops at once.
template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  if (!c) qFatal("no control %s", name);
  return c;
}

// Clicks the button named `name` in w.
inline void Click(QWidget* w, const char* name) { Child<QAbstractButton>(w, name)->click(); }

// Runs `act` on the modal dialog or message box that is about to open, once it is up.
inline void OnModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* w = nullptr;
    QTRY_VERIFY((w = QApplication::activeModalWidget()) != nullptr);
    act(w);
  });
}

}  // namespace qor::test
