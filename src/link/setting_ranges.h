// The ranges the link's settings are accepted in: the port, device and Comm Setting
// dialogs refuse values outside them, and the tree and settings files are read with
// the same limits (a value outside keeps its default and is logged).
#pragma once

#include <cstddef>
#include <string>

namespace qor {

template <class T>
struct TSettingRange {
  T Lo, Hi;
  bool Holds(T v) const { return v >= Lo && v <= Hi; }
};

inline constexpr TSettingRange<int> kTimeoutRange{100, 25500};    // ms a reply is awaited
inline constexpr TSettingRange<int> kDelayRange{0, 65535};        // ms between requests
inline constexpr TSettingRange<double> kPeriodRange{0.1, 25.5};   // s of a poll cycle
inline constexpr TSettingRange<int> kDevPortRange{1, 65535};      // TCP port
inline constexpr TSettingRange<int> kAddrRange{0, 255};           // compared with a frame byte
inline constexpr TSettingRange<int> kIntervalRange{1, 86400};     // s between saved rows
inline constexpr TSettingRange<int> kBreakActRange{0, 4};         // TBreakAct
inline constexpr TSettingRange<int> kBaudrateRange{50, 4000000};  // bit/s of a serial line
inline constexpr TSettingRange<int> kLineCodeRange{0, 2};         // parity, stop bits

// `value` when `range` holds it; else `fallback`, with a warning naming the setting
// (`where`: the file and the element or section) and the refused value.
template <class T>
T InRangeOr(T value, TSettingRange<T> range, T fallback, const std::string& where, const char* key);

}  // namespace qor
