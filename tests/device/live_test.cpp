// Live acquisition end to end: a device records simulated recorders of each kind
// over loopback TCP and a pseudo-terminal into real-data files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "acq_rig.h"
#include "doc/rec_doc_mgr.h"

namespace qor::test {
namespace {

// Three channels on the default scale 0..100 with alarm limits 10 and 90: the
// second and third are in alarm.
const char* const kChannels = "channels=3,shape=const,ch1.value=12.5,ch2.value=95,ch3.value=3";
const double kValues[] = {12.5, 95, 3};
const uint16_t kStatus[] = {0, kAlarmBit, kAlarmBit};

struct LiveCase {
  const char* what;
  const char* kind;
  TAcqRig::TLinkKind link;
  int fileKind;
  // Version-0 values carry no status; an NHD file derives alarms from its limits.
  bool alarms = true;
};

class LiveAcquisition : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveAcquisition, RowsCarryTheRecordersValuesAndStatuses) {
  const LiveCase& c = GetParam();
  TAcqRig rig;
  rig.StartSim({std::string("kind=") + c.kind + "," + kChannels}, c.link);
  TQorDevice& dev = rig.MakeDevice("live.dat", c.fileKind);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 3; })) << c.what;
  EXPECT_EQ(dev.State(), dsSample);
  EXPECT_EQ(dev.DevKind(), std::string(c.kind) == "uhd" ? hfkUHD : hfkNHD);
  const std::string file = dev.RealDoc()->Data()->FileName();
  rig.Stop();
  EXPECT_FALSE(dev.Active());

  auto rec = OpenRecord(file);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Kind(), c.fileKind == 1 ? hfkNHD : hfkUHD);
  ASSERT_EQ(rec->ChanNum(), 3);
  EXPECT_EQ(rec->GetRecChan(0)->ChName(), "CH1");
  ASSERT_GE(rec->RowCount(), 3);
  // NHD files and version-1 recorders carry 16-bit raw values: within a raw step.
  const double tolerance = c.fileKind == 1 || std::string(c.kind) == "nhd1" ? 100.0 / 65534 : 1e-6;
  for (int r = 0; r < rec->RowCount(); ++r) {
    for (int ch = 0; ch < 3; ++ch) {
      const TChPointU p = *rec->GetChPts(r, ch);
      EXPECT_NEAR(p.Value, kValues[ch], tolerance) << c.what << " row " << r << " ch " << ch;
      EXPECT_EQ(p.status, c.alarms ? kStatus[ch] : 0) << c.what << " row " << r << " ch " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LiveAcquisition,
                         ::testing::Values(LiveCase{"NHD v0 over TCP into NHD", "nhd0", TAcqRig::lkTcp, 1},
                                           LiveCase{"NHD v1 over a pty into NHD", "nhd1", TAcqRig::lkPty, 1},
                                           LiveCase{"UHD over TCP into UHD", "uhd", TAcqRig::lkTcp, 2},
                                           LiveCase{"UHD over a pty into NHD", "uhd", TAcqRig::lkPty, 1},
                                           LiveCase{"NHD v0 over a pty into UHD", "nhd0", TAcqRig::lkPty, 2, false},
                                           LiveCase{"NHD v1 over TCP into UHD", "nhd1", TAcqRig::lkTcp, 2}),
                         [](const auto& info) { return CaseName(info.param.what); });

// Live data is asked for at most once per live poll gap (by default a tenth of the
// save interval: about ten times a second at interval 1, not hundreds), counted at
// the simulated recorder, and every save slot still gets a row of its own fresh
// sample: the rising ramp never repeats a value from one row to the next.
struct PollCase {
  const char* what;
  const char* kind;
  int fileKind;
  int gap;             // the port's setting
  double most, least;  // live requests a second the gap allows, and at least
};

class LivePolling : public ::testing::TestWithParam<PollCase> {};

TEST_P(LivePolling, RequestsKeepTheGapAndEverySaveSlotIsFilled) {
  const PollCase& c = GetParam();
  TAcqRig rig;
  rig.StartSim({std::string("kind=") + c.kind + ",channels=2,shape=ramp,period=1000"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("poll.dat", c.fileKind);
  rig.Port().SetLivePollGap(c.gap);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; })) << c.what;
  const auto live = [&] { return rig.Sim().Bus().Counters(1).LiveRequests; };
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t live0 = live();
  const int rows0 = rig.Rows();
  rig.RunFor(milliseconds(3000));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const uint64_t requests = live() - live0;
  const int rows = rig.Rows() - rows0;
  const std::string file = dev.RealDoc()->Data()->FileName();
  rig.Stop();

  EXPECT_LE(static_cast<double>(requests), c.most * seconds + 2) << c.what;
  EXPECT_GE(static_cast<double>(requests), c.least * seconds) << c.what;
  // One row per one-second slot.
  EXPECT_GE(rows, static_cast<int>(seconds) - 1) << c.what;
  EXPECT_LE(rows, static_cast<int>(seconds) + 2) << c.what;
  auto rec = OpenRecord(file);
  ASSERT_TRUE(rec);
  for (int r = 1; r < rec->RowCount(); ++r) {
    // Packed points: their values are copied before they are compared.
    const double cur = rec->GetChPts(r, 0)->Value, prev = rec->GetChPts(r - 1, 0)->Value;
    EXPECT_GT(cur, prev) << c.what << " row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, LivePolling,
    ::testing::Values(PollCase{"UHD at the default gap", "uhd", 2, TRecPort::kLivePollGapDefault, 10, 3},
                      PollCase{"NHD v1 at the default gap", "nhd1", 1, TRecPort::kLivePollGapDefault, 10, 3},
                      PollCase{"NHD v0 every 250 ms", "nhd0", 2, 250, 4, 1.5},
                      PollCase{"UHD back to back", "uhd", 2, 0, 1e9, 30}),
    [](const auto& info) { return CaseName(info.param.what); });

// A saved row holds a sample taken within its save interval, or is a break row:
// never the sample of an earlier row again. The recorder's values step with every
// reply, so a sample saved twice shows as two equal rows. A version-1 recorder is
// not asked again for its port's period after its first sample (three seconds in
// single-device operation): the rows of those slots used to repeat the first sample.
struct FreshCase {
  const char* what;
  const char* kind;
  int fileKind;
  double period;  // the port's, seconds
};

class FreshSamples : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshSamples, NoRowRepeatsTheSampleOfAnEarlierRow) {
  const FreshCase& c = GetParam();
  TAcqRig rig;
  rig.StartSim({std::string("kind=") + c.kind + ",channels=2,shape=count"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("fresh.dat", c.fileKind);
  rig.Port().SetPeriod(c.period);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 7; })) << c.what;
  const std::string file = dev.RealDoc()->Data()->FileName();
  rig.Stop();

  auto rec = OpenRecord(file);
  ASSERT_TRUE(rec);
  ASSERT_GE(rec->RowCount(), 7);
  EXPECT_FALSE(rec->GetChPts(0, 0)->status & kBreakBit) << c.what << ": the first row holds the first sample";
  int samples = 0;
  double last = -1;
  for (int r = 0; r < rec->RowCount(); ++r) {
    const TChPointU p = *rec->GetChPts(r, 0);
    if (p.status & kBreakBit) continue;
    ++samples;
    EXPECT_NE(p.Value, last) << c.what << " row " << r << " repeats an earlier row's sample";
    last = p.Value;
  }
  // Sampling goes on after the wait: most slots hold a sample.
  EXPECT_GE(samples, rec->RowCount() - 3) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FreshSamples,
                         ::testing::Values(FreshCase{"NHD v1 waiting a 3 s period into NHD", "nhd1", 1, 3.0},
                                           FreshCase{"NHD v1 waiting a 3 s period into UHD", "nhd1", 2, 3.0},
                                           FreshCase{"UHD into UHD", "uhd", 2, 3.0}),
                         [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace qor::test
