// The Statistic Data run: per channel the minimum, maximum and average of the valid
// samples in a time window, and the time spent below a low and above a high limit.
// The rows are walked on the record file's iteration thread; the dialog and
// qor-cli only show the report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"

namespace qor {

class TRecFile;
class TIterThread;
struct TChRow;

// One channel's figures. During a run Sum, LoCount and HiCount are a sum and two
// sample counts; Finish turns them into the average and two durations in seconds.
struct TChanStatistic {
  double Min = 0;
  double Max = 0;
  double Sum = 0;      // the average after Finish
  double LoCount = 0;  // seconds after Finish
  double HiCount = 0;  // seconds after Finish
  int Num = 0;         // valid samples taken into Min, Max and Sum
};

// The accumulation itself, free of threads: fed one sample or one row at a time.
class TStatAccumulator {
 public:
  void Reset(int colCount, double loLimit, double hiLimit);
  // A sample with any break bit ($0F00) set is left out of every figure; values
  // equal to a limit are neither below nor above it.
  void AddSample(int ch, double value, uint16_t status);
  void AddRow(const TChRow& row, int len);
  // Average and seconds: a sample stands for `secondsPerSample` (record interval x
  // row step).
  void Finish(double secondsPerSample);
  const std::vector<TChanStatistic>& Data() const { return FData; }

 private:
  std::vector<TChanStatistic> FData;
  double FLoLimit = 0, FHiLimit = 0;
};

// The percentage of a window that a row's time has reached, rounded, within 0..100
// (a window without length counts as done).
int WindowPercent(TDateTime from, TDateTime to, TDateTime t);

// The walk of the row tools (statistic, alarm summary) over a window of a file on
// its iteration thread: every `step`-th row goes to `onRow` on that thread, the
// rounded percentage reached is posted to the main thread when it changes, and
// `onEnd` runs once on the main thread when the walk ends or is stopped. The walk is
// always joined before the object goes away, so no callback reaches a freed object.
class TRowWalk {
 public:
  using TRowFn = std::function<void(const TChRow& row, int len)>;
  using TProgress = std::function<void(int percent)>;
  using TEnd = std::function<void()>;

  explicit TRowWalk(TRecFile& file) : FFile(file) {}
  // Stops and joins a running walk without calling anything.
  ~TRowWalk();
  TRowWalk(const TRowWalk&) = delete;
  TRowWalk& operator=(const TRowWalk&) = delete;

  // Raises EQor, before any thread runs, when the rows of the window cannot be found.
  void Start(TDateTime from, TDateTime to, int step, TRowFn onRow, TProgress onProgress, TEnd onEnd);
  // Asks a running walk to stop and waits for it; `onEnd` still runs.
  void Stop();
  bool Running() const { return FIterThread != nullptr; }
  // Why the last walk ended before its window did (a block that could not be read),
  // or "" when it covered the whole window or was stopped.
  const std::string& Error() const { return FError; }

 private:
  struct TShared;
  void OnEnd();

  TRecFile& FFile;
  TDateTime FLo = 0, FHi = 0;
  int FLastVal = 0;
  std::string FError;
  TRowFn FOnRow;
  TProgress FOnProgress;
  TEnd FOnEnd;
  std::shared_ptr<TShared> FShared;
  std::unique_ptr<TIterThread> FIterThread;
};

// The columns a report shows after Index and Channel, in this order when chosen.
enum TStatColumn { scMin, scMax, scAvg, scLoTime, scHiTime, scCount };

struct TStatReport {
  std::vector<std::string> Captions;           // translated column captions
  std::vector<int> Widths;                     // column widths of the report list
  std::vector<std::vector<std::string>> Rows;  // one per channel: index, name, chosen columns
  // The clipboard text: captions, then the rows, cells joined by TAB, lines by CR LF.
  std::string ToText() const;
};

// Builds the report from finished figures: values with each channel's decimals
// ("-.--" for a channel without valid samples), times as whole seconds. `shown`
// lists the chosen columns (scMin..scHiTime).
TStatReport MakeStatReport(const TRecFile& file, const std::vector<TChanStatistic>& data,
                           const std::vector<TStatColumn>& shown);

// One run over a file on its iteration thread. Progress and the end reach the main
// thread through the dispatcher; the run can be stopped and is always joined before
// the object goes away, so no callback ever reaches a freed object.
class TStatisticRun {
 public:
  using TProgress = std::function<void(int percent)>;
  using TFinished = std::function<void()>;

  explicit TStatisticRun(TRecFile& file);
  ~TStatisticRun();
  TStatisticRun(const TStatisticRun&) = delete;
  TStatisticRun& operator=(const TStatisticRun&) = delete;

  // Starts the walk over [from, to] taking every `step`-th row. `onProgress` gets the
  // rounded percentage only when it changes; `onFinished` runs once at the end (on
  // the main thread), after which Data() holds the finished figures. Raises EQor,
  // before any thread runs, when the rows of the window cannot be found.
  void Start(TDateTime from, TDateTime to, int step, double loLimit, double hiLimit, TProgress onProgress,
             TFinished onFinished);
  // Asks a running walk to stop and waits for it; the end is still reported.
  void Stop();
  bool Running() const { return FWalk.Running(); }
  const std::vector<TChanStatistic>& Data() const { return FAcc.Data(); }
  // Why the last run ended before its window did (a block that could not be read),
  // or "" when it covered the whole window or was stopped.
  const std::string& Error() const { return FWalk.Error(); }

 private:
  void OnEnd();

  TRecFile& FFile;
  TStatAccumulator FAcc;
  int FStep = 1;
  TProgress FOnProgress;
  TFinished FOnFinished;
  TRowWalk FWalk;
};

}  // namespace qor
