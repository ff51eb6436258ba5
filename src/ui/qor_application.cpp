#include "ui/qor_application.h"

#include <QLibraryInfo>

#include "core/app_log.h"

namespace qor::ui {

TQorApplication::TQorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQorApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    AppException(receiver ? receiver->metaObject()->className() : "TQorApplication", e);
  } catch (...) {
    AppException(receiver ? receiver->metaObject()->className() : "TQorApplication",
                 std::runtime_error("unknown exception"));
  }
  return false;
}

void TQorApplication::ApplyQtLanguage(const std::string& lang) {
  if (qtTranslatorInstalled_) {
    removeTranslator(&qtTranslator_);
    qtTranslatorInstalled_ = false;
  }
  if (lang == "en" || lang.empty()) return;
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (qtTranslator_.load("qtbase_" + QString::fromStdString(lang), dir) ||
      qtTranslator_.load("qt_" + QString::fromStdString(lang), dir))
    qtTranslatorInstalled_ = installTranslator(&qtTranslator_);
}

}  // namespace qor::ui
