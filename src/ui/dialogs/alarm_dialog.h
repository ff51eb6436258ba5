// "Alarm Summary": the alarm and break spans of a document's file with their totals
// per channel, found on the file's iteration thread (doc/alarm_summary.h) while the
// window shows progress. The window is not modal and belongs to its document: a
// click on an event moves the trend view's cursor to the event's start.
#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <vector>

#include "doc/alarm_summary.h"
#include "ui/dialogs/doc_dialog.h"

class QProgressBar;
class QPushButton;
class QTableView;
class QTreeWidget;

namespace qor::ui {

// The events as a table the view asks for row by row; sorting reorders its own copy.
class TAlarmEventModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TAlarmEventModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void SetEvents(const TRecFile* aFile, std::vector<TAlarmEvent> aEvents);
  const TAlarmEvent& Event(int row) const { return FEvents[static_cast<size_t>(row)]; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  const TRecFile* FFile = nullptr;
  std::vector<TAlarmEvent> FEvents;
};

class TAlarmSummary : public TDocDialog {
  Q_OBJECT
 public:
  // The name under which the document keeps its window (TRecDocMgr::Form).
  static constexpr const char* kFormName = "TAlarmSummary";
  TAlarmSummary(TRecDocMgr* aDoc, QWidget* parent = nullptr);
  ~TAlarmSummary() override;
  // The document's window, made on first use, shown and brought to the front; it
  // starts a summary over the whole file when it has none yet.
  static TAlarmSummary* ShowFor(TRecDocMgr* aDoc);

  void DoDocChanged() override;
  bool Running() const { return FRun && FRun->Running(); }
  // The clipboard text of the last finished run ("" before one).
  const std::string& Text() const { return FText; }
  void Summarize();

 public slots:
  void reject() override;

 private:
  void CancelClick();
  void CopyClick();
  void EventClicked(const QModelIndex& index);
  void Finished();
  void SetRunning(bool on);

  std::unique_ptr<TAlarmSummaryRun> FRun;
  std::string FText;
  bool FCancelled = false;

  TAlarmEventModel* FModel = nullptr;
  QTableView* cEvents = nullptr;
  QTreeWidget* cTotals = nullptr;
  QProgressBar* cProgress = nullptr;
  QPushButton* cCopy = nullptr;
  QPushButton* cSummary = nullptr;
  QPushButton* cCancel = nullptr;
  QPushButton* cClose = nullptr;
};

}  // namespace qor::ui
