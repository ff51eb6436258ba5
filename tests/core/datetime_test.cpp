#include "core/datetime.h"

#include <gtest/gtest.h>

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
