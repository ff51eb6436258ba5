/*
 * The shared state is built on first use, and the limits already held are the defaults when the
 * settings are read.
 */
#include "core/app_state.h"

#include <algorithm>

#include "core/app_log.h"

namespace qor {

TAppState& AppState() {
  static TAppState state;
  return state;
}

void ReadRecordLimits() {
  AppState().CacheNum = std::clamp(AppIni().ReadInteger("ExeSet", "CacheNum", AppState().CacheNum), 1, 99);
  AppState().MaxFileSize = std::clamp(AppIni().ReadInteger("ExeSet", "MaxFileSize", AppState().MaxFileSize), 1, 1000);
}

}  // namespace qor
