// qor.write_uhd and qor.write_nhd: files made from Python arrays through the record
// writers, the same code that records live samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/exceptions.h"
#include "core/paths.h"
#include "core/text.h"
#include "qor_python.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor::python {

namespace {

template <typename T>
T Get(const py::dict& d, const char* key, T fallback) {
  return d.contains(key) ? d[key].cast<T>() : fallback;
}

// The channel header (in the NHD form both writers take) of a channel dictionary as
// File.channels gives it; only "name" is required.
TChanInfo ChanInfoOf(const py::dict& d, const TRecUnit& aUnit, int aIndex) {
  if (!d.contains("name")) throw py::value_error(Format("channel %d has no name", aIndex));
  const int decimals = Get<int>(d, "decimals", 0);
  if (decimals < 0 || decimals > 9) throw py::value_error(Format("channel %d: decimals must be 0..9", aIndex));
  TChanInfo ci{};
  SetAnsiField(d["name"].cast<std::string>(), ci.ChanName);
  SetAnsiField(Get<std::string>(d, "unit", ""), ci.UnitName);
  ci.SType = static_cast<uint16_t>(Get<int>(d, "stype", 0) & 0xFF);
  ci.Point = static_cast<uint16_t>(decimals);
  std::memset(&ci.Low_point, decimals, 10);
  ci.LineX = static_cast<uint8_t>(std::clamp(Get<int>(d, "line_width", 1), 1, 255));
  ci.LineColor = d.contains("colour") ? ColorOfPython(d["colour"]) : 0x000000FF;
  ci.Display = Get<bool>(d, "visible", true) ? 1 : 0;
  ci.Axis = static_cast<uint8_t>(Get<int>(d, "axis", 0) & 0xFF);
  // The limits go through the channel so they are scaled by its decimals.
  TNhdChan ch(ci, &aUnit);
  double lo = 0;
  double hi = 100;
  if (d.contains("scale")) {
    const py::tuple scale = py::tuple(d["scale"]);
    if (scale.size() != 2) throw py::value_error(Format("channel %d: scale is (low, high)", aIndex));
    lo = scale[0].cast<double>();
    hi = scale[1].cast<double>();
  }
  ch.SetLimitVal(lifLow, lo);
  ch.SetLimitVal(lifRange, hi);
  // Without limits nothing is in alarm; without dead bands there are none.
  const py::dict limits = d.contains("limits") ? py::dict(d["limits"]) : py::dict();
  const py::dict bands = d.contains("deadbands") ? py::dict(d["deadbands"]) : py::dict();
  const TLimitInfoField limitFields[4] = {lifAlmLL, lifAlmL, lifAlmH, lifAlmHH};
  const TLimitInfoField bandFields[4] = {lifAlmDBandLL, lifAlmDBandL, lifAlmDBandH, lifAlmDBandHH};
  for (int i = 0; i < 4; ++i) {
    ch.SetLimitVal(limitFields[i], Get<double>(limits, kLimitKeys[i], i < 2 ? lo : hi));
    ch.SetLimitVal(bandFields[i], Get<double>(bands, kLimitKeys[i], 0));
  }
  return ch.Info();
}

TUnitInfo UnitInfoOf(THistFileKind aKind, const py::dict& h, int aChannels) {
  if (!h.contains("interval")) throw py::value_error("the header needs 'interval' (seconds between rows)");
  const int interval = h["interval"].cast<int>();
  if (interval < 1 || interval > 65535) throw py::value_error("interval must be 1..65535 seconds");
  if (aChannels < 1 || aChannels > kMaxChannels) throw py::value_error("a file has 1..145 channels");
  const int version = aKind == hfkNHD ? Get<int>(h, "version", 1) : 0;
  if (version != 0 && version != 1) throw py::value_error("an NHD version is 0 or 1");
  TUnitInfo ui{};
  SetAnsiField(Get<std::string>(h, "product", "QOR"), ui.ProductName);
  const std::string device = Get<std::string>(h, "device", "");
  if (aKind == hfkNHD)
    SetAnsiField(device, ui.UnitName);
  else
    SetAnsiField(device, ui.uhdUnitName);
  ui.UnitType = static_cast<uint16_t>(Get<int>(h, "unit_type", 1));
  ui.ChanNum = static_cast<uint16_t>(aChannels);
  ui.RecInterval = static_cast<uint16_t>(interval);
  SetAnsiField(aKind == hfkNHD ? "NHD" : "UHD", ui.FileType);
  ui.Version = static_cast<uint16_t>(version);
  return ui;
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): every argument a caller may give checked in turn
void WriteRecordFile(THistFileKind aKind, const std::string& aPath, const py::dict& aHeader, const py::list& aChannels,
                     const py::handle& aTimes, const py::handle& aValues, const py::handle& aStatus) {
  const py::module_ np = py::module_::import("numpy");
  const int nc = static_cast<int>(aChannels.size());
  const TUnitInfo ui = UnitInfoOf(aKind, aHeader, nc);
  TRecUnit unit;
  unit.SetUnitInfo(ui);
  std::vector<TChanInfo> chans;
  std::vector<std::unique_ptr<TNhdChan>> alarms;
  for (int c = 0; c < nc; ++c) {
    chans.push_back(ChanInfoOf(py::dict(aChannels[static_cast<size_t>(c)]), unit, c));
    alarms.push_back(std::make_unique<TNhdChan>(chans.back(), &unit));
  }

  const auto times = py::array_t<int64_t, py::array::c_style | py::array::forcecast>(
      np.attr("asarray")(aTimes, "datetime64[ms]").attr("astype")("int64"));
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(aValues);
  if (!values || values.ndim() != 2 || values.shape(1) != nc)
    throw py::value_error(Format("values must be an array of rows by %d channels", nc));
  if (times.ndim() != 1 || times.shape(0) != values.shape(0))
    throw py::value_error("times must give one time per row of values");
  py::array_t<uint16_t, py::array::c_style | py::array::forcecast> status;
  if (!aStatus.is_none()) {
    status = py::array_t<uint16_t, py::array::c_style | py::array::forcecast>::ensure(aStatus);
    if (!status || status.ndim() != 2 || status.shape(0) != values.shape(0) || status.shape(1) != nc)
      throw py::value_error("status must have the shape of values");
  }
  const int64_t rows = values.shape(0);
  if (rows > INT32_MAX) throw py::value_error("a file holds at most 2^31-1 rows");
  if (ui.Version == 0 && aKind == hfkNHD)
    for (int64_t i = 0; i < rows * nc; ++i)
      if (std::isnan(values.data()[i])) throw py::value_error("an NHD file of version 0 cannot hold a break (NaN)");

  // An empty file starts at the header's start, or now.
  const TDateTime emptyStart = aHeader.contains("start") ? ToRecordTime(aHeader["start"]) : Now();
  const int64_t* ms = times.data();
  const double* v = values.data();
  const uint16_t* st = aStatus.is_none() ? nullptr : status.data();
  py::gil_scoped_release release;
  std::vector<TDateTime> ticks(static_cast<size_t>(rows));
  for (int64_t r = 0; r < rows; ++r) ticks[static_cast<size_t>(r)] = UtcMsToLocal(ms[r]);
  // NHD rows carry no time: they must lie whole record intervals apart from a start
  // on a whole second, or the file would read back other times.
  if (aKind == hfkNHD && rows > 0) {
    if (ms[0] % 1000 != 0) throw py::value_error("an NHD file starts on a whole second");
    for (int64_t r = 0; r < rows; ++r)
      if (std::llround((ticks[static_cast<size_t>(r)] - ticks[0]) * kMsPerDay) != r * 1000LL * ui.RecInterval)
        throw py::value_error(
            Format("NHD rows are %d s apart; row %lld is not", +ui.RecInterval, static_cast<long long>(r)));
  }
  const TDateTime start = rows > 0 ? ticks[0] : emptyStart;
  // Time marks count years from 2000 in one byte.
  const TDateTime first = EncodeDateTime(2000, 1, 1);
  const TDateTime last = EncodeDateTime(2255, 12, 31, 23, 59, 59, 999);
  for (const TDateTime t : {start, rows > 0 ? ticks.back() : start})
    if (t < first || t > last) throw py::value_error("a record file holds times of the years 2000 to 2255");

  TTempTarget target(aPath);
  {
    std::unique_ptr<TRecFile> file;
    if (aKind == hfkNHD)
      file = std::make_unique<TNhdFile>(target.TempName(), false);
    else
      file = std::make_unique<TUhdFile>(target.TempName(), false);
    file->WriteRealData();
    file->SetUnitInfo(ui);
    for (int c = 0; c < nc; ++c) file->SetChanInfo(c, chans[static_cast<size_t>(c)]);
    if (aKind == hfkUHD) {
      TRecInfoU ri{};
      ri.StartTime = ri.EndTime = EncodeTimeMarkU(start);
      ri.RecStatus = 1;
      ri.RecInterval = static_cast<uint32_t>(ui.RecInterval) * 1000;
      file->SetRecInfoU(ri);
    }
    TDataBlock row(nc, 1);
    TChRow* out = row.ChRow(0);
    for (int64_t r = 0; r < rows; ++r) {
      out->Tick = ticks[static_cast<size_t>(r)];
      out->Status = 0;
      for (int c = 0; c < nc; ++c) {
        const int64_t k = r * nc + c;
        TChPointU& p = out->cp[c];
        p.Value = v[k];
        // Status words given are kept; without them a break is a break and nothing
        // else, and a value is in alarm outside its alarm limits.
        if (std::isnan(p.Value)) {
          p.Value = 0;
          p.status = st ? static_cast<uint16_t>(st[k] | kBreakBit) : kBreakBit;
        } else {
          p.status = st ? st[k] : (alarms[static_cast<size_t>(c)]->IsAlarm(v[k]) ? kAlarmBit : 0);
        }
      }
      file->WriteRow(static_cast<int>(r), row);
    }
    // The NHD writer stamps the wall-clock time of its rows; this file keeps the
    // times it was given.
    if (auto* nhd = dynamic_cast<TNhdFile*>(file.get())) {
      TRecInfo ri = nhd->RecInfo();
      ri.StartTime = EncodeTimeMark(start);
      ri.EndTime = EncodeTimeMark(rows > 0 ? ticks.back() : start);
      ri.RecCount = static_cast<uint32_t>(rows);
      nhd->SetRecInfo(ri);
    }
  }
  int err = 0;
  if (!target.Commit(true, &err)) throw EOSError(err, Format("%s: %s", aPath.c_str(), std::strerror(err)));
}

}  // namespace qor::python
