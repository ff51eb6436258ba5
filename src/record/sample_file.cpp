/*
 * Generates repeatable test records and writes them to an NHD or UHD file. TSampleGenerator checks
 * the parameters once, then computes each value from row and channel alone: Wave gives the ideal
 * value, IsBreak replaces some of them by gaps, and Point turns the result into what a reader of
 * the chosen kind gets. WriteSampleFile sets up the headers in a fixed order, then streams the
 * rows through a one-row block.
 */
#include "record/sample_file.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/text.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A colour per channel, 0x00BBGGRR.
const uint32_t kColors[] = {0x0000FF, 0x00A000, 0xFF0000, 0x00C0C0, 0xC000C0, 0xC0C000, 0x0080FF, 0x808080,
                            0x000080, 0x008000, 0x800000, 0x008080, 0x800080, 0x808000, 0x4060A0, 0x202020};

struct TChannelKind {
  const char* name;
  const char* unit;
  int point;
  int low, range, almLL, almL, almH, almHH;  // in units of 10^-point
};

// Sine, ramp and noise, in turn.
const TChannelKind kKinds[] = {
    {"Temperature", "\xE2\x84\x83", 1, 0, 1000, 50, 100, 900, 950},  // degrees C, 0.0..100.0
    {"Level", "kPa", 1, -500, 1500, -450, -400, 1200, 1400},         // -50.0..150.0
    {"Pressure", "MPa", 3, 0, 10000, 500, 1000, 9000, 9500},         // 0.000..10.000
};

uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Channel numbers stay below 256 and the salts used here below 16, so row, channel and salt occupy
// separate bits of the seed. The top 53 bits of the hash, divided by 2^53, fit a double exactly,
// so 1.0 is not reached.
double Uniform(int row, int c, int salt) {
  const uint64_t h = SplitMix((static_cast<uint64_t>(row) << 20) ^ (static_cast<uint64_t>(c) << 4) ^ salt);
  return static_cast<double>(h >> 11) / 9007199254740992.0;  // [0, 1)
}

}  // namespace

TSampleGenerator::TSampleGenerator(const TSampleSpec& spec) : spec_(spec) {
  if (spec_.Kind != hfkNHD && spec_.Kind != hfkUHD) throw EQor("Sample kind must be NHD or UHD");
  if (spec_.Channels < 1 || spec_.Channels > kMaxChannels)
    throw EQor(Format("Channels must be 1..145, not %d", spec_.Channels));
  if (spec_.Rows < 0) throw EQor(Format("Rows must not be negative (%d)", spec_.Rows));
  if (spec_.Interval < 1 || spec_.Interval > 65535)
    throw EQor(Format("Interval must be 1..65535 seconds, not %d", spec_.Interval));
  if (spec_.Version != 0 && spec_.Version != 1) throw EQor(Format("Version must be 0 or 1, not %d", spec_.Version));
  // The default start is stored in spec_, so code that needs the real start must read Spec() and
  // not the parameters it passed in.
  if (spec_.Start == 0) spec_.Start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
  // The channels get a pointer to unit_, so it is filled in before they are built; as it is
  // declared before chans_, it is also destroyed after them.
  unit_.SetUnitInfo(UnitInfo());
  for (int c = 0; c < spec_.Channels; ++c) chans_.push_back(std::make_unique<TNhdChan>(ChanInfo(c), &unit_));
}

TSampleGenerator::~TSampleGenerator() = default;

TUnitInfo TSampleGenerator::UnitInfo() const {
  TUnitInfo ui{};
  SetAnsiField("QOR Sample", ui.ProductName);
  const bool nhd = spec_.Kind == hfkNHD;
  if (nhd)
    SetAnsiField(spec_.Device, ui.UnitName);
  else
    SetAnsiField(spec_.Device, ui.uhdUnitName);
  ui.UnitType = 1;
  ui.ChanNum = static_cast<uint16_t>(spec_.Channels);
  ui.RecInterval = static_cast<uint16_t>(spec_.Interval);
  SetAnsiField(nhd ? "NHD" : "UHD", ui.FileType);
  ui.Version = static_cast<uint16_t>(nhd ? spec_.Version : 0);
  return ui;
}

TChanInfo TSampleGenerator::ChanInfo(int c) const {
  const TChannelKind& k = kKinds[c % 3];
  TChanInfo ci{};
  // Index 1 carries a Chinese name, so every reader meets a double-byte text.
  const std::string name = c == 1 ? std::string("\xE6\xB6\xB2\xE4\xBD\x8D LT-102") : Format("CH%02d %s", c + 1, k.name);
  SetAnsiField(name, ci.ChanName);
  SetAnsiField(k.unit, ci.UnitName);
  ci.SType = static_cast<uint16_t>(c % 3 + 1);
  ci.Point = static_cast<uint16_t>(k.point);
  ci.Limit = TLimitInfo{k.low, k.range, k.almLL, k.almL, k.almH, k.almHH, 5, 5, 5, 5};
  // Gives ten consecutive bytes, starting at Low_point, the same number of decimals. This depends
  // on the field order of TChanInfo.
  std::memset(reinterpret_cast<uint8_t*>(&ci) + offsetof(TChanInfo, Low_point), k.point, 10);
  ci.LineX = static_cast<uint8_t>(c % 2 + 1);
  ci.LineColor = kColors[c % 16];
  ci.Display = c % 7 == 6 ? 0 : 1;
  ci.Axis = c % 3 == 2 ? 1 : 0;
  return ci;
}

// Computed from the row number and not by adding up intervals, so rounding does not build up over
// a long file. The cast comes first to keep the product out of int arithmetic.
TDateTime TSampleGenerator::RowTime(int row) const {
  return spec_.Start + static_cast<double>(row) * spec_.Interval / kSecPerDay;
}

// Each fourth channel (3, 7, ...) breaks for 50 rows in every 2000: rows 350..399, then
// 2350..2399.
bool TSampleGenerator::IsBreak(int row, int c) const {
  if (spec_.Kind == hfkNHD && spec_.Version != 1) return false;
  return c % 4 == 3 && (row / 50) % 40 == 7;
}

// The sine runs from 5 to 95 with a period of 360 rows, and each channel is a tenth of a period
// ahead of the one before. The ramp climbs from -50 to just under 150 in 600 rows: channel 1
// starts at -50 + 200 * 37 / 600, about -37.7.
double TSampleGenerator::Wave(int row, int c) const {
  switch (c % 3) {
    case 0: return 50.0 + 45.0 * std::sin(2 * kPi * (row / 360.0 + c * 0.1));
    case 1: return -50.0 + 200.0 * ((row + 37 * c) % 600) / 600.0;
    default: {
      if (Uniform(row, c, 7) < 0.002) return 9.5;  // a spike into alarm
      // Three uniform numbers less 1.5 give a bell-like spread within -1.5..1.5, so the value
      // stays within 2.75..7.25, clear of the 1.0 and 9.0 alarm limits.
      const double g = Uniform(row, c, 1) + Uniform(row, c, 2) + Uniform(row, c, 3) - 1.5;
      return 5.0 + 1.5 * g;
    }
  }
}

TChPointU TSampleGenerator::Point(int row, int c) const {
  const TNhdChan& ch = *chans_[static_cast<size_t>(c)];
  TChPointU pt{};
  if (spec_.Kind == hfkNHD) {
    // On the raw grid, so that writing and reading back give the same value.
    ch.RawToEU(&pt, IsBreak(row, c) ? uint16_t{65535} : ch.EUToRaw(Wave(row, c)));
    return pt;
  }
  if (IsBreak(row, c)) return TChPointU{0.0, kBreakBit};
  pt.Value = Wave(row, c);
  pt.status = ch.IsAlarm(pt.Value) ? kAlarmBit : 0;
  return pt;
}

void TSampleGenerator::FillRow(int row, TChRow* out) const {
  out->Tick = RowTime(row);
  out->Status = 0;
  for (int c = 0; c < spec_.Channels; ++c) out->cp[c] = Point(row, c);
}

void WriteSampleFile(const std::string& fileName, const TSampleSpec& spec) {
  const TSampleGenerator gen(spec);
  // Taken from the generator, whose copy has the default start time filled in.
  const TSampleSpec& s = gen.Spec();
  std::unique_ptr<TRecFile> file;
  if (s.Kind == hfkNHD)
    file = std::make_unique<TNhdFile>(fileName, false);
  else
    file = std::make_unique<TUhdFile>(fileName, false);
  // The order matters: WriteRealData empties the file, SetUnitInfo creates the channels, and only
  // then does SetChanInfo have channels to fill.
  file->WriteRealData();
  file->SetUnitInfo(gen.UnitInfo());
  for (int c = 0; c < s.Channels; ++c) file->SetChanInfo(c, gen.ChanInfo(c));
  if (auto* nhd = dynamic_cast<TNhdFile*>(file.get())) {
    TSumData sum{};
    sum.SumTime = EncodeTimeMark(s.Start);
    sum.SumNum = 2;
    sum.Accums[0] = {1234.5f, 567.25f};
    sum.Accums[1] = {89.75f, 12.5f};
    nhd->SetSumData(sum);
    TRecInfo ri{};
    ri.StartTime = ri.EndTime = EncodeTimeMark(s.Start);
    nhd->SetRecInfo(ri);
  } else {
    TRecInfoU ri{};
    ri.StartTime = ri.EndTime = EncodeTimeMarkU(s.Start);
    ri.RecStatus = 1;
    // The UHD header counts the interval in milliseconds, the sample parameters in seconds.
    ri.RecInterval = static_cast<uint32_t>(s.Interval) * 1000;
    file->SetRecInfoU(ri);
  }
  // One block of a single row is reused for the whole file, so memory use does not grow with the
  // row count.
  TDataBlock row(s.Channels, 1);
  for (int r = 0; r < s.Rows; ++r) {
    gen.FillRow(r, row.ChRow(0));
    file->WriteRow(r, row);
  }
  // An NHD writer stamps the wall-clock time of its rows; a sample file keeps the
  // times it was asked for.
  if (auto* nhd = dynamic_cast<TNhdFile*>(file.get())) {
    TRecInfo ri = nhd->RecInfo();
    ri.StartTime = EncodeTimeMark(s.Start);
    ri.EndTime = EncodeTimeMark(gen.EndTime());
    ri.RecCount = static_cast<uint32_t>(s.Rows);
    nhd->SetRecInfo(ri);
  }
}

}  // namespace qor
