/*
 * Turns sheets, rows and cells into a CSV or XLSX file and picks the writer for a format. A writer
 * is driven in a fixed order: Open, then for each sheet BeginSheet, its rows cell by cell and
 * EndSheet, and at the end Finish or Abandon. The CSV writer collects text in a buffer and sends
 * it through WriteFully to its own descriptor, while the XLSX writer hands cells to libxlsxwriter,
 * which assembles the file when the workbook is closed. Both keep the text of their first error,
 * so a failure in mid-row shows up later through Failed() and the result of Finish.
 */
#include "doc/export_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "core/paths.h"
#include "core/text.h"
#include "doc/spreadsheet_writer.h"

namespace qor {

// An unknown text leaves `out` as it was, so the caller's default survives a false result.
bool ParseExportFormat(std::string_view text, TExportFormat& out) {
  const std::string t = LowerCase(std::string(text));
  if (t == "xml")
    out = efXml;
  else if (t == "csv")
    out = efCsv;
  else if (t == "xlsx")
    out = efXlsx;
  else
    return false;
  return true;
}

TExportFormat ExportFormatOfName(const std::string& fileName) {
  const std::string ext = LowerCase(ExtractFileExt(fileName));
  if (ext == ".csv") return efCsv;
  if (ext == ".xlsx") return efXlsx;
  return efXml;
}

const char* ExportFormatExt(TExportFormat format) {
  switch (format) {
    case efCsv: return ".csv";
    case efXlsx: return ".xlsx";
    default: return ".xls";
  }
}

const char* ExportFormatName(TExportFormat format) {
  switch (format) {
    case efCsv: return "csv";
    case efXlsx: return "xlsx";
    default: return "xml";
  }
}

namespace {

// ---- CSV --------------------------------------------------------------------------------

class TCsvWriter : public TExportWriter {
 public:
  // The extra 64 KB leave room for the row that crosses the flush limit, so the buffer seldom has
  // to grow.
  TCsvWriter() { buf_.reserve(kFlushAt + 64 * 1024); }
  ~TCsvWriter() override { Close(); }

  bool Open(const std::string& fileName, int64_t) override {
    fileName_ = fileName;
    // A missing file is the normal case here, hence ENOENT passes. O_EXCL below then makes the
    // open fail if the name has been taken again since the unlink.
    if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) return Fail("delete " + fileName, errno);
    fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return Fail("create " + fileName, errno);
    // The byte-order mark waits in the buffer and goes out with the first flush, so even an export
    // without rows gets it.
    buf_ = "\xEF\xBB\xBF";
    return true;
  }
  // One table: the header once, then every row.
  int MaxSheetRows() const override { return INT_MAX; }
  void BeginSheet(int page, int, int, const std::vector<std::string>& header) override {
    open_ = true;
    // Later pages only reopen the table: a second header would land among the data rows.
    if (page > 0) return;
    bool first = true;
    for (const auto& h : header) {
      if (!first) buf_ += ',';
      first = false;
      // A spreadsheet program takes a text that starts with one of these as a
      // formula: a channel name from a file must never run as one.
      if (!h.empty() && std::strchr("=+-@\t\r", h[0]))
        Field("'" + h);
      else
        Field(h);
    }
    buf_ += "\r\n";
  }
  bool CanAddRow() const override { return open_; }
  void BeginRow() override { first_ = true; }
  // The text goes in unquoted, which relies on the caller passing "." decimals; a comma would
  // split the cell in two.
  void NumberCell(std::string_view text) override {
    Sep();
    buf_.append(text);
  }
  void StringCell(std::string_view text) override {
    Sep();
    Field(text);
  }
  void DateTimeCell(TDateTime time) override {
    Sep();
    times_.Append(buf_, time, ' ', false);
  }
  void EndRow() override {
    buf_ += "\r\n";
    // Flushing is tested only between rows, so the buffer may exceed the limit by the length of
    // one row.
    if (buf_.size() >= kFlushAt) Flush();
  }
  void EndSheet() override { open_ = false; }
  bool Finish() override { return Close(); }
  bool Failed() const override { return !error_.empty(); }
  const std::string& Error() const override { return error_; }

 private:
  static constexpr size_t kFlushAt = 1 << 20;

  void Sep() {
    if (!first_) buf_ += ',';
    first_ = false;
  }
  // RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
  void Field(std::string_view text) {
    // The cleaned text is appended first and searched from `at`, so a plain field needs no copy.
    // Otherwise it is taken back and written again quoted: a"b becomes "a""b".
    const size_t at = buf_.size();
    AppendXmlSafeText(buf_, text);
    if (buf_.find_first_of(",\"\r\n", at) == std::string::npos) return;
    const std::string cell = buf_.substr(at);
    buf_.resize(at);
    buf_ += '"';
    for (char c : cell) {
      if (c == '"') buf_ += '"';
      buf_ += c;
    }
    buf_ += '"';
  }
  void Flush() {
    if (fd_ >= 0 && error_.empty())
      if (const int err = WriteFully(fd_, buf_.data(), buf_.size())) Fail("write " + fileName_, err);
    // The buffer is emptied even after an error, when nothing is written any more; otherwise it
    // would keep growing with each further row.
    buf_.clear();
  }
  bool Close() {
    // A repeated call, such as the destructor's after Finish, just returns the stored result.
    if (fd_ < 0) return error_.empty();
    Flush();
    if (::close(fd_) != 0) Fail("close " + fileName_, errno);
    // Cleared even when close failed: the descriptor must not be closed a second time, as its
    // number may already belong to another file.
    fd_ = -1;
    return error_.empty();
  }
  bool Fail(const std::string& what, int err) {
    if (error_.empty()) error_ = what + ": " + std::strerror(err);
    NoteSysError(err);
    return false;
  }

  int fd_ = -1;
  std::string fileName_;
  std::string buf_;
  std::string error_;
  bool open_ = false;
  bool first_ = true;
  TDateTimeText times_;
};

// ---- XLSX -------------------------------------------------------------------------------

class TXlsxWriter : public TExportWriter {
 public:
  // After Finish this does nothing, since wb_ and made_ are cleared there; a workbook never
  // finished is dropped with its file.
  ~TXlsxWriter() override { Abandon(); }

  bool Open(const std::string& fileName, int64_t expectedRows) override {
    fileName_ = fileName;
    if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) {
      NoteSysError(errno);
      error_ = "delete " + fileName + ": " + std::strerror(errno);
      return false;
    }
    // The library writes the file only when it closes the workbook: make it now, so
    // a folder that takes no file fails at the start, not after the last row.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      NoteSysError(errno);
      error_ = "create " + fileName + ": " + std::strerror(errno);
      return false;
    }
    ::close(fd);
    // From here on Abandon deletes the file, also when creating the workbook below fails.
    made_ = true;
    // The temporary sheet data goes beside the target: the same free space the
    // workbook needs, and not a /tmp that may live in memory.
    tmpdir_ = ExtractFileDir(fileName);
    // A bare file name has no folder part and means the current directory.
    if (tmpdir_.empty()) tmpdir_ = ".";
    lxw_workbook_options opt{};
    // In this mode the library keeps only the current row in memory, so rows must arrive in
    // ascending order.
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = tmpdir_.data();
    // A sheet's XML beyond 4 GB needs ZIP64 (about 8 million rows of 16 channels).
    opt.use_zip64 = expectedRows > 4'000'000 ? LXW_TRUE : LXW_FALSE;
    wb_ = workbook_new_opt(fileName.c_str(), &opt);
    if (!wb_) {
      error_ = "create " + fileName;
      return false;
    }
    dateFormat_ = workbook_add_format(wb_);
    format_set_num_format(dateFormat_, "yyyy/mm/dd hh:mm:ss");
    headFormat_ = workbook_add_format(wb_);
    format_set_bold(headFormat_);
    return true;
  }
  // The sheet's row limit (1048576) less the header row.
  int MaxSheetRows() const override { return 1048575; }
  void BeginSheet(int page, int colCount, int, const std::vector<std::string>& header) override {
    if (!wb_ || Failed()) return;
    ws_ = workbook_add_worksheet(wb_, Format("Sheet%d", page + 1).c_str());
    if (!ws_) {
      error_ = "add sheet " + std::to_string(page + 1);
      return;
    }
    worksheet_set_column(ws_, 1, 1, 20, nullptr);
    // Columns count from 0, so the channels start at 2; without the test, two columns would give
    // the reversed range 2 to 1.
    if (colCount > 2) worksheet_set_column(ws_, 2, static_cast<lxw_col_t>(colCount - 1), 12, nullptr);
    worksheet_freeze_panes(ws_, 1, 0);
    // Row 0 is the header. BeginRow increments before the cells are written, so the first data row
    // is row 1.
    row_ = 0;
    col_ = 0;
    for (const auto& h : header) {
      text_.clear();
      AppendXmlSafeText(text_, h);
      Check(worksheet_write_string(ws_, 0, col_++, text_.c_str(), headFormat_));
    }
    rows_ = 0;
  }
  bool CanAddRow() const override { return ws_ && !Failed() && rows_ < MaxSheetRows(); }
  void BeginRow() override {
    ++row_;
    ++rows_;
    col_ = 0;
  }
  void NumberCell(std::string_view text) override {
    double v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    // std::from_chars does not accept a leading "+".
    if (b != e && *b == '+') ++b;
    const auto [end, ec] = std::from_chars(b, e, v);
    // Text that is not a number to its last character, or is out of a double's range, is kept as a
    // text cell.
    if (ec != std::errc() || end != e) {
      StringCell(text);
      return;
    }
    const size_t dot = text.find('.');
    // "12.50" has its dot at 2 and a length of 5, which gives 5 - 2 - 1 = 2 decimals and the
    // format "0.00", so the final zero stays visible.
    const size_t decimals = dot == std::string_view::npos ? 0 : text.size() - dot - 1;
    Check(worksheet_write_number(ws_, row_, col_++, v, DecimalFormat(decimals)));
  }
  void StringCell(std::string_view text) override {
    text_.clear();
    AppendXmlSafeText(text_, text);
    Check(worksheet_write_string(ws_, row_, col_++, text_.c_str(), nullptr));
  }
  void DateTimeCell(TDateTime time) override {
    const TDateTimeParts p = DecodeDateTime(time);
    // The fraction of a second is taken out of the stored value itself, not just hidden by the
    // cell format.
    const TDateTime whole = EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second);
    Check(worksheet_write_number(ws_, row_, col_++, whole, dateFormat_));
  }
  void EndRow() override {}
  void EndSheet() override { ws_ = nullptr; }
  bool Finish() override {
    if (!wb_) return error_.empty();
    const lxw_error rc = workbook_close(wb_);
    // workbook_close frees the workbook even when it fails, so the pointer must not be used again.
    wb_ = nullptr;
    ws_ = nullptr;
    // The file now stays: without this, the destructor's Abandon would delete the finished
    // workbook.
    made_ = false;
    if (rc != LXW_NO_ERROR && error_.empty()) error_ = "write " + fileName_ + ": " + lxw_strerror(rc);
    return error_.empty();
  }
  bool Abandon() override {
    // Frees the workbook without assembling it; the empty file made by Open is then removed. A
    // cancel without earlier errors therefore returns true.
    if (wb_) lxw_workbook_free(wb_);
    wb_ = nullptr;
    ws_ = nullptr;
    if (made_) ::unlink(fileName_.c_str());
    made_ = false;
    return error_.empty();
  }
  bool Failed() const override { return !error_.empty(); }
  const std::string& Error() const override { return error_; }

 private:
  void Check(lxw_error rc) {
    if (rc != LXW_NO_ERROR && error_.empty()) error_ = "write " + fileName_ + ": " + lxw_strerror(rc);
  }
  // "0", "0.0", "0.00", ...: the cell shows the digits the file's text has.
  lxw_format* DecimalFormat(size_t decimals) {
    // Beyond 30 decimals the cell gets no number format of its own.
    if (decimals > 30) return nullptr;
    // Formats are made on first use and kept by their number of decimals, so each is added to the
    // workbook once. The workbook owns them.
    if (decimalFormats_.size() <= decimals) decimalFormats_.resize(decimals + 1, nullptr);
    lxw_format*& f = decimalFormats_[decimals];
    if (!f) {
      f = workbook_add_format(wb_);
      format_set_num_format(f, decimals ? ("0." + std::string(decimals, '0')).c_str() : "0");
    }
    return f;
  }

  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* ws_ = nullptr;
  lxw_format* dateFormat_ = nullptr;
  lxw_format* headFormat_ = nullptr;
  std::vector<lxw_format*> decimalFormats_;
  std::string fileName_;
  std::string tmpdir_;
  std::string text_;
  std::string error_;
  lxw_row_t row_ = 0;
  lxw_col_t col_ = 0;
  int rows_ = 0;
  bool made_ = false;  // the file was made by Open and not yet completed
};

}  // namespace

int WriteFully(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next call sends the other 6
    // from data + 4.
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::unique_ptr<TExportWriter> MakeExportWriter(TExportFormat format) {
  switch (format) {
    case efCsv: return std::make_unique<TCsvWriter>();
    case efXlsx: return std::make_unique<TXlsxWriter>();
    default: return std::make_unique<TSpreadsheetWriter>();
  }
}

}  // namespace qor
