// What one run of the program leaves in the settings file for the next: the File
// menu's recent files (section "RecentFiles") and the open history windows with the
// main window's geometry (section "Session", restored when `ExeSet`/`RestoreSession`
// is on, the default).
#pragma once

#include <string>
#include <vector>

#include "core/datetime.h"

namespace qor {

class TIniFile;

constexpr int kRecentFilesMax = 10;
inline constexpr const char* kRecentSection = "RecentFiles";
inline constexpr const char* kSessionSection = "Session";

// The recent files, most recent first (keys File1 ... File10; empty and repeated
// entries of a hand-edited file are left out).
std::vector<std::string> ReadRecentFiles(const TIniFile& ini);
// `fileName` first, once, and at most kRecentFilesMax entries kept.
void NoteRecentFile(TIniFile& ini, const std::string& fileName);
// `fileName` taken out of the list.
void ForgetRecentFile(TIniFile& ini, const std::string& fileName);

// Whether the last session's windows are opened again at start (default on).
bool RestoreSessionOn(const TIniFile& ini);

// One view window of a history document as it was left.
struct TSessionView {
  std::string fileName;
  int kind = 0;  // TChildViewKind
  bool maximized = true;
  int x = 0, y = 0, width = 0, height = 0;  // its normal place in the document area
  bool hasRange = false;                    // a time window was kept
  TDateTime lo = 0, hi = 0;
};

struct TSession {
  std::string geometry;  // the main window's geometry and its bars, as the GUI encodes them
  std::string state;
  std::vector<TSessionView> views;  // back to front
};

// The session section replaced by `session`.
void WriteSession(TIniFile& ini, const TSession& session);
// The stored session; a view whose entry does not read (a hand edit, a cut file)
// is left out.
TSession ReadSession(const TIniFile& ini);

}  // namespace qor
