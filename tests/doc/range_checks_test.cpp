/*
 * Tests the input checks for export, statistics, row step, range setting, go to and replace. They
 * return a TInputCheck with Ok, a message and the field at fault, and hand parsed values back
 * through reference parameters; the window checks also take the file's time span. The cases pin
 * the limits of the time windows, the order in which faults are reported and what stays untouched
 * after a refusal. CheckRangeSetting also depends on CacheNum in the shared AppState() and may ask
 * the user through a callback.
 */
#include "doc/range_checks.h"

#include <gtest/gtest.h>

#include "core/app_state.h"

namespace qor {
namespace {

constexpr double kSec = kOneSecond;

// A file from 2026-01-05 08:00:00.300 to 10:00:00, one row per second.
TRecordSpan Span() { return {EncodeDateTime(2026, 1, 5, 8, 0, 0, 300), EncodeDateTime(2026, 1, 5, 10, 0, 0), 1}; }

TDateTime At(int h, int m, int s) { return EncodeDateTime(2026, 1, 5, h, m, s); }

struct TWindowCase {
  const char* what;
  TDateTime start, end;
  const char* message;  // "" = accepted
  TInputField field;
};

// The start may lie a little before the file: 07:59:59.400 is 0.9 s before 08:00:00.300 and
// passes, while 07:59:58 is 2.3 s before and fails. At the end, one second past is already
// refused, and so is a window of zero length.
const TWindowCase kWindowCases[] = {
    {"inside", At(8, 0, 0), At(9, 0, 0), "", TInputField::None},
    {"start under 1 s before the file's start", At(7, 59, 59) + 400 * kOneMs, At(9, 0, 0), "", TInputField::None},
    {"start 2 s before", At(7, 59, 58), At(9, 0, 0), "Out of start time!", TInputField::StartTime},
    {"end equal to start", At(9, 0, 0), At(9, 0, 0), "Be sure start time less than end time!", TInputField::EndTime},
    {"end before start", At(9, 0, 0), At(8, 30, 0), "Be sure start time less than end time!", TInputField::EndTime},
    {"end at the file's end", At(9, 0, 0), At(10, 0, 0), "", TInputField::None},
    {"end 1 s after", At(9, 0, 0), At(10, 0, 1), "Out of end time!", TInputField::EndTime},
};

TEST(RangeChecks, ExportAndStatisticWindow) {
  for (const auto& c : kWindowCases) {
    std::string step = "1";
    int n = 0;
    const TInputCheck e = CheckExport(Span(), step, c.start, c.end, n);
    EXPECT_EQ(e.Message, c.message) << c.what;
    EXPECT_EQ(e.Ok, *c.message == 0) << c.what;
    EXPECT_EQ(e.Field, c.field) << c.what;

    TStatisticInput in{"1", c.start, c.end};
    double lo = 0, hi = 0;
    const TInputCheck s = CheckStatistic(Span(), in, n, lo, hi);
    EXPECT_EQ(s.Message, c.message) << c.what;
  }
}

TEST(RangeChecks, RowStepMustBeAPositiveInteger) {
  const struct {
    const char* text;
    bool ok;
    const char* shown;
    int step;
  } cases[] = {
      {"5", true, "5", 5},
      {"  5 ", true, "5", 5},
      {"0", false, "0", 0},
      {"-3", false, "-3", 0},
      {"abc", false, "abc", 0},
      {"", false, "", 0},
      {"99999999999", false, "99999999999", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    int step = 0;
    const TInputCheck r = CheckRowStep(text, step);
    EXPECT_EQ(r.Ok, c.ok) << c.text;
    // An accepted text is written back without its blanks; a refused one stays as typed.
    // 99999999999 does not fit a 32-bit int and is refused like the other bad texts.
    EXPECT_EQ(text, c.shown) << c.text;
    if (c.ok)
      EXPECT_EQ(step, c.step);
    else {
      EXPECT_EQ(r.Message, "Please enter an integer greater than zero");
      EXPECT_EQ(r.Field, TInputField::Interval);
    }
  }
  // The step is checked before the window in the export and statistic dialogs.
  std::string bad = "x";
  int n = 0;
  EXPECT_EQ(CheckExport(Span(), bad, At(9, 0, 0), At(8, 0, 0), n).Message, "Please enter an integer greater than zero");
}

TEST(RangeChecks, RangeSettingCutsAnOverlongEndOnlyWhenTheUserAgrees) {
  // Shared state that sets the longest range; it is fixed here because the expected end is worked
  // out from 8 blocks.
  AppState().CacheNum = 8;
  TRecordSpan file{At(0, 0, 0), At(23, 0, 0), 1};
  const TDateTime start = At(1, 0, 0);
  // 8 blocks of 1024 rows at 1 s: 8192 rows, the last 8191 s after the first.
  const TDateTime latest = start + 8191 * kSec;
  std::string asked;
  int interval = 0;

  TDateTime end = At(5, 0, 0);
  std::string text = " 5 ";
  auto no = [&](const std::string& q) {
    asked = q;
    return false;
  };
  TInputCheck r = CheckRangeSetting(file, start, end, text, interval, no);
  // Declining gives Ok false with no message, since the user has already answered the question,
  // and end keeps its value.
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Message.empty());
  // 01:00:00 plus 8191 s (2 h 16 min 31 s) is 03:16:31.
  EXPECT_EQ(asked, "Out of range end:2026-01-05 03:16:31, auto apply the end?");
  EXPECT_EQ(end, At(5, 0, 0));

  auto yes = [&](const std::string&) { return true; };
  r = CheckRangeSetting(file, start, end, text, interval, yes);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(TimeMs(end), TimeMs(latest));
  EXPECT_EQ(interval, 5);
  EXPECT_EQ(text, "5");

  // Exactly the longest range asks nothing.
  asked.clear();
  end = latest;
  EXPECT_TRUE(CheckRangeSetting(file, start, end, text, interval, no).Ok);
  EXPECT_TRUE(asked.empty());

  // The cut end must still lie inside the file.
  TRecordSpan shortFile{At(0, 0, 0), At(2, 0, 0), 1};
  end = At(5, 0, 0);
  // The cut end would be 03:16:31, past this file's 02:00:00, so agreeing to the cut still ends in
  // an error.
  r = CheckRangeSetting(shortFile, start, end, text, interval, yes);
  EXPECT_EQ(r.Message, "Out of end time!");
}

TEST(RangeChecks, RangeSettingChecksTheIntervalLast) {
  TDateTime end = At(9, 0, 0);
  std::string text = "0";
  int interval = 0;
  // Start and interval are both wrong, and the start is reported first; with the start put right,
  // the interval's fault appears.
  TInputCheck r = CheckRangeSetting(Span(), At(7, 0, 0), end, text, interval, nullptr);
  EXPECT_EQ(r.Message, "Out of start time!");
  r = CheckRangeSetting(Span(), At(8, 0, 0), end, text, interval, nullptr);
  EXPECT_EQ(r.Message, "Please enter an integer greater than zero");
  EXPECT_EQ(r.Field, TInputField::Interval);
}

TEST(RangeChecks, GotoAcceptsTheFileEndAndNotOneSecondLater) {
  EXPECT_TRUE(CheckGoto(Span(), At(10, 0, 0)).Ok);
  EXPECT_EQ(CheckGoto(Span(), At(10, 0, 1)).Message, "Out of end time!");
  // Exactly one second before the start is still accepted.
  const TRecordSpan whole{At(8, 0, 0), At(10, 0, 0), 1};
  // The span whole starts on the full second. Against Span(), 07:59:59 would be 1.3 s early and
  // could not test the limit of exactly 1 s.
  EXPECT_TRUE(CheckGoto(whole, At(7, 59, 59)).Ok);
  EXPECT_EQ(CheckGoto(whole, At(7, 59, 58)).Message, "Out of start time!");
}

TEST(RangeChecks, ReplaceHasNoToleranceAtTheStart) {
  const TRecordSpan file{At(8, 0, 0), At(10, 0, 0), 1};
  double v = 0;
  EXPECT_TRUE(CheckReplace(file, At(8, 0, 0), At(9, 0, 0), " 100.5 ", v).Ok);
  EXPECT_EQ(v, 100.5);
  EXPECT_EQ(CheckReplace(file, At(7, 59, 59), At(9, 0, 0), "1", v).Message, "Out of start time!");
  EXPECT_EQ(CheckReplace(file, At(9, 0, 0), At(9, 0, 0), "1", v).Message, "Be sure start time less than end time!");
  EXPECT_EQ(CheckReplace(file, At(8, 0, 0), At(10, 0, 1), "1", v).Message, "Out of end time!");
  // nan and inf can be parsed as doubles, but are refused along with the texts that are no number.
  for (const char* text : {"", "abc", "1.2.3", "nan", "inf"}) {
    const TInputCheck r = CheckReplace(file, At(8, 0, 0), At(9, 0, 0), text, v);
    EXPECT_EQ(r.Message, "Please enter an float") << text;
    EXPECT_EQ(r.Field, TInputField::Value) << text;
  }
}

TEST(RangeChecks, StatisticLimitsAreReadOnlyWhenTicked) {
  int step = 0;
  double lo = 7, hi = 9;
  // Unreadable text in an unticked limit does no harm: junk is not looked at until LoTicked is set
  // further down.
  TStatisticInput in{"2", At(8, 0, 0), At(9, 0, 0), false, "junk", true, " 42.5"};
  ASSERT_TRUE(CheckStatistic(Span(), in, step, lo, hi).Ok);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(lo, 7);  // unticked: keeps its previous value
  EXPECT_EQ(hi, 42.5);

  in.LoTicked = true;
  TInputCheck r = CheckStatistic(Span(), in, step, lo, hi);
  EXPECT_EQ(r.Message, "Lower limit value input error!");
  EXPECT_EQ(r.Field, TInputField::LoLimit);
  in.LoText = "-1";
  in.HiText = "x";
  r = CheckStatistic(Span(), in, step, lo, hi);
  EXPECT_EQ(r.Message, "Upper limit value input error!");
  // -1 was a good lower limit, yet lo stays 7 because the upper one failed: both have to be read
  // before either is stored.
  EXPECT_EQ(lo, 7);  // a refused input changes neither limit
}

}  // namespace
}  // namespace qor
