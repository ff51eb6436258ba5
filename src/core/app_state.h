// Process-wide run state read by several layers: the run mode and the two limits
// read from the settings when the main window is created.
#pragma once

#include <atomic>

namespace qor {

struct TAppState {
  // False: single-device operation; true: multi-device operation (device tree file).
  std::atomic<bool> MultiDeviceMode{false};
  // Number of cached row blocks per record file ("ExeSet"/"CacheNum").
  std::atomic<int> CacheNum{8};
  // Size in MB at which a real-data file is continued in a new one ("ExeSet"/"MaxFileSize").
  std::atomic<int> MaxFileSize{100};
};

TAppState& AppState();

// Reads CacheNum and MaxFileSize of "ExeSet" into AppState, kept within the ranges
// the settings dialog allows: a zero cache or file limit would stop reading and
// recording.
void ReadRecordLimits();

}  // namespace qor
