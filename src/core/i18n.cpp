/*
 * Looks up English source texts in a catalogue parsed from a GNU .mo file and falls back to the
 * text itself. ApplyLanguage finds the file through LocaleDir, fills a new catalogue and only then
 * swaps it in under g_mutex, so TranslateText sees either the old one or the new one. A published
 * catalogue is const and shared, which lets lookups run without the lock. SwitchLanguage also
 * saves the choice and calls the listeners.
 */
#include "core/i18n.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/app_log.h"
#include "core/paths.h"

namespace qor {

namespace {

// Assembles the bytes as little-endian whatever the host's own order; `swap` reverses the result
// for a big-endian file.
uint32_t Get32(const uint8_t* p, bool swap) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return swap ? __builtin_bswap32(v) : v;
}

std::mutex g_mutex;
std::shared_ptr<const TMoCatalog> g_catalog;
std::string g_lang = "en";
std::string g_localeDir;
std::map<int, TLanguageListener> g_listeners;
int g_nextListener = 1;

}  // namespace

bool TMoCatalog::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadFromMemory(data.data(), data.size());
}

bool TMoCatalog::LoadFromMemory(const void* data, size_t size) {
  // The old entries go first, so data that fails a check leaves the catalogue empty, not stale.
  map_.clear();
  const auto* p = static_cast<const uint8_t*>(data);
  if (size < 28) return false;
  bool swap = false;
  const uint32_t magic = Get32(p, false);
  // A big-endian file starts with the bytes 95 04 12 de, which read here as 0xde120495, so its
  // later fields must be swapped.
  if (magic == 0xde120495u)
    swap = true;
  else if (magic != 0x950412deu)
    return false;
  const uint32_t count = Get32(p + 8, swap);
  const uint32_t origTable = Get32(p + 12, swap);
  const uint32_t transTable = Get32(p + 16, swap);
  // A table row takes 8 bytes, a length and an offset. Dividing the room left cannot overflow as
  // count * 8 could: with size 100 and table 28, (100 - 28) / 8 allows 9 rows.
  auto tableOk = [&](uint32_t table) { return table <= size && count <= (size - table) / 8; };
  if (!tableOk(origTable) || !tableOk(transTable)) return false;
  auto entry = [&](uint32_t table, uint32_t i, std::string_view& out) {
    const uint32_t len = Get32(p + table + 8ULL * i, swap);
    const uint32_t off = Get32(p + table + 8ULL * i + 4, swap);
    // off + len could wrap in 32 bits, so len is compared with the room left after off.
    if (off > size || len > size - off) return false;
    out = std::string_view(reinterpret_cast<const char*>(p) + off, len);
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view id, tr;
    if (!entry(origTable, i, id) || !entry(transTable, i, tr)) {
      map_.clear();
      return false;
    }
    if (id.empty() || tr.empty()) continue;  // the header entry, or an untranslated one
    // Plural entries hold "singular\0plural": keep the first form of each.
    id = id.substr(0, id.find('\0'));
    tr = tr.substr(0, tr.find('\0'));
    // emplace keeps the first of two entries with the same id.
    map_.emplace(std::string(id), std::string(tr));
  }
  return true;
}

const std::string* TMoCatalog::Lookup(std::string_view msgid) const {
  const auto it = map_.find(std::string(msgid));
  return it == map_.end() ? nullptr : &it->second;
}

std::string TranslateText(std::string_view text) {
  // The lock covers only the pointer copy; this reference keeps the catalogue alive during the
  // lookup even if ApplyLanguage replaces it meanwhile.
  std::shared_ptr<const TMoCatalog> cat;
  {
    std::lock_guard lock(g_mutex);
    cat = g_catalog;
  }
  if (cat) {
    if (const std::string* t = cat->Lookup(text)) return *t;
  }
  return std::string(text);
}

std::string LocaleDir() {
  std::lock_guard lock(g_mutex);
  if (!g_localeDir.empty()) return g_localeDir;
  if (const char* env = std::getenv("QOR_LOCALE_DIR"); env && *env) return env;
  std::string beside = ExeDir() + "locale";
  if (DirectoryExists(beside)) return beside;
  std::string installed = ExeDir() + "../share/qor/locale";  // PREFIX/bin/qor
  if (DirectoryExists(installed)) return installed;
  // The build's own: test programs live one folder below its root, the tools two.
  std::string tests = ExeDir() + "../locale";
  if (DirectoryExists(tests)) return tests;
  std::string tools = ExeDir() + "../../locale";
  return DirectoryExists(tools) ? tools : tests;
}

void SetLocaleDir(const std::string& dir) {
  std::lock_guard lock(g_mutex);
  g_localeDir = dir;
}

bool ApplyLanguage(const std::string& lang) {
  std::shared_ptr<TMoCatalog> cat;
  if (lang != "en" && !lang.empty()) {
    cat = std::make_shared<TMoCatalog>();
    const std::string file = IncludeTrailingPathDelimiter(LocaleDir()) + lang + "/LC_MESSAGES/QOR.mo";
    if (!cat->LoadFromFile(file)) {
      AppLog(0x0120, "Translate", "No catalogue for language " + lang + ": " + file, lkWarn);
      cat.reset();
    }
  }
  // Locked only now, because LocaleDir above takes the same non-recursive mutex.
  std::lock_guard lock(g_mutex);
  g_catalog = cat;
  g_lang = lang.empty() ? "en" : lang;
  return cat != nullptr || g_lang == "en";
}

std::string EnvironmentLanguage() {
  if (const char* q = std::getenv("QOR_LANG"); q && *q) return q;
  std::string name;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty variable counts as unset, so the search goes on to the next one.
    if (const char* v = std::getenv(var); v && *v) {
      name = v;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));  // "zh_CN.UTF-8", "sr_RS@latin"
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  const std::string language = name.substr(0, name.find('_'));
  // The full name is tried before the bare language: "de_AT" looks for de_AT and then de.
  std::vector<std::string> candidates = {name, language};
  if (language == "zh" && (name == "zh" || name == "zh_SG")) candidates.push_back("zh_CN");
  const std::string dir = IncludeTrailingPathDelimiter(LocaleDir());
  for (const auto& c : candidates)
    if (c != "en" && FileExists(dir + c + "/LC_MESSAGES/QOR.mo")) return c;
  return "en";
}

void InitTranslation() { ApplyLanguage(AppIni().ReadString("ExeSet", "Lang", "zh_CN")); }

void SwitchLanguage(const std::string& lang) {
  AppIni().WriteString("ExeSet", "Lang", lang);
  ApplyLanguage(lang);
  // The listeners are copied and called unlocked, because one that asks for CurrentLanguage or a
  // translation would otherwise deadlock on g_mutex.
  std::vector<TLanguageListener> listeners;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& [id, fn] : g_listeners) listeners.push_back(fn);
  }
  for (const auto& fn : listeners) fn(lang);
}

std::string CurrentLanguage() {
  std::lock_guard lock(g_mutex);
  return g_lang;
}

int AddLanguageListener(TLanguageListener listener) {
  std::lock_guard lock(g_mutex);
  const int id = g_nextListener++;
  g_listeners.emplace(id, std::move(listener));
  return id;
}

void RemoveLanguageListener(int id) {
  std::lock_guard lock(g_mutex);
  g_listeners.erase(id);
}

}  // namespace qor
