// "Statistic Data": minimum, maximum, average and the time below and above two
// limits, per channel, over a time window of the document's file. The rows are
// walked on the file's iteration thread (doc/statistics.h) while the dialog shows
// progress; a run can be cancelled, and closing the dialog stops it first.
#pragma once

#include <memory>

#include "doc/statistics.h"
#include "ui/dialogs/doc_dialog.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace qor::ui {

class TStatData : public TDocDialog {
  Q_OBJECT
 public:
  explicit TStatData(QWidget* parent = nullptr);
  ~TStatData() override;

  void DoDocChanged() override;
  bool Running() const { return FRun && FRun->Running(); }
  const TStatReport& Report() const { return FReport; }

 public slots:
  void reject() override;

 protected:
  QWidget* FieldControl(TInputField aField) const override;

 private:
  void StatisticClick();
  void CancelClick();
  void CopyClick();
  void Finished();
  void SetRunning(bool on);
  void ShowReport();

  std::unique_ptr<TStatisticRun> FRun;
  TStatReport FReport;
  std::vector<TStatColumn> FShown;
  double FLoLimit = 0, FHiLimit = 0;
  bool FCancelled = false;

  QCheckBox* cMin = nullptr;
  QCheckBox* cMax = nullptr;
  QCheckBox* cAvg = nullptr;
  QCheckBox* cLo = nullptr;
  QCheckBox* cHi = nullptr;
  QLineEdit* cLoValue = nullptr;
  QLineEdit* cHiValue = nullptr;
  QTreeWidget* cReport = nullptr;
  QProgressBar* cProgress = nullptr;
  QPushButton* cCopy = nullptr;
  QPushButton* cStatistic = nullptr;
  QPushButton* cCancel = nullptr;
  QPushButton* cOK = nullptr;
};

}  // namespace qor::ui
