// Help (F1) opens the user manual installed beside the program, in the language of
// the user interface.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "test_support.h"
#include "ui/commands.h"
#include "ui/help.h"
#include "ui/rec_mgr_main.h"

using namespace qor;
using namespace qor::ui;

class HelpTest : public QObject {
  Q_OBJECT
  test::TempDir home_;
  TScriptedPrompts prompts_;
  std::vector<QUrl> opened_;

 private slots:
  void initTestCase() {
    // The executable's folder is the build folder, where the manual is copied.
    SetProgramLocation(test::BuildDir() + "/qor", home_.Path());
    ResetAppIni(home_.File("qor.ini"));
    SetUserPrompts(&prompts_);
    SetUrlOpener([this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void cleanupTestCase() {
    SetUrlOpener(nullptr);
    SetUserPrompts(nullptr);
    ApplyLanguage("en");
  }

  void F1OpensTheManualInTheLanguageOfTheInterface_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("htmlLang");
    QTest::addColumn<QString>("title");
    QTest::newRow("Chinese") << "zh_CN" << "zh-CN" << QString::fromUtf8("QOR 用户手册");
    QTest::newRow("English") << "en" << "en" << "QOR User Manual";
  }
  void F1OpensTheManualInTheLanguageOfTheInterface() {
    QFETCH(QString, lang);
    QFETCH(QString, htmlLang);
    QFETCH(QString, title);
    ApplyLanguage(lang.toStdString());
    TRecMgrMain w("");
    QAction* help = w.Action(TCmd::HelpContent);
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    opened_.clear();
    const size_t asked = prompts_.Questions().size();
    help->trigger();
    // No "cannot open" message.
    const std::string message = prompts_.Questions().size() > asked ? prompts_.Questions().back().text : "";
    QVERIFY2(prompts_.Questions().size() == asked, message.c_str());
    QCOMPARE(opened_.size(), size_t(1));
    const QUrl url = opened_.front();
    QVERIFY(url.isLocalFile());
    const QString file = url.toLocalFile();
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    QVERIFY2(file.endsWith("/" + lang + "/index.html"), qPrintable(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.contains("<html lang=\"" + htmlLang + "\">"));
    QVERIFY(html.contains("<title>" + title + "</title>"));
    // Every page it links to (the style sheet, the other language) is there too.
    const QRegularExpression link(R"re((?:href|src)="([^"#:]+)(?:#[^"]*)?")re");
    for (auto m = link.globalMatch(html); m.hasNext();) {
      const QString target = QFileInfo(file).dir().filePath(m.next().captured(1));
      QVERIFY2(QFileInfo(target).isFile(), qPrintable(target));
    }
  }

  void AMissingManualIsReported() {
    ApplyLanguage("en");
    // Another executable folder: no manual beside it.
    test::TempDir bare;
    SetProgramLocation(bare.File("qor"), home_.Path());
    TRecMgrMain w("");
    opened_.clear();
    w.Action(TCmd::HelpContent)->trigger();
    QVERIFY(opened_.empty());
    QVERIFY(!prompts_.Questions().empty());
    QVERIFY2(prompts_.Questions().back().text.starts_with("Cannot open the help file " + bare.Path()),
             prompts_.Questions().back().text.c_str());
    SetProgramLocation(test::BuildDir() + "/qor", home_.Path());
  }
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
