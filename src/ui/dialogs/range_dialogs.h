// "Range Setting" and "Goto...": the time window and row step of a document's view,
// and the view's current row. Both check their inputs with the core's checks and
// act on the view through TChildView, so every kind of view gets them.
#pragma once

#include "ui/dialogs/doc_dialog.h"

class QLineEdit;

namespace qor::ui {

// Range Setting. Created for a document (the main window's active one by default)
// and shown modally; OK applies the window and row step to the view and closes the
// dialog, after which Start(), End() and Interval() hold what was applied.
class TRangeSet : public TDocDialog {
  Q_OBJECT
 public:
  explicit TRangeSet(QWidget* parent = nullptr);
  // For a given document; `aView` is the view to act on (the document's active view
  // when nullptr), for example the grid view narrowing its printed range.
  // With aApply false the window is only chosen (Start, End, Interval), for the
  // printed report; the view keeps its own.
  TRangeSet(TRecDocMgr* aDoc, TChildView* aView, QWidget* parent = nullptr, bool aApply = true);

  void DoDocChanged() override;
  TDateTime Start() const { return FStart; }
  TDateTime End() const { return FEnd; }
  int Interval() const { return FInterval; }

 private:
  void Build();
  void OkClick();

  TChildView* FView = nullptr;
  bool FApply = true;
  TDateTime FStart = 0, FEnd = 0;
  int FInterval = 1;
};

// Goto: the view's current row moves to the row at or before a time.
class TGotoSet : public TDocDialog {
  Q_OBJECT
 public:
  explicit TGotoSet(QWidget* parent = nullptr);
  void DoDocChanged() override;

 protected:
  QWidget* FieldControl(TInputField aField) const override;

 private:
  void GotoClick();
  TTimePicker cTime;
};

}  // namespace qor::ui
