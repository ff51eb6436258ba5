/*
 * Checks how NHD and UHD channels turn raw words into engineering values, test them for alarm and
 * break, format them, and carry their headers. Most tests build a header, hand it with a unit to a
 * channel, and read the result back through the channel or its header. Limits are stored as
 * integers and get their meaning from decimal-point fields, so many expected values are such an
 * integer divided by a power of ten. Bad input takes one of two routes: values that do not fit
 * raise, while unknown field indices are only logged.
 */
#include "record/rec_chan.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

// Supplies the raw-scale version that a channel decodes with; the other header fields stay zero.
// Tests declare the unit before the channels that take its address, so it outlives them.
class TUnit : public TRecUnit {
 public:
  explicit TUnit(int version) {
    TUnitInfo ui{};
    ui.Version = static_cast<uint16_t>(version);
    SetUnitInfo(ui);
  }
};

TChanInfoU MakeChanU(const std::string& name, int point, int low, int range) {
  TChanInfoU cu{};
  SetAnsiField(name, cu.ChanName);
  SetAnsiField("kPa", cu.UnitName);
  cu.Point = static_cast<uint8_t>(point);
  cu.Limit.Low = low;
  cu.Limit.Range = range;
  cu.LineX = 2;
  cu.Display = 1;
  cu.LineColor[0] = 0x11;
  cu.LineColor[1] = 0x22;
  cu.LineColor[2] = 0x33;
  return cu;
}

}  // namespace

class ChannelTest : public RecordTest {};

// Scale and alarm band 0.0 to 100.0 in both raw-scale versions.
TEST_F(ChannelTest, RawValuesOfBothVersions) {
  struct {
    int version;
    uint16_t raw;
    double value;
    uint16_t status;
  } cases[] = {
      {1, 32767, 50.0, 0},
      {1, 65534, 100.0, 0},
      {1, 65535, 100.0 * 65535 / 65534, 0x0101},
      {0, 32767, 49.99923704890516, 0},
      {0, 65535, 100.0, 0},
      {0, 0, 0.0, 0},
  };
  // Version 1 puts full scale at 65534, so 65535 lands just above 100.0 and carries a break
  // status. Version 0 puts it at 65535, so 32767 gives 32767 / 65535 * 100 = 49.99924. Rows marked
  // as a break are not converted back, because their value lies outside the scale.
  for (const auto& c : cases) {
    TUnit unit(c.version);
    TNhdChan ch(MakeChan("T", 0, 1000, 0, 1000), &unit);
    TChPointU pt{};
    EXPECT_NEAR(ch.RawToEU(&pt, c.raw), c.value, 1e-9) << c.version << " " << c.raw;
    EXPECT_NEAR(pt.Value, c.value, 1e-9);
    EXPECT_EQ(+pt.status, c.status) << c.version << " " << c.raw;
    if (!(c.status & kBreakMask)) {
      EXPECT_EQ(ch.EUToRaw(pt.Value), c.raw);
    }
  }
  TUnit v1(1);
  TNhdChan ch(MakeChan("T", 0, 1000, 0, 1000), &v1);
  EXPECT_TRUE(ch.IsBreak(100.0 * 65535 / 65534));
  EXPECT_FALSE(ch.IsBreak(100.0));
  EXPECT_THROW(ch.EUToRaw(101.0), ERangeError);
  EXPECT_THROW(ch.EUToRaw(-1.0), ERangeError);
}

TEST_F(ChannelTest, AlarmUsesOnlyTheLowAndHighLimits) {
  TUnit unit(1);
  // With one decimal the alarm limits are 10.0 and 90.0. A value equal to a limit raises no alarm;
  // only one beyond it does.
  TChanInfo ci = MakeChan("T", 0, 1000, 100, 900);
  // If these limits of 50.0 took part, 10.0 and 90.0 below would be alarms.
  ci.Limit.AlmLL = 500;  // LL/HH take no part
  ci.Limit.AlmHH = 500;
  TNhdChan ch(ci, &unit);
  EXPECT_TRUE(ch.IsAlarm(9.9));
  EXPECT_FALSE(ch.IsAlarm(10.0));
  EXPECT_FALSE(ch.IsAlarm(90.0));
  EXPECT_TRUE(ch.IsAlarm(90.1));
}

TEST_F(ChannelTest, RangesAndPercent) {
  TUnit unit(0);
  // Limit.Range holds the upper end of the scale, not its width, so 500 and 500 leave no span.
  // Percent is then 0 instead of a division by zero.
  TNhdChan flat(MakeChan("F", 500, 500, 0, 0), &unit);
  EXPECT_EQ(flat.EUToPCT(123.0), 0.0);
  TNhdChan reversed(MakeChan("R", 1000, 0, 0, 0), &unit);
  double lo = 0;
  double hi = 0;
  // The last argument true puts the ends in ascending order; false keeps them as the header has
  // them.
  reversed.GetRange(lo, hi, true);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 100.0);
  reversed.GetRange(lo, hi, false);
  EXPECT_EQ(lo, 100.0);
  EXPECT_EQ(hi, 0.0);
  // Percent follows the direction of the scale: (25 - 100) / (0 - 100) = 75 %.
  EXPECT_DOUBLE_EQ(reversed.EUToPCT(25.0), 75.0);
}

TEST_F(ChannelTest, DisplayTexts) {
  TUnit unit(0);
  TNhdChan ch(MakeChan("T", 0, 1000, 0, 1000, 2), &unit);
  EXPECT_EQ(ch.Fmt(), "%.2f");
  EXPECT_EQ(ch.PvToStr(TChPointU{3.14159, 0x0200}), "-.--");
  EXPECT_EQ(ch.PvToStr(TChPointU{3.14159, 0x0001}), "3.14");
  // The live value starts as a break and reports every change.
  EXPECT_EQ(ch.PvToStr(ch.Value()), "-.--");
  std::string text;
  bool alarm = false;
  ch.SetOnValChanged([&](const std::string& v, bool a) {
    text = v;
    alarm = a;
  });
  // The callback runs inside SetValue, so its results can be checked at once. Status 0x0001
  // arrives as the alarm flag.
  ch.SetValue(TChPointU{7.5, 0x0001});
  EXPECT_EQ(text, "7.50");
  EXPECT_TRUE(alarm);
  // Writing Point changes the header, not the display format.
  ch.SetU1Val(cifPoint, 4);
  EXPECT_EQ(ch.U1Val(cifPoint), 4);
  EXPECT_EQ(ch.Fmt(), "%.2f");
}

TEST_F(ChannelTest, LimitsFollowTheirDecimalPoints) {
  TUnit unit(0);
  TChanInfo ci = MakeChan("T", 12345, 5, 0, 0, 0);
  ci.Low_point = 3;
  ci.Range_point = 0;
  TNhdChan nhd(ci, &unit);
  EXPECT_DOUBLE_EQ(nhd.LimitVal(lifLow), 12.345);
  EXPECT_DOUBLE_EQ(nhd.LimitVal(lifRange), 5.0);
  nhd.SetLimitVal(lifLow, 0.0125);  // 12.5 rounds to the even 12
  EXPECT_EQ(+nhd.Info().Limit.Low, 12);
  // 0.0375 * 1000 = 37.5 goes to the even 38, so a tie can round up as well as down.
  nhd.SetLimitVal(lifLow, 0.0375);
  EXPECT_EQ(+nhd.Info().Limit.Low, 38);
  // At three decimals this would be 3,000,000,000, more than a signed 32-bit integer holds.
  EXPECT_THROW(nhd.SetLimitVal(lifLow, 3e6), ERangeError);
  // The decimal points of Low and Range are fields of their own, read and written
  // through U1Val.
  EXPECT_EQ(nhd.U1Val(cifPtLow), 3);
  EXPECT_EQ(nhd.U1Val(cifPtRange), 0);
  // Changing a decimal point does not rescale the stored integer: 5 now reads as 0.05 instead of
  // 5.0.
  nhd.SetU1Val(cifPtRange, 2);
  EXPECT_EQ(nhd.Info().Range_point, 2);
  EXPECT_DOUBLE_EQ(nhd.LimitVal(lifRange), 0.05);
  nhd.SetU1Val(cifPtLow, 1);
  EXPECT_EQ(nhd.Info().Low_point, 1);
  EXPECT_EQ(nhd.Info().Range_point, 2);
  EXPECT_DOUBLE_EQ(nhd.LimitVal(lifLow), 3.8);

  // A UHD header has one Point for all limits: -150 reads as -1.5, and 80.26 is stored as 8026.
  TUhdChan uhd(MakeChanU("U", 2, -150, 9000), &unit);
  EXPECT_DOUBLE_EQ(uhd.LimitVal(lifLow), -1.5);
  EXPECT_DOUBLE_EQ(uhd.LimitVal(lifRange), 90.0);
  uhd.SetLimitVal(lifAlmH, 80.26);
  EXPECT_EQ(+uhd.Info().Limit.AlmH, 8026);
  EXPECT_EQ(uhd.U1Val(cifPtLow), 2);
  EXPECT_EQ(uhd.U1Val(cifPtRange), 2);
}

TEST_F(ChannelTest, WrongSlotIndicesAreLoggedNotRaised) {
  TUnit unit(0);
  TNhdChan ch(MakeChan("Flow", 0, 1000, 0, 0), &unit);
  EXPECT_EQ(ch.U1Val(static_cast<TCiu1Field>(9)), 0);
  EXPECT_EQ(ch.LimitVal(static_cast<TLimitInfoField>(12)), 0.0);
  const TChanInfo before = ch.Info();
  ch.SetLimitVal(static_cast<TLimitInfoField>(12), 5.0);
  ch.SetU1Val(static_cast<TCiu1Field>(9), 5);
  // Comparing the whole header byte by byte shows that the refused writes touched no neighbouring
  // field.
  EXPECT_EQ(0, std::memcmp(&before, &ch.Info(), sizeof(before)));
  const auto u1 = Logged(26773);
  ASSERT_EQ(u1.size(), 1u);
  EXPECT_EQ(u1[0].msg, "getU1Val Field Error: 9");
  EXPECT_EQ(u1[0].ident, "Flow");
  EXPECT_EQ(u1[0].kind, lkError);
  // The limit read and the limit write log under the same number, hence two entries.
  ASSERT_EQ(Logged(26724).size(), 2u);
  EXPECT_EQ(Logged(26724)[0].msg, "getLimitVal Field Error: 12");

  TUhdChan uhd(MakeChanU("Level", 1, 0, 100), &unit);
  uhd.SetU1Val(cifPtLow, 3);
  uhd.SetU1Val(cifPtRange, 3);
  EXPECT_EQ(uhd.U1Val(cifPoint), 1);
  const auto pt = Logged(26742);
  ASSERT_EQ(pt.size(), 2u);
  EXPECT_EQ(pt[0].msg, "Low Point is not supported!");
  EXPECT_EQ(pt[1].msg, "Range Point is not supported!");
}

TEST_F(ChannelTest, WordsThatDoNotFitAByteRaise) {
  TUnit unit(0);
  TChanInfo ci = MakeChan("T", 0, 1000, 0, 0);
  ci.SType = 300;
  TNhdChan ch(ci, &unit);
  EXPECT_THROW(ch.U1Val(cifSType), ERangeError);
  TChanInfoU u{};
  EXPECT_THROW(TUhdChan::N2U(ci, u, 0), ERangeError);
  // Each earlier fault is reset before the next check, so only the newly set value can cause the
  // exception.
  ci.SType = 1;
  ci.LineColor = 0x01000000;
  EXPECT_THROW(TUhdChan::N2U(ci, u, 0), ERangeError);
  ci.LineColor = 0;
  EXPECT_THROW(TUhdChan::N2U(ci, u, 145), ERangeError);
}

TEST_F(ChannelTest, NhdHeaderWithoutPenWidthIsRefused) {
  TUnit unit(0);
  TChanInfo ci = MakeChan("T", 0, 1000, 0, 0);
  ci.LineX = 0;
  EXPECT_THROW(TNhdChan(ci, &unit), EQor);
  TNhdChan ch(MakeChan("Kept", 0, 1000, 0, 0), &unit);
  // A refused SetInfo leaves the previous header in place, as the name below shows.
  EXPECT_THROW(ch.SetInfo(ci, 0), EQor);
  EXPECT_EQ(ch.ChName(), "Kept");
}

TEST_F(ChannelTest, HeaderConversions) {
  TChanInfo n = MakeChan(std::string(32, 'N'), -5, 50, 1, 2, 1);
  SetAnsiField(std::string(32, 'u'), n.UnitName);
  n.Low_point = 3;  // per-limit points do not survive: UHD has one Point
  n.SType = 7;
  n.LineColor = 0x00332211;
  n.Axis = 1;
  TChanInfoU u{};
  TUhdChan::N2U(n, u, 12);
  EXPECT_EQ(GetAnsiField(u.ChanCode), "0012");
  EXPECT_EQ(GetAnsiField(u.ChanName), std::string(32, 'N'));
  EXPECT_EQ(GetAnsiField(u.UnitName), std::string(16, 'u'));
  EXPECT_EQ(u.SType, 7);
  EXPECT_EQ(u.Point, 1);
  // The integer is copied unscaled: -5 meant -0.005 with three decimals and means -0.5 under the
  // single Point.
  EXPECT_EQ(+u.Limit.Low, -5);
  EXPECT_EQ(u.LineColor[0], 0x11);
  EXPECT_EQ(u.LineColor[2], 0x33);
  EXPECT_EQ(u.Axis, 1);

  TChanInfoU src = MakeChanU(std::string(36, 'L'), 2, 0, 100);
  TChanInfo back{};
  TNhdChan::U2N(src, back);
  EXPECT_EQ(GetAnsiField(back.ChanName), std::string(32, 'L'));
  // The ten decimal-point bytes lie side by side from Low_point on, and U2N fills each with the
  // UHD Point. Reordering those fields breaks this walk.
  const uint8_t* points = reinterpret_cast<const uint8_t*>(&back) + offsetof(TChanInfo, Low_point);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(points[i], 2) << i;
  EXPECT_EQ(+back.LineColor, 0x332211u);
  EXPECT_EQ(back.LineX, 2);
  EXPECT_EQ(back.SumFun, 0);
}

TEST_F(ChannelTest, UhdColourIsThreeBytes) {
  TUnit unit(0);
  TUhdChan ch(MakeChanU("C", 1, 0, 10), &unit);
  EXPECT_EQ(ch.LineColor(), 0x332211u);
  // The top byte is dropped, and the rest is stored lowest byte first.
  ch.SetLineColor(0xFFAABBCC);
  EXPECT_EQ(ch.LineColor(), 0xAABBCCu);
  EXPECT_EQ(ch.Info().LineColor[0], 0xCC);
}

TEST_F(ChannelTest, SameCloneAndAssign) {
  TUnit unit(0);
  TNhdChan a(MakeChan("A", 0, 1000, 0, 0), &unit);
  auto b = a.clone();
  EXPECT_TRUE(a.IsSame(b.get()));
  b->SetLineColor(0xFF);  // after Display: not compared
  // The clone has a header of its own, and a changed colour is enough to make the two differ.
  EXPECT_FALSE(a.IsSame(b.get()));
  TChanInfo tail = a.Info();
  tail.Axis = 1;  // byte 159, beyond the compared prefix
  TNhdChan c(tail, &unit);
  EXPECT_TRUE(a.IsSame(&c));

  TUhdChan u(MakeChanU("A", 1, 0, 10), &unit);
  // Channels of different kinds are not the same, even with equal names.
  EXPECT_FALSE(a.IsSame(&u));
  TChanInfoU ut = u.Info();
  ut.Axis = 3;
  TUhdChan u2(ut, &unit);
  EXPECT_TRUE(u.IsSame(&u2));
  // For UHD the pen width counts in the comparison, while Axis does not.
  ut.LineX = 9;
  TUhdChan u3(ut, &unit);
  EXPECT_FALSE(u.IsSame(&u3));

  // Assign takes either kind, converted.
  u2.Assign(&a, 5);
  EXPECT_EQ(GetAnsiField(u2.Info().ChanCode), "0005");
  EXPECT_EQ(u2.ChName(), "A");
  a.Assign(&u, 0);
  EXPECT_EQ(+a.Info().Limit.Range, 10);
  EXPECT_EQ(a.Info().Range_point, 1);
}
