// The output side of an export: one interface, one back-end per file format. The
// export (doc/excel_export.h) produces the same sheets, rows and cells for all of
// them; a back-end only decides how a cell is written.
//
//   efXml   XML Spreadsheet 2003 workbook ".xls" (doc/spreadsheet_writer.h),
//           sheets of at most 65535 data rows;
//   efCsv   comma-separated text ".csv": UTF-8 with a byte-order mark (so that
//           Excel reads channel names in Chinese right), CRLF line ends, "."
//           decimals, one header row and every row after it (no sheets);
//   efXlsx  Office Open XML workbook ".xlsx" written by libxlsxwriter in its
//           constant-memory mode, sheets of at most 1048575 data rows; numbers are
//           number cells shown with the channel's decimals, times are date-time
//           cells, breaks the text "-.--".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"

namespace qor {

enum TExportFormat { efXml, efCsv, efXlsx };

// "xml", "csv", "xlsx" (any case) to the format; false for anything else.
bool ParseExportFormat(std::string_view text, TExportFormat& out);
// The format an output name asks for by its extension: ".csv" and ".xlsx" (any
// case) name theirs, everything else the workbook.
TExportFormat ExportFormatOfName(const std::string& fileName);
// ".xls", ".csv" or ".xlsx".
const char* ExportFormatExt(TExportFormat format);
// "xml", "csv" or "xlsx".
const char* ExportFormatName(TExportFormat format);

class TExportWriter {
 public:
  virtual ~TExportWriter() = default;

  // Creates the file anew (an existing file of that name is deleted first) and
  // writes what comes before the first sheet. `expectedRows` is a size hint. False,
  // with Error() set, when the file cannot be made; nothing is written then.
  virtual bool Open(const std::string& fileName, int64_t expectedRows) = 0;
  // Data rows one sheet holds at most (the header row not counted).
  virtual int MaxSheetRows() const = 0;
  // Starts sheet `page` (from 0) of `colCount` columns that will hold at most
  // `maxDataRows` data rows, and writes its header row of text cells.
  virtual void BeginSheet(int page, int colCount, int maxDataRows, const std::vector<std::string>& header) = 0;
  virtual bool CanAddRow() const = 0;
  virtual void BeginRow() = 0;
  // A number made by this program ("12.50", "-3"): digits, an optional sign and ".".
  virtual void NumberCell(std::string_view text) = 0;
  virtual void StringCell(std::string_view text) = 0;
  // A date and time, fractions of a second dropped.
  virtual void DateTimeCell(TDateTime time) = 0;
  virtual void EndRow() = 0;
  virtual void EndSheet() = 0;
  // Ends the open sheet, completes and closes the file. False when any step failed.
  virtual bool Finish() = 0;
  // The export was cancelled or failed: close the file at the least cost. The
  // workbook and CSV are completed at the last row written (cheap); an XLSX, which
  // is assembled only at its end, is dropped without writing anything.
  virtual bool Abandon() { return Finish(); }
  virtual bool Failed() const = 0;
  virtual const std::string& Error() const = 0;
  // The errno of the first failure that was the system's (0 for the others), so the
  // user can be told the reason of the file named.
  int SysError() const { return sysError_; }

 protected:
  void NoteSysError(int err) {
    if (sysError_ == 0) sysError_ = err;
  }

 private:
  int sysError_ = 0;
};

std::unique_ptr<TExportWriter> MakeExportWriter(TExportFormat format);

// Writes all `size` bytes to `fd`, again after an interrupting signal: 0, or the
// errno of the write that failed. The file writers' buffers leave through it.
int WriteFully(int fd, const char* data, size_t size);

// Appends `text` with every byte sequence that is not UTF-8, and every character
// XML 1.0 does not allow, replaced by U+FFFD (no escaping).
void AppendXmlSafeText(std::string& out, std::string_view text);

}  // namespace qor
