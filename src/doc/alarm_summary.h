// The Alarm Summary: every span of a run in which a channel was in alarm or had no
// valid value (a break), with its start, end, length and the extreme value reached,
// and per channel the number of spans and the time they took. The rows are walked on
// the record file's iteration thread, as for the statistic; the window and qor-cli
// only show the result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "doc/statistics.h"

namespace qor {

class TRecFile;
class TIterThread;
struct TChRow;

// What a span is: the channel's alarm bits (the same non-zero bits throughout) or a
// break. A point with a break bit has no valid value, so it belongs to a break span
// whatever its alarm bits say.
enum TAlarmKind : uint8_t { akAlarm, akBreak };

struct TAlarmEvent {
  int Chan = 0;
  TAlarmKind Kind = akAlarm;
  uint16_t Bits = 0;    // the status bits of the span: alarm bits ($000F) or break bits ($0F00)
  TDateTime Start = 0;  // the time of the span's first row
  // The time of the first row out of the span; for an open span the time of the last
  // row of the range.
  TDateTime End = 0;
  bool Open = false;   // still in alarm (or break) at the range's end
  double Extreme = 0;  // alarm spans: the value farthest from the middle of the alarm band
  int Rows = 0;        // rows of the span
  double Seconds() const;
};

struct TAlarmTotal {
  int AlarmCount = 0;
  double AlarmSeconds = 0;
  int BreakCount = 0;
  double BreakSeconds = 0;
};

// The span finding itself, free of threads: fed one row at a time in time order.
class TAlarmAccumulator {
 public:
  // `bandMid[c]` is the middle of channel c's alarm band (AlmL..AlmH), from which the
  // extreme value of an alarm span is measured.
  void Reset(std::vector<double> bandMid);
  void AddRow(const TChRow& row, int len);
  // Closes the spans still open at the last row fed (marked Open) and orders the
  // events by start time, then channel.
  void Finish();
  const std::vector<TAlarmEvent>& Events() const { return FEvents; }
  // One per channel, from the events.
  std::vector<TAlarmTotal> Totals() const;

 private:
  struct TOpenSpan {
    bool active = false;
    TAlarmEvent ev;
  };
  void Close(int ch, TDateTime end, bool open);

  std::vector<double> FBandMid;
  std::vector<TOpenSpan> FOpen;
  std::vector<TAlarmEvent> FEvents;
  TDateTime FLastTick = 0;
  bool FAnyRow = false;
};

// The kind as shown: "Alarm" or "Break", translated.
std::string AlarmKindText(TAlarmKind kind);

// The lines of the summary, cells joined by TAB and lines by `eol`: the events
// (Channel, Kind, Status, Start, End, Duration(s), Extreme, Open), an empty line, then
// the totals (Channel, Alarms, Alarm Time(s), Breaks, Break Time(s)). This is what
// qor-cli prints and what Copy puts on the clipboard.
std::string AlarmSummaryText(const TRecFile& file, const std::vector<TAlarmEvent>& events,
                             const std::vector<TAlarmTotal>& totals, const std::string& eol);
// The cells of one event and of one channel's totals, as the text and the window show them.
std::vector<std::string> AlarmEventCells(const TRecFile& file, const TAlarmEvent& ev);
std::vector<std::string> AlarmTotalCells(const TRecFile& file, int chan, const TAlarmTotal& t);
std::vector<std::string> AlarmEventCaptions();
std::vector<std::string> AlarmTotalCaptions();

// One run over a file on its iteration thread, stopped and joined like
// TStatisticRun: progress and the end reach the main thread through the dispatcher.
class TAlarmSummaryRun {
 public:
  using TProgress = std::function<void(int percent)>;
  using TFinished = std::function<void()>;

  explicit TAlarmSummaryRun(TRecFile& file);
  ~TAlarmSummaryRun();
  TAlarmSummaryRun(const TAlarmSummaryRun&) = delete;
  TAlarmSummaryRun& operator=(const TAlarmSummaryRun&) = delete;

  // Walks every row of [from, to]. Raises EQor before any thread runs when the rows
  // of the window cannot be found.
  void Start(TDateTime from, TDateTime to, TProgress onProgress, TFinished onFinished);
  // Asks a running walk to stop and waits for it; the end is still reported, with
  // Stopped() true.
  void Stop();
  bool Running() const { return FWalk.Running(); }
  bool Stopped() const { return FStopped; }
  const std::vector<TAlarmEvent>& Events() const { return FAcc.Events(); }
  std::vector<TAlarmTotal> Totals() const { return FAcc.Totals(); }
  // Why the last run ended before its window did (a block that could not be read).
  const std::string& Error() const { return FWalk.Error(); }

 private:
  void OnEnd();

  TRecFile& FFile;
  TAlarmAccumulator FAcc;
  bool FStopped = false;
  TProgress FOnProgress;
  TFinished FOnFinished;
  TRowWalk FWalk;
};

}  // namespace qor
