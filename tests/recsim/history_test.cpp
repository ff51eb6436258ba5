// History serving: files written with the project's own writers, served through
// the requests a master sends, must come back byte for byte — whole or narrowed
// to the asked time range — with the record information error codes outside it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/datetime.h"
#include "core/paths.h"
#include "core/text.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"
#include "recsim_test_util.h"
#include "sim_recorder.h"
#include "test_support.h"

using namespace qor;
using namespace qor::recsim;
using namespace qor::recsim::test;

namespace {

// Whole units of this type are days, so `kStart + 1` is the same time on the next day; smaller
// steps use `kOneSecond` and `kOneMs`.
const TDateTime kStart = EncodeDateTime(2026, 3, 1, 8, 0, 0);

// An NHD file of `rows` rows, `n` channels, scale 0..100.0, one row per `interval`.
void WriteNhd(const std::string& path, TDateTime start, int n, int rows, int interval) {
  TNhdFile f(path, false);
  f.WriteRealData();
  TUnitInfo u{};
  SetAnsiField("NHD", u.FileType);
  SetAnsiField("Line A", u.UnitName);
  u.ChanNum = static_cast<uint16_t>(n);
  u.RecInterval = static_cast<uint16_t>(interval);
  // The version is fixed at 1, yet the tests also serve these files from a recorder of kind nhd0.
  u.Version = 1;
  f.SetUnitInfo(u);
  for (int c = 0; c < n; ++c) {
    TChanInfo ci{};
    SetAnsiField(Format("T%d", c + 1), ci.ChanName);
    // 1000 with one decimal in `Range_point` makes the scale end 100.0.
    ci.Limit.Range = 1000;
    ci.Range_point = 1;
    ci.Point = 1;
    ci.LineX = 1;
    ci.Display = 1;
    f.SetChanInfo(c, ci);
  }
  TSumData sd{};
  sd.SumNum = 2;
  sd.Accums[0] = {12.5f, 3.25f};
  sd.Accums[1] = {7.0f, 1.5f};
  f.SetSumData(sd);
  // A single-row block is refilled for each row; `WriteRow` gets the row number separately.
  TDataBlock blk(n, 1);
  for (int r = 0; r < rows; ++r) {
    // Values climb by 1.5 a row and 10 a channel and wrap below 100: row 60 of channel 2 gives 90
    // + 20 = 110, stored as 10. Neighbouring rows differ, so a slice taken from the wrong row
    // shows up.
    for (int c = 0; c < n; ++c) blk.ChRow(0)->cp[c] = {std::fmod(r * 1.5 + c * 10, 100.0), 0};
    f.WriteRow(r, blk);
  }
  TRecInfo ri{};
  ri.StartTime = EncodeTimeMark(start);
  // The end is the time of the last row, not one interval after it: 40 rows at 5 s end 195 s after
  // the start. `rows` must be at least 1, or the end falls before the start.
  ri.EndTime = EncodeTimeMark(start + (rows - 1) * interval * kOneSecond);
  ri.RecCount = static_cast<uint32_t>(rows);
  f.SetRecInfo(ri);
}

// A UHD file of one-second rows with a gap of a minute after row `gapAfter`.
void WriteUhd(const std::string& path, TDateTime start, int n, int rows, int gapAfter) {
  TUhdFile f(path, false);
  f.WriteRealData();
  TUnitInfo u{};
  SetAnsiField("UHD", u.FileType);
  SetAnsiField("Kiln", u.uhdUnitName);
  u.ChanNum = static_cast<uint16_t>(n);
  u.RecInterval = 1;
  f.SetUnitInfo(u);
  for (int c = 0; c < n; ++c) {
    TChanInfoU ci{};
    SetAnsiField(Format("U%d", c + 1), ci.ChanName);
    ci.Limit.Range = 100;
    ci.LineX = 1;
    ci.Display = 1;
    f.SetChanInfoU(c, ci);
  }
  TDataBlock blk(n, 1);
  for (int r = 0; r < rows; ++r) {
    TChRow* row = blk.ChRow(0);
    // Rows after `gapAfter` are moved by 60 s: with 9, row 9 is at 9.25 s and row 10 at 70.25 s. A
    // `gapAfter` beyond the last row, such as 99, leaves no gap. The 250 ms make a loss of the
    // millisecond part visible.
    row->Tick = start + (r + (r > gapAfter ? 60 : 0)) * kOneSecond + 250 * kOneMs;
    row->Status = static_cast<uint16_t>(r);
    // Rows 0, 7, 14 and so on carry point status 0x0100, so the download has to preserve statuses
    // as well as values.
    for (int c = 0; c < n; ++c) row->cp[c] = {r + c / 10.0, static_cast<uint16_t>(r % 7 == 0 ? 0x0100 : 0)};
    f.WriteRow(r, blk);
  }
}

TBytes FileBytes(const std::string& path) {
  const auto v = qor::test::ReadFileBytes(path);
  return TBytes(v.begin(), v.end());
}

// Seconds since 2000 as a recorder sends them, widened to 64 bits so that tests can add and
// subtract around them before `Time4` packs them again.
int64_t Secs(TDateTime dt) { return static_cast<int32_t>(LoadLE<uint32_t>(EncodeSecs2000(dt).data())); }

// The reverse of `Secs`: packs the seconds into the four little-endian bytes of an NHD request.
TBytes Time4(int64_t secs) {
  TBytes b(4);
  StoreLE<int32_t>(b.data(), static_cast<int32_t>(secs));
  return b;
}

// UHD times are milliseconds since 1970 in UTC, so the result depends on the time zone the fixture
// has set.
TBytes Time8(TDateTime dt) {
  const auto a = EncodeUnixMs(dt);
  return TBytes(a.begin(), a.end());
}

TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// All data blocks until the empty one; checks each reply's header.
TBytes DownloadData(TSimRecorder& rec, size_t block) {
  TBytes data;
  // The limit only ends the loop if the recorder never sends its empty block.
  for (int i = 0; i < 100000; ++i) {
    // Each such request moves on to the next block of the range chosen last, so a record
    // information request must have succeeded before this helper is called.
    const TBytes r = rec.Answer(Hex("41 FD 09 00"), 0);
    // EXPECT is used since gtest's ASSERT macros cannot stand in a function that returns a value.
    EXPECT_GE(r.size(), 5u);
    EXPECT_EQ(HexText(Slice(r, 0, 3)), "41 FD 09");
    // The block length is sent high byte first, unlike the little-endian times.
    const size_t m = static_cast<size_t>(r[3] << 8 | r[4]);
    EXPECT_EQ(r.size(), 5 + m);
    EXPECT_LE(m, block);
    if (m == 0) break;
    data.insert(data.end(), r.begin() + 5, r.end());
  }
  return data;
}

class RecsimHistory : public ::testing::Test {
 protected:
  // Fixes local time for the whole test: the UTC bytes expected below hold only for CET, one hour
  // ahead on 1 March.
  qor::test::ScopedTimeZone tz_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  qor::test::TempDir dir_;
  std::string Folder(const std::string& name) {
    const std::string d = dir_.File(name);
    ForceDirectories(d);
    return d;
  }
};

}  // namespace

TEST_F(RecsimHistory, NhdFileListAndWholeFileDownload) {
  const std::string folder = Folder("nhd");
  WriteNhd(folder + "/b.NHD", kStart + 1, 3, 2500, 2);  // a day later, listed second
  // The lower-case extension must be found as well.
  WriteNhd(folder + "/a.nhd", kStart, 2, 40, 5);
  WriteUhd(folder + "/c.UHD", kStart, 1, 5, 99);  // another kind: not this recorder's
  // Has the right extension but no valid content, so the list must leave it out.
  qor::test::WriteFileBytes(folder + "/broken.NHD", std::string(300, 'x'));

  TSimRecorder rec(ParseRecorderSpec("kind=nhd1,block=1000,history=" + folder));
  const TBytes list = rec.Answer(Hex("41 FD 04 00"), 0);
  // Each file takes 8 bytes, a 4-byte start and a 4-byte end, so two files give 4 + 16.
  ASSERT_EQ(list.size(), 4u + 2 * 8);
  EXPECT_EQ(HexText(Slice(list, 0, 4)), "41 FD 04 02");
  EXPECT_EQ(HexText(Slice(list, 4, 4)), "80 AE 36 31");  // 825667200 s after 2000-01-01 00:00
  EXPECT_EQ(Slice(list, 4, 4), Time4(Secs(kStart)));
  EXPECT_EQ(Slice(list, 8, 4), Time4(Secs(kStart + 195 * kOneSecond)));
  EXPECT_EQ(Slice(list, 12, 4), Time4(Secs(kStart + 1)));

  // File 1 in full: every reply has its length, and the pieces rebuild the file.
  const std::string path = folder + "/b.NHD";
  const TBytes unit = rec.Answer(Hex("41 FD 05 01"), 0);
  ASSERT_EQ(unit.size(), 132u);
  EXPECT_EQ(HexText(Slice(unit, 0, 4)), "41 FD 05 01");
  // Sending the listed start and end back selects the whole file, and the later block requests
  // draw on this selection.
  const TBytes ri = rec.Answer(Cat({Hex("41 FD 06 01"), Slice(list, 12, 8)}), 0);
  ASSERT_EQ(ri.size(), 132u);
  // The pieces are joined in file order: unit information, record information, channel
  // descriptions, accumulation data, rows. Changing the order breaks the comparison with the file.
  TBytes rebuilt = Cat({Slice(unit, 4, 128), Slice(ri, 4, 128)});
  for (int c = 0; c < 3; ++c) {
    const TBytes ci = rec.Answer({0x41, 0xFD, 0x07, 0x01, static_cast<uint8_t>(c)}, 0);
    // 5 bytes of echo, the last being the channel, and 160 of description.
    ASSERT_EQ(ci.size(), 165u);
    EXPECT_EQ(ci[4], c);
    rebuilt = Cat({rebuilt, Slice(ci, 5, 160)});
  }
  const TBytes sum = rec.Answer(Hex("41 FD 08 01"), 0);
  ASSERT_EQ(sum.size(), 516u);
  rebuilt = Cat({rebuilt, Slice(sum, 4, 512), DownloadData(rec, 1000)});
  EXPECT_EQ(rebuilt, FileBytes(path));
  EXPECT_EQ(HexText(rec.Answer(Hex("41 FD 07 01 03"), 0)), "C1 02");  // channel 3 of 3
}

TEST_F(RecsimHistory, NhdRangeIsNarrowedToWholeRows) {
  const std::string folder = Folder("nhd");
  const std::string path = folder + "/a.NHD";
  WriteNhd(path, kStart, 2, 40, 5);
  // A block of 7 bytes does not divide the 4-byte rows, so blocks must be able to end in the
  // middle of a row.
  TSimRecorder rec(ParseRecorderSpec("kind=nhd0,block=7,history=" + folder));
  rec.Answer(Hex("41 FD 04 00"), 0);
  // 16 s after the start lies between rows 3 and 4; rows 4..7 are inside [16 s, 35 s].
  const int64_t s0 = Secs(kStart);
  const TBytes ri = rec.Answer(Cat({Hex("41 FD 06 00"), Time4(s0 + 16), Time4(s0 + 35)}), 0);
  ASSERT_EQ(ri.size(), 132u);
  const TRecInfo info = DecodeRecInfo(&ri[4]);
  // Rows 4 to 7 lie at 20, 25, 30 and 35 s; the end of the range is inclusive.
  EXPECT_EQ(info.RecCount, 4u);
  // The reply gives the time of the first row inside, 20 s, and not the 16 s that were asked for.
  EXPECT_EQ(TimeMarkToStr(info.StartTime), "26-03-01 08:00:20");
  EXPECT_EQ(TimeMarkToStr(info.EndTime), "26-03-01 08:00:35");
  const TBytes file = FileBytes(path);
  const size_t row4 = TNhdFile::RowOffset(2, 4);
  // Two channels of two bytes make a 4-byte row, so four rows are 16 bytes.
  EXPECT_EQ(DownloadData(rec, 7), Slice(file, row4, 4 * 4));

  // A range inside one interval holds no row.
  const TBytes none = rec.Answer(Cat({Hex("41 FD 06 00"), Time4(s0 + 6), Time4(s0 + 9)}), 0);
  EXPECT_EQ(DecodeRecInfo(&none[4]).RecCount, 0u);
  EXPECT_TRUE(DownloadData(rec, 7).empty());
}

TEST_F(RecsimHistory, RecordInformationErrors) {
  const std::string nf = Folder("nhd"), uf = Folder("uhd");
  WriteNhd(nf + "/a.NHD", kStart, 1, 10, 1);
  WriteUhd(uf + "/a.UHD", kStart, 1, 10, 99);
  TSimRecorder nhd(ParseRecorderSpec("kind=nhd0,history=" + nf));
  TSimRecorder uhd(ParseRecorderSpec("kind=uhd,history=" + uf));
  // Ten rows, one second apart, end 9 s after the start. The limits themselves are valid, so the
  // cases step outside by a single second.
  const int64_t s0 = Secs(kStart), s9 = s0 + 9;
  struct Case {
    const char* name;
    TBytes request;
    const char* reply;
  } nhdCases[] = {
      {"unknown file", Cat({Hex("41 FD 06 01"), Time4(s0), Time4(s9)}), "41 FD 06 01"},
      {"start before the file", Cat({Hex("41 FD 06 00"), Time4(s0 - 1), Time4(s9)}), "41 FD 06 02"},
      {"end after the file", Cat({Hex("41 FD 06 00"), Time4(s0), Time4(s9 + 1)}), "41 FD 06 03"},
      {"start after end", Cat({Hex("41 FD 06 00"), Time4(s0 + 5), Time4(s0 + 4)}), "41 FD 06 03"},
  };
  for (const auto& c : nhdCases) EXPECT_EQ(HexText(nhd.Answer(c.request, 0)), c.reply) << c.name;
  // The UHD limits include the 250 ms of the row times, and one millisecond beyond them is already
  // an error. A start after the end gives 04 here, where NHD gives 03.
  const TDateTime u0 = kStart + 250 * kOneMs, u9 = u0 + 9 * kOneSecond;
  Case uhdCases[] = {
      {"unknown file", Cat({Hex("41 FD 06 00 01"), Time8(u0), Time8(u9)}), "41 FD 06 01"},
      {"start before the file", Cat({Hex("41 FD 06 00 00"), Time8(u0 - kOneMs), Time8(u9)}), "41 FD 06 02"},
      {"end after the file", Cat({Hex("41 FD 06 00 00"), Time8(u0), Time8(u9 + kOneMs)}), "41 FD 06 03"},
      {"start after end", Cat({Hex("41 FD 06 00 00"), Time8(u9), Time8(u0)}), "41 FD 06 04"},
  };
  for (const auto& c : uhdCases) EXPECT_EQ(HexText(uhd.Answer(c.request, 0)), c.reply) << c.name;
  // A block request without a chosen range is refused.
  EXPECT_EQ(HexText(uhd.Answer(Hex("41 FD 09 00"), 0)), "C1 02");
}

TEST_F(RecsimHistory, UhdWholeFileAndRangeAcrossAGap) {
  const std::string folder = Folder("uhd");
  const std::string path = folder + "/k.UHD";
  WriteUhd(path, kStart, 3, 30, 9);  // rows 0..9 each second, rows 10..29 a minute later
  TSimRecorder rec(ParseRecorderSpec("kind=uhd,history=" + folder));
  const TBytes list = rec.Answer(Hex("41 FD 04 00"), 0);
  // The UHD header is 6 bytes as the file count takes two, high byte first; each file adds two
  // 8-byte times.
  ASSERT_EQ(list.size(), 6u + 16);
  EXPECT_EQ(HexText(Slice(list, 0, 6)), "41 FD 04 00 00 01");
  // The last of 30 rows is 29 s of rows plus the 60 s gap after the first.
  const TDateTime first = kStart + 250 * kOneMs, last = first + 89 * kOneSecond;
  // 08:00:00.250 in CET is 07:00:00.250 UTC: 1772348400250 ms after 1970.
  EXPECT_EQ(HexText(Slice(list, 6, 8)), "7A 62 32 A8 9C 01 00 00");
  EXPECT_EQ(Slice(list, 6, 8), Time8(first));
  EXPECT_EQ(Slice(list, 14, 8), Time8(last));

  const TBytes unit = rec.Answer(Hex("41 FD 05 00 00"), 0);
  ASSERT_EQ(unit.size(), 133u);
  const TBytes ri = rec.Answer(Cat({Hex("41 FD 06 00 00"), Slice(list, 6, 16)}), 0);
  ASSERT_EQ(ri.size(), 133u);
  TBytes rebuilt = Cat({Slice(unit, 5, 128), Slice(ri, 5, 128)});
  for (int c = 0; c < 3; ++c) {
    // File and channel indexes take two bytes each, which makes the echo 7 bytes and the reply 7 +
    // 160.
    const TBytes ci = rec.Answer({0x41, 0xFD, 0x07, 0x00, 0x00, 0x00, static_cast<uint8_t>(c)}, 0);
    ASSERT_EQ(ci.size(), 167u);
    EXPECT_EQ(HexText(Slice(ci, 5, 2)), Format("00 %02X", c));
    rebuilt = Cat({rebuilt, Slice(ci, 7, 160)});
  }
  // UHD files have no accumulation block, so the rows follow the channel descriptions directly.
  rebuilt = Cat({rebuilt, DownloadData(rec, 1024)});
  EXPECT_EQ(rebuilt, FileBytes(path));
  EXPECT_EQ(HexText(rec.Answer(Hex("41 FD 08 00"), 0)), "C1 01");  // no accumulation data in UHD

  // From inside the gap to row 12: rows 10, 11 and 12.
  const TBytes part =
      rec.Answer(Cat({Hex("41 FD 06 00 00"), Time8(first + 30 * kOneSecond), Time8(first + 72 * kOneSecond)}), 0);
  ASSERT_EQ(part.size(), 133u);
  const TRecInfoU info = DecodeRecInfoU(&part[5]);
  // Row 10 is 70 s after the first row, so the range from 30 s to 72 s covers the rows at 70, 71
  // and 72 s.
  EXPECT_EQ(info.RecCount, 3u);
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", DecodeTimeMarkU(info.StartTime)), "08:01:10.250");
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", DecodeTimeMarkU(info.EndTime)), "08:01:12.250");
  const size_t row10 = TUhdFile::RowOffset(3, 10);
  EXPECT_EQ(DownloadData(rec, 1024), Slice(FileBytes(path), row10, 3 * RowLen(3)));
}

TEST_F(RecsimHistory, RepeatedBlockRequestGetsTheSameBlock) {
  const std::string folder = Folder("nhd");
  WriteNhd(folder + "/a.NHD", kStart, 2, 100, 1);
  TSimRecorder rec(ParseRecorderSpec("kind=nhd1,block=64,history=" + folder));
  const TBytes list = rec.Answer(Hex("41 FD 04 00"), 0);
  // Bytes 4 to 11 of the list are the start and end of the only file, which selects all of it.
  rec.Answer(Cat({Hex("41 FD 06 00"), Slice(list, 4, 8)}), 0);
  const TBytes b1 = rec.Answer(Hex("41 FD 09 00"), 0);
  EXPECT_EQ(b1.size(), 5u + 64);
  // A last byte of 01 asks for the previous block again, and the whole reply must be equal, header
  // included.
  EXPECT_EQ(rec.Answer(Hex("41 FD 09 01"), 0), b1);  // the master timed out: again
  const TBytes b2 = rec.Answer(Hex("41 FD 09 00"), 0);
  EXPECT_NE(Slice(b2, 5, 64), Slice(b1, 5, 64));
  // The second block starts 64 bytes, or 16 rows, into the data: the repeat did not advance the
  // position.
  EXPECT_EQ(Slice(b2, 5, 64), Slice(FileBytes(folder + "/a.NHD"), TNhdFile::RowOffset(2, 0) + 64, 64));
}

TEST_F(RecsimHistory, WithoutAFolderTheListIsEmpty) {
  TSimRecorder nhd(ParseRecorderSpec("kind=nhd0"));
  // A folder that does not exist is treated like no folder at all: the list is empty and no error
  // is raised.
  TSimRecorder uhd(ParseRecorderSpec("kind=uhd,history=" + dir_.File("missing")));
  EXPECT_EQ(HexText(nhd.Answer(Hex("41 FD 04 00"), 0)), "41 FD 04 00");
  EXPECT_EQ(HexText(uhd.Answer(Hex("41 FD 04 00"), 0)), "41 FD 04 00 00 00");
  // With an empty list even file 0 is unknown.
  EXPECT_EQ(HexText(nhd.Answer(Hex("41 FD 05 00"), 0)), "C1 02");
  EXPECT_EQ(HexText(uhd.Answer(Hex("41 FD 05 00"), 0)), "C1 03");  // a UHD file index has two bytes
}
