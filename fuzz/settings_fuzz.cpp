// The settings file parser and the catalogue loader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/i18n.h"
#include "core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qor::TIniText ini(text);
  // Read and written back untouched, a settings file keeps every byte.
  if (ini.Writable() && ini.Text() != text) std::abort();
  for (const auto& section : ini.Sections()) {
    for (const auto& key : ini.Keys(section)) (void)ini.Get(section, key);
  }
  (void)ini.Get("ExeSet", "LogLevel");
  ini.Set("ExeSet", "Lang", "en");
  ini.DeleteKey("ViewSet", "Y_Min");
  ini.EraseSection("ComSet");
  (void)ini.Text();

  qor::TMoCatalog catalog;
  if (catalog.LoadFromMemory(data, size)) (void)catalog.Lookup("QOR");
  return 0;
}
