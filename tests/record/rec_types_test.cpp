/*
 * Checks the record library's conversions: structs to and from their byte layout, time marks and
 * device times, number formatting, and text in fixed-width code-page fields. The layout cases
 * encode a filled struct into a zeroed buffer and look at the bytes by offset, then turn raw bytes
 * into a struct and back. Number formatting is held against snprintf as the reference. The cases
 * are independent of one another except through the code page, which outlives a call, so a case
 * that changes it must put GBK back.
 */
#include "record/rec_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/exceptions.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

// The buffer is as large as the struct in memory and starts zeroed, so the encoder must not write
// more than sizeof(T) bytes, and an offset the tests read must lie below that size.
template <typename T>
std::vector<uint8_t> Bytes(const T& v, void (*enc)(const T&, void*)) {
  std::vector<uint8_t> b(sizeof(T));
  enc(v, b.data());
  return b;
}

// Only the top byte needs the cast: a uint8_t promotes to int, and a value such as 0xFF shifted
// left by 24 would not fit in a signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

// Every multi-byte field sits at its file offset, little-endian, whatever the host.
TEST(RecordLayout, FieldsAtTheirOffsets) {
  // The two bytes of each number differ, so a swapped byte order shows as well as a wrong offset.
  TUnitInfo ui{};
  ui.UnitType = 0x0102;
  ui.ChanNum = 0x0304;
  ui.RecInterval = 0x0506;
  std::memcpy(ui.FileType, "UHD", 3);
  ui.Version = 0x0708;
  ui.uhdUnitName[0] = 'x';
  auto b = Bytes(ui, EncodeUnitInfo);
  EXPECT_EQ(Word(b, 32), 0x0102);
  EXPECT_EQ(Word(b, 34), 0x0304);
  EXPECT_EQ(Word(b, 36), 0x0506);
  EXPECT_EQ(b[38], 'U');
  EXPECT_EQ(Word(b, 46), 0x0708);
  EXPECT_EQ(b[48], 'x');

  // EndTime fills bytes 6 to 11 with Second last, which puts the count right behind it at 12.
  TRecInfo ri{};
  ri.EndTime.Second = 9;
  ri.RecCount = 0x0A0B0C0D;
  b = Bytes(ri, EncodeRecInfo);
  EXPECT_EQ(b[11], 9);
  EXPECT_EQ(U32(b, 12), 0x0A0B0C0Du);

  // The mark with milliseconds takes eight bytes, so EndTime ends at 15. The 64-bit count is
  // checked in halves, the low one at 16 and the high one at 20.
  TRecInfoU ru{};
  ru.EndTime.MsLo = 7;
  ru.RecCount = 0x1122334455667788ULL;
  ru.RecStatus = 0x01020304;
  ru.RecInterval = 0x05060708;
  b = Bytes(ru, EncodeRecInfoU);
  EXPECT_EQ(b[15], 7);
  EXPECT_EQ(U32(b, 16), 0x55667788u);
  EXPECT_EQ(U32(b, 20), 0x11223344u);
  EXPECT_EQ(U32(b, 24), 0x01020304u);
  EXPECT_EQ(U32(b, 28), 0x05060708u);

  // Low at 68 and AlmDBandHH at 104 span ten four-byte places; their point bytes span ten single
  // places, 108 to 117. Low = -2 must come out in two's complement, 0xFFFFFFFE.
  TChanInfo ci{};
  ci.SType = 0x0201;
  ci.Point = 3;
  ci.Limit.Low = -2;
  ci.Limit.AlmDBandHH = 0x01020304;
  ci.Low_point = 4;
  ci.AlmDBandHH_point = 5;
  ci.SumFun = 6;
  ci.LineX = 2;
  ci.LineColor = 0x00A0B0C0;
  ci.Display = 1;
  ci.Axis = 9;
  b = Bytes(ci, EncodeChanInfo);
  EXPECT_EQ(Word(b, 64), 0x0201);
  EXPECT_EQ(Word(b, 66), 3);
  EXPECT_EQ(U32(b, 68), 0xFFFFFFFEu);
  EXPECT_EQ(U32(b, 104), 0x01020304u);
  EXPECT_EQ(b[108], 4);
  EXPECT_EQ(b[117], 5);
  EXPECT_EQ(b[118], 6);
  EXPECT_EQ(b[119], 2);
  EXPECT_EQ(U32(b, 120), 0x00A0B0C0u);
  EXPECT_EQ(b[124], 1);
  EXPECT_EQ(b[159], 9);

  TChanInfoU cu{};
  cu.SType = 1;
  cu.Point = 2;
  cu.Display = 3;
  cu.Limit.Range = 1000;
  cu.LineColor[0] = 0x11;
  cu.LineX = 4;
  cu.Axis = 5;
  b = Bytes(cu, EncodeChanInfoU);
  EXPECT_EQ(b[61], 1);
  EXPECT_EQ(b[62], 2);
  EXPECT_EQ(b[63], 3);
  EXPECT_EQ(U32(b, 68), 1000u);
  EXPECT_EQ(b[112], 0x11);
  EXPECT_EQ(b[115], 4);
  EXPECT_EQ(b[159], 5);

  // Entries are eight bytes each from offset 8, with Therm as the second float. Entry 0 has it at
  // 12 and entry 59 at 8 + 472 + 4 = 484, which catches a wrong stride that the first entry alone
  // would hide.
  TSumData sd{};
  sd.SumNum = 60;
  sd.Accums[0].Therm = 1.0f;
  sd.Accums[59].Therm = 2.0f;
  b = Bytes(sd, EncodeSumData);
  EXPECT_EQ(Word(b, 6), 60);
  EXPECT_EQ(U32(b, 12), 0x3F800000u);
  EXPECT_EQ(U32(b, 8 + 59 * 8 + 4), 0x40000000u);

  // A stored point is ten bytes with no padding: the double in 0 to 7, the status in 8 and 9. 1.0
  // is 0x3FF0000000000000, so its top byte 0x3F lands at p[7].
  uint8_t p[10];
  EncodeChPoint(TChPointU{1.0, 0x0101}, p);
  EXPECT_EQ(p[7], 0x3F);
  EXPECT_EQ(p[8], 0x01);
  EXPECT_EQ(p[9], 0x01);
}

// The whole record is compared, so bytes no named field covers must survive too. Decoding must not
// validate: byte 7, the month of EndTime in TRecInfo, is 7 * 37 + 11 = 270, stored as 14, and
// still has to come back unchanged.
TEST(RecordLayout, DecodeIsTheInverseOfEncode) {
  std::vector<uint8_t> raw(512);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 + 11);
  auto roundTrip = [&](auto decode, auto encode, size_t size) {
    const auto rec = decode(raw.data());
    std::vector<uint8_t> back(size);
    encode(rec, back.data());
    EXPECT_EQ(0, std::memcmp(back.data(), raw.data(), size)) << size;
  };
  roundTrip(DecodeUnitInfo, EncodeUnitInfo, 128);
  roundTrip(DecodeRecInfo, EncodeRecInfo, 128);
  roundTrip(DecodeRecInfoU, EncodeRecInfoU, 128);
  roundTrip(DecodeChanInfo, EncodeChanInfo, 160);
  roundTrip(DecodeChanInfoU, EncodeChanInfoU, 160);
  roundTrip(DecodeSumData, EncodeSumData, 512);
}

TEST(TimeMark, EncodeDropsMillisecondsAndFormats) {
  // The year is stored as an offset from 2000, and the 500 ms are cut off, not rounded up to
  // second 11.
  const TRecTimeMark m = EncodeTimeMark(EncodeDateTime(2005, 3, 7, 8, 9, 10, 500));
  const uint8_t expected[] = {5, 3, 7, 8, 9, 10};
  EXPECT_EQ(0, std::memcmp(&m, expected, 6));
  EXPECT_EQ(TimeMarkToStr(m), "05-03-07 08:09:10");
  EXPECT_EQ(DecodeTimeMark(m), EncodeDateTime(2005, 3, 7, 8, 9, 10));
}

TEST(TimeMark, MillisecondsAreBigEndian) {
  // The high byte comes first, unlike the other multi-byte fields: 3 * 256 + 231 = 999.
  const TRecTimeMarkU m{26, 1, 5, 8, 0, 0, 3, 231};
  EXPECT_EQ(DecodeDateTime(DecodeTimeMarkU(m)).msec, 999);
  const TRecTimeMarkU e = EncodeTimeMarkU(EncodeDateTime(2026, 1, 5, 8, 0, 0, 999));
  EXPECT_EQ(e.MsHi, 3);
  EXPECT_EQ(e.MsLo, 231);
}

TEST(TimeMark, InvalidMarksRaise) {
  // One field is out of range in each mark: month 0, day 32, February 30, hour 24, minute 60,
  // second 60.
  const TRecTimeMark bad[] = {{26, 0, 1, 0, 0, 0},  {26, 1, 32, 0, 0, 0}, {26, 2, 30, 0, 0, 0},
                              {26, 1, 1, 24, 0, 0}, {26, 1, 1, 0, 60, 0}, {26, 1, 1, 0, 0, 60}};
  for (const auto& m : bad) EXPECT_THROW(DecodeTimeMark(m), EQor) << TimeMarkToStr(m);
  EXPECT_THROW(DecodeTimeMarkU(TRecTimeMarkU{26, 1, 1, 0, 0, 0, 3, 232}), EQor);  // 1000 ms
}

// The carry has to run through the calendar: 15 seconds after 23:59:50 on the last day of 2025 is
// five seconds into 2026, and 2024 is a leap year, so February 28 leads to the 29th. The
// milliseconds, 1 * 256 + 0, pass through untouched.
TEST(TimeMark, IncrementCrossesDaysAndYears) {
  const TRecTimeMark m = IncTimeMark(TRecTimeMark{25, 12, 31, 23, 59, 50}, 15);
  EXPECT_EQ(TimeMarkToStr(m), "26-01-01 00:00:05");
  const TRecTimeMarkU u = IncTimeMarkU(TRecTimeMarkU{24, 2, 28, 23, 59, 59, 1, 0}, 1);
  EXPECT_EQ(TimeMarkToStr(TimeMarkOfU(u)), "24-02-29 00:00:00");
  EXPECT_EQ(u.MsHi * 256 + u.MsLo, 256);
}

// The device counts seconds from the start of 2000 in four little-endian bytes, so 00:01:40 gives
// 100. The range is that of a signed 32-bit number: all bits set is negative and raises, and 2100
// needs 3,155,760,000 seconds, above the limit of 2,147,483,647.
TEST(DeviceTime, Secs2000) {
  const auto b = EncodeSecs2000(EncodeDateTime(2000, 1, 1, 0, 1, 40));
  EXPECT_EQ(b[0], 100);
  EXPECT_EQ(b[1] | b[2] | b[3], 0);
  const TDateTime t = EncodeDateTime(2026, 1, 5, 8, 15, 0);
  EXPECT_NEAR(DecodeSecs2000(EncodeSecs2000(t).data()), t, 1e-9);
  const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(DecodeSecs2000(negative), EQor);
  EXPECT_THROW(EncodeSecs2000(EncodeDateTime(2100, 1, 1)), ERangeError);
}

// The standard-time offset only: in summer a zone with daylight saving still
// shifts by its standard offset, as the recorders do.
TEST(DeviceTime, UnixMsUsesTheStandardOffset) {
  {
    // In this notation CST-8 lies eight hours east of UTC, so 08:00:01 local time is one second
    // after the epoch, 1000 ms. The block ends this zone before the next one is set.
    ScopedTimeZone tz("CST-8");
    const auto b = EncodeUnixMs(EncodeDateTime(1970, 1, 1, 8, 0, 1));
    EXPECT_EQ(LoadLE<uint64_t>(b.data()), 1000u);
  }
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const TDateTime summer = EncodeDateTime(2026, 7, 1, 12, 0, 0);
  const auto b = EncodeUnixMs(summer);
  // Noon less the one standard hour is 11:00 UTC, although daylight saving would make it 10:00. A
  // TDateTime counts days, and 25569 is its value for 1970-01-01. The product is rounded below
  // because a day fraction is seldom exact in a double.
  const double expectedUtc = (EncodeDateTime(2026, 7, 1, 11, 0, 0) - 25569.0) * 86400000.0;
  EXPECT_EQ(LoadLE<uint64_t>(b.data()), static_cast<uint64_t>(std::llround(expectedUtc)));
  EXPECT_NEAR(DecodeUnixMs(b.data()), summer, 1e-9);
  uint8_t negative[8];
  StoreLE<int64_t>(negative, -5);
  EXPECT_THROW(DecodeUnixMs(negative), EQor);
}

// "-0" shows that the sign stays when a value rounds to zero. 1e300 has 301 digits before the
// point, which with the point and two decimals makes 304.
TEST(Text, FormatFixedAndClamp) {
  EXPECT_EQ(FormatFixed(3.14159, 2), "3.14");
  EXPECT_EQ(FormatFixed(-0.5, 0), "-0");
  EXPECT_EQ(FormatFixed(1e300, 2).size(), 304u);
  // Long texts are printf's, digit for digit: the largest values and the most
  // decimals a channel header can ask for.
  for (const double v : {1e300, -1.7976931348623157e308, 0.1, 5e-324, 123456.789})
    for (const int d : {0, 17, 60, 255, 400}) {
      // The first call only measures. The second may write size() + 1 characters, because its last
      // one is the terminator, which falls on the string's own.
      std::string printed(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", d, v)), '\0');
      std::snprintf(printed.data(), printed.size() + 1, "%.*f", d, v);
      std::string appended = "x";
      AppendFixed(appended, v, d);
      EXPECT_EQ(appended, "x" + printed) << v << " with " << d << " decimals";
    }
  EXPECT_EQ(ClampValue(5, 0, 3), 3);
  EXPECT_EQ(ClampValue(-1, 0, 3), 0);
  EXPECT_EQ(FormatRecTime(EncodeDateTime(2026, 1, 5, 8, 9, 10, 900)), "2026-01-05 08:09:10");
}

// The fast path of PutFixed against printf's "%.*f", the text every grid, dump and
// export showed before it: every decimal count a channel header can hold (its Point
// is one byte), signs, values on and beside the halves (x.xx5 is rarely a true tie
// in binary), values where the fast path ends, and what it hands on to to_chars.
TEST(Text, PutFixedIsPrintfForEveryDecimalCount) {
  auto printed = [](double v, int d) {
    std::string s(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", d, v)), '\0');
    std::snprintf(s.data(), s.size() + 1, "%.*f", d, v);
    return s;
  };
  // PutFixed returns the end of the text, or null when the text does not fit the buffer; the
  // marker string keeps that case apart from real output.
  auto viaPut = [](double v, int d) {
    char buf[kPutFixedRoom];
    char* end = PutFixed(buf, v, d);
    return end ? std::string(buf, static_cast<size_t>(end - buf)) : std::string("(too long)");
  };
  // 0.125 is an exact tie and gives 0.12 at two decimals, while 1.005 is stored slightly below its
  // written value and gives 1.00. Rounding the decimal notation instead of the stored double would
  // get such values wrong.
  const double values[] = {0.0,           -0.0,   0.5,
                           1.5,           2.5,    -0.5,
                           -2.5,          0.125,  0.375,
                           1.005,         2.675,  1.115,
                           -1.115,        0.045,  12.345,
                           -12.345,       0.0005, -0.0004,
                           -1e-9,         1e-7,   9.995,
                           99.9995,       999.5,  -999.5,
                           0.1,           0.2,    0.3,
                           1234.5678,     12.35f, -3.7f,
                           65535,         -32768, 2147483647,
                           4e15 / 1e3,    4.5e15, 1e16,
                           123456789.125, 5e-324, 1.7976931348623157e308,
                           0.05,          0.15,   0.25,
                           0.35};
  for (int d = 0; d <= 255; ++d)
    for (const double v : values) {
      std::string appended = "x";
      AppendFixed(appended, v, d);
      ASSERT_EQ(appended, "x" + printed(v, d)) << v << " with " << d << " decimals";
      const std::string put = viaPut(v, d);
      // PutFixed may refuse a long text, but AppendFixed, checked just above, must still produce
      // it in full.
      if (put != "(too long)") {
        ASSERT_EQ(put, printed(v, d)) << v << " with " << d << " decimals";
      }
    }
  // The halves of every step of 1..4 decimals and their neighbours a few ulps away,
  // small and as large as the fast path goes.
  for (int d = 1; d <= 4; ++d) {
    const double step = std::pow(10.0, -d);
    // The base sets how coarse the doubles are. Near 1e11 they lie about 0.000015 apart, so at
    // four decimals half a step is only some three ulps.
    for (const double base : {0.0, 1e6, -1e11})
      for (int k = -2000; k <= 2000; ++k) {
        const double half = base + (k + 0.5) * step;
        for (double v : {half, std::nextafter(half, 1e9), std::nextafter(half, -1e9), base + k * step})
          for (int i = 0; i < 4; ++i) {
            // There is no way out for a refusal here: the marker text would fail the comparison,
            // so PutFixed has to write all of these values itself.
            ASSERT_EQ(viaPut(v, d), printed(v, d)) << v << " with " << d << " decimals";
            v = std::nextafter(v, i % 2 ? 1e9 : -1e9);
          }
      }
  }
  for (const double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(viaPut(v, 2), printed(v, 2));
}

// The cases with Chinese text expect GBK to be the active code page.
class AnsiField : public RecordTest {};

TEST_F(AnsiField, TrimsAtBothEndsAndKeepsInnerNuls) {
  // Blanks, tabs and NULs go at the ends, but the NUL between B and C is content. The expected
  // string needs its explicit length of 4, or it would stop at that NUL.
  const char field[8] = {' ', 'A', 'B', '\0', 'C', '\t', '\0', '\0'};
  EXPECT_EQ(GetAnsiField(field), std::string("AB\0C", 4));
}

TEST_F(AnsiField, ChineseTextRoundTripsThroughGbk) {
  char field[8];
  // Six UTF-8 bytes become four in GBK. The array starts uninitialised, so the zeros behind them
  // must come from SetAnsiField.
  SetAnsiField("\xE6\xB6\xB2\xE4\xBD\x8D", field);  // two characters, two bytes each in GBK
  const uint8_t gbk[] = {0xD2, 0xBA, 0xCE, 0xBB, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(field, gbk, 8));
  EXPECT_EQ(GetAnsiField(field), "\xE6\xB6\xB2\xE4\xBD\x8D");
}

// The array's width bounds the text, not a terminator: a full field has none, and a text of 40 is
// cut to 32 without one.
TEST_F(AnsiField, WholeWidthWithoutNulAndCutOnWrite) {
  char name36[36];
  std::memset(name36, 'n', sizeof(name36));
  EXPECT_EQ(GetAnsiField(name36), std::string(36, 'n'));
  char name32[32];
  SetAnsiField(std::string(40, 'x'), name32);
  EXPECT_EQ(GetAnsiField(name32), std::string(32, 'x'));
  // Cut inside a double-byte character: the half character reads as a replacement.
  char three[3];
  SetAnsiField("\xE6\xB6\xB2\xE4\xBD\x8D", three);
  EXPECT_EQ(static_cast<uint8_t>(three[2]), 0xCE);
  EXPECT_EQ(GetAnsiField(three).substr(0, 3), "\xE6\xB6\xB2");
}

TEST_F(AnsiField, BytesOutsideTheCodePageDoNotStopTheConversion) {
  // What the invalid bytes turn into is left open; only the letters beside them have to survive.
  const char field[4] = {'\x80', 'A', '\xFF', 'B'};
  const std::string s = GetAnsiField(field);
  EXPECT_NE(s.find('A'), std::string::npos);
  EXPECT_NE(s.find('B'), std::string::npos);
  char out[8];
  // The four UTF-8 bytes of the emoji are one character, so a single question mark replaces them.
  SetAnsiField("a\xF0\x9F\x98\x80z", out);  // an emoji has no GBK form
  EXPECT_EQ(GetAnsiField(out), "a?z");
}

TEST_F(AnsiField, CodePageComesFromTheSettingWithAFallback) {
  // An unknown name must leave a usable code page, GBK, and one log entry.
  SetAnsiCodePage("NO-SUCH-CODEPAGE");
  EXPECT_EQ(AnsiCodePage(), "GBK");
  EXPECT_EQ(Logged(26701).size(), 1u);
  AppIni().WriteString("ExeSet", "CodePage", "CP1252");
  // The changed setting takes effect through the reload, and the single byte 0xE9 below proves
  // that conversions use the new page.
  ReloadAnsiCodePage();
  EXPECT_EQ(AnsiCodePage(), "CP1252");
  char field[4];
  SetAnsiField("\xC3\xA9", field);  // e acute
  EXPECT_EQ(static_cast<uint8_t>(field[0]), 0xE9);
  SetAnsiCodePage("GBK");
}
