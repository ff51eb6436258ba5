#include "ui/qor_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <clocale>
#include <cstring>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/text.h"
#include "ui/app_info.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

// Texts of Qt's file dialogs missing from the qtbase catalogue Debian ships: the
// file-type column's names (context QAbstractFileIconProvider).
constexpr const char* kIconProviderContext = "QAbstractFileIconProvider";
constexpr const char* kIconProviderTexts[] = {N_("Drive"),    N_("File"),  N_("Folder"), N_("File Folder"),
                                              N_("Shortcut"), N_("Alias"), N_("Unknown")};

// Answers those texts from the program's catalogue; everything else is left to
// Qt's own catalogue.
class TQtGapTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (!context || !sourceText || std::strcmp(context, kIconProviderContext) != 0) return {};
    for (const char* text : kIconProviderTexts) {
      if (std::strcmp(text, sourceText) != 0) continue;
      const std::string translated = TranslateText(text);
      return translated == text ? QString() : QString::fromStdString(translated);
    }
    return {};
  }
  bool isEmpty() const override { return false; }
};

QLocale LocaleOf(const std::string& lang) {
  if (lang == "zh_CN") return QLocale(QLocale::Chinese, QLocale::China);
  const QLocale system = QLocale::system();
  return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace

TQorApplication::TQorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TQorApplication::~TQorApplication() {
  if (gapTranslator_) removeTranslator(gapTranslator_.get());
}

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
  if (gapTranslator_) {
    removeTranslator(gapTranslator_.get());
    gapTranslator_.reset();
  }
  QLocale::setDefault(LocaleOf(lang));
  if (lang == "en" || lang.empty()) return;
  // Looked up after Qt's own catalogue (the translator installed last is asked first).
  gapTranslator_ = std::make_unique<TQtGapTranslator>();
  installTranslator(gapTranslator_.get());
  // qtbase holds the texts of every dialog the program shows (file, colour, print,
  // message boxes); "qt_<lang>" is the older name of the same catalogue.
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (qtTranslator_.load("qtbase_" + QString::fromStdString(lang), dir) ||
      qtTranslator_.load("qt_" + QString::fromStdString(lang), dir))
    qtTranslatorInstalled_ = installTranslator(&qtTranslator_);
}

// ---- the log at start-up ------------------------------------------------------------

bool ChooseLogFolder(const ELogFolder& aFailure) {
  std::string dataPath = aFailure.DataPath(), reason = aFailure.Reason();
  for (;;) {
    const std::string text =
        Format(TranslateText("The application log cannot be created in the data folder %s:\n%s").c_str(),
               dataPath.c_str(), reason.c_str()) +
        "\n\n" + TranslateText("Choose another data folder in the Application Settings, or quit.");
    QMessageBox box(QMessageBox::Critical, Tr(kProgramTitle), ToQ(text));
    box.setObjectName("LogFolderBox");
    QPushButton* settings = box.addButton(Tr("Application &Settings..."), QMessageBox::AcceptRole);
    settings->setObjectName("cSettings");
    QPushButton* quit = box.addButton(Tr("&Quit"), QMessageBox::RejectRole);
    quit->setObjectName("cQuit");
    box.setDefaultButton(settings);
    box.setEscapeButton(quit);
    box.exec();
    if (box.clickedButton() != settings) return false;
    // The dialog shows (and stores) the settings as they are in the file.
    ReadRecordLimits();
    TAppSet dialog;
    dialog.exec();
    try {
      CreateAppLog();
      return true;
    } catch (const ELogFolder& e) {
      dataPath = e.DataPath();
      reason = e.Reason();
    }
  }
}

// ---- TQtSystemLocale ----------------------------------------------------------------

TQtSystemLocale::TQtSystemLocale(const std::string& lang) {
  if (lang != "zh_CN" || !qEnvironmentVariableIsEmpty("LC_ALL")) return;
  hadTime_ = qEnvironmentVariableIsSet("LC_TIME");
  time_ = qgetenv("LC_TIME");
  if (time_.startsWith("zh")) return;
  qputenv("LC_TIME", "zh_CN.UTF-8");
  changed_ = true;
}

void TQtSystemLocale::Restore() {
  if (!changed_) return;
  changed_ = false;
  if (hadTime_)
    qputenv("LC_TIME", time_);
  else
    qunsetenv("LC_TIME");
  // The C library may lack the Chinese locale, which failed the application
  // object's setlocale as a whole: every category is taken again from the
  // environment as the user set it.
  std::setlocale(LC_ALL, "");
}

}  // namespace qor::ui
