// Times and descriptions between the record files and Python.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/exceptions.h"
#include "core/text.h"
#include "qor_python.h"

namespace qor::python {

namespace {

// Longest span for which ConvertRun accepts equal offsets at the earliest and latest time as proof
// for all rows between: over a longer one the clocks may have changed and changed back.
constexpr int64_t kWeekMs = 7LL * 86400000;

// Seconds east of UTC in effect at instant t, by the zone rules.
long OffsetAtInstant(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

TDateTime WallTime(int64_t aWallMs) { return static_cast<double>(aWallMs) / kMsPerDay + kUnixEpochDays; }

int64_t OffsetAt(int64_t aWallMs) { return UtcOffsetMs(WallTime(aWallMs)); }

// Converts rows a to b in place, both included. On entry they must still be wall times, with offA
// and offB the offsets of ms[a] and ms[b]; these are passed down because each OffsetAt costs four
// zone queries.
void ConvertRun(int64_t* ms, int64_t a, int64_t b, int64_t offA, int64_t offB) {
  // Within a run: the earliest and latest time (a damaged UHD file need not be in order).
  int64_t lo = ms[a];
  int64_t hi = ms[a];
  for (int64_t i = a; i <= b; ++i) {
    lo = std::min(lo, ms[i]);
    hi = std::max(hi, ms[i]);
  }
  // In an ordered run the extremes are the end rows, whose offsets are already known, so no new
  // lookup is made.
  const int64_t offLo = lo == ms[a] ? offA : lo == ms[b] ? offB : OffsetAt(lo);
  const int64_t offHi = hi == ms[a] ? offA : hi == ms[b] ? offB : OffsetAt(hi);
  if (offLo == offHi && hi - lo <= kWeekMs) {
    for (int64_t i = a; i <= b; ++i) ms[i] -= offLo;
    return;
  }
  // With one or two rows, offA and offB belong to exactly these rows, however far apart their
  // times are. When a equals b, a second subtraction would shift the same row twice.
  if (b - a <= 1) {
    ms[a] -= offA;
    if (b != a) ms[b] -= offB;
    return;
  }
  // Here b - a is at least 2, so neither half is empty: rows 0..2 give m = 1 and the halves 0..0
  // and 1..2.
  const int64_t m = a + (b - a) / 2;
  const int64_t offM = OffsetAt(ms[m]);
  // The halves share row m: it is converted with the second half only.
  ConvertRun(ms, a, m - 1, offA, OffsetAt(ms[m - 1]));
  ConvertRun(ms, m, b, offM, offB);
}

// Four limits of a channel under the keys LL, L, H, HH.
py::dict LimitDict(const TRecChan& aChan, const std::array<TLimitInfoField, 4>& aFields) {
  py::dict d;
  for (size_t i = 0; i < aFields.size(); ++i) d[kLimitKeys[i]] = aChan.LimitVal(aFields[i]);
  return d;
}

std::string Text(const py::handle& h) { return py::str(h).cast<std::string>(); }

}  // namespace

// Rounds because a fraction of a day is seldom exact in a double; cutting it off could lose a
// millisecond.
int64_t WallMs(TDateTime aTime) { return std::llround((aTime - kUnixEpochDays) * kMsPerDay); }

int64_t UtcOffsetMs(TDateTime aTime) {
  const int64_t ms = WallMs(aTime);
  // Rounds down to whole seconds before 1970 too: -1 ms gives -1, where plain division would give
  // 0.
  const auto wall = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  // The offsets a day before and after: the one or two that can hold at this wall
  // time. One holds when the instant it gives has that offset.
  const long before = OffsetAtInstant(wall - 86400);
  const long after = OffsetAtInstant(wall + 86400);
  // Example: clocks go from +3600 to +7200 at 01:00 UTC. The skipped wall time 02:30 gives 01:30
  // UTC with the old offset, where +7200 rules, and 00:30 UTC with the new one, where +3600 rules,
  // so neither holds.
  const bool beforeHolds = OffsetAtInstant(wall - before) == before;
  const bool afterHolds = OffsetAtInstant(wall - after) == after;
  long offset = before;  // also a wall time the change skipped: the offset before it
  if (beforeHolds && afterHolds)
    offset = std::max(before, after);  // a wall time that came twice: the first time
  else if (afterHolds)
    offset = after;
  return static_cast<int64_t>(offset) * 1000;
}

// Each row may pass through here only once, as a second call would subtract the offset again; Read
// therefore hands over each block separately. With n = 0 there is no first or last row to look up.
void WallToUtcMs(int64_t* aMs, int64_t n) {
  if (n <= 0) return;
  ConvertRun(aMs, 0, n - 1, OffsetAt(aMs[0]), OffsetAt(aMs[n - 1]));
}

TDateTime UtcMsToLocal(int64_t aMs) {
  // The seconds are rounded down so that the remainder added back is 0..999 ms: -1 ms becomes
  // second -1 plus 999 ms.
  const int64_t secs = aMs >= 0 ? aMs / 1000 : -((-aMs + 999) / 1000);
  return UnixToLocalDateTime(static_cast<double>(secs)) + static_cast<double>(aMs - secs * 1000) / kMsPerDay;
}

TDateTime ToRecordTime(const py::handle& aTime) {
  if (py::isinstance<py::str>(aTime)) {
    TDateTime t = 0;
    const std::string text = aTime.cast<std::string>();
    if (!TryParseDateTime(text, t)) throw py::value_error("not a time: '" + text + "' (yyyy-mm-dd hh:nn:ss)");
    return t;
  }
  const py::module_ datetime = py::module_::import("datetime");
  // pandas.Timestamp is a subclass of datetime and is handled here too, not by the numpy branch.
  if (py::isinstance(aTime, datetime.attr("datetime"))) {
    // Python counts a datetime as naive also when tzinfo is set but utcoffset() gives None, so
    // both are asked.
    if (!aTime.attr("tzinfo").is_none() && !aTime.attr("utcoffset")().is_none()) {
      const double secs = aTime.attr("timestamp")().cast<double>();
      return UtcMsToLocal(std::llround(secs * 1000.0));
    }
    TDateTime t = 0;
    // The fields of a naive datetime are taken as local without any zone conversion. Microseconds
    // are cut, not rounded: 999999 gives 999 ms, never 1000.
    if (!TryEncodeDateTime(aTime.attr("year").cast<int>(), aTime.attr("month").cast<int>(),
                           aTime.attr("day").cast<int>(), aTime.attr("hour").cast<int>(),
                           aTime.attr("minute").cast<int>(), aTime.attr("second").cast<int>(),
                           aTime.attr("microsecond").cast<int>() / 1000, t))
      throw py::value_error("time out of range: " + Text(aTime));
    return t;
  }
  const py::module_ np = py::module_::import("numpy");
  const py::object ms = np.attr("datetime64")(aTime).attr("astype")("datetime64[ms]");
  // NaT is stored as the smallest int64 and would otherwise be converted like a real time.
  if (np.attr("isnat")(ms).cast<bool>()) throw py::value_error("not a time: NaT");
  return UtcMsToLocal(ms.attr("astype")("int64").cast<int64_t>());
}

// The elements are left unset; Read fills them as int64 milliseconds, the storage form of
// datetime64[ms].
py::array NewTimeArray(py::ssize_t n) { return py::array(py::dtype("datetime64[ms]"), std::vector<py::ssize_t>{n}); }

std::string ColorText(uint32_t aBgr) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", aBgr & 0xFF, (aBgr >> 8) & 0xFF, (aBgr >> 16) & 0xFF);
  return buf;
}

uint32_t ColorOfPython(const py::handle& aColor) {
  uint32_t rgb = 0;
  if (py::isinstance<py::str>(aColor)) {
    const std::string s = aColor.cast<std::string>();
    unsigned v = 0;
    int used = 0;
    // The count from %n refuses text where the number stops early: "#12G456" is read only as far
    // as "12", so used is 2.
    if (s.size() != 7 || s[0] != '#' || std::sscanf(s.c_str() + 1, "%6x%n", &v, &used) != 1 || used != 6)
      throw py::value_error("a colour is '#RRGGBB', not '" + s + "'");
    rgb = v;
  } else {
    const long long v = aColor.cast<long long>();
    if (v < 0 || v > 0xFFFFFF) throw py::value_error("a colour is 0x000000..0xFFFFFF");
    rgb = static_cast<uint32_t>(v);
  }
  // Swaps the red and blue bytes and keeps green: 0xFF8000 becomes 0x000080FF.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

py::dict HeaderDict(TRecFile& aFile) {
  const TUnitInfo& ui = aFile.UnitInfo();
  const py::module_ np = py::module_::import("numpy");
  const TDateTime st = aFile.StartTime();
  const TDateTime et = aFile.EndTime();
  const int64_t offset = UtcOffsetMs(st);
  py::dict h;
  h["path"] = aFile.FileName();
  h["kind"] = aFile.Kind() == hfkUHD ? "UHD" : "NHD";
  h["product"] = GetAnsiField(ui.ProductName);
  h["device"] = aFile.DeviceName();
  h["unit_type"] = +ui.UnitType;
  h["interval"] = +ui.RecInterval;
  h["version"] = +ui.Version;
  h["start"] = np.attr("datetime64")(WallMs(st) - offset, "ms");
  // The end gets its own offset, since the clocks may have changed during the recording;
  // utc_offset below is that of the start, in seconds.
  h["end"] = np.attr("datetime64")(WallMs(et) - UtcOffsetMs(et), "ms");
  h["rows"] = aFile.RowCount();
  h["header_rows"] = aFile.HeaderRowCount();
  h["missing_rows"] = aFile.MissingRows();
  h["utc_offset"] = offset / 1000;
  return h;
}

py::list ChannelList(TRecFile& aFile) {
  py::list out;
  for (int i = 0; i < aFile.ChanCount(); ++i) {
    const TRecChan* ch = aFile.GetRecChan(i);
    // ChanInfoOf reads these same keys, apart from index and code, when a file is written, so a
    // renamed key must change there too.
    py::dict c;
    c["index"] = i;
    c["code"] = aFile.ChCode(i);
    c["name"] = ch->ChName();
    c["unit"] = ch->ChUnit();
    c["scale"] = py::make_tuple(ch->LimitVal(lifLow), ch->LimitVal(lifRange));
    c["limits"] = LimitDict(*ch, {lifAlmLL, lifAlmL, lifAlmH, lifAlmHH});
    c["deadbands"] = LimitDict(*ch, {lifAlmDBandLL, lifAlmDBandL, lifAlmDBandH, lifAlmDBandHH});
    c["decimals"] = ch->U1Val(cifPoint);
    c["colour"] = ColorText(ch->LineColor());
    c["visible"] = ch->Visible();
    c["axis"] = ch->U1Val(cifAxis);
    c["line_width"] = ch->U1Val(cifLineX);
    c["stype"] = ch->U1Val(cifSType);
    out.append(c);
  }
  return out;
}

}  // namespace qor::python
