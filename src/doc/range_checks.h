// The input checks of the data-tool dialogs (Range Setting, Goto, Find & Replace,
// Statistic Data, Excel Export), kept out of the windows so that the dialogs only
// show the message, select the named field and stay open, and so that qor-cli
// refuses the same inputs with the same texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/datetime.h"

namespace qor {

class TRecFile;

// The control a refused input points at: the dialog selects and focuses it.
enum class TInputField { None, StartTime, EndTime, Interval, Value, Tolerance, LoLimit, HiLimit };

struct TInputCheck {
  bool Ok = true;
  std::string Message;  // translated text of the message box; empty when none is shown
  TInputField Field = TInputField::None;

  static TInputCheck Accept() { return {}; }
  // `msg` is an English source text; it is translated here.
  static TInputCheck Refuse(const char* msg, TInputField field = TInputField::None);
};

// The times of a record file the checks compare with.
struct TRecordSpan {
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  int RecInterval = 1;  // seconds per row
};
TRecordSpan SpanOf(const TRecFile& file);

// Times are compared in whole milliseconds, so a value read back from a picker or a
// file equals the value it was made from.
int64_t TimeMs(TDateTime t);

// "Please enter an integer greater than zero" unless the trimmed text is an integer
// above 0; `text` is replaced by its trimmed form, as the dialogs show it.
TInputCheck CheckRowStep(std::string& text, int& step);

// Range Setting "&OK". When `end` lies beyond the longest range the block cache holds
// (CacheNum x 1024 rows: RecInterval x (CacheNum x 1024 - 1) seconds from `start`),
// `askYesNo` is asked the question text; on yes `end` is cut to that limit, on no
// the check fails without a message. `intervalText` is trimmed and `interval`
// receives the row step.
// `cacheLimit` false (a view that reads its rows on demand, the grid) takes any
// window within the file.
TInputCheck CheckRangeSetting(const TRecordSpan& file, TDateTime start, TDateTime& end, std::string& intervalText,
                              int& interval, const std::function<bool(const std::string& question)>& askYesNo,
                              bool cacheLimit = true);

// Goto "&Goto".
TInputCheck CheckGoto(const TRecordSpan& file, TDateTime time);

// Find & Replace "&Replace": the window must lie inside the file with no tolerance,
// and the value text must be a number (`value`).
TInputCheck CheckReplace(const TRecordSpan& file, TDateTime start, TDateTime end, const std::string& valueText,
                         double& value);

// Excel Export "&Export"; `step` receives the row step.
TInputCheck CheckExport(const TRecordSpan& file, std::string& stepText, TDateTime start, TDateTime end, int& step);

// Alarm Summary: the window must lie inside the file; unlike the statistic's, a window
// of one instant (a file of one row) is taken.
TInputCheck CheckAlarmSummary(const TRecordSpan& file, TDateTime start, TDateTime end);

// Statistic Data "&Statistic". A limit whose box is ticked must be a number and is
// stored in `loLimit`/`hiLimit`; an unticked limit keeps the value it has.
struct TStatisticInput {
  std::string StepText;
  TDateTime Start = 0, End = 0;
  bool LoTicked = false;
  std::string LoText;
  bool HiTicked = false;
  std::string HiText;
};
TInputCheck CheckStatistic(const TRecordSpan& file, TStatisticInput& input, int& step, double& loLimit,
                           double& hiLimit);

// A finite number in the text (blanks around it allowed; "." or "," as decimal mark).
bool TextToNumber(const std::string& text, double& value);

}  // namespace qor
