#include "record/rec_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/text.h"
#include "record/sample_file.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

const TDateTime kStart = EncodeDateTime(2026, 1, 5, 8, 0, 0);

// Records every block load.
class TCountingNhd : public TNhdFile {
 public:
  using TNhdFile::TNhdFile;
  int LoadBlock(TDataBlock& aBlk, int aBlockId) override {
    loads.push_back(aBlockId);
    return TNhdFile::LoadBlock(aBlk, aBlockId);
  }
  std::vector<int> loads;
};

std::vector<int> Rows(const std::vector<std::pair<int, double>>& calls) {
  std::vector<int> r;
  for (const auto& c : calls) r.push_back(c.first);
  return r;
}

}  // namespace

class RecFileTest : public RecordTest {
 protected:
  std::string Sample(THistFileKind kind, int rows, int channels = 4, int interval = 1) {
    const std::string name = dir.File(Format("s%d_%d_%d.%s", rows, channels, interval, kind == hfkUHD ? "UHD" : "NHD"));
    if (!FileExists(name)) {
      TSampleSpec spec;
      spec.Kind = kind;
      spec.Rows = rows;
      spec.Channels = channels;
      spec.Interval = interval;
      spec.Start = kStart;
      WriteSampleFile(name, spec);
    }
    return name;
  }
};

TEST_F(RecFileTest, DirectMappedCacheReplacesOnlyItsSlot) {
  TCountingNhd f(Sample(hfkNHD, 9 * 1024 + 10), true);
  f.LoadFileInfo(false);
  (void)f.ChRow(0);
  (void)f.ChRow(8192);
  (void)f.ChRow(1);
  EXPECT_EQ(f.loads, (std::vector<int>{0, 8, 0}));
  EXPECT_EQ(f.CachedBlocks(), 1);
  (void)f.ChRow(1024);
  (void)f.ChRow(0);
  EXPECT_EQ(f.loads, (std::vector<int>{0, 8, 0, 1}));
  EXPECT_EQ(f.SlotBlockId(1), 1);
  // A new CacheNum applies at the next lookup, and slots beyond it are freed.
  AppState().CacheNum = 2;
  (void)f.ChRow(3 * 1024);
  EXPECT_EQ(f.SlotBlockId(1), 3);
  EXPECT_LE(f.CachedBlocks(), 2);
  AppState().CacheNum = 0;
  EXPECT_THROW(f.ChRow(0), EQor);
}

TEST_F(RecFileTest, PreloadFillsTheFirstSlots) {
  AppState().CacheNum = 3;
  TCountingNhd f(Sample(hfkNHD, 5000), true);
  f.LoadFileInfo(true);
  EXPECT_EQ(f.loads, (std::vector<int>{0, 1, 2}));
  f.LoadData();  // already filled: nothing more
  EXPECT_EQ(f.loads.size(), 3u);
}

TEST_F(RecFileTest, KindDetection) {
  const std::string nhd = Sample(hfkNHD, 10);
  const std::string uhd = Sample(hfkUHD, 10);
  EXPECT_EQ(TRecFile::NewFile(nhd, true)->Kind(), hfkNHD);
  EXPECT_EQ(TRecFile::NewFile(uhd, true)->Kind(), hfkUHD);

  auto bytes = ReadFileBytes(nhd);
  std::string s(bytes.begin(), bytes.end());
  std::memset(s.data() + 38, 0, 8);  // empty tag reads as NHD
  WriteFileBytes(dir.File("empty.tag"), s);
  EXPECT_EQ(TRecFile::NewFile(dir.File("empty.tag"), true)->Kind(), hfkNHD);
  std::memcpy(s.data() + 38, "XYZ", 3);
  WriteFileBytes(dir.File("xyz.tag"), s);
  EXPECT_EQ(TRecFile::NewFile(dir.File("xyz.tag"), true), nullptr);
  WriteFileBytes(dir.File("short"), s.substr(0, 255));
  EXPECT_EQ(TRecFile::NewFile(dir.File("short"), true), nullptr);
  // Reading never creates a file.
  EXPECT_EQ(TRecFile::NewFile(dir.File("missing.NHD"), true), nullptr);
  EXPECT_THROW(TNhdFile(dir.File("missing.NHD"), true), EQor);
  EXPECT_FALSE(FileExists(dir.File("missing.NHD")));
  ASSERT_EQ(Logged(34418).size(), 1u);
  EXPECT_EQ(Logged(34418)[0].msg, "File is not exist: " + dir.File("missing.NHD"));
}

TEST_F(RecFileTest, IterateDataTakesEveryIntervalRow) {
  auto f = OpenForRead(Sample(hfkNHD, 100));
  std::vector<std::pair<int, double>> calls;
  auto collect = [&](int row, int len, const TChRow* r) {
    EXPECT_EQ(len, 4);
    calls.emplace_back(row, +r->cp[0].Value);
  };
  f->IterateData(collect, 5, 30, 10, true);
  EXPECT_EQ(Rows(calls), (std::vector<int>{5, 15, 25}));
  calls.clear();
  f->IterateData(collect, 7, 6, 1, true);
  EXPECT_TRUE(calls.empty());
  EXPECT_THROW(f->IterateData(collect, 0, 5, 0, true), ERangeError);
}

// A scan reads blocks of its own: the rows it gives are those of the cache, over
// block ends, with a step that skips blocks, and a window past the last row stops
// at it; an error of the callback ends the scan.
TEST_F(RecFileTest, ScanRowsGivesTheCachedRowsABlockAtATime) {
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    auto f = OpenForRead(Sample(kind, 3 * kBlockRows + 10, 3));
    struct TCase {
      int lo, hi, step;
    };
    for (const TCase c : {TCase{0, 3 * kBlockRows + 9, 1}, TCase{kBlockRows - 2, 2 * kBlockRows + 1, 1},
                          TCase{3, 3 * kBlockRows + 500, 1500}, TCase{9, 8, 1}}) {
      std::vector<int> rows;
      f->ScanRows(c.lo, c.hi, c.step, [&](int row, const TChRow& data) {
        rows.push_back(row);
        ASSERT_EQ(data.Tick, f->RowTime(row)) << row;
        for (int col = 0; col < 3; ++col) {
          ASSERT_EQ(+data.cp[col].Value, +f->GetChPts(row, col)->Value) << row;
          ASSERT_EQ(+data.cp[col].status, +f->GetChPts(row, col)->status) << row;
        }
      });
      std::vector<int> expected;
      for (int r = c.lo; r <= c.hi && r < f->RowCount(); r += c.step) expected.push_back(r);
      EXPECT_EQ(rows, expected) << c.lo << ".." << c.hi << " by " << c.step;
    }
    int calls = 0;
    EXPECT_THROW(f->ScanRows(0, 10, 1,
                             [&](int, const TChRow&) {
                               if (++calls == 3) throw EQor("stop");
                             }),
                 EQor);
    EXPECT_EQ(calls, 3);
    EXPECT_THROW(f->ScanRows(0, 5, 0, [](int, const TChRow&) {}), ERangeError);
  }
}

TEST_F(RecFileTest, IterationInPercentKeepsOwnAxisChannels) {
  auto f = OpenForRead(Sample(hfkNHD, 20));
  // Sample channel 2 has an axis of its own; 0 and 1 are on the percent axis.
  std::vector<TChRow> eu;
  std::vector<TChRow> pct;
  f->IterateData([&](int, int, const TChRow* r) { eu.push_back(*r); }, 0, 19, 1, true);
  f->IterateData([&](int, int, const TChRow* r) { pct.push_back(*r); }, 0, 19, 1, false);
  ASSERT_EQ(eu.size(), 20u);
  for (size_t i = 0; i < eu.size(); ++i) {
    EXPECT_DOUBLE_EQ(+pct[i].cp[0].Value, f->EUToPCT(0, eu[i].cp[0].Value));
    EXPECT_DOUBLE_EQ(+pct[i].cp[1].Value, f->EUToPCT(1, eu[i].cp[1].Value));
    EXPECT_EQ(+pct[i].cp[2].Value, +eu[i].cp[2].Value);
  }
  // The cache keeps engineering units.
  EXPECT_EQ(f->GetCell(3, 0), +eu[3].cp[0].Value);
}

TEST_F(RecFileTest, CallbackErrorsAreLoggedAndTheIterationGoesOn) {
  auto f = OpenForRead(Sample(hfkNHD, 10));
  std::vector<int> rows;
  auto failing = [&](int row, int, const TChRow*) {
    rows.push_back(row);
    if (row == 2) throw EQor("bad row");
  };
  f->IterateData(failing, 0, 4, 1, true);
  EXPECT_EQ(rows.size(), 5u);
  ASSERT_EQ(Logged(21617).size(), 1u);
  EXPECT_EQ(Logged(21617)[0].msg, "bad row");
  rows.clear();
  f->IterateData1(failing, kStart, kStart + 4 * kOneSecond, 1, true);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Logged(21618).size(), 1u);
}

TEST_F(RecFileTest, IterateByTimeStopsAtTheHighTime) {
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    auto f = OpenForRead(Sample(kind, 100, 3, 2));
    std::vector<int> rows;
    f->IterateData1([&](int row, int, const TChRow*) { rows.push_back(row); }, kStart + 10 * kOneSecond,
                    kStart + 30 * kOneSecond, 3, true);
    EXPECT_EQ(rows, (std::vector<int>{5, 8, 11, 14})) << kind;
  }
}

// A range that falls in a gap of the rows.
TEST_F(RecFileTest, RangeInsideAGapGivesNoRows) {
  auto f = CreateFile<TUhdFile>(dir.File("gap.UHD"), {MakeChan("A", 0, 1000, 0, 0)}, 1, kStart);
  for (int r = 0; r < 20; ++r) PutRow(*f, r, kStart + (r < 10 ? r : 50 + r) * kOneSecond, {1.0 * r});
  int lo = 0;
  int hi = 0;
  EXPECT_TRUE(f->RangeTimeToRow(kStart + 30 * kOneSecond, kStart + 31 * kOneSecond, lo, hi));
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 9);
  int calls = 0;
  f->IterateData([&](int, int, const TChRow*) { ++calls; }, lo, hi, 1, true);
  EXPECT_EQ(calls, 0);
}

// A window whose ends are the times of rows, typed as a user types them (a parsed
// "yyyy-mm-dd hh:nn:ss"), holds both of those rows, on every row of the file; ends
// between rows hold only the rows inside.
TEST_F(RecFileTest, AWindowHoldsTheRowsOnItsEnds) {
  const auto typed = [](TDateTime t) {
    TDateTime v = 0;
    EXPECT_TRUE(TryParseDateTime(FormatDateTime("yyyy-mm-dd hh:nn:ss", t), v));
    return v;
  };
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    for (const int interval : {1, 3}) {
      auto f = OpenForRead(Sample(kind, 400, 2, interval));
      for (int a = 0; a < 400; a += 7) {
        for (const int b : {a, a + 1, a + 12, 399}) {
          if (b >= 400) continue;
          int lo = -5, hi = -5;
          f->RangeTimeToRow(typed(f->RowTime(a)), typed(f->RowTime(b)), lo, hi);
          ASSERT_EQ(std::make_pair(lo, hi), std::make_pair(a, b)) << kind << " every " << interval << " s";
        }
      }
      if (interval == 3) {
        int lo = -5, hi = -5;
        // 08:00:04 to 08:00:14: the rows at 6, 9 and 12 seconds.
        f->RangeTimeToRow(kStart + 4 * kOneSecond, kStart + 14 * kOneSecond, lo, hi);
        EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(2, 4)) << kind;
        // Inside one interval: no row.
        f->RangeTimeToRow(kStart + 4 * kOneSecond, kStart + 5 * kOneSecond, lo, hi);
        EXPECT_GT(lo, hi) << kind;
        // Beyond both ends of the file.
        f->RangeTimeToRow(kStart - 1.0, kStart + 2.0, lo, hi);
        EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 399)) << kind;
      }
    }
  }
}

TEST_F(RecFileTest, ChartRange) {
  auto f = CreateFile<TNhdFile>(
      dir.File("range.NHD"),
      {MakeChan("A", 0, 1000, 0, 0), MakeChan("B", -500, 500, 0, 0), MakeChan("Hidden", -9990, 9990, 0, 0, 1, 0, 0)}, 1,
      kStart);
  double lo = 0;
  double hi = 0;
  f->CalcChansRange(lo, hi);
  EXPECT_DOUBLE_EQ(lo, -57.5);
  EXPECT_DOUBLE_EQ(hi, 107.5);
  AppIni().WriteBool("ViewSet", "Y_EU", false);
  f->CalcChansRange(lo, hi);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 105);
  AppIni().WriteBool("ViewSet", "Y_Auto", false);
  AppIni().WriteFloat("ViewSet", "Y_Min", -1.5);
  f->CalcChansRange(lo, hi);
  EXPECT_EQ(lo, -1.5);
  EXPECT_EQ(hi, 100);
}

TEST_F(RecFileTest, CellTextsAndRecordRange) {
  auto f = CreateFile<TUhdFile>(dir.File("cells.UHD"), {MakeChan("A", 0, 1000, 0, 0, 2)}, 1, kStart);
  PutRow(*f, 0, kStart, {3.14159});
  PutRow(*f, 1, kStart + kOneSecond, {2.5}, 0x0200);
  EXPECT_EQ(f->GetCellz(0, 0), "3.14");
  EXPECT_EQ(f->GetCellz(1, 0), "-.--");
  EXPECT_EQ(f->GetCellz(0, 1), "");
  EXPECT_THROW(f->GetCellz(0, -1), ERangeError);
  f->SetStartTime(kStart);
  f->SetEndTime(EncodeDateTime(2026, 1, 6, 8, 0, 0));
  EXPECT_EQ(f->RecordRange(), "26-01-05 08:00:00 ==> 26-01-06 08:00:00");
  EXPECT_EQ(f->RowToTime(3), kStart + 3 * kOneSecond);
}

TEST_F(RecFileTest, GenerateNewFileKeepsThePatternOfRealDataNames) {
  auto f = CreateFile<TNhdFile>(dir.File("Line1_20260105_081500.NHD"), {MakeChan("A", 0, 1000, 0, 0)}, 1, kStart);
  const TDateTime before = Now();
  auto nf = f->GenerateNewFile();
  ASSERT_NE(nf, nullptr);
  const std::string name = f->FileName();
  ASSERT_EQ(name.size(), dir.File("Line1_20260105_081500.NHD").size());
  EXPECT_EQ(name.substr(0, dir.Path().size() + 6), dir.Path() + "Line1_");
  EXPECT_EQ(name.substr(name.size() - 4), ".NHD");
  const std::string stamp = name.substr(dir.Path().size() + 6, 15);
  const std::string expected = FormatDateTime("yyyymmdd_hhnnss", before);
  const std::string later = FormatDateTime("yyyymmdd_hhnnss", Now());
  EXPECT_TRUE(stamp == expected || stamp == later) << stamp;
  // Its unit header is already written.
  const auto bytes = ReadFileBytes(name);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(Word(bytes, 34), 1);
  ASSERT_EQ(Logged(21625).size(), 1u);
  EXPECT_EQ(Logged(21625)[0].msg, "Generate New File:" + name);
  // A name already taken (the same second again, a clock set back) gives no file
  // and leaves the taken file alone.
  const TDateTime now = Now();
  for (int s = -1; s <= 5; ++s)
    WriteFileBytes(dir.File("Line1_" + FormatDateTime("yyyymmdd_hhnnss", now + s * kOneSecond) + ".NHD"), "taken");
  EXPECT_EQ(f->GenerateNewFile(), nullptr);
  EXPECT_EQ(f->FileName(), name);
  EXPECT_EQ(ReadFileBytes(dir.File("Line1_" + FormatDateTime("yyyymmdd_hhnnss", now + 2 * kOneSecond) + ".NHD")).size(),
            5u);

  auto plain = CreateFile<TNhdFile>(dir.File("a.NHD"), {MakeChan("A", 0, 1000, 0, 0)}, 1, kStart);
  EXPECT_EQ(plain->GenerateNewFile(), nullptr);
  EXPECT_EQ(plain->FileName(), dir.File("a.NHD"));
}

// Threaded iteration gives the rows of the calling-thread iteration and reports its
// progress and end on the main thread.
TEST_F(RecFileTest, ThreadIterateMatchesIterateData1) {
  EventLoop loop;
  loop.BindToCurrentThread();
  SetMainThread(&loop);
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    auto f = OpenForRead(Sample(kind, 5000, 3));
    f->LoadData();
    const TDateTime lo = kStart + 100 * kOneSecond;
    const TDateTime hi = kStart + 4100 * kOneSecond;
    std::vector<std::pair<int, double>> direct;
    f->IterateData1([&](int row, int, const TChRow* r) { direct.emplace_back(row, +r->cp[1].Value); }, lo, hi, 7,
                    false);

    std::mutex m;
    std::vector<std::pair<int, double>> threaded;
    std::vector<std::pair<int, int>> notes;
    bool finished = false;
    auto t = f->ThreadIterate(
        [&](int code, int value) {
          EXPECT_TRUE(loop.IsMainThread());
          notes.emplace_back(code, value);
          finished = finished || code == kProgressFinished;
        },
        [&](int row, int, const TChRow* r) {
          std::lock_guard<std::mutex> lock(m);
          threaded.emplace_back(row, +r->cp[1].Value);
        },
        lo, hi, 7, false);
    ASSERT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(60)));
    t->WaitFor();
    EXPECT_EQ(t->ErrorMessage(), "");
    EXPECT_EQ(threaded, direct);
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes.front(), std::make_pair(kProgressMaximum, 4001));
    EXPECT_EQ(notes[1].first, kProgressPosition);
    EXPECT_EQ(notes.back(), std::make_pair(kProgressFinished, 0));
    EXPECT_EQ(Logged(21541).back().msg, "iter begin row: 100");
  }
  SetMainThread(nullptr);
}

// An NHD value follows from its channel's scale. A worker decodes every row on the
// scales of the moment it started, however the channel headers are edited while it
// runs (the edit waits for nothing and must not reach into the worker's decoding).
TEST_F(RecFileTest, ThreadIterateKeepsItsScalesThroughAHeaderEdit) {
  EventLoop loop;
  loop.BindToCurrentThread();
  SetMainThread(&loop);
  auto f = OpenForRead(Sample(hfkNHD, 3 * kBlockRows, 3));
  std::vector<double> before;
  f->IterateData1([&](int, int, const TChRow* r) { before.push_back(+r->cp[1].Value); }, kStart, kStart + 1e6, 1, true);

  ASSERT_EQ(before.size(), 3u * kBlockRows);
  std::atomic<bool> edited{false};
  std::vector<double> threaded;
  bool finished = false;
  auto t = f->ThreadIterate([&](int code, int) { finished = finished || code == kProgressFinished; },
                            [&](int, int, const TChRow* r) {
                              // The first block is decoded; the rest is read after the edit.
                              while (!edited) std::this_thread::yield();
                              threaded.push_back(+r->cp[1].Value);
                            },
                            kStart, kStart + 1e6, 1, true);
  std::vector<std::unique_ptr<TRecChan>> clones;
  std::vector<const TRecChan*> chans;
  for (int i = 0; i < f->ChanCount(); ++i) {
    clones.push_back(f->GetRecChan(i)->clone());
    chans.push_back(clones.back().get());
  }
  clones[1]->SetLimitVal(lifLow, clones[1]->LimitVal(lifLow) - 500);
  f->StoreDescriptions(f->DeviceName(), chans);
  edited = true;
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(60)));
  t->WaitFor();
  EXPECT_EQ(t->ErrorMessage(), "");
  EXPECT_EQ(threaded, before);
  // The edit did change the values the file shows now.
  EXPECT_NE(f->GetCell(2 * kBlockRows, 1), before[2 * kBlockRows]);
  SetMainThread(nullptr);
}

TEST_F(RecFileTest, ThreadIterateStopsOnRequestAndOnItsOwner) {
  EventLoop loop;
  loop.BindToCurrentThread();
  SetMainThread(&loop);
  auto f = OpenForRead(Sample(hfkUHD, 20000, 2));
  std::atomic<int> seen{0};
  std::atomic<bool> release{false};
  bool finished = false;
  auto slow = [&](int, int, const TChRow*) {
    ++seen;
    while (!release) std::this_thread::yield();
  };
  auto t = f->ThreadIterate([&](int code, int) { finished = finished || code == kProgressFinished; }, slow, 0,
                            kStart + 1e6, 1, true);
  while (seen == 0) std::this_thread::yield();
  t->Terminate();
  release = true;
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(60)));
  EXPECT_LT(seen.load(), 20000);

  // Freed while running: it is stopped and joined, and nothing reaches the owner later.
  release = false;
  seen = 0;
  int notesAfter = 0;
  auto t2 = f->ThreadIterate([&](int, int) { ++notesAfter; }, slow, 0, kStart + 1e6, 1, true);
  while (seen == 0) std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  t2.reset();
  releaser.join();
  notesAfter = 0;
  loop.ProcessPending();
  EXPECT_EQ(notesAfter, 0);
  SetMainThread(nullptr);
}

// A file cut while it is open (the rows it counted at opening are gone) ends the
// iteration at the first block it cannot read, and says why.
TEST_F(RecFileTest, ThreadIterateReportsAnUnreadableBlock) {
  EventLoop loop;
  loop.BindToCurrentThread();
  SetMainThread(&loop);
  const std::string name = Sample(hfkUHD, 3000, 2);
  auto bytes = ReadFileBytes(name);
  WriteFileBytes(dir.File("cut.UHD"), std::string(bytes.begin(), bytes.end()));
  auto f = OpenForRead(dir.File("cut.UHD"));
  ASSERT_EQ(f->RowCount(), 3000);
  bytes.resize(bytes.size() - 952 * 30);  // rows 2048 and later are gone
  WriteFileBytes(dir.File("cut.UHD"), std::string(bytes.begin(), bytes.end()));
  bool finished = false;
  int rows = 0;
  auto t = f->ThreadIterate([&](int code, int) { finished = finished || code == kProgressFinished; },
                            [&](int, int, const TChRow*) { ++rows; }, 0, kStart + 1e6, 1, true);
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(60)));
  EXPECT_EQ(rows, 2048);
  EXPECT_NE(t->ErrorMessage().find("end of the file"), std::string::npos);
  SetMainThread(nullptr);
}

// ReadRows gives the rows the cache gives, every step-th across block ends, without
// filling the cache; a block the file no longer holds ends the read with its error.
TEST_F(RecFileTest, ReadRowsGivesTheCachedRowsAndRaisesAtAHole) {
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    const std::string name = Sample(kind, 3000, 3);
    auto f = OpenForRead(name);
    f->Clear();
    std::vector<int> rows;
    std::vector<TChRow> got;
    f->ReadRows(1000, 2100, 37, [&](int row, int len, const TChRow* r) {
      EXPECT_EQ(len, 3);
      rows.push_back(row);
      got.push_back(*r);
    });
    EXPECT_EQ(f->CachedBlocks(), 0) << kind;
    ASSERT_EQ(rows.size(), 30u) << kind;
    EXPECT_EQ(rows.back(), 1000 + 29 * 37);
    auto cached = OpenForRead(name);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(+got[i].Tick, cached->RowTime(rows[i])) << kind << " row " << rows[i];
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(+got[i].cp[c].Value, cached->GetCell(rows[i], c)) << kind << " row " << rows[i];
        EXPECT_EQ(+got[i].cp[c].status, +cached->GetChPts(rows[i], c)->status);
      }
    }
    // Bounds outside the rows are clamped; a step below 1 is refused.
    int calls = 0;
    f->ReadRows(-5, 99999, 1000, [&](int, int, const TChRow*) { ++calls; });
    EXPECT_EQ(calls, 3);
    EXPECT_THROW(f->ReadRows(0, 10, 0, [](int, int, const TChRow*) {}), ERangeError);

    auto bytes = ReadFileBytes(name);
    const std::string cut = dir.File(kind == hfkUHD ? "readrows.UHD" : "readrows.NHD");
    WriteFileBytes(cut, std::string(bytes.begin(), bytes.end()));
    auto g = OpenForRead(cut);
    bytes.resize(bytes.size() - (kind == hfkUHD ? 40 : 6) * 1000);  // rows 2000 and later
    WriteFileBytes(cut, std::string(bytes.begin(), bytes.end()));
    int read = 0;
    EXPECT_THROW(g->ReadRows(0, 2999, 1, [&](int, int, const TChRow*) { ++read; }), EOSError) << kind;
    EXPECT_EQ(read, 1024) << kind;  // the first block whole, nothing of the one cut
  }
}

// An interrupted copy of a UHD file: every whole row present reads, in the cache,
// by time and in a worker; the rest is left out and told once.
TEST_F(RecFileTest, CutUhdFileReadsEveryWholeRow) {
  EventLoop loop;
  loop.BindToCurrentThread();
  SetMainThread(&loop);
  const std::string name = Sample(hfkUHD, 3000, 2);
  auto whole = OpenForRead(name);
  auto bytes = ReadFileBytes(name);
  bytes.resize(bytes.size() - 30 * 952 - 17);  // 2047 whole rows and a part of one
  WriteFileBytes(dir.File("cut.UHD"), std::string(bytes.begin(), bytes.end()));
  log.clear();
  auto f = OpenForRead(dir.File("cut.UHD"));
  ASSERT_EQ(f->RowCount(), 2047);
  EXPECT_EQ(f->MissingRows(), 953);
  EXPECT_EQ(Logged(21628).size(), 1u);
  EXPECT_DOUBLE_EQ(f->EndTime(), whole->RowTime(2046));
  EXPECT_EQ(f->GetCellz(2046, 1), whole->GetCellz(2046, 1));
  EXPECT_EQ(f->TimeToRow(whole->RowTime(2046), t2rNear2Lo), 2046);
  EXPECT_EQ(f->TimeToRow(whole->RowTime(2500), t2rNear2Lo), 2046);
  bool finished = false;
  int rows = 0;
  auto t = f->ThreadIterate([&](int code, int) { finished = finished || code == kProgressFinished; },
                            [&](int, int, const TChRow*) { ++rows; }, 0, kStart + 1e6, 1, true);
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(60)));
  EXPECT_EQ(rows, 2047);
  EXPECT_EQ(t->ErrorMessage(), "");
  EXPECT_EQ(Logged(21628).size(), 1u);  // told at opening only
  SetMainThread(nullptr);
}

// A file being written counts the rows written, and one opened to be continued
// after a crash that left its header ahead of its rows goes on after the last row
// it holds: no row of zeros in between.
TEST_F(RecFileTest, WritingCountsTheRowsWrittenAndContinuesAfterTheLastRowHeld) {
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    SCOPED_TRACE(kind == hfkNHD ? "NHD" : "UHD");
    const std::string name = dir.File(kind == hfkNHD ? "w.NHD" : "w.UHD");
    std::unique_ptr<TRecFile> f;
    if (kind == hfkNHD)
      f = CreateFile<TNhdFile>(name, {MakeChan("A", 0, 1000, 0, 1000)}, 1, kStart);
    else
      f = CreateFile<TUhdFile>(name, {MakeChan("A", 0, 1000, 0, 1000)}, 1, kStart);
    for (int r = 0; r < 5; ++r) {
      PutRow(*f, r, kStart + r * kOneSecond, {10.0 + r});
      auto reader = OpenForRead(name);
      EXPECT_EQ(reader->RowCount(), r + 1);
      EXPECT_EQ(reader->MissingRows(), 0);
    }
    // The header claims 9 rows, the file holds 5.
    if (kind == hfkNHD) {
      TRecInfo ri = static_cast<TNhdFile&>(*f).RecInfo();
      ri.RecCount = 9;
      f->SetRecInfo(ri);
    } else {
      TRecInfoU ri = static_cast<TUhdFile&>(*f).RecInfo();
      ri.RecCount = 9;
      f->SetRecInfoU(ri);
    }
    f.reset();
    std::unique_ptr<TRecFile> g;
    if (kind == hfkNHD)
      g = std::make_unique<TNhdFile>(name, false);
    else
      g = std::make_unique<TUhdFile>(name, false);
    g->LoadFileInfo(true);
    ASSERT_EQ(g->RowCount(), 5);
    PutRow(*g, g->RowCount(), kStart + 5 * kOneSecond, {15.0});
    g.reset();
    auto h = OpenForRead(name);
    ASSERT_EQ(h->RowCount(), 6);
    EXPECT_EQ(h->MissingRows(), 0);
    EXPECT_EQ(h->GetCellz(4, 0), "14.0");
    EXPECT_EQ(h->GetCellz(5, 0), "15.0");
  }
}

// At the size limit in multi-device operation the row goes to a new file with a
// new time stamp; the old file stays as it was.
TEST_F(RecFileTest, RealDataContinuesInANewFileAtTheSizeLimit) {
  AppState().MultiDeviceMode = true;
  AppState().MaxFileSize = 1;
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    const std::string sub = dir.File(kind == hfkNHD ? "n/" : "u/");
    ForceDirectories(sub);
    const std::string first = sub + (kind == hfkNHD ? "Dev_20200101_000000.NHD" : "Dev_20200101_000000.UHD");
    std::vector<TChanInfo> chans(100, MakeChan("A", 0, 1000, 0, 1000));
    std::unique_ptr<TRecFile> f;
    if (kind == hfkNHD)
      f = CreateFile<TNhdFile>(first, chans, 1, kStart);
    else
      f = CreateFile<TUhdFile>(first, chans, 1, kStart);
    std::vector<std::string> events;
    f->SetOnNewFile([&](const std::string& o, const std::string& n) { events.push_back(o + ">" + n); });
    const int perFile = kind == hfkNHD ? (1048576 - 768 - 16000) / 200 : (1048576 - 256 - 16000) / 1010;
    std::vector<double> values(100, 42.0);
    int row = 0;
    for (; f->FileName() == first; ++row) PutRow(*f, row, kStart + row * kOneSecond, values);
    EXPECT_EQ(row, perFile + 1) << kind;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], first + ">" + f->FileName());
    EXPECT_EQ(f->RowCount(), 1);
    // The old file holds exactly the rows before the limit; the new one starts with the row.
    auto old = OpenForRead(first);
    EXPECT_EQ(old->RowCount(), perFile);
    auto cont = OpenForRead(f->FileName());
    ASSERT_TRUE(cont->HeaderLoaded());
    EXPECT_EQ(cont->RowCount(), 1);
    EXPECT_EQ(cont->ColCount(), 100);
    EXPECT_EQ(cont->GetCellz(0, 99), "42.0");
  }
}

TEST_F(RecFileTest, WithoutANewFileTheRowKeepsItsIndex) {
  AppState().MultiDeviceMode = true;
  AppState().MaxFileSize = 1;
  std::vector<TChanInfo> chans(100, MakeChan("A", 0, 1000, 0, 1000));
  auto f = CreateFile<TUhdFile>(dir.File("RealData"), chans, 1, kStart);
  std::vector<double> values(100, 1.0);
  const int rows = 1100;  // past the 1 MB limit
  for (int r = 0; r < rows; ++r) PutRow(*f, r, kStart + r * kOneSecond, values);
  EXPECT_EQ(f->FileName(), dir.File("RealData"));
  EXPECT_EQ(f->RowCount(), rows);
  EXPECT_EQ(Logged(21626).size(), 1u);
  auto back = OpenForRead(dir.File("RealData"));
  EXPECT_EQ(back->RowCount(), rows);
  EXPECT_NEAR(back->RowTime(0), kStart, kOneMs / 2);
  EXPECT_NEAR(back->RowTime(rows - 1), kStart + (rows - 1) * kOneSecond, kOneMs / 2);
}
