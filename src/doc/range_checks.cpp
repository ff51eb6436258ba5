/*
 * Checks what the data-tool dialogs collect: time windows against the span of a file, row steps
 * and number texts. Each check stops at its first failure, so the order of the tests decides which
 * message and field the user gets. Times are compared through TimeMs; a start usually has one
 * second of tolerance, an end has none. Parsed results go back through reference parameters.
 */
#include "doc/range_checks.h"

#include <climits>
#include <cmath>

#include "core/app_state.h"
#include "core/i18n.h"
#include "core/text.h"
#include "record/rec_file.h"

namespace qor {

namespace {

// Kept as source texts, because TInputCheck::Refuse translates them at the moment of refusal.
constexpr const char* kStartBeforeEnd = N_("Be sure start time less than end time!");
constexpr const char* kOutOfStart = N_("Out of start time!");
constexpr const char* kOutOfEnd = N_("Out of end time!");

// The pickers give whole seconds while a file's start may carry milliseconds, so a
// start up to one second before the file's start is still inside it.
bool StartsTooEarly(TDateTime start, TDateTime fileStart) { return TimeMs(fileStart) - TimeMs(start) > 1000; }
bool EndsTooLate(TDateTime end, TDateTime fileEnd) { return TimeMs(end) > TimeMs(fileEnd); }

// The three window checks shared by Statistic Data and Excel Export.
TInputCheck CheckWindow(const TRecordSpan& file, TDateTime start, TDateTime end) {
  if (TimeMs(end) <= TimeMs(start)) return TInputCheck::Refuse(kStartBeforeEnd, TInputField::EndTime);
  // A start of 10:00:00 passes for a file that begins at 10:00:00.700, since the gap of 700 ms is
  // not above 1000.
  if (StartsTooEarly(start, file.StartTime)) return TInputCheck::Refuse(kOutOfStart, TInputField::StartTime);
  if (EndsTooLate(end, file.EndTime)) return TInputCheck::Refuse(kOutOfEnd, TInputField::EndTime);
  return TInputCheck::Accept();
}

}  // namespace

TInputCheck TInputCheck::Refuse(const char* msg, TInputField field) {
  TInputCheck c;
  c.Ok = false;
  c.Message = TranslateText(msg);
  c.Field = field;
  return c;
}

TRecordSpan SpanOf(const TRecFile& file) { return {file.StartTime(), file.EndTime(), file.Interval()}; }

// A TDateTime counts days, so 0.5 gives 43200000. Rounding, rather than truncating, removes the
// noise of binary day fractions.
int64_t TimeMs(TDateTime t) { return std::llround(t * kMsPerDay); }

bool TextToNumber(const std::string& text, double& value) {
  double v = 0;
  // Infinite and NaN results are refused too, and value is written only on success.
  if (!TryStrToFloat(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

TInputCheck CheckRowStep(std::string& text, int& step) {
  text = Trim(text);
  long long v = 0;
  // The upper bound is tested on the wide type, before the cast to int could lose digits. The text
  // stays trimmed even when it is refused.
  if (!TryStrToInt(text, v) || v <= 0 || v > INT_MAX)
    return TInputCheck::Refuse(N_("Please enter an integer greater than zero"), TInputField::Interval);
  step = static_cast<int>(v);
  return TInputCheck::Accept();
}

TInputCheck CheckRangeSetting(const TRecordSpan& file, TDateTime start, TDateTime& end, std::string& intervalText,
                              int& interval, const std::function<bool(const std::string& question)>& askYesNo,
                              bool cacheLimit) {
  if (TimeMs(start) >= TimeMs(end)) return TInputCheck::Refuse(kStartBeforeEnd, TInputField::EndTime);
  if (StartsTooEarly(start, file.StartTime)) return TInputCheck::Refuse(kOutOfStart, TInputField::StartTime);
  // The longest window is what the block cache holds, so a view never pages blocks
  // in and out while it draws: CacheNum x 1024 rows, both ends included, which is
  // one interval less than CacheNum x 1024 intervals.
  const double longest = static_cast<double>(file.RecInterval) * (AppState().CacheNum.load() * 1024.0 - 1);
  const TDateTime latestEnd = start + longest / kSecPerDay;
  if (cacheLimit && TimeMs(end) > TimeMs(latestEnd)) {
    // The date is written the same way in every language (yyyy-mm-dd hh:nn:ss).
    const std::string question = Format(TranslateText(N_("Out of range end:%s, auto apply the end?")).c_str(),
                                        FormatDateTime("yyyy-mm-dd hh:nn:ss", latestEnd).c_str());
    // A missing callback counts as a no. Message stays empty, so the caller gets a refusal with a
    // field but no text to show.
    if (!askYesNo || !askYesNo(question)) {
      TInputCheck c;
      c.Ok = false;
      c.Field = TInputField::EndTime;
      return c;
    }
    // The cut comes before the test against the file's end, so an end beyond both limits can pass
    // once it is shortened. It also remains if a later test refuses the input.
    end = latestEnd;
  }
  if (EndsTooLate(end, file.EndTime)) return TInputCheck::Refuse(kOutOfEnd, TInputField::EndTime);
  return CheckRowStep(intervalText, interval);
}

TInputCheck CheckGoto(const TRecordSpan& file, TDateTime time) {
  if (StartsTooEarly(time, file.StartTime)) return TInputCheck::Refuse(kOutOfStart, TInputField::StartTime);
  // Points at StartTime even for a late time, because there is just one time to correct here.
  if (EndsTooLate(time, file.EndTime)) return TInputCheck::Refuse(kOutOfEnd, TInputField::StartTime);
  return TInputCheck::Accept();
}

TInputCheck CheckReplace(const TRecordSpan& file, TDateTime start, TDateTime end, const std::string& valueText,
                         double& value) {
  if (TimeMs(start) >= TimeMs(end)) return TInputCheck::Refuse(kStartBeforeEnd, TInputField::EndTime);
  // Compares directly instead of using StartsTooEarly: a start of 10:00:00 is refused for a file
  // that begins at 10:00:00.700.
  if (TimeMs(start) < TimeMs(file.StartTime)) return TInputCheck::Refuse(kOutOfStart, TInputField::StartTime);
  if (EndsTooLate(end, file.EndTime)) return TInputCheck::Refuse(kOutOfEnd, TInputField::EndTime);
  if (!TextToNumber(valueText, value)) return TInputCheck::Refuse(N_("Please enter an float"), TInputField::Value);
  return TInputCheck::Accept();
}

TInputCheck CheckExport(const TRecordSpan& file, std::string& stepText, TDateTime start, TDateTime end, int& step) {
  // The step is checked first, so a bad step is reported before a bad window.
  TInputCheck c = CheckRowStep(stepText, step);
  return c.Ok ? CheckWindow(file, start, end) : c;
}

TInputCheck CheckAlarmSummary(const TRecordSpan& file, TDateTime start, TDateTime end) {
  // CheckWindow refuses equal times, so a single instant inside the file has to be accepted before
  // it. An instant outside the file falls through and is refused there.
  if (TimeMs(end) == TimeMs(start) && !StartsTooEarly(start, file.StartTime) && !EndsTooLate(end, file.EndTime))
    return TInputCheck::Accept();
  return CheckWindow(file, start, end);
}

TInputCheck CheckStatistic(const TRecordSpan& file, TStatisticInput& input, int& step, double& loLimit,
                           double& hiLimit) {
  TInputCheck c = CheckRowStep(input.StepText, step);
  if (c.Ok) c = CheckWindow(file, input.Start, input.End);
  if (!c.Ok) return c;
  // Working copies keep both limits unchanged when either text is refused, and let an unticked
  // limit keep its value. The step has already been stored by then.
  double lo = loLimit, hi = hiLimit;
  if (input.LoTicked && !TextToNumber(input.LoText, lo))
    return TInputCheck::Refuse(N_("Lower limit value input error!"), TInputField::LoLimit);
  if (input.HiTicked && !TextToNumber(input.HiText, hi))
    return TInputCheck::Refuse(N_("Upper limit value input error!"), TInputField::HiLimit);
  loLimit = lo;
  hiLimit = hi;
  return TInputCheck::Accept();
}

}  // namespace qor
