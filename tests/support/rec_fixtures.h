// Small record files with exactly the times, channels and values a test needs,
// written through the project's own NHD and UHD writers.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor::test {

struct TFixtureSpec {
  TDateTime start = 0;
  int interval = 1;  // seconds per row
  int rows = 0;
  std::vector<std::string> names{"A", "B"};  // one channel per name
  int point = 1;                             // decimals of every channel
  double low = 0, range = 100;               // scale of every channel
  // The value of channel c in row r (NHD: stored as the nearest raw step).
  std::function<double(int r, int c)> value = [](int r, int c) { return r % 100 + c * 0.5; };
  // Channels of a row that carry a break.
  std::function<bool(int r, int c)> isBreak = [](int, int) { return false; };
  // UHD only: the whole status word of channel c in row r (alarm and break bits as
  // written); when set it replaces the break bit `isBreak` gives.
  std::function<uint16_t(int r, int c)> status;
  // NHD only: the alarm band of every channel (AlmL, AlmH), where the NHD reader
  // derives the alarm bit from; the scale's ends when not set.
  std::optional<double> almL, almH;
  // UHD only: the time of row r when rows are not evenly spaced.
  std::function<TDateTime(int r)> tick;
};

inline TUnitInfo FixtureUnitInfo(const TFixtureSpec& s, const char* kind) {
  TUnitInfo ui{};
  SetAnsiField("QOR-R", ui.ProductName);
  SetAnsiField("Line1", ui.UnitName);
  SetAnsiField("Line1", ui.uhdUnitName);
  ui.ChanNum = static_cast<uint16_t>(s.names.size());
  ui.RecInterval = static_cast<uint16_t>(s.interval);
  SetAnsiField(kind, ui.FileType);
  ui.Version = 1;
  return ui;
}

inline TChanInfo FixtureChanInfo(const TFixtureSpec& s, const std::string& name) {
  TChanInfo ci{};
  SetAnsiField(name, ci.ChanName);
  SetAnsiField("kPa", ci.UnitName);
  ci.Point = static_cast<uint16_t>(s.point);
  const double scale = Pow10(s.point);
  ci.Limit.Low = static_cast<int32_t>(s.low * scale);
  ci.Limit.Range = static_cast<int32_t>(s.range * scale);
  ci.Limit.AlmL = s.almL ? static_cast<int32_t>(std::lround(*s.almL * scale)) : ci.Limit.Low;
  ci.Limit.AlmH = s.almH ? static_cast<int32_t>(std::lround(*s.almH * scale)) : ci.Limit.Range;
  uint8_t* points = &ci.Low_point;
  for (int i = 0; i < 10; ++i) points[i] = static_cast<uint8_t>(s.point);
  ci.LineX = 1;
  ci.Display = 1;
  return ci;
}

// An NHD file of Version 1 (raw 65535 = break); rows are stored as raw words.
inline void MakeNhdFile(const std::string& path, const TFixtureSpec& s) {
  TNhdFile f(path, false);
  f.WriteRealData();
  f.SetUnitInfo(FixtureUnitInfo(s, "NHD"));
  const int n = static_cast<int>(s.names.size());
  for (int c = 0; c < n; ++c) f.SetChanInfo(c, FixtureChanInfo(s, s.names[c]));
  std::vector<uint8_t> raw(2 * static_cast<size_t>(n) * s.rows);
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < n; ++c) {
      const uint16_t w = s.isBreak(r, c) ? 65535 : f.EUToRaw(c, s.value(r, c));
      StoreLE<uint16_t>(&raw[2 * (static_cast<size_t>(r) * n + c)], w);
    }
  int64_t off = static_cast<int64_t>(TNhdFile::RowOffset(n, 0));
  if (!raw.empty()) f.WriteX(raw.data(), static_cast<uint32_t>(raw.size()), off);
  TRecInfo ri{};
  ri.StartTime = EncodeTimeMark(s.start);
  ri.EndTime = EncodeTimeMark(s.start + static_cast<double>(std::max(s.rows - 1, 0)) * s.interval * kOneSecond);
  ri.RecCount = static_cast<uint32_t>(s.rows);
  f.SetRecInfo(ri);
}

inline void MakeUhdFile(const std::string& path, const TFixtureSpec& s) {
  TUhdFile f(path, false);
  f.WriteRealData();
  f.SetUnitInfo(FixtureUnitInfo(s, "UHD"));
  const int n = static_cast<int>(s.names.size());
  for (int c = 0; c < n; ++c) f.SetChanInfo(c, FixtureChanInfo(s, s.names[c]));
  TDataBlock blk(n, 1);
  for (int r = 0; r < s.rows; ++r) {
    TChRow* row = blk.ChRow(0);
    row->Tick = s.tick ? s.tick(r) : s.start + static_cast<double>(r) * s.interval * kOneSecond;
    row->Status = 0;
    for (int c = 0; c < n; ++c)
      row->cp[c] = {s.value(r, c), s.status ? s.status(r, c) : static_cast<uint16_t>(s.isBreak(r, c) ? kBreakBit : 0)};
    f.WriteRow(r, blk);
  }
}

// Opens a record file for reading with its header and cache loaded.
inline std::unique_ptr<TRecFile> OpenRecFile(const std::string& path) {
  std::unique_ptr<TRecFile> f = TRecFile::NewFile(path, true);
  if (f) f->LoadFileInfo(true);
  return f;
}

}  // namespace qor::test
