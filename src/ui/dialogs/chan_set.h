// "Channel Hide": which channels of the document are visible. The lines are checked
// and unchecked freely; OK applies them to the channels and rebuilds every view.
#pragma once

#include <vector>

#include "ui/dialogs/doc_dialog.h"

class QTableView;

namespace qor::ui {

class TChanSetModel;

class TChanSet : public TDocDialog {
  Q_OBJECT
 public:
  explicit TChanSet(QWidget* parent = nullptr);
  // Bound to the given document (the polar view's own).
  TChanSet(TRecDocMgr* aDoc, QWidget* parent);

  void DoDocChanged() override;
  QTableView* PropGrid() const { return PropGrid_; }
  // The line's check state (display only until OK).
  bool Checked(int aLine) const;
  void SetChecked(int aLine, bool aValue);
  void ShowAllClick();
  void HideAllClick();
  void OkClick();

 private:
  void Build();
  QTableView* PropGrid_;
  TChanSetModel* FModel;
};

}  // namespace qor::ui
