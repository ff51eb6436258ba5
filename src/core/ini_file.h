// The settings file: Windows INI syntax, read and written straight through to the
// file on every call (no caching), so several windows and a hand edit never fight
// over a stale copy. Names of sections and keys compare case-insensitively.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// The parsed lines of one INI text; the file is edited line by line so comments,
// order, unknown keys and every untouched byte survive every write: each line keeps
// its own line ending (CR LF, a bare LF, none at the end), a new line takes the
// file's first ending (CR LF in a new file), and the byte-order mark stays.
// A file in UTF-16 (little- or big-endian, with its byte-order mark, or
// little-endian without one, as Windows editors save "Unicode" text) is read and
// written back in UTF-16. One whose UTF-16 does not decode cleanly (an odd byte
// count, a lone surrogate) is read as well as it goes but never written.
class TIniText {
 public:
  // `text` is the file's bytes.
  explicit TIniText(std::string_view text);
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::vector<std::string> Keys(std::string_view section) const;
  std::vector<std::string> Sections() const;
  bool HasSection(std::string_view section) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);
  // The file's bytes, in its own encoding.
  std::string Text() const;
  // False when writing would change what the file holds beyond the edits (UTF-16
  // that did not decode cleanly).
  bool Writable() const { return writable_; }

 private:
  enum TEncoding { encUtf8, encUtf16LE, encUtf16BE };
  void Insert(size_t at, std::string line);
  void Erase(size_t from, size_t to);
  // [first line after the header, end) of the section; nullopt when absent.
  std::optional<std::pair<size_t, size_t>> SectionRange(std::string_view section) const;
  std::vector<std::string> lines_;
  std::vector<std::string> eols_;  // the ending of each line, "" for the last one without
  std::string newEol_ = "\r\n";
  std::string bom_;
  TEncoding encoding_ = encUtf8;
  bool writable_ = true;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  const std::string& FileName() const { return fileName_; }

 private:
  TIniText Load() const;
  void Store(const TIniText& text);

  std::string fileName_;
  mutable std::mutex mutex_;
};

}  // namespace qor
