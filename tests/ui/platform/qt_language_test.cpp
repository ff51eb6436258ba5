// Qt's own texts follow the user-interface language: its dialogs' catalogue, the
// file-type names that catalogue lacks, the default locale, and (set up before the
// application object) the system locale with which file dialogs write dates.
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <string>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "test_support.h"
#include "ui/qor_application.h"

using namespace qor;
using namespace qor::ui;

namespace {
std::string g_ctypeBefore;  // the C library's character locale before the application object
bool g_lcAllSet = false;
}  // namespace

class QtLanguageTest : public QObject {
  Q_OBJECT
  TQorApplication* app() { return static_cast<TQorApplication*>(QCoreApplication::instance()); }

 private slots:
  void cleanupTestCase() {
    ApplyLanguage("en");
    app()->ApplyQtLanguage("en");
  }

  void DialogTextsFollowTheLanguage() {
    test::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("sub")));
    const QFileInfo folder(QString::fromStdString(dir.File("sub")));
    QFileIconProvider icons;
    struct Case {
      const char* lang;
      QString lookIn, folderType, cancel;
      QLocale::Language language;
    };
    const Case cases[] = {
        {"zh_CN", QString::fromUtf8("查找范围："), QString::fromUtf8("文件夹"), QString::fromUtf8("取消"),
         QLocale::Chinese},
        {"en", "Look in:", "Folder", "Cancel", QLocale::English},
    };
    for (const Case& c : cases) {
      QVERIFY(ApplyLanguage(c.lang));
      app()->ApplyQtLanguage(c.lang);
      // Qt's catalogue: the file dialog's and the buttons' texts.
      QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), c.lookIn);
      QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), c.cancel);
      // The file-type column, which Debian's catalogue lacks.
      QCOMPARE(icons.type(folder), c.folderType);
      QCOMPARE(QLocale().language(), c.language);
    }
  }

  void FileDialogDatesAreChinese() {
    if (g_lcAllSet) QSKIP("LC_ALL is set: the user's choice for every category is kept");
    const QDateTime t(QDate(2026, 1, 5), QTime(8, 30));
    QCOMPARE(QLocale::system().toString(t, QLocale::ShortFormat),
             QLocale(QLocale::Chinese, QLocale::China).toString(t, QLocale::ShortFormat));
    // The environment and the C library's locale are as they were.
    QVERIFY(!qEnvironmentVariableIsSet("LC_TIME"));
    QCOMPARE(std::string(std::setlocale(LC_CTYPE, nullptr)), g_ctypeBefore);
  }
};

int main(int argc, char** argv) {
  // As the program starts in Chinese, with no LC_TIME of the user's.
  qunsetenv("LC_TIME");
  g_lcAllSet = !qEnvironmentVariableIsEmpty("LC_ALL");
  g_ctypeBefore = std::setlocale(LC_CTYPE, "");
  SetProgramLocation("");  // the catalogues are found beside the build's programs
  TQtSystemLocale systemLocale("zh_CN");
  TQorApplication app(argc, argv);
  systemLocale.Restore();
  QtLanguageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "qt_language_test.moc"
