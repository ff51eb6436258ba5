// qor-cli: the record files, data tools and recorder link without the GUI, for
// users who script and for checking files on a machine without a display.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"

namespace {

using namespace qor;
using namespace qor::cli;

// The match is exact and case-sensitive. A null result means the name is unknown, and main turns
// that into an error message and a failure status.
const TCommand* FindCommand(const std::string& name) {
  for (const auto& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

void Usage(FILE* out) {
  std::string text = TranslateText(
                         "usage: qor-cli COMMAND [ARGS]\n"
                         "       qor-cli help COMMAND\n"
                         "       qor-cli --help | --version\n") +
                     "\n" + TranslateText("commands:") + "\n";
  // The name is padded to 12 columns so that the summaries line up; a longer name is not cut and
  // only pushes its own summary to the right.
  for (const auto& c : Commands()) text += Format("  %-12s %s\n", c.name, TranslateText(c.summary).c_str());
  text += "\n" + TranslateText(
                     "Options are \"--name value\" or \"--name=value\". An output file \"-\" is standard output.\n"
                     "A command refuses to replace an existing file unless --overwrite is given.\n"
                     "Data go to standard output, messages to standard error.\n"
                     "\n"
                     "Exit status: 0 done, 1 nothing found, 2 usage error or failure.\n"
                     "\n"
                     "Environment: QOR_LANG (en, zh_CN) chooses the language of the messages before\n"
                     "LC_ALL, LC_MESSAGES and LANG.\n");
  std::fputs(text.c_str(), out);
}

// "qor-cli help COMMAND" and "qor-cli COMMAND --help".
int CommandHelp(const TCommand& c) {
  std::printf("%s qor-cli %s\n\n%s\n", TranslateText("usage:").c_str(), c.usage, TranslateText(c.summary).c_str());
  return kExitOk;
}

// "--help" counts at any position, but "-h" only as the first argument, so a later "-h" still
// reaches the command as an ordinary argument.
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help") return true;
  return !args.empty() && args[0] == "-h";
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramLocation(argv[0]);
  // Messages are those of the program, in the language the environment asks for
  // (English without a catalogue for it).
  ApplyLanguage(EnvironmentLanguage());
  // A call without a command is a usage error, so the text goes to stderr with a failure status,
  // while --help prints the same text to stdout and succeeds.
  if (argc < 2) {
    Usage(stderr);
    return kExitFail;
  }
  const std::string name = argv[1];
  // The check on argc above keeps argv + 2 within the array; with argc 2 the list is simply empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (name == "--help" || name == "-h") {
    Usage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("qor-cli (QOR) %s\n", QOR_VERSION);
    return kExitOk;
  }
  if (name == "help") {
    if (args.empty()) {
      Usage(stdout);
      return kExitOk;
    }
    if (const TCommand* c = FindCommand(args[0])) return CommandHelp(*c);
    return Fail(TranslateText("unknown command ") + args[0]);
  }
  const TCommand* c = FindCommand(name);
  if (!c) {
    Usage(stderr);
    return Fail(TranslateText("unknown command ") + name);
  }
  // Asked before the command runs, so help is given even when the other arguments are incomplete
  // or wrong.
  if (AsksForHelp(args)) return CommandHelp(*c);
  // A command may throw instead of returning a status; the exception's text then becomes the error
  // message and the exit status is that of a failure.
  try {
    return c->run(args);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
