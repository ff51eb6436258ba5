// qor-cli merge, export, stats, find and replace, run as the user runs them, and the
// option checks these share with download.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>


#include "core/paths.h"
#include "doc/export_writer.h"
#include "rec_fixtures.h"
#include "test_support.h"
#include "workbook_reader.h"

namespace qor {
namespace {

using test::TFixtureSpec;

std::vector<std::string> SplitString(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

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
  EXPECT_EQ(r.out, "5 rows were found and replaced.\n");  // 50 to 90 in rows 5..9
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

TEST_F(CliTools, ExportFormatFromTheOptionOrTheExtension) {
  const struct {
    const char* args;
    const char* written;  // the one file the export leaves
    TExportFormat format;
  } cases[] = {
      {"--out o.csv", "o.csv", efCsv},
      {"--out o.XLSX", "o.xlsx", efXlsx},
      {"--out o.txt", "o.xls", efXml},
      {"--out o.txt --format csv", "o.csv", efCsv},
      {"--out o.xls --format xlsx", "o.xlsx", efXlsx},
      {"--out o.csv --format XML", "o.xls", efXml},
  };
  const test::TCliRun dump = Cli("dump a.UHD");
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::vector<std::vector<std::string>> dumped;  // header and 10 rows of 4 fields
  for (const std::string& line : SplitString(dump.out, '\n')) {
    if (!line.empty()) dumped.push_back(SplitString(line, ','));
  }
  ASSERT_EQ(dumped.size(), 11u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    test::TempDir out;
    test::TCliRun run = test::RunCli("export '" + dir.File("a.UHD") + "' " + c.args, out.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Data exported\n");
    std::vector<std::string> files;
    ListFiles(out.Path(), "o*", &files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ExtractFileName(files[0]), c.written);
    const test::TWorkbook wb = c.format == efCsv    ? test::ReadCsv(files[0])
                               : c.format == efXlsx ? test::ReadXlsx(files[0])
                                                    : test::ReadWorkbook(files[0]);
    ASSERT_TRUE(wb.wellFormed) << wb.error;
    ASSERT_EQ(wb.sheets.size(), 1u);
    // Every value cell is the text `dump` prints for that row and channel.
    const auto& rows = wb.sheets[0].rows;
    ASSERT_EQ(rows.size(), dumped.size());
    for (size_t i = 1; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 4u);
      EXPECT_EQ(rows[i][2].text, dumped[i][2]) << i;
      EXPECT_EQ(rows[i][3].text, dumped[i][3]) << i;
      EXPECT_EQ(rows[i][1].text.substr(0, 10), dumped[i][1].substr(0, 10)) << i;
    }
  }
  // A format that is none of the three: an error and no file.
  test::TempDir out;
  const test::TCliRun bad = test::RunCli("export '" + dir.File("a.UHD") + "' --out o.csv --format pdf", out.Path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "qor-cli: --format: not xml, csv or xlsx: pdf\n");
  std::vector<std::string> files;
  ListFiles(out.Path(), "*o*", &files);
  EXPECT_TRUE(files.empty());
}

// A name as long as a file name may be is written, by every command that writes one,
// though its temporary and lock names carry more than the name itself.
TEST_F(CliTools, NamesAsLongAsANameMayBeAreWritten) {
  ForceDirectories(dir.File("src"));
  TFixtureSpec s;
  s.start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
  s.rows = 5;
  test::MakeNhdFile(dir.File("src/a.NHD"), s);
  s.start += 5 * kOneSecond;
  test::MakeNhdFile(dir.File("src/b.NHD"), s);
  const std::string stem(251, 'L');
  const struct {
    std::string args, out;
  } cases[] = {{"export a.UHD --format csv --out " + stem + ".csv", stem + ".csv"},
               {"export a.UHD --out " + stem + ".xls", stem + ".xls"},
               {"merge --dir src --kind nhd --out " + stem + ".NHD", stem + ".NHD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 40));
    ASSERT_EQ(c.out.size(), 255u);
    const test::TCliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(FileExists(dir.File(c.out)));
  }
  auto merged = test::OpenRecFile(dir.File(stem + ".NHD"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->RowCount(), 10);
  // Nothing but what was asked for is left beside them.
  std::vector<std::string> left;
  ListFiles(dir.Path(), ".*", &left);
  EXPECT_TRUE(left.empty()) << left.front();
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
  // An empty file among the sources (an interrupted copy) stops the merge by name.
  test::WriteFileBytes(dir.File("src/c.NHD"), "");
  r = Cli("merge --dir src --kind nhd --out m3.NHD");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The Record Interval is different, action is stopped!\nsrc/a.NHD\nsrc/c.NHD\n");
  EXPECT_FALSE(FileExists(dir.File("m3.NHD")));
}

// A cut copy (7 whole rows and part of the eighth of a file that counts 10): every
// tool reads the whole rows present, and says once what is missing.
TEST_F(CliTools, ToolsReadTheWholeRowsOfACutFile) {
  auto bytes = test::ReadFileBytes(dir.File("a.UHD"));
  ASSERT_EQ(bytes.size(), 256u + 2 * 160 + 10 * 30);
  bytes.resize(256 + 2 * 160 + 7 * 30 + 12);
  test::WriteFileBytes(dir.File("cut.UHD"), std::string(bytes.begin(), bytes.end()));
  const std::string told = "qor-cli: cut.UHD: the header counts 10 rows, the file holds 7; the 3 rows missing are left out.\n";

  test::TCliRun r = Cli("dump cut.UHD");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, told);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 7);
  EXPECT_NE(r.out.find("\n6,2026-01-05 08:00:06.000,60.0,50.0\n"), std::string::npos) << r.out;

  r = Cli("stats cut.UHD --lo 20 --hi 50");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, told);
  EXPECT_EQ(r.out,
            "Index\tChannel\tMin Value\tMax Value\tAvg Value\tLo Limit(s)\tHi Limit(s)\n"
            "1\tA\t0.0\t60.0\t30.0\t2\t1\n"
            "2\tB\t50.0\t50.0\t50.0\t0\t0\n");

  r = Cli("export cut.UHD --out cut.xls");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, told);
  const auto wb = test::ReadWorkbook(dir.File("cut.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  ASSERT_EQ(wb.sheets.at(0).rows.size(), 8u);
  EXPECT_EQ(wb.sheets[0].rows[7][2].text, "60.0");
}

// A 2 KB file whose header counts 2^31 - 1 rows: only its rows are read, at once.
TEST_F(CliTools, AHeaderCountingMillionsOfRowsInAShortFileReadsWhatItHolds) {
  TFixtureSpec s;
  s.start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
  s.rows = 3;
  test::MakeNhdFile(dir.File("big.NHD"), s);
  auto bytes = test::ReadFileBytes(dir.File("big.NHD"));
  ASSERT_LT(bytes.size(), 2048u);
  for (int i = 0; i < 4; ++i) bytes[128 + 12 + i] = i == 3 ? 0x7F : 0xFF;  // RecCount := 2^31 - 1
  test::WriteFileBytes(dir.File("big.NHD"), std::string(bytes.begin(), bytes.end()));
  const test::TCliRun r = Cli("dump big.NHD");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "qor-cli: big.NHD: the header counts 2147483647 rows, the file holds 3; the 2147483644 rows missing "
                   "are left out.\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 3);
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

  // In Chinese when asked, run from the build folder as from an installed one.
  ::setenv("QOR_LANG", "zh_CN", 1);
  const test::TCliRun zh = Cli("stats missing.UHD");
  // The replace summary is a text of the catalogue as well, Chinese only there.
  const test::TCliRun zhReplace =
      Cli("replace a.UHD --chan A --value 45 --from '2026-01-05 08:00:00' --to '2026-01-05 08:00:09'");
  ::unsetenv("QOR_LANG");
  EXPECT_EQ(zh.err, "qor-cli: missing.UHD：文件不存在\n");
  EXPECT_EQ(zhReplace.out, "共查找替换5行数据。\n");
}

}  // namespace
}  // namespace qor
