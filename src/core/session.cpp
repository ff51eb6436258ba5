#include "core/session.h"

#include <algorithm>

#include "core/ini_file.h"

namespace qor {

namespace {

std::string RecentKey(int i) { return "File" + std::to_string(i + 1); }

void WriteRecentFiles(TIniFile& ini, const std::vector<std::string>& files) {
  ini.EraseSection(kRecentSection);
  for (size_t i = 0; i < files.size() && i < static_cast<size_t>(kRecentFilesMax); ++i)
    ini.WriteString(kRecentSection, RecentKey(static_cast<int>(i)), files[i]);
}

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
  std::erase(files, fileName);
  files.insert(files.begin(), fileName);
  WriteRecentFiles(ini, files);
}

void ForgetRecentFile(TIniFile& ini, const std::string& fileName) {
  std::vector<std::string> files = ReadRecentFiles(ini);
  if (std::erase(files, fileName) > 0) WriteRecentFiles(ini, files);
}

}  // namespace qor
