// qor-cli: the record files, data tools and recorder link without the GUI, for
// users who script and for checking files on a machine without a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"

namespace qor::cli {

TArgs::TArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const std::string name = a.substr(2);
      bool isFlag = false;
      for (const auto& f : flags) isFlag = isFlag || f == name;
      if (isFlag) {
        options_[name] = "";
      } else if (i + 1 < args.size()) {
        options_[name] = args[++i];
      } else if (error_.empty()) {
        error_ = "--" + name + " needs a value";
      }
    } else {
      positional_.push_back(a);
    }
  }
}

bool TArgs::Has(const std::string& name) const { return options_.count(name) != 0; }

std::optional<std::string> TArgs::Get(const std::string& name) const {
  const auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

std::string TArgs::Get(const std::string& name, const std::string& def) const {
  const auto v = Get(name);
  return v ? *v : def;
}

std::vector<std::string> TArgs::Unknown(const std::vector<std::string>& known) const {
  std::vector<std::string> unknown;
  for (const auto& [name, value] : options_) {
    bool ok = false;
    for (const auto& k : known) ok = ok || k == name;
    if (!ok) unknown.push_back("--" + name);
  }
  return unknown;
}

namespace {
std::vector<TCommand>& Registry() {
  static std::vector<TCommand> commands;
  return commands;
}
}  // namespace

bool Register(const TCommand& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<TCommand>& Commands() { return Registry(); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "qor-cli: %s\n", message.c_str());
  return 1;
}

}  // namespace qor::cli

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
