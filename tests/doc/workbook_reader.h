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
  long declaredRows = -1;     // ss:ExpandedRowCount
  long declaredColumns = -1;  // ss:ExpandedColumnCount
  std::vector<std::vector<TWbCell>> rows;  // header row first
};

struct TWorkbook {
  bool wellFormed = false;
  std::string error;
  std::vector<TWbSheet> sheets;
};

TWorkbook ReadWorkbook(const std::string& fileName);

}  // namespace qor::test
