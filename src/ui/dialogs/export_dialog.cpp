/*
 * Runs the spreadsheet export from input to finished file. ExportClick checks the window and the
 * step, ExportExcel2 asks for a file name and starts the run, and Finished gives the result its
 * final name or discards it. FExport holds the run and FTarget its temporary file; both are made
 * per run, and the controls that set up an export are locked until Finished. Closing during a run
 * cancels it first and may be put off until it has ended.
 */
#include "ui/dialogs/export_dialog.h"

#include <sys/stat.h>

#include <cstring>

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/ini_file.h"
#include "core/prompts.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {
constexpr int kLogExportSet = 21661;
}

TExportSet::TExportSet(QWidget* parent) : TDocDialog(parent) {
  setObjectName("TExportSet");
  setWindowTitle(Tr("Excel Export"));
  auto* grid = new QGridLayout;
  AddRangeRows(grid, true);
  AddIntervalRow(grid, 3);
  cFormat = new QComboBox(this);
  cFormat->setObjectName("cFormat");
  // In the order of TExportFormat.
  cFormat->addItem(Tr("XML Spreadsheet 2003 (*.xls)"));
  cFormat->addItem(Tr("CSV, UTF-8 (*.csv)"));
  cFormat->addItem(Tr("Excel Workbook (*.xlsx)"));
  TExportFormat last = efXml;
  // The format used last is preselected; without a stored one the default is xml.
  ParseExportFormat(AppIni().ReadString("ExeSet", "ExportFormat", "xml"), last);
  cFormat->setCurrentIndex(static_cast<int>(last));
  grid->addWidget(new QLabel(Tr("File Type:"), this), 4, 0);
  grid->addWidget(cFormat, 4, 1, 1, 2);

  cProgress = new QProgressBar(this);
  cProgress->setObjectName("cProgress");
  cProgress->setRange(0, 100);
  cProgress->setValue(0);
  const TOkCancel buttons = OkCancelButtons(
      this, [this] { ExportClick(); }, [this] { CancelClick(); }, {N_("&Export"), "cExport"});
  cExport = buttons.ok;
  cCancel = buttons.cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(cProgress);
  layout->addLayout(ButtonRow(buttons));
  DoDocChanged();
}

TExportSet::~TExportSet() {
  // Stops a running export (no callback after this) before its target goes.
  FExport.reset();
  FTarget.reset();
}

void TExportSet::DoDocChanged() {
  TChildView* v = View();
  if (!ShowRange(v)) return;
  // The step follows the view's interval, or is 1 when there is no view.
  cInterval->setText(QString::number(v ? v->Interval() : 1));
}

TExportFormat TExportSet::Format() const {
  const int i = cFormat->currentIndex();
  // The index is compared with the enum values, so the items must stay in enum order. Any other
  // index, also -1 for no choice, gives efXml.
  return i == efCsv ? efCsv : i == efXlsx ? efXlsx : efXml;
}

// Cancel is left enabled, as it is the way to stop a run.
void TExportSet::SetRunning(bool on) {
  cExport->setEnabled(!on);
  cInterval->setEnabled(!on);
  cFormat->setEnabled(!on);
}

void TExportSet::ExportClick() {
  TRecFile* f = RecDoc();
  if (!f || Running()) return;
  std::string stepText = FromQ(cInterval->text());
  int step = 1;
  const TDateTime start = cStart.Get(), end = cEnd.Get();
  const TInputCheck c = CheckExport(SpanOf(*f), stepText, start, end, step);
  // The text goes back before the result is looked at, because Refused selects what the field then
  // shows.
  cInterval->setText(ToQ(stepText));
  if (!c.Ok) {
    Refused(c);
    return;
  }
  // Kept in members because the export is started with times, not with row numbers.
  FLo = start;
  FHi = end;
  int lo = 0, hi = -1;
  f->RangeTimeToRow(start, end, lo, hi);
  ExportExcel2(lo, hi, step);
}

// FLo and FHi must hold the window before this is called, since they are what Start receives.
void TExportSet::ExportExcel2(int aLoRow, int aHiRow, int aInterval) {
  (void)aLoRow;
  (void)aHiRow;
  TRecFile* f = RecDoc();
  if (!f) return;
  const TExportFormat format = Format();
  const std::string target = TExcelExport::AskFileName(UserPrompts(), FromQ(windowTitle()), format);
  // An empty name ends it before anything is stored, so the remembered format changes only once a
  // name was given.
  if (target.empty()) return;
  AppIni().WriteString("ExeSet", "ExportFormat", ExportFormatName(format));
  // A folder of that name can never be replaced by the workbook.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // No system call has failed here; EISDIR only supplies the wording of the reason.
    MsgBox(ExportFailedMessage(target, std::strerror(EISDIR)), mbOK | mbIconError);
    return;
  }
  FExport = std::make_unique<TExcelExport>(*f, format);
  FTarget = std::make_unique<TTempTarget>(target);
  FExport->SetShownName(target);
  FWritten.clear();
  cProgress->setValue(0);
  // While the file is completed (an XLSX compressed) the bar only shows that work
  // goes on.
  const auto progress = [this](int pct) {
    if (pct == TExcelExport::kCompleting) {
      // A range of 0 to 0 turns a Qt progress bar into a busy indicator without a percentage.
      cProgress->setRange(0, 0);
    } else {
      cProgress->setRange(0, 100);
      cProgress->setValue(pct);
    }
  };
  if (!FExport->Start(FTarget->TempName(), FLo, FHi, aInterval, progress, [this](bool ok) { Finished(ok); })) {
    // The message belongs to FExport, so it is shown before the object is dropped.
    MsgBox(FExport->Message(), mbOK | mbIconError);
    FExport.reset();
    FTarget.reset();
    return;
  }
  SetRunning(true);
}

void TExportSet::Finished(bool ok) {
  SetRunning(false);
  cProgress->setRange(0, 100);
  const bool cancelled = FExport->Cancelled();
  std::string message = FExport->Message();
  // An export that succeeded but was cancelled is not committed either.
  if (ok && !cancelled) {
    int err = 0;
    // Only here does the file get the chosen name, and FWritten is set only when that works. A
    // failed rename turns the result into a failure with its own message.
    if (FTarget->Commit(true, &err)) {
      FWritten = FTarget->FinalName();
      cProgress->setValue(100);
    } else {
      AppLog(kLogExportSet, "TExportSet",
             "Export failed: cannot name " + FTarget->FinalName() + ": " + std::strerror(err), lkError);
      message = ExportFailedMessage(FTarget->FinalName(), std::strerror(err));
      ok = false;
    }
  }
  // A cancelled or failed workbook goes with its temporary name.
  FTarget.reset();
  if (cancelled) {
    cProgress->setValue(0);
    // Calls the base class directly, so the running test in this class's reject cannot put off the
    // close again.
    if (FCloseWhenDone) TDocDialog::reject();
    return;
  }
  if (!ok) cProgress->setValue(0);
  if (!message.empty()) MsgBox(message, ok ? mbOK | mbIconInformation : mbOK | mbIconError);
}

// The button stops a run but leaves the dialog open for another try; without a run it closes the
// dialog.
void TExportSet::CancelClick() {
  if (Running()) {
    FExport->Cancel();
    return;
  }
  reject();
}

void TExportSet::reject() {
  // Closing during an export cancels it. A file being completed cannot be stopped,
  // and waiting for it here would freeze the program for as long: the dialog stays
  // until the export has ended, then closes.
  if (Running()) FExport->Cancel();
  // Asked again because the cancel may already have ended the run; only a run still going puts off
  // the close.
  if (Running()) {
    FCloseWhenDone = true;
    return;
  }
  TDocDialog::reject();
}

}  // namespace qor::ui
