/*
 * Converts TDateTime, a count of days whose fraction is the time of day, to and from calendar
 * fields, Unix seconds and text. Encoding and decoding meet in two helpers that count days from
 * 1970-01-01. Decoding rounds to whole milliseconds in one place, so pattern text and the cached
 * writer show an instant alike. Local time and its UTC offset come from the C library's zone
 * rules. The cached writer keeps its last date and offset between calls, so threads must not share
 * one object without a lock.
 */
#include "core/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years start in March here: January and February belong to the year before, and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before a month counted from March: 0 for March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01, and 146097 the days in 400
  // years.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The terms take out the leap days before the division by 365. Day 146096, the leap day closing
  // the era, gives 145999 / 365 = 399; without the last term it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kDelphiEpochFromUnix = 25569;  // 1970-01-01 as TDateTime

}  // namespace

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && msec >= 0 && msec < 1000;
}

// On false, out keeps its old value. A second of 60 is refused too.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& out) {
  if (!IsValidDate(year, month, day) || !IsValidTime(hour, minute, second, msec)) return false;
  const long long days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDelphiEpochFromUnix;
  // 06:00 is 21600000 ms, so 0.25; on 1899-12-29, day -1, the result is -1.25.
  const double frac = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
  // Before the epoch the fraction counts away from zero, as TDateTime does.
  out = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime dt = 0;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, msec, dt))
    throw EQor(Format("Invalid date/time %d-%d-%d %d:%d:%d.%d", year, month, day, hour, minute, second, msec));
  return dt;
}

namespace {
// The day (whole TDateTime days, 0 for a time that is not finite or out of range)
// and the milliseconds into it, rounded to the nearest millisecond.
void DecodeDayMs(TDateTime dt, long long& day, long long& ms) {
  // Set before the check, so a time that fails it decodes as 1899-12-30 00:00 and raises nothing.
  day = 0;
  ms = 0;
  if (!std::isfinite(dt) || std::fabs(dt) > 3000000.0) return;
  double whole = std::trunc(dt);
  ms = std::llround(std::fabs(dt - whole) * kMsPerDay);
  // Rounding can fill the day: 0.999999999 gives 86400000 ms, which becomes day 1 at 00:00 instead
  // of hour 24.
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    whole += dt >= 0 ? 1 : -1;
  }
  day = static_cast<long long>(whole);
}
}  // namespace

TDateTimeParts DecodeDateTime(TDateTime dt) {
  TDateTimeParts p;
  long long day = 0;
  long long ms = 0;
  DecodeDayMs(dt, day, ms);
  CivilFromDays(day - kDelphiEpochFromUnix, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

// Rounding down keeps the fraction positive before 1970: -0.5 becomes second -1 plus 0.5. The
// fraction is added last because tm holds whole seconds. A year outside 1 to 9999 raises EQor.
TDateTime UnixToLocalDateTime(double unixSeconds) {
  const time_t secs = static_cast<time_t>(std::floor(unixSeconds));
  tm local{};
  localtime_r(&secs, &local);
  TDateTime dt =
      EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return dt + (unixSeconds - std::floor(unixSeconds)) / kSecPerDay;
}

namespace {
// The local time's calendar fields for mktime, which settles summer time itself.
tm LocalFields(const TDateTimeParts& p) {
  tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  local.tm_isdst = -1;
  return local;
}
}  // namespace

double LocalDateTimeToUnix(TDateTime dt) {
  const TDateTimeParts p = DecodeDateTime(dt);
  tm local = LocalFields(p);
  return static_cast<double>(mktime(&local)) + p.msec / 1000.0;
}

int UtcOffsetMinutes(TDateTime dt) {
  tm local = LocalFields(DecodeDateTime(dt));
  // mktime stores the offset it settled on in local, so tm_gmtoff is read only after this call. A
  // time it cannot convert counts as offset 0.
  if (mktime(&local) == static_cast<time_t>(-1)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

// The offset is only appended; dt is not shifted by it. The sign is written apart from the digits,
// so -210 gives -03:30.
std::string FormatIsoDateTime(TDateTime dt, int offsetMinutes) {
  std::string out = FormatDateTime("yyyy-mm-dd", dt) + 'T' + FormatDateTime("hh:nn:ss.zzz", dt);
  const int m = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
  return out + zone;
}

namespace {
char* Put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}
}  // namespace

// The date is worked out again only when the day changes; otherwise the kept text is copied.
char* TDateTimeText::PutDate(char* p, long long day) {
  if (day != FDay) {
    FDay = day;
    int y = 0, m = 0, d = 0;
    CivilFromDays(day - kDelphiEpochFromUnix, y, m, d);
    if (y >= 0 && y <= 9999) {
      char* q = FDate;
      q = Put2(q, static_cast<unsigned>(y / 100));
      q = Put2(q, static_cast<unsigned>(y % 100));
      *q++ = '-';
      q = Put2(q, static_cast<unsigned>(m));
      *q++ = '-';
      q = Put2(q, static_cast<unsigned>(d));
      FDateLen = static_cast<size_t>(q - FDate);
    } else {
      // Years of five digits or before year 0, as "%.4d" writes them.
      const std::string s = Format("%.4d-%.2d-%.2d", y, m, d);
      FDateLen = std::min(s.size(), sizeof FDate);
      std::memcpy(FDate, s.data(), FDateLen);
    }
  }
  std::memcpy(p, FDate, FDateLen);
  return p + FDateLen;
}

// The caller's buffer needs room for the whole text; the returned pointer marks its end, as no
// terminator is written.
char* TDateTimeText::Put(char* p, TDateTime dt, char sep, bool withMs) {
  long long day = 0;
  long long ms = 0;
  DecodeDayMs(dt, day, ms);
  p = PutDate(p, day);
  *p++ = sep;
  const auto t = static_cast<unsigned>(ms);
  p = Put2(p, t / 3600000);
  *p++ = ':';
  p = Put2(p, t / 60000 % 60);
  *p++ = ':';
  p = Put2(p, t / 1000 % 60);
  if (withMs) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + t % 1000 / 100);
    // For 7 ms the hundreds digit is 0 and this adds 07, giving .007.
    p = Put2(p, t % 100);
  }
  return p;
}

char* TDateTimeText::PutIso(char* p, TDateTime dt) {
  // One key per half hour of local time, so mktime runs only when the key changes: 45000.75 gives
  // 2160036, shared by times less than 30 minutes later. This relies on offsets changing on a
  // half-hour mark.
  const double halfHour = std::floor(dt * 48);
  if (halfHour != FHalfHour) {
    FHalfHour = halfHour;
    FOffset = UtcOffsetMinutes(dt);
  }
  p = Put(p, dt, 'T', true);
  const int m = FOffset < 0 ? -FOffset : FOffset;
  *p++ = FOffset < 0 ? '-' : '+';
  p = Put2(p, static_cast<unsigned>(m / 60 % 100));
  *p++ = ':';
  return Put2(p, static_cast<unsigned>(m % 60));
}

void TDateTimeText::Append(std::string& out, TDateTime dt, char sep, bool withMs) {
  char buf[kMaxLen];
  out.append(buf, Put(buf, dt, sep, withMs));
}

void TDateTimeText::AppendIso(std::string& out, TDateTime dt) {
  char buf[kMaxLen];
  out.append(buf, PutIso(buf, dt));
}

std::string TIsoTimes::operator()(TDateTime dt) {
  std::string s;
  FText.AppendIso(s, dt);
  return s;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToLocalDateTime(static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
}

// Minutes are n, since m is always the month. Characters that are no field letter are copied as
// they stand.
std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
  const TDateTimeParts p = DecodeDateTime(dt);
  std::string out;
  size_t i = 0;
  // Counts the same letter from i on in either case (c - 32 is the capital). The letter at i
  // itself counts, so the loop always moves on.
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < pattern.size() && (pattern[i + n] == c || pattern[i + n] == c - 32)) ++n;
    return n;
  };
  while (i < pattern.size()) {
    const char c = static_cast<char>(pattern[i] | 0x20);
    size_t n = 0;
    switch (c) {
      case 'y':
        n = run('y');
        out += n >= 3 ? Format("%.4d", p.year) : Format("%.2d", p.year % 100);
        break;
      case 'm':
        n = run('m');
        out += n >= 2 ? Format("%.2d", p.month) : Format("%d", p.month);
        break;
      case 'd':
        n = run('d');
        out += n >= 2 ? Format("%.2d", p.day) : Format("%d", p.day);
        break;
      case 'h':
        n = run('h');
        out += n >= 2 ? Format("%.2d", p.hour) : Format("%d", p.hour);
        break;
      case 'n':
        n = run('n');
        out += n >= 2 ? Format("%.2d", p.minute) : Format("%d", p.minute);
        break;
      case 's':
        n = run('s');
        out += n >= 2 ? Format("%.2d", p.second) : Format("%d", p.second);
        break;
      case 'z':
        n = run('z');
        out += n >= 3 ? Format("%.3d", p.msec) : Format("%d", p.msec);
        break;
      default:
        out += pattern[i];
        n = 1;
        break;
    }
    i += n;
  }
  return out;
}

// Seconds and milliseconds may be left out, and so may the whole time, which then is midnight. On
// false, out is unchanged; 2024-02-30 is refused.
bool TryParseDateTime(std::string_view text, TDateTime& out) {
  const std::string t = Trim(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  size_t i = 0;
  // Needs one digit and stops at maxDigits, so v cannot overflow. In 2024-012-5 the month reads 01
  // and the next separator fails.
  auto number = [&](int maxDigits, int& v) {
    size_t n = 0;
    v = 0;
    while (i < t.size() && n < static_cast<size_t>(maxDigits) && t[i] >= '0' && t[i] <= '9') {
      v = v * 10 + (t[i] - '0');
      ++i;
      ++n;
    }
    return n > 0;
  };
  auto sep = [&](const char* allowed) {
    if (i < t.size() && std::string_view(allowed).find(t[i]) != std::string_view::npos) {
      ++i;
      return true;
    }
    return false;
  };
  if (!number(4, y) || !sep("-/") || !number(2, mo) || !sep("-/") || !number(2, d)) return false;
  if (i < t.size()) {
    if (!sep(" T")) return false;
    while (i < t.size() && t[i] == ' ') ++i;
    if (!number(2, h) || !sep(":") || !number(2, mi)) return false;
    if (i < t.size()) {
      if (!sep(":") || !number(2, s)) return false;
      if (i < t.size()) {
        if (!sep(".:")) return false;
        const size_t start = i;
        if (!number(3, ms)) return false;
        for (size_t k = i - start; k < 3; ++k) ms *= 10;  // ".5" is 500 ms
      }
    }
  }
  // Leftover characters refuse the text, so a time with a zone, as AppendIso writes it, is not
  // read back here.
  if (i != t.size()) return false;
  return TryEncodeDateTime(y, mo, d, h, mi, s, ms, out);
}

}  // namespace qor
