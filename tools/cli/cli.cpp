// qor-cli's argument parsing, command registry and the helpers the commands share.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"
#include "record/rec_file.h"

namespace qor::cli {

// Parses in one pass, left to right. A repeated option keeps its last value, since each assignment
// to the map replaces the one before.
TArgs::TArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags) {
  auto fail = [this](const std::string& why) {
    // Only the first error is kept; parsing still goes on to the end, so later options and
    // positionals are stored as well.
    if (error_.empty()) error_ = why;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The size test leaves "-" and a bare "--" to the positionals, along with anything that has a
    // single dash.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const size_t eq = a.find('=');
      // Cuts at the first '=' only: "--from=a=b" has eq 6, so the name is the 4 characters "from"
      // and the value "a=b". "--=x" gives an empty name and is refused below.
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      bool isFlag = false;
      for (const auto& f : flags) isFlag = isFlag || f == name;
      if (name.empty()) {
        fail(TranslateText("unknown option ") + a);
      } else if (eq != std::string::npos) {
        if (isFlag)
          fail(Format(TranslateText("--%s takes no value").c_str(), name.c_str()));
        else
          options_[name] = a.substr(eq + 1);
      } else if (isFlag) {
        // The empty value only marks presence: Has() is true and Get() returns "", not nullopt.
        options_[name] = "";
      } else if (i + 1 < args.size()) {
        // Takes the next argument as it stands, even if it begins with dashes, and steps over it
        // so that it isn't parsed again.
        options_[name] = args[++i];
      } else {
        fail(Format(TranslateText("--%s needs a value").c_str(), name.c_str()));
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
  // The default stands in only for an absent option; "--name=" yields the empty string.
  return v ? *v : def;
}

std::vector<std::string> TArgs::Unknown(const std::vector<std::string>& known) const {
  std::vector<std::string> unknown;
  // The map is walked in name order, so of "--zeta --alpha" the result lists "--alpha" first.
  for (const auto& [name, value] : options_) {
    bool ok = false;
    for (const auto& k : known) ok = ok || k == name;
    if (!ok) unknown.push_back("--" + name);
  }
  return unknown;
}

namespace {
std::vector<TCommand>& Registry() {
  // Built on first call, so registrations made by static initializers in other source files find
  // it ready, whatever order those files initialize in.
  static std::vector<TCommand> commands;
  return commands;
}
}  // namespace

bool Register(const TCommand& command) {
  Registry().push_back(command);
  // The constant result gives QOR_CLI_COMMAND a value to initialize its static with, which is what
  // makes the call run before main().
  return true;
}

const std::vector<TCommand>& Commands() { return Registry(); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "qor-cli: %s\n", message.c_str());
  return kExitFail;
}

void Note(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

std::string CheckOverwrite(const std::string& name, bool overwrite) {
  switch (PathKind(name)) {
    case pkMissing: return "";
    case pkFile:
      return overwrite ? "" : Format(TranslateText("%s exists (--overwrite replaces it)").c_str(), name.c_str());
    default: return Format(TranslateText("%s is not a file").c_str(), name.c_str());
  }
}

bool CopyToStdout(const std::string& name) {
  FILE* in = std::fopen(name.c_str(), "rb");
  if (!in) return false;
  char buf[1 << 16];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0;) ok = std::fwrite(buf, 1, n, stdout) == n;
  // fread returns 0 both at the end of the file and on a read error; ferror tells them apart.
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // Flushed first, whatever ok says: buffered output may fail only here.
  return std::fflush(stdout) == 0 && ok;
}

std::string ArgsError(const TArgs& args, const std::vector<std::string>& known) {
  if (!args.Error().empty()) return args.Error();
  // Reached only when parsing succeeded, so a syntax error is reported ahead of an unknown name.
  if (const auto unknown = args.Unknown(known); !unknown.empty()) return TranslateText("unknown option ") + unknown[0];
  return "";
}

bool ParseTimeOption(const TArgs& args, const char* name, TDateTime& out, std::string& error) {
  const auto v = args.Get(name);
  if (!v) return true;
  if (TryParseDateTime(*v, out)) return true;
  error = Format(TranslateText("--%s: not a time: %s").c_str(), name, v->c_str());
  return false;
}

std::unique_ptr<TRecFile> OpenRecordFile(const std::string& name, bool loadData) {
  if (!FileExists(name)) throw EQor(Format(TranslateText("%s: no such file").c_str(), name.c_str()));
  std::unique_ptr<TRecFile> f = TRecFile::NewFile(name, true);
  if (!f) throw EQor(Format(TranslateText("%s: not an NHD or UHD record file").c_str(), name.c_str()));
  f->LoadFileInfo(loadData);
  if (!f->HeaderLoaded())
    throw EQor(Format(TranslateText("%s: too short to hold a record header").c_str(), name.c_str()));
  // Rows the header counts but the file lacks are left out, and said once.
  if (f->MissingRows() > 0) std::fprintf(stderr, "qor-cli: %s\n", f->MissingRowsText().c_str());
  return f;
}

void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (const char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and pass the test for control
    // characters below; unsigned, it is copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20)
          out += Format("\\u%04x", c);
        else
          out += ch;
    }
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double v) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // Writes the shortest text that reads back as the same double, with a '.' in any locale. It adds
  // no terminating zero, hence the append up to res.ptr.
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, res.ptr);
}

// "key": already quoted and followed by the colon.
void Key(std::string& out, const char* key, bool first) {
  if (!first) out += ',';
  out += '"';
  // Copied without escaping, so a key must not contain quotes, backslashes or control characters.
  out += key;
  out += "\":";
}

}  // namespace qor::cli
