// Reads an exported XML Spreadsheet 2003 workbook back with expat, so the tests
// check what a spreadsheet program would see: well-formedness, sheet names, the
// declared row counts and the cell texts with their types.
#pragma once

#include <string>
#include <vector>

namespace qor::test {

struct TWbCell {
  std::string type;  // ss:Type of the Data element
  std::string text;
};

struct TWbSheet {
  std::string name;
  long declaredRows = -1;                  // ss:ExpandedRowCount
  long declaredColumns = -1;               // ss:ExpandedColumnCount
  std::vector<std::vector<TWbCell>> rows;  // header row first
};

struct TWorkbook {
  bool wellFormed = false;
  std::string error;
  std::vector<TWbSheet> sheets;
};

TWorkbook ReadWorkbook(const std::string& fileName);

}  // namespace qor::test

namespace qor::test {

// Reads an exported CSV back as one sheet: RFC 4180 fields (quoted fields with
// doubled quotes), CRLF or LF line ends, a UTF-8 byte-order mark skipped (and noted
// in `error` when missing). Cell types are left empty. `wellFormed` is false for an
// unterminated quote.
TWorkbook ReadCsv(const std::string& fileName);

// Reads an exported XLSX back through `unzip -p` and expat: its sheets in order with
// the texts a spreadsheet shows. A number cell gets type "Number" and its value
// written with the decimals of its number format ("0.00"), a cell with a date-time
// format "DateTime" and its value as "yyyy-mm-ddThh:mm:ss" (the XML workbook's
// notation), a text cell "String". `declaredRows` is the row count of the sheet's
// dimension.
TWorkbook ReadXlsx(const std::string& fileName);

}  // namespace qor::test
