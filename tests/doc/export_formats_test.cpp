// CSV and XLSX exports read back as a spreadsheet program sees them, against the XML
// workbook of the same rows and the file's own cell texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "core/dispatcher.h"
#include "core/paths.h"
#include "doc/excel_export.h"
#include "test_support.h"
#include "tool_fixtures.h"
#include "workbook_reader.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::T0;
using test::TFixtureSpec;

// One export under test, with the file it reads. The exporter is built on *file and declared after
// it, so it is destroyed first. The completion callback captures this, so a TRun has to stay in
// place while its export runs.
struct TRun {
  std::unique_ptr<TRecFile> file;
  std::unique_ptr<TExcelExport> exp;
  int finished = 0;
  bool ok = false;

  // Needs file to be set first. The result tells only whether the export got going; how the run
  // ended arrives later in ok, through the callback.
  bool Start(TExportFormat format, const std::string& out, TDateTime lo, TDateTime hi, int step) {
    exp = std::make_unique<TExcelExport>(*file, format);
    return exp->Start(out, lo, hi, step, nullptr, [this](bool good) {
      ++finished;
      ok = good;
    });
  }
  // The export reports back through the default event loop, so the loop is run here until the
  // callback has counted a finish; the limit of 120 seconds keeps a stuck export from hanging the
  // test.
  bool Wait() {
    return DefaultEventLoop().RunUntil([this] { return finished > 0; }, 120s);
  }
};

test::TWorkbook ReadBack(TExportFormat format, const std::string& name) {
  switch (format) {
    case efCsv: return test::ReadCsv(name);
    case efXlsx: return test::ReadXlsx(name);
    default: return test::ReadWorkbook(name);
  }
}

// The texts of every sheet's rows, the time column in the workbook's notation.
std::vector<std::vector<std::string>> Texts(const test::TWorkbook& wb, TExportFormat format) {
  std::vector<std::vector<std::string>> out;
  for (const auto& sh : wb.sheets)
    for (const auto& row : sh.rows) {
      out.emplace_back();
      for (const auto& c : row) out.back().push_back(c.text);
      // A CSV time reads like 2026-01-05 08:00:00, 19 characters with a space at index 10, where
      // the workbook has a T. The size checks keep the header row and short rows out, so no index
      // runs past the end.
      if (format == efCsv && out.size() > 1 && out.back().size() > 1 && out.back()[1].size() == 19 &&
          out.back()[1][10] == ' ')
        out.back()[1][10] = 'T';
    }
  return out;
}

TEST(ExportFormats, CsvAndXlsxHoldTheWorkbooksCells) {
  TFixtureSpec s = test::ToolSpec(6);
  s.point = 2;
  // The names carry characters that XML must escape, a comma and quotes that CSV must quote, and
  // text outside ASCII, so a missing escape shows up as a header that differs.
  s.names = {"P<1> & \"Q\", R", "温度"};
  s.low = -100;
  s.range = 2000;
  s.value = [](int r, int c) { return c ? -r * 1.5 : r * 1.25 + 1000; };
  // Row 2 would give -3.0 in the second channel, but the break there leaves the cell without a
  // number.
  s.isBreak = [](int r, int c) { return r == 2 && c == 1; };
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    SCOPED_TRACE(kind == hfkNHD ? "NHD" : "UHD");
    const test::TToolFile fx(kind, s);
    TRun xml;
    xml.file = fx.Open();
    // Both ends of the window count: T0 to T0 + 5 s at step 1 is 6 rows, which with the header
    // makes the 7 checked below.
    ASSERT_TRUE(xml.Start(efXml, fx.File("a.xls"), T0(), T0() + 5 * kOneSecond, 1));
    ASSERT_TRUE(xml.Wait());
    const auto wb = test::ReadWorkbook(fx.File("a.xls"));
    ASSERT_TRUE(wb.wellFormed) << wb.error;
    const auto expected = Texts(wb, efXml);
    ASSERT_EQ(expected.size(), 7u);
    // The workbook's own cells are the file's texts, breaks included.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 2; ++c) EXPECT_EQ(expected[r + 1][c + 2], xml.file->GetCellz(r, c));
    // Row 2 of channel 1 sits at [3][3]: one header row above it, and the index and time columns
    // before it.
    EXPECT_EQ(expected[3][3], "-.--");

    for (const TExportFormat format : {efCsv, efXlsx}) {
      SCOPED_TRACE(ExportFormatName(format));
      const std::string out = fx.File(std::string("a") + ExportFormatExt(format));
      TRun run;
      run.file = fx.Open();
      ASSERT_TRUE(run.Start(format, out, T0(), T0() + 5 * kOneSecond, 1)) << run.exp->Message();
      ASSERT_TRUE(run.Wait());
      EXPECT_TRUE(run.ok);
      EXPECT_EQ(run.exp->Message(), "Data exported");
      const auto back = ReadBack(format, out);
      ASSERT_TRUE(back.wellFormed) << back.error;
      EXPECT_TRUE(back.error.empty()) << back.error;
      ASSERT_EQ(back.sheets.size(), 1u);
      EXPECT_EQ(Texts(back, format), expected);
      if (format == efXlsx) {
        // The same kinds of cell as the workbook: numbers, date-times, break texts.
        EXPECT_EQ(back.sheets[0].name, "Sheet1");
        EXPECT_EQ(back.sheets[0].declaredRows, 7);
        // Equal texts alone would not show a number stored as a string, so the cell types are
        // compared with the workbook's one by one.
        for (size_t r = 0; r < wb.sheets[0].rows.size(); ++r)
          for (size_t c = 0; c < wb.sheets[0].rows[r].size(); ++c)
            EXPECT_EQ(back.sheets[0].rows[r][c].type, wb.sheets[0].rows[r][c].type) << r << "," << c;
      }
    }
  }
}

TEST(ExportFormats, SheetsFollowEachFormatsRowLimit) {
  // 70000 rows: two workbook sheets (65535 rows each at most), one CSV table and
  // one XLSX sheet, the rows numbered on from 1 within a sheet.
  const int rows = 70000;
  const test::TToolFile fx(hfkNHD, test::ToolSpec(rows));
  const struct {
    TExportFormat format;
    // 65535 + 4465 = 70000; the header row is not counted here, which is why 1 is added when the
    // sheets are measured.
    std::vector<size_t> sheetRows;
  } cases[] = {{efXml, {65535, 4465}}, {efCsv, {70000}}, {efXlsx, {70000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ExportFormatName(c.format));
    const std::string out = fx.File(std::string("b") + ExportFormatExt(c.format));
    TRun run;
    run.file = fx.Open();
    ASSERT_TRUE(run.Start(c.format, out, T0(), T0() + (rows - 1) * kOneSecond, 1));
    ASSERT_TRUE(run.Wait());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.exp->RowsWritten(), rows);
    const auto back = ReadBack(c.format, out);
    ASSERT_TRUE(back.wellFormed) << back.error;
    ASSERT_EQ(back.sheets.size(), c.sheetRows.size());
    for (size_t p = 0; p < c.sheetRows.size(); ++p) {
      const auto& sh = back.sheets[p];
      ASSERT_EQ(sh.rows.size(), c.sheetRows[p] + 1);
      EXPECT_EQ(sh.rows[0][0].text, "Index");
      // The index starts again on each sheet, so the second XML sheet ends at 4465, not 70000.
      EXPECT_EQ(sh.rows.back()[0].text, std::to_string(c.sheetRows[p]));
    }
    EXPECT_EQ(back.sheets.back().rows.back()[2].text, run.file->GetCellz(rows - 1, 0));
  }
}

TEST(ExportFormats, CancelCompletesTheCsvAndDropsTheXlsx) {
  // Enough rows that the cancel straight after Start arrives while rows are still being written;
  // the check that RowsWritten stays below rows depends on it.
  const int rows = 300000;
  const test::TToolFile fx(hfkNHD, test::ToolSpec(rows));
  for (const TExportFormat format : {efCsv, efXlsx}) {
    SCOPED_TRACE(ExportFormatName(format));
    const std::string out = fx.File(std::string("c") + ExportFormatExt(format));
    TRun run;
    run.file = fx.Open();
    ASSERT_TRUE(run.Start(format, out, T0(), T0() + (rows - 1) * kOneSecond, 1));
    run.exp->Cancel();
    // No event loop has run since Start, so the callback must have been called from within Cancel
    // itself, and exactly once.
    EXPECT_EQ(run.finished, 1);
    EXPECT_FALSE(run.exp->Running());
    EXPECT_TRUE(run.exp->Message().empty());
    EXPECT_LT(run.exp->RowsWritten(), rows);
    if (format == efXlsx) {
      EXPECT_FALSE(FileExists(out));
    } else {
      // Whole lines up to the last row written.
      const auto back = test::ReadCsv(out);
      ASSERT_TRUE(back.wellFormed);
      EXPECT_EQ(back.sheets[0].rows.size(), static_cast<size_t>(run.exp->RowsWritten()) + 1);
      // Index, time and two channels: a line cut off in the middle would come out shorter.
      for (const auto& row : back.sheets[0].rows) ASSERT_EQ(row.size(), 4u);
    }
  }
}

// Once every row is written the file is completed on the worker (an XLSX compresses
// then, for about twice as long as its rows took), which nothing can stop: a cancel
// then returns at once instead of waiting for it, and the export ends later as a
// cancelled one.
TEST(ExportFormats, ACancelWhileTheFileIsCompletedDoesNotWaitForIt) {
  const int rows = 20000;
  const test::TToolFile fx(hfkNHD, test::ToolSpec(rows));
  for (const TExportFormat format : {efCsv, efXlsx}) {
    SCOPED_TRACE(ExportFormatName(format));
    auto file = fx.Open();
    TExcelExport exp(*file, format);
    int finished = 0, completing = 0;
    // Both start at the value that fails, so the checks below cannot pass if the progress callback
    // never reached the completing stage.
    bool finishedInCancel = true, runningAfterCancel = false;
    const auto progress = [&](int pct) {
      if (pct != TExcelExport::kCompleting) return;
      ++completing;
      exp.Cancel();
      // Noted right here, because once the loop has ended the count is 1 whether or not the cancel
      // waited.
      finishedInCancel = finished > 0;
      runningAfterCancel = exp.Running();
    };
    ASSERT_TRUE(exp.Start(fx.File(std::string("w") + ExportFormatExt(format)), T0(), T0() + (rows - 1) * kOneSecond, 1,
                          progress, [&](bool) { ++finished; }));
    ASSERT_TRUE(DefaultEventLoop().RunUntil([&] { return finished > 0; }, 120s));
    EXPECT_EQ(completing, 1);
    EXPECT_FALSE(finishedInCancel) << "the cancel waited for the file";
    EXPECT_TRUE(runningAfterCancel);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(exp.Running());
    EXPECT_TRUE(exp.Cancelled());
    EXPECT_TRUE(exp.Message().empty()) << "no \"Data exported\" after a cancel";
    // The cancel came after the last row, so the count is full even though the export ends as
    // cancelled.
    EXPECT_EQ(exp.RowsWritten(), rows);
  }
}

TEST(ExportFormats, TargetsThatCannotBeMadeFailAtTheStart) {
  const test::TToolFile fx(hfkNHD, test::ToolSpec(10));
  for (const TExportFormat format : {efCsv, efXlsx}) {
    SCOPED_TRACE(ExportFormatName(format));
    // A folder of that name, and a folder that does not exist.
    const std::string folder = fx.File(std::string("out") + ExportFormatExt(format));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // A file inside the folder makes a loss visible: if the failed start removed or replaced the
    // folder, the size check after the loop would fail.
    test::WriteFileBytes(folder + "/x", "x");
    // Each names the file and the system's reason.
    const std::pair<std::string, const char*> targets[] = {
        {folder, "Is a directory"}, {fx.File("none/out") + ExportFormatExt(format), "No such file or directory"}};
    for (const auto& [out, reason] : targets) {
      TRun run;
      run.file = fx.Open();
      EXPECT_FALSE(run.Start(format, out, T0(), T0() + 9 * kOneSecond, 1));
      EXPECT_EQ(run.exp->Message(), "Export failed!\n" + out + ": " + reason);
      EXPECT_FALSE(run.exp->Running());
    }
    EXPECT_EQ(test::ReadFileBytes(folder + "/x").size(), 1u);
    EXPECT_FALSE(FileExists(fx.File("none")));
  }
}

TEST(ExportFormats, CsvHeaderNeverStartsAFormula) {
  TFixtureSpec s = test::ToolSpec(2);
  // A spreadsheet takes a cell beginning with =, @ or - as a formula; the export puts an
  // apostrophe before such a name and leaves ok as it is.
  s.names = {"=1+2", "@SUM(A1)", "-x", "ok"};
  const test::TToolFile fx(hfkUHD, s);
  TRun run;
  run.file = fx.Open();
  ASSERT_TRUE(run.Start(efCsv, fx.File("f.csv"), T0(), T0() + kOneSecond, 1));
  ASSERT_TRUE(run.Wait());
  const auto back = test::ReadCsv(fx.File("f.csv"));
  ASSERT_EQ(back.sheets[0].rows.size(), 3u);
  const auto& head = back.sheets[0].rows[0];
  ASSERT_EQ(head.size(), 6u);
  EXPECT_EQ(head[2].text, "'=1+2(kPa)");
  EXPECT_EQ(head[3].text, "'@SUM(A1)(kPa)");
  EXPECT_EQ(head[4].text, "'-x(kPa)");
  EXPECT_EQ(head[5].text, "ok(kPa)");
}

TEST(ExportFormats, NamesAndExtensions) {
  const struct {
    const char* name;
    TExportFormat format;
  } byName[] = {{"a.csv", efCsv}, {"a.CSV", efCsv}, {"a.xlsx", efXlsx}, {"A.XLSX", efXlsx},
                {"a.xls", efXml}, {"a.txt", efXml}, {"a", efXml},       {"d.csv/a", efXml}};
  // Case does not matter, the other extensions tried give efXml, and the dot in d.csv/a belongs to
  // the folder and does not start an extension.
  for (const auto& c : byName) EXPECT_EQ(ExportFormatOfName(c.name), c.format) << c.name;
  TExportFormat f = efXml;
  EXPECT_TRUE(ParseExportFormat("XLSX", f));
  EXPECT_EQ(f, efXlsx);
  EXPECT_TRUE(ParseExportFormat("csv", f));
  EXPECT_EQ(f, efCsv);
  // The parser refuses xls, although a file name ending in .xls maps to efXml.
  EXPECT_FALSE(ParseExportFormat("xls", f));
  // An extension already there is replaced and a missing one is added; for efXml the result ends
  // in .xls.
  EXPECT_EQ(TExcelExport::TargetName("/d/r.txt", efCsv), "/d/r.csv");
  EXPECT_EQ(TExcelExport::TargetName("/d/r", efXlsx), "/d/r.xlsx");
  EXPECT_EQ(TExcelExport::TargetName("/d/r.xlsx", efXml), "/d/r.xls");
}

}  // namespace
}  // namespace qor
