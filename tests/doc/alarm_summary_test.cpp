/*
 * Writes small record files with chosen values and statuses, walks a range of their rows with
 * TAlarmSummaryRun and compares the spans found, the totals per channel and the exported text. The
 * walk reports through callbacks from the default event loop, so TRun spins that loop until the
 * run is done and then keeps the results. Rows are one second apart, which lets Describe turn
 * event times back into row numbers. Stopping, destroying a run midway and a damaged file are
 * covered last.
 */
#include "doc/alarm_summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "core/dispatcher.h"
#include "core/text.h"
#include "tool_fixtures.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::T0;
using test::TFixtureSpec;

// Excursions from the middle of the alarm band (50.0): channel A reads 50 + p, B 50 - p.
const double kPeak[10] = {0, 30, -40, 10, 20, -5, 45, 0, 0, -45};

// One status letter per row: '.' none, 'a' alarm $0001, 'b' alarm $0002, 'x' break
// $0100, 'y' break with alarm bits ($0101, as an NHD break above the band reads).
uint16_t StatusOf(char c) {
  // Letters not listed, '.' among them, read as no alarm.
  switch (c) {
    case 'a': return 0x0001;
    case 'b': return 0x0002;
    case 'x': return 0x0100;
    case 'y': return 0x0101;
    default: return 0;
  }
}

struct TRun {
  std::unique_ptr<TRecFile> file;
  std::vector<int> progress;
  bool done = false;
  std::vector<TAlarmEvent> events;
  std::vector<TAlarmTotal> totals;
  std::string error;

  // Set file before calling. The run is local, so its results are copied out before it is
  // destroyed. The assertion returns from this method only: after a timeout the caller goes on
  // with the earlier results.
  void Run(int lo, int hi) {
    TAlarmSummaryRun run(*file);
    done = false;
    run.Start(
        file->RowToTime(lo), file->RowToTime(hi), [this](int p) { progress.push_back(p); }, [this] { done = true; });
    ASSERT_TRUE(DefaultEventLoop().RunUntil([this] { return done; }, 60s));
    events = run.Events();
    totals = run.Totals();
    error = run.Error();
  }
};

// "A Alarm $0001 0-3 10.0", " open" after an open span's end row.
std::string Describe(const TRecFile& f, const TAlarmEvent& ev) {
  // Rounded, because dividing two times need not give an exact whole number.
  auto row = [&](TDateTime t) { return std::to_string(static_cast<int>(std::llround((t - T0()) / kOneSecond))); };
  const auto cells = AlarmEventCells(f, ev);
  return cells[0] + " " + cells[1] + " " + cells[2] + " " + row(ev.Start) + "-" + row(ev.End) +
         (ev.Open ? " open " : " ") + cells[6];
}

// A span ends at the first row after it, so "aaa" from row 0 is 0-3. With no later row in the
// range it ends at the last row and is open. The extreme is the value farthest from 50: rows 0 to
// 2 read 50, 80 and 10, giving 10.0.
TEST(AlarmSummary, SpansOfEveryKindAreListedWithTheirTimesAndExtremes) {
  const struct {
    const char* name;
    const char* a;  // statuses of channel A, row by row
    const char* b;
    int lo, hi;  // the rows of the range
    std::vector<std::string> events;
  } cases[] = {
      {"spans at the file's start and end",
       "aaa....aaa",
       "..........",
       0,
       9,
       {"A Alarm $0001 0-3 10.0", "A Alarm $0001 7-9 open 5.0"}},
      {"back-to-back spans of different kinds",
       "..aabbxx..",
       "..........",
       0,
       9,
       {"A Alarm $0001 2-4 10.0", "A Alarm $0002 4-6 70.0", "A Break $0100 6-8 -.--"}},
      {"a break with alarm bits is a break", "yy.", "...", 0, 2, {"A Break $0100 0-2 -.--"}},
      {"a break through the whole file", "..........", "xxxxxxxxxx", 0, 9, {"B Break $0100 0-9 open -.--"}},
      {"the range cuts a span at both ends", "aaaaaaaaaa", "..........", 3, 6, {"A Alarm $0001 3-6 open 95.0"}},
      {"events in order of start, then channel",
       ".aa..a....",
       ".a.bb.....",
       0,
       9,
       {"A Alarm $0001 1-3 10.0", "B Alarm $0001 1-2 20.0", "B Alarm $0002 3-5 30.0", "A Alarm $0001 5-6 45.0"}},
      {"one row in alarm", "....a.....", "..........", 0, 9, {"A Alarm $0001 4-5 70.0"}},
      {"no alarm at all", "..........", "..........", 0, 9, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFixtureSpec s = test::ToolSpec(static_cast<int>(std::strlen(c.a)));
    // B mirrors A around 50, so an extreme taken from the wrong channel shows: row 1 reads 80 on A
    // and 20 on B.
    s.value = [](int r, int ch) { return ch == 0 ? 50 + kPeak[r] : 50 - kPeak[r]; };
    const std::string a = c.a, b = c.b;
    // Captures a and b by reference and indexes both by row, so b must be as long as a, which sets
    // the row count.
    s.status = [&](int r, int ch) { return StatusOf((ch == 0 ? a : b)[static_cast<size_t>(r)]); };
    const test::TToolFile fx(hfkUHD, s);
    TRun t;
    t.file = fx.Open();
    t.Run(c.lo, c.hi);
    EXPECT_EQ(t.error, "");
    std::vector<std::string> got;
    for (const auto& ev : t.events) got.push_back(Describe(*t.file, ev));
    EXPECT_EQ(got, c.events);
  }
}

TEST(AlarmSummary, TotalsAndTextCountEachKindPerChannel) {
  TFixtureSpec s = test::ToolSpec(10);
  s.value = [](int r, int) { return 50 + kPeak[r]; };
  const std::string a = "aa.aaxx...", b = "....b.....";
  s.status = [&](int r, int ch) { return StatusOf((ch == 0 ? a : b)[static_cast<size_t>(r)]); };
  const test::TToolFile fx(hfkUHD, s);
  TRun t;
  t.file = fx.Open();
  t.Run(0, 9);
  ASSERT_EQ(t.totals.size(), 2u);
  // A is in alarm on rows 0-1 and 3-4: two spans of two seconds each. Its break on rows 5-6 counts
  // apart from them.
  EXPECT_EQ(t.totals[0].AlarmCount, 2);
  EXPECT_EQ(t.totals[0].AlarmSeconds, 4);
  EXPECT_EQ(t.totals[0].BreakCount, 1);
  EXPECT_EQ(t.totals[0].BreakSeconds, 2);
  EXPECT_EQ(t.totals[1].AlarmCount, 1);
  EXPECT_EQ(t.totals[1].AlarmSeconds, 1);
  EXPECT_EQ(AlarmSummaryText(*t.file, t.events, t.totals, "\n"),
            "Channel\tKind\tStatus\tStart Time\tEnd Time\tDuration(s)\tExtreme Value\tOpen\n"
            "A\tAlarm\t$0001\t2026-01-05 08:00:00.000\t2026-01-05 08:00:02.000\t2.000\t80.0\t\n"
            "A\tAlarm\t$0001\t2026-01-05 08:00:03.000\t2026-01-05 08:00:05.000\t2.000\t70.0\t\n"
            "B\tAlarm\t$0002\t2026-01-05 08:00:04.000\t2026-01-05 08:00:05.000\t1.000\t70.0\t\n"
            "A\tBreak\t$0100\t2026-01-05 08:00:05.000\t2026-01-05 08:00:07.000\t2.000\t-.--\t\n"
            "\n"
            "Channel\tAlarms\tAlarm Time(s)\tBreaks\tBreak Time(s)\n"
            "A\t2\t4.000\t1\t2.000\n"
            "B\t1\t1.000\t0\t0.000\n");
  ASSERT_FALSE(t.progress.empty());
  EXPECT_EQ(t.progress.back(), 100);
}

// NHD files store no status: the alarm bit comes from the channel's alarm band and
// the break from the raw break value, as the views see them.
TEST(AlarmSummary, NhdAlarmsComeFromTheAlarmBandAndBreaksFromTheBreakValue) {
  TFixtureSpec s = test::ToolSpec(10);
  s.names = {"T"};
  s.almL = 20;
  s.almH = 80;
  // Rows 1-2 lie above the band and rows 4-5 below it; both sides give $0001. Row 7 is a break
  // although its value here is 50. The alarm on row 9 has no later row to end it, so it starts and
  // ends there, open.
  const double v[10] = {50, 85, 90, 50, 10, 15, 50, 50, 50, 95};
  s.value = [&](int r, int) { return v[r]; };
  s.isBreak = [](int r, int) { return r == 7; };
  const test::TToolFile fx(hfkNHD, s);
  TRun t;
  t.file = fx.Open();
  t.Run(0, 9);
  std::vector<std::string> got;
  for (const auto& ev : t.events) got.push_back(Describe(*t.file, ev));
  EXPECT_EQ(got, (std::vector<std::string>{"T Alarm $0001 1-3 90.0", "T Alarm $0001 4-6 10.0", "T Break $0100 7-8 -.--",
                                           "T Alarm $0001 9-9 open 95.0"}));
}

TEST(AlarmSummary, StopEndsTheWalkAndAnUnreadableBlockIsAnError) {
  const int rows = 200000;
  TFixtureSpec s = test::ToolSpec(rows);
  s.status = [](int r, int) { return static_cast<uint16_t>(r % 7 == 0 ? 1 : 0); };
  {
    const test::TToolFile fx(hfkUHD, s);
    auto file = fx.Open();
    int finished = 0, late = 0;
    {
      TAlarmSummaryRun run(*file);
      run.Start(T0(), file->RowToTime(rows - 1), nullptr, [&] { ++finished; });
      // The loop has not run since Start, so the single done call comes from Stop itself.
      run.Stop();
      EXPECT_FALSE(run.Running());
      EXPECT_TRUE(run.Stopped());
      EXPECT_EQ(finished, 1);
      // This run is destroyed while still active. Its callbacks count in late, which outlives it,
      // and the loop is then run to show that none arrives.
      run.Start(
          T0(), file->RowToTime(rows - 1), [&](int) { ++late; }, [&] { ++late; });
    }
    DefaultEventLoop().RunFor(50ms);
    EXPECT_EQ(late, 0);
  }
  s.rows = 12000;
  const test::TToolFile fx(hfkUHD, s);
  // Damaged after writing and before opening. The walk must still reach its done callback, or Run
  // would time out, and must leave an error text.
  test::SpoilUhdRowTime(fx.path, 2, 5000);
  TRun t;
  t.file = fx.Open();
  t.Run(0, 11999);
  EXPECT_FALSE(t.error.empty());
}

}  // namespace
}  // namespace qor
