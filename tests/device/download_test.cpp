// History download end to end: two files of a simulated recorder's history are
// downloaded and equal their sources; a record information error ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "acq_rig.h"
#include "core/paths.h"
#include "core/text.h"
#include "device/download.h"
#include "doc/main_frame.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"
#include "sim_config.h"

namespace qor::test {
namespace {

// Records what the engine tells a window.
class TViewLog : public IHisDownloadView {
 public:
  void OnProgress(int aMsg, int aVal) override {
    if (aMsg == pgPos) positions.push_back(aVal);
  }
  void OnHint(int, const std::string& aText) override { hints.push_back(aText); }
  void OnFileList() override { ++lists; }
  void OnFileStart(int, const std::string& aFileName) override { started.push_back(aFileName); }
  void OnFinished() override { finished = true; }
  void OnEnded() override { ended = true; }
  void OnError(const std::string& aText) override { errors.push_back(aText); }

  int lists = 0;
  bool finished = false, ended = false;
  std::vector<int> positions;
  std::vector<std::string> hints, started, errors;
};

class TNoticeFrame : public IMainFrame {
 public:
  TNoticeFrame() { SetMainFrame(this); }
  ~TNoticeFrame() override { SetMainFrame(nullptr); }
  TRecDocMgr* ActiveDoc() const override { return nullptr; }
  void SetActiveDoc(TRecDocMgr*) override {}
  void UpdateActions() override {}
  void UpdateDocStatus() override {}
  void ShowNotice(const std::string& aText) override { notices.push_back(aText); }
  std::vector<std::string> notices;
};

struct DownloadCase {
  const char* what;
  bool uhd;
  TAcqRig::TLinkKind link;
};

class HistoryDownload : public ::testing::TestWithParam<DownloadCase> {
 protected:
  // Two history files of the recorder, A from t0 with rowsA rows and B a day later,
  // each with enough rows for several data blocks; a device on the simulator that
  // serves them, and the engine with the recorder's file list read.
  void Open(int rowsA) {
    const DownloadCase& c = GetParam();
    const std::string src = rig.Dir().File("recorder");
    ForceDirectories(src);
    ext = c.uhd ? ".UHD" : ".NHD";
    a = src + "/A" + ext;
    b = src + "/B" + ext;
    if (c.uhd) {
      WriteHistoryUhd(a, t0, rowsA);
      WriteHistoryUhd(b, t0 + 1.0, 60);
    } else {
      WriteHistoryNhd(a, t0, rowsA);
      WriteHistoryNhd(b, t0 + 1.0, 60);
    }
    spec = std::string("kind=") + (c.uhd ? "uhd" : "nhd1") + ",channels=2,history=" + src;
    // A serial line under a name of its own, so that it can be unplugged and plugged in again.
    if (c.link == TAcqRig::lkPty)
      rig.PlugLine({spec});
    else
      rig.StartSim({spec}, c.link);
    dev = &rig.MakeDevice("real.dat", 2);
    dl = std::make_unique<THisDownload>(dev, &view);
    dl->Update();
    ASSERT_TRUE(rig.RunUntil([&] { return view.lists > 0; })) << c.what;
    dl->SetHisDir(rig.Dir().File("down"));
  }

  // With aFaults on the recorder, a download made again (overwrite answered Yes)
  // ends unfinished after exactly three sends of its first request.
  void ExpectEndAfterThreeSends(const char* aFaults) {
    const DownloadCase& c = GetParam();
    rig.Sim().Bus().SetFaults(1, recsim::ParseFaults(aFaults, {}));
    rig.Prompts().PushAnswer(idYes);  // overwrite
    view.ended = view.finished = false;
    const uint64_t before = rig.Sim().Bus().Counters(1).Requests;
    ASSERT_TRUE(dl->Download());
    ASSERT_TRUE(rig.RunUntil([&] { return view.ended; })) << c.what;
    EXPECT_FALSE(view.finished);
    EXPECT_EQ(rig.Sim().Bus().Counters(1).Requests - before, 3u) << c.what;
    EXPECT_EQ(dev->Step(), qsStopped);
  }

  const ScopedTimeZone tz{"CET-1CEST,M3.5.0,M10.5.0/3"};
  const TDateTime t0 = EncodeDateTime(2026, 3, 2, 8, 0, 0);
  std::string spec, ext, a, b;
  TAcqRig rig;
  TNoticeFrame frame;
  TViewLog view;
  TQorDevice* dev = nullptr;
  std::unique_ptr<THisDownload> dl;
};

TEST_P(HistoryDownload, TwoFilesEqualTheirSources) {
  const DownloadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.uhd ? 400 : 3000));
  const auto files = dl->Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NEAR(files[0].FileBegin, t0, kOneMs);
  EXPECT_NEAR(files[1].FileEnd, t0 + 1.0 + 59 * kOneSecond, kOneMs);
  EXPECT_EQ(files[1].SaveFile, c.uhd ? "HistData1.uhd" : "HistData1.NHD");

  dl->SelectAll();
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.finished || view.ended; })) << c.what;
  ASSERT_TRUE(view.finished) << c.what;
  EXPECT_TRUE(view.errors.empty());
  ASSERT_EQ(view.started.size(), 2u);
  EXPECT_EQ(view.started[0], rig.Dir().File("down/HistData0") + ext);
  EXPECT_EQ(view.hints.back(), "Download is finished");
  EXPECT_EQ(view.positions.back(), 1000);
  for (int p : view.positions) EXPECT_LE(p, 1000);
  // NHD downloads mark their unit and record information at 10 and 20, after the
  // reset of the start.
  if (!c.uhd) {
    ASSERT_GE(view.positions.size(), 3u);
    EXPECT_EQ(std::vector<int>(view.positions.begin(), view.positions.begin() + 3), std::vector<int>({0, 10, 20}));
  }
  EXPECT_EQ(ReadFileBytes(view.started[0]), ReadFileBytes(a)) << c.what;
  EXPECT_EQ(ReadFileBytes(view.started[1]), ReadFileBytes(b)) << c.what;

  // Downloading again asks before overwriting; No ends the download there.
  rig.Prompts().PushAnswer(idNo);
  view.ended = view.finished = false;
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended; }));
  EXPECT_FALSE(view.finished);
  EXPECT_EQ(rig.Prompts().Questions().back().text, view.started[0] + "\nFile is exist, overwrite it?");
}

// A reply one byte short is refused and its request made again, as after a
// timeout: with every third reply short both files still equal their sources;
// with every reply short the download ends after three sends instead of waiting.
TEST_P(HistoryDownload, RefusedRepliesAreAskedAgain) {
  const DownloadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.uhd ? 200 : 1500));
  dl->SelectAll();
  rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("badlen=3", {}));
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.finished || view.ended; })) << c.what;
  ASSERT_TRUE(view.finished) << c.what;
  ASSERT_EQ(view.started.size(), 2u);
  EXPECT_EQ(ReadFileBytes(view.started[0]), ReadFileBytes(a)) << c.what;
  EXPECT_EQ(ReadFileBytes(view.started[1]), ReadFileBytes(b)) << c.what;
  EXPECT_GT(rig.Log().Count("RcvHis"), 0);

  ExpectEndAfterThreeSends("badlen=1");
}

// A range the recorder refuses ends the download with the recorder's reason, asked
// once: NHD recorders call a reversed range an end out of range.
TEST_P(HistoryDownload, RecordInformationErrorEndsItWithItsNotice) {
  const DownloadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(60));
  // The start after the end.
  dl->SetReadBegin(0, t0 + 30 * kOneSecond);
  dl->SetReadEnd(0, t0 + 10 * kOneSecond);
  dl->SelectAll();
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended; }));
  EXPECT_FALSE(view.finished);
  const std::string text =
      std::string("history record info: ") + (c.uhd ? "start time is after than end time!" : "end time out of range!");
  EXPECT_EQ(view.started.size(), 1u);  // the second file is not started
  // The unfinished file is neither under its final name nor left beside it.
  EXPECT_FALSE(FileExists(view.started[0]));
  EXPECT_FALSE(FileExists(view.started[0] + ".part"));
  ASSERT_FALSE(frame.notices.empty());
  EXPECT_EQ(frame.notices.back(), text);
  EXPECT_EQ(view.hints.back(), text);
  EXPECT_EQ(dev->Step(), qsStopped);
  EXPECT_EQ(rig.Log().Count("Send EnqRI"), 1);
}

// A recorder that closes the connection now and then: the link connects again and
// the request is made again, and both files still equal their sources. One that
// closes it at every reply ends the download after three sends instead of waiting
// for good.
TEST_P(HistoryDownload, AClosedConnectionIsMadeAgain) {
  const DownloadCase& c = GetParam();
  if (c.link != TAcqRig::lkTcp) GTEST_SKIP() << "TCP only";
  ASSERT_NO_FATAL_FAILURE(Open(c.uhd ? 400 : 3000));
  dl->SelectAll();
  rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("close=4", {}));
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.finished || view.ended; })) << c.what;
  ASSERT_TRUE(view.finished) << c.what;
  EXPECT_GT(rig.Log().Count("Comm is disconnected."), 0);
  EXPECT_EQ(ReadFileBytes(view.started[0]), ReadFileBytes(a)) << c.what;
  EXPECT_EQ(ReadFileBytes(view.started[1]), ReadFileBytes(b)) << c.what;

  // Three sends of the first request: the end comes within three reply timeouts.
  ExpectEndAfterThreeSends("close=1");
}

// A recorder away for a moment midway (restarting: it closes the connection and
// refuses connections; a serial adapter unplugged and plugged in again) that is
// back within the reply timeouts of the tries loses no download: both files still
// equal their sources.
TEST_P(HistoryDownload, ARecorderAwayForAMomentIsWaitedFor) {
  const DownloadCase& c = GetParam();
  // Enough rows that the download is still running when the line is unplugged.
  ASSERT_NO_FATAL_FAILURE(Open(c.uhd ? 8000 : 3000));
  rig.Port().SetTimeout(2500);
  dl->SelectAll();
  const milliseconds away(1000);
  if (c.link == TAcqRig::lkTcp) {
    // The connection is closed at the sixth reply of the download ("every k-th"
    // counts the recorder's replies from its start).
    const uint64_t k = rig.Sim().Bus().Counters(1).Answered + 6;
    rig.Sim().Bus().SetFaults(
        1, recsim::ParseFaults(
               Format("close=%llu,refuse=%g", static_cast<unsigned long long>(k), away.count() / 1000.0), {}));
    ASSERT_TRUE(dl->Download());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Log().Has("Comm is disconnected.") || view.ended || view.finished; }))
        << c.what;
    rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("off", {}));
    ASSERT_TRUE(rig.Log().Has("Comm is disconnected.")) << c.what;
  } else {
    ASSERT_TRUE(dl->Download());
    ASSERT_TRUE(rig.RunUntil([&] { return !view.started.empty() || view.ended; })) << c.what;
    rig.UnplugLine();
    rig.RunFor(away);
    rig.PlugLine({spec});
  }
  ASSERT_TRUE(rig.RunUntil([&] { return view.finished || view.ended; })) << c.what;
  if (c.link == TAcqRig::lkPty) {
    EXPECT_TRUE(rig.Log().Has("serial line lost")) << "unplugged after the download";
  }
  EXPECT_TRUE(view.finished) << c.what;
  EXPECT_FALSE(view.ended) << c.what;
  ASSERT_EQ(view.started.size(), 2u) << c.what;
  EXPECT_EQ(ReadFileBytes(view.started[0]), ReadFileBytes(a)) << c.what;
  EXPECT_EQ(ReadFileBytes(view.started[1]), ReadFileBytes(b)) << c.what;
}

// A download that ends early (the recorder falls silent midway) leaves a file
// whose header counts only the rows it holds, each equal to its source row; the
// rows it never got are not made up.
TEST_P(HistoryDownload, AnEarlyEndCountsOnlyTheRowsWritten) {
  const DownloadCase& c = GetParam();
  const int rows = c.uhd ? 3000 : 6000;
  ASSERT_NO_FATAL_FAILURE(Open(rows));
  dl->SetChecked(0, true);
  // The unit, record and channel information, then a few data blocks.
  rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("stopafter=8", {}));
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended || view.finished; })) << c.what;
  ASSERT_FALSE(view.finished);
  ASSERT_EQ(view.started.size(), 1u);
  auto got = OpenRecord(view.started[0]);
  auto src = OpenRecord(a);
  ASSERT_TRUE(got && src);
  EXPECT_GT(got->RowCount(), 0);
  EXPECT_LT(got->RowCount(), rows);
  const int n = got->ChanNum();
  const uint64_t end = c.uhd ? TUhdFile::RowOffset(n, got->RowCount()) : TNhdFile::RowOffset(n, got->RowCount());
  EXPECT_LE(end, static_cast<uint64_t>(std::filesystem::file_size(view.started[0])));
  for (int r = 0; r < got->RowCount(); ++r) {
    for (int ch = 0; ch < n; ++ch) {
      const double v = got->GetChPts(r, ch)->Value, w = src->GetChPts(r, ch)->Value;
      ASSERT_EQ(v, w) << "row " << r << " channel " << ch;
    }
  }

  // Downloaded again over it, and the recorder falls silent before any row: the
  // file stays as it was, with nothing left beside it.
  const auto before = ReadFileBytes(view.started[0]);
  rig.Sim().Bus().SetFaults(1, recsim::ParseFaults("stopafter=2", {}));
  rig.Prompts().PushAnswer(idYes);  // overwrite
  view.ended = view.finished = false;
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended || view.finished; })) << c.what;
  EXPECT_FALSE(view.finished);
  EXPECT_EQ(ReadFileBytes(view.started[0]), before);
  EXPECT_FALSE(FileExists(view.started[0] + ".part"));
}

// A download over an existing file replaces it only when it is complete: stopped
// by the user midway, or cut off by a recorder that falls silent, it leaves the
// old file as it was and nothing beside it.
TEST_P(HistoryDownload, AFileItReplacesStaysWholeUntilTheDownloadIsComplete) {
  const DownloadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.uhd ? 3000 : 6000));
  dl->SetChecked(0, true);
  const std::string target = dl->SavePath(dl->Files()[0]);
  ForceDirectories(ExtractFileDir(target));
  std::filesystem::copy_file(b, target);
  const auto old = ReadFileBytes(target);
  const auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ExtractFileDir(target)))
      names.push_back(e.path().filename().string());
    return names;
  };
  const std::vector<std::string> alone{ExtractFileName(target)};

  struct Ending {
    const char* what;
    const char* faults;  // the recorder's faults, or "" for a stop by the user
  } endings[] = {{"stopped by the user", ""}, {"recorder falls silent", "stopafter=8"}};
  for (const Ending& e : endings) {
    SCOPED_TRACE(std::string(c.what) + ", " + e.what);
    view.ended = view.finished = false;
    view.positions.clear();
    if (*e.faults) rig.Sim().Bus().SetFaults(1, recsim::ParseFaults(e.faults, {}));
    rig.Prompts().PushAnswer(idYes);  // overwrite
    ASSERT_TRUE(dl->Download());
    if (*e.faults) {
      ASSERT_TRUE(rig.RunUntil([&] { return view.ended || view.finished; }));
    } else {
      // Several data blocks in: rows are written.
      ASSERT_TRUE(rig.RunUntil([&] { return view.positions.size() > 6 || view.ended || view.finished; }));
      ASSERT_FALSE(view.ended || view.finished);
      dl->Stop(true);
      ASSERT_TRUE(rig.RunUntil([&] { return view.ended; }));
    }
    EXPECT_FALSE(view.finished);
    EXPECT_TRUE(ReadFileBytes(target) == old);
    EXPECT_EQ(folder(), alone);
    rig.Sim().Bus().SetFaults(1, recsim::TSimFaults{});
  }

  // Complete, it takes the place of the old file.
  view.ended = view.finished = false;
  rig.Prompts().PushAnswer(idYes);
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended || view.finished; }));
  ASSERT_TRUE(view.finished);
  EXPECT_TRUE(ReadFileBytes(target) == ReadFileBytes(a));
  EXPECT_EQ(folder(), alone);
}

// A save name as long as a file name may be (255 bytes, here in Chinese) is
// downloaded under it: the temporary name it is written under fits as well.
TEST_P(HistoryDownload, ANameOfTheLongestLengthIsDownloaded) {
  const DownloadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.uhd ? 400 : 3000));
  std::string name = "ab";
  while (name.size() + 3 + 4 <= 255) name += "\xE6\xB6\xB2";  // 液, to 251 bytes with the extension's 4
  ASSERT_EQ(name.size() + 4, 255u);
  dl->ApplySaveName(name, false, 0);
  dl->SetChecked(0, true);
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended || view.finished; }));
  ASSERT_TRUE(view.finished) << c.what;
  ASSERT_EQ(view.started.size(), 1u);
  EXPECT_EQ(ExtractFileName(view.started[0]).size(), 255u);
  EXPECT_TRUE(ReadFileBytes(view.started[0]) == ReadFileBytes(a)) << c.what;
}

// A complete download whose name cannot be taken (a folder holds it) is not
// reported finished: the download ends with the reason and leaves nothing beside.
TEST_P(HistoryDownload, ANameThatCannotBeTakenEndsTheDownload) {
  ASSERT_NO_FATAL_FAILURE(Open(60));
  dl->SetChecked(0, true);
  const std::string target = dl->SavePath(dl->Files()[0]);
  ForceDirectories(target);
  WriteFileBytes(target + "/kept", "x");
  ASSERT_TRUE(dl->Download());
  ASSERT_TRUE(rig.RunUntil([&] { return view.ended || view.finished; }));
  EXPECT_FALSE(view.finished);
  ASSERT_FALSE(frame.notices.empty());
  EXPECT_EQ(frame.notices.back(), "The downloaded file cannot be saved as " + target);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ExtractFileDir(target)))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{ExtractFileName(target)});
  EXPECT_EQ(ReadFileBytes(target + "/kept"), std::vector<unsigned char>{'x'});
}

INSTANTIATE_TEST_SUITE_P(Kinds, HistoryDownload,
                         ::testing::Values(DownloadCase{"NHD over TCP", false, TAcqRig::lkTcp},
                                           DownloadCase{"UHD over a pty", true, TAcqRig::lkPty}),
                         [](const auto& info) { return CaseName(info.param.what); });

// The download records nothing live but starts the device afresh, which empties the
// real-data file: a live recording whose saving was cancelled is offered again first.
TEST(HistoryDownload, UnsavedLiveDataIsOfferedFirst) {
  TAcqRig rig;
  SetProgramLocation("", rig.Dir().Path());
  rig.StartSim({"kind=uhd,channels=2,shape=const,value=5"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("", 2);
  rig.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Rows() >= 2; }));
  rig.Prompts().PushAnswer(idYes);
  rig.Prompts().PushFileName("");  // the file dialog is cancelled
  rig.Stop();
  ASSERT_FALSE(dev.Saved());
  const auto recorded = ReadFileBytes(rig.Dir().File("RealData"));

  rig.Prompts().PushAnswer(idYes);
  rig.Prompts().PushFileName(rig.Dir().File("kept"));
  TViewLog view;
  {
    THisDownload dl(&dev, &view);
    int asked = 0;
    for (const auto& q : rig.Prompts().Questions()) asked += q.text == "Do you want to save the real data?";
    EXPECT_EQ(asked, 2);
  }
  EXPECT_EQ(ReadFileBytes(rig.Dir().File("kept.UHD")), recorded);
  SetProgramLocation("");
}

TEST(HistoryDownload, ReadRangeIsKeptWithinTheFile) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=2"}, TAcqRig::lkTcp);
  TQorDevice& dev = rig.MakeDevice("real.dat", 2);
  TViewLog view;
  THisDownload dl(&dev, &view);
  dev.SetFiles({TDevFileInfo{false, 10.0, 11.0, 10.0, 11.0, "x"}});
  EXPECT_EQ(dl.SetReadBegin(0, 9.5), 10.0);
  EXPECT_EQ(dl.SetReadEnd(0, 12.0), 11.0);
  EXPECT_EQ(dl.SetReadBegin(0, 10.25), 10.25);
  EXPECT_EQ(THisDownload::CleanSaveName(" a/b "), "a b");
  EXPECT_EQ(THisDownload::CleanSaveName(" /:* "), "");
  dev.SetFiles(std::vector<TDevFileInfo>(3));
  dl.ApplySaveName("a b", true, -1);
  const auto files = dl.Files();
  EXPECT_EQ(files[2].SaveFile, "a b2.UHD");
  // Nothing ticked: straight to the end with the bar full.
  ASSERT_TRUE(dl.Download());
  EXPECT_TRUE(view.finished);
  EXPECT_EQ(view.positions.back(), 1000);
}

}  // namespace
}  // namespace qor::test
