/*
 * Finds the HTML manual on disk and shows it in a help window, at a page chosen from the widget
 * that help was asked in. ShowManual takes the index from ManualFile, lets ContextPage look up a
 * page in pages.txt, resolves that against the index's URL and loads the result. Clicked links
 * come back through OnLink, which keeps local .html pages in the browser and passes the rest to
 * OpenUrl. The opener behind OpenUrl is one static shared by its callers; while it is empty, the
 * desktop's handler is used.
 */
#include "ui/help.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <map>

#include "core/i18n.h"
#include "core/paths.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}

// The manual's shared style sheet (manual.css beside the language folders): a
// QTextBrowser reads no <link>ed style sheet, so it is given as the default one.
QString ManualStyle(const QString& aPage) {
  // The path is taken from the page's own folder: manual/en/index.html gives manual/manual.css. A
  // file that cannot be opened gives an empty style.
  QFile css(QFileInfo(aPage).dir().filePath("../manual.css"));
  return css.open(QIODevice::ReadOnly) ? QString::fromUtf8(css.readAll()) : QString();
}

// NAME -> PAGE[#SECTION] of pages.txt beside the language folders of `aIndex`'s.
std::map<QString, QString> ReadPageList(const QString& aIndex) {
  std::map<QString, QString> pages;
  QFile list(QFileInfo(aIndex).dir().filePath("../pages.txt"));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return pages;
  while (!list.atEnd()) {
    const QString line = QString::fromUtf8(list.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList parts = line.split(QRegularExpression("\\s+"));
    // Lines without exactly two fields are dropped, and emplace keeps the first of two entries
    // with the same name.
    if (parts.size() == 2) pages.emplace(parts[0], parts[1]);
  }
  return pages;
}

// The class name without its namespace ("TTrendView").
QString ClassName(const QObject* aObject) {
  const QString name = QString::fromLatin1(aObject->metaObject()->className());
  // Without a colon lastIndexOf gives -1, so mid(0) keeps the whole name; "qor::ui::TTrendView"
  // gives 8 and is cut from 9.
  return name.mid(name.lastIndexOf(':') + 1);
}

}  // namespace

std::vector<std::string> ManualFolders() { return {ExeDir() + "manual/", ExeDir() + "../share/qor/manual/"}; }

std::string ManualFile(const std::string& aLang) {
  // Language is the outer loop, so a translation in the installed folder wins over an English
  // manual beside the executable.
  for (const std::string& lang : {aLang, std::string("en")}) {
    for (const std::string& folder : ManualFolders()) {
      const std::string file = folder + lang + "/index.html";
      if (FileExists(file)) return ExpandFileName(file);
    }
  }
  return {};
}

void SetUrlOpener(TUrlOpener aOpener) { Opener() = std::move(aOpener); }

bool OpenUrl(const QUrl& aUrl) { return Opener() ? Opener()(aUrl) : QDesktopServices::openUrl(aUrl); }

THelpWindow::THelpWindow(QWidget* aParent) : QWidget(aParent, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName("HelpWindow");
  setWindowTitle(Tr("QOR Help"));
  resize(900, 700);
  // The browser must not follow links by itself, so that OnLink decides where each one opens.
  browser_->setOpenLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, &THelpWindow::OnLink);

  auto* bar = new QToolBar(this);
  QAction* back = bar->addAction(Tr("Back"), browser_, &QTextBrowser::backward);
  back->setShortcut(QKeySequence::Back);
  QAction* forward = bar->addAction(Tr("Forward"), browser_, &QTextBrowser::forward);
  forward->setShortcut(QKeySequence::Forward);
  bar->addAction(Tr("Contents"), browser_, &QTextBrowser::home);
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(browser_);
}

void THelpWindow::ShowPage(const QString& aFile) {
  // A default style sheet affects only HTML loaded after it is set, so it has to come before
  // setSource.
  browser_->document()->setDefaultStyleSheet(ManualStyle(aFile));
  browser_->setSource(QUrl::fromLocalFile(aFile));
}

void THelpWindow::OnLink(const QUrl& aUrl) {
  const QUrl target = browser_->source().resolved(aUrl);
  // A page of the manual (or a place on one) opens here; anything else outside.
  if (target.isLocalFile() && target.toLocalFile().endsWith(".html")) {
    browser_->setSource(target);
    return;
  }
  OpenUrl(target);
}

QString ContextPage(const QWidget* aWidget) {
  const std::string index = ManualFile(CurrentLanguage());
  if (index.empty()) return {};
  const std::map<QString, QString> pages = ReadPageList(ToQ(index));
  for (const QWidget* w = aWidget; w; w = w->parentWidget()) {
    // At each level the object name is tried before the class name, then the search moves to the
    // parent.
    for (const QString& name : {w->objectName(), ClassName(w)}) {
      const auto it = pages.find(name);
      if (!name.isEmpty() && it != pages.end()) return it->second;
    }
  }
  return {};
}

bool ShowManual(QWidget* aParent, const QWidget* aContext) {
  const std::string file = ManualFile(CurrentLanguage());
  if (file.empty()) return false;
  auto* window = aParent ? aParent->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!window) window = new THelpWindow(aParent);
  window->setWindowTitle(Tr("QOR Help"));
  // The page of the window help was asked in, where the manual has one.
  const QString context = aContext ? ContextPage(aContext) : QString();
  QUrl page = QUrl::fromLocalFile(ToQ(file));
  if (!context.isEmpty()) {
    const QUrl there = page.resolved(QUrl(context));
    // toLocalFile leaves out the #section, so this tests the file alone; a listed page that does
    // not exist falls back to the contents.
    if (QFileInfo::exists(there.toLocalFile())) page = there;
  }
  // A page already showing is not reloaded, which keeps the reader's place. ShowPage gets a path
  // without the section, so that is scrolled to afterwards.
  if (window->Browser()->source() != page) {
    window->ShowPage(page.toLocalFile());
    if (page.hasFragment()) window->Browser()->scrollToAnchor(page.fragment());
  }
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

}  // namespace qor::ui
