// "Filter": the row step with which the grid view thins out its lines (every n-th
// row), asked for by the grid's "Filter Data(&T)".
#pragma once

#include <QDialog>

class QLineEdit;

namespace qor::ui {

class TFilterSet : public QDialog {
  Q_OBJECT
 public:
  explicit TFilterSet(QWidget* parent = nullptr);

  QLineEdit* Edit() const { return cInterval_; }
  // The step once the dialog closed with OK.
  int Value() const { return value_; }
  // "&OK": closes with OK for an integer above 0; otherwise says so, selects the
  // text and stays open.
  void OkClick();

 private:
  QLineEdit* cInterval_ = nullptr;
  int value_ = 0;
};

// Shows the dialog with aInterval; on OK aInterval := the step entered and true,
// otherwise false with aInterval unchanged.
bool ExecFilterSet(int& aInterval, QWidget* aParent = nullptr);

}  // namespace qor::ui
