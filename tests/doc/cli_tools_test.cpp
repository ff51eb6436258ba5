// qor-cli merge, export, stats, find and replace, run as the user runs them, and the
// option checks these share with download.
#include <gtest/gtest.h>
#include <sys/wait.h>


#include "core/paths.h"
#include "rec_fixtures.h"
#include "test_support.h"
#include "workbook_reader.h"

namespace qor {
namespace {

using test::TFixtureSpec;

class CliTools : public ::testing::Test {
 protected:
  void SetUp() override {
    TFixtureSpec s;
    s.start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
    s.rows = 10;
    s.range = 200;
    s.value = [](int r, int c) { return c == 0 ? r * 10.0 : 50.0; };
    test::MakeUhdFile(dir.File("a.UHD"), s);
  }
  test::TCliRun Cli(const std::string& args) {
    EXPECT_FALSE(test::BuildDir().empty()) << "run by CTest, which names the build folder";
    return test::RunCli(args, dir.Path());
  }
  test::TempDir dir;
};

TEST_F(CliTools, FindAndReplace) {
  test::TCliRun r = Cli("find a.UHD --value 40 --tol 0 --chan A");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4\t2026-01-05 08:00:04.000\n");
  r = Cli("find a.UHD --value 40 --tol 0 --up");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Not found data!\n");
  r = Cli("find a.UHD --value 40 --tol 0 --up --from-end --chan 0");
  EXPECT_EQ(r.out, "4\t2026-01-05 08:00:04.000\n");
  r = Cli("find a.UHD --value 4x");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Please enter an float\n");

  r = Cli("replace a.UHD --chan A --value 45 --from '2026-01-05 08:00:00' --to '2026-01-05 08:00:09'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "共查找替换5行数据。\n");  // 50 to 90 in rows 5..9
  r = Cli("replace a.UHD --chan A --value 45 --from '2026-01-05 07:59:59' --to '2026-01-05 08:00:09'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Out of start time!\n");
  r = Cli("replace a.UHD --chan Z --value 45 --from '2026-01-05 08:00:00' --to '2026-01-05 08:00:09'");
  EXPECT_EQ(r.status, 1);
}

TEST_F(CliTools, StatsPrintsTheReportAsTsv) {
  test::TCliRun r = Cli("stats a.UHD --lo 20 --hi 50");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Index\tChannel\tMin Value\tMax Value\tAvg Value\tLo Limit(s)\tHi Limit(s)\n"
            "1\tA\t0.0\t90.0\t45.0\t2\t4\n"
            "2\tB\t50.0\t50.0\t50.0\t0\t0\n");
  r = Cli("stats a.UHD --step 0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Please enter an integer greater than zero\n");
  r = Cli("stats a.UHD --lo abc");
  EXPECT_EQ(r.err, "Lower limit value input error!\n");
}

TEST_F(CliTools, ExportWritesTheWorkbookWithTheXlsExtension) {
  test::TCliRun r = Cli("export a.UHD --out out.txt --step 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Data exported\n");
  const auto wb = test::ReadWorkbook(dir.File("out.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].rows.size(), 6u);
  EXPECT_EQ(wb.sheets[0].rows[5][2].text, "80.0");
  r = Cli("export a.UHD --out out.xls --to '2026-01-05 09:00:00'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Out of end time!\n");
}

TEST_F(CliTools, MergeRefusesOnStderrAndMergesAFolder) {
  ForceDirectories(dir.File("src"));
  TFixtureSpec s;
  s.start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
  s.rows = 5;
  test::MakeNhdFile(dir.File("src/a.NHD"), s);
  test::TCliRun r = Cli("merge --dir src --kind nhd --out m.NHD");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No more than one history files is found!\n");
  s.start += 10 * kOneSecond;
  test::MakeNhdFile(dir.File("src/b.NHD"), s);
  r = Cli("merge --dir src --kind nhd --out m.NHD");
  EXPECT_EQ(r.status, 0) << r.err;
  auto f = test::OpenRecFile(dir.File("m.NHD"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->RowCount(), 5 + 5 + 5);  // 5 break rows fill the gap of 6 s
  r = Cli("merge --dir src --kind nhd --out m.NHD --before '2026-01-05 08:00:02'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Destation file is found, please rename it again!\n");
  r = Cli("merge --dir src --kind nhd --out m2.NHD --before '2026-01-05 07:00:00'");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(FileExists(dir.File("m2.NHD")));
}

// A file that does not open or an option that does not parse ends the command with
// one line naming it, before any work starts.
TEST_F(CliTools, RefusalsNameTheFileOrTheOption) {
  test::WriteFileBytes(dir.File("text.txt"), std::string(300, 'x'));
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"stats missing.UHD", "missing.UHD: no such file"},
      {"find text.txt --value 1", "text.txt: not an NHD or UHD record file"},
      {"export a.UHD --out o.xls --from nope", "--from: not a time: nope"},
      {"replace a.UHD --chan 0 --value 1 --from '2026-01-05 08:00:00' --to never", "--to: not a time: never"},
      {"merge --dir . --kind nhd --out m.NHD --after soon", "--after: not a time: soon"},
      {"stats a.UHD --bogus 1", "unknown option --bogus"},
      {"stats a.UHD --from", "--from needs a value"},
      // The time options of download are checked before the link is opened.
      {"download --tcp 127.0.0.1:9 --files 1 --dir d --from bad", "--from: not a time: bad"},
      {"download --tcp 127.0.0.1:9 --files 1 --dir d --to bad", "--to: not a time: bad"},
      // Beyond what the duration holds: refused, not wrapped round.
      {"record --tcp 127.0.0.1:9 --seconds 3153600000 --kind uhd --out r.UHD", "--seconds needs a duration"},
  };
  for (const auto& c : cases) {
    const test::TCliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, std::string("qor-cli: ") + c.message + "\n") << c.args;
  }
  EXPECT_FALSE(FileExists(dir.File("o.xls")));
  EXPECT_FALSE(FileExists(dir.File("m.NHD")));
}

}  // namespace
}  // namespace qor
