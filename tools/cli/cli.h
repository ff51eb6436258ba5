// qor-cli's command registry and argument parsing. Each cmd_*.cpp file registers its
// commands with QOR_CLI_COMMAND; main() dispatches on the first argument.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace qor::cli

#define QOR_CLI_CONCAT2(a, b) a##b
#define QOR_CLI_CONCAT(a, b) QOR_CLI_CONCAT2(a, b)
#define QOR_CLI_COMMAND(name, usage, fn) \
  static const bool QOR_CLI_CONCAT(qorCliRegistered_, __LINE__) = ::qor::cli::Register({name, usage, fn})
