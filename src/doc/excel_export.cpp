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
}  // namespace

TExcelExport::TExcelExport(TRecFile& file, TExportFormat format)
    : FFile(file), FFormat(format), FIo(MakeExportWriter(format)) {}

TExcelExport::~TExcelExport() {
  // Closing the dialog during an export: stop the worker, finish the file quietly.
  FOnProgress = nullptr;
  FOnFinished = nullptr;
  if (FIterThread) {
    FCancel = true;
    Stop();
  }
}

std::string TExcelExport::XlsFileName(const std::string& chosen) { return ChangeFileExt(chosen, ".xls"); }

std::string TExcelExport::TargetName(const std::string& chosen, TExportFormat format) {
  return ChangeFileExt(chosen, ExportFormatExt(format));
}

std::string TExcelExport::AskFileName(IUserPrompts& prompts, const std::string& caption, TExportFormat format) {
  if (format == efXml) return AskFileName(prompts, caption);
  std::string name = IncludeTrailingPathDelimiter(GetDataPath());
  const std::string filter =
      format == efCsv ? TranslateText("CSV file(*.csv)|*.csv") : TranslateText("Excel workbook(*.xlsx)|*.xlsx");
  if (!prompts.PromptSaveFile(caption, filter, name) || name.empty()) return {};
  return TargetName(name, format);
}

std::string TExcelExport::AskFileName(IUserPrompts& prompts, const std::string& caption) {
  std::string name = IncludeTrailingPathDelimiter(GetDataPath());
  if (!prompts.PromptSaveFile(caption, TranslateText("Excel file(*.xls)|*.xls"), name) || name.empty()) return {};
  return XlsFileName(name);
}

bool TExcelExport::Fail(const std::string& why, int sysError) {
  AppLog(kLogExport, "TExportSet", TranslateText("Export failed: ") + why, lkError);
  // The file and the system's reason, or the reading error as it was raised.
  FMessage = ExportFailedMessage(sysError ? FShownName : std::string(), sysError ? std::strerror(sysError) : why);
  return false;
}

std::string ExportFailedMessage(const std::string& fileName, const std::string& reason) {
  std::string text = TranslateText("Export failed!");
  if (!reason.empty()) text += "\n" + (fileName.empty() ? reason : fileName + ": " + reason);
  return text;
}

bool TExcelExport::Start(const std::string& fileName, TDateTime lo, TDateTime hi, int step, TProgress onProgress,
                         TFinished onFinished) {
  if (FIterThread) Cancel();
  FMessage.clear();
  // Row times are sums of the start and the row's intervals; the end picked as the
  // file's end time may lie a rounding error before the last row's time, which must
  // not drop that row: the window ends half a millisecond after `hi`.
  hi += kOneMs / 2;
  FLo = lo;
  FHi = hi;
  FInterval = std::max(step, 1);
  FCancel = false;
  FRowsWritten = 0;
  FDone = false;
  FDoneOk = false;
  FCompleting = false;
  FIo = MakeExportWriter(FFormat);
  try {
    // The sheets declare their row counts up front: the rows of the window are the
    // ones the iteration takes (the same rule).
    FFile.RangeTimeToRow(lo, hi, FRowLo, FRowHi);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  const int64_t expected = FRowHi >= FRowLo ? (FRowHi - FRowLo) / FInterval + 1 : 0;
  if (FShownName.empty()) FShownName = fileName;
  if (!FIo->Open(fileName, expected)) return Fail(FIo->Error(), FIo->SysError());

  const int n = FFile.ColCount();
  FHeader = {TranslateText("Index"), TranslateText("Time")};
  FChans.assign(static_cast<size_t>(n), nullptr);
  for (int c = 0; c < n; ++c) {
    const TRecChan* ch = FFile.GetRecChan(c);
    FChans[static_cast<size_t>(c)] = ch;
    FHeader.push_back(ch ? ch->ChName() + "(" + ch->ChUnit() + ")" : std::string());
    if (FStyle.Status) FHeader.push_back(ch ? ch->ChName() + " status" : std::string());
  }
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
    FIo->Abandon();
    return Fail(e.what());
  }
  return true;
}

void TExcelExport::StartSheet() {
  // Exactly the rows this sheet will hold when the iteration visits every step-th
  // row of its range (a shorter sheet is corrected when it ends).
  const int64_t span = static_cast<int64_t>(FInterval) * FIo->MaxSheetRows();
  const int64_t first = FRowLo + FPage * span;
  const int64_t last = std::min<int64_t>(first + span - 1, FRowHi);
  const int rows = last >= first ? static_cast<int>((last - first) / FInterval + 1) : 0;
  FIo->BeginSheet(FPage, static_cast<int>(FHeader.size()), rows, FHeader);
  FIdx = 1;
}

void TExcelExport::WriteRow(int r, int len, const TChRow& row) {
  if (FDone || FIo->Failed() || r < FRowLo || r > FRowHi) return;
  const int64_t span = static_cast<int64_t>(FInterval) * FIo->MaxSheetRows();
  const int page = static_cast<int>((r - FRowLo) / span);
  while (FPage < page) {
    FIo->EndSheet();
    ++FPage;
    StartSheet();
  }
  if (!FIo->CanAddRow()) return;
  FIo->BeginRow();
  FCell = std::to_string(FIdx);
  FIo->NumberCell(FCell);
  if (FStyle.IsoTime)
    FIo->StringCell(FIsoTimes(row.Tick));
  else
    FIo->DateTimeCell(row.Tick);
  const int n = std::min(len, static_cast<int>(FChans.size()));
  for (int c = 0; c < n; ++c) {
    const TChPointU& pt = row.cp[c];
    WriteValue(pt, FChans[static_cast<size_t>(c)]);
    if (FStyle.Status) {
      FCell = std::to_string(pt.status);
      FIo->NumberCell(FCell);
    }
  }
  FIo->EndRow();
  ++FIdx;
  ++FRowsWritten;
  EndOfRow(r);
}

void TExcelExport::WriteValue(const TChPointU& pt, const TRecChan* ch) {
  FCell.clear();
  if (ch) ch->AppendPv(FCell, pt);
  if ((pt.status & kBreakMask) || !std::isfinite(pt.Value)) {
    // "-.--", and the "nan"/"inf" a damaged file may hold, are no numbers.
    FIo->StringCell((pt.status & kBreakMask) && FStyle.BreakTextSet ? FStyle.BreakText : FCell);
    return;
  }
  // The decimal point is "." whatever the locale of the process. Values are made
  // by std::to_chars, which knows no locale; only texts too long for its buffer
  // (hundreds of digits) come from the C library, which may use a comma.
  if (FCell.size() > kShortNumber)
    if (char* comma = static_cast<char*>(std::memchr(FCell.data(), ',', FCell.size()))) *comma = '.';
  FIo->NumberCell(FCell);
}

void TExcelExport::EndOfRow(int r) {
  // The last row of the window: the file is completed here, on the worker. A cancel
  // from here on no longer waits for the worker (Cancel), so one that came first
  // drops the file at once.
  if (static_cast<int64_t>(r) + FInterval > FRowHi) {
    FCompleting = true;
    PostToMain([this, token = FToken] {
      if (token->alive && FOnProgress) FOnProgress(kCompleting);
    });
    FDoneOk = FCancel ? FIo->Abandon() : FIo->Finish();
    FDone = true;
    FLastVal = kCompleting;  // and then the 100 % of the complete file
  }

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
  // The worker has ended (joined above): the writer is this thread's now.
  bool written = FDoneOk;
  if (!FDone) written = FCancel || !iterError.empty() ? FIo->Abandon() : FIo->Finish();
  FDone = true;
  bool ok = written && iterError.empty();
  if (!written || !iterError.empty()) {
    if (written)
      Fail(iterError);
    else
      Fail(FIo->Error(), FIo->SysError());
  } else {
    FMessage = FCancel ? std::string() : TranslateText("Data exported");
  }
  if (FOnFinished) FOnFinished(ok);
}

void TExcelExport::Cancel() {
  FCancel = true;
  // A file being completed (an XLSX compressing for seconds) is not waited for: the
  // worker's end completes the export as cancelled, which drops the file.
  if (!FIterThread || FCompleting) return;
  Stop();
}

void TExcelExport::Stop() {
  FIterThread->Terminate();
  FIterThread->WaitFor();
  Complete();
}

}  // namespace qor
