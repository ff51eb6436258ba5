// Excel Export: the rows of a record file in a time window, every n-th, written as
// an XML Spreadsheet 2003 workbook (".xls"), a CSV text or an XLSX workbook
// (doc/export_writer.h) on the file's iteration thread. Every format gets the same
// rows and cells; long exports are split into sheets of the format's row limit,
// each with its own header row and its rows numbered from 1. The file is completed
// on the worker after its last row (an XLSX is compressed then), so the GUI thread
// never waits for it. The dialog only collects the window and the step and shows
// progress and the final message.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "doc/export_writer.h"

namespace qor {

class IUserPrompts;
class TRecFile;
class TRecChan;
class TIterThread;

// "Export failed!" and, on a line of its own, the file and the reason (just the
// reason when no file is named; the bare text when there is no reason).
std::string ExportFailedMessage(const std::string& fileName, const std::string& reason);
struct TChRow;
struct TChPointU;

// How an export writes for other programs (qor-cli export --na/--iso/--status);
// the defaults are the Excel Export of the program.
struct TExportStyle {
  bool BreakTextSet = false;  // a break as BreakText instead of "-.--"
  std::string BreakText;
  bool IsoTime = false;  // times as ISO 8601 text with the zone's offset
  bool Status = false;   // a "<name> status" column after each channel
};

class TExcelExport {
 public:
  // The share of the rows written (0..100), or kCompleting once they all are and the
  // file is being completed (an XLSX is compressed then, which takes about twice as
  // long as writing its rows and shows no share); 100 again when it is complete.
  using TProgress = std::function<void(int percent)>;
  static constexpr int kCompleting = -1;
  // Called once on the main thread when the workbook is complete; `ok` is false when
  // the file could not be written in full. Message() then holds the text to show
  // ("" after a cancel).
  using TFinished = std::function<void(bool ok)>;

  explicit TExcelExport(TRecFile& file, TExportFormat format = efXml);
  // Before Start.
  void SetStyle(const TExportStyle& aStyle) { FStyle = aStyle; }
  // Cancels a running export and waits for it; no callback runs after this.
  ~TExcelExport();
  TExcelExport(const TExcelExport&) = delete;
  TExcelExport& operator=(const TExcelExport&) = delete;

  // The save dialog of the export: asks `prompts` for the target, starting in the
  // data folder. The chosen name with its extension replaced by ".xls", or "" when
  // the dialog was cancelled.
  static std::string AskFileName(IUserPrompts& prompts, const std::string& caption);
  // The target name for a chosen name: its extension replaced by ".xls".
  static std::string XlsFileName(const std::string& chosen);
  // The save dialog for `format`: the chosen name with the format's extension.
  static std::string AskFileName(IUserPrompts& prompts, const std::string& caption, TExportFormat format);
  // The chosen name with its extension replaced by the format's.
  static std::string TargetName(const std::string& chosen, TExportFormat format);

  // ExportExcel2 with the target already chosen: creates `fileName` anew (deleting an
  // existing file first), writes the head and the first worksheet start, and starts
  // the iteration over [lo, hi] at every `step`-th row. False with Message()
  // "Export failed!" when the target cannot be replaced or created, or the rows of
  // the window cannot be found.
  bool Start(const std::string& fileName, TDateTime lo, TDateTime hi, int step, TProgress onProgress,
             TFinished onFinished);
  // "&Cancel": stops the worker and completes the file at the last row written
  // (a well-formed workbook ending in "</Workbook>"; an XLSX is dropped, see
  // TExportWriter::Abandon); no "Data exported" message. While the file is being
  // completed (kCompleting) nothing can stop that: the call returns at once, the
  // export stays Running() and ends with its finished callback as a cancelled one.
  void Cancel();
  bool Running() const { return FIterThread != nullptr; }
  bool Cancelled() const { return FCancel; }
  // "Data exported", "Export failed!" or "" (translated).
  const std::string& Message() const { return FMessage; }
  // The name a failure message gives the file (the chosen name, where the rows go
  // to a temporary one first); the name given to Start when not set.
  void SetShownName(std::string aName) { FShownName = std::move(aName); }
  // Rows and sheets written (for reports and tests).
  int RowsWritten() const { return FRowsWritten; }
  int Sheets() const { return FPage + 1; }
  int RowLo() const { return FRowLo; }
  int RowHi() const { return FRowHi; }
  TExportFormat ExportFormat() const { return FFormat; }

 private:
  struct TToken {
    std::atomic<bool> alive{true};
  };
  void StartSheet();
  void WriteRow(int r, int len, const TChRow& row);
  // One channel's cell of a row.
  void WriteValue(const TChPointU& pt, const TRecChan* ch);
  // After row r: completes the file at the window's last row, tells the progress.
  void EndOfRow(int r);
  void Complete();
  // Stops the worker, waits for it and completes.
  void Stop();
  // Logs why, sets "Export failed!"; false.
  bool Fail(const std::string& why, int sysError = 0);

  TRecFile& FFile;
  TExportFormat FFormat;
  std::unique_ptr<TExportWriter> FIo;
  // Set on the worker when it completed the file after the last row.
  bool FDone = false;
  bool FDoneOk = false;
  // Set on the worker when it starts completing the file.
  std::atomic<bool> FCompleting{false};
  TExportStyle FStyle;
  TIsoTimes FIsoTimes;
  std::vector<std::string> FHeader;
  std::vector<const TRecChan*> FChans;
  std::string FCell;
  TDateTime FLo = 0, FHi = 0;
  int FRowLo = 0, FRowHi = -1;
  int FInterval = 1;
  std::atomic<bool> FCancel{false};
  int FIdx = 1;
  int FPage = 0;
  int FLastVal = 0;
  int FRowsWritten = 0;
  std::string FMessage;
  std::string FShownName;
  TProgress FOnProgress;
  TFinished FOnFinished;
  std::shared_ptr<TToken> FToken;
  std::unique_ptr<TIterThread> FIterThread;
};

}  // namespace qor
