// The application object: exceptions that reach the event loop are logged and the
// program goes on; Qt's own texts follow the user-interface language.
#pragma once

#include <QApplication>
#include <QTranslator>

namespace qor::ui {

class TQorApplication : public QApplication {
 public:
  TQorApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // Loads Qt's own catalogue for the language (the second text domain).
  void ApplyQtLanguage(const std::string& lang);

 private:
  QTranslator qtTranslator_;
  bool qtTranslatorInstalled_ = false;
};

}  // namespace qor::ui
