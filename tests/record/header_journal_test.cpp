// The device name and channel descriptions stored back into a record file's header:
// what is written (and what is not), and what an open finds after the rewrite was
// cut off at each step, as a crash would cut it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/exceptions.h"
#include "core/fault_point.h"
#include "rec_fixtures.h"
#include "record/header_journal.h"
#include "record_test_util.h"

namespace qor::test {
namespace {

// A simulated power cut: nothing after the fault point runs.
struct TSimulatedCrash : std::runtime_error {
  TSimulatedCrash() : std::runtime_error("simulated crash") {}
};

class HeaderJournalTest : public RecordTest, public ::testing::WithParamInterface<THistFileKind> {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    path = dir.File(GetParam() == hfkNHD ? "h.NHD" : "h.UHD");
    TFixtureSpec s;
    s.start = EncodeDateTime(2026, 3, 1, 8, 0, 0, 0);
    s.rows = 50;
    s.names = {"Flow", "Temp", "Level"};
    if (GetParam() == hfkNHD)
      MakeNhdFile(path, s);
    else
      MakeUhdFile(path, s);
    before = ReadFileBytes(path);
  }
  void TearDown() override {
    SetFaultHook(nullptr);
    RecordTest::TearDown();
  }

  // Stores the edits of Edit() on the file; the fault hook may cut it short.
  void StoreEdits(const std::string& crashAt = {}) {
    auto f = OpenRecFile(path);
    ASSERT_TRUE(f);
    std::vector<std::unique_ptr<TRecChan>> clones;
    std::vector<const TRecChan*> chans;
    for (int i = 0; i < f->ChanCount(); ++i) {
      clones.push_back(f->GetRecChan(i)->clone());
      chans.push_back(clones.back().get());
    }
    clones[1]->SetChName("Outlet temperature");
    clones[1]->SetChUnit("degC");
    clones[1]->SetLimitVal(lifLow, -20);
    clones[1]->SetLimitVal(lifAlmH, 85.5);
    clones[1]->SetLineColor(0x00FF8000);
    clones[2]->SetVisible(false);
    clones[2]->SetU1Val(cifAxis, 3);
    if (!crashAt.empty())
      SetFaultHook([crashAt](const std::string& point) {
        if (point == crashAt) throw TSimulatedCrash();
      });
    if (crashAt.empty()) {
      const TChPointU old = *f->GetChPts(5, 1);
      f->StoreDescriptions("Boiler 2", chans);
      // The open document shows the edits at once, its rows included: an NHD value
      // is a position on the scale, so a new scale gives new values.
      EXPECT_EQ(f->DeviceName(), "Boiler 2");
      EXPECT_EQ(f->GetRecChan(1)->ChName(), "Outlet temperature");
      auto fresh = OpenRecFile(path);
      ASSERT_TRUE(fresh);
      EXPECT_DOUBLE_EQ(f->GetCell(5, 1), fresh->GetCell(5, 1));
      EXPECT_EQ(f->GetChPts(5, 1)->status, fresh->GetChPts(5, 1)->status);
      if (GetParam() == hfkNHD)
        EXPECT_NE(f->GetCell(5, 1), old.Value);
      else
        EXPECT_EQ(f->GetCell(5, 1), old.Value);
    } else {
      EXPECT_THROW(f->StoreDescriptions("Boiler 2", chans), TSimulatedCrash);
    }
    SetFaultHook(nullptr);
  }

  // What a later open of the file reads: the edits, or the file as it was.
  void ExpectEdited(const TRecFile& f) {
    EXPECT_EQ(f.DeviceName(), "Boiler 2");
    const TRecChan* t = f.GetRecChan(1);
    EXPECT_EQ(t->ChName(), "Outlet temperature");
    EXPECT_EQ(t->ChUnit(), "degC");
    EXPECT_DOUBLE_EQ(t->LimitVal(lifLow), -20);
    EXPECT_DOUBLE_EQ(t->LimitVal(lifAlmH), 85.5);
    EXPECT_EQ(t->LineColor(), 0x00FF8000u);
    EXPECT_FALSE(f.GetRecChan(2)->Visible());
    EXPECT_EQ(f.GetRecChan(2)->U1Val(cifAxis), 3);
    EXPECT_EQ(f.GetRecChan(0)->ChName(), "Flow");
  }
  void ExpectUnchanged(const TRecFile& f) {
    EXPECT_EQ(f.DeviceName(), "Line1");
    EXPECT_EQ(f.GetRecChan(1)->ChName(), "Temp");
    EXPECT_TRUE(f.GetRecChan(2)->Visible());
    EXPECT_EQ(ReadFileBytes(path), before);
  }
  // Everything but the device-name field and the channel headers is as it was:
  // the other unit-header fields, the record header, the rows.
  void ExpectOnlyDescriptionsChanged() {
    const auto after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    const size_t nameAt = GetParam() == hfkNHD ? 16 : 48;
    const size_t nameLen = GetParam() == hfkNHD ? 16 : 32;
    for (size_t i = 0; i < after.size(); ++i) {
      const bool name = i >= nameAt && i < nameAt + nameLen;
      const bool chans = i >= 256 && i < 256 + 3 * 160;
      if (!name && !chans) {
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
      }
    }
  }
  bool JournalLeft() const {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.path().filename().string().find("hdrjournal") != std::string::npos) return true;
    return false;
  }

  std::string path;
  std::vector<unsigned char> before;
};

TEST_P(HeaderJournalTest, StoredDescriptionsReadBackAndNothingElseChanges) {
  StoreEdits();
  EXPECT_FALSE(JournalLeft());
  ExpectOnlyDescriptionsChanged();
  auto f = OpenRecFile(path);
  ASSERT_TRUE(f);
  ExpectEdited(*f);
  EXPECT_EQ(f->RowCount(), 50);
}

// Where the rewrite is cut off, and whether a later open finds the edits.
struct TCutCase {
  const char* point;
  bool edited;
};

TEST_P(HeaderJournalTest, AnInterruptedRewriteLeavesAFileThatOpens) {
  const TCutCase cases[] = {
      {"journal.partial", false},  // the journal was not complete: the file is untouched
      {"journal.durable", true},   // the journal is durable, the file not yet written
      {"header.patch", true},      // the device name written, the channels not
      {"header.written", true},    // all written, the journal not yet removed
  };
  for (const TCutCase& c : cases) {
    SCOPED_TRACE(c.point);
    WriteFileBytes(path, std::string(before.begin(), before.end()));
    StoreEdits(c.point);
    auto f = OpenRecFile(path);
    ASSERT_TRUE(f);
    f->LoadFileInfo(true);
    if (c.edited) {
      ExpectEdited(*f);
      ExpectOnlyDescriptionsChanged();
    } else {
      ExpectUnchanged(*f);
    }
    EXPECT_FALSE(JournalLeft());
  }
}

TEST_P(HeaderJournalTest, ATornHeaderIsMendedFromTheJournal) {
  // The cut comes in the middle of the channel headers' write: a torn write leaves
  // them half zero, and a zero line width makes an NHD header unreadable.
  StoreEdits("journal.durable");
  {
    std::vector<unsigned char> torn = ReadFileBytes(path);
    if (GetParam() == hfkNHD)
      std::memset(&torn[16], 0, 16);
    else
      std::memset(&torn[48], 0, 32);
    std::memset(&torn[256 + 80], 0, 2 * 160);
    WriteFileBytes(path, std::string(torn.begin(), torn.end()));
  }
  if (GetParam() == hfkNHD) {
    // Without its journal the torn file would no longer open.
    const std::string copy = dir.File("copy.NHD");
    std::filesystem::copy_file(path, copy);
    auto broken = TRecFile::NewFile(copy, true);
    ASSERT_TRUE(broken);
    EXPECT_THROW(broken->LoadFileInfo(true), EQor);
  }
  auto f = OpenRecFile(path);
  ASSERT_TRUE(f);
  ExpectEdited(*f);
  ExpectOnlyDescriptionsChanged();
  EXPECT_FALSE(JournalLeft());
}

TEST_P(HeaderJournalTest, AReplayCutOffIsCompletedByTheNextOpen) {
  StoreEdits("header.patch");
  SetFaultHook([](const std::string& point) {
    if (point == "replay.patch") throw TSimulatedCrash();
  });
  EXPECT_TRUE(TRecFile::NewFile(path, true));
  EXPECT_TRUE(JournalLeft());
  SetFaultHook(nullptr);
  auto f = OpenRecFile(path);
  ASSERT_TRUE(f);
  ExpectEdited(*f);
  EXPECT_FALSE(JournalLeft());
}

TEST_P(HeaderJournalTest, ADamagedOrForeignJournalIsDroppedAndTheFileKept) {
  StoreEdits("journal.durable");
  const std::string journal = HeaderJournalName(path);
  const std::vector<unsigned char> good = ReadFileBytes(journal);
  ASSERT_FALSE(good.empty());
  std::string flipped(good.begin(), good.end());
  flipped[30] = static_cast<char>(flipped[30] ^ 0x40);
  std::string grown(before.begin(), before.end());
  grown += std::string(10, '\0');
  const struct {
    const char* what;
    std::string journal;
    std::string file;
  } cases[] = {
      {"cut", std::string(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), {}},
      {"a byte changed", flipped, {}},
      {"empty", "", {}},
      // The file was replaced since (another size): the journal is not its own.
      {"another file", std::string(good.begin(), good.end()), grown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.file.empty() ? std::string(before.begin(), before.end()) : c.file;
    WriteFileBytes(path, file);
    WriteFileBytes(journal, c.journal);
    auto f = OpenRecFile(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->DeviceName(), "Line1");
    EXPECT_EQ(f->GetRecChan(1)->ChName(), "Temp");
    const auto now = ReadFileBytes(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), file);
    EXPECT_FALSE(JournalLeft());
  }
}

TEST_P(HeaderJournalTest, RefusedStoresWriteNothing) {
  auto f = OpenRecFile(path);
  ASSERT_TRUE(f);
  auto one = f->GetRecChan(0)->clone();
  // Fewer channels than the file has.
  EXPECT_THROW(f->StoreDescriptions("X", {one.get()}), EQor);
  // Channels of the other kind.
  TChanInfo ci = MakeChan("Other", 0, 100, 0, 100);
  TNhdChan nhd(ci, nullptr);
  TUhdChan uhd(TChanInfoU{}, nullptr);
  const TRecChan* other = GetParam() == hfkNHD ? static_cast<const TRecChan*>(&uhd) : &nhd;
  EXPECT_THROW(f->StoreDescriptions("X", {other, other, other}), EQor);
  EXPECT_EQ(f->DeviceName(), "Line1");
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(JournalLeft());
}

TEST_P(HeaderJournalTest, AFileBeingRecordedIsRefused) {
  std::unique_ptr<TRecFile> f;
  if (GetParam() == hfkNHD)
    f = std::make_unique<TNhdFile>(path, false);
  else
    f = std::make_unique<TUhdFile>(path, false);
  f->LoadFileInfo(false);
  std::vector<std::unique_ptr<TRecChan>> clones;
  std::vector<const TRecChan*> chans;
  for (int i = 0; i < f->ChanCount(); ++i) {
    clones.push_back(f->GetRecChan(i)->clone());
    chans.push_back(clones.back().get());
  }
  EXPECT_THROW(f->StoreDescriptions("X", chans), EQor);
  EXPECT_EQ(ReadFileBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeaderJournalTest, ::testing::Values(hfkNHD, hfkUHD),
                         [](const auto& info) { return std::string(info.param == hfkNHD ? "NHD" : "UHD"); });

}  // namespace
}  // namespace qor::test
