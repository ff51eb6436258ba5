// The user manual: an HTML page per user-interface language, installed with the
// program and shown by Help (F1) in a help window of its own (no browser needed);
// links to outside pages go to the desktop's browser.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QTextBrowser;

namespace qor::ui {

// The help window: the manual on a QTextBrowser with Back, Forward and Contents.
// Pages of the manual open inside; other links (http, mailto) go to OpenUrl.
class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* aParent);
  // Shows the manual page `aFile` (a local HTML file).
  void ShowPage(const QString& aFile);
  QTextBrowser* Browser() const { return browser_; }

 private:
  void OnLink(const QUrl& aUrl);
  QTextBrowser* browser_;
};

// Opens (or brings to the front) the help window of `aParent` on the manual in the
// language of the user interface, at the page of `aContext` (the window or view
// help is asked in, see ContextPage) or at its contents. False when no manual is
// installed.
bool ShowManual(QWidget* aParent, const QWidget* aContext = nullptr);

// The manual's page ("TRangeSet.html#TGotoSet") of `aWidget` or the nearest window
// around it that has one, by object name or class name, from the list pages.txt
// of the manual; "" when none has a page.
QString ContextPage(const QWidget* aWidget);

// Folders searched, in order, for "<lang>/index.html": "manual/" beside the
// executable (the build tree, a portable copy), then the installed data folder
// "../share/qor/manual/". A new place is one more entry here.
std::vector<std::string> ManualFolders();
// The manual's page for the language ("zh_CN", "en"), falling back to English when
// that language has none; "" when no manual is installed.
std::string ManualFile(const std::string& aLang);

// How URLs are opened: QDesktopServices::openUrl unless replaced (tests). nullptr
// restores it.
using TUrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(TUrlOpener aOpener);
bool OpenUrl(const QUrl& aUrl);

}  // namespace qor::ui
