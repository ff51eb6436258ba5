// The document core: the list of documents, views and their slots, the default
// time window, device events and live rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/prompts.h"
#include "core/text.h"
#include "doc/child_view.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/nhd_file.h"
#include "test_support.h"

namespace qor::test {
namespace {

// A view that records what its document hands it.
class TProbeView : public TChildView {
 public:
  TProbeView(TRecDocMgr* aDoc, TChildViewKind aKind, std::vector<std::string>* aTrace)
      : TChildView(aDoc), FTrace(aTrace) {
    FKind = aKind;
    FClassName = "TProbeView";
  }
  void ExecEvt(int aEvt) override { FTrace->push_back(Format("%d evt %d", FKind, aEvt)); }
  void WriteRow(int aRow, const TDataBlock& aData) override {
    FTrace->push_back(Format("%d row %d %.1f", FKind, aRow, aData.ChRow(0)->cp[0].Value));
  }

 private:
  std::vector<std::string>* FTrace;
};

class DocMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    SetViewFactory(
        [this](TRecDocMgr* aDoc, TChildViewKind aKind) -> TChildView* { return new TProbeView(aDoc, aKind, &trace); });
  }
  void TearDown() override { SetViewFactory(nullptr); }

  // An NHD file of one channel (scale 0..100) from `start`, `seconds` long.
  std::string WriteFile(const std::string& name, TDateTime start, int seconds, int rows, int interval = 1) {
    const std::string path = dir.File(name);
    TNhdFile f(path, false);
    f.WriteRealData();
    TUnitInfo u{};
    SetAnsiField("NHD", u.FileType);
    u.ChanNum = 1;
    u.RecInterval = static_cast<uint16_t>(interval);
    f.SetUnitInfo(u);
    TChanInfo c{};
    c.Limit.Range = 1000;
    c.Low_point = c.Range_point = 1;
    c.Point = 1;
    c.LineX = 1;
    f.SetChanInfo(0, c);
    TDataBlock row(1, 1);
    for (int r = 0; r < rows; ++r) {
      row.ChRow(0)->cp[0].Value = r;
      f.WriteRow(r, row);
    }
    TRecInfo ri = f.RecInfo();
    ri.StartTime = EncodeTimeMark(start);
    ri.EndTime = EncodeTimeMark(start + seconds * kOneSecond);
    f.SetRecInfo(ri);
    return path;
  }

  TRecDocMgr* Open(const std::string& path) {
    auto* doc = new TRecDocMgr(path, hfkAuto, true);
    doc->Data()->LoadFileInfo(true);
    return doc;
  }

  TempDir dir;
  std::vector<std::string> trace;
  const TDateTime t0 = EncodeDateTime(2026, 1, 5, 8, 0, 0);
};

TEST_F(DocMgr, FindDocComparesCanonicalPathsExactly) {
  const std::string path = WriteFile("Hist.NHD", t0, 10, 10);
  TRecDocMgr* doc = Open(path);
  // File names are case-sensitive here: another spelling is another file, while
  // another path to the same file finds its document.
  EXPECT_EQ(FindDoc(dir.File("HIST.nhd")), nullptr);
  EXPECT_EQ(FindDoc(dir.File("./Hist.NHD")), doc);
  EXPECT_EQ(FindDoc(dir.File("other.NHD")), nullptr);
  delete doc;
  EXPECT_EQ(FindDoc(path), nullptr);
}

TEST_F(DocMgr, AHistoryDocumentLivesWhileItHasAView) {
  TRecDocMgr* doc = Open(WriteFile("a.NHD", t0, 10, 10));
  TChildView* trend = doc->TrendView();
  TChildView* grid = doc->GridView();
  ASSERT_NE(trend, nullptr);
  EXPECT_EQ(doc->TrendView(), trend);  // created once
  EXPECT_EQ(trend->Kind(), cvkTrend);
  EXPECT_EQ(doc->GetView(cvkUnknown), nullptr);
  delete trend;
  ASSERT_EQ(DocList().size(), 1u);
  EXPECT_EQ(doc->ExistingView(cvkTrend), nullptr);
  delete grid;  // the last view: the document frees itself
  EXPECT_TRUE(DocList().empty());
}

TEST_F(DocMgr, FreeingTheDocumentFreesItsViewsOnce) {
  TRecDocMgr* doc = Open(WriteFile("b.NHD", t0, 10, 10));
  doc->TrendView();
  doc->PolarView();
  MainFrame().SetActiveDoc(doc);
  delete doc;
  EXPECT_TRUE(DocList().empty());
  EXPECT_EQ(MainFrame().ActiveDoc(), nullptr);
}

TEST_F(DocMgr, DefaultWindowByKindOfDocument) {
  struct Case {
    const char* what;
    int seconds;
    bool online;
    double lo, hi;  // seconds from t0
    int interval = 1, cacheNum = 8;
  };
  // With the default cache of 8 blocks and one second per row the window is 8192 s.
  const Case cases[] = {
      {"short history file: all of it", 100, false, 0, 100},
      {"long history file: the first span", 20000, false, 0, 8192},
      {"long online file: the last span", 20000, true, 20000 - 8192, 20000},
      // 30000 s x 99 blocks x 1024 rows is beyond 2^31 seconds.
      {"long interval and a large cache: all of it", 2000000000, false, 0, 2000000000, 30000, 99},
  };
  TRecTree tree;
  TRecDevice device(nullptr);
  const int cacheNum = AppState().CacheNum;
  for (const Case& c : cases) {
    AppState().CacheNum = c.cacheNum;
    TRecDocMgr* doc = Open(WriteFile(Format("w%d%d.NHD", c.seconds, c.online), t0, c.seconds, 5, c.interval));
    if (c.online) doc->SetDevice(&device);
    TDateTime lo = 0, hi = 0;
    EXPECT_TRUE(doc->GetRange(lo, hi, 0));
    EXPECT_NEAR((lo - t0) * kSecPerDay, c.lo, 1e-3) << c.what;
    EXPECT_NEAR((hi - t0) * kSecPerDay, c.hi, 1e-3) << c.what;
    doc->SetDevice(nullptr);
    delete doc;
  }
  AppState().CacheNum = cacheNum;
}

// The first sample of a recording starts an empty file; a continued one keeps its
// start, from which its rows are timed.
TEST_F(DocMgr, FirstSampleStartsOnlyAnEmptyFile) {
  for (int rows : {0, 3}) {
    TRecDocMgr* doc = Open(WriteFile(Format("f%d.NHD", rows), t0, 100, rows));
    doc->ExecEvt(68);
    if (rows == 0)
      EXPECT_GT(doc->Data()->StartTime(), t0 + 1.0);
    else
      EXPECT_NEAR(doc->Data()->StartTime(), t0, kOneMs);
    delete doc;
  }
}

TEST_F(DocMgr, OfflineSetsTheEndTimeFromTheLastRowOnly) {
  for (int rows : {0, 1, 3}) {
    TRecDocMgr* doc = Open(WriteFile(Format("e%d.NHD", rows), t0, 100, rows));
    const TDateTime end = doc->Data()->EndTime();
    doc->ExecEvt(69);
    if (rows > 1)
      EXPECT_NEAR(doc->Data()->EndTime(), doc->Data()->RowTime(rows - 1), 1e-9);
    else
      EXPECT_EQ(doc->Data()->EndTime(), end) << rows;
    delete doc;
  }
}

TEST_F(DocMgr, EventsAndRowsReachTheViewsInOrder) {
  TRecDocMgr* doc = Open(WriteFile("c.NHD", t0, 10, 10));
  doc->BarView();
  doc->TrendView();
  std::string seen;
  doc->Data()->GetRecChan(0)->SetOnValChanged([&](const std::string& v, bool) { seen = v; });
  TDataBlock row(1, 1);
  row.ChRow(0)->cp[0] = {42.25, 0};
  doc->WriteRow(7, row);
  doc->ExecEvt(81);
  EXPECT_EQ(seen, "42.2");  // the channel's live value, with its one decimal
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0], "0 row 7 42.2");
  EXPECT_EQ(trace[1], "3 row 7 42.2");
  EXPECT_EQ(trace[2], "0 evt 81");
  EXPECT_EQ(trace[3], "3 evt 81");
  delete doc;
}

TEST_F(DocMgr, RollChangesAreReportedOnce) {
  TRecDocMgr* doc = Open(WriteFile("d.NHD", t0, 10, 10));
  int calls = 0;
  doc->SetOnRollChanged([&](TRecDocMgr* sender) {
    EXPECT_EQ(sender, doc);
    ++calls;
  });
  doc->SetIsRoll(false);
  EXPECT_EQ(calls, 0);
  doc->SetIsRoll(true);
  doc->SetIsRoll(true);
  EXPECT_EQ(calls, 1);
  delete doc;
}

TEST_F(DocMgr, OnlineCaptionsInMultiDeviceOperation) {
  TRecTree tree;
  auto port = std::make_unique<TRecPort>(&tree);
  TRecPort* p = tree.AddPort(std::move(port));
  auto dev = std::make_unique<TRecDevice>(p);
  TRecDevice* d = tree.AddDevice(p, std::move(dev));
  TRecDocMgr* doc = Open(WriteFile("f.NHD", t0, 10, 10));
  doc->SetDevice(d);
  TChildView* single = doc->TrendView();
  EXPECT_EQ(single->Caption(), "");  // the form keeps its own caption
  delete single;
  AppState().MultiDeviceMode = true;
  TChildView* trend = doc->TrendView();
  AppState().MultiDeviceMode = false;
  EXPECT_EQ(trend->Caption(), "P1 D1 Trend View");
  EXPECT_EQ(trend->Name(), "P1D1_cv");
  doc->SetDevice(nullptr);
  delete doc;
}

// The main window's part in a reopen: which documents it was asked to reopen.
class TReopenFrame : public IMainFrame {
 public:
  TRecDocMgr* ActiveDoc() const override { return nullptr; }
  void SetActiveDoc(TRecDocMgr*) override {}
  void UpdateActions() override {}
  void UpdateDocStatus() override {}
  void ShowNotice(const std::string&) override {}
  void ReopenDoc(TRecDocMgr* aDoc) override { reopened.push_back(aDoc); }
  std::vector<TRecDocMgr*> reopened;
};

// Another program cuts a history file while it is open: the first read that finds
// rows gone asks, once and after the read, whether to open the file again; the
// answer Yes reopens it. A real-data document is never asked about.
TEST_F(DocMgr, AFileCutWhileOpenIsOfferedForReopening) {
  TReopenFrame frame;
  SetMainFrame(&frame);
  TScriptedPrompts prompts;
  SetUserPrompts(&prompts);
  for (const bool real : {false, true}) {
    SCOPED_TRACE(real);
    const std::string path = WriteFile(real ? "real.NHD" : "cut.NHD", t0, 2999, 3000);
    AppState().CacheNum = 1;  // the header load keeps block 0 only
    TRecDocMgr* doc = Open(path);
    doc->SetIsReal(real);
    doc->TrendView();
    const auto bytes = ReadFileBytes(path);
    WriteFileBytes(path,
                   std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(TNhdFile::RowOffset(1, 1100))));
    const size_t asked = prompts.Questions().size();
    if (!real) prompts.PushAnswer(idYes);
    for (int i = 0; i < 2; ++i) EXPECT_THROW(doc->Data()->GetCell(2000, 0), EOSError);
    EXPECT_EQ(prompts.Questions().size(), asked);  // not inside the read
    DefaultEventLoop().ProcessPending();
    if (real) {
      EXPECT_EQ(prompts.Questions().size(), asked);
      EXPECT_EQ(frame.reopened.size(), 1u);  // the history document's, before
    } else {
      ASSERT_EQ(prompts.Questions().size(), asked + 1);
      EXPECT_EQ(prompts.Questions().back().text,
                path +
                    " changed while it was open: it is shorter now (Reached the end of the file at row 1100.)\n"
                    "Open it again?");
      ASSERT_EQ(frame.reopened.size(), 1u);
      EXPECT_EQ(frame.reopened[0], doc);
      // Asked once: a further failed read says nothing more.
      EXPECT_THROW(doc->Data()->GetCell(1500, 0), EOSError);
      DefaultEventLoop().ProcessPending();
      EXPECT_EQ(prompts.Questions().size(), asked + 1);
    }
    delete doc;
    AppState().CacheNum = 8;
  }
  // A question still queued when its document is freed is dropped.
  const std::string path = WriteFile("gone.NHD", t0, 2999, 3000);
  TRecDocMgr* doc = Open(path);
  const auto bytes = ReadFileBytes(path);
  WriteFileBytes(path, std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(TNhdFile::RowOffset(1, 10))));
  const size_t asked = prompts.Questions().size();
  doc->Data()->Clear();
  EXPECT_THROW(doc->Data()->GetCell(20, 0), EOSError);
  delete doc;
  DefaultEventLoop().ProcessPending();
  EXPECT_EQ(prompts.Questions().size(), asked);
  SetUserPrompts(nullptr);
  SetMainFrame(nullptr);
}

}  // namespace
}  // namespace qor::test
