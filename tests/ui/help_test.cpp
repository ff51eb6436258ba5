// Help (F1) opens the user manual installed beside the program in a help window,
// in the language of the user interface; outside links go to the desktop's browser.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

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
    QTest::newRow("Chinese") << "zh_CN"
                             << "zh-CN" << QString::fromUtf8("QOR 用户手册");
    QTest::newRow("English") << "en"
                             << "en"
                             << "QOR User Manual";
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
    // No "cannot open" message, and no browser: the help window shows the manual.
    const std::string message = prompts_.Questions().size() > asked ? prompts_.Questions().back().text : "";
    QVERIFY2(prompts_.Questions().size() == asked, message.c_str());
    QVERIFY(opened_.empty());
    auto* window = w.findChild<THelpWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QTextBrowser* browser = window->Browser();
    const QUrl url = browser->source();
    QVERIFY(url.isLocalFile());
    const QString file = url.toLocalFile();
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    QVERIFY2(file.endsWith("/" + lang + "/index.html"), qPrintable(file));
    QCOMPARE(browser->documentTitle(), title);
    QVERIFY(browser->toPlainText().startsWith(title));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.contains("<html lang=\"" + htmlLang + "\">"));
    // Every page it links to (the style sheet, the other language) is there too.
    const QRegularExpression link(R"re((?:href|src)="([^"#:]+)(?:#[^"]*)?")re");
    for (auto m = link.globalMatch(html); m.hasNext();) {
      const QString target = QFileInfo(file).dir().filePath(m.next().captured(1));
      QVERIFY2(QFileInfo(target).isFile(), qPrintable(target));
    }

    // A place on the page and the other language's page open in the window; a
    // page outside goes to the desktop's browser, the window stays where it is.
    emit browser->anchorClicked(QUrl("#start"));
    QCOMPARE(browser->source().fileName(), QString("index.html"));
    QCOMPARE(browser->source().fragment(), QString("start"));
    const QString other = lang == "en" ? "zh_CN" : "en";
    emit browser->anchorClicked(QUrl("../" + other + "/index.html"));
    QVERIFY2(browser->source().toLocalFile().endsWith("/" + other + "/index.html"),
             qPrintable(browser->source().toString()));
    QVERIFY(opened_.empty());
    emit browser->anchorClicked(QUrl("https://www.example.org/recorders"));
    QCOMPARE(opened_.size(), size_t(1));
    QCOMPARE(opened_.front(), QUrl("https://www.example.org/recorders"));
    QVERIFY(browser->source().toLocalFile().endsWith("/" + other + "/index.html"));
    browser->backward();
    QVERIFY(browser->source().toLocalFile().endsWith("/" + lang + "/index.html"));

    // F1 again brings the same window back on the interface's language.
    help->trigger();
    QCOMPARE(w.findChildren<THelpWindow*>().size(), qsizetype(1));
  }

  // F1 in a dialog (or in a window inside one) opens the manual at that window's
  // page, in a help window of the dialog's own that its modality does not block.
  void F1InADialogOpensItsPage() {
    ApplyLanguage("en");
    TRecMgrMain w("");
    QDialog dlg(&w);
    dlg.setObjectName("TRangeSet");
    auto* box = new QWidget(&dlg);
    auto* edit = new QLineEdit(box);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(ContextPage(edit), QString("TRangeSet.html"));
    QTest::keyClick(edit, Qt::Key_F1);
    auto* window = dlg.findChild<THelpWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY2(window->Browser()->source().toLocalFile().endsWith("/en/TRangeSet.html"),
             qPrintable(window->Browser()->source().toString()));
    QVERIFY2(!w.findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly), "not the main window's");

    // A section of a page, a name known by its class, and a window with no page.
    QDialog gotoDlg;
    gotoDlg.setObjectName("TGotoSet");
    QCOMPARE(ContextPage(&gotoDlg), QString("TRangeSet.html#TGotoSet"));
    QCOMPARE(ContextPage(&w), QString("TRecMgrMain.html"));
    QWidget nameless;
    QCOMPARE(ContextPage(&nameless), QString());
    QVERIFY(ShowManual(&nameless, &nameless));
    QVERIFY(nameless.findChild<THelpWindow*>()->Browser()->source().toLocalFile().endsWith("/en/index.html"));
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
