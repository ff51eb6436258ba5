#include "doc/excel_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "record/rec_file.h"

namespace qor {

namespace {
constexpr int kLogExport = 21660;
constexpr size_t kShortNumber = 64;
}

TExcelExport::TExcelExport(TRecFile& file) : FFile(file) {}

TExcelExport::~TExcelExport() {
  // Closing the dialog during an export: stop the worker, finish the file quietly.
  FOnProgress = nullptr;
  FOnFinished = nullptr;
  if (FIterThread) Cancel();
}

std::string TExcelExport::XlsFileName(const std::string& chosen) { return ChangeFileExt(chosen, ".xls"); }

std::string TExcelExport::AskFileName(IUserPrompts& prompts, const std::string& caption) {
  std::string name = IncludeTrailingPathDelimiter(GetDataPath());
  if (!prompts.PromptSaveFile(caption, TranslateText("Excel file(*.xls)|*.xls"), name) || name.empty()) return {};
  return XlsFileName(name);
}

bool TExcelExport::Fail(const std::string& why) {
  AppLog(kLogExport, "TExportSet", "Export failed: " + why, lkError);
  FMessage = TranslateText("Export failed!");
  return false;
}

bool TExcelExport::Start(const std::string& fileName, TDateTime lo, TDateTime hi, int step, TProgress onProgress,
                         TFinished onFinished) {
  if (FIterThread) Cancel();
  FMessage.clear();
  FLo = lo;
  FHi = hi;
  FInterval = std::max(step, 1);
  FCancel = false;
  FRowsWritten = 0;
  try {
    FFile.RangeTimeToRow(lo, hi, FRowLo, FRowHi);
    // The sheets declare their row counts up front, so the last row must be the last
    // one the iteration takes: the last row whose time is not after `hi` (the time
    // search may land next to it in a file of unevenly spaced rows).
    const int rows = FFile.RowCount();
    FRowLo = std::max(FRowLo, 0);
    FRowHi = std::min(FRowHi, rows - 1);
    while (FRowHi + 1 < rows && FFile.RowTime(FRowHi + 1) <= hi) ++FRowHi;
    while (FRowHi >= FRowLo && FFile.RowTime(FRowHi) > hi) --FRowHi;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (!FIo.Create(fileName)) return Fail(FIo.Error());

  const int n = FFile.ColCount();
  FHeader = {TranslateText("Index"), TranslateText("Time")};
  FChans.assign(static_cast<size_t>(n), nullptr);
  for (int c = 0; c < n; ++c) {
    const TRecChan* ch = FFile.GetRecChan(c);
    FChans[static_cast<size_t>(c)] = ch;
    FHeader.push_back(ch ? ch->ChName() + "(" + ch->ChUnit() + ")" : std::string());
  }
  FIo.WriteHead();
  FPage = 0;
  StartSheet();
  FLastVal = 0;
  FOnProgress = std::move(onProgress);
  FOnFinished = std::move(onFinished);
  auto token = FToken = std::make_shared<TToken>();
  try {
    FIterThread = FFile.ThreadIterate(
        [this, token](int code, int) {
          if (code == kProgressFinished && token->alive) Complete();
        },
        [this](int r, int len, const TChRow* row) { WriteRow(r, len, *row); }, lo, hi, FInterval, true);
  } catch (const std::exception& e) {
    // The iteration could not start: leave a complete, empty workbook and say so.
    token->alive = false;
    FIo.EndSheet();
    FIo.WriteTail();
    FIo.Close();
    return Fail(e.what());
  }
  return true;
}

void TExcelExport::StartSheet() {
  // Exactly the rows this sheet will hold when the iteration visits every step-th
  // row of its range (a shorter sheet is corrected when it ends).
  const int64_t span = static_cast<int64_t>(FInterval) * TSpreadsheetWriter::kMaxSheetRows;
  const int64_t first = FRowLo + FPage * span;
  const int64_t last = std::min<int64_t>(first + span - 1, FRowHi);
  const int rows = last >= first ? static_cast<int>((last - first) / FInterval + 1) : 0;
  FIo.BeginSheet(FPage, FFile.ColCount() + 2, rows, FHeader);
  FIdx = 1;
}

void TExcelExport::WriteRow(int r, int len, const TChRow& row) {
  if (FIo.Failed() || r < FRowLo || r > FRowHi) return;
  const int64_t span = static_cast<int64_t>(FInterval) * TSpreadsheetWriter::kMaxSheetRows;
  const int page = static_cast<int>((r - FRowLo) / span);
  while (FPage < page) {
    FIo.EndSheet();
    ++FPage;
    StartSheet();
  }
  if (!FIo.CanAddRow()) return;
  FIo.BeginRow();
  FCell = std::to_string(FIdx);
  FIo.NumberCell(FCell);
  FIo.DateTimeCell(row.Tick);
  const int n = std::min(len, static_cast<int>(FChans.size()));
  for (int c = 0; c < n; ++c) {
    const TChPointU& pt = row.cp[c];
    FCell.clear();
    if (FChans[static_cast<size_t>(c)]) FChans[static_cast<size_t>(c)]->AppendPv(FCell, pt);
    if ((pt.status & kBreakMask) || !std::isfinite(pt.Value)) {
      // "-.--", and the "nan"/"inf" a damaged file may hold, are no numbers.
      FIo.StringCell(FCell);
      continue;
    }
    // The decimal point is "." whatever the locale of the process. Values are made
    // by std::to_chars, which knows no locale; only texts too long for its buffer
    // (hundreds of digits) come from the C library, which may use a comma.
    if (FCell.size() > kShortNumber)
      if (char* comma = static_cast<char*>(std::memchr(FCell.data(), ',', FCell.size()))) *comma = '.';
    FIo.NumberCell(FCell);
  }
  FIo.EndRow();
  ++FIdx;
  ++FRowsWritten;

  const int pct = FRowHi > FRowLo ? static_cast<int>(std::nearbyint(100.0 * (r - FRowLo) / (FRowHi - FRowLo))) : 100;
  if (pct != FLastVal) {
    FLastVal = pct;
    PostToMain([this, token = FToken, pct] {
      if (token->alive && FOnProgress) FOnProgress(pct);
    });
  }
}

void TExcelExport::Complete() {
  FIterThread->WaitFor();
  const std::string iterError = FIterThread->ErrorMessage();
  FIterThread.reset();
  FToken->alive = false;
  FIo.EndSheet();
  FIo.WriteTail();
  const bool written = FIo.Close();
  bool ok = written && iterError.empty();
  if (!written || !iterError.empty()) {
    Fail(written ? iterError : FIo.Error());
  } else {
    FMessage = FCancel ? std::string() : TranslateText("Data exported");
  }
  if (FOnFinished) FOnFinished(ok);
}

void TExcelExport::Cancel() {
  FCancel = true;
  if (!FIterThread) return;
  FIterThread->Terminate();
  FIterThread->WaitFor();
  Complete();
}

}  // namespace qor
