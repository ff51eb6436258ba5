// A window's own rows as envelopes per pixel column: every column against the rows
// whose ticks fall in it, for both kinds, and a reading given up half-way.
#include "record/row_envelope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/dispatcher.h"
#include "core/text.h"
#include "rec_fixtures.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

const TDateTime kStart = EncodeDateTime(2026, 1, 5, 8, 0, 0);

using RowEnvelopeTest = LoopRecordTest;

TFixtureSpec Spec(int rows) {
  TFixtureSpec s;
  s.start = kStart;
  s.rows = rows;
  s.names = {"A", "B", "C"};
  s.value = [](int r, int c) { return std::fmod(r * 0.37 + c * 11.0, 97.0); };
  // Channel 1 breaks now and then; channel 2 from row 2000 to 2399.
  s.isBreak = [](int r, int c) { return (c == 1 && r % 97 == 5) || (c == 2 && r >= 2000 && r < 2400); };
  return s;
}

}  // namespace

// Rows 1000 to 3999 of a 5000-row file in 7 columns (no whole number of rows per
// column): each column holds exactly the rows whose ticks lie in it, with their
// extremes and breaks; the rows outside the window are left out; the notifications
// come on the main thread and end with the finished one.
TEST_F(RowEnvelopeTest, EachColumnHoldsTheExtremesOfItsRows) {
  for (const char* kind : {"NHD", "UHD"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.File(std::string("f.") + kind);
    if (std::string(kind) == "NHD")
      MakeNhdFile(path, Spec(5000));
    else
      MakeUhdFile(path, Spec(5000));
    auto f = OpenRecFile(path);
    const TDateTime lo = f->RowTime(1000), hi = f->RowTime(3999);
    constexpr int kColumns = 7;
    TRowEnvelope env(*f, lo, hi, kColumns);
    bool finished = false;
    int notes = 0;
    env.Start([&](int aCode, int) {
      ++notes;
      finished = finished || aCode == kProgressFinished;
    });
    ASSERT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(120)));
    EXPECT_TRUE(env.Finished());
    EXPECT_EQ(env.ErrorMessage(), "");
    EXPECT_GT(notes, 1);
    EXPECT_EQ(env.RowsSeen(), 3000);
    for (int c = 0; c < f->ChanNum(); ++c) {
      std::vector<TRecOverview::TEnvColumn> out;
      env.Envelope(c, out);
      ASSERT_EQ(int(out.size()), kColumns);
      std::vector<TRecOverview::TEnvColumn> want(kColumns);
      for (int r = 1000; r <= 3999; ++r) {
        const int col = std::min(kColumns - 1, int(std::floor((f->RowTime(r) - lo) / (hi - lo) * kColumns)));
        const TChPointU pt = *f->GetChPts(r, c);
        want[static_cast<size_t>(col)].Cell.Add(pt.Value, pt.status);
        ++want[static_cast<size_t>(col)].Rows;
      }
      for (int k = 0; k < kColumns; ++k) {
        SCOPED_TRACE(Format("channel %d column %d", c, k));
        EXPECT_EQ(out[static_cast<size_t>(k)].Rows, want[static_cast<size_t>(k)].Rows);
        EXPECT_GT(out[static_cast<size_t>(k)].Rows, 400);
        EXPECT_EQ(out[static_cast<size_t>(k)].Cell.Min, want[static_cast<size_t>(k)].Cell.Min);
        EXPECT_EQ(out[static_cast<size_t>(k)].Cell.Max, want[static_cast<size_t>(k)].Cell.Max);
        EXPECT_EQ(out[static_cast<size_t>(k)].Cell.Breaks, want[static_cast<size_t>(k)].Cell.Breaks);
      }
    }
    // A channel the file does not have is empty.
    std::vector<TRecOverview::TEnvColumn> none;
    env.Envelope(f->ChanNum(), none);
    ASSERT_EQ(int(none.size()), kColumns);
    EXPECT_EQ(none[0].Rows, 0);
  }
}

// A reading freed before its end stops its worker; none of its notifications
// reaches the owner afterwards.
TEST_F(RowEnvelopeTest, AReadingFreedHalfWayIsHeardNoMore) {
  const std::string path = dir.File("big.UHD");
  MakeUhdFile(path, Spec(200000));
  auto f = OpenRecFile(path);
  int notes = 0;
  {
    TRowEnvelope env(*f, f->StartTime(), f->EndTime(), 100);
    env.Start([&](int, int) { ++notes; });
  }
  loop.RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(notes, 0);
}
