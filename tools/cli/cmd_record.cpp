// qor-cli info, dump and make-sample: record files without the GUI.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "core/datetime.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"
#include "record/rec_file.h"
#include "record/sample_file.h"

namespace qor::cli {

namespace {

const char* const kTimeFormat = "yyyy-mm-dd hh:nn:ss.zzz";
const char* const kDumpUsage =
    "dump FILE [--from TIME] [--to TIME] [--step N] [--out FILE|-] [--overwrite] [--na TEXT] [--units] [--iso] "
    "[--status]";
const char* const kMakeSampleUsage =
    "make-sample FILE --kind nhd|uhd --channels N --rows R --interval S [--version 0|1] [--start TIME] [--overwrite]";

std::string ColorText(uint32_t bgr) {
  return Format("#%02X%02X%02X", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int CmdInfo(const std::vector<std::string>& argv) {
  const TArgs args(argv, {});
  if (const std::string error = ArgsError(args, {}); !error.empty()) return Fail(error);
  if (args.Positional().size() != 1) return Fail(TranslateText("usage: qor-cli info FILE"));
  const auto f = OpenRecordFile(args.Positional()[0], false);
  const TUnitInfo& ui = f->UnitInfo();
  std::string out = "{";
  Key(out, "kind", true);
  AppendJsonString(out, f->Kind() == hfkUHD ? "UHD" : "NHD");
  Key(out, "product");
  AppendJsonString(out, GetAnsiField(ui.ProductName));
  Key(out, "device");
  AppendJsonString(out, f->DeviceName());
  Key(out, "unitType");
  out += std::to_string(ui.UnitType);
  Key(out, "chanNum");
  out += std::to_string(ui.ChanNum);
  Key(out, "interval");
  out += std::to_string(ui.RecInterval);
  Key(out, "version");
  out += std::to_string(ui.Version);
  Key(out, "start");
  AppendJsonString(out, FormatDateTime(kTimeFormat, f->StartTime()));
  Key(out, "end");
  AppendJsonString(out, FormatDateTime(kTimeFormat, f->EndTime()));
  Key(out, "rows");
  out += std::to_string(f->RowCount());
  Key(out, "channels");
  out += '[';
  for (int i = 0; i < f->ChanCount(); ++i) {
    const TRecChan* ch = f->GetRecChan(i);
    if (i > 0) out += ',';
    out += '{';
    Key(out, "index", true);
    out += std::to_string(i);
    Key(out, "code");
    AppendJsonString(out, f->ChCode(i));
    Key(out, "name");
    AppendJsonString(out, ch->ChName());
    Key(out, "unit");
    AppendJsonString(out, ch->ChUnit());
    Key(out, "sType");
    out += std::to_string(ch->U1Val(cifSType));
    Key(out, "point");
    out += std::to_string(ch->U1Val(cifPoint));
    const std::pair<const char*, TLimitInfoField> limits[] = {
        {"low", lifLow}, {"range", lifRange}, {"almL", lifAlmL}, {"almH", lifAlmH}, {"almLL", lifAlmLL}, {"almHH", lifAlmHH}};
    for (const auto& [key, field] : limits) {
      Key(out, key);
      AppendJsonNumber(out, ch->LimitVal(field));
    }
    Key(out, "visible");
    out += ch->Visible() ? "true" : "false";
    Key(out, "axis");
    out += std::to_string(ch->U1Val(cifAxis));
    Key(out, "lineX");
    out += std::to_string(ch->U1Val(cifLineX));
    Key(out, "color");
    AppendJsonString(out, ColorText(ch->LineColor()));
    out += '}';
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail(TranslateText("cannot write the output"));
}

void AppendCsvField(std::string& out, const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    out += s;
    return;
  }
  out += '"';
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool ParseIntOption(const TArgs& args, const char* name, long long lo, long long hi, long long& out, std::string& error) {
  const auto v = args.Get(name);
  if (!v) return true;
  if (TryStrToInt(*v, out) && out >= lo && out <= hi) return true;
  error = Format(TranslateText("--%s must be a whole number from %lld to %lld").c_str(), name, lo, hi);
  return false;
}

// Where dump and the tools write their data: a file (under a temporary name until
// it is complete, see TTempTarget) or standard output for "-".
class TDataOut {
 public:
  // "" or the reason the output cannot be written (the overwrite rule).
  std::string Open(const std::string& name, bool overwrite) {
    if (IsStdout(name)) {
      FFile = stdout;
      return "";
    }
    if (std::string why = CheckOverwrite(name, overwrite); !why.empty()) return why;
    FOverwrite = overwrite;
    FTarget = std::make_unique<TTempTarget>(name);
    FFile = std::fopen(FTarget->TempName().c_str(), "wb");
    if (!FFile) return Format(TranslateText("%s: cannot write: %s").c_str(), name.c_str(), std::strerror(errno));
    return "";
  }
  ~TDataOut() {
    if (FFile && FFile != stdout) std::fclose(FFile);
  }
  bool Write(const std::string& data) { return std::fwrite(data.data(), 1, data.size(), FFile) == data.size(); }
  // Flushes, and gives a file its name; "" or the reason it failed.
  std::string Close() {
    if (FFile == stdout) return std::fflush(stdout) == 0 ? "" : TranslateText("cannot write the output");
    const bool written = std::fflush(FFile) == 0 && ::fsync(::fileno(FFile)) == 0;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    int err = 0;
    if (!written || !closed) return TranslateText("cannot write the output");
    if (!FTarget->Commit(FOverwrite, &err))
      return Format(TranslateText("%s: cannot write: %s").c_str(), FTarget->FinalName().c_str(), std::strerror(err));
    return "";
  }

 private:
  FILE* FFile = nullptr;
  std::unique_ptr<TTempTarget> FTarget;
  bool FOverwrite = false;
};

// The dump's header line: index, time and a column a channel (with its unit, as the
// CSV export's header has it, and its status column when asked for).
std::string DumpHeader(TRecFile& f, bool units, bool status) {
  std::string out = "index,time";
  for (int c = 0; c < f.ColCount(); ++c) {
    const TRecChan* ch = f.GetRecChan(c);
    std::string name = ch->ChName();
    if (units && !ch->ChUnit().empty()) name += "(" + ch->ChUnit() + ")";
    out += ',';
    AppendCsvField(out, name);
    if (status) {
      out += ',';
      AppendCsvField(out, ch->ChName() + " status");
    }
  }
  out += '\n';
  return out;
}

int CmdDump(const std::vector<std::string>& argv) {
  const TArgs args(argv, {"iso", "status", "units", "overwrite"});
  if (const std::string error =
          ArgsError(args, {"from", "to", "step", "out", "overwrite", "na", "iso", "status", "units"});
      !error.empty())
    return Fail(error);
  if (args.Positional().size() != 1) return Fail(TranslateText("usage: qor-cli ") + kDumpUsage);
  TDateTime from = 0;
  TDateTime to = 0;
  long long step = 1;
  std::string error;
  if (!ParseTimeOption(args, "from", from, error) || !ParseTimeOption(args, "to", to, error) ||
      !ParseIntOption(args, "step", 1, INT32_MAX, step, error))
    return Fail(error);
  // A break as the recorder's text, or as the text given (--na "" for empty fields).
  const std::optional<std::string> na = args.Get("na");
  const bool iso = args.Has("iso");
  const bool status = args.Has("status");
  const bool units = args.Has("units");
  const auto f = OpenRecordFile(args.Positional()[0], false);
  TDataOut sink;
  if (const std::string why = sink.Open(args.Get("out", "-"), args.Has("overwrite")); !why.empty()) return Fail(why);
  const int rows = f->RowCount();
  const int cols = f->ColCount();

  // Rows whose time lies within [from, to], by the window rule of every tool.
  int lo = 0;
  int hi = rows - 1;
  if (rows > 0 && (args.Has("from") || args.Has("to")))
    f->RangeTimeToRow(args.Has("from") ? from : f->RowTime(0), args.Has("to") ? to : f->RowTime(rows - 1), lo, hi);

  std::string out = DumpHeader(*f, units, status);
  TIsoTimes isoTime;
  const size_t flushAt = 1 << 20;
  for (int64_t r = lo; r <= hi; r += step) {
    const int row = static_cast<int>(r);
    out += std::to_string(row);
    out += ',';
    out += iso ? isoTime(f->RowTime(row)) : FormatDateTime(kTimeFormat, f->RowTime(row));
    for (int c = 0; c < cols; ++c) {
      out += ',';
      const TChPointU* pt = f->GetChPts(row, c);
      const size_t at = out.size();
      if (na && (pt->status & kBreakMask))
        out += *na;
      else
        f->AppendCellz(out, row, c);
      if (out.find_first_of(",\"\r\n", at) != std::string::npos) {
        const std::string cell = out.substr(at);
        out.resize(at);
        AppendCsvField(out, cell);
      }
      if (status) {
        out += ',';
        out += std::to_string(pt->status);
      }
    }
    out += '\n';
    if (out.size() >= flushAt) {
      if (!sink.Write(out)) return Fail(TranslateText("cannot write the output"));
      out.clear();
    }
  }
  if (!sink.Write(out)) return Fail(TranslateText("cannot write the output"));
  if (const std::string why = sink.Close(); !why.empty()) return Fail(why);
  return kExitOk;
}

int CmdMakeSample(const std::vector<std::string>& argv) {
  const TArgs args(argv, {"overwrite"});
  if (const std::string error =
          ArgsError(args, {"kind", "channels", "rows", "interval", "version", "start", "overwrite"});
      !error.empty())
    return Fail(error);
  if (args.Positional().size() != 1 || !args.Has("kind") || !args.Has("channels") || !args.Has("rows") ||
      !args.Has("interval"))
    return Fail(TranslateText("usage: qor-cli ") + kMakeSampleUsage);
  TSampleSpec spec;
  const std::string kind = LowerCase(*args.Get("kind"));
  if (kind == "nhd")
    spec.Kind = hfkNHD;
  else if (kind == "uhd")
    spec.Kind = hfkUHD;
  else
    return Fail(TranslateText("--kind must be nhd or uhd"));
  long long channels = 0;
  long long rows = 0;
  long long interval = 0;
  long long version = 1;
  std::string error;
  if (!ParseIntOption(args, "channels", 1, 145, channels, error) || !ParseIntOption(args, "rows", 0, INT32_MAX, rows, error) ||
      !ParseIntOption(args, "interval", 1, 65535, interval, error) ||
      !ParseIntOption(args, "version", 0, 1, version, error) || !ParseTimeOption(args, "start", spec.Start, error))
    return Fail(error);
  spec.Channels = static_cast<int>(channels);
  spec.Rows = static_cast<int>(rows);
  spec.Interval = static_cast<int>(interval);
  spec.Version = static_cast<int>(version);
  const std::string name = args.Positional()[0];
  if (const std::string why = CheckOverwrite(name, args.Has("overwrite")); !why.empty()) return Fail(why);
  // Made whole under a temporary name, so an existing file is replaced only by a
  // complete one and a failed run leaves none.
  TTempTarget target(name);
  WriteSampleFile(target.TempName(), spec);
  if (int err = 0; !target.Commit(args.Has("overwrite"), &err))
    return Fail(Format(TranslateText("%s: cannot write: %s").c_str(), name.c_str(), std::strerror(err)));
  return kExitOk;
}

}  // namespace

QOR_CLI_COMMAND("info", "info FILE", N_("a record file's header and channels as JSON"), CmdInfo);
QOR_CLI_COMMAND("dump", kDumpUsage,
                N_("the rows of a record file as CSV (--na: text of a break, --units: units in the header, --iso: ISO "
                   "8601 times with the UTC offset, --status: each channel's status word)"),
                CmdDump);
QOR_CLI_COMMAND("make-sample", kMakeSampleUsage, N_("writes a sample record file of made-up rows"), CmdMakeSample);

}  // namespace qor::cli
