/*
 * Computes minimum, maximum, average and time outside two limits for each channel over a time
 * window of a record file, and lays the results out as a table. TStatisticRun resets its
 * accumulator and starts a TRowWalk, whose iteration thread feeds it row by row while progress is
 * posted to the main thread. When the walk ends, by itself or through Stop, the sums become
 * averages and the sample counts become seconds. MakeStatReport expects the figures in that
 * finished form.
 */
#include "doc/statistics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/text.h"
#include "doc/range_checks.h"
#include "record/rec_file.h"

namespace qor {

// ---- accumulation ---------------------------------------------------------------------

void TStatAccumulator::Reset(int colCount, double loLimit, double hiLimit) {
  // A negative column count gives an empty table, and AddRow then adds nothing.
  FData.assign(static_cast<size_t>(std::max(colCount, 0)), TChanStatistic{});
  FLoLimit = loLimit;
  FHiLimit = hiLimit;
}

void TStatAccumulator::AddSample(int ch, double value, uint16_t status) {
  // A break sample counts nowhere, neither in the average nor against the limits.
  if (status & kBreakMask) return;
  TChanStatistic& d = FData[static_cast<size_t>(ch)];
  // Both counts run whatever limits the user ticked; the report shows the chosen ones.
  if (value < FLoLimit) d.LoCount += 1;
  // A value equal to a limit is within it.
  if (value > FHiLimit) d.HiCount += 1;
  // The first sample sets both extremes; starting from the initial values instead could report a
  // minimum or maximum that never occurred.
  if (d.Num == 0) {
    d.Min = d.Max = d.Sum = value;
    d.Num = 1;
    return;
  }
  if (value < d.Min)
    d.Min = value;
  else if (value > d.Max)
    d.Max = value;
  d.Sum += value;
  ++d.Num;
}

void TStatAccumulator::AddRow(const TChRow& row, int len) {
  // The row and the table may differ in width; only channels present in both are added, which also
  // keeps AddSample's index in range.
  const int n = std::min(len, static_cast<int>(FData.size()));
  for (int i = 0; i < n; ++i) AddSample(i, row.cp[i].Value, row.cp[i].status);
}

// Call once per run: Sum is overwritten by the average, and the counts by seconds. Samples 5, 3
// and 7 with limits 4 and 6 at 2 seconds each give an average of 5, 2 seconds low and 2 seconds
// high.
void TStatAccumulator::Finish(double secondsPerSample) {
  for (auto& d : FData) {
    if (d.Num > 0) d.Sum /= d.Num;
    d.LoCount *= secondsPerSample;
    d.HiCount *= secondsPerSample;
  }
}

int WindowPercent(TDateTime from, TDateTime to, TDateTime t) {
  // In whole milliseconds, so a row exactly halfway is not pushed up by rounding noise.
  const double span = static_cast<double>(TimeMs(to) - TimeMs(from));
  // An empty or reversed window counts as done, which also avoids dividing by zero.
  if (!(span > 0)) return 100;
  // In the default rounding mode halves go to the even number: 125 ms into a 1000 ms window is
  // 12.5, reported as 12.
  const double pct = std::nearbyint(100.0 * static_cast<double>(TimeMs(t) - TimeMs(from)) / span);
  return static_cast<int>(std::clamp(pct, 0.0, 100.0));
}

// ---- report ---------------------------------------------------------------------------

std::string TStatReport::ToText() const {
  std::string text;
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) text += '\t';
      text += cells[i];
    }
    text += "\r\n";
  };
  line(Captions);
  for (const auto& r : Rows) line(r);
  return text;
}

TStatReport MakeStatReport(const TRecFile& file, const std::vector<TChanStatistic>& data,
                           const std::vector<TStatColumn>& shown) {
  // Indexed by TStatColumn, so the entries must keep the order of the enum.
  static const struct {
    const char* caption;
    int width;
  } kColumns[scCount] = {{N_("Min Value"), 90},
                         {N_("Max Value"), 90},
                         {N_("Avg Value"), 90},
                         {N_("Lo Limit(s)"), 120},
                         {N_("Hi Limit(s)"), 120}};
  TStatReport rep;
  rep.Captions = {TranslateText(N_("Index")), TranslateText(N_("Channel"))};
  rep.Widths = {50, 100};
  std::vector<TStatColumn> cols;
  // Walking the enum rather than the shown list fixes the column order and ignores duplicates in
  // the list.
  for (int c = scMin; c < scCount; ++c) {
    if (std::find(shown.begin(), shown.end(), static_cast<TStatColumn>(c)) == shown.end()) continue;
    cols.push_back(static_cast<TStatColumn>(c));
    rep.Captions.push_back(TranslateText(kColumns[c].caption));
    rep.Widths.push_back(kColumns[c].width);
  }
  for (size_t i = 0; i < data.size(); ++i) {
    const TChanStatistic& d = data[i];
    // A channel the file does not have still gets its row, with an empty name and no decimals.
    const TRecChan* ch = file.GetRecChan(static_cast<int>(i));
    std::vector<std::string> row{std::to_string(i + 1), ch ? ch->ChName() : std::string()};
    const int decimals = ch ? ch->FmtDecimals() : 0;
    // Without a valid sample there is no value to show, so the break text stands in; the two time
    // columns still print their number.
    auto value = [&](double v) { return d.Num > 0 ? FormatFixed(v, decimals) : std::string(kBreakText); };
    for (TStatColumn c : cols) {
      switch (c) {
        case scMin: row.push_back(value(d.Min)); break;
        case scMax: row.push_back(value(d.Max)); break;
        // Sum already holds the average here, after TStatAccumulator::Finish.
        case scAvg: row.push_back(value(d.Sum)); break;
        case scLoTime: row.push_back(FormatFixed(d.LoCount, 0)); break;
        case scHiTime: row.push_back(FormatFixed(d.HiCount, 0)); break;
        case scCount: break;
      }
    }
    rep.Rows.push_back(std::move(row));
  }
  return rep;
}

}  // namespace qor

namespace qor {

namespace {
constexpr int kLogStatData = 21618;
}

// ---- the walk -------------------------------------------------------------------------

struct TRowWalk::TShared {
  // Held by the callbacks through a shared pointer, so one that runs after the walk has ended, or
  // after the TRowWalk is gone, can test it before touching the object.
  std::atomic<bool> alive{true};
};

TRowWalk::~TRowWalk() {
  // Cleared before Stop, which would otherwise report the end to an owner being destroyed. FOnRow
  // stays, because the thread may call it until it has been waited for.
  FOnProgress = nullptr;
  FOnEnd = nullptr;
  Stop();
}

void TRowWalk::Start(TDateTime from, TDateTime to, int step, TRowFn onRow, TProgress onProgress, TEnd onEnd) {
  // A new walk never shares its tables with one still going.
  Stop();
  FLo = from;
  FHi = to;
  FLastVal = 0;
  FError.clear();
  // Set only after Stop, which reports the old walk's end through the old callbacks.
  FOnRow = std::move(onRow);
  FOnProgress = std::move(onProgress);
  FOnEnd = std::move(onEnd);
  auto shared = FShared = std::make_shared<TShared>();
  FIterThread = FFile.ThreadIterate(
      [this, shared](int code, int) {
        if (code == kProgressFinished && shared->alive) OnEnd();
      },
      [this, shared](int, int len, const TChRow* row) {
        FOnRow(*row, len);
        const int pct = WindowPercent(FLo, FHi, row->Tick);
        // Posts only when the percentage changes, not for every row, so the main thread's queue is
        // not flooded.
        if (pct == FLastVal) return;
        FLastVal = pct;
        PostToMain([this, shared, pct] {
          if (shared->alive && FOnProgress) FOnProgress(pct);
        });
      },
      from, to, std::max(step, 1), true);
}

void TRowWalk::Stop() {
  if (!FIterThread) return;
  FIterThread->Terminate();
  FIterThread->WaitFor();
  // Ends the walk directly; a finish notice that arrives later finds alive false and does nothing.
  OnEnd();
}

void TRowWalk::OnEnd() {
  // The thread must be over before its error is read and the object freed.
  FIterThread->WaitFor();
  FError = FIterThread->ErrorMessage();
  FIterThread.reset();
  // Cleared before FOnEnd runs, so progress still queued cannot show up after the end was
  // reported.
  FShared->alive = false;
  if (FOnEnd) FOnEnd();
}

// ---- the run --------------------------------------------------------------------------

TStatisticRun::TStatisticRun(TRecFile& file) : FFile(file), FWalk(file) {}

TStatisticRun::~TStatisticRun() {
  // Closing the dialog during a run: stop and wait, report nothing.
  FOnProgress = nullptr;
  FOnFinished = nullptr;
  Stop();
}

void TStatisticRun::Start(TDateTime from, TDateTime to, int step, double loLimit, double hiLimit, TProgress onProgress,
                          TFinished onFinished) {
  // Must come before the reset: the old walk's thread writes into FAcc, and its end still uses the
  // old step and callback.
  Stop();
  FStep = std::max(step, 1);
  FAcc.Reset(FFile.ColCount(), loLimit, hiLimit);
  FOnProgress = std::move(onProgress);
  FOnFinished = std::move(onFinished);
  FWalk.Start(
      from, to, FStep, [this](const TChRow& row, int len) { FAcc.AddRow(row, len); },
      [this](int pct) {
        if (FOnProgress) FOnProgress(pct);
      },
      [this] { OnEnd(); });
}

void TStatisticRun::Stop() { FWalk.Stop(); }

void TStatisticRun::OnEnd() {
  if (!FWalk.Error().empty()) AppLog(kLogStatData, "TStatData", FWalk.Error(), lkError);
  // Each sample stands for the rows skipped by the step as well: an interval of 2 and a step of 5
  // make 10 seconds, so 3 samples below the limit give 30. A stopped or failed walk gets here too,
  // with figures for the rows read so far.
  FAcc.Finish(static_cast<double>(FFile.Interval()) * FStep);
  if (FOnFinished) FOnFinished();
}

}  // namespace qor
