// What one run of the program leaves in the settings file for the next: the File
// menu's recent files (section "RecentFiles").
#pragma once

#include <string>
#include <vector>

namespace qor {

class TIniFile;

constexpr int kRecentFilesMax = 10;
inline constexpr const char* kRecentSection = "RecentFiles";

// The recent files, most recent first (keys File1 ... File10; empty and repeated
// entries of a hand-edited file are left out).
std::vector<std::string> ReadRecentFiles(const TIniFile& ini);
// `fileName` first, once, and at most kRecentFilesMax entries kept.
void NoteRecentFile(TIniFile& ini, const std::string& fileName);
// `fileName` taken out of the list.
void ForgetRecentFile(TIniFile& ini, const std::string& fileName);

}  // namespace qor
