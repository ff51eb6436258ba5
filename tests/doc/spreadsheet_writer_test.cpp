/*
 * Checks the XML workbook that TSpreadsheetWriter produces, both as literal text and as cells read
 * back by ReadWorkbook, along with XmlEscape. The full call order is Create, WriteHead, then
 * BeginSheet, rows of cells and EndSheet for each sheet, then WriteTail and Close; tests that need
 * less leave steps out. A written file is read only after Close has returned true.
 */
#include "doc/spreadsheet_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"
#include "workbook_reader.h"

namespace qor {
namespace {

using test::ReadWorkbook;
using test::TempDir;

std::string FileText(const std::string& name) {
  const auto b = test::ReadFileBytes(name);
  return std::string(b.begin(), b.end());
}

TEST(XmlEscape, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  // The inputs are std::string so that the null in the sixth row counts: its length 6 is given,
  // where a plain literal would end at "nul". Each byte of a malformed sequence gets its own
  // U+FFFD, so the two bytes left of a cut character give two, while U+FFFF, three well-formed
  // bytes that XML forbids, gives one.
  const struct {
    std::string in, out;
  } cases[] = {
      {"Temp<1>", "Temp&lt;1&gt;"},
      {"a&b \"q\" 'x'", "a&amp;b &quot;q&quot; &apos;x&apos;"},
      {"温度(℃)", "温度(℃)"},
      {"tab\there", "tab\there"},
      {"cr\rlf\ncrlf\r\n", "cr&#13;lf\ncrlf&#13;\n"},
      {std::string("nul\0in", 6), "nul\xEF\xBF\xBDin"},
      {"bell\x07", "bell\xEF\xBF\xBD"},
      {"cut \xE6\xB8", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},  // a multi-byte character cut in two
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong form of '/'
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},                  // U+FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

TEST(SpreadsheetWriter, WritesTheWorkbookLayoutLineByLine) {
  TempDir dir;
  TSpreadsheetWriter w;
  ASSERT_TRUE(w.Create(dir.File("a.xls")));
  w.WriteHead();
  // Index 0 is named "Sheet1". One data row is declared and the heading row is added to it, which
  // gives the ExpandedRowCount of 2 expected below.
  w.BeginSheet(0, 3, 1, {"Index", "Time", "P<1>(kPa)"});
  w.BeginRow();
  w.NumberCell("1");
  w.DateTimeCell(EncodeDateTime(2026, 1, 5, 8, 9, 10, 999));
  w.StringCell("-.--");
  w.EndRow();
  w.EndSheet();
  w.WriteTail();
  ASSERT_TRUE(w.Close());

  const std::string text = FileText(dir.File("a.xls"));
  EXPECT_EQ(text.substr(0, 22), "<?xml version=\"1.0\"?>\n");
  EXPECT_NE(text.find("xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n<Styles>"), std::string::npos);
  EXPECT_NE(text.find("<Interior/><NumberFormat/><Protection/>\n\n</Style><Style ss:ID=\"s21\">\n"), std::string::npos);
  EXPECT_NE(text.find("<Worksheet ss:Name=\"Sheet1\">\n"
                      "<Table ss:ExpandedColumnCount=\"3\" ss:ExpandedRowCount=\"2\">\n"
                      "<Column ss:Index=\"2\" ss:AutoFitWidth=\"1\"/>\n<Row>\n"),
            std::string::npos);
  EXPECT_NE(text.find("<Cell><Data ss:Type=\"String\">P&lt;1&gt;(kPa)</Data></Cell>\n"), std::string::npos);
  // The milliseconds are dropped, not rounded up.
  EXPECT_NE(text.find("<Cell ss:StyleID=\"s21\"><Data ss:Type=\"DateTime\">2026-01-05T08:09:10</Data></Cell>\n"),
            std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::string tail =
      "</Row>\n</Table>\n<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\n"
      "<ProtectObjects>False</ProtectObjects>\n<ProtectScenarios>False</ProtectScenarios>\n"
      "</WorksheetOptions>\n</Worksheet>\n</Workbook>\n";
  // Without this check a shorter text would make the subtraction below wrap round to a huge
  // position, and substr would throw.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_TRUE(test::ReadWorkbook(dir.File("a.xls")).wellFormed);
}

// A channel name may hold line ends; a reader must get them back as written (a bare
// CR read as LF would change the name).
TEST(SpreadsheetWriter, LineEndsInACellReadBackAsWritten) {
  TempDir dir;
  TSpreadsheetWriter w;
  ASSERT_TRUE(w.Create(dir.File("a.xls")));
  w.WriteHead();
  const std::vector<std::string> head = {"Index", "Time", "a\rb", "c\r\nd", "e\nf"};
  // No data rows are declared, so the names sit in the only row, the heading, which is read back
  // as rows[0].
  w.BeginSheet(0, static_cast<int>(head.size()), 0, head);
  w.EndSheet();
  w.WriteTail();
  ASSERT_TRUE(w.Close());
  const test::TWorkbook book = test::ReadWorkbook(dir.File("a.xls"));
  ASSERT_TRUE(book.wellFormed) << book.error;
  ASSERT_EQ(book.sheets.size(), 1u);
  ASSERT_FALSE(book.sheets[0].rows.empty());
  const auto& row = book.sheets[0].rows[0];
  ASSERT_EQ(row.size(), head.size());
  // An XML parser turns a bare CR and a CR LF into LF, so the names match only if each CR was
  // written as a character reference.
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(row[i].text, head[i]) << i;
}

TEST(SpreadsheetWriter, ShortSheetGetsItsExactRowCountAndStaysWellFormed) {
  // Declared for 65535 rows but ended after 3 (a cancelled export); the second sheet
  // lies wholly in the buffer, the first one partly on disk after a large row.
  TempDir dir;
  TSpreadsheetWriter w;
  ASSERT_TRUE(w.Create(dir.File("b.xls")));
  w.WriteHead();
  w.BeginSheet(0, 3, TSpreadsheetWriter::kMaxSheetRows, {"Index", "Time", "c"});
  const std::string big(1200000, '9');
  for (int i = 1; i <= 3; ++i) {
    w.BeginRow();
    w.NumberCell(std::to_string(i));
    w.DateTimeCell(EncodeDateTime(2026, 1, 5));
    w.NumberCell(i == 1 ? big : "0");
    w.EndRow();
  }
  w.EndSheet();
  w.BeginSheet(1, 3, 10, {"Index", "Time", "c"});
  w.BeginRow();
  w.NumberCell("1");
  w.EndRow();
  EXPECT_TRUE(w.CanAddRow());
  w.EndSheet();
  w.WriteTail();
  ASSERT_TRUE(w.Close());

  const auto wb = ReadWorkbook(dir.File("b.xls"));
  ASSERT_TRUE(wb.wellFormed) << wb.error;
  ASSERT_EQ(wb.sheets.size(), 2u);
  // Three data rows and the heading make 4: the count in the Table tag is the real one, although
  // that tag stands ahead of the rows.
  EXPECT_EQ(wb.sheets[0].declaredRows, 4);
  EXPECT_EQ(wb.sheets[0].rows.size(), 4u);
  EXPECT_EQ(wb.sheets[1].name, "Sheet2");
  EXPECT_EQ(wb.sheets[1].declaredRows, 2);
  // The column count stays as declared although the one data row has a single cell.
  EXPECT_EQ(wb.sheets[1].declaredColumns, 3);
}

TEST(SpreadsheetWriter, RefusesRowsBeyondTheDeclaration) {
  TempDir dir;
  TSpreadsheetWriter w;
  ASSERT_TRUE(w.Create(dir.File("c.xls")));
  w.BeginSheet(0, 2, 1, {"Index", "Time"});
  w.BeginRow();
  w.EndRow();
  // The heading does not use up the declared row, so one data row fits and the second is refused.
  EXPECT_FALSE(w.CanAddRow());
  EXPECT_THROW(w.BeginRow(), std::exception);
}

TEST(SpreadsheetWriter, ReplacesAnExistingFileAndFailsWhenItCannotBeDeleted) {
  TempDir dir;
  test::WriteFileBytes(dir.File("old.xls"), std::string(5000, 'z'));
  TSpreadsheetWriter w;
  ASSERT_TRUE(w.Create(dir.File("old.xls")));
  w.WriteTail();
  ASSERT_TRUE(w.Close());
  // Only the tail was written; the equality shows that none of the 5000 old bytes remain behind
  // it.
  EXPECT_EQ(FileText(dir.File("old.xls")), "</Workbook>\n");

  // A folder of that name cannot be deleted as a file (not even by root).
  ASSERT_EQ(::mkdir(dir.File("dir.xls").c_str(), 0755), 0);
  // The file inside keeps the folder from being removed as an empty one, and its content shows
  // afterwards that it was left alone.
  test::WriteFileBytes(dir.File("dir.xls/keep"), "k");
  TSpreadsheetWriter w2;
  EXPECT_FALSE(w2.Create(dir.File("dir.xls")));
  EXPECT_TRUE(w2.Failed());
  EXPECT_EQ(FileText(dir.File("dir.xls/keep")), "k");
}

}  // namespace
}  // namespace qor
