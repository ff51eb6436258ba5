/*
 * Exports fixture record files through TExcelExport and checks what comes out by reading the
 * workbook back and comparing its cells with the record file's own texts. A test writes a fixture,
 * opens it into an ExportRun and starts the export. It then either runs the event loop until
 * completion is reported or interrupts the export by cancelling or destroying it. The outcome is
 * judged from the finish callback, Message() and the file on disk. Interrupted and failed runs
 * must still leave a well-formed workbook whose declared row counts match the rows it holds.
 */
#include "doc/excel_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>

#include "core/dispatcher.h"
#include "test_support.h"
#include "tool_fixtures.h"
#include "workbook_reader.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::T0;
using test::TFixtureSpec;

// Bundles an open file, the export over it and what its callbacks reported. file is declared
// before exp, so the export is destroyed before the file it was built on. The callbacks capture
// this, so an ExportRun must stay at its address while an export runs.
struct ExportRun {
  std::unique_ptr<TRecFile> file;
  std::unique_ptr<TExcelExport> exp;
  std::vector<int> progress;
  // A counter rather than a flag, so that a completion delivered twice shows up as 2.
  int finished = 0;
  bool ok = false;

  // The result has to be checked before Wait(): a refused start returns false and leaves its
  // reason in exp->Message().
  bool Start(const std::string& out, TDateTime lo, TDateTime hi, int step) {
    exp = std::make_unique<TExcelExport>(*file);
    return exp->Start(
        out, lo, hi, step, [this](int p) { progress.push_back(p); },
        [this](bool good) {
          ++finished;
          ok = good;
        });
  }
  // The worker's completion arrives through the default event loop, so the loop has to run here;
  // merely blocking would leave finished at 0. The time limit keeps a lost completion from hanging
  // the test.
  bool Wait() {
    return DefaultEventLoop().RunUntil([this] { return finished > 0; }, 120s);
  }
};

TEST(ExcelExport, SheetsHoldAtMost65535RowsWithExactCounts) {
  const struct {
    int rows, step;
    // Data rows expected per sheet, without the header, which brings a full sheet to 65536 rows.
    // With 200000 rows and step 3, rows 0, 3, ... 199998 are taken: 66667 in all, so 65535 and
    // then 1132.
    std::vector<size_t> sheetRows;
  } cases[] = {
      {100, 1, {100}},
      {70000, 1, {65535, 4465}},
      {200000, 3, {65535, 1132}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const test::TToolFile fx(hfkNHD, test::ToolSpec(c.rows));
    ExportRun run;
    run.file = fx.Open();
    // The end time is inclusive: rows lie one second apart, so the last of them is rows - 1
    // seconds after T0.
    const TDateTime end = T0() + (c.rows - 1) * kOneSecond;
    ASSERT_TRUE(run.Start(fx.File("a.xls"), T0(), end, c.step));
    ASSERT_TRUE(run.Wait());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.exp->Message(), "Data exported");
    EXPECT_EQ(run.progress.back(), 100);

    const auto wb = test::ReadWorkbook(fx.File("a.xls"));
    ASSERT_TRUE(wb.wellFormed) << wb.error;
    ASSERT_EQ(wb.sheets.size(), c.sheetRows.size());
    // File row behind the current sheet's first data row. At step 3 the second sheet starts at
    // 65535 * 3 = 196605, and its last row, i = 1132, is 196605 + 1131 * 3 = 199998.
    int fileRow = 0;
    for (size_t p = 0; p < wb.sheets.size(); ++p) {
      const auto& sh = wb.sheets[p];
      EXPECT_EQ(sh.name, "Sheet" + std::to_string(p + 1));
      EXPECT_EQ(sh.declaredColumns, 4);
      ASSERT_EQ(sh.rows.size(), c.sheetRows[p] + 1);
      EXPECT_EQ(sh.declaredRows, static_cast<long>(sh.rows.size()));
      ASSERT_EQ(sh.rows[0].size(), 4u);
      EXPECT_EQ(sh.rows[0][0].text, "Index");
      EXPECT_EQ(sh.rows[0][1].text, "Time");
      EXPECT_EQ(sh.rows[0][2].text, "A(kPa)");
      // Rows numbered from 1 in every sheet; spot-check the first and last ones
      // against the file's own cell texts.
      for (size_t i : {size_t{1}, sh.rows.size() - 1}) {
        const auto& row = sh.rows[i];
        const int r = fileRow + static_cast<int>(i - 1) * c.step;
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[0].text, std::to_string(i));
        EXPECT_EQ(row[1].type, "DateTime");
        EXPECT_EQ(row[1].text, FormatDateTime("yyyy-mm-dd", run.file->RowToTime(r)) + "T" +
                                   FormatDateTime("hh:nn:ss", run.file->RowToTime(r)));
        EXPECT_EQ(row[2].text, run.file->GetCellz(r, 0));
        EXPECT_EQ(row[3].text, run.file->GetCellz(r, 1));
        EXPECT_EQ(row[2].type, "Number");
      }
      fileRow += static_cast<int>(c.sheetRows[p]) * c.step;
    }
  }
}

TEST(ExcelExport, CellsAreTheFileTextsWithBreaksAsStringsAndEscapedNames) {
  TFixtureSpec s = test::ToolSpec(5);
  s.point = 2;
  s.names = {"P<1> & \"Q\"", "温度"};
  s.value = [](int r, int c) { return r * 1.25 + c; };
  s.isBreak = [](int r, int c) { return r == 2 && c == 1; };
  const test::TToolFile fx(hfkUHD, s);
  ExportRun run;
  run.file = fx.Open();
  // Both ends of the window are inclusive, so seconds 1 to 3 give three rows. Sheet row n is then
  // file row n, because the header takes the place of the skipped row 0.
  ASSERT_TRUE(run.Start(fx.File("a.xls"), T0() + 1 * kOneSecond, T0() + 3 * kOneSecond, 1));
  ASSERT_TRUE(run.Wait());
  const auto wb = test::ReadWorkbook(fx.File("a.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  ASSERT_EQ(wb.sheets.size(), 1u);
  const auto& rows = wb.sheets[0].rows;
  ASSERT_EQ(rows.size(), 4u);  // header + rows 1..3
  EXPECT_EQ(rows[0][2].text, "P<1> & \"Q\"(kPa)");
  EXPECT_EQ(rows[0][3].text, "温度(kPa)");
  EXPECT_EQ(rows[1][2].text, "1.25");
  EXPECT_EQ(rows[2][3].type, "String");
  EXPECT_EQ(rows[2][3].text, "-.--");
  EXPECT_EQ(rows[3][3].text, "4.75");
  EXPECT_EQ(rows[3][3].type, "Number");
}

TEST(ExcelExport, UnevenlySpacedRowsAreAllExportedUpToTheEnd) {
  // UHD rows 0.3 s apart in a 1 s file: the window up to 2.0 s holds rows 0..6.
  TFixtureSpec s = test::ToolSpec(20);
  // Row 6 lies at 1.8 s and row 7 at 2.1 s, so seven rows and the header make 8. Counting by the 1
  // s interval would give only three rows.
  s.tick = [](int r) { return T0() + r * 300 * kOneMs; };
  const test::TToolFile fx(hfkUHD, s);
  ExportRun run;
  run.file = fx.Open();
  ASSERT_TRUE(run.Start(fx.File("a.xls"), T0(), T0() + 2 * kOneSecond, 1));
  ASSERT_TRUE(run.Wait());
  const auto wb = test::ReadWorkbook(fx.File("a.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  EXPECT_EQ(wb.sheets[0].declaredRows, 8);
  ASSERT_EQ(wb.sheets[0].rows.size(), 8u);
  EXPECT_EQ(wb.sheets[0].rows[7][2].text, run.file->GetCellz(6, 0));
}

TEST(ExcelExport, NumbersUseAPointWhateverTheLocale) {
  // Copied into a string because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no comma-decimal locale installed";
  TFixtureSpec s = test::ToolSpec(3);
  s.point = 3;
  s.value = [](int r, int) { return r + 0.125; };
  const test::TToolFile fx(hfkUHD, s);
  ExportRun run;
  run.file = fx.Open();
  ASSERT_TRUE(run.Start(fx.File("a.xls"), T0(), T0() + 2 * kOneSecond, 1));
  ASSERT_TRUE(run.Wait());
  // The locale is process-wide, so it is put back before the workbook is read and before other
  // tests run.
  std::setlocale(LC_NUMERIC, saved.c_str());
  const auto wb = test::ReadWorkbook(fx.File("a.xls"));
  ASSERT_TRUE(wb.wellFormed);
  EXPECT_EQ(wb.sheets[0].rows[2][2].text, "1.125");
}

TEST(ExcelExport, CancelLeavesACompleteWorkbookAndNoMessage) {
  const int rows = 300000;
  const test::TToolFile fx(hfkNHD, test::ToolSpec(rows));
  ExportRun run;
  run.file = fx.Open();
  ASSERT_TRUE(run.Start(fx.File("a.xls"), T0(), T0() + (rows - 1) * kOneSecond, 1));
  run.exp->Cancel();
  // No loop has run since Start, so Cancel() itself must have called the finish callback before
  // returning.
  EXPECT_EQ(run.finished, 1);
  EXPECT_TRUE(run.ok);
  EXPECT_FALSE(run.exp->Running());
  EXPECT_TRUE(run.exp->Message().empty());
  // The completion the worker posted is not delivered a second time.
  DefaultEventLoop().RunFor(50ms);
  EXPECT_EQ(run.finished, 1);

  const auto bytes = test::ReadFileBytes(fx.File("a.xls"));
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_GE(text.size(), 12u);
  EXPECT_EQ(text.substr(text.size() - 12), "</Workbook>\n");
  const auto wb = test::ReadWorkbook(fx.File("a.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  size_t held = 0;
  for (const auto& sh : wb.sheets) {
    EXPECT_EQ(sh.declaredRows, static_cast<long>(sh.rows.size()));
    held += sh.rows.size() - 1;
  }
  // How far the worker got before the cancel varies from run to run, so the rows held are compared
  // with the export's own count, not a fixed number.
  EXPECT_EQ(held, static_cast<size_t>(run.exp->RowsWritten()));
}

TEST(ExcelExport, DestroyingARunningExportStopsItQuietly) {
  const int rows = 100000;
  const test::TToolFile fx(hfkNHD, test::ToolSpec(rows));
  ExportRun run;
  run.file = fx.Open();
  ASSERT_TRUE(run.Start(fx.File("a.xls"), T0(), T0() + (rows - 1) * kOneSecond, 1));
  // Destruction, unlike Cancel(), must not call the finish callback; the loop is run afterwards so
  // that a completion still queued would be noticed.
  run.exp.reset();
  DefaultEventLoop().RunFor(50ms);
  EXPECT_EQ(run.finished, 0);
  EXPECT_TRUE(test::ReadWorkbook(fx.File("a.xls")).wellFormed);
}

TEST(ExcelExport, TargetThatCannotBeDeletedFailsWithoutWriting) {
  const test::TToolFile fx(hfkNHD, test::ToolSpec(10));
  ASSERT_EQ(::mkdir(fx.File("out.xls").c_str(), 0755), 0);
  // The entry keeps the directory from being removed as an empty one, and its survival is checked
  // at the end.
  test::WriteFileBytes(fx.File("out.xls/x"), "x");
  ExportRun run;
  run.file = fx.Open();
  EXPECT_FALSE(run.Start(fx.File("out.xls"), T0(), T0() + 9 * kOneSecond, 1));
  EXPECT_EQ(run.exp->Message(), "Export failed!\n" + fx.File("out.xls") + ": Is a directory");
  EXPECT_FALSE(run.exp->Running());
  EXPECT_EQ(test::ReadFileBytes(fx.File("out.xls/x")).size(), 1u);
}

TEST(ExcelExport, RowsThatCannotBeReadEndInExportFailed) {
  const int rows = 12000;
  const test::TToolFile fx(hfkUHD, test::ToolSpec(rows));
  test::SpoilUhdRowTime(fx.path, 2, 5000);  // the ends of the file stay readable
  ExportRun run;
  run.file = fx.Open();
  // Start still succeeds, since the spoiled row is met only while the rows are being exported.
  ASSERT_TRUE(run.Start(fx.File("a.xls"), T0(), T0() + (rows - 1) * kOneSecond, 1));
  ASSERT_TRUE(run.Wait());
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.exp->Message(), "Export failed!\nInvalid time mark in row 5000");
  const auto wb = test::ReadWorkbook(fx.File("a.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  EXPECT_EQ(wb.sheets[0].declaredRows, static_cast<long>(wb.sheets[0].rows.size()));
  // The header and rows 0 to 4999 would make 5001, so the sheet has to end before that.
  EXPECT_LT(wb.sheets[0].rows.size(), 5001u);
}

// An existing extension is replaced, and a name without one has .xls appended.
TEST(ExcelExport, ChosenNameGetsTheXlsExtension) {
  EXPECT_EQ(TExcelExport::XlsFileName("/d/report.txt"), "/d/report.xls");
  EXPECT_EQ(TExcelExport::XlsFileName("/d/report"), "/d/report.xls");
}

}  // namespace
}  // namespace qor
