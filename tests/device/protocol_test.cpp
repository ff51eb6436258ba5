// What can break in the request sets: replies of a scripted recorder that are of
// an unknown kind, of the wrong length or hostile.
#include <gtest/gtest.h>

#include <cstring>

#include "acq_rig.h"
#include "doc/rec_doc_mgr.h"
#include "record/nhd_file.h"
#include "record/rec_types.h"

namespace qor::test {
namespace {

TPdu UnitInfoReply(const char* aTag, int aChans, int aVersion, size_t aSize = 132) {
  TUnitInfo u{};
  SetAnsiField(aTag, u.FileType);
  u.ChanNum = static_cast<uint16_t>(aChans);
  u.RecInterval = 1;
  u.Version = static_cast<uint16_t>(aVersion);
  TPdu p{0x41, 0xFD, 0x01, 0x00};
  p.resize(4 + sizeof u);
  EncodeUnitInfo(u, p.data() + 4);
  p.resize(aSize);
  return p;
}

TPdu NhdChanReply() {
  TChanInfo c{};
  SetAnsiField("T", c.ChanName);
  c.Limit.Range = 1000;
  c.Low_point = c.Range_point = 1;
  c.LineX = 1;
  TPdu p{0x41, 0xFD, 0x02, 0x00};
  p.resize(4 + 160);
  EncodeChanInfo(c, p.data() + 4);
  return p;
}

TPdu UhdChanReply(uint16_t aIndex) {
  TChanInfoU c{};
  c.Limit.Range = 100;
  c.LineX = 1;
  TPdu p{0x41, 0xFD, 0x02, static_cast<uint8_t>(aIndex >> 8), static_cast<uint8_t>(aIndex)};
  p.resize(5 + 160);
  EncodeChanInfoU(c, p.data() + 5);
  return p;
}

bool IsReq(const TPdu& p, std::initializer_list<int> head) {
  if (p.size() < head.size()) return false;
  size_t i = 0;
  for (int b : head)
    if (p[i++] != b) return false;
  return true;
}

TEST(UnitInformation, KindFromTheFileTypeTag) {
  struct Case {
    const char* tag;
    THistFileKind kind;
  };
  for (const Case c : {Case{"UHD", hfkUHD}, Case{"", hfkNHD}, Case{"NHD", hfkNHD}}) {
    TAcqRig rig;
    rig.StartScript([&](const TPdu& q) -> std::optional<TPdu> {
      if (IsReq(q, {0x41, 0xFD, 0x01})) return UnitInfoReply(c.tag, 2, 0);
      return std::nullopt;
    });
    TQorDevice& dev = rig.MakeDevice("kind.dat", 2);
    rig.Start();
    EXPECT_TRUE(rig.RunUntil([&] { return dev.DevKind() != hfkAuto; })) << c.tag;
    EXPECT_EQ(dev.DevKind(), c.kind) << c.tag;
  }
}

TEST(UnitInformation, UnknownKindIsLoggedAndStops) {
  TAcqRig rig;
  rig.StartScript([](const TPdu& q) -> std::optional<TPdu> {
    if (IsReq(q, {0x41, 0xFD, 0x01})) return UnitInfoReply("XYZ", 2, 0);
    return std::nullopt;
  });
  TQorDevice& dev = rig.MakeDevice("xyz.dat", 2);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return !dev.Active(); }));
  EXPECT_TRUE(rig.Log().Has("unknown device type: XYZ"));
  EXPECT_EQ(dev.DevKind(), hfkAuto);
  EXPECT_FALSE(rig.Port().Active());
}

TEST(UnitInformation, A131ByteReplyIsIgnoredAndAskedAgain) {
  TAcqRig rig;
  std::atomic<int> asked{0};
  rig.StartScript([&](const TPdu& q) -> std::optional<TPdu> {
    if (!IsReq(q, {0x41, 0xFD, 0x01})) return std::nullopt;
    return UnitInfoReply("UHD", 2, 0, ++asked < 3 ? 131 : 132);
  });
  TQorDevice& dev = rig.MakeDevice("short.dat", 2);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return dev.DevKind() == hfkUHD; }));
  EXPECT_EQ(asked, 3);
  // Asked again at once, not after a timeout.
  EXPECT_FALSE(rig.Log().Has("Timeout"));
}

// A live data reply that cannot be used is a failed reply: the slot is not
// published as a sample (a fresh ring slot would be saved as zeros), the request is
// sent three times, and the log says why. Both a reply whose byte count is right
// for its own length but not for the channel table and one whose byte count
// disagrees with its length.
TEST(NhdLiveData, AReplyThatDoesNotFitIsAFailedReply) {
  const struct {
    const char* what;
    TPdu reply;  // for three channels of version 0 (12 data bytes)
    const char* why;
  } cases[] = {
      {"four channels",
       [] {
         TPdu r{0x04, 16};
         r.resize(18, 0x11);
         return r;
       }(),
       "live data refused: 16 data bytes do not fit 3 channels of version 0"},
      {"count disagrees",
       [] {
         TPdu r{0x04, 12};
         r.resize(13, 0x11);
         return r;
       }(),
       "live data refused: a reply of 11 data bytes announces 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TAcqRig rig;
    rig.StartScript([&c](const TPdu& q) -> std::optional<TPdu> {
      if (IsReq(q, {0x41, 0xFD, 0x01})) return UnitInfoReply("NHD", 3, 0);
      if (IsReq(q, {0x41, 0xFD, 0x02})) return NhdChanReply();
      if (IsReq(q, {0x04})) return c.reply;
      return std::nullopt;
    });
    TQorDevice& dev = rig.MakeDevice("wrong.NHD", 1);
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
    rig.RunFor(milliseconds(500));
    int asked = 0;
    for (const TPdu& q : rig.Script().Requests()) asked += IsReq(q, {0x04}) ? 1 : 0;
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(rig.Log().Count(c.why), 3);
    EXPECT_FALSE(dev.SyncOk());
    EXPECT_EQ(rig.Rows(), 0);
  }
}

TEST(NhdAccumulation, MoreThanSixtyAccumulatorsAreRefused) {
  TAcqRig rig;
  rig.StartScript([](const TPdu& q) -> std::optional<TPdu> {
    if (IsReq(q, {0x41, 0xFD, 0x01})) return UnitInfoReply("NHD", 1, 1);
    if (IsReq(q, {0x41, 0xFD, 0x02})) return NhdChanReply();
    if (IsReq(q, {0x41, 0xFD, 0x03})) {
      TPdu r{0x41, 0xFD, 0x03, 61};
      r.resize(4 + 61 * 8, 0x3F);
      return r;
    }
    if (IsReq(q, {0x04})) return TPdu{0x04, 2, 0x80, 0x00};
    return std::nullopt;
  });
  TQorDevice& dev = rig.MakeDevice("accum.NHD", 1);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 1 && rig.Log().Has("RcvSumData refused"); }));
  EXPECT_EQ(dev.State(), dsSample);
  rig.Stop();
  auto rec = OpenRecord(dev.RealDoc()->Data()->FileName());
  ASSERT_TRUE(rec);
  EXPECT_EQ(static_cast<TNhdFile&>(*rec).SumCount(), 0);
}

TEST(UhdReplies, HostileChannelIndexAndShortLiveData) {
  TAcqRig rig;
  std::atomic<bool> hostile{true};
  rig.StartScript([&](const TPdu& q) -> std::optional<TPdu> {
    if (IsReq(q, {0x41, 0xFD, 0x01})) return UnitInfoReply("UHD", 2, 0);
    if (IsReq(q, {0x41, 0xFD, 0x02})) return UhdChanReply(hostile.exchange(false) ? 7 : q[4]);
    if (IsReq(q, {0x41, 0xFD, 0x0A})) {
      TPdu r{0x41, 0xFD, 0x0A, 2};
      r.resize(4 + 10 * 2 - 1);  // one byte short of two points
      return r;
    }
    return std::nullopt;
  });
  TQorDevice& dev = rig.MakeDevice("hostile.UHD", 2);
  rig.Start();
  ASSERT_TRUE(
      rig.RunUntil([&] { return rig.Log().Has("live data refused: live data of 23 bytes, 24 for 2 channels"); }));
  EXPECT_TRUE(rig.Log().Has("RcvChanInfoU Error: channel 7 of 2"));
  rig.RunFor(milliseconds(300));
  EXPECT_EQ(rig.Rows(), 0);
  EXPECT_FALSE(dev.SyncOk());
}

// After a timeout the first reply ends the timeout state: a reply that is not a
// sample (here the channel description asked for again) makes the device
// synchronise again, for both request sets.
TEST(Timeout, AReplyOtherThanASampleSynchronisesAgain) {
  const struct {
    const char* tag;
    int fileKind;
    TPdu (*chanReply)(const TPdu& q);
  } kinds[] = {{"NHD", 1, [](const TPdu&) { return NhdChanReply(); }},
               {"UHD", 2, [](const TPdu& q) { return UhdChanReply(q[4]); }}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.tag);
    TAcqRig rig;
    // Channel 0 is described at once, channel 1 only once the test allows it; no
    // sample is ever answered.
    std::atomic<bool> answering{false};
    rig.StartScript([&](const TPdu& q) -> std::optional<TPdu> {
      if (IsReq(q, {0x41, 0xFD, 0x01})) return UnitInfoReply(kind.tag, 2, 0);
      if (IsReq(q, {0x41, 0xFD, 0x02}) && (q.back() == 0 || answering)) return kind.chanReply(q);
      return std::nullopt;
    });
    TQorDevice& dev = rig.MakeDevice(std::string("resync.") + kind.tag, kind.fileKind);
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
    EXPECT_EQ(dev.Step(), qsChanInfo);
    answering = true;
    dev.SetWaitTick(GetTickCount64() - 61000);  // the minute's wait is over
    EXPECT_TRUE(rig.RunUntil([&] { return dev.State() == dsSync; }));
    EXPECT_FALSE(dev.SyncOk());
  }
}

}  // namespace
}  // namespace qor::test
