#include "core/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/app_log.h"
#include "core/text.h"

namespace qor {

namespace {

bool IsComment(std::string_view t) { return !t.empty() && (t[0] == ';' || t[0] == '#'); }

// "[Name]" -> "Name"; nullopt for anything else.
std::optional<std::string> HeaderName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(t).substr(1, close - 1));
}

// "key=value" -> key, value (value trimmed, one pair of enclosing quotes removed).
bool SplitPair(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trim(line);
  if (t.empty() || IsComment(t) || t.front() == '[') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(t).substr(0, eq));
  value = Trim(std::string_view(t).substr(eq + 1));
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

}  // namespace

TIniText::TIniText(std::string_view text) {
  size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // UTF-8 byte-order mark
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(pos, nl - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    pos = nl + 1;
  }
}

std::optional<std::pair<size_t, size_t>> TIniText::SectionRange(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = HeaderName(lines_[i]);
    if (!name || !SameText(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && !HeaderName(lines_[end])) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<std::string> TIniText::Get(std::string_view section, std::string_view key) const {
  const auto range = SectionRange(section);
  if (!range) return std::nullopt;
  std::string k, v;
  for (size_t i = range->first; i < range->second; ++i)
    if (SplitPair(lines_[i], k, v) && SameText(k, key)) return v;
  return std::nullopt;
}

std::vector<std::string> TIniText::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const auto range = SectionRange(section);
  if (!range) return keys;
  std::string k, v;
  for (size_t i = range->first; i < range->second; ++i)
    if (SplitPair(lines_[i], k, v)) keys.push_back(k);
  return keys;
}

std::vector<std::string> TIniText::Sections() const {
  std::vector<std::string> names;
  for (const auto& line : lines_)
    if (auto name = HeaderName(line)) names.push_back(*name);
  return names;
}

bool TIniText::HasSection(std::string_view section) const { return SectionRange(section).has_value(); }

void TIniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  const auto range = SectionRange(section);
  if (!range) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(line));
    return;
  }
  std::string k, v;
  size_t lastPair = range->first;  // insert after the last entry, before blank lines
  for (size_t i = range->first; i < range->second; ++i) {
    if (SplitPair(lines_[i], k, v)) {
      if (SameText(k, key)) {
        lines_[i] = std::move(line);
        return;
      }
      lastPair = i + 1;
    }
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastPair), std::move(line));
}

void TIniText::EraseSection(std::string_view section) {
  while (auto range = SectionRange(section))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
}

void TIniText::DeleteKey(std::string_view section, std::string_view key) {
  const auto range = SectionRange(section);
  if (!range) return;
  std::string k, v;
  for (size_t i = range->first; i < range->second; ++i) {
    if (SplitPair(lines_[i], k, v) && SameText(k, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

std::string TIniText::Text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

TIniText TIniFile::Load() const {
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) return TIniText("");
  std::ostringstream ss;
  ss << in.rdbuf();
  return TIniText(ss.str());
}

// The new text goes to a temporary file that then replaces the old one, so a crash
// or a full disk never leaves a half-written settings file.
void TIniFile::Store(const TIniText& text) {
  const std::string tmp = fileName_ + ".tmp";
  const std::string data = text.Text();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    size_t done = 0;
    while (ok && done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0) ok = false; else done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
  }
  if (ok) ok = std::rename(tmp.c_str(), fileName_.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    AppLog(0x0110, "AppIni", "Write settings failed: " + fileName_, TLogKind::lkError);
  }
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  std::lock_guard lock(mutex_);
  auto v = Load().Get(section, key);
  return v ? *v : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  long long v = 0;
  if (!TryStrToInt(ReadString(section, key, ""), v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int>(v);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const std::string s = ReadString(section, key, "");
  long long v = 0;
  if (TryStrToInt(s, v)) return v != 0;
  if (SameText(s, "true")) return true;
  if (SameText(s, "false")) return false;
  return def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  double v = 0;
  return TryStrToFloat(ReadString(section, key, ""), v) ? v : def;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  TIniText text = Load();
  // A line break in a value would end the entry and start a forged one.
  std::string clean(value);
  for (auto& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  text.Set(section, key, clean);
  Store(text);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, Format("%.15g", value));
}

bool TIniFile::SectionExists(std::string_view section) const {
  std::lock_guard lock(mutex_);
  return Load().HasSection(section);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  std::lock_guard lock(mutex_);
  return Load().Get(section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::lock_guard lock(mutex_);
  return Load().Keys(section);
}

void TIniFile::EraseSection(std::string_view section) {
  std::lock_guard lock(mutex_);
  TIniText text = Load();
  text.EraseSection(section);
  Store(text);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  TIniText text = Load();
  text.DeleteKey(section, key);
  Store(text);
}

}  // namespace qor
