// qor-cli info, dump and make-sample: record files without the GUI.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "core/datetime.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"
#include "doc/export_writer.h"
#include "record/rec_file.h"
#include "record/sample_file.h"

namespace qor::cli {

namespace {

// Three commands work on record files: one prints the header and channels as a JSON object, one
// streams rows as CSV, and one generates a file from a checked specification. The CSV path is the
// longest: ScanRows hands rows to TDumpRows, whose buffer leaves through TDataOut to stdout or a
// temporary file. The order matters there: the header is written first, the last Flush comes after
// the scan, and Close follows it, because Close gives the file its final name.
const char* const kTimeFormat = "yyyy-mm-dd hh:nn:ss.zzz";
// Used both for the registered help and for the message on wrong arguments, so the two cannot
// differ.
const char* const kDumpUsage =
    "dump FILE [--from TIME] [--to TIME] [--step N] [--out FILE|-] [--overwrite] [--na TEXT] [--units] [--iso] "
    "[--status]";
const char* const kMakeSampleUsage =
    "make-sample FILE --kind nhd|uhd --channels N --rows R --interval S [--version 0|1] [--start TIME] [--overwrite]";

// The lowest byte comes out first: 0x112233 gives #332211. Bits above the lower 24 are ignored.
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
  // The flag marks the first key of an object, which takes no comma before it; each channel object
  // below starts the same way.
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
    // Pairs each JSON key with its limit field, so one loop writes all six in this order.
    const std::pair<const char*, TLimitInfoField> limits[] = {{"low", lifLow},     {"range", lifRange},
                                                              {"almL", lifAlmL},   {"almH", lifAlmH},
                                                              {"almLL", lifAlmLL}, {"almHH", lifAlmHH}};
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
  // stdout is buffered, so a failed write may show up only at this flush.
  return std::fflush(stdout) == 0 ? 0 : Fail(TranslateText("cannot write the output"));
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b,c becomes "a""b,c".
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

// An absent option returns true and leaves out alone, so the caller's initial value is the
// default. After false, out may already hold the rejected number, so the caller must not use it.
bool ParseIntOption(const TArgs& args, const char* name, long long lo, long long hi, long long& out,
                    std::string& error) {
  const auto v = args.Get(name);
  if (!v) return true;
  if (TryStrToInt(*v, out) && out >= lo && out <= hi) return true;
  error = Format(TranslateText("--%s must be a whole number from %lld to %lld").c_str(), name, lo, hi);
  return false;
}

// Where dump and the tools write their data: a file (under a temporary name until
// it is complete, see TTempTarget) or standard output for "-". Data leaves in large
// pieces, one write() each; nothing is buffered here.
class TDataOut {
 public:
  // "" or the reason the output cannot be written (the overwrite rule).
  std::string Open(const std::string& name, bool overwrite) {
    if (IsStdout(name)) {
      // Write goes straight to the descriptor, past stdio's buffer; flushing first keeps earlier
      // stdio text ahead of the data.
      std::fflush(stdout);
      FFd = STDOUT_FILENO;
      return "";
    }
    // Checked before the target is made, so a refusal creates nothing.
    if (std::string why = CheckOverwrite(name, overwrite); !why.empty()) return why;
    // Kept for Close, where Commit needs the same rule again.
    FOverwrite = overwrite;
    FTarget = std::make_unique<TTempTarget>(name);
    FFd = ::open(FTarget->TempName().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FFd < 0) return Format(TranslateText("%s: cannot write: %s").c_str(), name.c_str(), std::strerror(errno));
    return "";
  }
  // Covers early returns: the descriptor is closed but nothing is committed, so incomplete output
  // never gets the final name. stdout is not owned here and stays open.
  ~TDataOut() {
    if (FFd >= 0 && FFd != STDOUT_FILENO) ::close(FFd);
  }
  bool Write(const char* data, size_t size) { return WriteFully(FFd, data, size) == 0; }
  bool Write(const std::string& data) { return Write(data.data(), data.size()); }
  // Gives a file its name once it is on disk; "" or the reason it failed.
  std::string Close() {
    if (FFd == STDOUT_FILENO) return "";
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. The results are kept apart so that the descriptor is closed even when fsync
    // fails.
    const bool written = ::fsync(FFd) == 0;
    const bool closed = ::close(FFd) == 0;
    // Keeps the destructor from closing the same number a second time.
    FFd = -1;
    int err = 0;
    if (!written || !closed) return TranslateText("cannot write the output");
    if (!FTarget->Commit(FOverwrite, &err))
      return Format(TranslateText("%s: cannot write: %s").c_str(), FTarget->FinalName().c_str(), std::strerror(err));
    return "";
  }

 private:
  int FFd = -1;
  std::unique_ptr<TTempTarget> FTarget;
  bool FOverwrite = false;
};

// The dump's header line: index, time and a column a channel (with its unit, as the
// CSV export's header has it, and its status column when asked for).
std::string DumpHeader(TRecFile& f, bool units, bool status) {
  // With units and status, a channel T1 in C gives "index,time,T1(C),T1 status". The columns must
  // stay in the order in which TDumpRows::Row writes its cells.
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

// The rows of a dump as CSV text, written into one large buffer that leaves through
// TDataOut whenever it holds kFlushAt bytes: each cell is put straight into the
// buffer (no text per cell), numbers by PutFixed, times by TDateTimeText.
class TDumpRows {
 public:
  TDumpRows(const TRecFile& f, TDataOut& sink, const std::optional<std::string>& na, bool iso, bool status)
      : FSink(sink), FIso(iso), FStatus(status) {
    if (na) {
      // Set even for an empty text, so --na "" stays distinct from no --na at all.
      FNa.emplace();
      AppendCsvField(*FNa, *na);  // quoted once, not per cell
    }
    const int cols = f.ColCount();
    for (int c = 0; c < cols; ++c) {
      const TRecChan* ch = f.GetRecChan(c);
      FDecimals.push_back(ch ? ch->FmtDecimals() : 0);
    }
    // The longest text a cell can have: a break's text, or a value beyond the fast
    // path (AppendFixed's 311 characters and the decimals), and a status word.
    size_t cell = std::max<size_t>(FNa ? FNa->size() : 0, 4);
    for (const int d : FDecimals) cell = std::max<size_t>(cell, 320 + static_cast<size_t>(std::max(d, 0)));
    // An upper bound for one row: 16 bytes for the index and separators, the time, then for each
    // channel its longest cell plus 8 for commas and status. With 2 decimals and a short break
    // text a cell takes 322, so ten channels reserve 3300 bytes. Anything added to Row must be
    // counted here, as Row does not check the space while writing.
    FRowMax = 16 + TDateTimeText::kMaxLen + static_cast<size_t>(cols) * (cell + 8);
    // The extra FRowMax lets a row that starts just below kFlushAt still fit. The memory is left
    // uninitialised, since only the first FUsed bytes are ever sent.
    FBuf = std::make_unique_for_overwrite<char[]>(kFlushAt + FRowMax);
  }

  // Adds one row; false when the output could not be written.
  bool Row(int index, const TChRow& row) {
    // The only space check of a row, made before its first byte.
    if (FUsed >= kFlushAt && !Flush()) return false;
    char* p = FBuf.get() + FUsed;
    // An int needs at most 11 characters, so the 16 offered suffice and the error code is not
    // looked at.
    p = std::to_chars(p, p + 16, index).ptr;
    *p++ = ',';
    p = FIso ? FTimes.PutIso(p, row.Tick) : FTimes.Put(p, row.Tick, ' ', true);
    const size_t cols = FDecimals.size();
    for (size_t c = 0; c < cols; ++c) {
      *p++ = ',';
      const TChPointU& pt = row.cp[c];
      // A break's stored value is not printed; its text takes the cell.
      if (pt.status & kBreakMask) {
        const std::string_view text = FNa ? std::string_view(*FNa) : std::string_view(kBreakText);
        std::memcpy(p, text.data(), text.size());
        p += text.size();
      } else if (char* end = PutFixed(p, pt.Value, FDecimals[c])) {
        p = end;
      } else {
        // PutFixed returned null for this value, so the slower formatter builds it in FCell, which
        // is reused to keep its capacity.
        FCell.clear();
        AppendFixed(FCell, pt.Value, FDecimals[c]);
        std::memcpy(p, FCell.data(), FCell.size());
        p += FCell.size();
      }
      // Written for break cells too, as a decimal number.
      if (FStatus) {
        *p++ = ',';
        p = std::to_chars(p, p + 8, pt.status).ptr;
      }
    }
    *p++ = '\n';
    FUsed = static_cast<size_t>(p - FBuf.get());
    return true;
  }

  // The buffer is emptied even when the write fails, so those rows are not sent again and the
  // caller has to stop.
  bool Flush() {
    const bool ok = FSink.Write(FBuf.get(), FUsed);
    FUsed = 0;
    return ok;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  // Held by reference, so the sink must outlive this object.
  TDataOut& FSink;
  bool FIso;
  bool FStatus;
  std::optional<std::string> FNa;
  std::vector<int> FDecimals;
  size_t FRowMax = 0;
  std::unique_ptr<char[]> FBuf;
  size_t FUsed = 0;
  std::string FCell;
  TDateTimeText FTimes;
};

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
  // Stops at the first bad option, so error holds the message for that one.
  if (!ParseTimeOption(args, "from", from, error) || !ParseTimeOption(args, "to", to, error) ||
      !ParseIntOption(args, "step", 1, INT32_MAX, step, error))
    return Fail(error);
  // A break as the recorder's text, or as the text given (--na "" for empty fields).
  const std::optional<std::string> na = args.Get("na");
  const bool iso = args.Has("iso");
  const bool status = args.Has("status");
  const bool units = args.Has("units");
  // The input is opened before the output, so an unreadable file does not create a target.
  const auto f = OpenRecordFile(args.Positional()[0], false);
  TDataOut sink;
  if (const std::string why = sink.Open(args.Get("out", "-"), args.Has("overwrite")); !why.empty()) return Fail(why);
  const int rows = f->RowCount();

  // Rows whose time lies within [from, to], by the window rule of every tool.
  int lo = 0;
  // This is -1 for an empty file; the test on rows below then keeps RowTime from being asked for a
  // row that does not exist. A bound not given is filled with the time of the first or last row.
  int hi = rows - 1;
  if (rows > 0 && (args.Has("from") || args.Has("to")))
    f->RangeTimeToRow(args.Has("from") ? from : f->RowTime(0), args.Has("to") ? to : f->RowTime(rows - 1), lo, hi);

  // Goes directly to the sink, ahead of the rows that TDumpRows is still to collect.
  if (!sink.Write(DumpHeader(*f, units, status))) return Fail(TranslateText("cannot write the output"));
  TDumpRows out(*f, sink, na, iso, status);
  bool written = true;
  // The callback cannot end the scan, so after a failed write the flag turns the remaining rows
  // into no-ops.
  f->ScanRows(lo, hi, static_cast<int>(step), [&](int row, const TChRow& data) {
    if (written) written = out.Row(row, data);
  });
  // Sends the rows still in the buffer, usually less than kFlushAt bytes; after an earlier failure
  // nothing more is written.
  if (!written || !out.Flush()) return Fail(TranslateText("cannot write the output"));
  if (const std::string why = sink.Close(); !why.empty()) return Fail(why);
  return kExitOk;
}

int CmdMakeSample(const std::vector<std::string>& argv) {
  const TArgs args(argv, {"overwrite"});
  if (const std::string error =
          ArgsError(args, {"kind", "channels", "rows", "interval", "version", "start", "overwrite"});
      !error.empty())
    return Fail(error);
  // These four options have no default. Checking them here also allows the dereference of --kind
  // below.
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
  // Zero rows are accepted, zero channels or a zero interval are not. The ranges all fit an int,
  // so the casts below lose nothing.
  if (!ParseIntOption(args, "channels", 1, 145, channels, error) ||
      !ParseIntOption(args, "rows", 0, INT32_MAX, rows, error) ||
      !ParseIntOption(args, "interval", 1, 65535, interval, error) ||
      !ParseIntOption(args, "version", 0, 1, version, error) || !ParseTimeOption(args, "start", spec.Start, error))
    return Fail(error);
  spec.Channels = static_cast<int>(channels);
  spec.Rows = static_cast<int>(rows);
  spec.Interval = static_cast<int>(interval);
  spec.Version = static_cast<int>(version);
  const std::string name = args.Positional()[0];
  // Refuses before any sample is generated; Commit gets the overwrite choice again for the moment
  // of renaming.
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
