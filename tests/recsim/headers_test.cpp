// The unit information and channel descriptions a live recorder announces, at the
// offsets a master reads them from.
#include <gtest/gtest.h>

#include "record/rec_types.h"
#include "recsim_test_util.h"
#include "sim_recorder.h"

using namespace qor;
using namespace qor::recsim;
using namespace qor::recsim::test;

namespace {
// Reads low byte first and does not check bounds, so the tests assert the reply size before they
// use it.
uint16_t U16(const TBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Loads the bits unsigned and then casts, so a negative scale end such as -500 keeps its sign.
int32_t I32(const TBytes& b, size_t at) { return static_cast<int32_t>(LoadLE<uint32_t>(&b[at])); }
std::string Text(const TBytes& b, size_t at, size_t width) {
  return GetAnsiField(reinterpret_cast<const char*>(&b[at]), width);
}
}  // namespace

TEST(RecsimHeaders, UnitInformationOfEachKind) {
  struct Case {
    const char* keys;
    const char* fileType;
    uint16_t version;
    size_t nameAt;  // NHD names live in UnitName, UHD names in uhdUnitName
    size_t nameWidth;
  } cases[] = {
      {"kind=nhd0,channels=3,interval=2,device=Boiler", "NHD", 0, 16, 16},
      {"kind=nhd1,channels=3,interval=2,device=Boiler", "NHD", 1, 16, 16},
      {"kind=uhd,channels=3,interval=2,device=Boiler", "UHD", 0, 48, 32},
  };
  for (const auto& c : cases) {
    TSimRecorder rec(ParseRecorderSpec(std::string(c.keys) + ",product=Paperless"));
    const TBytes r = rec.Answer(Hex("41 FD 01 00"), 0);
    // 4 echoed bytes and 128 bytes of unit information.
    ASSERT_EQ(r.size(), 132u) << c.keys;
    EXPECT_EQ(HexText(Slice(r, 0, 4)), "41 FD 01 00");
    const size_t u = 4;  // TUnitInfo starts at byte 4
    EXPECT_EQ(Text(r, u + 0, 16), "Paperless");
    // The offset depends on the kind: 16 bytes at 16 for NHD, 32 bytes at 48 for UHD.
    EXPECT_EQ(Text(r, u + c.nameAt, c.nameWidth), "Boiler") << c.keys;
    EXPECT_EQ(U16(r, u + 34), 3) << "ChanNum";
    EXPECT_EQ(U16(r, u + 36), 2) << "RecInterval";
    EXPECT_EQ(Text(r, u + 38, 8), c.fileType);
    EXPECT_EQ(U16(r, u + 46), c.version);
  }
}

TEST(RecsimHeaders, NhdChannelDescription) {
  TSimRecorder rec(
      ParseRecorderSpec("kind=nhd0,channels=2,ch2.name=Flow,ch2.unit=m3/h,ch2.low=-5,ch2.high=250,"
                        "ch2.point=2,ch2.alml=1.25,ch2.almh=200,ch2.color=#FF8000"));
  // The channel byte counts from 0, so 01 asks for `ch2`.
  const TBytes r = rec.Answer(Hex("41 FD 02 01"), 0);
  ASSERT_EQ(r.size(), 164u);
  EXPECT_EQ(HexText(Slice(r, 0, 4)), "41 FD 02 01");
  const size_t c = 4;
  EXPECT_EQ(Text(r, c + 0, 32), "Flow");
  EXPECT_EQ(Text(r, c + 32, 32), "m3/h");
  EXPECT_EQ(U16(r, c + 66), 2) << "Point";
  // Scale and alarm values are integers shifted by the decimal point: with `point=2`, -5 becomes
  // -500 and 1.25 becomes 125.
  EXPECT_EQ(I32(r, c + 68), -500) << "Low";
  // `Range` holds the upper end, 250 as 25000, and not the span from low to high, which would be
  // 25500.
  EXPECT_EQ(I32(r, c + 72), 25000) << "Range";
  EXPECT_EQ(I32(r, c + 80), 125) << "AlmL";
  EXPECT_EQ(I32(r, c + 84), 20000) << "AlmH";
  for (size_t i = 108; i <= 117; ++i) EXPECT_EQ(r[c + i], 2) << "decimal-point byte " << i;
  EXPECT_EQ(r[c + 119], 1) << "LineX";
  // Red sits in the lowest byte, so #FF8000 reads as 0x0080FF.
  EXPECT_EQ(LoadLE<uint32_t>(&r[c + 120]), 0x0080FFu) << "LineColor";
  EXPECT_EQ(r[c + 124], 1) << "Display";
}

TEST(RecsimHeaders, UhdChannelDescription) {
  TSimRecorder rec(
      ParseRecorderSpec("kind=uhd,channels=12,ch12.name=Pressure,ch12.unit=kPa,ch12.high=600,"
                        "ch12.point=1,ch12.color=#102030"));
  // UHD takes a two-byte channel index, high byte first: 00 0B is 11, the twelfth channel. The
  // echo is therefore 5 bytes, and 5 + 160 gives 165.
  const TBytes r = rec.Answer(Hex("41 FD 02 00 0B"), 0);
  ASSERT_EQ(r.size(), 165u);
  EXPECT_EQ(HexText(Slice(r, 0, 5)), "41 FD 02 00 0B");
  const size_t c = 5;
  // The number field holds the zero-based index as text, not the 12 used in the spec.
  EXPECT_EQ(Text(r, c + 0, 8), "0011");
  EXPECT_EQ(Text(r, c + 8, 36), "Pressure");
  EXPECT_EQ(Text(r, c + 44, 16), "kPa");
  EXPECT_EQ(r[c + 62], 1) << "Point";
  EXPECT_EQ(r[c + 63], 1) << "Display";
  EXPECT_EQ(I32(r, c + 64), 0) << "Low";
  // 600 with one decimal is 6000.
  EXPECT_EQ(I32(r, c + 68), 6000) << "Range";
  // Here the colour bytes stand in red, green, blue order, as in the spec.
  EXPECT_EQ(HexText(Slice(r, c + 112, 3)), "10 20 30") << "red, green, blue";
  EXPECT_EQ(r[c + 115], 1) << "LineX";
  EXPECT_EQ(HexText(rec.Answer(Hex("41 FD 02 00 0C"), 0)), "C1 02");  // past the last channel
  EXPECT_EQ(HexText(rec.Answer(Hex("41 FD 02 0B"), 0)), "C1 03");     // an NHD-sized request
}
