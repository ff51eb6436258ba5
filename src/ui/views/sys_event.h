// "Event View": the most recent log entries of the running program, live, whatever
// thread wrote them. The window hooks itself into the application log, receives
// entries through the core's event queue on the GUI thread, keeps at most 2000
// (trimmed to the newest 1000 in one step) and shows them in a virtual list: rows
// are drawn from the entries on demand, never one widget per entry.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

#include "core/sys_event.h"

class QAction;
class QMenu;
class QTableView;

namespace qor::ui {

class TSysEventModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Appends the entries in order; at 2000 entries the 1000 oldest go. Returns the
  // milliseconds of the longest trim (0 without one).
  double Append(std::vector<TSysEventItem>&& aItems);
  void Clear();
  const std::vector<TSysEventItem>& Items() const { return items_; }
  void Retranslate();

 private:
  std::vector<TSysEventItem> items_;
};

class TSysEvent : public QWidget, public ISysEventWindow {
  Q_OBJECT
 public:
  static constexpr size_t kMaxItems = 2000;
  static constexpr size_t kKeptItems = 1000;

  // Hooks itself into the log and becomes the receiver of PostSysEvent. One window
  // at a time.
  explicit TSysEvent(QWidget* parent = nullptr);
  ~TSysEvent() override;

  TLogKind LogLevel() const { return FLogLevel; }
  void AddSysEvents(std::vector<TSysEventItem>&& aItems) override;
  void ClearItems();
  // "&Copy": the selected rows, in list order, as "tick thread text" lines, each
  // ended by CR LF, on the clipboard; also returned.
  QString Copy();
  void SelectAll();
  // The copy text of the selected rows.
  QString SelectionText() const;

  QTableView* View() const { return cView; }
  TSysEventModel* Model() const { return model_; }
  QAction* CopyAction() const { return copy_; }
  QAction* SelectAllAction() const { return selectAll_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Retranslate();

  TLogKind FLogLevel = lkInfo;
  TSysEventModel* model_;
  QTableView* cView;
  QMenu* cPopMenu;
  QAction* copy_;
  QAction* selectAll_;
  int languageListener_ = 0;
};

}  // namespace qor::ui
