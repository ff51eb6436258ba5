/*
 * Reads workbooks of three formats, XML spreadsheet, CSV and XLSX, back into one TWorkbook form.
 * The XML and XLSX readers feed expat, whose handlers append to the last sheet and row through a
 * state struct; the CSV reader is a character loop. An XLSX package is unpacked with the unzip
 * command, and its styles are parsed before its sheets because they decide the type and text of a
 * cell. Malformed input shows in wellFormed and error.
 */
#include "workbook_reader.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

#include "test_support.h"

namespace qor::test {

namespace {

struct TState {
  TWorkbook* wb;
  // True between the start and end of a Data element; it keeps the line ends between elements out
  // of the cells.
  bool inData = false;
};

// expat passes attributes as name, value, name, value, ended by a null. The result points into
// expat's memory and holds only during the callback.
const char* Attr(const XML_Char** atts, const char* name) {
  for (int i = 0; atts[i]; i += 2)
    if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
  return nullptr;
}

void Start(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<TState*>(ud);
  auto& sheets = s->wb->sheets;
  if (std::strcmp(name, "Worksheet") == 0) {
    sheets.push_back({});
    if (const char* n = Attr(atts, "ss:Name")) sheets.back().name = n;
  } else if (std::strcmp(name, "Table") == 0 && !sheets.empty()) {
    if (const char* n = Attr(atts, "ss:ExpandedRowCount")) sheets.back().declaredRows = std::atol(n);
    if (const char* n = Attr(atts, "ss:ExpandedColumnCount")) sheets.back().declaredColumns = std::atol(n);
  } else if (std::strcmp(name, "Row") == 0 && !sheets.empty()) {
    sheets.back().rows.emplace_back();
  } else if (std::strcmp(name, "Data") == 0 && !sheets.empty() && !sheets.back().rows.empty()) {
    const char* t = Attr(atts, "ss:Type");
    // A cell is added per Data element, so a Cell without one leaves no gap in the row.
    sheets.back().rows.back().push_back({t ? t : "", ""});
    s->inData = true;
  }
}

void End(void* ud, const XML_Char* name) {
  if (std::strcmp(name, "Data") == 0) static_cast<TState*>(ud)->inData = false;
}

void Text(void* ud, const XML_Char* text, int len) {
  auto* s = static_cast<TState*>(ud);
  // Appended because expat may hand over one text in pieces. inData is set only after a cell was
  // pushed, which the chain of back() calls relies on.
  if (s->inData) s->wb->sheets.back().rows.back().back().text.append(text, static_cast<size_t>(len));
}

}  // namespace

TWorkbook ReadWorkbook(const std::string& fileName) {
  TWorkbook wb;
  const std::vector<unsigned char> bytes = ReadFileBytes(fileName);
  TState state{&wb};
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &state);
  XML_SetElementHandler(p, Start, End);
  XML_SetCharacterDataHandler(p, Text);
  // The last argument marks the text as complete, so a missing end tag is an error. Sheets read
  // before an error stay in the result.
  if (XML_Parse(p, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK) {
    wb.wellFormed = true;
  } else {
    wb.error =
        std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " + std::to_string(XML_GetCurrentLineNumber(p));
  }
  XML_ParserFree(p);
  return wb;
}

}  // namespace qor::test

// ---- CSV and XLSX ------------------------------------------------------------------------

#include <cmath>
#include <cstdio>
#include <map>

#include "core/datetime.h"

namespace qor::test {

TWorkbook ReadCsv(const std::string& fileName) {
  TWorkbook wb;
  const std::vector<unsigned char> bytes = ReadFileBytes(fileName);
  std::string s(bytes.begin(), bytes.end());
  // A missing mark is noted in error but leaves wellFormed alone.
  if (s.rfind("\xEF\xBB\xBF", 0) == 0)
    s.erase(0, 3);
  else
    wb.error = "no byte-order mark";
  wb.sheets.emplace_back();
  auto& rows = wb.sheets.back().rows;
  std::string field;
  std::vector<TWbCell> row;
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one: "a""b" gives a"b.
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back({"", field});
      field.clear();
    } else if (c == '\r' || c == '\n') {
      // CR LF ends one row, not two; inside quotes both characters are kept as text.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      row.push_back({"", field});
      rows.push_back(std::move(row));
      row.clear();
      field.clear();
    } else {
      field += c;
    }
  }
  // Takes the last row of a file without a final line end: after "a,b" the b is still in field.
  // After a final line end both are empty and no row is added.
  if (!field.empty() || !row.empty()) {
    row.push_back({"", field});
    rows.push_back(std::move(row));
  }
  (void)any;
  wb.wellFormed = !quoted;
  if (quoted) wb.error = "unterminated quote";
  wb.sheets.back().declaredRows = static_cast<long>(rows.size());
  return wb;
}

namespace {

// Returns the bytes of one member, or an empty string if unzip is not there or finds no such
// member.
std::string Unzip(const std::string& zip, const std::string& member) {
  std::string out;
  const std::string cmd = "unzip -p '" + zip + "' '" + member + "' 2>/dev/null";
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The parts of a package the reader needs, each parsed by expat with a handler.
struct TXlsxState {
  // styles.xml
  std::map<int, std::string> numFmts;  // custom number formats by id
  std::vector<int> xfNumFmt;           // cellXfs: number format id per style index
  // xf elements also occur outside cellXfs, and counting those would shift the style indexes.
  bool inCellXfs = false;
  // workbook.xml
  std::vector<std::string> sheetNames;
  // sheetN.xml
  TWbSheet* sheet = nullptr;
  // Points into the last row, so it is taken after the push and reset at the cell's end, before
  // another push may move the cells.
  TWbCell* cell = nullptr;
  int style = 0;
  bool inValue = false;
  std::string value;
};

// Serves all three kinds of part; while sheet is null, during the styles and workbook parts, the
// elements of a sheet are ignored.
void XStart(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<TXlsxState*>(ud);
  const std::string n = name;
  if (n == "numFmt") {
    const char* id = Attr(atts, "numFmtId");
    const char* code = Attr(atts, "formatCode");
    if (id && code) s->numFmts[std::atoi(id)] = code;
  } else if (n == "cellXfs") {
    s->inCellXfs = true;
  } else if (n == "xf" && s->inCellXfs) {
    const char* id = Attr(atts, "numFmtId");
    s->xfNumFmt.push_back(id ? std::atoi(id) : 0);
  } else if (n == "sheet") {
    if (const char* nm = Attr(atts, "name")) s->sheetNames.push_back(nm);
  } else if (n == "dimension" && s->sheet) {
    // "A1:E5": the last row number.
    if (const char* ref = Attr(atts, "ref")) {
      const char* colon = std::strchr(ref, ':');
      // The column letters are skipped next: "A1:E5" gives 5, and a lone "A1" gives 1.
      const char* p = colon ? colon + 1 : ref;
      while (*p && !(*p >= '0' && *p <= '9')) ++p;
      s->sheet->declaredRows = std::atol(p);
    }
  } else if (n == "row" && s->sheet) {
    s->sheet->rows.emplace_back();
  } else if (n == "c" && s->sheet && !s->sheet->rows.empty()) {
    const char* t = Attr(atts, "t");
    const char* st = Attr(atts, "s");
    s->style = st ? std::atoi(st) : 0;
    // "Number" is provisional: XEnd turns it into "DateTime" if the cell's format is a date.
    s->sheet->rows.back().push_back({t && std::strcmp(t, "inlineStr") == 0 ? "String" : "Number", ""});
    s->cell = &s->sheet->rows.back().back();
    // Cleared only at the start of a cell, so the texts of several t elements in one cell are
    // joined.
    s->value.clear();
  } else if ((n == "v" || n == "t") && s->cell) {
    s->inValue = true;
  }
}

void XEnd(void* ud, const XML_Char* name) {
  auto* s = static_cast<TXlsxState*>(ud);
  const std::string n = name;
  if (n == "cellXfs") s->inCellXfs = false;
  if (n == "v" || n == "t") s->inValue = false;
  if (n != "c" || !s->cell) return;
  TWbCell& c = *s->cell;
  s->cell = nullptr;
  if (c.type == "String") {
    c.text = s->value;
    return;
  }
  // A style index out of range counts as format 0. An id without a custom format yields an empty
  // code below.
  const int fmtId = s->style >= 0 && s->style < static_cast<int>(s->xfNumFmt.size()) ? s->xfNumFmt[s->style] : 0;
  const auto f = s->numFmts.find(fmtId);
  const std::string code = f == s->numFmts.end() ? std::string() : f->second;
  const double v = std::strtod(s->value.c_str(), nullptr);
  if (code.find("yy") != std::string::npos) {
    c.type = "DateTime";
    // The same form as a DateTime cell of the XML workbook, such as 2026-01-05T08:09:10.
    c.text = FormatDateTime("yyyy-mm-dd", v) + "T" + FormatDateTime("hh:nn:ss", v);
  } else if (!code.empty() && code.find_first_not_of("0.") == std::string::npos) {
    const size_t dot = code.find('.');
    // "0.00" has length 4 and its dot at 1, so 4 - 1 - 1 = 2 decimals, and 3 becomes "3.00".
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(code.size() - dot - 1);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    c.text = buf;
  } else {
    // With any other format the raw value is shown beside the code, so an unexpected format stands
    // out in a failed comparison.
    c.text = s->value + " (format '" + code + "')";
  }
}

void XText(void* ud, const XML_Char* text, int len) {
  auto* s = static_cast<TXlsxState*>(ud);
  if (s->inValue) s->value.append(text, static_cast<size_t>(len));
}

bool ParseXml(const std::string& text, TXlsxState& state, std::string& error) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &state);
  XML_SetElementHandler(p, XStart, XEnd);
  XML_SetCharacterDataHandler(p, XText);
  const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  // The first error is kept. Empty text is an error as well, so a sheet that unzip did not deliver
  // ends the reading.
  if (!ok && error.empty()) error = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  return ok;
}

}  // namespace

TWorkbook ReadXlsx(const std::string& fileName) {
  TWorkbook wb;
  TXlsxState state;
  const std::string styles = Unzip(fileName, "xl/styles.xml");
  const std::string book = Unzip(fileName, "xl/workbook.xml");
  if (styles.empty() || book.empty()) {
    wb.error = "not an XLSX package (or no unzip)";
    return wb;
  }
  bool ok = ParseXml(styles, state, wb.error) && ParseXml(book, state, wb.error);
  for (size_t i = 0; ok && i < state.sheetNames.size(); ++i) {
    wb.sheets.emplace_back();
    wb.sheets.back().name = state.sheetNames[i];
    state.sheet = &wb.sheets.back();
    // Names and sheet files are matched by position: the first name goes with sheet1.xml, the
    // second with sheet2.xml.
    ok = ParseXml(Unzip(fileName, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"), state, wb.error);
    state.sheet = nullptr;
  }
  wb.wellFormed = ok;
  return wb;
}

}  // namespace qor::test
