#include "core/datetime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

using namespace qor;

TEST(DateTime, EncodeDecodeKnownValues) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1), 36526.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
  const auto p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.second, 59);
  EXPECT_EQ(p.msec, 999);
  TDateTime dt;
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, dt));
}

TEST(DateTime, FormatAndParse) {
  const TDateTime dt = EncodeDateTime(2026, 3, 7, 8, 5, 9, 45);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt), "2026-03-07 08:05:09.045");
  EXPECT_EQ(FormatDateTime("yy/m/d h:n:s", dt), "26/3/7 8:5:9");
  TDateTime back = 0;
  ASSERT_TRUE(TryParseDateTime("2026-03-07 08:05:09.045", back));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", back), "2026-03-07 08:05:09.045");
  ASSERT_TRUE(TryParseDateTime("2026-03-07", back));
  EXPECT_DOUBLE_EQ(back, EncodeDateTime(2026, 3, 7));
  EXPECT_TRUE(TryParseDateTime("2026/03/07 08:05", back));
  EXPECT_FALSE(TryParseDateTime("2026-13-07", back));
  EXPECT_FALSE(TryParseDateTime("2026-03-07 08:05:09x", back));
  EXPECT_FALSE(TryParseDateTime("", back));
}

TEST(DateTime, UnixConversionsFollowTheZone) {
  {
    qor::test::ScopedTimeZone tz("UTC");
    EXPECT_DOUBLE_EQ(UnixToLocalDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(LocalDateTimeToUnix(EncodeDateTime(2000, 1, 1)), 946684800.0);
  }
  {
    qor::test::ScopedTimeZone tz("Asia/Shanghai");  // UTC+8, no daylight saving
    EXPECT_DOUBLE_EQ(UnixToLocalDateTime(0), 25569.0 + 8.0 / 24.0);
  }
  {
    qor::test::ScopedTimeZone tz("Europe/Berlin");  // summer time: UTC+2
    EXPECT_DOUBLE_EQ(LocalDateTimeToUnix(EncodeDateTime(2026, 7, 1, 2)), 1782864000.0);
  }
}

// TDateTimeText against the formatters it stands in for, over runs of rows as a dump
// meets them: days changing under a kept date, a time that rounds into the next day,
// both changes of summer time (the offset changes inside a day whose date is kept),
// times before 1899-12-30, and times that are no dates.
TEST(DateTime, RowTimeTextIsTheFormattersText) {
  test::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  struct TRun {
    TDateTime start;
    double stepSeconds;
    int count;
  };
  const TRun runs[] = {
      {EncodeDateTime(2026, 3, 28, 22, 0, 0), 60.0, 2000},             // into summer time, across midnight
      {EncodeDateTime(2026, 10, 24, 23, 30, 0), 90.5, 2000},           // back to winter time
      {EncodeDateTime(2026, 12, 31, 23, 59, 58), 0.0003, 20000},       // sub-millisecond steps into a new year
      {EncodeDateTime(2024, 2, 28, 12, 0, 0), 3600 * 7 + 0.001, 500},  // a leap day, ms on every row
      {EncodeDateTime(1899, 12, 28, 23, 0, 0), 1800.25, 300},          // before the epoch
      {EncodeDateTime(9999, 12, 31, 20, 0, 0), 3600, 10},              // past year 9999
  };
  for (const auto& run : runs) {
    TDateTimeText text;
    TIsoTimes iso;
    for (int i = 0; i < run.count; ++i) {
      const TDateTime dt = run.start + i * run.stepSeconds / kSecPerDay;
      std::string got;
      text.Append(got, dt, ' ', true);
      ASSERT_EQ(got, FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt)) << i;
      got.clear();
      text.Append(got, dt, 'T', false);
      ASSERT_EQ(got, FormatDateTime("yyyy-mm-ddThh:nn:ss", dt)) << i;
      got.clear();
      text.AppendIso(got, dt);
      ASSERT_EQ(got, FormatIsoDateTime(dt, UtcOffsetMinutes(dt))) << i;
      ASSERT_EQ(iso(dt), got) << i;
    }
  }
  TDateTimeText text;
  std::string got;
  text.Append(got, EncodeDateTime(2026, 1, 5, 23, 59, 59, 999) + 0.6 * kOneMs, ' ', true);
  EXPECT_EQ(got, "2026-01-06 00:00:00.000");
  for (const double odd : {std::nan(""), HUGE_VAL, 4e6}) {
    got.clear();
    text.Append(got, odd, ' ', true);
    EXPECT_EQ(got, FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", odd));
  }
}
