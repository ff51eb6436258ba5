#include "ui/platform/qt_main_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace qor::ui {

void TQtMainThread::Post(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the application is gone: nothing may run any more
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool TQtMainThread::IsMainThread() const {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace qor::ui
