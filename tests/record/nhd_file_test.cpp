#include "record/nhd_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/exceptions.h"
#include "core/text.h"
#include "record/nhd_decode.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {
const TDateTime kStart = EncodeDateTime(2026, 1, 5, 8, 0, 0);

// Scales chosen for their rounding: reversed, negative, the whole Integer range,
// tiny, empty, alarm limits on a value and inverted.
std::vector<TChanInfo> RoundingScales() {
  return {
      MakeChan("A", 0, 1000, 100, 900),
      MakeChan("B", 1000, 0, 200, 800),
      MakeChan("C", -500, 500, -400, 400),
      MakeChan("D", INT32_MIN, INT32_MAX, -1000000000, 1000000000, 0),
      MakeChan("E", 0, 1, 0, 1, 9),
      MakeChan("F", 7, 7, 7, 7, 0),
      MakeChan("G", -1, -100000, 5, -5, 3),
      MakeChan("H", 0, 65535, 0, 65535, 0),
      MakeChan("I", 0, 65534, 32767, 32767, 0),
      MakeChan("J", 12345, -98765, -50000, 10000, 2),
      MakeChan("K", 1, 3, 2, 2, 0),
      MakeChan("L", -2147483647, 0, -3, -2, 5),
      MakeChan("M", 100, 200, 150, 150, 200),
  };
}
}  // namespace

class NhdFileTest : public RecordTest {};

TEST_F(NhdFileTest, LayoutOfATwoChannelFile) {
  const std::string name = dir.File("two.NHD");
  auto f = CreateFile<TNhdFile>(name, {MakeChan("A", 0, 1000, 0, 1000), MakeChan("B", 0, 1000, 0, 1000)}, 1, kStart);
  for (int r = 0; r < 3; ++r) PutRow(*f, r, kStart + r * kOneSecond, {50.0, 50.0});
  PutRow(*f, 3, kStart + 3 * kOneSecond, {25.0, 75.0});
  const auto b = ReadFileBytes(name);
  ASSERT_EQ(b.size(), 1104u);
  EXPECT_EQ(TNhdFile::SumDataOffset(2), 576u);
  EXPECT_EQ(TNhdFile::RowOffset(2, 0), 1088u);
  EXPECT_EQ(TNhdFile::RowOffset(2, 3), 1100u);
  TRecTimeMark sumTime;
  std::memcpy(&sumTime, b.data() + 576, 6);
  TDateTime t = 0;
  EXPECT_TRUE(TryDecodeTimeMark(sumTime, t));  // the accumulation block is where it belongs
  EXPECT_EQ(Word(b, 1088), 32767);
  EXPECT_EQ(Word(b, 1100), 16384);  // 16383.5 rounds to even
  EXPECT_EQ(Word(b, 1102), 49150);  // 49150.5 rounds to even
  EXPECT_EQ(Word(b, 128 + 12), 4);  // RecCount
  EXPECT_EQ(f->ChCode(0), "0000");
  EXPECT_EQ(f->ChCode(3), "0003");
}

TEST_F(NhdFileTest, TimeToRowCountsWholeIntervalsInBothDirections) {
  auto f = CreateFile<TNhdFile>(dir.File("t.NHD"), {MakeChan("A", 0, 1000, 0, 0)}, 5, kStart);
  EXPECT_EQ(f->TimeToRow(kStart + 10.9 * kOneSecond, t2rNear2Lo), 2);
  EXPECT_EQ(f->TimeToRow(kStart - 10 * kOneSecond, t2rCheckBreak), 2);
  for (int r = 0; r < 2000; r += 7) ASSERT_EQ(f->TimeToRow(f->RowToTime(r), t2rNear2Hi), r);
  TUnitInfo ui = f->UnitInfo();
  ui.RecInterval = 0;
  f->SetUnitInfo(ui);
  EXPECT_THROW(f->TimeToRow(kStart, t2rNear2Lo), EQor);
}

// What WriteRow stores for a value on a 0..100 scale (and a reversed 100..0 one),
// and how it reads back.
TEST_F(NhdFileTest, WriteRowClampsToTheScale) {
  const double e = 100.0 * 65535 / 65534;  // the engineering value of raw 65535
  const double t = e * 65534.5 / 65535;    // the break threshold of Version 1
  struct {
    int version;
    bool reversed;
    double value;
    uint16_t status;
    uint16_t raw;
    const char* text;
  } cases[] = {
      {1, false, 150.0, 0, 65535, "-.--"},
      {1, false, t, 0, 65535, "-.--"},
      {1, false, t - 1e-4, 0, 65534, "100.0"},
      {1, false, 100.0, 0, 65534, "100.0"},
      {1, false, -5.0, 0, 0, "0.0"},
      {1, false, 50.0, kBreakBit, 65535, "-.--"},
      {0, false, 150.0, 0, 65535, "100.0"},
      {0, false, -5.0, 0, 0, "0.0"},
      {0, false, 50.0, kBreakBit, 32768, "50.0"},
      {1, true, 150.0, 0, 0, "100.0"},
      {1, true, -1.0, 0, 65535, "-.--"},
      {1, true, 0.0, 0, 65534, "0.0"},
      {0, true, -1.0, 0, 65535, "0.0"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = dir.File(Format("clamp%d.NHD", i++));
    const TChanInfo ch = c.reversed ? MakeChan("A", 1000, 0, -100, 2000) : MakeChan("A", 0, 1000, -100, 2000);
    auto f = CreateFile<TNhdFile>(name, {ch}, 1, kStart, c.version);
    TDataBlock row(1, 1);
    row.ChRow(0)->Tick = kStart;
    row.ChRow(0)->cp[0] = TChPointU{c.value, c.status};
    f->WriteRow(0, row);
    const auto b = ReadFileBytes(name);
    EXPECT_EQ(Word(b, TNhdFile::RowOffset(1, 0)), c.raw) << i << " " << c.value;
    EXPECT_EQ(f->GetCellz(0, 0), c.text) << i;
    EXPECT_EQ(OpenForRead(name)->GetCellz(0, 0), c.text) << i;
    // The caller's row gets the stored value: the bottom, the top or the break value.
    if (c.raw == 65535 && c.version == 1) {
      EXPECT_NEAR(row.ChRow(0)->cp[0].Value, c.reversed ? 100.0 - e : e, 1e-9);
      EXPECT_TRUE(row.ChRow(0)->cp[0].status & kBreakBit);
    }
  }
}

// The cache of a file being written holds what a reader of the file sees.
TEST_F(NhdFileTest, WrittenRowsReadBackAsCached) {
  const std::string name = dir.File("w.NHD");
  auto f =
      CreateFile<TNhdFile>(name, {MakeChan("A", 0, 1000, 100, 900), MakeChan("B", -500, 500, -400, 400, 1)}, 2, kStart);
  for (int r = 0; r < 3000; ++r) PutRow(*f, r, kStart + 2 * r * kOneSecond, {r % 101 * 1.01, (r % 37) * 3.3 - 60});
  EXPECT_EQ(f->RowCount(), 3000);
  auto g = OpenForRead(name);
  ASSERT_EQ(g->RowCount(), 3000);
  for (int r = 0; r < 3000; ++r) {
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(f->GetCellz(r, c), g->GetCellz(r, c)) << r;
      ASSERT_EQ(+f->GetChPts(r, c)->status, +g->GetChPts(r, c)->status) << r;
    }
  }
  // The start is the time row 0 was stored; the rows follow at the record interval.
  EXPECT_NEAR(g->StartTime(), Now(), 60 * kOneSecond);
  EXPECT_DOUBLE_EQ(g->RowTime(10), g->StartTime() + 20 * kOneSecond);
}

// A header that counts rows the file does not hold (a cut copy, an interrupted
// download) is read for the rows present only: nothing is made up for the rest
// (raw 0 would read as the scale bottom), and the shortfall is told once.
TEST_F(NhdFileTest, CountedRowsBeyondTheFileAreLeftOut) {
  const std::string name = dir.File("short.NHD");
  auto f = CreateFile<TNhdFile>(name, {MakeChan("A", 200, 1200, 0, 2000)}, 2, kStart);
  for (int r = 0; r < 3; ++r) PutRow(*f, r, kStart, {70.0});
  for (const uint32_t claimed : {3000u, static_cast<uint32_t>(INT32_MAX)}) {
    SCOPED_TRACE(claimed);
    TRecInfo ri = f->RecInfo();
    ri.RecCount = claimed;
    f->SetRecInfo(ri);
    log.clear();
    auto g = OpenForRead(name);
    ASSERT_EQ(g->RowCount(), 3);
    EXPECT_EQ(g->MissingRows(), claimed - 3);
    EXPECT_EQ(g->HeaderRowCount(), claimed);
    EXPECT_EQ(g->GetCellz(2, 0), "70.0");
    EXPECT_DOUBLE_EQ(g->EndTime(), g->StartTime() + 4 * kOneSecond);
    int rows = 0;
    g->IterateData1([&](int, int, const TChRow*) { ++rows; }, g->StartTime(), g->StartTime() + 1e5, 1, true);
    EXPECT_EQ(rows, 3);
    const auto told = Logged(21628);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].msg, Format("%s: the header counts %u rows, the file holds 3; the %u rows missing are left out.",
                                  name.c_str(), claimed, claimed - 3));
  }
  // Part of a row is no row.
  f.reset();
  auto bytes = ReadFileBytes(name);
  bytes.resize(bytes.size() - 1);
  WriteFileBytes(name, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(OpenForRead(name)->RowCount(), 2);
}

TEST_F(NhdFileTest, WriteCellTouchesTwoBytes) {
  const std::string name = dir.File("cell.NHD");
  auto f = CreateFile<TNhdFile>(name, {MakeChan("A", 0, 1000, 0, 1000), MakeChan("B", 0, 1000, 0, 1000)}, 1, kStart);
  for (int r = 0; r < 5; ++r) PutRow(*f, r, kStart, {10.0, 20.0});
  const auto before = ReadFileBytes(name);
  f->WriteCell(3, 1, 50.0);
  const auto after = ReadFileBytes(name);
  ASSERT_EQ(before.size(), after.size());
  const size_t at = TNhdFile::RowOffset(2, 3) + 2;
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == at || i == at + 1) continue;
    ASSERT_EQ(before[i], after[i]) << i;
  }
  EXPECT_EQ(Word(after, at), 32767);
  EXPECT_EQ(f->GetCellz(3, 1), "50.0");
  EXPECT_THROW(f->WriteCell(3, 1, 120.0), ERangeError);
  EXPECT_THROW(f->WriteCell(5, 0, 1.0), ERangeError);
  EXPECT_THROW(f->WriteCell(0, 2, 1.0), ERangeError);
  EXPECT_EQ(ReadFileBytes(name), after);
}

TEST_F(NhdFileTest, HeadersFromTheOtherKind) {
  const std::string name = dir.File("conv.NHD");
  auto f = CreateFile<TNhdFile>(name, {MakeChan("A", 0, 1000, 0, 1000)}, 1, kStart);
  TChanInfoU u{};
  SetAnsiField("Level", u.ChanName);
  u.Point = 2;
  u.LineX = 1;
  u.Limit.Range = 10000;
  f->SetChanInfoU(0, u);
  auto b = ReadFileBytes(name);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[256 + 108 + i], 2) << i;
  EXPECT_EQ(OpenForRead(name)->GetRecChan(0)->ChName(), "Level");

  TRecInfoU ru{};
  ru.StartTime = EncodeTimeMarkU(EncodeDateTime(2026, 2, 3, 4, 5, 6, 789));
  ru.EndTime = ru.StartTime;
  ru.RecCount = 0;
  TRecInfo keep = f->RecInfo();
  keep.reserved[0] = 0x5A;
  f->SetRecInfo(keep);
  f->SetRecInfoU(ru);
  EXPECT_EQ(TimeMarkToStr(f->RecInfo().StartTime), "26-02-03 04:05:06");
  EXPECT_EQ(f->RecInfo().reserved[0], 0x5A);
  EXPECT_EQ(f->StartTime(), EncodeDateTime(2026, 2, 3, 4, 5, 6, 789));

  TUnitInfo ui = MakeUnit("UHD", 1, 1);
  SetAnsiField("Boiler-7 north", ui.uhdUnitName);
  f->SetUnitInfo(ui);
  b = ReadFileBytes(name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[38]), 4), std::string("NHD\0", 4));
  EXPECT_EQ(f->DeviceName(), "Boiler-7 north");
  EXPECT_EQ(b[48], 0);
}

// Headers a reader must refuse, each with a clear error and nothing half loaded.
TEST_F(NhdFileTest, MalformedHeadersGiveClearErrors) {
  const std::string good = dir.File("good.NHD");
  {
    std::vector<TChanInfo> chans(8, MakeChan("A", 0, 1000, 0, 1000));
    auto f = CreateFile<TNhdFile>(good, chans, 1, kStart);
    for (int r = 0; r < 10; ++r) PutRow(*f, r, kStart, std::vector<double>(8, 5.0));
  }
  const auto bytes = ReadFileBytes(good);
  struct {
    const char* what;
    std::function<void(std::string&)> mutate;
  } cases[] = {
      {"146 channels", [](std::string& s) { s[34] = static_cast<char>(146); }},
      {"2^31 rows", [](std::string& s) { s[128 + 15] = static_cast<char>(0x80); }},
      {"start month 13", [](std::string& s) { s[129] = 13; }},
      {"end day 0", [](std::string& s) { s[128 + 8] = 0; }},
      {"pen width 0", [](std::string& s) { s[256 + 160 + 119] = 0; }},
      {"cut in the channel table", [](std::string& s) { s.resize(1200); }},
      {"cut in the accumulation block", [](std::string& s) { s.resize(256 + 8 * 160 + 100); }},
  };
  for (const auto& c : cases) {
    std::string s(bytes.begin(), bytes.end());
    c.mutate(s);
    WriteFileBytes(dir.File("bad.NHD"), s);
    TNhdFile f(dir.File("bad.NHD"), true);
    EXPECT_THROW(f.LoadFileInfo(true), EQor) << c.what;
    EXPECT_FALSE(f.HeaderLoaded()) << c.what;
    EXPECT_EQ(f.ChanCount(), 0) << c.what;
    EXPECT_EQ(f.RowCount(), 0) << c.what;
  }
  // Too short for a header: loads nothing, without an error.
  WriteFileBytes(dir.File("tiny.NHD"), std::string(bytes.begin(), bytes.begin() + 927));
  TNhdFile tiny(dir.File("tiny.NHD"), true);
  tiny.LoadFileInfo(true);
  EXPECT_FALSE(tiny.HeaderLoaded());
  EXPECT_EQ(tiny.ChanCount(), 0);
}

// Block loads decode whole rows at a time in vector units; every cached value must
// still be bit for bit what TNhdChan::RawToEU gives, with the same alarm and break
// bits. Each channel of the file sees every raw word once (0, 65534, 65535 and all
// between) on scales chosen for their rounding: reversed, negative, the whole Integer
// range, tiny, empty, alarm limits on a value and inverted. 13 channels make the
// wide paths run groups of eight and four and single channels.
TEST_F(NhdFileTest, BlockLoadsGiveRawToEUBitForBit) {
  const std::vector<TChanInfo> chans = RoundingScales();
  const int n = static_cast<int>(chans.size());
  constexpr int kRows = 65536;
  const auto word = [](int row, int c) { return static_cast<uint16_t>((row + c * 4099) & 0xFFFF); };
  std::string rows(2 * static_cast<size_t>(n) * kRows, '\0');
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < n; ++c) StoreLE<uint16_t>(&rows[2 * (static_cast<size_t>(r) * n + c)], word(r, c));

  for (const int version : {0, 1}) {
    const std::string name = dir.File(Format("bits%d.NHD", version));
    {
      auto f = CreateFile<TNhdFile>(name, chans, 1, kStart, version);
      TRecInfo ri = f->RecInfo();
      ri.RecCount = kRows;
      f->SetRecInfo(ri);
    }
    {
      auto bytes = ReadFileBytes(name);
      std::string s(bytes.begin(), bytes.end());
      s.resize(TNhdFile::RowOffset(n, 0));
      WriteFileBytes(name, s + rows);
    }
    TNhdFile f(name, true);
    f.LoadFileInfo(false);
    ASSERT_EQ(f.RowCount(), kRows);
    ASSERT_EQ(f.UnitInfo().Version, version);

    // What RawToEU gives, point by point.
    std::vector<TChPointU> want(static_cast<size_t>(n) * kRows);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < n; ++c) f.NhdChan(c)->RawToEU(&want[static_cast<size_t>(r) * n + c], word(r, c));
    int breaks = 0;
    int alarms = 0;
    const auto check = [&](const TDataBlock& blk, int b, const std::string& how) {
      for (int k = 0; k < kBlockRows; ++k) {
        const int r = b * kBlockRows + k;
        for (int c = 0; c < n; ++c) {
          const TChPointU& got = blk.ChRow(k)->cp[c];
          const TChPointU& w = want[static_cast<size_t>(r) * n + c];
          ASSERT_EQ(std::memcmp(&got.Value, &w.Value, sizeof(double)), 0)
              << how << " version " << version << " row " << r << " channel " << c << " raw " << word(r, c) << ": "
              << Format("%.17g", got.Value) << " != " << Format("%.17g", w.Value);
          ASSERT_EQ(got.status, w.status) << how << " version " << version << " row " << r << " channel " << c;
          breaks += (got.status & kBreakBit) != 0;
          alarms += (got.status & kAlarmBit) != 0;
        }
      }
    };
    TDataBlock blk(n, kBlockRows);
    for (int b = 0; b < kRows / kBlockRows; ++b) {
      f.LoadBlock(blk, b);
      check(blk, b, "block load");
      const TDateTime tick = blk.ChRow(5)->Tick;  // a packed field: copied before comparing
      EXPECT_EQ(tick, f.RowToTime(b * kBlockRows + 5));
    }
    EXPECT_EQ(breaks, version == 1 ? n : 0);  // raw 65535 once per channel
    EXPECT_GT(alarms, 0);

    // Every way of decoding this processor has, with the division and with its
    // replacement.
    const TNhdChan* chanPtrs[kMaxChannels];
    for (int c = 0; c < n; ++c) chanPtrs[c] = f.NhdChan(c);
    TNhdScales scales;
    MakeNhdScales(scales, chanPtrs, n, f.UnitInfo().Version);
    EXPECT_TRUE(scales.split);
    for (const TNhdDecodePath path : {TNhdDecodePath::Avx512, TNhdDecodePath::Avx2, TNhdDecodePath::Baseline}) {
      if (!NhdDecodePathAvailable(path)) continue;
      for (const bool split : {true, false}) {
        scales.split = split;
        const std::string how = Format("path %d split %d", static_cast<int>(path), split ? 1 : 0);
        for (int b = 0; b < kRows / kBlockRows; ++b) {
          std::memset(blk.Data(), 0xA5, blk.RowLen() * kBlockRows);
          std::vector<double> ticks(kBlockRows);
          for (int k = 0; k < kBlockRows; ++k) ticks[k] = f.RowToTime(b * kBlockRows + k);
          DecodeNhdRows(scales,
                        reinterpret_cast<const uint8_t*>(rows.data()) + 2 * static_cast<size_t>(n) * b * kBlockRows,
                        kBlockRows, ticks.data(), blk.ChRow(0), blk.RowLen(), path);
          check(blk, b, how);
          // Each row's head: the Tick given for it and a zero Status.
          for (int k = 0; k < kBlockRows; ++k) {
            const TDateTime tick = blk.ChRow(k)->Tick;
            const uint16_t status = blk.ChRow(k)->Status;
            ASSERT_EQ(tick, ticks[k]) << how << " row " << k;
            ASSERT_EQ(status, 0) << how << " row " << k;
          }
        }
      }
    }

    // A changed scale (the info editor sets limits on the channel objects) applies
    // to the next block load.
    f.NhdChan(2)->SetLimitVal(lifRange, 20.0);
    f.NhdChan(2)->SetLimitVal(lifAlmH, 10.0);
    f.LoadBlock(blk, 1);
    for (int k = 0; k < kBlockRows; ++k) {
      TChPointU w{};
      f.NhdChan(2)->RawToEU(&w, word(kBlockRows + k, 2));
      const TChPointU& got = blk.ChRow(k)->cp[2];
      ASSERT_EQ(std::memcmp(&got.Value, &w.Value, sizeof(double)), 0) << "changed scale, row " << k;
      ASSERT_EQ(got.status, w.status) << "changed scale, row " << k;
    }
  }
}

// The rows of a block make one stream of 10-byte units (each row's head, then its
// points), which the widest path decodes 32 units at a time: where rows start
// within a group follows from the channel count, and the last group is cut short
// by the end of the rows and of the raw words. Channel counts around the group size
// and up to the largest, blocks ending anywhere in a group, and every layout of the
// rows: back to back from a 64-byte boundary or from an odd address, and spaced
// wider than a row. Nothing outside the rows is written, nothing beyond the raw
// words read (the raw buffer is exactly their size).
TEST_F(NhdFileTest, DecodingCoversEveryRowShape) {
  const std::vector<TChanInfo> mix = RoundingScales();
  for (const int n : {1, 2, 3, 7, 15, 16, 30, 31, 32, 33, 64, 100, 145}) {
    std::vector<TChanInfo> chans;
    for (int c = 0; c < n; ++c) chans.push_back(mix[(5 * c + n) % mix.size()]);
    for (const int version : {0, 1}) {
      auto f = CreateFile<TNhdFile>(dir.File(Format("shape%d_%d.NHD", n, version)), chans, 1, kStart, version);
      const TNhdChan* chanPtrs[kMaxChannels];
      for (int c = 0; c < n; ++c) chanPtrs[c] = f->NhdChan(c);
      TNhdScales scales;
      MakeNhdScales(scales, chanPtrs, n, static_cast<uint16_t>(version));
      for (const int rows : {1, 3, 40, 1024}) {
        const auto word = [&](int r, int c) {
          return static_cast<uint16_t>(r == 0 ? 65535 - c : (r * 7919 + c * 4099 + n) & 0xFFFF);
        };
        std::vector<uint8_t> raw(2 * static_cast<size_t>(n) * rows);
        std::vector<double> ticks(rows);
        for (int r = 0; r < rows; ++r) {
          ticks[r] = f->RowToTime(r);
          for (int c = 0; c < n; ++c) StoreLE<uint16_t>(&raw[2 * (static_cast<size_t>(r) * n + c)], word(r, c));
        }
        for (const TNhdDecodePath path : {TNhdDecodePath::Avx512, TNhdDecodePath::Avx2, TNhdDecodePath::Baseline}) {
          if (!NhdDecodePathAvailable(path)) continue;
          for (const bool split : {true, false}) {
            scales.split = split;
            for (const size_t offset : {size_t{0}, size_t{1}}) {
              for (const size_t gap : {size_t{0}, size_t{6}}) {
                const std::string how = Format("n %d version %d rows %d path %d split %d offset %zu gap %zu", n,
                                               version, rows, static_cast<int>(path), split ? 1 : 0, offset, gap);
                const size_t stride = RowLen(n) + gap;
                std::vector<uint8_t> mem(stride * rows + 64 + offset + 64, 0xA5);
                uint8_t* base = mem.data() + (64 - reinterpret_cast<uintptr_t>(mem.data()) % 64) + offset;
                DecodeNhdRows(scales, raw.data(), rows, ticks.data(), reinterpret_cast<TChRow*>(base), stride, path);
                for (int r = 0; r < rows; ++r) {
                  const uint8_t* row = base + stride * r;
                  ASSERT_EQ(std::memcmp(row, &ticks[r], sizeof(double)), 0) << how << " row " << r;
                  ASSERT_EQ(LoadLE<uint16_t>(row + 8), 0) << how << " row " << r;
                  for (int c = 0; c < n; ++c) {
                    TChPointU want{};
                    f->NhdChan(c)->RawToEU(&want, word(r, c));
                    ASSERT_EQ(std::memcmp(row + 10 + 10 * c, &want.Value, sizeof(double)), 0)
                        << how << " row " << r << " channel " << c << " raw " << word(r, c);
                    ASSERT_EQ(LoadLE<uint16_t>(row + 18 + 10 * c), want.status)
                        << how << " row " << r << " channel " << c << " raw " << word(r, c);
                  }
                  for (size_t b = RowLen(n); b < stride; ++b) ASSERT_EQ(row[b], 0xA5) << how << " gap of row " << r;
                }
                for (uint8_t* b = mem.data(); b < base; ++b) ASSERT_EQ(*b, 0xA5) << how << " before the rows";
                for (uint8_t* b = base + stride * rows; b < mem.data() + mem.size(); ++b)
                  ASSERT_EQ(*b, 0xA5) << how << " after the rows";
              }
            }
          }
        }
      }
    }
  }
}
