// qor-cli: the record files, data tools and recorder link without the GUI, for
// users who script and for checking files on a machine without a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "core/i18n.h"
#include "core/paths.h"

namespace {
void Usage() {
  std::fprintf(stderr, "usage: qor-cli COMMAND [ARGS]\n\ncommands:\n");
  for (const auto& c : qor::cli::Commands()) std::fprintf(stderr, "  %s\n", c.usage);
}
}  // namespace

int main(int argc, char** argv) {
  qor::SetProgramLocation(argv[0]);
  // Messages are those of the program; the command-line tool speaks English unless
  // QOR_LANG names a catalogue.
  if (const char* lang = std::getenv("QOR_LANG")) qor::ApplyLanguage(lang);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage();
    return argc < 2 ? 1 : 0;
  }
  const std::string name = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : qor::cli::Commands()) {
    if (name == c.name) {
      try {
        return c.run(args);
      } catch (const std::exception& e) {
        return qor::cli::Fail(e.what());
      }
    }
  }
  Usage();
  return qor::cli::Fail("unknown command " + name);
}
