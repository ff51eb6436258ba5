#include "doc/find_replace.h"

#include <gtest/gtest.h>

#include "tool_fixtures.h"

namespace qor {
namespace {

using test::T0;
using test::TFixtureSpec;

// 100 rows: channel A holds the row number, channel B 100 minus it; row 50 of A is a break.
TFixtureSpec FindSpec() {
  TFixtureSpec s = test::ToolSpec(100);
  s.value = [](int r, int c) { return c == 0 ? r : 100.0 - r; };
  s.isBreak = [](int r, int c) { return r == 50 && c == 0; };
  return s;
}

struct FindFile {
  const test::TToolFile fx{hfkUHD, FindSpec()};
  std::unique_ptr<TRecFile> file = fx.Open();
};

TEST(Find, InputsAreCheckedWithTheirMessages) {
  FindFile f;
  TFindState st;
  const struct {
    const char *value, *tol, *message;
    TInputField field;
  } cases[] = {
      {"x", "0.05", "Please enter an float", TInputField::Value},
      {"", "0.05", "Please enter an float", TInputField::Value},
      {"5", "abc", "Please enter an float greater than zero", TInputField::Tolerance},
      {"5", "-0.1", "Please enter an float greater than zero", TInputField::Tolerance},
      {"5", "0", "", TInputField::None},
  };
  for (const auto& c : cases) {
    const TInputCheck r = st.InitFind(c.value, c.tol, 0, true, fsStartTime, 0, f.file->RowCount());
    EXPECT_EQ(r.Message, c.message) << c.value << " / " << c.tol;
    EXPECT_EQ(r.Field, c.field);
    EXPECT_EQ(st.CanNext(f.file->RowCount()), r.Ok);
  }
  EXPECT_EQ(FindChannelList(*f.file), (std::vector<std::string>{"All channels", "A", "B"}));
}

TEST(Find, ToleranceZeroMatchesExactValuesAndTheFirstChannelDecides) {
  FindFile f;
  TFindState st;
  const int rows = f.file->RowCount();
  // All channels, down from the start: 95 is first found in B (row 5), then in A (row 95).
  ASSERT_TRUE(st.InitFind("95", "0", 0, true, fsStartTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), 5);
  EXPECT_EQ(st.FindNext(*f.file), 95);
  EXPECT_EQ(st.FindNext(*f.file), -1);
  EXPECT_FALSE(st.CanNext(rows));
  EXPECT_EQ(TFindState::NotFoundMessage(), "Not found data!");

  // Tolerance 0 does not match 95.0000001; a tolerance around it does, inclusively.
  ASSERT_TRUE(st.InitFind("95.0000001", "0", 1, true, fsStartTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), -1);
  ASSERT_TRUE(st.InitFind("95.5", "0.5", 1, true, fsStartTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), 95);
  EXPECT_EQ(st.FindNext(*f.file), 96);

  // A break holds no value: A's row 50 is not found.
  ASSERT_TRUE(st.InitFind("50", "0", 1, true, fsStartTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), -1);
}

TEST(Find, UpFromTheStartTestsRowZeroOnly) {
  FindFile f;
  TFindState st;
  const int rows = f.file->RowCount();
  ASSERT_TRUE(st.InitFind("0", "0", 1, false, fsStartTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), 0);
  EXPECT_FALSE(st.CanNext(rows));
  ASSERT_TRUE(st.InitFind("7", "0", 1, false, fsStartTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), -1);
  // Up from the end and from the current row.
  ASSERT_TRUE(st.InitFind("7", "0", 1, false, fsEndTime, 0, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), 7);
  ASSERT_TRUE(st.InitFind("7", "2", 1, false, fsCurrentPosition, 20, rows).Ok);
  EXPECT_EQ(st.FindNext(*f.file), 9);
  EXPECT_TRUE(st.CanNext(rows));
  EXPECT_EQ(st.FindNext(*f.file), 8);
}

TEST(Replace, HighAndLowReplaceWriteTheLimitIntoTheFile) {
  for (const bool uhd : {false, true}) {
    SCOPED_TRACE(uhd ? "UHD" : "NHD");
    for (const bool low : {false, true}) {
      SCOPED_TRACE(low ? "low" : "high");
      TFixtureSpec s = test::ToolSpec(10);
      s.range = 200;
      // Channel B: 120, 80, 120, ... ; row 4 is a break.
      s.value = [](int r, int c) { return c == 0 ? 1.0 : (r % 2 ? 80.0 : 120.0); };
      s.isBreak = [](int r, int c) { return r == 4 && c == 1; };
      const test::TToolFile fx(uhd ? hfkUHD : hfkNHD, s);
      {
        auto f = fx.Open();
        // Rows 2..7 only.
        const int n = Replace(*f, 1, T0() + 2 * kOneSecond, T0() + 7 * kOneSecond, 100, low);
        EXPECT_EQ(n, low ? 3 : 2);  // low: 80 in rows 3, 5, 7; high: 120 in rows 2, 6
        EXPECT_EQ(ReplaceMessage(n), low ? "3 rows were found and replaced." : "2 rows were found and replaced.");
      }
      auto f = fx.Open();
      for (int r = 0; r < 10; ++r) {
        const bool inside = r >= 2 && r <= 7;
        std::string expect = r % 2 ? "80.0" : "120.0";
        if (inside && (low ? r % 2 == 1 : r % 2 == 0)) expect = "100.0";
        if (r == 4) expect = "-.--";
        EXPECT_EQ(f->GetCellz(r, 1), expect) << r;
        EXPECT_EQ(f->GetCellz(r, 0), "1.0") << r;
      }
    }
  }
}

// Replace writes the rows it finds together: the file holds exactly what a write per
// cell leaves, across blocks and runs of rows far apart, and a limit the channel's
// scale cannot hold changes nothing.
TEST(Replace, RowsWrittenTogetherEqualAWritePerCell) {
  for (const bool uhd : {false, true}) {
    SCOPED_TRACE(uhd ? "UHD" : "NHD");
    TFixtureSpec s = test::ToolSpec(5000);
    s.names = {"A", "B", "C"};
    s.range = 200;
    // B: 150 in a few scattered rows and long runs (some across a block boundary),
    // else 10; some of its 150s are breaks.
    auto high = [](int r) { return r % 997 == 3 || (r >= 1000 && r < 1100) || (r >= 2040 && r < 3500); };
    s.value = [high](int r, int c) { return c == 1 && high(r) ? 150.0 : 10.0 + c; };
    s.isBreak = [](int r, int c) { return c == 1 && r % 250 == 0; };
    const test::TToolFile fx(uhd ? hfkUHD : hfkNHD, s);
    const std::string reference = fx.File(uhd ? "ref.UHD" : "ref.NHD");
    test::WriteFileBytes(reference, [&] {
      const auto b = test::ReadFileBytes(fx.path);
      return std::string(b.begin(), b.end());
    }());
    int expected = 0;
    {
      auto ref = test::OpenRecFile(reference);
      for (int r = 0; r < 5000; ++r)
        if (high(r) && r % 250 != 0) {
          ref->WriteCell(r, 1, 100);
          ++expected;
        }
    }
    {
      auto f = fx.Open();
      EXPECT_EQ(Replace(*f, 1, f->StartTime(), f->EndTime(), 100, false), expected);
      // The cache holds the new values too.
      EXPECT_EQ(f->GetCellz(1050, 1), "100.0");
      EXPECT_EQ(f->GetCellz(1000, 1), "-.--");
    }
    EXPECT_EQ(test::ReadFileBytes(fx.path), test::ReadFileBytes(reference));
    if (!uhd) {
      // 500 lies beyond B's scale (0..200 in raw steps): refused, nothing written.
      auto f = fx.Open();
      EXPECT_THROW(Replace(*f, 1, f->StartTime(), f->EndTime(), 500, true), std::exception);
      f.reset();
      EXPECT_EQ(test::ReadFileBytes(fx.path), test::ReadFileBytes(reference));
    }
  }
}

}  // namespace
}  // namespace qor
