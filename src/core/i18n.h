// The user-interface language. Program texts are English source strings looked up
// in the catalogue of the current language (GNU .mo files, text domain "QOR",
// compiled from i18n/<lang>.po); "en" shows the source texts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qor {

// A loaded GNU gettext catalogue. Every offset and length of the file is checked.
class TMoCatalog {
 public:
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromMemory(const void* data, size_t size);
  const std::string* Lookup(std::string_view msgid) const;
  size_t Size() const { return map_.size(); }

 private:
  std::unordered_map<std::string, std::string> map_;
};

// The text in the current language; the text itself when there is no translation.
std::string TranslateText(std::string_view text);
// Marks a source text for the catalogue where it is stored, not shown (tables).
constexpr const char* N_(const char* text) { return text; }

// The language the environment asks for, as the command-line tools take it:
// QOR_LANG when set, else the first set of LC_ALL, LC_MESSAGES and LANG
// ("zh_CN.UTF-8" gives "zh_CN", "zh" and "zh_SG" give "zh_CN"); "en" for "C",
// "POSIX", nothing set, or a language without a catalogue.
std::string EnvironmentLanguage();
// Reads "ExeSet"/"Lang" (default "zh_CN") and applies it.
void InitTranslation();
// Loads the catalogue of the language; false when there is none (texts stay English).
bool ApplyLanguage(const std::string& lang);
// Writes "ExeSet"/"Lang", applies the language and tells every listener (the open
// windows) to refresh their texts.
void SwitchLanguage(const std::string& lang);
std::string CurrentLanguage();
// Where catalogues are looked for: <dir>/<lang>/LC_MESSAGES/QOR.mo.
std::string LocaleDir();
void SetLocaleDir(const std::string& dir);

using TLanguageListener = std::function<void(const std::string& lang)>;
int AddLanguageListener(TLanguageListener listener);
void RemoveLanguageListener(int id);

}  // namespace qor
