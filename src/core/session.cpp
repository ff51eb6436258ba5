/*
 * Keeps the recent-file list and the last session's views in an ini file, under numbered keys that
 * start at 1. A change to the recent list reads it whole, edits the vector and rewrites the
 * section. A session is also replaced as a whole, with one pair of keys per view, and read back
 * until the first missing view key.
 */
#include "core/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ini_file.h"
#include "core/text.h"

namespace qor {

namespace {

std::string RecentKey(int i) { return "File" + std::to_string(i + 1); }

void WriteRecentFiles(TIniFile& ini, const std::vector<std::string>& files) {
  // Erasing first keeps a shorter list from leaving old higher-numbered keys behind.
  ini.EraseSection(kRecentSection);
  for (size_t i = 0; i < files.size() && i < static_cast<size_t>(kRecentFilesMax); ++i)
    ini.WriteString(kRecentSection, RecentKey(static_cast<int>(i)), files[i]);
}

constexpr int kMaxSessionViews = 200;

}  // namespace

std::vector<std::string> ReadRecentFiles(const TIniFile& ini) {
  std::vector<std::string> files;
  for (int i = 0; i < kRecentFilesMax; ++i) {
    std::string name = ini.ReadString(kRecentSection, RecentKey(i), "");
    if (!name.empty() && std::find(files.begin(), files.end(), name) == files.end()) files.push_back(std::move(name));
  }
  return files;
}

void NoteRecentFile(TIniFile& ini, const std::string& fileName) {
  if (fileName.empty()) return;
  std::vector<std::string> files = ReadRecentFiles(ini);
  // Removing the name before the insert moves a known file to the front instead of listing it
  // twice.
  std::erase(files, fileName);
  files.insert(files.begin(), fileName);
  WriteRecentFiles(ini, files);
}

void ForgetRecentFile(TIniFile& ini, const std::string& fileName) {
  std::vector<std::string> files = ReadRecentFiles(ini);
  if (std::erase(files, fileName) > 0) WriteRecentFiles(ini, files);
}

bool RestoreSessionOn(const TIniFile& ini) { return ini.ReadBool("ExeSet", "RestoreSession", true); }

// A view is two keys: ViewN = kind,maximized,x,y,width,height,hasRange,lo,hi and
// FileN = the file's name (which may hold commas).
void WriteSession(TIniFile& ini, const TSession& session) {
  ini.EraseSection(kSessionSection);
  ini.WriteString(kSessionSection, "Geometry", session.geometry);
  ini.WriteString(kSessionSection, "State", session.state);
  int n = 0;
  for (const TSessionView& v : session.views) {
    if (n == kMaxSessionViews) break;
    ++n;
    // Seventeen significant digits let a double come back from the text with the same value.
    ini.WriteString(kSessionSection, "View" + std::to_string(n),
                    Format("%d,%d,%d,%d,%d,%d,%d,%.17g,%.17g", v.kind, v.maximized ? 1 : 0, v.x, v.y, v.width, v.height,
                           v.hasRange ? 1 : 0, v.lo, v.hi));
    ini.WriteString(kSessionSection, "File" + std::to_string(n), v.fileName);
  }
}

TSession ReadSession(const TIniFile& ini) {
  TSession s;
  s.geometry = ini.ReadString(kSessionSection, "Geometry", "");
  s.state = ini.ReadString(kSessionSection, "State", "");
  for (int n = 1; n <= kMaxSessionViews; ++n) {
    const std::string entry = ini.ReadString(kSessionSection, "View" + std::to_string(n), "");
    // A missing key ends the list, while an entry that fails the checks below is only skipped, so
    // later views still load.
    if (entry.empty()) break;
    TSessionView v;
    v.fileName = ini.ReadString(kSessionSection, "File" + std::to_string(n), "");
    int maximized = 0, hasRange = 0, used = 0;
    const int got = std::sscanf(entry.c_str(), "%d,%d,%d,%d,%d,%d,%d,%lf,%lf%n", &v.kind, &maximized, &v.x, &v.y,
                                &v.width, &v.height, &hasRange, &v.lo, &v.hi, &used);
    // %n does not count towards the nine fields; used must equal the entry's length, so text after
    // the last number rejects the view.
    if (got != 9 || used != static_cast<int>(entry.size()) || v.fileName.empty() || v.kind < 0 || v.kind > 3) continue;
    v.maximized = maximized != 0;
    // sscanf also reads inf and nan, hence the finite tests.
    v.hasRange = hasRange != 0 && std::isfinite(v.lo) && std::isfinite(v.hi) && v.lo < v.hi;
    // Without a usable size the view falls back to maximized.
    if (v.width <= 0 || v.height <= 0) v.maximized = true;
    s.views.push_back(std::move(v));
  }
  return s;
}

}  // namespace qor
