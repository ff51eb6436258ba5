// The application object: exceptions that reach the event loop are logged and the
// program goes on; Qt's own texts follow the user-interface language.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTranslator>
#include <memory>
#include <string>

#include "core/app_log.h"

namespace qor::ui {

class TQorApplication : public QApplication {
 public:
  TQorApplication(int& argc, char** argv);
  ~TQorApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;
  // Loads Qt's own catalogue for the language (the second text domain), answers the
  // few texts of Qt's dialogs that catalogue lacks from the program's own, and makes
  // the language the default locale of Qt (file types, number and date widgets).
  void ApplyQtLanguage(const std::string& lang);

 private:
  QTranslator qtTranslator_;
  std::unique_ptr<QTranslator> gapTranslator_;
  bool qtTranslatorInstalled_ = false;
};

// The log is required at start-up: when it cannot be made below the data folder
// (aFailure), a message box names the folder and the system's reason and offers the
// Application Settings to choose another folder, where the log is then made, or to
// quit. True once the log exists; false when the user quits.
bool ChooseLogFolder(const ELogFolder& aFailure);

// Qt reads the system locale, with which its file dialogs write dates and sizes,
// from the environment while the application object is made, once. Made just
// before it, this object lets a Chinese interface have them in Chinese; Restore(),
// right after, puts the environment and the C library's locale back as they were.
// A user's LC_ALL is left alone.
class TQtSystemLocale {
 public:
  explicit TQtSystemLocale(const std::string& lang);
  void Restore();

 private:
  bool changed_ = false;
  bool hadTime_ = false;
  QByteArray time_;
};

}  // namespace qor::ui
