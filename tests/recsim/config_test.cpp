/*
 * Checks how recorder descriptions for the simulator are read, from one line of comma-separated
 * key=value pairs and from an ini file with a section per recorder. The parsed recorder is
 * compared field by field, and rejected text must raise EQor with a message that points at the
 * mistake. Fault settings are also parsed on their own, on top of an existing set, as when they
 * are switched during a run.
 */
#include "sim_config.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "test_support.h"

using namespace qor;
using namespace qor::recsim;

TEST(RecsimConfig, KeysWithChannelDefaultsAndOverrides) {
  // Channel keys count from 1, so ch2.high lands in Channels[1]; a plain key such as low applies
  // to each channel without its own value.
  const auto r = ParseRecorderSpec(
      "address=5, kind=nhd1, channels=3, interval=2, device=Boiler, accums=4,"
      "unit=degC, low=-50, high=150, shape=const, ch2.name=Outlet, ch2.high=250, ch3.color=#102030, drop=3");
  EXPECT_EQ(r.Address, 5);
  EXPECT_EQ(r.Kind, TSimKind::Nhd1);
  EXPECT_EQ(r.Interval, 2);
  EXPECT_EQ(r.Device, "Boiler");
  EXPECT_EQ(r.Accums, 4);
  EXPECT_EQ(r.Faults.Drop, 3);
  ASSERT_EQ(r.Channels.size(), 3u);
  EXPECT_EQ(r.Channels[0].Name, "CH1");
  EXPECT_EQ(r.Channels[1].Name, "Outlet");
  EXPECT_EQ(r.Channels[0].Unit, "degC");
  EXPECT_EQ(r.Channels[1].High, 250);
  EXPECT_EQ(r.Channels[1].Low, -50);
  // Alarm limits follow each channel's own scale unless given.
  EXPECT_DOUBLE_EQ(r.Channels[0].AlmL, -30);
  // The margin is a tenth of the span: -50 to 150 gives 20, hence -30 and 130. Channel 2 reaches
  // 250, so its span of 300 puts the upper alarm at 220.
  EXPECT_DOUBLE_EQ(r.Channels[0].AlmH, 130);
  EXPECT_DOUBLE_EQ(r.Channels[1].AlmH, 220);
  EXPECT_EQ(r.Channels[2].Color, 0x302010u);  // #RRGGBB stored as 0x00BBGGRR
  for (const auto& c : r.Channels) EXPECT_EQ(c.Shape, TShape::Const);
}

TEST(RecsimConfig, DefaultsGiveAVariedRecorder) {
  const auto r = ParseRecorderSpec("");
  EXPECT_EQ(r.Address, 1);
  EXPECT_EQ(r.Kind, TSimKind::Uhd);
  EXPECT_EQ(r.Device, "SIM1");
  ASSERT_EQ(r.Channels.size(), 4u);
  EXPECT_NE(r.Channels[0].Shape, r.Channels[1].Shape);
  EXPECT_NE(r.Channels[0].Color, r.Channels[1].Color);
}

TEST(RecsimConfig, MistakesNameTheKey) {
  EXPECT_EQ(ParseRecorderSpec("history=rel/dir").History, "rel/dir");  // on the command line: as given
  // Each text is parsed alone, so ch5 fails against the default of four channels, and ch0 because
  // numbering starts at 1.
  const char* bad[] = {"address=0",  "address=248", "channels=146",     "kind=xhd",      "colour=#FFFFFF",
                       "ch5.name=x", "ch0.name=x",  "ch1.size=3",       "low=10,high=5", "shape=square",
                       "period=0",   "point=7",     "high=1e9,point=2", "low=nan",       "drop=-1",
                       "channels",   "block=0",     "chunks=1"};
  for (const char* text : bad) EXPECT_THROW(ParseRecorderSpec(text), EQor) << text;
  try {
    ParseRecorderSpec("channels=2,ch3.unit=V");
    // Reached only if nothing was thrown; without it a parser that accepts ch3 would pass
    // unnoticed.
    FAIL();
  } catch (const EQor& e) {
    EXPECT_NE(std::string(e.what()).find("ch3"), std::string::npos);
  }
  // A wrong shape is told with every shape there is.
  try {
    ParseRecorderSpec("shape=square");
    FAIL();
  } catch (const EQor& e) {
    // The whole list is matched, so a new shape changes this text too.
    EXPECT_NE(std::string(e.what()).find("expected breaks, const, count, noise, ramp, sine or steps, got \"square\""),
              std::string::npos)
        << e.what();
  }
}

TEST(RecsimConfig, FileWithOneSectionPerRecorder) {
  qor::test::TempDir dir;
  qor::test::WriteFileBytes(dir.File("sim.ini"),
                            "; two recorders\r\n[Boiler]\r\naddress=1\r\nkind=uhd\r\nchannels=2\r\n"
                            "ch1.name=Temperature\r\n\r\n[Line 2]\r\naddress=2\r\nkind=nhd0\r\nhistory=hist/2\r\n");
  const auto rs = LoadSimConfig(dir.File("sim.ini"));
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].Channels[0].Name, "Temperature");
  EXPECT_EQ(rs[1].Kind, TSimKind::Nhd0);
  EXPECT_EQ(rs[1].History, dir.File("hist/2"));  // beside the file, not the working folder

  // The first section is valid, yet one bad section fails the whole load, and the message names
  // it.
  qor::test::WriteFileBytes(dir.File("bad.ini"), "[A]\naddress=1\n[B]\naddress=x\n");
  try {
    LoadSimConfig(dir.File("bad.ini"));
    FAIL();
  } catch (const EQor& e) {
    EXPECT_NE(std::string(e.what()).find("[B]"), std::string::npos);
  }
  // A file without sections is an error, not an empty list.
  qor::test::WriteFileBytes(dir.File("empty.ini"), "; nothing\n");
  EXPECT_THROW(LoadSimConfig(dir.File("empty.ini")), EQor);
  EXPECT_THROW(LoadSimConfig(dir.File("missing.ini")), EQor);
}

TEST(RecsimConfig, FaultsSwitchedAtRunTime) {
  TSimFaults f = ParseFaults("split=2,chunks=4,gap=15", TSimFaults{});
  EXPECT_EQ(f.Split, 2);
  EXPECT_EQ(f.Chunks, 4);
  EXPECT_EQ(f.GapMs, 15);
  // The second argument is the starting set; passing f back in is what keeps split=2.
  f = ParseFaults("drop=5", f);
  EXPECT_EQ(f.Split, 2);  // earlier faults stay
  EXPECT_EQ(f.Drop, 5);
  EXPECT_TRUE(f.Any());
  EXPECT_FALSE(ParseFaults("off", f).Any());
  // A valid recorder key is still refused here, since only faults can change at run time.
  EXPECT_THROW(ParseFaults("channels=3", f), EQor);
  EXPECT_DOUBLE_EQ(ParseFaults("close=1,refuse=2.5", {}).Refuse, 2.5);
  EXPECT_THROW(ParseFaults("refuse=-1", {}), EQor);
}
