// qor-cli overview checked against qor-cli dump of the same file, as a user would
// check it: every bucket's first row, start time, extremes and break count follow
// from the dumped rows.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/text.h"
#include "rec_fixtures.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

// Checks the summary that overview prints against values recomputed from the text that dump prints
// for the same file. The first test writes a fixture, runs both commands, takes the bucket size
// from the second output row and replays each bucket over the dumped rows. Cells are compared as
// text, so both commands must format times and numbers alike. The second test covers failures:
// unreadable files and refused arguments.
class CliOverviewTest : public CliTest {};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  // getline yields nothing after a final separator, so "a," would give one field instead of two;
  // this adds the empty last one. An empty string still gives no fields.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

const TDateTime kStart = EncodeDateTime(2026, 1, 5, 8, 0, 0);

}  // namespace

TEST_F(CliOverviewTest, MatchesDumpOfTheSameFile) {
  struct TCase {
    const char* what;
    bool uhd;
    int rows;
    const char* bucketsArg;  // "" for the default
    int buckets;
  };
  // Expected splits: 5000 rows make 20 buckets of 256, or 2 of 4096 when at most 3 are allowed;
  // 700 rows need the 4096 size to fit in one; 300 rows make 2 of 256.
  const TCase cases[] = {
      {"NHD, default 100 buckets", false, 5000, "", 100},
      {"UHD with a time gap, 3 buckets", true, 5000, " --buckets 3", 3},
      {"UHD, one bucket", true, 700, " --buckets 1", 1},
      {"NHD, more buckets than rows", false, 300, " --buckets 100000", 100000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFixtureSpec s;
    s.start = kStart;
    s.rows = c.rows;
    s.names = {"A", "B", "C"};
    s.point = 2;
    // The value climbs and wraps at 99 about every 135 rows, so a full bucket's extremes are not
    // simply its first and last rows.
    s.value = [](int r, int ch) { return std::fmod(r * 0.731 + ch * 17.0, 99.0); };
    // Channel 1 breaks now and then, channel 2 in all of rows 256..767.
    s.isBreak = [](int r, int ch) { return (ch == 1 && r % 89 == 3) || (ch == 2 && r >= 256 && r < 768); };
    // Row 2000 comes 4100 s after the start, not 500 s. The second 4096-row bucket therefore
    // starts at 09:17:04, which a start time computed from a fixed step would miss.
    if (c.uhd) s.tick = [](int r) { return kStart + (r * 0.25 + (r >= 2000 ? 3600 : 0)) * kOneSecond; };
    const std::string file = dir.File(c.uhd ? "f.UHD" : "f.NHD");
    if (c.uhd)
      MakeUhdFile(file, s);
    else
      MakeNhdFile(file, s);

    const TCliRun dump = Cli("dump " + Q(file));
    ASSERT_EQ(dump.status, 0) << dump.err;
    const TCliRun ov = Cli("overview " + Q(file) + c.bucketsArg);
    ASSERT_EQ(ov.status, 0) << ov.err;

    // dump: index,time,A,B,C
    const std::vector<std::string> dl = Lines(dump.out);
    ASSERT_EQ(dl.size(), static_cast<size_t>(c.rows) + 1);
    std::vector<std::vector<std::string>> rows;
    for (size_t k = 1; k < dl.size(); ++k) rows.push_back(Split(dl[k], ','));

    const std::vector<std::string> ol = Lines(ov.out);
    ASSERT_FALSE(ol.empty());
    EXPECT_EQ(ol[0], "channel\tfirst_row\tstart\tmin\tmax\tbreaks");
    const size_t perChannel = (ol.size() - 1) / 3;
    ASSERT_EQ(ol.size(), 1 + 3 * perChannel);
    ASSERT_GE(perChannel, 1u);
    ASSERT_LE(perChannel, static_cast<size_t>(c.buckets));
    // The bucket size: 256 rows times a power of 16, the finest within the limit.
    const int bucketRows = perChannel > 1 ? std::stoi(Split(ol[2], '\t')[1]) : 0;
    if (perChannel > 1) {
      EXPECT_TRUE(bucketRows == 256 || bucketRows == 4096 || bucketRows == 65536) << bucketRows;
      if (bucketRows > 256) {
        // The next finer size must break the limit: below 4096, (5000 + 255) / 256 = 20 buckets
        // against 3 allowed.
        EXPECT_GT((c.rows + bucketRows / 16 - 1) / (bucketRows / 16), c.buckets);
      }
    } else {
      EXPECT_TRUE(c.rows <= 256 || (c.rows + 255) / 256 > c.buckets);
    }
    for (size_t k = 1; k < ol.size(); ++k) {
      const std::vector<std::string> f = Split(ol[k], '\t');
      ASSERT_EQ(f.size(), 6u) << ol[k];
      const int ch = std::stoi(f[0]);
      // Output is grouped by channel, then bucket: with 20 buckets per channel, k = 25 is channel
      // 1, bucket 4.
      const size_t j = (k - 1) % perChannel;
      EXPECT_EQ(ch, static_cast<int>((k - 1) / perChannel));
      const int r0 = std::stoi(f[1]);
      EXPECT_EQ(r0, static_cast<int>(j) * bucketRows);
      // The last bucket ends with the file: of 5000 rows, bucket 19 holds 4864 to 4999. A lone
      // bucket has bucketRows 0 and takes every row.
      const int r1 = j + 1 < perChannel ? r0 + bucketRows : c.rows;
      EXPECT_EQ(f[2], rows[r0][1]) << "start of the bucket at row " << r0;
      // The extremes as dump writes them, "-.--" when every row is a break.
      std::string lo = "-.--", hi = "-.--";
      double vlo = HUGE_VAL, vhi = -HUGE_VAL;
      int breaks = 0;
      for (int r = r0; r < r1; ++r) {
        const std::string& cell = rows[r][2 + ch];
        if (cell == "-.--") {
          ++breaks;
          continue;
        }
        const double v = std::stod(cell);
        if (v < vlo) vlo = v, lo = cell;
        if (v > vhi) vhi = v, hi = cell;
      }
      EXPECT_EQ(f[3], lo) << ol[k];
      EXPECT_EQ(f[4], hi) << ol[k];
      EXPECT_EQ(f[5], std::to_string(breaks)) << ol[k];
    }
  }
}

// A file that cannot be read fails as dump fails, and bad options are refused.
TEST_F(CliOverviewTest, BadInputFailsClearly) {
  WriteFileBytes(dir.File("short.UHD"), std::string(100, 'x'));
  for (const char* name : {"short.UHD", "missing.NHD"}) {
    SCOPED_TRACE(name);
    const TCliRun dump = Cli(std::string("dump ") + name);
    const TCliRun ov = Cli(std::string("overview ") + name);
    EXPECT_NE(ov.status, 0);
    EXPECT_EQ(ov.status, dump.status);
    // Equal texts mean that neither message may name its own command.
    EXPECT_EQ(ov.err, dump.err);
    EXPECT_EQ(ov.out, "");
  }
  TFixtureSpec s;
  s.start = kStart;
  s.rows = 10;
  MakeUhdFile(dir.File("ok.UHD"), s);
  for (const char* args : {"ok.UHD --buckets 0", "ok.UHD --buckets x", "ok.UHD --bucket 3", "", "ok.UHD ok.UHD"}) {
    SCOPED_TRACE(args);
    const TCliRun r = Cli(std::string("overview ") + args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("qor-cli: "), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}
