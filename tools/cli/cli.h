// qor-cli's command registry and argument parsing. Each cmd_*.cpp file registers its
// commands with QOR_CLI_COMMAND; main() dispatches on the first argument.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"

namespace qor {
class TRecFile;
}

namespace qor::cli {

// The exit statuses of every command.
enum TExitStatus {
  kExitOk = 0,       // done
  kExitNothing = 1,  // ran, and found nothing (find, a merge whose range holds no file)
  kExitFail = 2,     // a usage error, a refused input or a failure
};

// Options are "--name value", "--name=value" or "--name" (flag); everything else
// is positional ("-" among them: standard output or input).
class TArgs {
 public:
  // `flags` lists the options that take no value.
  TArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags);
  bool Has(const std::string& name) const;
  std::optional<std::string> Get(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& def) const;
  const std::vector<std::string>& Positional() const { return positional_; }
  // Options given that are not in `known` (typos are errors, not silently ignored).
  std::vector<std::string> Unknown(const std::vector<std::string>& known) const;
  // The first parse error ("--from needs a value"), or "".
  const std::string& Error() const { return error_; }

 private:
  std::map<std::string, std::string> options_;
  std::vector<std::string> positional_;
  std::string error_;
};

using TCommandFn = int (*)(const std::vector<std::string>& args);

struct TCommand {
  const char* name;
  const char* usage;    // the synopsis after "qor-cli "
  const char* summary;  // one line of what it does, translated when shown (N_)
  TCommandFn run;
};

bool Register(const TCommand& command);
const std::vector<TCommand>& Commands();

// Prints "qor-cli: <message>" on stderr and returns kExitFail.
int Fail(const std::string& message);

// A line of a message (not data) on stderr, so that stdout carries data only.
void Note(const std::string& message);

// "-" as an output file: the data go to standard output.
inline bool IsStdout(const std::string& name) { return name == "-"; }

// The overwrite rule of every command that writes a file: an existing file is
// refused unless `overwrite` (--overwrite). "" when `name` may be written, else
// the reason.
std::string CheckOverwrite(const std::string& name, bool overwrite);

// Copies the file `name` to standard output; false when stdout fails.
bool CopyToStdout(const std::string& name);

// What is wrong with the options as given: the parse error ("--from needs a
// value"), else "unknown option --x" for the first option not in `known`; "" when
// nothing is.
std::string ArgsError(const TArgs& args, const std::vector<std::string>& known);

// The time option `name` into `out`: true when it is absent (`out` unchanged) or a
// time; false with "--name: not a time: value" in `error`.
bool ParseTimeOption(const TArgs& args, const char* name, TDateTime& out, std::string& error);

// A record file opened for reading with its header loaded (and its data when
// `loadData`); EQor with a one-line reason when it is missing, of no known kind or
// too short.
std::unique_ptr<TRecFile> OpenRecordFile(const std::string& name, bool loadData);

// JSON output: a string with its escapes, a number (null when not finite), and
// `"key":` after a comma unless it is the first of its object.
void AppendJsonString(std::string& out, const std::string& s);
void AppendJsonNumber(std::string& out, double v);
void Key(std::string& out, const char* key, bool first = false);

}  // namespace qor::cli

#define QOR_CLI_CONCAT2(a, b) a##b
#define QOR_CLI_CONCAT(a, b) QOR_CLI_CONCAT2(a, b)
#define QOR_CLI_COMMAND(name, usage, summary, fn) \
  static const bool QOR_CLI_CONCAT(qorCliRegistered_, __LINE__) = ::qor::cli::Register({name, usage, summary, fn})
