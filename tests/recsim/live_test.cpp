// Live requests of each recorder kind, checked byte for byte against the layouts
// a master decodes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "recsim_test_util.h"
#include "sim_recorder.h"

using namespace qor::recsim;
using namespace qor::recsim::test;

namespace {

TSimRecorderCfg Recorder(const std::string& text) { return ParseRecorderSpec(text); }

float Float4(const TBytes& b, size_t at) {
  const uint32_t bits = static_cast<uint32_t>(b[at + 2]) << 24 | static_cast<uint32_t>(b[at + 3]) << 16 |
                        static_cast<uint32_t>(b[at]) << 8 | b[at + 1];
  return std::bit_cast<float>(bits);
}

double DoubleLE(const TBytes& b, size_t at) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = u << 8 | b[at + static_cast<size_t>(i)];
  return std::bit_cast<double>(u);
}

}  // namespace

TEST(RecsimLive, Float4PutsTheLowRegisterFirst) {
  TBytes b;
  PutFloat4(b, 100.0f);
  EXPECT_EQ(HexText(b), "00 00 42 C8");
}

TEST(RecsimLive, NhdVersion0FloatRegisters) {
  TSimRecorder rec(Recorder("kind=nhd0,channels=3,shape=const,ch1.value=100,ch2.value=-1.5,ch3.value=42.25,low=-10"));
  const TBytes r = rec.Answer(Hex("04 00 00 00 06"), 5.0);
  ASSERT_EQ(r.size(), 14u);
  EXPECT_EQ(HexText(Slice(r, 0, 6)), "04 0C 00 00 42 C8");
  EXPECT_EQ(Float4(r, 2), 100.0f);
  EXPECT_EQ(Float4(r, 6), -1.5f);
  EXPECT_EQ(Float4(r, 10), 42.25f);
  // Function 3 reads the same map; a window inside it gives just those registers.
  const TBytes w = rec.Answer(Hex("03 00 02 00 02"), 5.0);
  EXPECT_EQ(HexText(w), "03 04 " + HexText(Slice(r, 6, 4)));
}

TEST(RecsimLive, NhdVersion1RawWordsWithBreak) {
  // Scale 0..100: 50 is half of 65534 steps, 100 the top, a broken sensor 65535.
  TSimRecorder rec(
      Recorder("kind=nhd1,channels=4,shape=const,ch1.value=50,ch2.value=100,ch3.value=0,"
               "ch4.shape=breaks,ch4.period=4"));
  const TBytes r = rec.Answer(Hex("04 01 00 00 04"), 3.5);  // last quarter of ch4's cycle
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(HexText(r), "04 08 7F FF FF FE 00 00 FF FF");
  // Version 1 has no float map, and its raw map starts at $0100.
  EXPECT_EQ(HexText(rec.Answer(Hex("04 00 00 00 08"), 0)), "84 02");
  EXPECT_EQ(HexText(rec.Answer(Hex("04 01 02 00 03"), 0)), "84 02");  // past the last channel
  EXPECT_EQ(HexText(rec.Answer(Hex("04 01 00 00 00"), 0)), "84 03");  // no register asked for
}

TEST(RecsimLive, NhdRegisterCountForManyChannels) {
  // 130 float channels are 260 registers (01 04); the one-byte count carries the
  // low byte of 520 while the frame holds every register.
  TSimRecorder rec(Recorder("kind=nhd0,channels=130,shape=const"));
  const TBytes r = rec.Answer(Hex("04 00 00 01 04"), 0);
  ASSERT_EQ(r.size(), 2u + 520u);
  EXPECT_EQ(r[1], 520 & 0xFF);
}

TEST(RecsimLive, UhdPointsWithStatus) {
  TSimRecorder rec(Recorder("kind=uhd,channels=2,shape=const,ch1.value=12.5,ch2.value=95"));
  const TBytes r = rec.Answer(Hex("41 FD 0A 00"), 1.0);
  ASSERT_EQ(r.size(), 24u);
  EXPECT_EQ(HexText(Slice(r, 0, 4)), "41 FD 0A 02");
  EXPECT_EQ(DoubleLE(r, 4), 12.5);
  EXPECT_EQ(HexText(Slice(r, 12, 2)), "00 00");
  EXPECT_EQ(DoubleLE(r, 14), 95.0);
  EXPECT_EQ(HexText(Slice(r, 22, 2)), "01 00");  // above the high alarm (90): $0001, little-endian
  // A UHD recorder has no registers and no accumulation data.
  EXPECT_EQ(HexText(rec.Answer(Hex("04 00 00 00 04"), 0)), "84 01");
  EXPECT_EQ(HexText(rec.Answer(Hex("41 FD 03 00"), 0)), "C1 01");
}

TEST(RecsimLive, UhdBreakPoint) {
  TSimRecorder rec(Recorder("kind=uhd,channels=1,shape=breaks,period=8,low=-5"));
  const TBytes r = rec.Answer(Hex("41 FD 0A 00"), 7.0);
  ASSERT_EQ(r.size(), 14u);
  EXPECT_EQ(DoubleLE(r, 4), -5.0);
  EXPECT_EQ(HexText(Slice(r, 12, 2)), "00 01");  // $0100
}

TEST(RecsimLive, NhdAccumulationData) {
  TSimRecorder rec(Recorder("kind=nhd0,accums=3"));
  const TBytes r = rec.Answer(Hex("41 FD 03 00"), 100.0);
  ASSERT_EQ(r.size(), 4u + 3 * 8);
  EXPECT_EQ(HexText(Slice(r, 0, 4)), "41 FD 03 03");
  float flow = 0;
  std::memcpy(&flow, &r[4 + 8], 4);  // the second accumulator's flow, little-endian
  EXPECT_FLOAT_EQ(flow, 20.0f);
  EXPECT_EQ(rec.Answer(Hex("41 FD 03 00"), 0).size(), 28u);
}

TEST(RecsimLive, HeartbeatAndRefusedRequests) {
  TSimRecorder rec(Recorder("kind=nhd0,channels=2"));
  EXPECT_EQ(HexText(rec.Answer(Hex("41 FD 00"), 0)), "41 FD 00");
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {"06 00 01 00 03", "86 01"},  // a function recorders do not know
      {"41 FE 01 00", "C1 01"},     // wrong sub-function
      {"41 FD 0B 00", "C1 01"},     // unknown command
      {"41 FD 01", "C1 03"},        // unit information without its argument byte
      {"41 FD 02 02", "C1 02"},     // channel 2 of a 2-channel recorder
      {"41 FD 0A 00", "C1 01"},     // UHD live data asked of an NHD recorder
      {"04 00 00 00", "84 03"},     // register request one byte short
      {"04 00 00 00 05", "84 02"},  // 5 registers of a 4-register map
  };
  for (const auto& c : cases) EXPECT_EQ(HexText(rec.Answer(Hex(c.request), 0)), c.reply) << c.request;
  EXPECT_TRUE(rec.Answer({}, 0).empty());
}

TEST(RecsimLive, SignalShapes) {
  TSimChannel c;
  c.Low = 0;
  c.High = 100;
  c.AlmL = 10;
  c.AlmH = 90;
  c.Period = 40;
  c.Shape = TShape::Ramp;
  EXPECT_DOUBLE_EQ(SignalAt(c, 0, 10).Value, 25);
  EXPECT_DOUBLE_EQ(SignalAt(c, 0, 50).Value, 25);  // periodic
  EXPECT_EQ(SignalAt(c, 0, 2).Status, 0x0001);     // 5 is below the low alarm
  c.Shape = TShape::Steps;
  EXPECT_EQ(SignalAt(c, 0, 5).Status, 0);
  EXPECT_GT(SignalAt(c, 0, 15).Value, 90);
  EXPECT_EQ(SignalAt(c, 0, 15).Status, 0x0001);
  EXPECT_LT(SignalAt(c, 0, 35).Value, 10);
  c.Shape = TShape::Noise;
  const double n1 = SignalAt(c, 3, 12.34).Value;
  EXPECT_EQ(SignalAt(c, 3, 12.34).Value, n1);  // the same reading for every reader
  EXPECT_GE(n1, 40);
  EXPECT_LE(n1, 60);
  c.Shape = TShape::Sine;
  for (double t = 0; t < 40; t += 0.7) {
    const auto p = SignalAt(c, 1, t);
    EXPECT_GE(p.Value, 10);
    EXPECT_LE(p.Value, 90);
  }
}
