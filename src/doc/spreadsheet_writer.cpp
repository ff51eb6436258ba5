/*
 * Builds the workbook as text in a memory buffer and hands it to the file in large pieces. A
 * sheet's row count is written before its rows exist, so its file offset is remembered and the
 * digits are patched when the sheet ends. The calls run Open, then BeginSheet, rows of cells and
 * EndSheet for each sheet, then Finish. The first error is kept and stops further writing, while
 * the calls themselves go on working, so the caller learns of it from Failed, Finish or Close.
 */
#include "doc/spreadsheet_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

namespace {

constexpr size_t kFlushAt = 1 << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8SeqLen(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  size_t n;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    // min is the smallest code point that needs this length; the bytes C0 80 decode to 0, below
    // 0x80, and are refused as overlong.
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test must come before the loop,
  // which reads up to n - 1 bytes further.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8SeqLen(text, i, cp);
    if (n == 0) {
      out += kReplacement;
      // Only one byte is skipped, so a valid character right after a bad byte is still found.
      ++i;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A reader turns a bare CR (and CR LF) into LF; the reference keeps it.
      case '\r': out += "&#13;"; break;
      default:
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
          out += kReplacement;
        else
          out.append(text.substr(i, n));
    }
    i += n;
  }
}

// Replaces the same bytes and characters as AppendXmlEscaped but leaves &, <, quotes and CR as
// they are, so markup in the text stays markup.
void AppendXmlSafeText(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8SeqLen(text, i, cp);
    if (n == 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
      out += kReplacement;
    else
      out.append(text.substr(i, n));
    i += n ? n : 1;
  }
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text);
  return out;
}

// The flush test runs only at the end of a row, so the buffer can pass kFlushAt by part of a row;
// the extra 64 KiB leaves room for that without a reallocation.
TSpreadsheetWriter::TSpreadsheetWriter() { buf_.reserve(kFlushAt + 64 * 1024); }

// Flushes and closes what was written; the closing tags come only from Finish (or EndSheet and
// WriteTail).
TSpreadsheetWriter::~TSpreadsheetWriter() { Close(); }

bool TSpreadsheetWriter::Create(const std::string& fileName) {
  Close();
  error_.clear();
  buf_.clear();
  // Offsets count from the start of the file, so a new file must start again at 0.
  flushed_ = 0;
  inSheet_ = false;
  fileName_ = fileName;
  // A missing file is the normal case and no error.
  if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) {
    Fail("delete " + fileName, errno);
    return false;
  }
  fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    Fail("create " + fileName, errno);
    return false;
  }
  return true;
}

// The expected row count is not used here: each sheet declares its own in BeginSheet.
bool TSpreadsheetWriter::Open(const std::string& fileName, int64_t) {
  if (!Create(fileName)) return false;
  WriteHead();
  return true;
}

bool TSpreadsheetWriter::Finish() {
  EndSheet();
  WriteTail();
  return Close();
}

void TSpreadsheetWriter::Fail(const std::string& what, int err) {
  // The first message is kept, since later failures are often only its consequences.
  if (error_.empty()) error_ = what + ": " + std::strerror(err);
  NoteSysError(err);
}

void TSpreadsheetWriter::Line(std::string_view text) {
  buf_.append(text);
  buf_ += '\n';
}

void TSpreadsheetWriter::Flush() {
  if (fd_ >= 0 && error_.empty())
    if (const int err = WriteFully(fd_, buf_.data(), buf_.size())) Fail("write " + fileName_, err);
  // Counted and cleared even after a failure, so the buffer does not grow for the rest of the
  // export and offsets stay consistent.
  flushed_ += buf_.size();
  buf_.clear();
}

void TSpreadsheetWriter::Patch(uint64_t offset, std::string_view text) {
  // Still in the buffer: with flushed_ at 1000, offset 1200 is buf_[200].
  if (offset >= flushed_) {
    buf_.replace(static_cast<size_t>(offset - flushed_), text.size(), text);
    return;
  }
  // Already on disk: the file holds every byte before flushed_, so an in-place write
  // of the same length is safe (the buffer is flushed first if the text straddles it).
  if (offset + text.size() > flushed_) Flush();
  // pwrite leaves the file position alone, so the next Flush still appends at the end.
  if (fd_ >= 0 && error_.empty() &&
      ::pwrite(fd_, text.data(), text.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(text.size()))
    Fail("write " + fileName_, errno);
}

void TSpreadsheetWriter::WriteHead() {
  Line(R"(<?xml version="1.0"?>)");
  Line(R"(<?mso-application progid="Excel.Sheet"?>)");
  Line(R"(<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet")");
  Line(R"(xmlns:o="urn:schemas-microsoft-com:office:office")");
  Line(R"(xmlns:x="urn:schemas-microsoft-com:office:excel")");
  Line(R"(xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet")");
  Line(R"(xmlns:html="http://www.w3.org/TR/REC-html40">)");
  Line(R"(<Styles><Style ss:ID="Default" ss:Name="Normal">)");
  Line(R"(<Alignment ss:Vertical="Center"/><Borders/>)");
  Line(R"(<Font ss:FontName="宋体" x:CharSet="134" ss:Size="12"/>)");
  Line(R"(<Interior/><NumberFormat/><Protection/>)");
  Line("");
  // DateTimeCell refers to this ID; the two must stay equal.
  Line(R"(</Style><Style ss:ID="s21">)");
  Line(R"(<NumberFormat ss:Format="yyyy/mm/dd\ hh:mm:ss"/>)");
  Line(R"(</Style></Styles>)");
}

void TSpreadsheetWriter::BeginSheet(int page, int colCount, int maxDataRows, const std::vector<std::string>& header) {
  if (maxDataRows < 0) maxDataRows = 0;
  if (maxDataRows > kMaxSheetRows) maxDataRows = kMaxSheetRows;
  Line(Format(R"(<Worksheet ss:Name="Sheet%d">)", page + 1));
  const std::string head = Format(R"(<Table ss:ExpandedColumnCount="%d" ss:ExpandedRowCount=")", colCount);
  // The header row counts too. This is the largest count the sheet can reach, so the corrected
  // number in EndSheet never needs more digits than are reserved here.
  const std::string count = std::to_string(maxDataRows + 1);
  // Position of the first digit, taken before the line is appended: bytes flushed, bytes buffered,
  // then the text in front of the number.
  countOffset_ = flushed_ + buf_.size() + head.size();
  countWidth_ = count.size();
  Line(head + count + "\">");
  Line(R"(<Column ss:Index="2" ss:AutoFitWidth="1"/>)");
  Line("<Row>");
  for (const auto& h : header) StringCell(h);
  Line("</Row>");
  inSheet_ = true;
  // The header row above was not written through BeginRow and is not counted.
  sheetRows_ = 0;
  sheetMaxRows_ = maxDataRows;
}

void TSpreadsheetWriter::BeginRow() {
  // Also thrown when no sheet is open; callers test CanAddRow first.
  if (!CanAddRow()) throw EQor("spreadsheet row beyond the declared row count");
  Line("<Row>");
  ++sheetRows_;
}

void TSpreadsheetWriter::NumberCell(std::string_view text) {
  buf_ += R"(<Cell><Data ss:Type="Number">)";
  buf_.append(text);
  buf_ += "</Data></Cell>\n";
}

void TSpreadsheetWriter::StringCell(std::string_view text) {
  buf_ += R"(<Cell><Data ss:Type="String">)";
  AppendXmlEscaped(buf_, text);
  buf_ += "</Data></Cell>\n";
}

void TSpreadsheetWriter::DateTimeCell(TDateTime time) {
  // Whole seconds: the millisecond part is dropped, not rounded into the next second.
  buf_ += R"(<Cell ss:StyleID="s21"><Data ss:Type="DateTime">)";
  times_.Append(buf_, time, 'T', false);
  buf_ += "</Data></Cell>\n";
}

void TSpreadsheetWriter::EndRow() {
  Line("</Row>");
  if (buf_.size() >= kFlushAt) Flush();
}

void TSpreadsheetWriter::EndSheet() {
  // Lets Finish follow an EndSheet the caller already made.
  if (!inSheet_) return;
  if (sheetRows_ != sheetMaxRows_) {
    // Same length as the declaration: fewer digits are made up with blanks between
    // the attribute and the end of the tag, which XML allows.
    std::string count = std::to_string(sheetRows_ + 1);
    // Covers the old digits and their closing quote. With 1000 rows declared and 41 written, 1001"
    // becomes 42" and two blanks, five characters both times.
    std::string text = count + "\"" + std::string(countWidth_ - count.size(), ' ');
    Patch(countOffset_, text);
  }
  Line("</Table>");
  Line(R"(<WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">)");
  Line("<ProtectObjects>False</ProtectObjects>");
  Line("<ProtectScenarios>False</ProtectScenarios>");
  Line("</WorksheetOptions>");
  Line("</Worksheet>");
  inSheet_ = false;
}

void TSpreadsheetWriter::WriteTail() { Line("</Workbook>"); }

bool TSpreadsheetWriter::Close() {
  // With no file open this only repeats the last result, so a second Close is harmless.
  if (fd_ < 0) return error_.empty();
  Flush();
  if (::close(fd_) != 0) Fail("close " + fileName_, errno);
  // Cleared even when close fails, so the descriptor is not closed twice.
  fd_ = -1;
  return error_.empty();
}

}  // namespace qor
