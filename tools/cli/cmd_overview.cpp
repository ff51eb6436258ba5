// qor-cli overview: a record file's whole-file overview (per channel and bucket of
// rows the smallest and largest value and the number of break rows) as TSV, to be
// checked against dump.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "core/datetime.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/text.h"
#include "record/rec_file.h"
#include "record/rec_overview.h"

namespace qor::cli {

namespace {

// Opens one record file, lets TRecOverview reduce its rows to buckets on a worker, and pumps the
// default event loop until the finish code arrives. It then reads the level that suits --buckets
// and prints a line per channel and bucket, with the channels as the outer loop. The text gathers
// in one string that goes to stdout in pieces.
const char* const kTimeFormat = "yyyy-mm-dd hh:nn:ss.zzz";

// A value as dump writes the channel's values.
void AppendValue(std::string& out, const TRecFile& aFile, int aCol, double aValue) {
  // Status 0 carries no break flag, so the channel formats a plain number.
  const TChPointU pt{aValue, 0};
  if (const TRecChan* ch = aFile.GetRecChan(aCol))
    ch->AppendPv(out, pt);
  else
    out += FormatFixed(aValue, 0);
}

int CmdOverview(const std::vector<std::string>& argv) {
  const TArgs args(argv, {});
  if (const std::string error = ArgsError(args, {"buckets"}); !error.empty()) return Fail(error);
  if (args.Positional().size() != 1) return Fail(TranslateText("usage: qor-cli overview FILE [--buckets N]"));
  long long buckets = 100;
  // The upper bound keeps the later cast to int lossless; 100 stays only when the option is
  // absent.
  if (const auto v = args.Get("buckets"); v && !(TryStrToInt(*v, buckets) && buckets >= 1 && buckets <= INT32_MAX))
    return Fail(Format(TranslateText("--%s must be a whole number from %lld to %lld").c_str(), "buckets", 1LL,
                       static_cast<long long>(INT32_MAX)));
  const std::string name = args.Positional()[0];
  const auto f = OpenRecordFile(name, false);

  // Built on its worker as in the program; the notifications arrive through the
  // default loop this thread pumps.
  TRecOverview ov(*f);
  bool done = false;
  // Other codes are ignored, so a progress report does not end the wait.
  ov.Start([&done](int aCode, int) {
    if (aCode == kProgressFinished) done = true;
  });
  EventLoop& loop = DefaultEventLoop();
  // A wait that runs out after an hour simply starts again, so a long build has no time limit.
  while (!loop.RunUntil([&done] { return done; }, std::chrono::hours(1))) {
  }
  // Being finished does not mean it succeeded, so the error is read before any bucket.
  if (const std::string error = ov.ErrorMessage(); !error.empty())
    return Fail(Format(TranslateText("%s: cannot read the file: %s").c_str(), name.c_str(), error.c_str()));

  const int level = ov.LevelFor(static_cast<int>(buckets));
  // The lines per channel follow the level's own bucket count, not the number asked for. A file
  // without rows prints just the header.
  const int count = f->RowCount() > 0 ? ov.BucketCount(level) : 0;
  std::string out = "channel\tfirst_row\tstart\tmin\tmax\tbreaks\n";
  const size_t flushAt = 1 << 20;
  for (int c = 0; c < ov.ChanCount(); ++c) {
    for (int j = 0; j < count; ++j) {
      const TOvBucket b = ov.Bucket(level, j);
      const TOvCell cell = ov.Cell(level, j, c);
      out += std::to_string(c);
      out += '\t';
      out += std::to_string(b.FirstRow);
      out += '\t';
      out += FormatDateTime(kTimeFormat, b.FirstTick);
      out += '\t';
      // Without a value both columns get the break text, so the line keeps its six fields.
      if (cell.HasValue()) {
        AppendValue(out, *f, c, cell.Min);
        out += '\t';
        AppendValue(out, *f, c, cell.Max);
      } else {
        out += kBreakText;
        out += '\t';
        out += kBreakText;
      }
      out += '\t';
      out += std::to_string(cell.Breaks);
      out += '\n';
      // Writing out at 1 MiB keeps the string small however many buckets there are.
      if (out.size() >= flushAt) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail(TranslateText("cannot write the output"));
}

}  // namespace

QOR_CLI_COMMAND("overview", "overview FILE [--buckets N]",
                N_("per channel and bucket of rows the smallest and largest value and the breaks, as TSV"),
                CmdOverview);

}  // namespace qor::cli
