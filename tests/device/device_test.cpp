// The acquisition on its own: thread rules, real-data file names, the question to
// save the real data, and a recording continued after its port was closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "acq_rig.h"
#include "core/app_log.h"
#include "core/app_state.h"
#include "core/datetime.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/fault_point.h"
#include "core/paths.h"
#include "core/text.h"
#include "doc/rec_doc_mgr.h"

namespace qor::test {
namespace {

// Writes to the files whose names start with aPrefix fail as on a full disk while
// the disk is full (through the write fault point of TAsyncFile).
class TFullDisk {
 public:
  explicit TFullDisk(const std::string& aPrefix) : point_("write " + aPrefix) {
    SetFaultHook([this](const std::string& aPoint) {
      if (full_ && aPoint.rfind(point_, 0) == 0) throw EOSError(ENOSPC, "No space left on device");
    });
  }
  ~TFullDisk() { SetFaultHook(nullptr); }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;
  void SetFull(bool aFull) { full_ = aFull; }

 private:
  const std::string point_;
  std::atomic<bool> full_{false};
};

TEST(QorDevice, StepsOnTheLinkerThreadEventsOnTheMainThread) {
  TAcqRig rig;
  rig.StartScript([](const TPdu&) { return std::nullopt; });
  TQorDevice& dev = rig.MakeDevice("threads.dat", 2);
  rig.Start();
  try {
    dev.ExecCmd(qsUnitInfo);
    ADD_FAILURE() << "ExecCmd ran on the main thread";
  } catch (const EQor& e) {
    EXPECT_STREQ(e.what(), "ExecCmd in MainThread!");
  }
  std::string error;
  std::thread([&] {
    try {
      dev.ExecEvt(qeSampling);
    } catch (const EQor& e) {
      error = e.what();
    }
  }).join();
  EXPECT_EQ(error, "ExecEvt not in MainThread!");
}

// A new real-data file whose name cannot be taken (a folder of that name is in the
// way) is written on under its temporary name: when the acquisition ends its rows
// stay there, as they would under the name, instead of going with a file that
// never got a row. The next recording under the same name starts afresh in the
// temporary file only after moving those rows to a name of their own beside it.
TEST(QorDevice, RowsThatCouldNotTakeTheirNameAreKept) {
  TempDir keep;
  const std::string name = keep.File("blocked.UHD");
  ASSERT_TRUE(ForceDirectories(name + "/inside"));
  const auto record = [&](const char* value) {
    TAcqRig rig;
    rig.StartSim({std::string("kind=uhd,channels=3,shape=const,ch2.value=") + value}, TAcqRig::lkTcp);
    rig.MakeDevice(name, 2);
    rig.Start();
    EXPECT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
    rig.Stop();
    EXPECT_TRUE(rig.Log().Has("Cannot rename"));
    return rig.Rows();
  };
  const auto expectRows = [](const std::string& aFile, int aRows, double aValue) {
    auto rec = OpenRecord(aFile);
    ASSERT_TRUE(rec) << aFile;
    ASSERT_EQ(rec->RowCount(), aRows) << aFile;
    for (int r = 0; r < aRows; ++r) EXPECT_NEAR(rec->GetChPts(r, 1)->Value, aValue, 1e-9) << aFile << " row " << r;
  };
  const int first = record("95");
  ASSERT_GE(first, 2);
  ASSERT_TRUE(FileExists(name + ".part"));
  expectRows(name + ".part", first, 95.0);

  const int second = record("42");
  ASSERT_GE(second, 2);
  expectRows(name + ".part", second, 42.0);
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(keep.Path()))
    if (e.path().filename().string().rfind("blocked_", 0) == 0) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u) << "the first recording's rows under a name of their own";
  EXPECT_EQ(ExtractFileExt(kept[0]), ".UHD");
  expectRows(kept[0], first, 95.0);

  // Rows that cannot be moved aside either (folders in the way of the names they
  // would take) stop the next start: starting afresh would empty them.
  TDateTime t = Now();
  for (int i = 0; i < 30; ++i, t += kOneSecond) {
    const TDateTimeParts d = DecodeDateTime(t);
    ASSERT_TRUE(ForceDirectories(keep.File(
        Format("blocked_%.4d%.2d%.2d_%.2d%.2d%.2d.UHD/inside", d.year, d.month, d.day, d.hour, d.minute, d.second))));
  }
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=3,shape=const,ch2.value=7"}, TAcqRig::lkTcp);
  rig.MakeDevice(name, 2);
  try {
    rig.Start();
    ADD_FAILURE() << "started over rows it could not keep";
  } catch (const EQor& e) {
    EXPECT_NE(std::string(e.what()).find(Format("The %d rows of %s.part could not be kept", second, name.c_str())),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(rig.Dev().Active());
  expectRows(name + ".part", second, 42.0);
}

// Two copies of the program on one folder (a second one started with -s) name the
// same real-data file. While the first holds it, the second neither moves nor
// empties it, and its start is refused with the reason: the first's recording goes
// on whole. Once the first lets go, the name is free again.
TEST(QorDevice, ARealDataFileInUseIsLeftToItsHolder) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=3,shape=const,ch2.value=95"}, TAcqRig::lkTcp);
  const std::string name = rig.Dir().File("RealData");
  TQorDevice& first = rig.MakeDevice(name, 2);
  TModbusLinker& firstPort = rig.Port();
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return first.RealDoc()->Data()->RowCount() >= 2; }));

  // Made while the first records: it does not open the file.
  TQorDevice& second = rig.MakeDevice(name, 2);
  EXPECT_FALSE(second.RealDoc());
  try {
    rig.Port().SetActive(true);
    ADD_FAILURE() << "the second started";
  } catch (const EQor& e) {
    EXPECT_NE(std::string(e.what()).find(name + " is in use by another running copy"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(rig.Port().Active());
  EXPECT_FALSE(second.Active());
  EXPECT_FALSE(second.RealDoc());

  const int had = first.RealDoc()->Data()->RowCount();
  ASSERT_TRUE(rig.RunUntil([&] { return first.RealDoc()->Data()->RowCount() >= had + 2; }));
  firstPort.SetActive(false);
  rig.RunFor(milliseconds(0));
  const int rows = first.RealDoc()->Data()->RowCount();
  auto rec = OpenRecord(name);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->RowCount(), rows);
  for (int r = 0; r < rows; ++r) {
    EXPECT_NEAR(rec->GetChPts(r, 1)->Value, 95.0, 1e-9) << "row " << r;
    if (r > 0) {
      EXPECT_NEAR((rec->RowTime(r) - rec->RowTime(r - 1)) * kSecPerDay, 1.0, 0.5) << "row " << r;
    }
  }

  // The name is free once its holder lets go of its file.
  rig.Tree().DelDevice(&first);
  rig.Port().SetActive(true);
  EXPECT_TRUE(second.Active());
  EXPECT_TRUE(second.RealDoc());
}

// Rows that cannot be written (a full disk) are told to the user once, and their
// slots become break rows as soon as rows can be written again, so that an NHD
// file's rows keep their places (and with them their times). The next row used to
// take the place after the lost one, which left a row of zero words (invented
// values at the bottom of each scale) in the file.
TEST(QorDevice, RowsThatCannotBeWrittenBecomeBreakRowsOnceTheyCanAgain) {
  TAcqRig rig;
  rig.StartSim({"kind=nhd1,channels=2,shape=const,value=42"}, TAcqRig::lkTcp);
  const std::string name = rig.Dir().File("full.NHD");
  TQorDevice& dev = rig.MakeDevice(name, 1);
  TFullDisk disk(name);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 3; }));
  const int before = rig.Rows();
  disk.SetFull(true);
  ASSERT_TRUE(rig.RunUntil([&] { return dev.SaveFailures() >= 3; }));
  disk.SetFull(false);
  const int failed = dev.SaveFailures();
  EXPECT_EQ(rig.Rows(), before);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= before + failed + 3; }));
  rig.Stop();

  int told = 0;
  for (const auto& q : rig.Prompts().Questions())
    told += q.text.find("The real data cannot be saved") != std::string::npos;
  EXPECT_EQ(told, 1);
  auto rec = OpenRecord(name);
  ASSERT_TRUE(rec);
  ASSERT_GE(rec->RowCount(), before + failed + 3);
  for (int r = 0; r < rec->RowCount(); ++r) {
    const bool lost = r >= before && r < before + failed;
    for (int c = 0; c < 2; ++c) {
      const TChPointU& pt = *rec->GetChPts(r, c);
      EXPECT_EQ((pt.status & kBreakBit) != 0, lost) << "row " << r << " channel " << c;
      if (!lost) {
        EXPECT_NEAR(pt.Value, 42.0, 0.01) << "row " << r << " channel " << c;
      }
    }
  }
}

// A start whose file cannot be written (a full disk from its header on, or from its
// first row on) leaves nothing: no file under the name and no temporary file beside
// it. An empty FILE.part used to stay behind.
TEST(QorDevice, AStartThatCannotWriteLeavesNothing) {
  for (const bool fromHeader : {true, false}) {
    const char* what = fromHeader ? "from the header on" : "from the first row on";
    TAcqRig rig;
    rig.StartSim({"kind=uhd,channels=2,shape=const,value=42"}, TAcqRig::lkTcp);
    const std::string name = rig.Dir().File("nospace.UHD");
    TQorDevice& dev = rig.MakeDevice(name, 2);
    TFullDisk disk(name);
    disk.SetFull(fromHeader);
    try {
      rig.Start();
    } catch (const std::exception& e) {
      EXPECT_TRUE(fromHeader) << what << ": " << e.what();
    }
    if (!fromHeader) {
      ASSERT_TRUE(rig.RunUntil([&] { return dev.SyncOk(); })) << what;
      disk.SetFull(true);
      ASSERT_TRUE(rig.RunUntil([&] { return dev.SaveFailures() >= 1; })) << what;
    }
    rig.Stop();
    EXPECT_EQ(rig.Rows(), 0) << what;
    EXPECT_FALSE(FileExists(name)) << what;
    EXPECT_FALSE(FileExists(name + ".part")) << what;
  }
}

// A full disk stops the rows of every device at once: the user is told in one box,
// not in one per recorder stacked on each other.
TEST(QorDevice, RowsOfManyDevicesThatCannotBeWrittenAreToldInOneBox) {
  // A box that stays open a while, as a modal one does: the program goes on meanwhile.
  class TOpenBoxes : public TScriptedPrompts {
   public:
    int MessageBox(const std::string& text, const std::string& caption, int flags) override {
      ++boxes;
      DefaultEventLoop().RunFor(milliseconds(2500));
      return TScriptedPrompts::MessageBox(text, caption, flags);
    }
    int boxes = 0;
  } prompts;
  TAcqRig rig;
  rig.StartSim({"kind=nhd1,channels=2,shape=const,value=42"}, TAcqRig::lkTcp);
  TQorDevice& a = rig.MakeDevice("a.NHD", 1);
  TModbusLinker& portA = rig.Port();
  TQorDevice& b = rig.MakeDevice("b.NHD", 1);
  TFullDisk disk(rig.Dir().File(""));
  portA.SetActive(true);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return a.SaveIdx() >= 2 && b.SaveIdx() >= 2; }));
  SetUserPrompts(&prompts);
  disk.SetFull(true);
  const bool bothFailed = rig.RunUntil([&] { return a.SaveFailures() >= 3 && b.SaveFailures() >= 3; });
  disk.SetFull(false);
  portA.SetActive(false);
  rig.Stop();
  SetUserPrompts(&rig.Prompts());
  ASSERT_TRUE(bothFailed);
  EXPECT_EQ(prompts.boxes, 1);
}

TEST(QorDevice, RealDataFilesOfMultiDeviceOperation) {
  TAcqRig rig;
  AppIni().WriteString("ExeSet", "DataPath", rig.Dir().File("data/"));
  AppState().MultiDeviceMode = true;
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TModbusLinker>(&tree));
  port->SetName("P2");
  auto owned = std::make_unique<TQorDevice>(port);
  TQorDevice& dev = *owned;
  tree.AddDevice(port, std::move(owned));
  dev.SetName("D1");
  dev.SetFileKind(1);
  dev.InitLink();
  const std::string first = dev.RealDoc()->Data()->FileName();
  dev.InitLink();
  const std::string second = dev.RealDoc()->Data()->FileName();
  AppState().MultiDeviceMode = false;
  const std::regex pattern(rig.Dir().File("data/P2/D1/D1_") + R"(\d{8}_\d{6}\.NHD)");
  EXPECT_TRUE(std::regex_match(first, pattern)) << first;
  EXPECT_TRUE(std::regex_match(second, pattern)) << second;
  // Two starts within a second never share a file.
  EXPECT_NE(first, second);
  // A new file is written beside its name until its first row: a start that saved
  // no row leaves nothing behind.
  EXPECT_FALSE(FileExists(first));
  EXPECT_FALSE(FileExists(first + ".part"));

  // With LoadLast the device keeps its last file and continues it after its rows.
  AppState().MultiDeviceMode = true;
  tree.SetLoadLast(true);
  dev.InitLink();
  const std::string kept = dev.RealDoc()->Data()->FileName();
  TUnitInfo u{};
  u.ChanNum = 1;
  u.RecInterval = 1;
  dev.RealDoc()->Data()->SetUnitInfo(u);
  TChanInfo c{};
  c.LineX = 1;
  dev.RealDoc()->Data()->SetChanInfo(0, c);
  TDataBlock row(1, 1);
  for (int r = 0; r < 3; ++r) dev.RealDoc()->Data()->WriteRow(r, row);
  dev.InitLink();
  AppState().MultiDeviceMode = false;
  EXPECT_EQ(dev.LastFile(), kept);
  EXPECT_EQ(dev.RealDoc()->Data()->FileName(), kept);
  EXPECT_EQ(dev.RealDoc()->Data()->RowCount(), 3);
  EXPECT_EQ(dev.SaveIdx(), 3);
  EXPECT_TRUE(tree.Modified());
}

TEST(QorDevice, StoppingAsksOnceToSaveTheRealData) {
  TAcqRig rig;
  SetProgramLocation("", rig.Dir().Path());
  rig.StartSim({"kind=uhd,channels=2,shape=const,value=5"}, TAcqRig::lkTcp);
  // No file of its own: single-device operation records into "RealData".
  TQorDevice& dev = rig.MakeDevice("", 2);
  EXPECT_EQ(dev.RealDoc()->Data()->FileName(), rig.Dir().File("RealData"));
  for (int run = 0; run < 2; ++run) {
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 1; }));
    if (run == 0) {
      rig.Prompts().PushAnswer(idNo);
    } else {
      rig.Prompts().PushAnswer(idYes);
      rig.Prompts().PushFileName(rig.Dir().File("kept.dat"));
    }
    rig.Stop();
    // Offline, asked once; a further stop does not ask again.
    dev.SetActive(false);
    dev.CheckIsSaved();
    int asked = 0;
    for (const auto& q : rig.Prompts().Questions()) asked += q.text == "Do you want to save the real data?";
    ASSERT_EQ(asked, run + 1);
    EXPECT_TRUE(dev.Saved());
  }
  // Saved under the chosen name with the kind's extension.
  EXPECT_EQ(ReadFileBytes(rig.Dir().File("kept.UHD")), ReadFileBytes(rig.Dir().File("RealData")));
  // The file dialog proposed the recorder's name and the recording's start.
  const TDateTimeParts start = DecodeDateTime(dev.RealDoc()->Data()->StartTime());
  const std::string proposed = IncludeTrailingPathDelimiter(GetDataPath()) +
                               Format("SIM1_%.4d%.2d%.2d_%.2d%.2d%.2d.UHD", start.year, start.month, start.day,
                                      start.hour, start.minute, start.second);
  bool offered = false;
  for (const auto& q : rig.Prompts().Questions()) offered |= q.text == proposed;
  EXPECT_TRUE(offered) << proposed;
  SetProgramLocation("");
}

// RealData that could not take its name (a folder of that name in the program
// folder) holds its rows under the temporary name: saving the real data saves those.
TEST(QorDevice, SavingRealDataThatCouldNotTakeItsNameSavesItsRows) {
  TAcqRig rig;
  SetProgramLocation("", rig.Dir().Path());
  ASSERT_TRUE(ForceDirectories(rig.Dir().File("RealData/inside")));
  rig.StartSim({"kind=uhd,channels=2,shape=const,value=5"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("", 2);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
  rig.Prompts().PushAnswer(idYes);
  rig.Prompts().PushFileName(rig.Dir().File("kept.dat"));
  rig.Stop();
  dev.SetActive(false);
  dev.CheckIsSaved();
  EXPECT_TRUE(dev.Saved());
  auto rec = OpenRecord(rig.Dir().File("kept.UHD"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->RowCount(), rig.Rows());
  EXPECT_GE(rec->RowCount(), 2);

  // Saved again over an existing file (File > Save does the same): replaced whole,
  // through a temporary name that does not stay; a target that cannot be written
  // says which and why.
  test::WriteFileBytes(rig.Dir().File("old.UHD"), "old");
  std::string error;
  EXPECT_TRUE(dev.SaveRealDataAs(rig.Dir().File("old.UHD"), error)) << error;
  rec = OpenRecord(rig.Dir().File("old.UHD"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->RowCount(), rig.Rows());
  for (const auto& e : std::filesystem::directory_iterator(rig.Dir().Path()))
    EXPECT_NE(e.path().filename().string().rfind(".old.UHD.", 0), 0u) << "left behind: " << e.path();
  EXPECT_FALSE(dev.SaveRealDataAs(rig.Dir().File("none/x.UHD"), error));
  EXPECT_EQ(error.rfind(rig.Dir().File("none/x.UHD") + "\n", 0), 0u) << error;
  SetProgramLocation("");
}

// A continued file goes on after its last row: the slots missed offline are break
// rows, the start stays where it was (NHD rows are timed from it) and nothing
// recorded is lost, in either file kind.
TEST(QorDevice, AResumedRecordingFillsTheMissedSlots) {
  for (const char* name : {"resumed.UHD", "resumed.NHD"}) {
    SCOPED_TRACE(name);
    const bool nhd = std::string(name).ends_with("NHD");
    TAcqRig rig;
    rig.StartSim({"kind=uhd,channels=2,shape=const,value=5"}, TAcqRig::lkTcp);
    TQorDevice& dev = rig.MakeDevice(name, nhd ? 1 : 2);
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
    rig.Stop();
    const int before = rig.Rows();
    const TDateTime firstRow = dev.RealDoc()->Data()->RowTime(0);
    rig.RunFor(milliseconds(3600));
    dev.SetResume(true);
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= before + 5; }));
    const TDateTime stopped = Now();
    const std::string file = dev.RealDoc()->Data()->FileName();
    rig.Stop();

    auto rec = OpenRecord(file);
    ASSERT_TRUE(rec);
    // NHD headers keep whole seconds.
    EXPECT_NEAR(rec->RowTime(0), firstRow, kOneSecond);
    EXPECT_NEAR(rec->StartTime(), firstRow, kOneSecond);
    // One row per slot, offline ones included: the last row is the slot just
    // saved, neither in the future (a new start) nor slots behind (no fill).
    EXPECT_NEAR(rec->RowTime(rec->RowCount() - 1), stopped, 2 * kOneSecond);
    int filled = 0;
    for (int r = 1; r < rec->RowCount(); ++r) {
      const double gap = (rec->RowTime(r) - rec->RowTime(r - 1)) * kSecPerDay;
      EXPECT_NEAR(gap, 1.0, 0.5) << "row " << r;
      if (rec->GetChPts(r, 0)->status & kBreakBit) ++filled;
    }
    // About three and a half slots went by offline, marked as breaks in either kind
    // (an NHD real-data file is written on the scale that has a break value).
    EXPECT_GE(filled, 2);
    EXPECT_LE(filled, 5);
    // Never more rows than slots since the first.
    EXPECT_LE(rec->RowCount(), static_cast<int>((stopped - firstRow) * kSecPerDay) + 2);
    const double first = rec->GetChPts(0, 0)->Value, last = rec->GetChPts(rec->RowCount() - 1, 0)->Value;
    // NHD keeps values on its raw grid.
    EXPECT_NEAR(first, 5.0, 0.05);
    EXPECT_NEAR(last, 5.0, 0.05);
  }
}

// A continued file that the recorder's channel layout no longer fits (it was
// configured anew while offline) stays as it is; the recording goes on in a timed
// file beside it.
TEST(QorDevice, AFileOfAnotherLayoutIsKeptAndANewOneStarted) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=2,shape=const,value=5"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("named.UHD", 2);
  const std::string name = rig.Dir().File("named.UHD");
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
  rig.Stop();
  const auto recorded = ReadFileBytes(name);

  rig.StartSim({"kind=uhd,channels=3,shape=const,value=7"}, TAcqRig::lkTcp);
  dev.SetResume(true);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return dev.RealDoc()->Data()->FileName() != name && rig.Rows() >= 2; }));
  const std::string now = dev.RealDoc()->Data()->FileName();
  rig.Stop();
  EXPECT_EQ(ReadFileBytes(name), recorded);
  EXPECT_TRUE(now.starts_with(rig.Dir().File("named_"))) << now;
  EXPECT_TRUE(now.ends_with(".UHD")) << now;
  auto rec = OpenRecord(now);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->ChanNum(), 3);
  EXPECT_NEAR(rec->GetChPts(0, 2)->Value, 7.0, 1e-9);
}

}  // namespace
}  // namespace qor::test
