// The base of the data-tool dialogs: a modal dialog bound to a document (the main
// window's active document unless one is given). A derived dialog fills itself in
// its own DoDocChanged, which its constructor calls once its controls exist.
#pragma once

#include <QDialog>
#include <string>

#include "doc/range_checks.h"
#include "doc/rec_doc_mgr.h"

class QDateEdit;
class QGridLayout;
class QLineEdit;
class QTimeEdit;
class QToolButton;

namespace qor::ui {

// A point in time entered with a date picker and a time picker (whole seconds).
struct TTimePicker {
  QDateEdit* Date = nullptr;
  QTimeEdit* Time = nullptr;
  // The pickers as children of `parent`, named <name>Date and <name>Time.
  void Create(QWidget* parent, const QString& name);
  void Set(TDateTime aTime);
  TDateTime Get() const;
  void SetEnabled(bool on);
};

class TDocDialog : public QDialog, public TDocForm {
  Q_OBJECT
 public:
  // Bound to the main window's active document.
  explicit TDocDialog(QWidget* parent = nullptr);
  TDocDialog(TRecDocMgr* aDoc, QWidget* parent);
  // A message box over this dialog with its caption as title; the button pressed.
  int MsgBox(const std::string& aText, int aFlags);
  // The view the dialog acts on: the document's active view, else its trend view
  // when it has one; nullptr without a document.
  TChildView* View() const;

 protected:
  // A refused input: its message (when it has one), then the control it names is
  // selected and focused. Always false, for `return Refused(c);`.
  bool Refused(const TInputCheck& aCheck);
  // The control of a field of this dialog, or nullptr: here the start, end and
  // row-step controls the rows below made.
  virtual QWidget* FieldControl(TInputField aField) const;
  // A row of "caption, date, time[, button]" in a grid layout.
  static QToolButton* AddTimeRow(QGridLayout* grid, int row, const QString& caption, TTimePicker& picker,
                                 const QString& buttonText = {});
  // Rows 0 to 2 of a grid: the document's record range (shown read-only), then the
  // start and end pickers; with `withJumps` each has a button to the file's own
  // start or end ("|<-", "->|").
  void AddRangeRows(QGridLayout* grid, bool withJumps);
  // Fills those rows from the document's file and the view's selection (the whole
  // file without a view); false without a file.
  bool ShowRange(TChildView* aView);
  // Row `row` of a grid: "The intervening time:", the row step (cInterval) and
  // "interval".
  void AddIntervalRow(QGridLayout* grid, int row);

  QLineEdit* cRecordRange = nullptr;
  TTimePicker cStart, cEnd;
  QLineEdit* cInterval = nullptr;
};

}  // namespace qor::ui
