// Output of one XML Spreadsheet 2003 workbook (the ".xls" text that Excel and
// LibreOffice open): UTF-8 without byte-order mark, every piece of text on a line of
// its own ending in LF. Written through one large buffer, since an export writes
// millions of small cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "doc/export_writer.h"

namespace qor {

// Appends `text` escaped for XML character data and attribute values. Bytes that are
// not UTF-8 and characters XML 1.0 does not allow (controls other than TAB, LF and
// CR; U+FFFE, U+FFFF) become U+FFFD, so a name read from a damaged file still gives
// a workbook that opens.
void AppendXmlEscaped(std::string& out, std::string_view text);
std::string XmlEscape(std::string_view text);

class TSpreadsheetWriter : public TExportWriter {
 public:
  // Data rows of one worksheet: the row limit of the Excel 97-2003 sheet less the
  // header row.
  static constexpr int kMaxSheetRows = 65535;

  TSpreadsheetWriter();
  ~TSpreadsheetWriter() override;
  TSpreadsheetWriter(const TSpreadsheetWriter&) = delete;
  TSpreadsheetWriter& operator=(const TSpreadsheetWriter&) = delete;

  // Creates the file anew: an existing file of that name is deleted first, and the
  // new one is created exclusively (never through a link planted at the name).
  // False, with Error() set, when either step fails; nothing is written then.
  bool Create(const std::string& fileName);
  // Create and WriteHead.
  bool Open(const std::string& fileName, int64_t expectedRows) override;
  int MaxSheetRows() const override { return kMaxSheetRows; }
  // EndSheet, WriteTail and Close.
  bool Finish() override;

  // The workbook head: XML declaration, the Workbook start tag and the styles.
  void WriteHead();
  // Starts worksheet `page` (from 0, named "Sheet<page + 1>") whose table declares
  // `colCount` columns and `maxDataRows` data rows plus the header row, and writes
  // the header row of String cells.
  void BeginSheet(int page, int colCount, int maxDataRows, const std::vector<std::string>& header) override;
  // False once the current worksheet holds the data rows it declared.
  bool CanAddRow() const override { return inSheet_ && sheetRows_ < sheetMaxRows_; }
  void BeginRow() override;
  // A Number cell; `text` must be a number made by this program (not escaped).
  void NumberCell(std::string_view text) override;
  // A String cell; `text` is escaped.
  void StringCell(std::string_view text) override;
  // A DateTime cell of style "s21", "yyyy-mm-ddThh:mm:ss" (fractions of a second dropped).
  void DateTimeCell(TDateTime time) override;
  void EndRow() override;
  // Ends the worksheet. A sheet that ended with fewer rows than it declared (a
  // cancelled export, rows missing from a file) has its row count corrected in place,
  // so the declared count is always exact.
  void EndSheet() override;
  // "</Workbook>".
  void WriteTail();
  // Writes what is buffered and closes the file. False when any write failed.
  bool Close();

  bool InSheet() const { return inSheet_; }
  int SheetRows() const { return sheetRows_; }
  bool Failed() const override { return !error_.empty(); }
  const std::string& Error() const override { return error_; }
  const std::string& FileName() const { return fileName_; }

 private:
  void Line(std::string_view text);
  void Flush();
  void Patch(uint64_t offset, std::string_view text);
  void Fail(const std::string& what, int err);

  int fd_ = -1;
  std::string fileName_;
  std::string buf_;
  TDateTimeText times_;
  uint64_t flushed_ = 0;  // bytes already handed to the file
  std::string error_;
  bool inSheet_ = false;
  int sheetRows_ = 0;
  int sheetMaxRows_ = 0;
  uint64_t countOffset_ = 0;  // file offset of the declared row count
  size_t countWidth_ = 0;     // its digits
};

}  // namespace qor
