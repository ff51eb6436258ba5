// The acquisition's timing and its answers to a recorder that stops answering:
// the save cadence, three sends per request, the five break actions, the retry a
// minute later, and the TCP heartbeat.
#include <gtest/gtest.h>

#include <cmath>

#include "acq_rig.h"
#include "core/app_state.h"
#include "core/text.h"
#include "doc/rec_doc_mgr.h"
#include "record/uhd_file.h"
#include "sim_config.h"

namespace qor::test {
namespace {

const char* const kUhd3 = "kind=uhd,channels=3,shape=const,ch1.value=12.5,ch2.value=95,ch3.value=3";

uint64_t Unanswered(TAcqRig& rig) {
  const recsim::TSimCounters c = rig.Sim().Bus().Counters(1);
  return c.Requests - c.Answered;
}

TEST(SaveCadence, RowsAreIntervalApartHoweverFastRepliesCome) {
  TAcqRig rig;
  rig.StartSim({kUhd3}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("cadence.UHD", 2);
  dev.SetInterval(2);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 4; }));
  const std::string file = dev.RealDoc()->Data()->FileName();
  const uint64_t requests = rig.Sim().Bus().Counters(1).Requests;
  rig.Stop();

  auto rec = OpenRecord(file);
  ASSERT_TRUE(rec);
  ASSERT_GE(rec->RowCount(), 4);
  for (int r = 1; r < rec->RowCount(); ++r) {
    const double gap = (rec->RowTime(r) - rec->RowTime(r - 1)) * kSecPerDay;
    EXPECT_NEAR(gap, 2.0, 0.5) << "row " << r;
  }
  // The recorder was asked far more often than rows were saved.
  EXPECT_GT(requests, 4u * static_cast<uint64_t>(rec->RowCount()));
}

struct BreakCase {
  const char* what;
  TBreakAct act;
  double value[3];  // the values of the rows saved after the recorder fell silent
  uint16_t status;
  bool keepsStatus;  // Keep Current: the last sample, alarms included
  int fileKind = 2;  // the real-data file's: 1 NHD (values on its raw grid), 2 UHD
};

class BreakAction : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakAction, ThreeSendsThenTheActionsEffect) {
  const BreakCase& c = GetParam();
  TAcqRig rig;
  // Silent for good after 30 answers (unit information, three channels, data).
  rig.StartSim({std::string(kUhd3) + ",stopafter=30"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice(c.fileKind == 1 ? "break.NHD" : "break.UHD", c.fileKind);
  dev.SetBreakAct(c.act);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
  EXPECT_EQ(Unanswered(rig), 3u);
  const int rowsAtTimeout = rig.Rows();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= rowsAtTimeout + 2; }));
  // No further send until the minute is over.
  EXPECT_EQ(Unanswered(rig), 3u);
  EXPECT_TRUE(dev.Active());

  const TRecFile& file = *dev.RealDoc()->Data();
  const int last = file.RowCount() - 1;
  for (int ch = 0; ch < 3; ++ch) {
    const TChPointU* p = const_cast<TRecFile&>(file).GetChPts(last, ch);
    const double v = p->Value;
    const uint16_t status = p->status;
    EXPECT_NEAR(v, c.value[ch], c.fileKind == 1 ? 0.01 : 1e-9) << ch;
    EXPECT_EQ(status, c.keepsStatus ? (ch == 0 ? 0 : kAlarmBit) : c.status) << ch;
  }

  // A minute later the request is sent once more (the minute is made to pass).
  dev.SetWaitTick(GetTickCount64() - 61000);
  ASSERT_TRUE(rig.RunUntil([&] { return Unanswered(rig) == 4u; }));
  rig.RunFor(milliseconds(1000));
  EXPECT_EQ(Unanswered(rig), 4u);
  EXPECT_EQ(dev.State(), dsTimeout);
}

INSTANTIATE_TEST_SUITE_P(Acts, BreakAction,
                         ::testing::Values(BreakCase{"keep current", baKeepCurrent, {12.5, 95, 3}, 0, true},
                                           BreakCase{"fill max", baFillMax, {100, 100, 100}, 0, false},
                                           BreakCase{"fill min", baFillMin, {0, 0, 0}, 0, false},
                                           BreakCase{"fill break", baFillBreak, {0, 0, 0}, kBreakBit, false},
                                           // NHD files read alarms off the limits, and both ends of
                                           // the scale lie beyond them.
                                           BreakCase{
                                               "fill max into NHD", baFillMax, {100, 100, 100}, kAlarmBit, false, 1},
                                           BreakCase{"fill min into NHD", baFillMin, {0, 0, 0}, kAlarmBit, false, 1}),
                         [](const auto& info) { return CaseName(info.param.what); });

// A recorder that answers the minute's retry is sampled again at its usual pace,
// whether its silence began on an accumulation request or on a data request of the
// version-1 cycle.
TEST(BreakAction, ARecorderAnsweringAgainIsSampledAgain) {
  for (int answered : {5, 6}) {
    SCOPED_TRACE(answered);
    TAcqRig rig;
    // Unit information, two channels, then accumulation and data in turn.
    rig.StartSim({"kind=nhd1,channels=2,stopafter=" + std::to_string(answered) + ",resume=5"}, TAcqRig::lkTcp);
    TQorDevice& dev = rig.MakeDevice("back.NHD", 1);
    dev.SetBreakAct(baKeepCurrent);
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
    rig.RunFor(milliseconds(5500));  // the recorder is back
    dev.SetWaitTick(GetTickCount64() - 61000);
    ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsSample; }));
    const uint64_t then = rig.Sim().Bus().Counters(1).Answered;
    EXPECT_TRUE(rig.RunUntil([&] { return rig.Sim().Bus().Counters(1).Answered >= then + 4; }));
    EXPECT_EQ(dev.State(), dsSample);
  }
}

TEST(BreakAction, ShutdownAsksAndStopsInSingleDeviceOperation) {
  TAcqRig rig;
  rig.StartSim({std::string(kUhd3) + ",stopafter=30"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("shutdown.UHD", 2);
  dev.SetBreakAct(baShutdown);
  // Online as the main window's start leaves it.
  rig.Tree().SetActive(true);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return !dev.Active(); }));
  EXPECT_FALSE(rig.Port().Active());
  EXPECT_EQ(Unanswered(rig), 3u);
  ASSERT_FALSE(rig.Prompts().Questions().empty());
  EXPECT_EQ(rig.Prompts().Questions().back().text, "Communication error!");
  EXPECT_EQ(dev.State(), dsOffline);
  EXPECT_EQ(dev.Step(), qsStopped);
  EXPECT_FALSE(rig.Tree().Active()) << "online operation has ended: Start is offered again";
}

TEST(BreakAction, ShutdownLeavesTheDeviceBrokenInMultiDeviceOperation) {
  TAcqRig rig;
  AppState().MultiDeviceMode = true;
  rig.StartSim({std::string(kUhd3) + ",stopafter=30"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("multi_20260101_000000.UHD", 2);
  dev.SetBreakAct(baShutdown);
  rig.Start();
  const bool broke = rig.RunUntil([&] { return dev.State() == dsBreak; });
  const int rows = rig.Rows();
  rig.RunFor(milliseconds(1500));
  AppState().MultiDeviceMode = false;
  ASSERT_TRUE(broke);
  EXPECT_TRUE(rig.Port().Active());
  EXPECT_TRUE(rig.Prompts().Questions().empty());
  // No more saving while broken.
  EXPECT_EQ(rig.Rows(), rows);
}

TEST(BreakAction, BeforeTheFirstSampleOnlyTheTimeoutState) {
  TAcqRig rig;
  // Only the unit information is answered.
  rig.StartSim({std::string(kUhd3) + ",stopafter=1"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("early.UHD", 2);
  dev.SetBreakAct(baShutdown);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
  rig.RunFor(milliseconds(500));
  EXPECT_TRUE(dev.Active());
  EXPECT_TRUE(rig.Prompts().Questions().empty());
  EXPECT_EQ(rig.Rows(), 0);
  EXPECT_EQ(Unanswered(rig), 3u);
}

// ---- a recorder that closes the TCP connection ----

struct CloseCase {
  const char* what;
  int every;     // the connection is closed instead of every k-th reply
  int fileKind;  // 1 NHD, 2 UHD
};

// Rows of a real-data file against the save slots that passed: one row per slot
// (never more), each a second after the last; NHD rows are timed from the start.
void ExpectOneRowPerSlot(const TRecFile& aConst, TDateTime aStopped) {
  auto& file = const_cast<TRecFile&>(aConst);
  ASSERT_GT(file.RowCount(), 0);
  const TDateTime first = file.Kind() == hfkNHD ? file.RowToTime(0) : file.RowTime(0);
  // Slots fall within milliseconds of whole seconds after the first (half a slot of
  // room); NHD starts are whole seconds: up to one more slot seems to have passed.
  const int slots =
      static_cast<int>(std::lround((aStopped - first) * kSecPerDay)) + 1 + (file.Kind() == hfkNHD ? 1 : 0);
  EXPECT_LE(file.RowCount(), slots);
  if (file.Kind() == hfkUHD) {
    for (int r = 1; r < file.RowCount(); ++r) {
      const double gap = (file.RowTime(r) - file.RowTime(r - 1)) * kSecPerDay;
      EXPECT_NEAR(gap, 1.0, 0.5) << "row " << r;
    }
  }
}

// Goes offline and reads the device's real-data file back, checked for one row per
// save slot up to now; null (a failure) when it cannot be opened.
std::unique_ptr<TRecFile> StopAndReadBack(TAcqRig& aRig, TQorDevice& aDev) {
  const TDateTime stopped = Now();
  const std::string name = aDev.RealDoc()->Data()->FileName();
  aRig.Stop();
  auto rec = OpenRecord(name);
  EXPECT_TRUE(rec) << name;
  if (rec) ExpectOneRowPerSlot(*rec, stopped);
  return rec;
}

class ReconnectFault : public ::testing::TestWithParam<CloseCase> {};

// The link connects again in place and retries the request the close left
// unanswered: the acquisition goes on without reading the recorder afresh, one row
// per slot, with the recorder's values (a close every second reply included).
TEST_P(ReconnectFault, RecordingGoesOnOneRowPerSlot) {
  const CloseCase& c = GetParam();
  TAcqRig rig;
  rig.StartSim({std::string(kUhd3) + ",close=" + std::to_string(c.every)}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice(c.fileKind == 1 ? "close.NHD" : "close.UHD", c.fileKind);
  dev.SetBreakAct(baShutdown);
  rig.Port().SetReconnectOnPeerClose(true);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 4 || !dev.Active(); })) << c.what;
  ASSERT_TRUE(dev.Active()) << c.what;
  auto rec = StopAndReadBack(rig, dev);
  EXPECT_GT(rig.Log().Count("Comm is disconnected."), 0);
  // The unit information was read once: no new acquisition per connection.
  EXPECT_EQ(rig.Log().Count("get unit info"), 1);
  ASSERT_TRUE(rec);
  for (int r = 0; r < rec->RowCount(); ++r) {
    const double v = rec->GetChPts(r, 1)->Value;
    EXPECT_NEAR(v, 95.0, c.fileKind == 1 ? 0.01 : 1e-9) << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Every, ReconnectFault,
                         ::testing::Values(CloseCase{"every 2nd into UHD", 2, 2}, CloseCase{"every 2nd into NHD", 2, 1},
                                           CloseCase{"every 5th into UHD", 5, 2}, CloseCase{"every 5th into NHD", 5, 1},
                                           CloseCase{"every 30th into NHD", 30, 1}),
                         [](const auto& info) { return CaseName(info.param.what); });

// After the connection was lost no sample comes until the recorder answers again:
// the slots that pass are break rows, in an NHD file too (written on the scale that
// has a break value, whatever the recorder's version), until the break action
// takes over (Keep Current: the last sample again).
void MissedSlotsAreBreakRows(int aFileKind) {
  TAcqRig rig;
  rig.StartSim({kUhd3}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice(aFileKind == 1 ? "lost.NHD" : "lost.UHD", aFileKind);
  dev.SetBreakAct(baKeepCurrent);
  rig.Port().SetReconnectOnPeerClose(true);
  rig.Port().SetTimeout(1500);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
  // The connection is closed, then the recorder is silent (rebooting): two more
  // sends time out before the break action, three seconds without a sample.
  rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("close=1,stopafter=1,resume=30", {}));
  ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
  const int atTimeout = rig.Rows();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= atTimeout + 2; }));
  auto rec = StopAndReadBack(rig, dev);
  ASSERT_TRUE(rec);
  if (aFileKind == 1) {
    EXPECT_EQ(rec->UnitInfo().Version, 1);
  }
  int breaks = 0;
  for (int r = 0; r < rec->RowCount(); ++r) {
    const uint16_t s0 = rec->GetChPts(r, 0)->status, s1 = rec->GetChPts(r, 1)->status;
    if (s0 & kBreakBit) {
      ++breaks;
      EXPECT_TRUE(s1 & kBreakBit) << "row " << r;
      EXPECT_GE(r, 2) << "a break before the connection was lost";
    } else {
      EXPECT_NEAR(rec->GetChPts(r, 1)->Value, 95.0, 0.01) << "row " << r;
    }
  }
  EXPECT_GE(breaks, 1);
  // After the break action the last sample is kept again.
  EXPECT_FALSE(rec->GetChPts(rec->RowCount() - 1, 0)->status & kBreakBit);
}

TEST(ReconnectFault, SlotsMissedWhileConnectingAgainAreBreakRowsInUhd) { MissedSlotsAreBreakRows(2); }
TEST(ReconnectFault, SlotsMissedWhileConnectingAgainAreBreakRowsInNhd) { MissedSlotsAreBreakRows(1); }

// ---- a recorder whose live data does not fit the channel table ----

struct OtherTableCase {
  const char* what;
  const char* kind;  // the simulated recorder's
  int fileKind;      // 1 NHD, 2 UHD
  TBreakAct act;
  bool breakRows;  // the rows saved after the fault: break rows, or the fill value
  double fill = 0;
};

class OtherTableFault : public ::testing::TestWithParam<OtherTableCase> {};

// Live data of one channel more than the table read at the start (a recorder whose
// table changed, a second recorder answering at the address), consistent in
// itself, is a failed reply: sent three times, then the break action, and the rows
// saved from then on are break rows (the break action's fill values where it has
// them), never the old content of the ring slot as a sample; the log says why.
// Fitting data samples again.
TEST_P(OtherTableFault, IsAFailedReplyAndTheRowsAreBreakRows) {
  const OtherTableCase& c = GetParam();
  TAcqRig rig;
  rig.StartSim({std::string("kind=") + c.kind + ",channels=3,shape=const,value=40"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice(c.fileKind == 1 ? "table.NHD" : "table.UHD", c.fileKind);
  dev.SetBreakAct(c.act);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
  const int good = rig.Rows();
  rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("othertable=1", {}));
  ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; })) << c.what;
  const int atTimeout = rig.Rows();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= atTimeout + 3; }));
  // Three refused replies, then nothing more until the minute's retry.
  EXPECT_EQ(rig.Log().Count("live data refused: "), 3);

  // Fitting replies again at the minute's retry: sampled and saved as they are.
  rig.Sim().Bus().SetFaults(1, {});
  dev.SetWaitTick(GetTickCount64() - 61000);
  ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsSample; }));
  const int resumed = rig.Rows();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= resumed + 2; }));

  auto rec = StopAndReadBack(rig, dev);
  ASSERT_TRUE(rec);
  const auto expectRow = [&](int r, bool asBreak, double value) {
    for (int ch = 0; ch < 3; ++ch) {
      const TChPointU* p = rec->GetChPts(r, ch);
      const uint16_t status = p->status;
      if (asBreak) {
        EXPECT_TRUE(status & kBreakBit) << "row " << r << " channel " << ch;
      } else {
        EXPECT_FALSE(status & kBreakBit) << "row " << r << " channel " << ch;
        EXPECT_NEAR(p->Value, value, 0.01) << "row " << r << " channel " << ch;
      }
    }
  };
  for (int r = 0; r < good - 1; ++r) expectRow(r, false, 40);
  // The first slot after the fault may still hold a sample taken before it.
  for (int r = atTimeout + 1; r < atTimeout + 3; ++r) expectRow(r, c.breakRows, c.fill);
  expectRow(rec->RowCount() - 1, false, 40);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherTableFault,
                         ::testing::Values(OtherTableCase{"UHD, keep current", "uhd", 2, baKeepCurrent, true},
                                           OtherTableCase{"NHD version 0, keep current", "nhd0", 1, baKeepCurrent,
                                                          true},
                                           OtherTableCase{"NHD version 1, fill in break", "nhd1", 1, baFillBreak, true},
                                           OtherTableCase{"UHD, fill max", "uhd", 2, baFillMax, false, 100}),
                         [](const auto& info) { return CaseName(info.param.what); });

// A recorder that closes every connection at once is given up on after three sends
// like a silent one: its break action ends the recording with its message.
TEST(ReconnectFault, AConnectionClosedEveryTimeEndsWithTheBreakAction) {
  TAcqRig rig;
  rig.StartSim({std::string(kUhd3) + ",close=1"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("never.UHD", 2);
  rig.Port().SetReconnectOnPeerClose(true);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return dev.State() == dsTimeout; }));
  EXPECT_TRUE(rig.Port().Active());
  EXPECT_EQ(rig.Log().Count("Send EnqU"), 3);
  EXPECT_EQ(rig.Rows(), 0);
}

// A live acquisition started as the GUI starts it (the port made active, no link
// setting of its own) keeps its port when the recorder closes the connection: the
// port connects again and the recording goes on in the same file, one row per slot.
TEST(ReconnectFault, ALiveAcquisitionKeepsItsPortWhenTheRecorderCloses) {
  TAcqRig rig;
  rig.StartSim({std::string(kUhd3) + ",close=4"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("kept.UHD", 2);
  ASSERT_FALSE(rig.Port().ReconnectOnPeerClose());
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 4 || !rig.Port().Active(); }));
  EXPECT_TRUE(rig.Port().Active());
  EXPECT_TRUE(dev.Active());
  EXPECT_GT(rig.Log().Count("Comm is disconnected."), 0);
  StopAndReadBack(rig, dev);
}

// ---- a serial line that hangs up ----

class SerialHangUp : public ::testing::TestWithParam<int> {};

// The adapter of a serial line is unplugged for a few slots and plugged in again
// under the same name: the slots without a sample are break rows rather than the
// last sample again, and once the line is back the recording goes on in the same
// file on the same slots, with the recorder's values and without reading it afresh.
TEST_P(SerialHangUp, MissedSlotsAreBreakRowsAndTheRecordingGoesOn) {
  const int kind = GetParam();
  TAcqRig rig;
  rig.PlugLine({kUhd3});
  TQorDevice& dev = rig.MakeDevice(kind == 1 ? "unplugged.NHD" : "unplugged.UHD", kind);
  dev.SetBreakAct(baKeepCurrent);
  // The tries of a request span eight seconds: the line is back before the break action.
  rig.Port().SetTimeout(4000);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
  rig.UnplugLine();
  const int atUnplug = rig.Rows();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= atUnplug + 2; }));
  rig.PlugLine({kUhd3});
  const int atPlug = rig.Rows();
  const auto lastIsBreak = [&] {
    TRecFile& file = *dev.RealDoc()->Data();
    return (file.GetChPts(file.RowCount() - 1, 0)->status & kBreakBit) != 0;
  };
  int atReopen = -1;
  ASSERT_TRUE(rig.RunUntil([&] {
    if (atReopen < 0 && rig.Log().Has("serial line opened again")) atReopen = rig.Rows();
    return atReopen >= 0 && rig.Rows() >= std::max(atPlug, atReopen) + 2 && !lastIsBreak();
  }));
  EXPECT_TRUE(dev.Active());
  EXPECT_NE(dev.State(), dsTimeout) << "the line came back before the break action";
  EXPECT_EQ(rig.Log().Count("get unit info"), 1);
  auto rec = StopAndReadBack(rig, dev);
  ASSERT_TRUE(rec);
  // Values, one run of break rows while the line was away, values again.
  int firstBreak = -1, lastBreak = -1;
  for (int r = 0; r < rec->RowCount(); ++r) {
    const bool broken = rec->GetChPts(r, 0)->status & kBreakBit;
    EXPECT_EQ(broken, static_cast<bool>(rec->GetChPts(r, 2)->status & kBreakBit)) << "row " << r;
    if (broken) {
      if (firstBreak < 0) firstBreak = r;
      lastBreak = r;
    } else {
      EXPECT_NEAR(rec->GetChPts(r, 1)->Value, 95.0, kind == 1 ? 0.01 : 1e-9) << "row " << r;
    }
  }
  ASSERT_GE(firstBreak, 0) << "no break row for the slots the line was away";
  EXPECT_GE(firstBreak, 2) << "a break before the line hung up";
  for (int r = firstBreak; r <= lastBreak; ++r) EXPECT_TRUE(rec->GetChPts(r, 0)->status & kBreakBit) << "row " << r;
  EXPECT_LT(lastBreak, rec->RowCount() - 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SerialHangUp, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "IntoNhd" : "IntoUhd"; });

// ---- a recorder away for a moment, on either transport ----

// A recorder that restarts closes its TCP connection and refuses connections for a
// moment; a serial adapter is unplugged and plugged in again. Either way the
// request that was out fails, and the tries after it wait out the reply timeout
// each, as for a silent recorder: one back within them loses no recording.
struct AwayCase {
  const char* what;
  TAcqRig::TLinkKind link;
  int fileKind;  // 1 NHD, 2 UHD
  int timeoutMs = 2500;
  int awayMs = 1000;  // within the last try's reply timeout
};

// The recorder goes away at once and comes back after aAwayMs.
void SendAway(TAcqRig& aRig, TAcqRig::TLinkKind aLink, milliseconds aAway, const std::string& aSpec) {
  if (aLink == TAcqRig::lkTcp) {
    const int lost = aRig.Log().Count("Comm is disconnected.");
    aRig.Sim().Bus().SetFaults(1, recsim::ParseFaults(Format("close=1,refuse=%g", aAway.count() / 1000.0), {}));
    // Connections are refused from the close on: the faults are off by the time
    // the recorder is reached again.
    ASSERT_TRUE(aRig.RunUntil([&] { return aRig.Log().Count("Comm is disconnected.") > lost; }));
    aRig.Sim().Bus().SetFaults(1, recsim::ParseFaults("off", {}));
  } else {
    aRig.UnplugLine();
    aRig.RunFor(aAway);
    aRig.PlugLine({aSpec});
  }
}

class RecorderAway : public ::testing::TestWithParam<AwayCase> {};

TEST_P(RecorderAway, BackWithinTheTimeoutTheRecordingGoesOn) {
  const AwayCase& c = GetParam();
  TAcqRig rig;
  if (c.link == TAcqRig::lkTcp)
    rig.StartSim({kUhd3}, TAcqRig::lkTcp);
  else
    rig.PlugLine({kUhd3});
  TQorDevice& dev = rig.MakeDevice(c.fileKind == 1 ? "away.NHD" : "away.UHD", c.fileKind);
  // The default break action, in single-device operation: it would end the recording.
  dev.SetBreakAct(baShutdown);
  rig.Port().SetTimeout(c.timeoutMs);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; })) << c.what;
  ASSERT_NO_FATAL_FAILURE(SendAway(rig, c.link, milliseconds(c.awayMs), kUhd3));
  const int atBack = rig.Rows();
  const auto lastIsBreak = [&] {
    TRecFile& file = *dev.RealDoc()->Data();
    return (file.GetChPts(file.RowCount() - 1, 0)->status & kBreakBit) != 0;
  };
  ASSERT_TRUE(rig.RunUntil([&] { return !dev.Active() || (rig.Rows() >= atBack + 3 && !lastIsBreak()); })) << c.what;
  EXPECT_TRUE(dev.Active()) << c.what;
  EXPECT_TRUE(rig.Port().Active()) << c.what;
  EXPECT_TRUE(rig.Prompts().Questions().empty()) << c.what << ": " << rig.Prompts().Questions().front().text;
  EXPECT_NE(dev.State(), dsTimeout) << c.what;
  EXPECT_EQ(rig.Log().Count("get unit info"), 1) << c.what;
  auto rec = StopAndReadBack(rig, dev);
  ASSERT_TRUE(rec);
  // Values, the slots while the recorder was away as break rows, values again.
  for (int r = 0; r < rec->RowCount(); ++r) {
    if (!(rec->GetChPts(r, 0)->status & kBreakBit)) {
      EXPECT_NEAR(rec->GetChPts(r, 1)->Value, 95.0, c.fileKind == 1 ? 0.01 : 1e-9) << c.what << " row " << r;
    }
  }
  EXPECT_FALSE(rec->GetChPts(rec->RowCount() - 1, 0)->status & kBreakBit) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Links, RecorderAway,
                         ::testing::Values(AwayCase{"restart over TCP into UHD", TAcqRig::lkTcp, 2},
                                           AwayCase{"restart over TCP into NHD", TAcqRig::lkTcp, 1},
                                           AwayCase{"unplugged line into UHD", TAcqRig::lkPty, 2},
                                           AwayCase{"unplugged line into NHD", TAcqRig::lkPty, 1},
                                           // A reply timeout below a second: the last try still
                                           // connects afresh rather than taking the refusal of
                                           // the connect made at the try before.
                                           AwayCase{"restart over TCP, short timeout", TAcqRig::lkTcp, 2, 800, 500},
                                           AwayCase{"unplugged line, short timeout", TAcqRig::lkPty, 2, 800, 500}),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(HeartBeat, SentOnTcpAfterThreeSecondsWithoutASend) {
  TAcqRig rig;
  rig.StartSim({kUhd3}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("hb.UHD", 2);
  // History mode: after the file list the device idles at step 128.
  dev.SetHistMode(true);
  rig.Start();
  dev.PostCmd(qsUnitInfo);
  ASSERT_TRUE(rig.RunUntil([&] { return dev.Step() == qsIdle && rig.Log().Has("Send HL"); }));
  const uint64_t listed = GetTickCount64();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Log().Has("Send EnqHS"); }));
  EXPECT_GE(GetTickCount64() - listed, 2900u);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Log().Count("Send EnqHS") >= 2; }));
  // Each heartbeat hands back to the idle step.
  EXPECT_TRUE(rig.RunUntil([&] { return dev.Step() == qsIdle; }));
}

TEST(HeartBeat, HandsBackToTheSampleCycleOfAVersionOneRecorder) {
  TAcqRig rig;
  rig.StartSim({"kind=nhd1,channels=2,shape=const,value=40"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("v1.NHD", 1);
  rig.Port().SetPeriod(4.5);
  rig.Start();
  // Within the first period a heartbeat keeps the link alive; after it the
  // accumulation and data requests go on.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Log().Has("Send EnqHS"); }));
  EXPECT_EQ(rig.Log().Count("Send EnqRS"), 1);
  EXPECT_TRUE(rig.RunUntil([&] { return rig.Log().Count("Send EnqRS") >= 3 && rig.Log().Count("Send EnqD") >= 3; }));
  EXPECT_EQ(dev.State(), dsSample);
}

}  // namespace
}  // namespace qor::test
