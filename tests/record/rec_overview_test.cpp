// The whole-file overview: every level's buckets checked against the rows read
// through the file's cache, its growth with an online file, the envelope, a
// cancelled and a failed build, and the vector scan against the scalar one.
#include "record/rec_overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "core/dispatcher.h"
#include "core/text.h"
#include "rec_fixtures.h"
#include "record_test_util.h"
#include "view_fixtures.h"

using namespace qor;
using namespace qor::test;

namespace {

const TDateTime kStart = EncodeDateTime(2026, 1, 5, 8, 0, 0);

// Waits for the build's end on the main-thread loop, collecting the notifications.
struct TBuildWatch {
  std::vector<std::pair<int, int>> notes;
  bool finished = false;
  TIterNotify Notify() {
    return [this](int aCode, int aValue) {
      notes.emplace_back(aCode, aValue);
      finished = finished || aCode == kProgressFinished;
    };
  }
};

class OverviewTest : public LoopRecordTest {
 protected:
  void Build(TRecOverview& ov, TBuildWatch& watch) {
    ov.Start(watch.Notify());
    ASSERT_TRUE(loop.RunUntil([&] { return watch.finished; }, std::chrono::seconds(120)));
    ASSERT_TRUE(ov.Finished());
  }
  std::string Path(const char* kind) { return dir.File(std::string("f.") + kind); }
};

// Every level against rows [0, aRows) read through the file's cache: bucket sizes
// (16 times coarser per level down to one bucket), first rows, row counts, the
// stored ticks of the first and last row, and per channel min, max and breaks.
void ExpectMatchesRows(const TRecOverview& ov, TRecFile& f, int aRows) {
  const int n = f.ChanNum();
  ASSERT_EQ(ov.ChanCount(), n);
  EXPECT_EQ(ov.RowsSeen(), aRows);
  const int levels = ov.LevelCount();
  ASSERT_GE(levels, 1);
  EXPECT_EQ(ov.BucketCount(levels - 1), aRows > 0 ? 1 : 0);
  for (int lv = 0; lv < levels; ++lv) {
    const int br = ov.BucketRows(lv);
    if (lv > 0) {
      EXPECT_EQ(br, ov.BucketRows(lv - 1) * TRecOverview::kLevelFactor);
      EXPECT_GT(ov.BucketCount(lv - 1), 1) << "a level of one bucket is the last";
    }
    const int count = ov.BucketCount(lv);
    ASSERT_EQ(count, (aRows + br - 1) / br) << "level " << lv;
    for (int b = 0; b < count; ++b) {
      const int r0 = b * br;
      const int r1 = std::min(aRows, r0 + br) - 1;
      const TOvBucket bucket = ov.Bucket(lv, b);
      EXPECT_EQ(bucket.FirstRow, r0);
      EXPECT_EQ(bucket.Rows, r1 - r0 + 1);
      EXPECT_EQ(bucket.FirstTick, f.RowTime(r0)) << "level " << lv << " bucket " << b;
      EXPECT_EQ(bucket.LastTick, f.RowTime(r1)) << "level " << lv << " bucket " << b;
      for (int c = 0; c < n; ++c) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        uint32_t breaks = 0;
        for (int r = r0; r <= r1; ++r) {
          const TChPointU pt = *f.GetChPts(r, c);
          if (pt.status & kBreakMask) {
            ++breaks;
          } else {
            lo = std::min(lo, pt.Value);
            hi = std::max(hi, pt.Value);
          }
        }
        const TOvCell cell = ov.Cell(lv, b, c);
        EXPECT_EQ(cell.Min, lo) << "level " << lv << " bucket " << b << " channel " << c;
        EXPECT_EQ(cell.Max, hi) << "level " << lv << " bucket " << b << " channel " << c;
        EXPECT_EQ(cell.Breaks, breaks) << "level " << lv << " bucket " << b << " channel " << c;
        EXPECT_EQ(cell.HasValue(), breaks < static_cast<uint32_t>(r1 - r0 + 1));
      }
    }
  }
}

TFixtureSpec WithBreaks(int rows) {
  TFixtureSpec s;
  s.start = kStart;
  s.rows = rows;
  s.names = {"A", "B", "C"};
  s.value = [](int r, int c) { return std::fmod(r * 0.37 + c * 11.0, 97.0); };
  // Channel 1 breaks now and then; channel 2 is all breaks from row 256 to 767
  // (two whole finest buckets without a value).
  s.isBreak = [](int r, int c) { return (c == 1 && r % 97 == 5) || (c == 2 && r >= 256 && r < 768); };
  return s;
}

}  // namespace

// Both kinds, a row count that is no multiple of any bucket, breaks in single rows
// and in whole buckets: every level equals the rows; progress comes on the main
// thread, about a hundred steps at most, ending with the finished notification.
TEST_F(OverviewTest, LevelsMatchTheRowsOfBothKinds) {
  struct {
    const char* kind;
    int rows;
  } cases[] = {{"NHD", 5000}, {"UHD", 5000}, {"NHD", 1}, {"UHD", 256}, {"UHD", 70001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Format("%s %d rows", c.kind, c.rows));
    const std::string path = Path(c.kind);
    if (std::string(c.kind) == "NHD")
      MakeNhdFile(path, WithBreaks(c.rows));
    else
      MakeUhdFile(path, WithBreaks(c.rows));
    auto f = OpenRecFile(path);
    ASSERT_TRUE(f);
    TRecOverview ov(*f);
    TBuildWatch watch;
    Build(ov, watch);
    EXPECT_EQ(ov.ErrorMessage(), "");
    EXPECT_EQ(ov.BucketRows(0), TRecOverview::kBaseBucketRows);
    ExpectMatchesRows(ov, *f, c.rows);
    ASSERT_GE(watch.notes.size(), 2u);
    EXPECT_EQ(watch.notes.front(), std::make_pair(kProgressMaximum, c.rows));
    EXPECT_EQ(watch.notes.back(), std::make_pair(kProgressFinished, 0));
    EXPECT_LE(watch.notes.size(), 2u + 101u);
    int last = 0;
    for (size_t k = 1; k + 1 < watch.notes.size(); ++k) {
      EXPECT_EQ(watch.notes[k].first, kProgressPosition);
      EXPECT_GT(watch.notes[k].second, last);
      EXPECT_LT(watch.notes[k].second, c.rows);
      last = watch.notes[k].second;
    }
  }
}

// A UHD file with a day's gap in its times: buckets carry the stored ticks, and the
// envelope leaves the columns of the gap empty while its columns together hold
// every row.
TEST_F(OverviewTest, UhdTimeGapKeepsStoredTicks) {
  TFixtureSpec s = WithBreaks(3000);
  s.tick = [](int r) { return kStart + (r + (r >= 1000 ? 86400 : 0)) * kOneSecond; };
  MakeUhdFile(Path("UHD"), s);
  auto f = OpenRecFile(Path("UHD"));
  TRecOverview ov(*f);
  TBuildWatch watch;
  Build(ov, watch);
  ExpectMatchesRows(ov, *f, 3000);
  // Bucket 3 (rows 768..1023) spans the gap: its last row is a day after its first.
  EXPECT_NEAR((ov.Bucket(0, 3).LastTick - ov.Bucket(0, 3).FirstTick) / kOneSecond, 86400 + 255, 1e-3);
  EXPECT_NEAR((ov.Bucket(0, 4).FirstTick - kStart) / kOneSecond, 86400 + 1024, 1e-3);

  const TDateTime lo = kStart, hi = s.tick(2999) + kOneSecond;
  std::vector<TRecOverview::TEnvColumn> env;
  ov.Envelope(0, lo, hi, 100, env);
  ASSERT_EQ(env.size(), 100u);
  int rows = 0;
  TOvCell all;
  for (size_t k = 0; k < env.size(); ++k) {
    rows += env[k].Rows;
    all.Merge(env[k].Cell);
    const TDateTime c0 = lo + (hi - lo) * k / 100, c1 = lo + (hi - lo) * (k + 1) / 100;
    // Columns that lie wholly in the gap get nothing.
    if (c0 > s.tick(999) && c1 <= s.tick(1000)) {
      EXPECT_EQ(env[k].Rows, 0) << k;
    }
  }
  EXPECT_EQ(rows, 3000);
  EXPECT_EQ(all.Min, ov.Cell(ov.LevelCount() - 1, 0, 0).Min);
  EXPECT_EQ(all.Max, ov.Cell(ov.LevelCount() - 1, 0, 0).Max);
}

// The envelope takes the finest level with at most four buckets a column, places a
// bucket by its first tick, and a column's cell is that of its buckets' rows.
TEST_F(OverviewTest, EnvelopeColumnsHoldTheirBucketsRows) {
  MakeUhdFile(Path("UHD"), WithBreaks(5000));
  auto f = OpenRecFile(Path("UHD"));
  TRecOverview ov(*f);
  TBuildWatch watch;
  Build(ov, watch);
  // Rows [from, to) of channel c, from the cache.
  auto cellOf = [&](int from, int to, int c) {
    TOvCell cell;
    for (int r = from; r < to; ++r) cell.Add(f->GetChPts(r, c)->Value, f->GetChPts(r, c)->status);
    return cell;
  };
  struct {
    int fromRow, toRow, columns;
    int bucketRows;  // the level the envelope must draw from
  } cases[] = {
      {0, 5000, 2, 4096},    // 20 finest buckets > 8: the 4096-row level
      {0, 5000, 5, 256},     // 20 <= 20
      {1024, 3072, 2, 256},  // 8 finest buckets in the window
      {1000, 1300, 1, 256},  // one bucket starts in the window (row 1024)
      {100, 200, 3, 256},    // none starts in the window
      {1024, 3328, 2, 256},  // 9 finest buckets, none of the coarser level starts inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Format("rows %d..%d in %d columns", c.fromRow, c.toRow, c.columns));
    const TDateTime lo = f->RowTime(c.fromRow),
                    hi = c.toRow < 5000 ? f->RowTime(c.toRow) : f->RowTime(4999) + kOneSecond;
    std::vector<TRecOverview::TEnvColumn> env;
    for (int ch = 0; ch < 3; ++ch) {
      ov.Envelope(ch, lo, hi, c.columns, env);
      ASSERT_EQ(env.size(), static_cast<size_t>(c.columns));
      std::vector<TOvCell> want(c.columns);
      std::vector<int> wantRows(c.columns, 0);
      const int first = (c.fromRow + c.bucketRows - 1) / c.bucketRows * c.bucketRows;
      for (int r0 = first; r0 < c.toRow; r0 += c.bucketRows) {
        const int col = static_cast<int>((f->RowTime(r0) - lo) / (hi - lo) * c.columns);
        const int r1 = std::min(5000, r0 + c.bucketRows);
        want[col].Merge(cellOf(r0, r1, ch));
        wantRows[col] += r1 - r0;
      }
      for (int k = 0; k < c.columns; ++k) {
        EXPECT_EQ(env[k].Rows, wantRows[k]) << "column " << k;
        EXPECT_EQ(env[k].Cell.Min, want[k].Min) << "column " << k;
        EXPECT_EQ(env[k].Cell.Max, want[k].Max) << "column " << k;
        EXPECT_EQ(env[k].Cell.Breaks, want[k].Breaks) << "column " << k;
      }
    }
  }
  std::vector<TRecOverview::TEnvColumn> env(3);
  ov.Envelope(0, kStart, kStart, 10, env);  // empty window
  ASSERT_EQ(env.size(), 10u);
  for (const auto& col : env) EXPECT_EQ(col.Rows, 0);
  ov.Envelope(7, kStart, kStart + 1.0, 10, env);  // no such channel
  for (const auto& col : env) EXPECT_EQ(col.Rows, 0);
}

// Under a small budget the finest bucket doubles until its level fits, at the start
// and while an online file grows past it (rows added while the worker runs and
// after it finished); the result still equals the rows.
TEST_F(OverviewTest, FinestBucketDoublesWithinTheBudget) {
  const int n = 3;
  const size_t bucketBytes = n * sizeof(TOvCell) + sizeof(TOvBucket);
  const size_t budget = 4 * bucketBytes;  // four finest buckets
  for (const char* kind : {"NHD", "UHD"}) {
    SCOPED_TRACE(kind);
    const std::string path = Path(kind);
    const TFixtureSpec spec = WithBreaks(9000);
    {
      TFixtureSpec first = spec;
      first.rows = 1500;
      if (std::string(kind) == "NHD")
        MakeNhdFile(path, first);
      else
        MakeUhdFile(path, first);
    }
    std::unique_ptr<TRecFile> f = TRecFile::NewFile(path, false);
    f->LoadFileInfo(true);
    ASSERT_EQ(f->RowCount(), 1500);
    TRecOverview ov(*f, budget);
    TBuildWatch watch;
    ov.Start(watch.Notify());
    // 1500 rows in 4 buckets: 512 rows each.
    EXPECT_EQ(ov.BucketRows(0), 512);
    // Rows stored while the worker may still run.
    TDataBlock blk(n, 1);
    for (int r = 1500; r < spec.rows; ++r) {
      TChRow* row = blk.ChRow(0);
      row->Tick = f->RowToTime(r);
      row->Status = 0;
      for (int c = 0; c < n; ++c)
        row->cp[c] = {spec.value(r, c), static_cast<uint16_t>(spec.isBreak(r, c) ? kBreakBit : 0)};
      f->WriteRow(r, blk);
      // What the file stores (NHD values on the raw grid) is what the overview takes.
      ov.AddRow(r, *f->ChRow(r));
      if (r == 5000) {
        ASSERT_TRUE(loop.RunUntil([&] { return watch.finished; }, std::chrono::seconds(120)));
      }
    }
    ov.AddRow(20, *f->ChRow(20));       // a row the worker covers is not taken twice
    EXPECT_EQ(ov.BucketRows(0), 4096);  // 9000 rows in at most 4 buckets
    EXPECT_LE(ov.BucketCount(0) * bucketBytes, budget);
    ExpectMatchesRows(ov, *f, spec.rows);
    EXPECT_EQ(ov.ErrorMessage(), "");
  }
}

// A cancelled build and one whose owner goes first end at once, with the finished
// notification for the first and none for the second; what was taken in is kept.
TEST_F(OverviewTest, CancelStopsTheWorker) {
  // Reads block 2 slowly, and later blocks a little slowly.
  class TSlowUhd : public TUhdFile {
   public:
    using TUhdFile::TUhdFile;
    std::atomic<bool> reached{false};

   protected:
    void ReadBlock(const TReadView& aView, TDataBlock& aBlk, int aBlockId) override {
      if (aBlockId == 2) {
        reached = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      } else if (aBlockId > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      TUhdFile::ReadBlock(aView, aBlk, aBlockId);
    }
  };
  TFixtureSpec s;
  s.start = kStart;
  s.rows = 200 * kBlockRows;
  MakeUhdFile(Path("UHD"), s);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
    TSlowUhd f(Path("UHD"), true);
    f.LoadFileInfo(false);
    auto ov = std::make_unique<TRecOverview>(f);
    TBuildWatch watch;
    ov->Start(watch.Notify());
    while (!f.reached) std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    if (destroy) {
      ov.reset();
    } else {
      ov->Cancel();
      EXPECT_TRUE(ov->Finished());
      EXPECT_EQ(ov->ErrorMessage(), "");
      EXPECT_GE(ov->RowsSeen(), 2 * kBlockRows);
      EXPECT_LT(ov->RowsSeen(), s.rows);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    loop.ProcessPending();
    const bool heardEnd = !watch.notes.empty() && watch.notes.back().first == kProgressFinished;
    EXPECT_EQ(heardEnd, !destroy);
  }
}

// A file cut short after the overview took its row count: the build ends with the
// read error and keeps the rows before it; started again it covers what is left.
TEST_F(OverviewTest, UnreadableBlockEndsTheBuildWithAnError) {
  MakeUhdFile(Path("UHD"), WithBreaks(5000));
  auto f = OpenRecFile(Path("UHD"));
  const uint64_t cut = TUhdFile::RowOffset(3, 2500);
  std::filesystem::resize_file(Path("UHD"), cut);
  TRecOverview ov(*f);
  TBuildWatch watch;
  Build(ov, watch);
  EXPECT_NE(ov.ErrorMessage().find("end of the file"), std::string::npos) << ov.ErrorMessage();
  EXPECT_EQ(ov.RowsSeen(), 2048);  // the blocks before the cut one
  EXPECT_EQ(watch.notes.back(), std::make_pair(kProgressFinished, 0));
  EXPECT_FALSE(Logged(21622).empty());

  auto g = OpenRecFile(Path("UHD"));
  ASSERT_EQ(g->RowCount(), 2500);
  TRecOverview again(*g);
  TBuildWatch watch2;
  Build(again, watch2);
  EXPECT_EQ(again.ErrorMessage(), "");
  ExpectMatchesRows(again, *g, 2500);
}

// The vector scan equals the scalar one bit for bit: every channel count of a
// partial and whole group of eight, row counts around a chunk, break bits of the
// mask and others, NaN values, both zeros and equal extremes.
TEST(OverviewScan, VectorPathEqualsScalar) {
  if (!OvScanPathAvailable(TOvScanPath::Avx512)) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(20);
  const double specials[] = {NAN, 0.0, -0.0, 1.5, -1.5, HUGE_VAL, -HUGE_VAL, 1e300};
  const uint16_t statuses[] = {0, 0, 0, 0x0100, 0x0800, 0x0001, 0x1000, 0x0F00, 0xF0FF};
  for (int chans : {1, 2, 7, 8, 9, 15, 16, 17, 32, 145}) {
    for (int rows : {1, 3, 255, 256, 257}) {
      const size_t rowLen = RowLen(chans);
      std::vector<uint8_t> data(rowLen * rows);
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < chans; ++c) {
          uint8_t* p = data.data() + r * rowLen + 10 + 10 * c;
          const double v = rng() % 4 == 0 ? specials[rng() % 8] : std::ldexp(double(rng()) - 2e9, -int(rng() % 40));
          const uint16_t s = statuses[rng() % 9];
          std::memcpy(p, &v, 8);
          std::memcpy(p + 8, &s, 2);
        }
      }
      // The cells start from what an earlier chunk left.
      std::vector<TOvCell> scalar(chans), wide(chans);
      for (int c = 0; c < chans; ++c) {
        if (c % 3 == 1) scalar[c] = {-0.0, 0.0, 4};
        wide[c] = scalar[c];
      }
      ScanOverviewRows(data.data(), rowLen, rows, chans, scalar.data(), TOvScanPath::Scalar);
      ScanOverviewRows(data.data(), rowLen, rows, chans, wide.data(), TOvScanPath::Avx512);
      for (int c = 0; c < chans; ++c) {
        SCOPED_TRACE(Format("%d channels, %d rows, channel %d", chans, rows, c));
        EXPECT_EQ(std::memcmp(&scalar[c].Min, &wide[c].Min, 8), 0) << scalar[c].Min << " " << wide[c].Min;
        EXPECT_EQ(std::memcmp(&scalar[c].Max, &wide[c].Max, 8), 0) << scalar[c].Max << " " << wide[c].Max;
        EXPECT_EQ(scalar[c].Breaks, wide[c].Breaks);
      }
    }
  }
}

namespace {

// The document's overview as the GUI meets it: progress through SetOverviewNotify.
class DocOverviewTest : public OverviewTest {
 protected:
  void SetUp() override {
    OverviewTest::SetUp();
    SetOverviewNotify([this](TRecDocMgr* aDoc, int aCode, int) {
      if (aCode == kProgressFinished) finishedOf.push_back(aDoc);
    });
  }
  void TearDown() override {
    SetOverviewNotify(nullptr);
    OverviewTest::TearDown();
  }
  void WaitBuilt(TRecDocMgr* aDoc) {
    ASSERT_TRUE(loop.RunUntil([&] { return std::count(finishedOf.begin(), finishedOf.end(), aDoc) > 0; },
                              std::chrono::seconds(120)));
    finishedOf.clear();
  }
  // Writes generator rows [aFrom, aTo) to the file from row aFrom on, handing them
  // to the document as the device does: an NHD row's time follows from the file's
  // start, a row that began a new file at the size limit is its row 0 and the next
  // rows follow it, and rows aSkip names are missed save slots the file stores alone.
  void WriteRows(TRecDocMgr* aDoc, const TSampleGenerator& gen, int aFrom, int aTo,
                 const std::function<bool(int)>& aSkip = nullptr) {
    TRecFile* f = aDoc->Data();
    TDataBlock row(f->ChanNum(), 1);
    int idx = aFrom;
    for (int g = aFrom; g < aTo; ++g, ++idx) {
      gen.FillRow(g, row.ChRow(0));
      if (f->Kind() == hfkNHD) row.ChRow(0)->Tick = f->RowToTime(idx);
      f->WriteRow(idx, row);
      if (f->RowCount() < idx + 1) idx = f->RowCount() - 1;
      if (f->Kind() == hfkNHD) row.ChRow(0)->Tick = f->RowToTime(idx);
      if (!aSkip || !aSkip(g)) aDoc->WriteRow(idx, row);
    }
  }
  // The rows as the file holds them (NHD times computed from its start).
  void ExpectDocMatches(TRecDocMgr* aDoc, int aRows) {
    aDoc->Data()->Clear();
    ExpectMatchesRows(*aDoc->ExistingOverview(), *aDoc->Data(), aRows);
  }

  std::vector<TRecDocMgr*> finishedOf;
};

TSampleGenerator LiveGen(THistFileKind aKind) {
  TSampleSpec spec;
  spec.Kind = aKind;
  spec.Channels = 3;
  spec.Rows = 100000;
  return TSampleGenerator(spec);
}

}  // namespace

// An online document grows: the overview made after 1500 rows covers them on its
// worker while the next rows arrive, missed save slots stored by the file alone are
// taken from it, and the result equals the rows (values as the file stores them).
TEST_F(DocOverviewTest, OnlineDocumentGrows) {
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    SCOPED_TRACE(kind == hfkNHD ? "NHD" : "UHD");
    const TSampleGenerator gen = LiveGen(kind);
    TOneDeviceTree tree;
    TRecDocMgr* doc = NewLiveDoc(dir.File(kind == hfkNHD ? "RealData.NHD" : "RealData.UHD"), kind, gen, 3, tree.dev);
    EXPECT_EQ(doc->ExistingOverview(), nullptr);
    WriteRows(doc, gen, 0, 1500);
    TRecOverview* ov = doc->Overview();
    ASSERT_NE(ov, nullptr);
    EXPECT_EQ(doc->Overview(), ov);  // made once
    WriteRows(doc, gen, 1500, 6000, [](int r) { return r >= 3000 && r < 3005; });
    WaitBuilt(doc);
    WriteRows(doc, gen, 6000, 7000);
    ExpectDocMatches(doc, 7000);
    delete doc;
  }
}

// A document closed while its overview builds tells the end of the build from its
// destructor: the build's own last report is dropped with it, and the status bar
// would otherwise show the progress of a file that is no longer open.
TEST_F(DocOverviewTest, ClosingTheDocumentEndsItsBuild) {
  TFixtureSpec s;
  s.start = kStart;
  s.rows = 50 * kBlockRows;
  MakeUhdFile(Path("UHD"), s);
  auto* doc = new TRecDocMgr(Path("UHD"), hfkAuto, true);
  doc->Data()->LoadFileInfo(false);
  ASSERT_NE(doc->Overview(), nullptr);
  // The loop is not pumped: whatever the worker posted is still queued.
  delete doc;
  EXPECT_EQ(std::count(finishedOf.begin(), finishedOf.end(), doc), 1);
  finishedOf.clear();
  loop.ProcessPending();
  EXPECT_TRUE(finishedOf.empty());  // nothing more of the freed document
}

// A new file (its first row again, after sampling started on an empty file or a
// continuation at the size limit) and a tool that rewrote cells start the overview
// over; a document without a header has none.
TEST_F(DocOverviewTest, RestartsOnANewFileAndAfterATool) {
  const TSampleGenerator gen = LiveGen(hfkUHD);
  TOneDeviceTree tree;
  TRecDocMgr* doc = NewLiveDoc(dir.File("RealData_20260105_080000.UHD"), hfkUHD, gen, 3, tree.dev);
  WriteRows(doc, gen, 0, 2000);
  ASSERT_NE(doc->Overview(), nullptr);
  WaitBuilt(doc);

  // A tool rewrote cells: after the restart the overview holds the new values.
  int cell = 700;
  while (doc->Data()->GetChPts(cell, 1)->status & kBreakMask) ++cell;
  ASSERT_LT(cell, 768);
  doc->Data()->WriteCell(cell, 1, 1e6);
  doc->RestartOverview();
  WaitBuilt(doc);
  EXPECT_EQ(doc->ExistingOverview()->Cell(0, 2, 1).Max, 1e6);
  ExpectDocMatches(doc, 2000);

  // Sampling starts on an emptied file.
  TRecFile* f = doc->Data();
  f->WriteRealData();
  f->SetUnitInfo(gen.UnitInfo());
  for (int c = 0; c < 3; ++c) f->SetChanInfo(c, gen.ChanInfo(c));
  doc->ExecEvt(68);
  WaitBuilt(doc);
  EXPECT_EQ(doc->ExistingOverview()->RowsSeen(), 0);
  WriteRows(doc, gen, 0, 300);
  ExpectDocMatches(doc, 300);

  // The file is continued in a new one at the size limit: the row written next is
  // the new file's first.
  AppState().MultiDeviceMode = true;
  AppState().MaxFileSize = 1;
  const int rowsPerMb = static_cast<int>(1048576 / RowLen(3));
  WriteRows(doc, gen, 300, rowsPerMb + 10);
  ASSERT_LT(f->RowCount(), 100) << "continued in a new file";
  WaitBuilt(doc);
  WriteRows(doc, gen, f->RowCount(), f->RowCount() + 50);
  ExpectDocMatches(doc, f->RowCount());
  delete doc;

  // No header yet: no overview.
  auto* empty = new TRecDocMgr(dir.File("none.UHD"), hfkUHD, false);
  EXPECT_EQ(empty->Overview(), nullptr);
  empty->RestartOverview();
  delete empty;
}
