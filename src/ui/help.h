// The user manual: an HTML page per user-interface language, installed with the
// program and opened in the desktop's browser by Help (F1).
#pragma once

#include <QUrl>
#include <functional>
#include <string>
#include <vector>

namespace qor::ui {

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
