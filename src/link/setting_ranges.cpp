/*
 * Swaps a setting outside its range for the caller's fallback, which is not checked itself, and
 * logs a warning.
 */
#include "link/setting_ranges.h"

#include "core/app_log.h"
#include "core/text.h"

namespace qor {

namespace {
constexpr int kLogSettingRange = 21611;

std::string ValueText(int v) { return std::to_string(v); }
// Prints 25.5 as "25.5", where std::to_string would give "25.500000".
std::string ValueText(double v) { return Format("%g", v); }
}  // namespace

template <class T>
T InRangeOr(T value, TSettingRange<T> range, T fallback, const std::string& where, const char* key) {
  // NaN fails this test too and gets the fallback.
  if (range.Holds(value)) return value;
  AppLog(kLogSettingRange, where,
         Format("%s=%s is out of range (%s~%s); %s is used", key, ValueText(value).c_str(), ValueText(range.Lo).c_str(),
                ValueText(range.Hi).c_str(), ValueText(fallback).c_str()),
         lkWarn);
  return fallback;
}

// The template body is visible only here, so another type needs its own instantiation.
template int InRangeOr<int>(int, TSettingRange<int>, int, const std::string&, const char*);
template double InRangeOr<double>(double, TSettingRange<double>, double, const std::string&, const char*);

}  // namespace qor
