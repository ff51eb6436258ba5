/*
 * Reads and edits INI settings while leaving the lines it does not touch as they were. TIniText
 * splits the decoded text into lines_ and a parallel eols_, answers queries by scanning those
 * lines and edits them one by one; Text() joins them again in the original encoding. TIniFile
 * keeps no parsed text between calls: a read loads the whole file anew, and a write loads, edits
 * and stores it under one hold of the lock. Names are compared with SameText, and a lookup takes
 * the first match.
 */
#include "core/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/text.h"

namespace qor {

namespace {

bool IsComment(std::string_view t) { return !t.empty() && (t[0] == ';' || t[0] == '#'); }

// "[Name]" -> "Name"; nullopt for anything else.
std::optional<std::string> HeaderName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  // The first ']' closes the name and the rest of the line is ignored: "[ Main ] ; x" gives
  // "Main".
  const size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(t).substr(1, close - 1));
}

// "key=value" -> key, value (value trimmed, one pair of enclosing quotes removed).
bool SplitPair(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trim(line);
  if (t.empty() || IsComment(t) || t.front() == '[') return false;
  // Only the first '=' splits, so "url=a=b" gives the key "url" and the value "a=b".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(t).substr(0, eq));
  value = Trim(std::string_view(t).substr(eq + 1));
  // At least two characters are needed, or a lone quote would match itself as both ends.
  if (value.size() >= 2 &&
      ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

}  // namespace

namespace {

// UTF-16 code units of `bytes` (an even count is taken; `clean` is false for an odd
// byte left over or a lone surrogate).
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian, bool& clean) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  clean = bytes.size() % 2 == 0;
  // A high surrogate followed by a low one is skipped as a pair; either kind on its own makes the
  // text unclean, which later keeps Store from rewriting the file.
  for (size_t i = 0; i < units.size() && clean; ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      ++i;
    else if (u >= 0xD800 && u <= 0xDFFF)
      clean = false;
  }
  return units;
}

// Splits each unit into two bytes in the file's order. It adds no byte order mark; Text() puts
// back the one kept in bom_.
std::string EncodeUtf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  for (const char16_t u : Utf8ToUtf16(utf8)) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

}  // namespace

TIniText::TIniText(std::string_view raw) {
  std::string decoded;
  std::string_view text = raw;
  // Past the end this gives 0x100, which no real byte equals, so the tests below need no length
  // checks.
  const auto byte = [&](size_t i) { return i < raw.size() ? static_cast<unsigned char>(raw[i]) : 0x100; };
  if (byte(0) == 0xFF && byte(1) == 0xFE) {
    encoding_ = encUtf16LE;
    bom_ = raw.substr(0, 2);
  } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
    encoding_ = encUtf16BE;
    bom_ = raw.substr(0, 2);
  } else if (byte(0) >= 0x01 && byte(0) < 0x80 && byte(1) == 0) {
    encoding_ = encUtf16LE;  // no mark, but text that is ASCII in UTF-16LE
  } else if (raw.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = raw.substr(0, 3);
  }
  if (encoding_ != encUtf8) {
    bool clean = true;
    decoded = Utf16ToUtf8(DecodeUtf16(raw.substr(bom_.size()), encoding_ == encUtf16BE, clean));
    // Unclean text can still be read, but it must not be stored, as encoding it again might not
    // give back the same bytes.
    writable_ = clean;
    text = decoded;
  } else {
    text = raw.substr(bom_.size());
  }
  bool eolSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string eol = "\n";
    // A last line without a line feed gets an empty ending. Text that does end in one yields no
    // extra empty line, because the loop stops at text.size().
    if (nl == std::string_view::npos) {
      nl = text.size();
      eol.clear();
    }
    std::string line(text.substr(pos, nl - pos));
    if (!eol.empty() && !line.empty() && line.back() == '\r') {
      line.pop_back();
      eol = "\r\n";
    }
    if (!eol.empty() && !eolSeen) {
      newEol_ = eol;
      eolSeen = true;
    }
    lines_.push_back(std::move(line));
    eols_.push_back(std::move(eol));
    pos = nl + 1;
  }
}

// lines_ and eols_ must match index for index, so both change together here and in Erase.
void TIniText::Insert(size_t at, std::string line) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  eols_.insert(eols_.begin() + static_cast<std::ptrdiff_t>(at), newEol_);
}

void TIniText::Erase(size_t from, size_t to) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(to));
  eols_.erase(eols_.begin() + static_cast<std::ptrdiff_t>(from), eols_.begin() + static_cast<std::ptrdiff_t>(to));
}

// Gives the half-open range of the lines below the header, which itself sits at first - 1. A
// header at index 4 with the next one at 9 gives (5, 9).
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
    // A blank line sets the new section off, unless the file is empty or already ends with a blank
    // line.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) Insert(lines_.size(), {});
    Insert(lines_.size(), "[" + std::string(section) + "]");
    Insert(lines_.size(), std::move(line));
    return;
  }
  std::string k, v;
  size_t lastPair = range->first;  // insert after the last entry, before blank lines
  // lastPair moves past each entry seen: with the header at 0, entries at 1 and 2 and a blank line
  // at 3, a new key goes in at 3 and the blank line moves to 4.
  for (size_t i = range->first; i < range->second; ++i) {
    if (SplitPair(lines_[i], k, v)) {
      if (SameText(k, key)) {
        // The whole line is replaced, so its old spacing and quotes go, while its line ending in
        // eols_ stays.
        lines_[i] = std::move(line);
        return;
      }
      lastPair = i + 1;
    }
  }
  Insert(lastPair, std::move(line));
}

// first - 1 takes the header along with its lines. Searching again after each removal also drops
// further sections of the same name.
void TIniText::EraseSection(std::string_view section) {
  while (auto range = SectionRange(section)) Erase(range->first - 1, range->second);
}

void TIniText::DeleteKey(std::string_view section, std::string_view key) {
  const auto range = SectionRange(section);
  if (!range) return;
  std::string k, v;
  for (size_t i = range->first; i < range->second; ++i) {
    if (SplitPair(lines_[i], k, v) && SameText(k, key)) {
      Erase(i, i + 1);
      return;
    }
  }
}

std::string TIniText::Text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    // The last line of the file may have had no ending; one that now has lines
    // after it needs one.
    out += eols_[i].empty() && i + 1 < lines_.size() ? newEol_ : eols_[i];
  }
  if (encoding_ == encUtf8) return bom_ + out;
  return bom_ + EncodeUtf16(out, encoding_ == encUtf16BE);
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

TIniText TIniFile::Load() const {
  std::ifstream in(fileName_, std::ios::binary);
  // A file that cannot be opened counts as empty, so reads give their defaults and the first write
  // can create it.
  if (!in) return TIniText("");
  std::ostringstream ss;
  ss << in.rdbuf();
  return TIniText(ss.str());
}

// The new text goes to a temporary file that then replaces the old one, so a crash
// or a full disk never leaves a half-written settings file.
void TIniFile::Store(const TIniText& text) {
  if (!text.Writable()) {
    AppLog(0x0111, "AppIni", TranslateText("Settings not written, the file is not clean UTF-16: ") + fileName_,
           TLogKind::lkError);
    return;
  }
  const std::string tmp = fileName_ + ".tmp";
  const std::string data = text.Text();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    size_t done = 0;
    while (ok && done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    // close() stands first in the expression so that it runs even after a failed write; its own
    // error also counts as a failure.
    ok = ::close(fd) == 0 && ok;
  }
  if (ok) ok = std::rename(tmp.c_str(), fileName_.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    AppLog(0x0110, "AppIni", TranslateText("Write settings failed: ") + fileName_, TLogKind::lkError);
  }
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  std::lock_guard lock(mutex_);
  auto v = Load().Get(section, key);
  return v ? *v : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  long long v = 0;
  // Parsing into a long long first lets a value such as 3000000000 be seen as out of range and
  // give `def`, not be cut down to an int.
  if (!TryStrToInt(ReadString(section, key, ""), v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int>(v);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const std::string s = ReadString(section, key, "");
  long long v = 0;
  // Numbers are tried before the words, so "2" is true as well as "1".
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
  // The lock is held from Load to Store, so two threads writing through this object cannot lose
  // each other's change. The typed writers below rely on it and take no lock themselves.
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
  // Fifteen significant digits write 0.1 as "0.1", where seventeen would give 0.10000000000000001.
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

// The file is stored again even when the key was not there.
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  TIniText text = Load();
  text.DeleteKey(section, key);
  Store(text);
}

}  // namespace qor
