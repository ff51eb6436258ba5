#include "workbook_reader.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

#include "test_support.h"

namespace qor::test {

namespace {

struct TState {
  TWorkbook* wb;
  bool inData = false;
};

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
    sheets.back().rows.back().push_back({t ? t : "", ""});
    s->inData = true;
  }
}

void End(void* ud, const XML_Char* name) {
  if (std::strcmp(name, "Data") == 0) static_cast<TState*>(ud)->inData = false;
}

void Text(void* ud, const XML_Char* text, int len) {
  auto* s = static_cast<TState*>(ud);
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
  if (XML_Parse(p, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK) {
    wb.wellFormed = true;
  } else {
    wb.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(p));
  }
  XML_ParserFree(p);
  return wb;
}

}  // namespace qor::test
