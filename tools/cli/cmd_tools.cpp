// qor-cli merge, export, stats, find and replace: the data tools on the same core
// code as the dialogs, with the dialogs' checks and messages.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "core/datetime.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "doc/alarm_summary.h"
#include "doc/excel_export.h"
#include "doc/find_replace.h"
#include "doc/range_checks.h"
#include "doc/statistics.h"
#include "record/rec_file.h"
#include "record/rec_file_merge.h"

namespace qor::cli {

namespace {

using namespace std::chrono_literals;

const char* const kMergeUsage =
    "merge --dir DIR --kind nhd|uhd --out FILE [--before TIME | --after TIME] [--base FILE] [--overwrite]";
const char* const kExportUsage =
    "export FILE --out OUT.xls|OUT.csv|OUT.xlsx|- [--format xml|csv|xlsx] [--from TIME] [--to TIME] [--step N] "
    "[--overwrite] [--na TEXT] [--iso] [--status]";
const char* const kAlarmsUsage = "alarms FILE [--from TIME] [--to TIME] [--json]";
const char* const kStatsUsage = "stats FILE [--from TIME] [--to TIME] [--step N] [--lo X] [--hi Y]";

// Message boxes of the core become lines on stderr; questions take their first
// button, file dialogs are cancelled (the command line names every file).
class TStderrPrompts : public IUserPrompts {
 public:
  int MessageBox(const std::string& text, const std::string&, int flags) override {
    std::string t = text;
    for (size_t p; (p = t.find("\r\n")) != std::string::npos;) t.replace(p, 2, "\n");
    std::fprintf(stderr, "%s\n", t.c_str());
    return (flags & 0x0F) == mbYesNo || (flags & 0x0F) == mbYesNoCancel ? idYes : idOK;
  }
  bool PromptSaveFile(const std::string&, const std::string&, std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  int SelectSaveFileKind(int) override { return -1; }
};

// "\r<what>: n%" on stderr while a long run goes, only when stderr is a terminal.
class TProgressLine {
 public:
  explicit TProgressLine(const char* what) : what_(what), shown_(::isatty(STDERR_FILENO) == 1) {}
  ~TProgressLine() {
    if (shown_ && last_ >= 0) std::fprintf(stderr, "\n");
  }
  void operator()(int percent) {
    if (!shown_ || percent == last_) return;
    last_ = percent;
    std::fprintf(stderr, "\r%s: %3d%%", what_, percent);
    std::fflush(stderr);
  }
  // Every row is written; what remains (an XLSX's compression) has no percentage.
  void Completing() {
    if (!shown_) return;
    last_ = 100;
    std::fprintf(stderr, "\r%s: 100%% %s", what_, TranslateText("completing the file...").c_str());
    std::fflush(stderr);
  }

 private:
  const char* what_;
  bool shown_;
  int last_ = -1;
};

// Ctrl+C during an export or a statistic stops the worker cleanly instead of
// leaving half a file.
std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted = true; }

class TInterruptGuard {
 public:
  TInterruptGuard() {
    g_interrupted = false;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~TInterruptGuard() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
  }

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

// Pumps the main-thread queue until `done` or an interrupt; false on an interrupt.
bool WaitFor(const bool& done) {
  EventLoop& loop = DefaultEventLoop();
  while (!loop.RunUntil([&] { return done || g_interrupted.load(); }, 1h)) {
  }
  return done;
}

// The options every tool reads the same way. Errors are kept in `error`.
struct TToolArgs {
  TArgs args;
  std::string error;

  TToolArgs(const std::vector<std::string>& argv, const std::vector<std::string>& flags,
            const std::vector<std::string>& known)
      : args(argv, flags), error(ArgsError(args, known)) {}
  // A time option, `def` when it is not given.
  TDateTime Time(const char* name, TDateTime def) {
    TDateTime t = def;
    std::string why;
    if (!ParseTimeOption(args, name, t, why) && error.empty()) error = why;
    return t;
  }
};

// A channel given by its name or by its index (from 0, as `info` lists them); -1
// when it names none.
int ChannelOf(const TRecFile& f, const std::string& text) {
  const std::vector<std::string> names = ChannelNames(f);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<int>(i);
  long long i = -1;
  if (TryStrToInt(text, i) && i >= 0 && i < f.ColCount()) return static_cast<int>(i);
  return -1;
}

int Refused(const TInputCheck& c) {
  Note(c.Message);
  return kExitFail;
}

// ---- merge ----------------------------------------------------------------------------

int CmdMerge(const std::vector<std::string>& argv) {
  TToolArgs a(argv, {"overwrite"}, {"dir", "kind", "out", "before", "after", "base", "overwrite"});
  const std::string usage = TranslateText("usage: qor-cli ") + kMergeUsage;
  if (!a.error.empty()) return Fail(a.error);
  if (!a.args.Positional().empty() || !a.args.Has("dir") || !a.args.Has("kind") || !a.args.Has("out") ||
      (a.args.Has("before") && a.args.Has("after")))
    return Fail(usage);
  const std::string kind = LowerCase(*a.args.Get("kind"));
  if (kind != "nhd" && kind != "uhd") return Fail(TranslateText("--kind must be nhd or uhd"));
  const TDateTime before = a.Time("before", 0);
  const TDateTime after = a.Time("after", 0);
  if (!a.error.empty()) return Fail(a.error);
  const std::string out = a.args.Get("out", "");
  const bool overwrite = a.args.Has("overwrite");
  if (const std::string why = CheckOverwrite(out, overwrite); !why.empty()) return Fail(why);

  std::unique_ptr<TRecFile> base;
  if (const auto name = a.args.Get("base")) base = OpenRecordFile(*name, true);
  TStderrPrompts prompts;
  std::unique_ptr<TRecFileMerge> merge;
  if (kind == "nhd")
    merge = std::make_unique<TNhdFileMerge>(prompts);
  else
    merge = std::make_unique<TUhdFileMerge>(prompts);
  if (a.args.Has("before")) {
    merge->SetRange(mrBefore);
    merge->SetReferTime(before);
  } else if (a.args.Has("after")) {
    merge->SetRange(mrAfter);
    merge->SetReferTime(after);
  }
  TProgressLine progress("merge");
  // The merge never replaces a file: with --overwrite it writes a new one beside the
  // old, which takes the old one's place only once it is complete (the old one may
  // be one of the sources).
  std::optional<TTempTarget> replacement;
  if (overwrite && FileExists(out)) replacement.emplace(out);
  const bool ok = merge->MergeSrcFiles([&](int p) { progress(p); }, kind == "nhd" ? ".NHD" : ".UHD", base.get(),
                                       *a.args.Get("dir"), replacement ? replacement->TempName() : out);
  if (ok) {
    if (int err = 0; replacement && !replacement->Commit(true, &err))
      return Fail(Format(TranslateText("%s: cannot write: %s").c_str(), out.c_str(), std::strerror(err)));
    return kExitOk;
  }
  // A refusal has told its reason already; a range that keeps no file has none.
  if (!merge->LastMessage().empty()) return kExitFail;
  Note("qor-cli: " + TranslateText("no history file lies in the chosen range"));
  return kExitNothing;
}

// ---- export ---------------------------------------------------------------------------

int CmdExport(const std::vector<std::string>& argv) {
  TToolArgs a(argv, {"overwrite", "iso", "status"},
              {"out", "from", "to", "step", "format", "overwrite", "na", "iso", "status"});
  if (!a.error.empty()) return Fail(a.error);
  if (a.args.Positional().size() != 1 || !a.args.Has("out"))
    return Fail(TranslateText("usage: qor-cli ") + kExportUsage);
  // The format named, else the one the output's extension asks for (CSV for
  // standard output); a file takes the format's extension either way.
  const std::string outName = a.args.Get("out", "");
  const bool toStdout = IsStdout(outName);
  TExportFormat format = toStdout ? efCsv : ExportFormatOfName(outName);
  if (a.args.Has("format") && !ParseExportFormat(*a.args.Get("format"), format))
    return Fail(Format(TranslateText("--format: not xml, csv or xlsx: %s").c_str(), a.args.Get("format")->c_str()));
  // For other programs (as dump's options): CSV only, where a cell is plain text.
  TExportStyle style;
  style.BreakTextSet = a.args.Has("na");
  style.BreakText = a.args.Get("na", "");
  style.IsoTime = a.args.Has("iso");
  style.Status = a.args.Has("status");
  if ((style.BreakTextSet || style.IsoTime || style.Status) && format != efCsv)
    return Fail(TranslateText("--na, --iso and --status are options of the CSV export"));
  const auto f = OpenRecordFile(a.args.Positional()[0], true);
  const TDateTime from = a.Time("from", f->StartTime());
  const TDateTime to = a.Time("to", f->EndTime());
  if (!a.error.empty()) return Fail(a.error);
  std::string stepText = a.args.Get("step", "1");
  int step = 1;
  if (const TInputCheck c = CheckExport(SpanOf(*f), stepText, from, to, step); !c.Ok) return Refused(c);

  const bool overwrite = a.args.Has("overwrite");
  // Standard output gets the file once it is complete, from a scratch file of its own.
  std::string target;
  if (toStdout) {
    const char* tmp = std::getenv("TMPDIR");
    target = IncludeTrailingPathDelimiter(tmp && *tmp ? tmp : "/tmp") + "qor-cli-export" + ExportFormatExt(format);
  } else {
    target = TExcelExport::TargetName(outName, format);
    if (DirectoryExists(target)) return Fail(ExportFailedMessage(target, std::strerror(EISDIR)));
    if (const std::string why = CheckOverwrite(target, overwrite); !why.empty()) return Fail(why);
  }
  // Written under a temporary name and named only when complete: an interrupted or
  // failed export leaves no file under the chosen name (an older one stays as it was).
  TTempTarget temp(target);
  TInterruptGuard guard;
  TProgressLine progress("export");
  bool done = false, ok = false;
  TExcelExport exp(*f, format);
  exp.SetShownName(toStdout ? std::string("-") : target);
  exp.SetStyle(style);
  if (!exp.Start(
          temp.TempName(), from, to, step,
          [&](int p) { p == TExcelExport::kCompleting ? progress.Completing() : progress(p); },
          [&](bool good) {
            done = true;
            ok = good;
          }))
    return Fail(exp.Message());
  // An interrupt while the file is being completed does not wait for that here; the
  // export's end (when `exp` goes) drops the file.
  if (!WaitFor(done)) exp.Cancel();
  if (exp.Cancelled() && exp.Message().empty())
    return Fail(Format(TranslateText("interrupted: %d rows written, no file made").c_str(), exp.RowsWritten()));
  if (!ok) return Fail(exp.Message());
  if (toStdout) {
    // The scratch file goes with `temp`.
    if (!CopyToStdout(temp.TempName())) return Fail(TranslateText("cannot write the output"));
  } else if (int err = 0; !temp.Commit(overwrite, &err)) {
    return Fail(ExportFailedMessage(target, std::strerror(err)));
  }
  Note(exp.Message());
  return kExitOk;
}

// ---- stats ----------------------------------------------------------------------------

int CmdStats(const std::vector<std::string>& argv) {
  TToolArgs a(argv, {}, {"from", "to", "step", "lo", "hi"});
  if (!a.error.empty()) return Fail(a.error);
  if (a.args.Positional().size() != 1) return Fail(TranslateText("usage: qor-cli ") + kStatsUsage);
  const auto f = OpenRecordFile(a.args.Positional()[0], true);
  TStatisticInput in;
  in.Start = a.Time("from", f->StartTime());
  in.End = a.Time("to", f->EndTime());
  if (!a.error.empty()) return Fail(a.error);
  in.StepText = a.args.Get("step", "1");
  in.LoTicked = a.args.Has("lo");
  in.LoText = a.args.Get("lo", "");
  in.HiTicked = a.args.Has("hi");
  in.HiText = a.args.Get("hi", "");
  int step = 1;
  double lo = 0, hi = 0;
  if (const TInputCheck c = CheckStatistic(SpanOf(*f), in, step, lo, hi); !c.Ok) return Refused(c);

  TInterruptGuard guard;
  TProgressLine progress("stats");
  bool done = false;
  TStatisticRun run(*f);
  run.Start(
      in.Start, in.End, step, lo, hi, [&](int p) { progress(p); }, [&] { done = true; });
  if (!WaitFor(done)) {
    run.Stop();
    return Fail("interrupted");
  }
  if (!run.Error().empty()) return Fail(run.Error());
  const TStatReport rep = MakeStatReport(*f, run.Data(), {scMin, scMax, scAvg, scLoTime, scHiTime});
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "\t" : "") + cells[i];
    out += '\n';
  };
  line(rep.Captions);
  for (const auto& r : rep.Rows) line(r);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail(TranslateText("cannot write the output"));
}

// ---- alarms ---------------------------------------------------------------------------

// The summary as one JSON object; kinds and times in forms other programs read
// without the catalogue ("alarm"/"break", ISO 8601 with the zone's offset).
std::string AlarmsJson(const TRecFile& f, const std::vector<TAlarmEvent>& events,
                       const std::vector<TAlarmTotal>& totals) {
  TIsoTimes iso;
  std::string out = "{\"events\":[";
  for (size_t i = 0; i < events.size(); ++i) {
    const TAlarmEvent& ev = events[i];
    const TRecChan* ch = f.GetRecChan(ev.Chan);
    if (i) out += ',';
    Key(out += '{', "channel", true);
    out += std::to_string(ev.Chan);
    Key(out, "name");
    AppendJsonString(out, ch ? ch->ChName() : std::string());
    Key(out, "kind");
    AppendJsonString(out, ev.Kind == akBreak ? "break" : "alarm");
    Key(out, "status");
    out += std::to_string(ev.Bits);
    Key(out, "start");
    AppendJsonString(out, iso(ev.Start));
    Key(out, "end");
    AppendJsonString(out, iso(ev.End));
    Key(out, "seconds");
    AppendJsonNumber(out, ev.Seconds());
    Key(out, "extreme");
    if (ev.Kind == akBreak)
      out += "null";
    else
      AppendJsonNumber(out, ev.Extreme);
    Key(out, "open");
    out += ev.Open ? "true" : "false";
    out += '}';
  }
  out += "],\"totals\":[";
  for (size_t c = 0; c < totals.size(); ++c) {
    const TRecChan* ch = f.GetRecChan(static_cast<int>(c));
    if (c) out += ',';
    Key(out += '{', "channel", true);
    out += std::to_string(c);
    Key(out, "name");
    AppendJsonString(out, ch ? ch->ChName() : std::string());
    Key(out, "alarms");
    out += std::to_string(totals[c].AlarmCount);
    Key(out, "alarm_seconds");
    AppendJsonNumber(out, totals[c].AlarmSeconds);
    Key(out, "breaks");
    out += std::to_string(totals[c].BreakCount);
    Key(out, "break_seconds");
    AppendJsonNumber(out, totals[c].BreakSeconds);
    out += '}';
  }
  out += "]}\n";
  return out;
}

int CmdAlarms(const std::vector<std::string>& argv) {
  TToolArgs a(argv, {"json"}, {"from", "to", "json"});
  if (!a.error.empty()) return Fail(a.error);
  if (a.args.Positional().size() != 1) return Fail(TranslateText("usage: qor-cli ") + kAlarmsUsage);
  const auto f = OpenRecordFile(a.args.Positional()[0], true);
  const TDateTime from = a.Time("from", f->StartTime());
  const TDateTime to = a.Time("to", f->EndTime());
  if (!a.error.empty()) return Fail(a.error);
  if (const TInputCheck c = CheckAlarmSummary(SpanOf(*f), from, to); !c.Ok) return Refused(c);

  TInterruptGuard guard;
  TProgressLine progress("alarms");
  bool done = false;
  TAlarmSummaryRun run(*f);
  run.Start(
      from, to, [&](int p) { progress(p); }, [&] { done = true; });
  if (!WaitFor(done)) {
    run.Stop();
    return Fail("interrupted");
  }
  if (!run.Error().empty()) return Fail(run.Error());
  const std::string out = a.args.Has("json") ? AlarmsJson(*f, run.Events(), run.Totals())
                                             : AlarmSummaryText(*f, run.Events(), run.Totals(), "\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return Fail(TranslateText("cannot write the output"));
  // The totals are printed either way; a range without any span is "nothing found".
  if (!run.Events().empty()) return kExitOk;
  Note(TranslateText("No alarm or break in the range."));
  return kExitNothing;
}

// ---- find and replace -----------------------------------------------------------------

int CmdFind(const std::vector<std::string>& argv) {
  TToolArgs a(argv, {"up", "from-end"}, {"value", "tol", "chan", "up", "from-end"});
  if (!a.error.empty()) return Fail(a.error);
  if (a.args.Positional().size() != 1 || !a.args.Has("value"))
    return Fail(TranslateText("usage: qor-cli find FILE --value V [--tol T] [--chan NAME|INDEX] [--up] [--from-end]"));
  const auto f = OpenRecordFile(a.args.Positional()[0], true);
  int listIndex = 0;  // "All channels"
  if (const auto chan = a.args.Get("chan")) {
    const int c = ChannelOf(*f, *chan);
    if (c < 0) return Fail(Format(TranslateText("--chan: no channel %s").c_str(), chan->c_str()));
    listIndex = c + 1;
  }
  TFindState st;
  const TInputCheck c = st.InitFind(*a.args.Get("value"), a.args.Get("tol", "0.05"), listIndex, !a.args.Has("up"),
                                    a.args.Has("from-end") ? fsEndTime : fsStartTime, 0, f->RowCount());
  if (!c.Ok) return Refused(c);
  const int row = st.FindNext(*f);
  if (row < 0) {
    Note(TFindState::NotFoundMessage());
    return kExitNothing;
  }
  std::printf("%d\t%s\n", row, FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f->RowTime(row)).c_str());
  return 0;
}

int CmdReplace(const std::vector<std::string>& argv) {
  TToolArgs a(argv, {"low"}, {"chan", "value", "from", "to", "low"});
  const std::string usage =
      TranslateText("usage: qor-cli replace FILE --chan NAME|INDEX --value V --from TIME --to TIME [--low]");
  if (!a.error.empty()) return Fail(a.error);
  if (a.args.Positional().size() != 1 || !a.args.Has("chan") || !a.args.Has("value") || !a.args.Has("from") ||
      !a.args.Has("to"))
    return Fail(usage);
  const TDateTime from = a.Time("from", 0);
  const TDateTime to = a.Time("to", 0);
  if (!a.error.empty()) return Fail(a.error);
  const auto f = OpenRecordFile(a.args.Positional()[0], true);
  const int chan = ChannelOf(*f, *a.args.Get("chan"));
  if (chan < 0) return Fail(Format(TranslateText("--chan: no channel %s").c_str(), a.args.Get("chan")->c_str()));
  double value = 0;
  if (const TInputCheck c = CheckReplace(SpanOf(*f), from, to, *a.args.Get("value"), value); !c.Ok) return Refused(c);
  const int n = Replace(*f, chan, from, to, value, a.args.Has("low"));
  Note(ReplaceMessage(n));
  return kExitOk;
}

}  // namespace

QOR_CLI_COMMAND("merge", kMergeUsage, N_("merges the history files of a folder into one record file"), CmdMerge);
QOR_CLI_COMMAND("export", kExportUsage,
                N_("exports the rows of a record file as a workbook (.xls), CSV or XLSX; --out - writes to standard "
                   "output (CSV unless --format says otherwise); --na, --iso, --status as for dump (CSV only)"),
                CmdExport);
QOR_CLI_COMMAND("stats", kStatsUsage,
                N_("the statistic of every channel (smallest, largest, mean, time outside the limits) as TSV"),
                CmdStats);
QOR_CLI_COMMAND("alarms", kAlarmsUsage,
                N_("the alarm and break spans of every channel (start, end, duration, extreme value) and their "
                   "totals per channel, as TSV or JSON"),
                CmdAlarms);
QOR_CLI_COMMAND("find", "find FILE --value V [--tol T] [--chan NAME|INDEX] [--up] [--from-end]",
                N_("the first row holding a value: its index and time"), CmdFind);
QOR_CLI_COMMAND("replace", "replace FILE --chan NAME|INDEX --value V --from TIME --to TIME [--low]",
                N_("replaces the values of a channel in a time range in the file itself"), CmdReplace);

}  // namespace qor::cli
