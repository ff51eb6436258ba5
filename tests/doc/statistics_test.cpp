/*
 * Runs TStatisticRun over record files built from a TFixtureSpec and checks the figures for each
 * channel, the report made from them, progress, stopping and read errors. Start takes the window
 * as times, so row numbers go through RowToTime first. A walk left to finish announces its end by
 * a callback while DefaultEventLoop runs, so a test has to pump that loop until its done flag is
 * set.
 */
#include "doc/statistics.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/dispatcher.h"
#include "tool_fixtures.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::T0;
using test::TFixtureSpec;

// Runs a statistic over [row lo, row hi] of the file and waits for the end.
struct StatRun {
  // Must be set before Run and stay open during it, since the run works on a reference to it.
  std::unique_ptr<TRecFile> file;
  std::vector<int> progress;
  bool done = false;

  std::vector<TChanStatistic> Run(int lo, int hi, int step, double loLimit, double hiLimit) {
    TStatisticRun run(*file);
    // Cleared because one StatRun may run twice; a flag left true would end the wait at once.
    done = false;
    run.Start(
        file->RowToTime(lo), file->RowToTime(hi), step, loLimit, hiLimit, [this](int p) { progress.push_back(p); },
        [this] { done = true; });
    // A walk that never ends fails here after 60 s instead of hanging. EXPECT is used because
    // ASSERT cannot leave a function that returns a value.
    EXPECT_TRUE(DefaultEventLoop().RunUntil([this] { return done; }, 60s));
    return run.Data();
  }
};

TEST(Statistics, OneRowWindowGivesThatValueForMinMaxAndAverage) {
  TFixtureSpec s = test::ToolSpec(10);
  s.value = [](int r, int c) { return r * 10.0 + c; };
  const test::TToolFile fx(hfkUHD, s);
  StatRun t;
  t.file = fx.Open();
  const auto d = t.Run(5, 5, 1, 0, 0);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].Num, 1);
  // Row 5 of channel 1 holds 5 * 10 + 1 = 51.
  EXPECT_EQ(d[1].Min, 51);
  EXPECT_EQ(d[1].Max, 51);
  EXPECT_EQ(d[1].Sum, 51);
}

TEST(Statistics, LimitsCountStrictlyAndBecomeSecondsOfIntervalTimesStep) {
  // Interval 2 s, step 5: rows 0, 5, 10, 15 are taken, each standing for 10 s.
  TFixtureSpec s = test::ToolSpec(20);
  s.interval = 2;
  s.point = 1;
  const double values[] = {10, 20, 30, 40};
  s.value = [&](int r, int) { return values[(r / 5) % 4]; };
  const test::TToolFile fx(hfkUHD, s);
  StatRun t;
  t.file = fx.Open();
  auto d = t.Run(0, 19, 5, 20, 30);  // 20 and 30 themselves count for neither
  EXPECT_EQ(d[0].Num, 4);
  EXPECT_EQ(d[0].Min, 10);
  EXPECT_EQ(d[0].Max, 40);
  // After the run Sum holds the mean: (10 + 20 + 30 + 40) / 4 = 25.
  EXPECT_EQ(d[0].Sum, 25);
  // Only 10 lies below 20 and only 40 above 30: one sample each, times 2 s, times step 5.
  EXPECT_EQ(d[0].LoCount, 10);
  EXPECT_EQ(d[0].HiCount, 10);
  // With both limits at 25 two samples lie on each side, so each time is 2 * 10 = 20 s.
  d = t.Run(0, 19, 5, 25, 25);
  EXPECT_EQ(d[0].LoCount, 20);
  EXPECT_EQ(d[0].HiCount, 20);
}

TEST(Statistics, AllBreakChannelShowsNoValuesAndNoTime) {
  TFixtureSpec s = test::ToolSpec(6);
  s.point = 2;
  // -50 is under the low limit of 1, so a break that was counted would show up as a low time and
  // as the minimum.
  s.value = [](int r, int c) { return c == 0 ? -50.0 : r + 0.5; };
  s.isBreak = [](int, int c) { return c == 0; };
  const test::TToolFile fx(hfkUHD, s);
  StatRun t;
  t.file = fx.Open();
  const auto d = t.Run(0, 5, 1, 1, 4);
  EXPECT_EQ(d[0].Num, 0);
  const TStatReport all = MakeStatReport(*t.file, d, {scMin, scMax, scAvg, scLoTime, scHiTime});
  EXPECT_EQ(all.Captions, (std::vector<std::string>{"Index", "Channel", "Min Value", "Max Value", "Avg Value",
                                                    "Lo Limit(s)", "Hi Limit(s)"}));
  EXPECT_EQ(all.Rows[0], (std::vector<std::string>{"1", "A", "-.--", "-.--", "-.--", "0", "0"}));
  // Channel B: 0.5 .. 5.5; 0.5 is below 1, 4.5 and 5.5 above 4.
  EXPECT_EQ(all.Rows[1], (std::vector<std::string>{"2", "B", "0.50", "5.50", "3.00", "1", "2"}));
  const TStatReport avg = MakeStatReport(*t.file, d, {scAvg});
  EXPECT_EQ(avg.Captions, (std::vector<std::string>{"Index", "Channel", "Avg Value"}));
  EXPECT_EQ(avg.Widths, (std::vector<int>{50, 100, 90}));
  EXPECT_EQ(avg.ToText(), "Index\tChannel\tAvg Value\r\n1\tA\t-.--\r\n2\tB\t3.00\r\n");
}

TEST(Statistics, ProgressIsPostedOnlyWhenTheRoundedPercentChanges) {
  const test::TToolFile fx(hfkNHD, test::ToolSpec(5000));
  StatRun t;
  t.file = fx.Open();
  t.Run(0, 4999, 1, 0, 0);
  ASSERT_FALSE(t.progress.empty());
  EXPECT_EQ(t.progress.back(), 100);
  // Strict growth means that no percent is sent twice, although 5000 rows give 50 rows to each
  // percent.
  for (size_t i = 1; i < t.progress.size(); ++i) EXPECT_GT(t.progress[i], t.progress[i - 1]);
  EXPECT_LE(t.progress.size(), 100u);
}

TEST(Statistics, StopEndsARunningWalkAndNothingArrivesLater) {
  const int rows = 200000;
  const test::TToolFile fx(hfkNHD, test::ToolSpec(rows));
  auto file = fx.Open();
  int finished = 0, late = 0;
  {
    TStatisticRun run(*file);
    run.Start(T0(), file->RowToTime(rows - 1), 1, 0, 0, nullptr, [&] { ++finished; });
    run.Stop();
    EXPECT_FALSE(run.Running());
    // Stop has already called the finish callback when it returns; the event loop has not run yet.
    EXPECT_EQ(finished, 1);
    // Freed while running: no callback afterwards.
    run.Start(
        T0(), file->RowToTime(rows - 1), 1, 0, 0, [&](int) { ++late; }, [&] { ++late; });
  }
  // Running the loop gives anything still queued by the freed run its chance to arrive; the
  // counters outlive the run for that reason.
  DefaultEventLoop().RunFor(50ms);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(finished, 1);
}

TEST(Statistics, RowsThatCannotBeReadAreReportedAsAnError) {
  const int rows = 12000;
  const test::TToolFile fx(hfkUHD, test::ToolSpec(rows));
  test::SpoilUhdRowTime(fx.path, 2, 5000);  // the ends of the file stay readable
  auto file = fx.Open();
  TStatisticRun run(*file);
  bool done = false;
  run.Start(T0(), file->RowToTime(rows - 1), 1, 0, 0, nullptr, [&] { done = true; });
  // The finish callback comes after a failed read too, and the cause is then found in Error().
  ASSERT_TRUE(DefaultEventLoop().RunUntil([&] { return done; }, 60s));
  EXPECT_FALSE(run.Error().empty());
}

TEST(Statistics, WindowPercentIsClampedAndRounded) {
  const TDateTime a = T0(), b = T0() + 200 * kOneSecond;
  EXPECT_EQ(WindowPercent(a, b, a - kOneSecond), 0);
  EXPECT_EQ(WindowPercent(a, b, a + kOneSecond), 0);  // 0.5 % rounds to even
  // 3 s of 200 s is 1.5 %, which rounds to the even 2.
  EXPECT_EQ(WindowPercent(a, b, a + 3 * kOneSecond), 2);
  EXPECT_EQ(WindowPercent(a, b, b), 100);
  // An empty window counts as complete; its length of zero gives no ratio.
  EXPECT_EQ(WindowPercent(a, a, a), 100);
}

}  // namespace
}  // namespace qor
