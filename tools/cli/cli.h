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

// Options are "--name value" or "--name" (flag); everything else is positional.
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
  const char* usage;
  TCommandFn run;
};

bool Register(const TCommand& command);
const std::vector<TCommand>& Commands();

// Prints "qor-cli: <message>" on stderr and returns exit status 1.
int Fail(const std::string& message);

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

}  // namespace qor::cli

#define QOR_CLI_CONCAT2(a, b) a##b
#define QOR_CLI_CONCAT(a, b) QOR_CLI_CONCAT2(a, b)
#define QOR_CLI_COMMAND(name, usage, fn) \
  static const bool QOR_CLI_CONCAT(qorCliRegistered_, __LINE__) = ::qor::cli::Register({name, usage, fn})
