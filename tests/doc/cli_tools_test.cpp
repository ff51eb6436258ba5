// qor-cli merge, export, stats, find and replace, run as the user runs them, and the
// option checks these share with download.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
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
  // src/a.NHD and src/b.NHD of 5 rows each, b starting `gap` seconds after a.
  void MakeMergeSources(int gap) {
    ForceDirectories(dir.File("src"));
    TFixtureSpec s;
    s.start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
    s.rows = 5;
    test::MakeNhdFile(dir.File("src/a.NHD"), s);
    s.start += gap * kOneSecond;
    test::MakeNhdFile(dir.File("src/b.NHD"), s);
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
  // Nothing found: status 1, the message on stderr, nothing on stdout.
  r = Cli("find a.UHD --value 40 --tol 0 --up");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Not found data!\n");
  r = Cli("find a.UHD --value 40 --tol 0 --up --from-end --chan 0");
  EXPECT_EQ(r.out, "4\t2026-01-05 08:00:04.000\n");
  r = Cli("find a.UHD --value 4x");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Please enter an float\n");

  r = Cli("replace a.UHD --chan A --value 45 --from '2026-01-05 08:00:00' --to '2026-01-05 08:00:09'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "5 rows were found and replaced.\n");  // 50 to 90 in rows 5..9
  r = Cli("replace a.UHD --chan A --value 45 --from '2026-01-05 07:59:59' --to '2026-01-05 08:00:09'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Out of start time!\n");
  r = Cli("replace a.UHD --chan Z --value 45 --from '2026-01-05 08:00:00' --to '2026-01-05 08:00:09'");
  EXPECT_EQ(r.status, 2);
}

TEST_F(CliTools, StatsPrintsTheReportAsTsv) {
  test::TCliRun r = Cli("stats a.UHD --lo 20 --hi 50");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Index\tChannel\tMin Value\tMax Value\tAvg Value\tLo Limit(s)\tHi Limit(s)\n"
            "1\tA\t0.0\t90.0\t45.0\t2\t4\n"
            "2\tB\t50.0\t50.0\t50.0\t0\t0\n");
  r = Cli("stats a.UHD --step 0");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Please enter an integer greater than zero\n");
  r = Cli("stats a.UHD --lo abc");
  EXPECT_EQ(r.err, "Lower limit value input error!\n");
}

// The alarm summary as text (what Copy puts on the clipboard) and as JSON; a range
// without a span is "nothing found" and still prints the totals.
TEST_F(CliTools, AlarmsListsTheSpansAsTsvOrJson) {
  test::ScopedTimeZone tz("CST-8");
  TFixtureSpec s;
  s.start = EncodeDateTime(2026, 1, 5, 8, 0, 0);
  s.rows = 6;
  s.value = [](int r, int c) { return c == 0 ? 90.0 + r : 50.0; };
  s.status = [](int r, int c) { return static_cast<uint16_t>(c == 0 ? (r < 2 ? 0x0001 : 0) : (r >= 4 ? 0x0100 : 0)); };
  test::MakeUhdFile(dir.File("b.UHD"), s);
  test::TCliRun r = Cli("alarms b.UHD");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Channel\tKind\tStatus\tStart Time\tEnd Time\tDuration(s)\tExtreme Value\tOpen\n"
            "A\tAlarm\t$0001\t2026-01-05 08:00:00.000\t2026-01-05 08:00:02.000\t2.000\t91.0\t\n"
            "B\tBreak\t$0100\t2026-01-05 08:00:04.000\t2026-01-05 08:00:05.000\t1.000\t-.--\topen\n"
            "\n"
            "Channel\tAlarms\tAlarm Time(s)\tBreaks\tBreak Time(s)\n"
            "A\t1\t2.000\t0\t0.000\n"
            "B\t0\t0.000\t1\t1.000\n");
  r = Cli("alarms b.UHD --json --to '2026-01-05 08:00:01'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"events\":[{\"channel\":0,\"name\":\"A\",\"kind\":\"alarm\",\"status\":1,"
            "\"start\":\"2026-01-05T08:00:00.000+08:00\",\"end\":\"2026-01-05T08:00:01.000+08:00\","
            "\"seconds\":1,\"extreme\":91,\"open\":true}],"
            "\"totals\":[{\"channel\":0,\"name\":\"A\",\"alarms\":1,\"alarm_seconds\":1,\"breaks\":0,"
            "\"break_seconds\":0},{\"channel\":1,\"name\":\"B\",\"alarms\":0,\"alarm_seconds\":0,"
            "\"breaks\":0,\"break_seconds\":0}]}\n");
  r = Cli("alarms b.UHD --from '2026-01-05 08:00:02' --to '2026-01-05 08:00:03'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No alarm or break in the range.\n");
  EXPECT_NE(r.out.find("A\t0\t0.000\t0\t0.000\n"), std::string::npos) << r.out;
  const struct {
    const char* args;
    const char* err;
  } refused[] = {
      {"alarms b.UHD --from '2026-01-05 07:59:00'", "Out of start time!\n"},
      {"alarms b.UHD --to '2026-01-05 09:00:00'", "Out of end time!\n"},
      {"alarms b.UHD --bogus 1", "qor-cli: unknown option --bogus\n"},
      {"alarms", "qor-cli: usage: qor-cli alarms FILE [--from TIME] [--to TIME] [--json]\n"},
      {"alarms missing.UHD", "qor-cli: missing.UHD: no such file\n"},
  };
  for (const auto& c : refused) {
    r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

TEST_F(CliTools, ExportWritesTheWorkbookWithTheXlsExtension) {
  test::TCliRun r = Cli("export a.UHD --out out.txt --step 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Data exported\n");
  const auto wb = test::ReadWorkbook(dir.File("out.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].rows.size(), 6u);
  EXPECT_EQ(wb.sheets[0].rows[5][2].text, "80.0");
  r = Cli("export a.UHD --out out.xls --to '2026-01-05 09:00:00'");
  EXPECT_EQ(r.status, 2);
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
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Data exported\n");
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
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "qor-cli: --format: not xml, csv or xlsx: pdf\n");
  std::vector<std::string> files;
  ListFiles(out.Path(), "*o*", &files);
  EXPECT_TRUE(files.empty());
}

// A name as long as a file name may be is written, by every command that writes one,
// though its temporary and lock names carry more than the name itself.
TEST_F(CliTools, NamesAsLongAsANameMayBeAreWritten) {
  MakeMergeSources(5);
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
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "No more than one history files is found!\n");
  s.start += 10 * kOneSecond;
  test::MakeNhdFile(dir.File("src/b.NHD"), s);
  r = Cli("merge --dir src --kind nhd --out m.NHD");
  EXPECT_EQ(r.status, 0) << r.err;
  auto f = test::OpenRecFile(dir.File("m.NHD"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->RowCount(), 5 + 5 + 5);  // 5 break rows fill the gap of 6 s
  const auto merged = test::ReadFileBytes(dir.File("m.NHD"));
  r = Cli("merge --dir src --kind nhd --out m.NHD --before '2026-01-05 08:00:02'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qor-cli: m.NHD exists (--overwrite replaces it)\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("m.NHD")), merged);
  // A range that keeps no file: nothing found, nothing written.
  r = Cli("merge --dir src --kind nhd --out m2.NHD --before '2026-01-05 07:00:00'");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(FileExists(dir.File("m2.NHD")));
  // An empty file among the sources (an interrupted copy) stops the merge by name.
  test::WriteFileBytes(dir.File("src/c.NHD"), "");
  r = Cli("merge --dir src --kind nhd --out m3.NHD");
  EXPECT_EQ(r.status, 2);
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
  const std::string told =
      "qor-cli: cut.UHD: the header counts 10 rows, the file holds 7; the 3 rows missing are left out.\n";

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
  EXPECT_EQ(r.err, told + "Data exported\n");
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
  EXPECT_EQ(r.err,
            "qor-cli: big.NHD: the header counts 2147483647 rows, the file holds 3; the 2147483644 rows missing "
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
    EXPECT_EQ(r.status, 2) << c.args;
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
  EXPECT_EQ(zhReplace.err, "共查找替换5行数据。\n");
}

// The exit statuses: 0 done, 1 nothing found, 2 a usage error or failure; help
// on stdout when asked for, on stderr with status 2 when the command line is wrong.
TEST_F(CliTools, HelpVersionAndExitStatuses) {
  const struct {
    const char* args;
    int status;
    const char* out;  // what stdout starts with
    const char* err;  // what stderr holds somewhere
  } cases[] = {
      {"--help", 0, "usage: qor-cli COMMAND [ARGS]\n", ""},
      {"-h", 0, "usage: qor-cli COMMAND [ARGS]\n", ""},
      {"help", 0, "usage: qor-cli COMMAND [ARGS]\n", ""},
      {"--version", 0, "qor-cli (QOR) " QOR_VERSION "\n", ""},
      {"help dump", 0, "usage: qor-cli dump FILE ", ""},
      {"dump --help", 0, "usage: qor-cli dump FILE ", ""},
      {"export a.UHD --out x.csv --help", 0, "usage: qor-cli export FILE ", ""},
      {"", 2, "", "usage: qor-cli COMMAND [ARGS]\n"},
      {"nosuch", 2, "", "qor-cli: unknown command nosuch\n"},
      {"help nosuch", 2, "", "qor-cli: unknown command nosuch\n"},
      {"dump", 2, "", "qor-cli: usage: qor-cli dump FILE "},
      {"dump a.UHD --iso=yes", 2, "", "qor-cli: --iso takes no value\n"},
      {"dump a.UHD --step=", 2, "", "qor-cli: --step must be a whole number"},
      {"find a.UHD --value 12345", 1, "", "Not found data!\n"},
      {"find a.UHD --value=40 --tol=0", 0, "4\t2026-01-05 08:00:04.000\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const test::TCliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, std::strlen(c.out)), c.out) << r.out;
    if (*c.out == 0) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (*c.err == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // The summary lists every command; "help COMMAND" prints its synopsis and summary.
  const test::TCliRun all = Cli("--help");
  for (const char* name : {"info", "dump", "export", "merge", "stats", "find", "replace", "list", "download", "record",
                           "make-sample", "overview", "alarms"})
    EXPECT_NE(all.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  EXPECT_NE(all.out.find("Exit status: 0 done, 1 nothing found, 2 usage error or failure."), std::string::npos);
  // "--name=value" reads as "--name value".
  EXPECT_EQ(Cli("dump a.UHD --step=3 --from='2026-01-05 08:00:02'").out,
            Cli("dump a.UHD --step 3 --from '2026-01-05 08:00:02'").out);
}

// "-" is standard output: the data come whole on stdout, the message on stderr, and
// no file is made.
TEST_F(CliTools, DashWritesTheDataToStandardOutput) {
  test::TCliRun file = Cli("export a.UHD --out o.csv");
  ASSERT_EQ(file.status, 0) << file.err;
  const auto csv = test::ReadFileBytes(dir.File("o.csv"));
  for (const char* args : {"export a.UHD --format csv --out -", "export a.UHD --out -", "export a.UHD --out=-"}) {
    SCOPED_TRACE(args);
    const test::TCliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(csv.begin(), csv.end()));
    EXPECT_EQ(r.err, "Data exported\n");
  }
  // A workbook to stdout is the same file as the one written.
  ASSERT_EQ(Cli("export a.UHD --out w.xls").status, 0);
  const auto xls = test::ReadFileBytes(dir.File("w.xls"));
  EXPECT_EQ(Cli("export a.UHD --format xml --out -").out, std::string(xls.begin(), xls.end()));

  const test::TCliRun plain = Cli("dump a.UHD");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Cli("dump a.UHD --out -").out, plain.out);
  const test::TCliRun toFile = Cli("dump a.UHD --out d.csv");
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  const auto dumped = test::ReadFileBytes(dir.File("d.csv"));
  EXPECT_EQ(std::string(dumped.begin(), dumped.end()), plain.out);

  std::vector<std::string> files;
  ListFiles(dir.Path(), "-*", &files);
  EXPECT_TRUE(files.empty()) << files[0];
}

// Every command that writes a file refuses an existing one unless --overwrite, and
// then replaces it only with a complete file.
TEST_F(CliTools, EveryWritingCommandRefusesAnExistingFileUnlessOverwrite) {
  MakeMergeSources(10);
  const struct {
    const char* args;
    const char* target;
  } cases[] = {
      {"export a.UHD --out o.csv", "o.csv"},
      {"export a.UHD --out o.txt", "o.xls"},  // the name the export gives the file
      {"export a.UHD --out o.xlsx", "o.xlsx"},
      {"dump a.UHD --out d.csv", "d.csv"},
      {"make-sample s.UHD --kind uhd --channels 2 --rows 5 --interval 1", "s.UHD"},
      {"merge --dir src --kind nhd --out m.NHD", "m.NHD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    test::WriteFileBytes(dir.File(c.target), "earlier");
    test::TCliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("qor-cli: ") + c.target + " exists (--overwrite replaces it)\n");
    auto bytes = test::ReadFileBytes(dir.File(c.target));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier");

    r = Cli(std::string(c.args) + " --overwrite");
    EXPECT_EQ(r.status, 0) << r.err;
    bytes = test::ReadFileBytes(dir.File(c.target));
    EXPECT_GT(bytes.size(), 100u);
    std::vector<std::string> left;  // no temporary file stays behind
    ListFiles(dir.Path(), ".*", &left);
    EXPECT_TRUE(left.empty()) << left[0];
  }
  EXPECT_TRUE(test::OpenRecFile(dir.File("m.NHD")));
  EXPECT_TRUE(test::OpenRecFile(dir.File("s.UHD")));
}

// The messages follow LC_ALL, LC_MESSAGES and LANG; QOR_LANG comes first.
TEST_F(CliTools, MessagesFollowTheLocaleVariables) {
  const struct {
    const char* env;
    const char* message;
  } cases[] = {
      {"LANG=zh_CN.UTF-8", "未找到数据！"},
      {"LANG=C", "Not found data!"},
      {"LANG=de_DE.UTF-8", "Not found data!"},  // no catalogue: English
      {"LC_MESSAGES=zh_CN.UTF-8 LANG=C", "未找到数据！"},
      {"LC_ALL=C LC_MESSAGES=zh_CN.UTF-8", "Not found data!"},
      {"LANG=zh_CN.UTF-8 QOR_LANG=en", "Not found data!"},
      {"LANG=C QOR_LANG=zh_CN", "未找到数据！"},
  };
  for (const auto& c : cases) {
    const test::TCliRun r = test::RunCli("find a.UHD --value 12345", dir.Path(), c.env);
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.env;
  }
}

// The CSV export takes dump's options for other programs and writes the same
// cells: breaks as the text given, ISO times, each channel's status word.
TEST_F(CliTools, CsvExportTakesTheOptionsOfDump) {
  test::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  TFixtureSpec s;
  s.start = EncodeDateTime(2026, 7, 1, 12, 0, 0);
  s.rows = 4;
  s.isBreak = [](int r, int c) { return r == 2 && c == 1; };
  test::MakeUhdFile(dir.File("b.UHD"), s);
  const test::TCliRun exp = Cli("export b.UHD --out - --na '' --iso --status");
  ASSERT_EQ(exp.status, 0) << exp.err;
  const test::TCliRun dump = Cli("dump b.UHD --na '' --iso --status");
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::string csv = exp.out.substr(3);  // the byte-order mark
  csv.erase(std::remove(csv.begin(), csv.end(), '\r'), csv.end());
  const auto e = SplitString(csv, '\n');
  const auto d = SplitString(dump.out, '\n');
  ASSERT_EQ(e.size(), 6u);
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(e[0], "Index,Time,A(kPa),A status,B(kPa),B status");
  EXPECT_EQ(e[3], "3,2026-07-01T12:00:02.000+02:00,2.0,0,,256");
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(e[i].substr(e[i].find(',')), d[i].substr(d[i].find(','))) << i;
  // Not for the workbooks, whose cells are typed.
  const test::TCliRun xlsx = Cli("export b.UHD --out b.xlsx --iso");
  EXPECT_EQ(xlsx.status, 2);
  EXPECT_EQ(xlsx.err, "qor-cli: --na, --iso and --status are options of the CSV export\n");
  EXPECT_FALSE(FileExists(dir.File("b.xlsx")));
}

}  // namespace
}  // namespace qor
