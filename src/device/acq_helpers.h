// Small helpers the acquisition's source files share (not part of its interface).
#pragma once

#include <cstdint>
#include <string>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/paths.h"

namespace qor::acq {

inline bool SingleDeviceMode() { return !AppState().MultiDeviceMode.load(); }

inline int64_t NowTick() { return static_cast<int64_t>(GetTickCount64()); }

// A new real-data file is written under its name with this suffix until its first row.
inline constexpr const char* kPartSuffix = ".part";
// The name a new real-data file aName is written under until its first row: aName
// with kPartSuffix (shortened to fit where aName is as long as a name may be).
inline std::string PartFileName(const std::string& aName) { return SiblingName(aName, "", kPartSuffix); }

// A port or device name as one folder name: separators and the relative names "."
// and ".." could otherwise move the real-data file out of the data folder.
inline std::string PathComponent(const std::string& aName) {
  std::string s = aName;
  for (char& c : s) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (s.empty() || s == "." || s == "..") s = "_" + s;
  return s;
}

}  // namespace qor::acq
