// TDateTime: days since 1899-12-30 as a double, the fraction the time of day, in
// local time. Calendar arithmetic is done here without the C library so that it is
// exact and independent of the process's time zone; only Now() and the UTC/local
// conversions look at the zone.
#pragma once

#include <string>
#include <string_view>

namespace qor {

using TDateTime = double;

constexpr double kMsPerDay = 86400000.0;
constexpr double kSecPerDay = 86400.0;
constexpr double kOneSecond = 1.0 / kSecPerDay;
constexpr double kOneMs = 1.0 / kMsPerDay;

struct TDateTimeParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);
// Raises EQor on an invalid date or time.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& out);
// Rounds to the nearest millisecond first, so 23:59:59.9996 decodes as the next day.
TDateTimeParts DecodeDateTime(TDateTime dt);
int DaysInMonth(int year, int month);

// Current local time.
TDateTime Now();
// Conversions between Unix seconds (UTC) and local TDateTime through the zone rules.
TDateTime UnixToLocalDateTime(double unixSeconds);
double LocalDateTimeToUnix(TDateTime dt);

// Formats with Delphi-style patterns: yyyy yy mm m dd d hh h nn n ss s zzz z, any
// other character copied ("yyyy-mm-dd hh:nn:ss.zzz").
std::string FormatDateTime(std::string_view pattern, TDateTime dt);
// The zone's offset from UTC in minutes at the local time `dt` (+480 for China);
// a time the clock passes twice takes the zone's first reading (mktime's choice).
int UtcOffsetMinutes(TDateTime dt);
// ISO 8601 with milliseconds and the offset: "2026-01-05T08:00:00.000+08:00".
std::string FormatIsoDateTime(TDateTime dt, int offsetMinutes);
// FormatIsoDateTime for a run of times (rows of a file): the zone's offset is
// looked up once per half hour of local time (zones change their offset on whole
// or half hours), not once per time.
class TIsoTimes;

// Writes the times of a run of rows (dumps, exports) as FormatDateTime and
// FormatIsoDateTime do, without a formatter per field: a time is decoded once, the
// date's ten characters are made again only when the day changes, and the ISO
// offset is looked up once per half hour of local time as TIsoTimes does (a change
// to or from summer time falls on a whole or half hour, never inside a half hour).
// Each Put writes at most kMaxLen characters at `p` and returns their end.
class TDateTimeText {
 public:
  static constexpr size_t kMaxLen = 48;
  // "yyyy-mm-dd hh:nn:ss.zzz" (withMs) or "yyyy-mm-dd hh:nn:ss" (the milliseconds
  // dropped after rounding to the nearest millisecond, as DecodeDateTime does);
  // `sep` between date and time (' ' or 'T').
  char* Put(char* p, TDateTime dt, char sep, bool withMs);
  // FormatIsoDateTime(dt, UtcOffsetMinutes(dt)): "2026-01-05T08:00:00.000+08:00".
  char* PutIso(char* p, TDateTime dt);
  void Append(std::string& out, TDateTime dt, char sep, bool withMs);
  void AppendIso(std::string& out, TDateTime dt);

 private:
  char* PutDate(char* p, long long day);
  long long FDay = -(1LL << 62);
  char FDate[16] = {};
  size_t FDateLen = 0;
  double FHalfHour = -1e300;
  int FOffset = 0;
};

class TIsoTimes {
 public:
  std::string operator()(TDateTime dt);

 private:
  TDateTimeText FText;
};
// Parses "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss" or
// "yyyy-mm-dd hh:nn:ss.zzz" (also with '/' between date parts or 'T' before the time).
bool TryParseDateTime(std::string_view text, TDateTime& out);

}  // namespace qor
