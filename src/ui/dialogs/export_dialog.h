// "Excel Export": the rows of a time window of the document's file, every n-th,
// written as a spreadsheet (doc/excel_export.h) on the file's iteration thread, in
// the format chosen under "File Type:" (XML Spreadsheet 2003, CSV or XLSX; the last
// one chosen is kept as ExportFormat in [ExeSet]).
// The workbook is written under a temporary name beside the chosen one and takes
// that name only when it is complete: a cancelled or failed export leaves no file
// (and an older file of that name as it was).
#pragma once

#include <memory>

#include "core/paths.h"
#include "doc/excel_export.h"
#include "ui/dialogs/doc_dialog.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qor::ui {

class TExportSet : public TDocDialog {
  Q_OBJECT
 public:
  explicit TExportSet(QWidget* parent = nullptr);
  ~TExportSet() override;

  void DoDocChanged() override;
  // Asks for the target and starts the export of rows aLoRow..aHiRow (the window
  // entered), every aInterval-th.
  void ExportExcel2(int aLoRow, int aHiRow, int aInterval);
  bool Running() const { return FExport && FExport->Running(); }
  // The format chosen under "File Type:".
  TExportFormat Format() const;
  // The file of the last export that completed ("" when none did).
  const std::string& Written() const { return FWritten; }

 public slots:
  void reject() override;

 private:
  void ExportClick();
  void CancelClick();
  void Finished(bool ok);
  void SetRunning(bool on);

  std::unique_ptr<TExcelExport> FExport;
  std::unique_ptr<TTempTarget> FTarget;
  std::string FWritten;
  // Closed while the file was being completed: closes when the export has ended.
  bool FCloseWhenDone = false;
  TDateTime FLo = 0, FHi = 0;

  QComboBox* cFormat = nullptr;
  QProgressBar* cProgress = nullptr;
  QPushButton* cExport = nullptr;
  QPushButton* cCancel = nullptr;
};

}  // namespace qor::ui
