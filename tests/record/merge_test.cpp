#include "record/rec_file_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "rec_fixtures.h"
#include "test_support.h"

namespace qor {
namespace {

using test::MakeNhdFile;
using test::MakeUhdFile;
using test::OpenRecFile;
using test::TFixtureSpec;

TDateTime At(int h, int m, int s) { return EncodeDateTime(2026, 1, 5, h, m, s); }
int64_t TimeMs(TDateTime t) { return std::llround(t * kMsPerDay); }

TFixtureSpec Spec(TDateTime start, int interval, int rows, double base = 0) {
  TFixtureSpec s;
  s.start = start;
  s.interval = interval;
  s.rows = rows;
  s.value = [base](int r, int c) { return base + r + c * 0.5; };
  return s;
}

struct MergeRun {
  test::TempDir dir;
  TScriptedPrompts prompts;
  std::vector<int> progress;

  std::string Dest(const char* ext) { return dir.File(std::string("merged") + ext); }

  bool Run(TRecFileMerge& m, const char* ext, TRecFile* data = nullptr) {
    return m.MergeSrcFiles([this](int p) { progress.push_back(p); }, ext, data, dir.Path(), Dest(ext));
  }
  std::string Asked() const {
    const auto q = prompts.Questions();
    return q.empty() ? std::string() : q.back().text;
  }
};

// The merge of UHD or of NHD files.
std::unique_ptr<TRecFileMerge> NewMerge(bool uhd, TScriptedPrompts& prompts) {
  if (uhd) return std::make_unique<TUhdFileMerge>(prompts);
  return std::make_unique<TNhdFileMerge>(prompts);
}

TEST(RecFileMerge, NhdAlignsToTheBaseGridAndFillsGapsWithBreakRows) {
  MergeRun t;
  // Interval 10 s. The second file starts 7 s after a grid point of the first
  // (10:01:07), so it is moved by +3 s to 10:01:10: one break row (10:01:00) fills
  // the 20 s from the first file's end.
  MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 10, 6, 0));
  MakeNhdFile(t.dir.File("b.NHD"), Spec(At(10, 1, 7), 10, 4, 50));
  TNhdFileMerge m(t.prompts);
  ASSERT_TRUE(t.Run(m, ".NHD")) << t.Asked();
  EXPECT_TRUE(t.prompts.Questions().empty());
  EXPECT_EQ(t.progress.back(), 100);

  auto f = OpenRecFile(t.Dest(".NHD"));
  ASSERT_TRUE(f);
  ASSERT_EQ(f->RowCount(), 6 + 1 + 4);
  EXPECT_EQ(TimeMs(f->StartTime()), TimeMs(At(10, 0, 0)));
  EXPECT_EQ(TimeMs(f->EndTime()), TimeMs(At(10, 1, 40)));
  EXPECT_EQ(f->GetCellz(5, 0), "5.0");
  EXPECT_EQ(f->GetCellz(6, 0), "-.--");
  EXPECT_EQ(f->GetCellz(6, 1), "-.--");
  EXPECT_EQ(f->GetCellz(7, 0), "50.0");
  EXPECT_EQ(TimeMs(f->RowTime(7)), TimeMs(At(10, 1, 10)));
}

TEST(RecFileMerge, NhdTenSecondGapGetsNineBreakRows) {
  MergeRun t;
  MakeNhdFile(t.dir.File("a.NHD"), Spec(At(9, 59, 51), 1, 10, 0));  // ends 10:00:00
  MakeNhdFile(t.dir.File("b.NHD"), Spec(At(10, 0, 10), 1, 5, 40));
  TNhdFileMerge m(t.prompts);
  ASSERT_TRUE(t.Run(m, ".NHD")) << t.Asked();
  auto f = OpenRecFile(t.Dest(".NHD"));
  ASSERT_TRUE(f);
  ASSERT_EQ(f->RowCount(), 10 + 9 + 5);
  EXPECT_EQ(f->GetCellz(9, 0), "9.0");
  for (int r = 10; r < 19; ++r) EXPECT_EQ(f->GetCellz(r, 1), "-.--") << r;
  EXPECT_EQ(f->GetCellz(19, 0), "40.0");
  EXPECT_EQ(TimeMs(f->RowTime(19)), TimeMs(At(10, 0, 10)));
  EXPECT_EQ(TimeMs(f->EndTime()), TimeMs(At(10, 0, 14)));
}

// Version 0 files have no break marker: on their scale the rows that fill a gap
// (raw 65535) would read as each channel's top of scale, measurements that never
// happened. The merged file is written on the version-1 scale, where they are
// breaks; the source rows keep their values to half a raw step, and a source value
// at the top of its scale stays a value.
TEST(RecFileMerge, NhdVersion0SourcesMergeOnTheVersion1Scale) {
  MergeRun t;
  TFixtureSpec s = Spec(At(9, 59, 51), 1, 10, 0);             // ends 10:00:00
  s.isBreak = [](int r, int c) { return r == 0 && c == 0; };  // raw 65535: the top on the version-0 scale
  MakeNhdFile(t.dir.File("a.NHD"), s);
  MakeNhdFile(t.dir.File("b.NHD"), Spec(At(10, 0, 10), 1, 5, 40));
  for (const char* name : {"a.NHD", "b.NHD"}) {
    auto bytes = test::ReadFileBytes(t.dir.File(name));
    bytes[46] = bytes[47] = 0;  // UnitInfo.Version
    test::WriteFileBytes(t.dir.File(name), std::string(bytes.begin(), bytes.end()));
  }
  TNhdFileMerge m(t.prompts);
  ASSERT_TRUE(t.Run(m, ".NHD")) << t.Asked();
  auto f = OpenRecFile(t.Dest(".NHD"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->UnitInfo().Version, 1);
  ASSERT_EQ(f->RowCount(), 10 + 9 + 5);
  for (int r = 10; r < 19; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(f->GetCellz(r, c), "-.--") << r;
  EXPECT_EQ(f->GetCellz(0, 0), "100.0");
  EXPECT_FALSE(f->GetChPts(0, 0)->status & kBreakMask);
  const double halfStep = 100.0 / 65534 / 2 + 1e-9;
  for (const auto& [name, first] : {std::pair{"a.NHD", 0}, std::pair{"b.NHD", 19}}) {
    auto src = OpenRecFile(t.dir.File(name));
    ASSERT_EQ(src->UnitInfo().Version, 0);
    for (int r = 0; r < src->RowCount(); ++r)
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(f->GetCell(first + r, c), src->GetCell(r, c), halfStep) << name << r;
  }
}

TEST(RecFileMerge, UhdKeepsTheGapBetweenTwoConsecutiveRows) {
  MergeRun t;
  MakeUhdFile(t.dir.File("a.UHD"), Spec(At(9, 59, 51), 1, 10, 0));
  MakeUhdFile(t.dir.File("b.UHD"), Spec(At(10, 0, 10), 1, 5, 40));
  TUhdFileMerge m(t.prompts);
  ASSERT_TRUE(t.Run(m, ".UHD")) << t.Asked();
  auto f = OpenRecFile(t.Dest(".UHD"));
  ASSERT_TRUE(f);
  ASSERT_EQ(f->RowCount(), 15);
  EXPECT_EQ(TimeMs(f->RowTime(9)), TimeMs(At(10, 0, 0)));
  EXPECT_EQ(TimeMs(f->RowTime(10)), TimeMs(At(10, 0, 10)));
  EXPECT_EQ(f->GetCellz(10, 0), "40.0");
  EXPECT_EQ(TimeMs(f->StartTime()), TimeMs(At(9, 59, 51)));
  EXPECT_EQ(TimeMs(f->EndTime()), TimeMs(At(10, 0, 14)));
}

TEST(RecFileMerge, ReferenceTimeCutsBeforeAndAfter) {
  // Interval 10 s, reference 30.4 s after the first file's start: round(30.4 + 5) =
  // 35, 35 div 10 = 3. Before keeps rows 0..3 (the second file starts later and is
  // left out); after starts at row 3 and takes the second file whole.
  const TDateTime refer = At(10, 0, 30) + 400 * kOneMs;
  for (const bool uhd : {false, true}) {
    SCOPED_TRACE(uhd ? "UHD" : "NHD");
    const char* ext = uhd ? ".UHD" : ".NHD";
    auto make = uhd ? MakeUhdFile : MakeNhdFile;
    // The two files merged in t with the range cut at the reference time.
    const auto mergeCut = [&](MergeRun& t, TMergeRange range) {
      make(t.dir.File(std::string("a") + ext), Spec(At(10, 0, 0), 10, 10, 0));
      make(t.dir.File(std::string("b") + ext), Spec(At(10, 1, 40), 10, 3, 50));
      const auto m = NewMerge(uhd, t.prompts);
      m->SetRange(range);
      m->SetReferTime(refer);
      return t.Run(*m, ext);
    };
    {
      MergeRun t;
      ASSERT_TRUE(mergeCut(t, mrBefore)) << t.Asked();
      auto f = OpenRecFile(t.Dest(ext));
      ASSERT_EQ(f->RowCount(), 4);
      EXPECT_EQ(f->GetCellz(3, 0), "3.0");
      EXPECT_EQ(TimeMs(f->EndTime()), TimeMs(At(10, 0, 30)));
    }
    {
      MergeRun t;
      ASSERT_TRUE(mergeCut(t, mrAfter)) << t.Asked();
      auto f = OpenRecFile(t.Dest(ext));
      ASSERT_EQ(f->RowCount(), 7 + 3);
      EXPECT_EQ(TimeMs(f->StartTime()), TimeMs(At(10, 0, 30)));
      EXPECT_EQ(f->GetCellz(0, 0), "3.0");
      EXPECT_EQ(f->GetCellz(7, 0), "50.0");
      EXPECT_EQ(TimeMs(f->RowTime(7)), TimeMs(At(10, 1, 40)));
    }
  }
}

TEST(RecFileMerge, UhdCutsAtTheReferenceTimeAcrossAGapInASource) {
  // a.UHD, interval 10 s: rows 0..5 from 10:00:00 to 10:00:50, a 70 s gap, rows 6..9
  // from 10:02:00 to 10:02:30. Counting rows from the start would put row 6 at
  // 10:01:00 and cut in the wrong place; the cuts go by the rows' own times.
  // b.UHD (10:05:00, 3 rows) lies after every reference time below.
  const auto tick = [](int r) { return r < 6 ? At(10, 0, 10 * r) : At(10, 2, 10 * (r - 6)); };
  struct Case {
    const char* what;
    TMergeRange range;
    TDateTime refer;
    std::vector<std::string> values;  // channel 0 of every merged row
    TDateTime start, end;             // of the merged file
  };
  const std::vector<std::string> bRows{"50.0", "51.0", "52.0"};
  auto with = [](std::vector<std::string> v, const std::vector<std::string>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const Case cases[] = {
      // Before 10:01:00: the rows up to 10:00:50; the counted cut took row 6 (10:02:00) too.
      {"before, in the gap",
       mrBefore,
       At(10, 1, 0),
       {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"},
       At(10, 0, 0),
       At(10, 0, 50)},
      // Before 10:02:14: up to row 7 (10:02:10); counting gave row 13, i.e. every row.
      {"before, after the gap",
       mrBefore,
       At(10, 2, 14),
       {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0"},
       At(10, 0, 0),
       At(10, 2, 10)},
      // After 10:01:30: from row 6 (10:02:00); counting began at row 9.
      {"after, in the gap", mrAfter, At(10, 1, 30), with({"6.0", "7.0", "8.0", "9.0"}, bRows), At(10, 2, 0),
       At(10, 5, 20)},
      // After 10:02:16: from row 8 (10:02:20); counting skipped the whole file.
      {"after, after the gap", mrAfter, At(10, 2, 16), with({"8.0", "9.0"}, bRows), At(10, 2, 20), At(10, 5, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeRun t;
    TFixtureSpec s = Spec(At(10, 0, 0), 10, 10, 0);
    s.tick = tick;
    MakeUhdFile(t.dir.File("a.UHD"), s);
    MakeUhdFile(t.dir.File("b.UHD"), Spec(At(10, 5, 0), 10, 3, 50));
    TUhdFileMerge m(t.prompts);
    m.SetRange(c.range);
    m.SetReferTime(c.refer);
    ASSERT_TRUE(t.Run(m, ".UHD")) << t.Asked();
    auto f = OpenRecFile(t.Dest(".UHD"));
    ASSERT_TRUE(f);
    std::vector<std::string> values;
    for (int r = 0; r < f->RowCount(); ++r) values.push_back(f->GetCellz(r, 0));
    EXPECT_EQ(values, c.values);
    for (int r = 0; r < f->RowCount(); ++r) {
      if (c.range == mrBefore)
        EXPECT_LE(TimeMs(f->RowTime(r)), TimeMs(c.refer)) << r;
      else
        EXPECT_GE(TimeMs(f->RowTime(r)), TimeMs(c.refer)) << r;
    }
    EXPECT_EQ(TimeMs(f->StartTime()), TimeMs(c.start));
    EXPECT_EQ(TimeMs(f->EndTime()), TimeMs(c.end));
  }
}

// What a folder holds besides the sources: a stopped or failed merge leaves nothing,
// not even its temporary file.
std::vector<std::string> Leftovers(const std::string& dir, const std::string& keep) {
  std::vector<std::string> all;
  ListFiles(dir, "*", &all);
  std::vector<std::string> rest;
  for (auto& f : all)
    if (ExtractFileExt(f) != keep) rest.push_back(ExtractFileName(f));
  return rest;
}

// Changes the record header of an NHD file in place.
void PatchRecInfo(const std::string& path, const std::function<void(TRecInfo&)>& change) {
  auto bytes = test::ReadFileBytes(path);
  TRecInfo ri = DecodeRecInfo(bytes.data() + 128);
  change(ri);
  EncodeRecInfo(ri, bytes.data() + 128);
  test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Two NHD files of three channels, the second starting at `second` (interval 1 s).
std::function<void(MergeRun&)> FarApart(TDateTime second) {
  return [second](MergeRun& t) {
    TFixtureSpec s = Spec(At(10, 0, 0), 1, 5);
    s.names = {"A", "B", "C"};
    MakeNhdFile(t.dir.File("a.NHD"), s);
    s.start = second;
    MakeNhdFile(t.dir.File("b.NHD"), s);
  };
}

// The rows a merge of FarApart(second) writes: 5, the gap rows, 5 (interval 1 s).
int64_t FarApartRows(TDateTime second) {
  const int64_t gap = std::llround((second - At(10, 0, 4)) * kSecPerDay);
  return 5 + (gap - 1) + 5;
}
std::string FarApartSize(TDateTime second) {
  return Format("%.1f MB", static_cast<double>(TNhdFile::RowOffset(3, FarApartRows(second))) / (1 << 20));
}

TEST(RecFileMerge, RefusalsNameTheFilesAndWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(MergeRun&)> setUp;
    std::string expect;  // the message; "<a>"/"<b>" stand for the two file names
    const char* ext = ".NHD";
    uint64_t freeBytes = UINT64_MAX;  // free space on the disk
  };
  // Damaged headers of the second file, each named with its own reason.
  const auto damaged = [](std::function<void(std::vector<unsigned char>&)> damage, std::string ext = ".NHD") {
    return [damage, ext](MergeRun& t) {
      const auto make = ext == ".NHD" ? MakeNhdFile : MakeUhdFile;
      make(t.dir.File("a" + ext), Spec(At(10, 0, 0), 1, 5));
      make(t.dir.File("b" + ext), Spec(At(11, 0, 0), 1, 5));
      auto b = test::ReadFileBytes(t.dir.File("b" + ext));
      damage(b);
      test::WriteFileBytes(t.dir.File("b" + ext), std::string(b.begin(), b.end()));
    };
  };
  const auto headerTimes = [](TDateTime start, TDateTime end) {
    return [start, end](MergeRun& t) {
      MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5));
      MakeNhdFile(t.dir.File("b.NHD"), Spec(At(11, 0, 0), 1, 5));
      PatchRecInfo(t.dir.File("b.NHD"), [&](TRecInfo& ri) {
        ri.StartTime = EncodeTimeMark(start);
        ri.EndTime = EncodeTimeMark(end);
      });
    };
  };
  const TDateTime in2049 = EncodeDateTime(2049, 1, 1, 10, 0, 0);
  const TDateTime in2099 = EncodeDateTime(2099, 1, 1, 10, 0, 0);
  const TDateTime tenDays = At(10, 0, 0) + 10;
  const auto named = [](std::vector<std::string> names) {
    return [names](MergeRun& t) {
      TFixtureSpec s = Spec(At(10, 0, 0), 1, 5);
      s.names = {"A", "B", "C"};
      MakeNhdFile(t.dir.File("a.NHD"), s);
      s.start = At(11, 0, 0);
      s.names = names;
      MakeNhdFile(t.dir.File("b.NHD"), s);
    };
  };
  const Case cases[] = {
      {"one file", [](MergeRun& t) { MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5)); },
       "No more than one history files is found!"},
      {"channel 2 renamed", named({"A", "B", "X"}), "The Channel[2] is different, action is stopped!\r\n<a>\r\n<b>"},
      {"channel count", named({"A", "B"}), "The UnitInfo is different, action is stopped!\r\n<a>\r\n<b>"},
      {"interval",
       [](MergeRun& t) {
         MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5));
         MakeNhdFile(t.dir.File("b.NHD"), Spec(At(11, 0, 0), 2, 5));
       },
       "The Record Interval is different, action is stopped!\r\n<a>\r\n<b>"},
      {"overlap",
       [](MergeRun& t) {
         MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 60));
         MakeNhdFile(t.dir.File("b.NHD"), Spec(At(10, 0, 30), 1, 60));
       },
       "The time range is overlapped, action is stopped!\r\n<a>\r\n<b>"},
      // Files with no record interval are refused by name, never left out unnoticed.
      {"interval 0",
       [](MergeRun& t) {
         MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5));
         MakeNhdFile(t.dir.File("b.NHD"), Spec(At(11, 0, 0), 0, 5));
       },
       "The Record Interval is different, action is stopped!\r\n<a>\r\n<b>"},
      {"empty file",
       [](MergeRun& t) {
         MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5));
         test::WriteFileBytes(t.dir.File("b.NHD"), "");
       },
       "The Record Interval is different, action is stopped!\r\n<a>\r\n<b>"},
      {"empty file first (the base)",
       [](MergeRun& t) {
         test::WriteFileBytes(t.dir.File("a.NHD"), "");
         MakeNhdFile(t.dir.File("b.NHD"), Spec(At(10, 0, 0), 1, 5));
       },
       "The Record Interval is different, action is stopped!\r\n<a>\r\n<b>"},
      {"only files without a header",
       [](MergeRun& t) {
         test::WriteFileBytes(t.dir.File("a.NHD"), "");
         test::WriteFileBytes(t.dir.File("b.NHD"), std::string(100, '\0'));
       },
       "The Record Interval is different, action is stopped!\r\n<a>\r\n<b>"},
      {"cut inside the unit header",
       [](MergeRun& t) {
         MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5));
         MakeNhdFile(t.dir.File("b.NHD"), Spec(At(11, 0, 0), 1, 5));
         auto b = test::ReadFileBytes(t.dir.File("b.NHD"));
         test::WriteFileBytes(t.dir.File("b.NHD"), std::string(b.begin(), b.begin() + 100));
       },
       "The Record Interval is different, action is stopped!\r\n<a>\r\n<b>"},
      {"cut inside the channel headers",
       [](MergeRun& t) {
         TFixtureSpec s = Spec(At(10, 0, 0), 1, 5);
         s.names = {"A", "B", "C", "D", "E", "F"};
         MakeNhdFile(t.dir.File("a.NHD"), s);
         s.start = At(11, 0, 0);
         MakeNhdFile(t.dir.File("b.NHD"), s);
         auto b = test::ReadFileBytes(t.dir.File("b.NHD"));
         test::WriteFileBytes(t.dir.File("b.NHD"), std::string(b.begin(), b.begin() + 1000));
       },
       "The file header is damaged, action is stopped!\r\nTruncated file b.NHD: channel headers\r\n<b>"},
      // A header that is there but cannot be read names the file and the reason.
      {"bad start time mark", damaged([](auto& b) { b[128 + 1] = 13; }),
       "The file header is damaged, action is stopped!\r\nInvalid start time mark 26-13-05 11:00:00\r\n<b>"},
      {"channel with LineX 0", damaged([](auto& b) { b[256 + 160 + offsetof(TChanInfo, LineX)] = 0; }),
       "The file header is damaged, action is stopped!\r\nChannel 2: Invalid channel header: LineX is 0\r\n<b>"},
      {"146 channels", damaged([](auto& b) { b[offsetof(TUnitInfo, ChanNum)] = 146; }),
       "The file header is damaged, action is stopped!\r\nInvalid file header: 146 channels (at most 145)\r\n<b>"},
      {"2^31 rows", damaged([](auto& b) { b[128 + 12 + 3] = 0x80; }),
       "The file header is damaged, action is stopped!\r\nInvalid file header: 2147483653 rows\r\n<b>"},
      // Headers whose times contradict their rows: they would be ordered wrongly
      // and fill a gap of years row by row.
      {"end before the start", headerTimes(At(11, 0, 0), At(10, 30, 0)),
       "The file header contradicts itself (start 2026-01-05 11:00:00, end 2026-01-05 10:30:00, 5 rows), action is "
       "stopped!\r\n<b>"},
      {"start in 2099", headerTimes(in2099, At(11, 0, 4)),
       "The file header contradicts itself (start 2099-01-01 10:00:00, end 2026-01-05 11:00:04, 5 rows), action is "
       "stopped!\r\n<b>"},
      {"start years before the end", headerTimes(EncodeDateTime(2019, 1, 5, 11, 0, 0), At(11, 0, 4)),
       "The file header contradicts itself (start 2019-01-05 11:00:00, end 2026-01-05 11:00:04, 5 rows), action is "
       "stopped!\r\n<b>"},
      {"UHD end before the start",
       damaged(
           [](auto& b) {
             TRecInfoU ri = DecodeRecInfoU(b.data() + 128);
             ri.EndTime = EncodeTimeMarkU(At(10, 30, 0));
             EncodeRecInfoU(ri, b.data() + 128);
           },
           ".UHD"),
       "The file header contradicts itself (start 2026-01-05 11:00:00, end 2026-01-05 10:30:00, 5 rows), action is "
       "stopped!\r\n<b>",
       ".UHD"},
      // A UHD row that every other command refuses is not copied either.
      {"UHD row with an invalid time mark",
       damaged([](auto& b) { std::fill_n(b.begin() + static_cast<ptrdiff_t>(TUhdFile::RowOffset(2, 3)), 8, 0xFF); },
               ".UHD"),
       "The row 3 has an invalid time mark, action is stopped!\r\n<b>", ".UHD"},
      // What would be written is checked before a byte is.
      {"more than 2^31 rows", FarApart(in2099),
       Format("The merged file would hold %lld rows (%s), more than 2147483647, action is stopped!",
              static_cast<long long>(FarApartRows(in2099)), FarApartSize(in2099).c_str())},
      {"beyond 4096 MB", FarApart(in2049),
       Format("The merged file would take %s (%lld rows), more than the 4096 MB a record file can hold, action is "
              "stopped!",
              FarApartSize(in2049).c_str(), static_cast<long long>(FarApartRows(in2049)))},
      {"more than the disk holds", FarApart(tenDays),
       Format("The merged file would take %s (%lld rows), but only 1.0 MB are free on the disk, action is stopped!",
              FarApartSize(tenDays).c_str(), static_cast<long long>(FarApartRows(tenDays))),
       ".NHD", 1 << 20},
      {"destination exists",
       [](MergeRun& t) {
         MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 1, 5));
         MakeNhdFile(t.dir.File("b.NHD"), Spec(At(11, 0, 0), 1, 5));
         test::WriteFileBytes(t.Dest(".NHD"), "keep");
       },
       "Destation file is found, please rename it again!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeRun t;
    c.setUp(t);
    const std::string ext = c.ext;
    const bool existed = FileExists(t.Dest(c.ext));
    std::unique_ptr<TRecFileMerge> m;
    if (ext == ".NHD")
      m = std::make_unique<TNhdFileMerge>(t.prompts, "Merge History File");
    else
      m = std::make_unique<TUhdFileMerge>(t.prompts, "Merge History File");
    m->SetFreeSpaceQuery([&](const std::string& dir) {
      EXPECT_EQ(dir, ExtractFileDir(t.Dest(c.ext)));
      return c.freeBytes;
    });
    EXPECT_FALSE(t.Run(*m, c.ext));
    std::string expect = c.expect;
    for (auto [key, name] : {std::pair{"<a>", "a"}, std::pair{"<b>", "b"}})
      if (auto p = expect.find(key); p != std::string::npos) expect.replace(p, 3, t.dir.File(name + ext));
    ASSERT_EQ(t.prompts.Questions().size(), 1u);
    EXPECT_EQ(t.prompts.Questions()[0].text, expect);
    EXPECT_EQ(t.prompts.Questions()[0].caption, "Merge History File");
    EXPECT_EQ(m->LastMessage(), expect);
    if (existed)
      EXPECT_EQ(test::ReadFileBytes(t.Dest(c.ext)).size(), 4u);
    else
      EXPECT_FALSE(FileExists(t.Dest(c.ext)));
    EXPECT_EQ(Leftovers(t.dir.Path(), ext), std::vector<std::string>{});
  }
}

// A cut at a reference time searches the rows' times before anything is written:
// a row with an invalid time mark refuses the merge there, naming the file.
TEST(RecFileMerge, UhdRowWithAnInvalidTimeMarkIsRefusedWhenTheCutSearchesIt) {
  MergeRun t;
  MakeUhdFile(t.dir.File("a.UHD"), Spec(At(10, 0, 0), 1, 5));
  MakeUhdFile(t.dir.File("b.UHD"), Spec(At(11, 0, 0), 1, 5));
  auto b = test::ReadFileBytes(t.dir.File("b.UHD"));
  std::fill_n(b.begin() + static_cast<ptrdiff_t>(TUhdFile::RowOffset(2, 3)), 8, 0xFF);
  test::WriteFileBytes(t.dir.File("b.UHD"), std::string(b.begin(), b.end()));
  TUhdFileMerge m(t.prompts);
  m.SetRange(mrAfter);
  m.SetReferTime(At(11, 0, 2));
  EXPECT_FALSE(t.Run(m, ".UHD"));
  EXPECT_EQ(t.Asked(), "Invalid time mark in row 3\r\n" + t.dir.File("b.UHD"));
  EXPECT_FALSE(FileExists(t.Dest(".UHD")));
  EXPECT_EQ(Leftovers(t.dir.Path(), ".UHD"), std::vector<std::string>{});
}

TEST(RecFileMerge, OpenDocumentsTakePartUnchangedAndStayOpen) {
  MergeRun t;
  MakeNhdFile(t.dir.File("a.NHD"), Spec(At(10, 0, 0), 10, 3, 0));
  MakeNhdFile(t.dir.File("b.NHD"), Spec(At(10, 0, 37), 10, 3, 50));  // 7 s off the grid
  MakeNhdFile(t.dir.File("c.NHD"), Spec(At(10, 1, 30), 10, 2, 80));
  // a is the active document (the base); b is open in another document.
  auto a = OpenRecFile(t.dir.File("a.NHD"));
  auto b = OpenRecFile(t.dir.File("b.NHD"));
  const TDateTime bStart = b->StartTime();
  std::vector<std::string> asked;
  TNhdFileMerge m(t.prompts);
  m.SetOnGetOpend([&](const std::string& name) -> TRecFile* {
    asked.push_back(ExtractFileName(name));
    return ExtractFileName(name) == "b.NHD" ? b.get() : nullptr;
  });
  ASSERT_TRUE(t.Run(m, ".NHD", a.get())) << t.Asked();
  // The active document's own file is not looked up again.
  EXPECT_EQ(asked, (std::vector<std::string>{"b.NHD", "c.NHD"}));
  // b was aligned for the merge only: the open document keeps its own times.
  EXPECT_EQ(b->StartTime(), bStart);
  EXPECT_EQ(a->GetCellz(0, 0), "0.0");
  EXPECT_EQ(b->GetCellz(0, 0), "50.0");
  auto f = OpenRecFile(t.Dest(".NHD"));
  // b moved to 10:00:40 (one break row after a's end at 10:00:20), c after two more.
  ASSERT_EQ(f->RowCount(), 3 + 1 + 3 + 2 + 2);
  EXPECT_EQ(f->GetCellz(3, 0), "-.--");
  EXPECT_EQ(f->GetCellz(4, 0), "50.0");
  EXPECT_EQ(f->GetCellz(7, 0), "-.--");
  EXPECT_EQ(f->GetCellz(8, 0), "-.--");
  EXPECT_EQ(f->GetCellz(9, 0), "80.0");
}

}  // namespace

// Long files: values that stay within the channels' scale.
TFixtureSpec Wrapped(TFixtureSpec s) {
  s.value = [](int r, int c) { return (r + c) % 90; };
  return s;
}

TEST(RecFileMerge, AStopWhileRowsAreCopiedLeavesNoFile) {
  MergeRun t;
  // Two files of 400000 rows: each is copied in several pieces.
  MakeNhdFile(t.dir.File("a.NHD"), Wrapped(Spec(At(0, 0, 0), 1, 400000)));
  MakeNhdFile(t.dir.File("b.NHD"), Wrapped(Spec(At(0, 0, 0) + 400000 * kOneSecond, 1, 400000)));
  const auto before = test::ReadFileBytes(t.dir.File("b.NHD"));
  TNhdFileMerge m(t.prompts);
  int asked = 0;
  bool copying = false;
  m.SetOnStopQuery([&] {
    ++asked;
    // Stop once progress shows rows of the first file copied.
    return copying;
  });
  const std::string dest = t.dir.File("merged.out");
  EXPECT_FALSE(m.MergeSrcFiles(
      [&](int p) {
        t.progress.push_back(p);
        if (p > 20) copying = true;
      },
      ".NHD", nullptr, t.dir.Path(), dest));
  EXPECT_TRUE(m.Stopped());
  EXPECT_TRUE(m.LastMessage().empty());
  EXPECT_TRUE(t.prompts.Questions().empty());
  EXPECT_GT(asked, 3);
  ASSERT_FALSE(t.progress.empty());
  EXPECT_GT(t.progress.back(), 20);
  EXPECT_LT(t.progress.back(), 60);
  EXPECT_FALSE(FileExists(dest));
  EXPECT_EQ(Leftovers(t.dir.Path(), ".NHD"), std::vector<std::string>{});
  EXPECT_EQ(test::ReadFileBytes(t.dir.File("b.NHD")), before);
}

TEST(RecFileMerge, ProgressRisesWhileALargeFileIsCopiedAndNeverGoesBack) {
  MergeRun t;
  MakeNhdFile(t.dir.File("a.NHD"), Wrapped(Spec(At(0, 0, 0), 1, 600000)));
  // 101 s after the first file's last row: 100 break rows between them.
  MakeNhdFile(t.dir.File("b.NHD"), Wrapped(Spec(At(0, 0, 0) + 600100 * kOneSecond, 1, 10)));
  TNhdFileMerge m(t.prompts);
  ASSERT_TRUE(t.Run(m, ".NHD")) << t.Asked();
  // The first file (20..60 %) reports steps between its ends.
  int inside = 0;
  for (int p : t.progress) inside += p > 20 && p < 60;
  EXPECT_GE(inside, 2);
  EXPECT_TRUE(std::is_sorted(t.progress.begin(), t.progress.end()));
  EXPECT_EQ(t.progress.back(), 100);
  auto f = OpenRecFile(t.Dest(".NHD"));
  ASSERT_EQ(f->RowCount(), 600000 + 100 + 10);
  EXPECT_EQ(TimeMs(f->RowTime(600100)), TimeMs(At(0, 0, 0) + 600100 * kOneSecond));
}

TEST(RecFileMerge, AReadErrorLeavesNoDestination) {
  for (const char* ext : {".NHD", ".UHD"}) {
    SCOPED_TRACE(ext);
    const bool nhd = std::string(ext) == ".NHD";
    MergeRun t;
    const std::string a = t.dir.File(std::string("a") + ext);
    const std::string b = t.dir.File(std::string("b") + ext);
    (nhd ? MakeNhdFile : MakeUhdFile)(a, Spec(At(10, 0, 0), 1, 50));
    (nhd ? MakeNhdFile : MakeUhdFile)(b, Spec(At(11, 0, 0), 1, 50));
    // The second file loses its last rows while the merge runs (a file cut before it
    // is opened is read up to its last whole row). No row is made up for them.
    const auto m = NewMerge(!nhd, t.prompts);
    // Each look at the stop flag cuts 100 more bytes, so the cut also falls after the
    // file was opened.
    int cuts = 0;
    m->SetOnStopQuery([&] {
      if (cuts++ < 5) {
        const auto bytes = test::ReadFileBytes(b);
        test::WriteFileBytes(b, std::string(bytes.begin(), bytes.end() - 100));
      }
      return false;
    });
    try {
      t.Run(*m, ext);
      ADD_FAILURE() << "the merge went on over rows that are gone";
    } catch (const EQor& e) {
      EXPECT_NE(std::string(e.what()).find("Truncated file " + ExtractFileName(b) + ": row "), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(FileExists(t.Dest(ext)));
    EXPECT_EQ(Leftovers(t.dir.Path(), ext), std::vector<std::string>{});
  }
}

}  // namespace qor
