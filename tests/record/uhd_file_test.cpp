#include "record/uhd_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/exceptions.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

const TDateTime kStart = EncodeDateTime(2026, 1, 5, 0, 0, 0);

// A one-channel UHD file with rows at the given second offsets from kStart.
std::unique_ptr<TUhdFile> FileWithTimes(const std::string& name, const std::vector<double>& seconds, int interval = 1) {
  auto f = CreateFile<TUhdFile>(name, {MakeChan("A", 0, 1000, 0, 1000)}, interval, kStart);
  for (size_t r = 0; r < seconds.size(); ++r)
    PutRow(*f, static_cast<int>(r), kStart + seconds[r] * kOneSecond, {static_cast<double>(r)});
  return f;
}

// The answer of the time search by looking at every row: the row within half an
// interval, else the row before (Near2Lo), the row after (Near2Hi) or -1.
int BruteForce(const std::vector<double>& seconds, double t, double half, TFlagT2R flag) {
  for (size_t r = 0; r < seconds.size(); ++r)
    if (std::fabs(seconds[r] - t) <= half) return static_cast<int>(r);
  if (flag == t2rCheckBreak) return -1;
  int before = 0;
  for (size_t r = 0; r < seconds.size(); ++r)
    if (seconds[r] < t) before = static_cast<int>(r);
  return flag == t2rNear2Lo ? before : before + 1;
}

}  // namespace

class UhdFileTest : public RecordTest {};

TEST_F(UhdFileTest, LayoutOfAThreeChannelFile) {
  const std::string name = dir.File("three.UHD");
  auto f = CreateFile<TUhdFile>(name, std::vector<TChanInfo>(3, MakeChan("A", 0, 1000, 0, 1000)), 1, kStart);
  for (int r = 0; r < 3; ++r) {
    TDataBlock b(3, 1);
    b.ChRow(0)->Tick = kStart + r * kOneSecond + 250 * kOneMs;
    b.ChRow(0)->Status = static_cast<uint16_t>(0x0A00 + r);
    for (int c = 0; c < 3; ++c) b.ChRow(0)->cp[c] = TChPointU{r * 10.0 + c + 0.5, static_cast<uint16_t>(c)};
    f->WriteRow(r, b);
  }
  const auto b = ReadFileBytes(name);
  ASSERT_EQ(b.size(), 856u);
  EXPECT_EQ(TUhdFile::RowOffset(3, 0), 736u);
  EXPECT_EQ(TUhdFile::RowOffset(3, 2), 816u);
  const uint8_t mark[] = {26, 1, 5, 0, 0, 2, 0, 250};
  EXPECT_EQ(0, std::memcmp(&b[816], mark, 8));
  EXPECT_EQ(Word(b, 824), 0x0A02);
  EXPECT_EQ(LoadLE<double>(&b[836]), 21.5);
  EXPECT_EQ(Word(b, 844), 1);
  EXPECT_EQ(LoadLE<uint64_t>(&b[128 + 16]), 3u);
  auto g = OpenForRead(name);
  EXPECT_EQ(+g->ChRow(2)->Status, 0x0A02);
  EXPECT_EQ(g->GetCell(2, 1), 21.5);
  EXPECT_EQ(g->StartTime(), g->RowTime(0));
  EXPECT_EQ(g->EndTime(), g->RowTime(2));
}

TEST_F(UhdFileTest, TimeSearchOnEvenlySpacedRows) {
  std::vector<double> secs;
  for (int i = 0; i < 3000; ++i) secs.push_back(i);
  auto f = FileWithTimes(dir.File("even.UHD"), secs);
  for (const auto flag : {t2rNear2Lo, t2rNear2Hi, t2rCheckBreak}) {
    for (int r = 0; r < 3000; r += 13) ASSERT_EQ(f->TimeToRow(f->RowTime(r), flag), r) << r;
    EXPECT_EQ(f->TimeToRow(kStart + 10.4 * kOneSecond, flag), 10);
    EXPECT_EQ(f->TimeToRow(kStart + 10.6 * kOneSecond, flag), 11);
    EXPECT_EQ(f->TimeToRow(kStart - 100 * kOneSecond, flag), 0);
    EXPECT_EQ(f->TimeToRow(kStart + 1e6 * kOneSecond, flag), 2999);
  }
}

TEST_F(UhdFileTest, TimeSearchAcrossAGap) {
  std::vector<double> secs;
  for (int i = 0; i < 10; ++i) secs.push_back(i);
  for (int i = 0; i < 10; ++i) secs.push_back(60 + i);
  auto f = FileWithTimes(dir.File("gap.UHD"), secs);
  const TDateTime t = kStart + 30 * kOneSecond;
  EXPECT_EQ(f->TimeToRow(t, t2rNear2Lo), 9);
  EXPECT_EQ(f->TimeToRow(t, t2rNear2Hi), 10);
  EXPECT_EQ(f->TimeToRow(t, t2rCheckBreak), -1);
}

// Irregular rows (bursts, gaps of every size) against a search by looking at every
// row, from different starting blocks of the cache.
TEST_F(UhdFileTest, TimeSearchAgreesWithAFullScan) {
  std::vector<double> secs;
  double s = 0;
  for (int i = 0; i < 6000; ++i) {
    secs.push_back(s);
    s += (i % 500 == 499) ? 1000 + i : (i % 97 == 0 ? 7 : 2);  // interval 2 s with gaps
  }
  auto f = FileWithTimes(dir.File("irregular.UHD"), secs, 2);
  for (const int warm : {0, 2500, 5999}) {
    f->Clear();
    (void)f->ChRow(warm);
    for (double probe = -5.125; probe < s + 10; probe += 37.25) {  // never on a row or half-way
      for (const auto flag : {t2rNear2Lo, t2rNear2Hi, t2rCheckBreak}) {
        const int expected = probe <= 0 ? 0 : probe >= secs.back() ? 5999 : BruteForce(secs, probe, 1.0, flag);
        ASSERT_EQ(f->TimeToRow(kStart + probe * kOneSecond, flag), expected) << probe << " flag " << int(flag);
      }
    }
  }
}

// A header interval far from the real spacing of the rows still ends the search
// with a row within half an interval.
TEST_F(UhdFileTest, TimeSearchEndsWhenRowsDoNotFollowTheInterval) {
  std::vector<double> secs;
  for (int i = 0; i < 20000; ++i) secs.push_back(i * 0.01);
  auto f = FileWithTimes(dir.File("dense.UHD"), secs, 3);
  for (double probe = 0.123; probe < 199; probe += 11.1) {
    const int r = f->TimeToRow(kStart + probe * kOneSecond, t2rCheckBreak);
    ASSERT_GE(r, 0);
    EXPECT_LE(std::fabs(secs[r] - probe), 1.5 + 1e-6);
  }
  TUnitInfo ui = f->UnitInfo();
  ui.RecInterval = 0;
  f->SetUnitInfo(ui);
  EXPECT_THROW(f->TimeToRow(kStart + kOneSecond, t2rNear2Lo), EQor);
}

TEST_F(UhdFileTest, WriteCellTouchesTheEightValueBytes) {
  const std::string name = dir.File("cell.UHD");
  auto f = CreateFile<TUhdFile>(name, std::vector<TChanInfo>(3, MakeChan("A", 0, 1000, 0, 1000)), 1, kStart);
  for (int r = 0; r < 8; ++r) PutRow(*f, r, kStart + r * kOneSecond, {1.0, 2.0, 3.0}, 0x0001);
  const auto before = ReadFileBytes(name);
  f->WriteCell(5, 1, 77.25);
  const auto after = ReadFileBytes(name);
  const size_t at = TUhdFile::RowOffset(3, 5) + 10 + 10;
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= at && i < at + 8) continue;
    ASSERT_EQ(before[i], after[i]) << i;
  }
  EXPECT_EQ(LoadLE<double>(&after[at]), 77.25);
  EXPECT_EQ(f->GetCell(5, 1), 77.25);
  EXPECT_EQ(+f->GetChPts(5, 1)->status, 0x0001);
  EXPECT_THROW(f->WriteCell(8, 0, 1.0), ERangeError);
}

TEST_F(UhdFileTest, HeadersFromTheOtherKind) {
  const std::string name = dir.File("conv.UHD");
  auto f = CreateFile<TUhdFile>(name, std::vector<TChanInfo>(5, MakeChan("A", 0, 1000, 0, 1000)), 7, kStart);
  f->SetChanInfo(4, MakeChan("Flow", 0, 500, 0, 500, 2));
  EXPECT_EQ(f->ChCode(4), "0004");
  EXPECT_EQ(OpenForRead(name)->ChCode(4), "0004");

  TRecInfo ri{};
  ri.StartTime = EncodeTimeMark(kStart);
  ri.EndTime = EncodeTimeMark(kStart + 1);
  ri.RecCount = 0;
  f->SetRecInfo(ri);
  auto b = ReadFileBytes(name);
  EXPECT_EQ(LoadLE<uint32_t>(&b[128 + 24]), 1u);
  EXPECT_EQ(LoadLE<uint32_t>(&b[128 + 28]), 7000u);
  EXPECT_EQ(b[128 + 14], 0);  // milliseconds of the end mark
  EXPECT_EQ(f->EndTime(), kStart + 1);

  // An NHD header is stored with the UHD tag and device field; so is an empty tag,
  // which would otherwise open as NHD.
  TUnitInfo ui = MakeUnit("NHD", 5, 7);
  SetAnsiField("Press 2", ui.UnitName);
  f->SetUnitInfo(ui);
  EXPECT_EQ(f->DeviceName(), "Press 2");
  b = ReadFileBytes(name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[38]), 4), std::string("UHD\0", 4));
  f->SetUnitInfo(MakeUnit("", 5, 7));
  EXPECT_EQ(TRecFile::NewFile(name, true)->Kind(), hfkUHD);
}

TEST_F(UhdFileTest, MalformedFilesGiveClearErrors) {
  const std::string good = dir.File("good.UHD");
  {
    std::vector<double> secs;
    for (int i = 0; i < 30; ++i) secs.push_back(i);
    FileWithTimes(good, secs);
  }
  const auto bytes = ReadFileBytes(good);
  struct {
    const char* what;
    std::function<void(std::string&)> mutate;
  } headerCases[] = {
      {"146 channels", [](std::string& s) { s[34] = static_cast<char>(146); }},
      {"2^31 rows", [](std::string& s) { s[128 + 19] = static_cast<char>(0x80); }},
      {"2^32 rows", [](std::string& s) { s[128 + 20] = 1; }},
      {"start ms 1000",
       [](std::string& s) {
         s[128 + 6] = 3;
         s[128 + 7] = static_cast<char>(232);
       }},
      {"cut in the channel table",
       [](std::string& s) {
         s.resize(416);
         s[34] = 2;
       }},
  };
  for (const auto& c : headerCases) {
    std::string s(bytes.begin(), bytes.end());
    c.mutate(s);
    WriteFileBytes(dir.File("bad.UHD"), s);
    TUhdFile f(dir.File("bad.UHD"), true);
    EXPECT_THROW(f.LoadFileInfo(true), EQor) << c.what;
    EXPECT_FALSE(f.HeaderLoaded()) << c.what;
    EXPECT_EQ(f.ChanCount(), 0) << c.what;
  }

  // A row with an invalid time mark fails its block.
  std::string s(bytes.begin(), bytes.end());
  s[TUhdFile::RowOffset(1, 17) + 1] = 13;
  WriteFileBytes(dir.File("badrow.UHD"), s);
  auto f = OpenForRead(dir.File("badrow.UHD"));
  EXPECT_THROW(f->RowTime(3), EQor);
  EXPECT_THROW(f->RowTime(3), EQor);  // not cached as loaded

  // Counted rows the file does not hold are left out: the whole rows present read.
  s.assign(bytes.begin(), bytes.end());
  s.resize(TUhdFile::RowOffset(1, 25));
  WriteFileBytes(dir.File("cut.UHD"), s);
  f = OpenForRead(dir.File("cut.UHD"));
  EXPECT_EQ(f->RowCount(), 25);
  EXPECT_EQ(f->MissingRows(), 5);
  EXPECT_NO_THROW(f->GetCellz(24, 0));
  // A file cut after it was opened: the block that lacks rows gives the
  // end-of-file error, also to the preload, which still leaves the header.
  WriteFileBytes(dir.File("cut.UHD"), std::string(bytes.begin(), bytes.end()));
  TUhdFile preloaded(dir.File("cut.UHD"), true);
  preloaded.LoadFileInfo(false);
  WriteFileBytes(dir.File("cut.UHD"), s);
  EXPECT_THROW(preloaded.GetCellz(0, 0), EOSError);
  preloaded.Clear();
  preloaded.LoadData();
  EXPECT_TRUE(preloaded.HeaderLoaded());
  EXPECT_THROW(preloaded.GetCellz(0, 0), EOSError);
  EXPECT_EQ(Logged(21627).size(), 1u);

  WriteFileBytes(dir.File("tiny.UHD"), std::string(bytes.begin(), bytes.begin() + 415));
  TUhdFile tiny(dir.File("tiny.UHD"), true);
  tiny.LoadFileInfo(true);
  EXPECT_FALSE(tiny.HeaderLoaded());
}
