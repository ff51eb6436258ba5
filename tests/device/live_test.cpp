// Live acquisition end to end: a device records simulated recorders of each kind
// over loopback TCP and a pseudo-terminal into real-data files.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Kinds, LiveAcquisition,
    ::testing::Values(LiveCase{"NHD v0 over TCP into NHD", "nhd0", TAcqRig::lkTcp, 1},
                      LiveCase{"NHD v1 over a pty into NHD", "nhd1", TAcqRig::lkPty, 1},
                      LiveCase{"UHD over TCP into UHD", "uhd", TAcqRig::lkTcp, 2},
                      LiveCase{"UHD over a pty into NHD", "uhd", TAcqRig::lkPty, 1},
                      LiveCase{"NHD v0 over a pty into UHD", "nhd0", TAcqRig::lkPty, 2, false},
                      LiveCase{"NHD v1 over TCP into UHD", "nhd1", TAcqRig::lkTcp, 2}),
    [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace qor::test
