// qor-cli info, dump and make-sample, run as the user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "record/sample_file.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

// Runs the commands on files in the fixture's directory and compares exit status, output and error
// text with expectations worked out in the test. Where sample values matter, make-sample writes
// the file and a TSampleGenerator with matching settings supplies the expected cells, so the
// generator has to give the same points for the same settings in both processes. Other tests cover
// time windows and steps, CSV quoting, exact error messages, time zone offsets and a write that
// fails halfway. ReadText loads an exported CSV as one string for the window test.
std::string ReadText(const std::string& file) {
  const auto b = ReadFileBytes(file);
  return std::string(b.begin(), b.end());
}

}  // namespace

// A sample written by make-sample reads back through info and dump with exactly
// the values the generator wrote, for each kind and raw-scale version.
TEST_F(CliTest, SampleReadsBackThroughInfoAndDump) {
  struct {
    const char* kind;
    int version;
    THistFileKind k;
  } kinds[] = {{"nhd", 1, hfkNHD}, {"nhd", 0, hfkNHD}, {"uhd", 0, hfkUHD}};
  for (const auto& kind : kinds) {
    // The name has no extension, so the kind that info reports cannot have been taken from the
    // file name.
    const std::string file = dir.File(Format("sample_%s%d", kind.kind, kind.version));
    TCliRun r =
        Cli("make-sample " + Q(file) + " --kind " + kind.kind + " --channels 7 --rows 2500 --interval 3 --version " +
            std::to_string(kind.version) + " --start '2025-12-31 23:00:00'");
    ASSERT_EQ(r.status, 0) << r.err;

    // These fields must mirror the make-sample options above; a difference in any that shapes the
    // data would show up as wrong cells, not as a failed command.
    TSampleSpec spec;
    spec.Kind = kind.k;
    spec.Version = kind.version;
    spec.Channels = 7;
    spec.Rows = 2500;
    spec.Interval = 3;
    spec.Start = EncodeDateTime(2025, 12, 31, 23, 0, 0);
    const TSampleGenerator gen(spec);

    r = Cli("info " + Q(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& j = r.out;
    // The end is the time of the last row, not one interval past it: 2499 * 3 s = 7497 s, or
    // 2:04:57 after 23:00:00, which falls in the next year.
    EXPECT_NE(j.find(Format("{\"kind\":\"%s\",\"product\":\"QOR Sample\",\"device\":\"SIM-01\",\"unitType\":1,"
                            "\"chanNum\":7,\"interval\":3,\"version\":%d,\"start\":\"2025-12-31 23:00:00.000\","
                            "\"end\":\"2026-01-01 01:04:57.000\",\"rows\":2500,\"channels\":[",
                            kind.k == hfkUHD ? "UHD" : "NHD", kind.k == hfkUHD ? 0 : kind.version)),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("{\"index\":1,\"code\":\"0001\",\"name\":\"\xE6\xB6\xB2\xE4\xBD\x8D LT-102\",\"unit\":\"kPa\","
                     "\"sType\":2,\"point\":1,\"low\":-50,\"range\":150,\"almL\":-40,\"almH\":120,\"almLL\":-45,"
                     "\"almHH\":140,\"visible\":true,\"axis\":0,\"lineX\":2,\"color\":\"#00A000\"}"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"index\":6,\"code\":\"0006\",\"name\":\"CH07 Temperature\",\"unit\":\"\xE2\x84\x83\""),
              std::string::npos);
    EXPECT_NE(j.find("\"almLL\":0.5,\"almHH\":9.5,\"visible\":true,\"axis\":1"), std::string::npos);
    EXPECT_NE(j.find("\"visible\":false"), std::string::npos);

    r = Cli("dump " + Q(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2501u);
    EXPECT_EQ(lines[0],
              "index,time,CH01 Temperature,\xE6\xB6\xB2\xE4\xBD\x8D LT-102,CH03 Pressure,CH04 Temperature,CH05 Level,"
              "CH06 Pressure,CH07 Temperature");
    // Decimals repeat every three channels, as the channel types do: the third and sixth, both
    // pressures, show 3 places and the others 1.
    const int decimals[] = {1, 1, 3};
    int breaks = 0;
    int alarms = 0;
    for (int row = 0; row < 2500; ++row) {
      std::string expected = std::to_string(row) + "," + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", gen.RowTime(row));
      for (int c = 0; c < 7; ++c) {
        const TChPointU pt = gen.Point(row, c);
        expected += ",";
        // The status bits decide whether a cell is a break; the point's Value is then ignored.
        expected += (pt.status & kBreakMask) ? "-.--" : FormatFixed(pt.Value, decimals[c % 3]);
        breaks += (pt.status & kBreakMask) ? 1 : 0;
        alarms += (pt.status & kAlarmMask) ? 1 : 0;
      }
      ASSERT_EQ(lines[row + 1], expected) << kind.kind << kind.version;
    }
    // These counts keep the comparison from passing on data without any alarm or break. For NHD
    // version 0 the number of breaks is left unchecked.
    EXPECT_GT(alarms, 100);
    if (kind.version == 1 || kind.k == hfkUHD) {
      EXPECT_GT(breaks, 50);
    }
  }
}

TEST_F(CliTest, DumpSelectsRowsByTimeAndStep) {
  for (const char* kind : {"nhd", "uhd"}) {
    const std::string file = dir.File(std::string("sel.") + kind);
    ASSERT_EQ(Cli("make-sample " + Q(file) + " --kind " + kind +
                  " --channels 2 --rows 3000 --interval 5 --start '2026-01-05 08:00:00'")
                  .status,
              0);
    // Neither end needs to be a row's time: 62 s rounds up to row 13 at 65 s, while 200 s is
    // exactly row 40. The step counts from the first selected row, not from row 0, giving 13, 17,
    // 21, 25, 29, 33 and 37; the next, 41, is past the window.
    TCliRun r = Cli("dump " + Q(file) + " --from '2026-01-05 08:01:02' --to '2026-01-05 08:03:20' --step 4");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    // Rows at 08:01:05 (13) to 08:03:20 (40), every fourth.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[1].substr(0, 27), "13,2026-01-05 08:01:05.000,");
    EXPECT_EQ(lines[7].substr(0, 27), "37,2026-01-05 08:03:05.000,");
    // A window wholly before the first row selects nothing, which still prints the header.
    r = Cli("dump " + Q(file) + " --from '2026-01-05 07:00:00' --to '2026-01-05 07:30:00'");
    EXPECT_EQ(Lines(r.out).size(), 1u);  // only the header
    // Without --to the window runs to the end of the file. Noon is 14400 s after the start, so the
    // first row is 14400 / 5 = 2880 and 120 rows remain.
    r = Cli("dump " + Q(file) + " --from '2026-01-05 12:00:00'");
    lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u + 3000 - 2880);
    EXPECT_EQ(lines[1].substr(0, 5), "2880,");
  }
}

// Windows whose ends are the times of rows hold both of those rows, in dump as in
// export, on ends that land anywhere in the file.
TEST_F(CliTest, DumpAndExportHoldTheRowsOnTheWindowEnds) {
  for (const char* kind : {"nhd", "uhd"}) {
    const std::string file = dir.File(std::string("ends.") + kind);
    ASSERT_EQ(Cli("make-sample " + Q(file) + " --kind " + kind +
                  " --channels 1 --rows 200 --interval 1 --start '2026-01-05 08:00:00'")
                  .status,
              0);
    const TDateTime t0 = EncodeDateTime(2026, 1, 5, 8, 0, 0);
    // Gives a row's time in whole seconds, the form used both for the options and for checking the
    // exported times.
    const auto at = [&](int row) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", t0 + row * kOneSecond); };
    const struct {
      int a, b;
    } windows[] = {{0, 2}, {1, 7}, {3, 10}, {17, 29}, {30, 31}, {46, 58}, {61, 70}, {83, 99}, {100, 133}, {150, 199}};
    for (const auto& w : windows) {
      const std::string range = " --from " + Q(at(w.a)) + " --to " + Q(at(w.b));
      TCliRun r = Cli("dump " + Q(file) + range);
      ASSERT_EQ(r.status, 0) << r.err;
      const auto lines = Lines(r.out);
      // Both ends count: rows 17 to 29 are 13 rows, so 14 lines with the header. Losing either end
      // row makes the count one short.
      ASSERT_EQ(lines.size(), 1u + w.b - w.a + 1) << kind << range;
      EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), std::to_string(w.a)) << kind << range;
      EXPECT_EQ(lines.back().substr(0, lines.back().find(',')), std::to_string(w.b)) << kind << range;
      // Each window starts at a different row, so kind and w.a give every export a file of its
      // own.
      const std::string csv = dir.File(Format("ends_%s_%d.csv", kind, w.a));
      r = Cli("export " + Q(file) + " --out " + Q(csv) + range);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> times;  // "index,time,values" after the heading
      for (const std::string& line : Lines(ReadText(csv))) {
        const size_t comma = line.find(',');
        // Data lines are told from heading lines by a second field that starts with the year. The
        // 19 characters kept are the date and time to the second, which is what at() returns.
        if (comma != std::string::npos && line.compare(comma + 1, 5, "2026-") == 0)
          times.push_back(line.substr(comma + 1, 19));
      }
      // This has to stop the test on a mismatch, since front() and back() below need a vector that
      // is not empty.
      ASSERT_EQ(times.size(), static_cast<size_t>(w.b - w.a + 1)) << kind << range;
      EXPECT_EQ(times.front(), at(w.a));
      EXPECT_EQ(times.back(), at(w.b));
    }
  }
}

TEST_F(CliTest, CsvQuotesNamesWithCommasAndQuotes) {
  const std::string file = dir.File("quoted.UHD");
  {
    // The inner block ends f's scope before dump is run on the file.
    auto f =
        CreateFile<TUhdFile>(file, {MakeChan("Flow, total", 0, 1000, 0, 1000), MakeChan("5\" pipe", 0, 1000, 0, 1000)},
                             1, EncodeDateTime(2026, 1, 5));
    PutRow(*f, 0, EncodeDateTime(2026, 1, 5), {1.0, 2.0});
  }
  const TCliRun r = Cli("dump " + Q(file));
  ASSERT_EQ(r.status, 0) << r.err;
  // A name holding a comma or a quote is wrapped in quotes, and a quote inside it is doubled, so
  // 5" pipe becomes "5"" pipe".
  EXPECT_EQ(Lines(r.out)[0], "index,time,\"Flow, total\",\"5\"\" pipe\"");
  EXPECT_EQ(Lines(r.out)[1], "0,2026-01-05 00:00:00.000,1.0,2.0");
}

TEST_F(CliTest, UnreadableFilesFailWithOneLine) {
  WriteFileBytes(dir.File("text.txt"), std::string(300, 'x'));
  WriteFileBytes(dir.File("short.NHD"), std::string(600, '\0'));
  // Each message is matched in full. The option cases for info and dump name short.NHD, which
  // cannot be read either, so they also require that options are checked before the file's
  // content: --step 0 has to be reported, not the short header.
  const struct {
    std::string args, message;
  } cases[] = {{"info " + Q(dir.File("missing.NHD")), dir.File("missing.NHD") + ": no such file"},
               {"dump " + Q(dir.File("text.txt")), dir.File("text.txt") + ": not an NHD or UHD record file"},
               {"info " + Q(dir.File("short.NHD")), dir.File("short.NHD") + ": too short to hold a record header"},
               {"dump " + Q(dir.File("short.NHD")) + " --step 0", "--step must be a whole number from 1 to 2147483647"},
               {"dump " + Q(dir.File("short.NHD")) + " --from yesterday", "--from: not a time: yesterday"},
               {"make-sample " + Q(dir.File("x.NHD")) + " --kind abc --channels 2 --rows 1 --interval 1",
                "--kind must be nhd or uhd"},
               {"make-sample " + Q(dir.File("x.NHD")) + " --kind nhd --channels 146 --rows 1 --interval 1",
                "--channels must be a whole number from 1 to 145"},
               {"make-sample " + Q(dir.File("x.NHD")) + " --kind nhd --channels 2 --rows 1 --interval 1 --start soon",
                "--start: not a time: soon"},
               {"info " + Q(dir.File("short.NHD")) + " --bogus 1", "unknown option --bogus"},
               {"dump " + Q(dir.File("short.NHD")) + " --step", "--step needs a value"}};
  for (const auto& c : cases) {
    const TCliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(r.out.empty()) << c.args;
    EXPECT_EQ(r.err, "qor-cli: " + c.message + "\n") << c.args;
  }
  // A failed info must not create the file it looked for, and a refused make-sample must not leave
  // an output file.
  EXPECT_FALSE(FileExists(dir.File("missing.NHD")));
  EXPECT_FALSE(FileExists(dir.File("x.NHD")));
}

// dump for other programs: breaks as the text asked for (empty fields), units in
// the header, ISO 8601 times with the zone's offset on either side of a change to
// summer time, and each channel's status word after its value.
TEST_F(CliTest, DumpForOtherPrograms) {
  // A POSIX zone rule: one hour ahead of UTC, two from the last Sunday of March to the last Sunday
  // of October. Fixing it here, before any command runs, keeps the expected offsets independent of
  // the machine's zone.
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::string file = dir.File("m.UHD");
  ASSERT_EQ(Cli("make-sample " + Q(file) +
                " --kind uhd --channels 4 --rows 400 --interval 3600 --start "
                "'2026-03-28 22:00:00'")
                .status,
            0);
  TSampleSpec spec;
  spec.Kind = hfkUHD;
  spec.Version = 1;
  spec.Channels = 4;
  spec.Rows = 400;
  spec.Interval = 3600;
  spec.Start = EncodeDateTime(2026, 3, 28, 22, 0, 0);
  const TSampleGenerator gen(spec);

  // The shell quotes around the value matter: with the empty text the command still receives an
  // argument after --na, an empty one.
  for (const char* na : {"", "NA", "n,a"}) {
    SCOPED_TRACE(na);
    const TCliRun r = Cli("dump " + Q(file) + " --na '" + na + "' --units --iso --status");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(
        lines[0],
        "index,time,CH01 Temperature(\xE2\x84\x83),CH01 Temperature status,\xE6\xB6\xB2\xE4\xBD\x8D LT-102(kPa),"
        "\xE6\xB6\xB2\xE4\xBD\x8D LT-102 status,CH03 Pressure(MPa),CH03 Pressure status,CH04 Temperature(\xE2\x84\x83),"
        "CH04 Temperature status");
    // 01:00 is winter time, 03:00 (the clock went from 02:00 to 03:00) summer time.
    EXPECT_EQ(lines[1].substr(0, 32), "0,2026-03-28T22:00:00.000+01:00,");
    // Rows advance by wall clock, so row 3 is 01:00 and row 5 is 03:00 with no row left out. Row 4
    // falls on 02:00, an hour the clock skips that night, and its printed time is not checked.
    EXPECT_EQ(lines[4].substr(0, 32), "3,2026-03-29T01:00:00.000+01:00,");
    EXPECT_EQ(lines[6].substr(0, 32), "5,2026-03-29T03:00:00.000+02:00,");
    int breaks = 0, alarms = 0;
    const int decimals[] = {1, 1, 3, 1};
    for (int row = 0; row < 400; ++row) {
      // Finds the second comma, the one after the time. The comparison starts at that comma, which
      // is why expected puts a comma before each value.
      const size_t firstValue = lines[row + 1].find(',', lines[row + 1].find(',') + 1);
      std::string expected;
      for (int c = 0; c < 4; ++c) {
        const TChPointU pt = gen.Point(row, c);
        expected += ",";
        // A break's text is a CSV field like any other: quoted when it holds a comma.
        const std::string naField = std::string(na) == "n,a" ? "\"n,a\"" : std::string(na);
        expected += (pt.status & kBreakMask) ? naField : FormatFixed(pt.Value, decimals[c]);
        // The whole status word is expected as a decimal number, not just the break and alarm
        // bits, and it is written for breaks too.
        expected += "," + std::to_string(pt.status);
        breaks += (pt.status & kBreakMask) ? 1 : 0;
        alarms += (pt.status & kAlarmMask) ? 1 : 0;
      }
      ASSERT_EQ(lines[row + 1].substr(firstValue), expected) << row;
    }
    EXPECT_GT(breaks, 0);
    EXPECT_GT(alarms, 0);
  }
  // Without the options a dump is as it always was.
  const auto plain = Lines(Cli("dump " + Q(file)).out);
  EXPECT_EQ(plain[0], "index,time,CH01 Temperature,\xE6\xB6\xB2\xE4\xBD\x8D LT-102,CH03 Pressure,CH04 Temperature");
  EXPECT_EQ(plain[6].substr(0, 26), "5,2026-03-29 03:00:00.000,");
}

// make-sample on a disk that fills up (a file-size limit makes every write past
// 8 KiB fail, as a full disk does): the command fails, nothing stays under the name
// or beside it, and a file already under the name keeps its bytes. A partial file
// used to take the name.
TEST_F(CliTest, SampleCutShortByAFullDiskLeavesNoPartialFile) {
  const std::string kept = dir.File("kept.UHD");
  ASSERT_EQ(Cli("make-sample " + Q(kept) + " --kind uhd --channels 2 --rows 3 --interval 1").status, 0);
  const auto before = ReadFileBytes(kept);
  ASSERT_FALSE(before.empty());
  // The name has to contain "stderr", because the directory scan at the end accepts only such
  // names and kept.UHD.
  const std::string errFile = dir.File("limited-stderr.txt");
  for (const std::string& name : {kept, dir.File("new.NHD")}) {
    const std::string kind = ExtractFileExt(name) == ".UHD" ? "uhd" : "nhd";
    // SIGXFSZ ignored: the write fails with EFBIG instead of ending the process.
    const std::string cmd = "cd " + Q(dir.Path()) + " && trap '' XFSZ && ulimit -f 16 && exec " +
                            Q(BuildDir() + "/tools/cli/qor-cli") + " make-sample " + Q(name) + " --overwrite --kind " +
                            kind + " --channels 20 --rows 5000 --interval 1 2>" + Q(errFile);
    const int rc = std::system(cmd.c_str());
    // system() returns a wait status, not an exit code; WEXITSTATUS means something only after a
    // normal exit, so this check must come first.
    ASSERT_TRUE(WIFEXITED(rc)) << name;
    EXPECT_EQ(WEXITSTATUS(rc), 2) << name;
    const auto err = ReadFileBytes(errFile);
    EXPECT_NE(std::string(err.begin(), err.end()).find("qor-cli: "), std::string::npos) << name;
  }
  // The first run failed while replacing this very file, so unchanged bytes show that the old
  // content was not touched before the new was complete.
  EXPECT_EQ(ReadFileBytes(kept), before);
  EXPECT_FALSE(FileExists(dir.File("new.NHD")));
  // Scanning the whole directory also finds a temporary file under whatever name it was written,
  // which a check of the two target names would miss.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    const std::string file = e.path().filename().string();
    EXPECT_TRUE(file == "kept.UHD" || file.find("stderr") != std::string::npos) << "left behind: " << file;
  }
}
