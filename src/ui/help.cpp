#include "ui/help.h"

#include <QDesktopServices>

#include "core/paths.h"

namespace qor::ui {

namespace {

TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}

}  // namespace

std::vector<std::string> ManualFolders() { return {ExeDir() + "manual/", ExeDir() + "../share/qor/manual/"}; }

std::string ManualFile(const std::string& aLang) {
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

}  // namespace qor::ui
