/*
 * Supplies what the data-tool dialogs share: binding to a document, time pickers, ready-made input
 * rows and the handling of refused input. A derived dialog first builds its rows with AddRangeRows
 * and AddIntervalRow, then fills them through ShowRange. When a check fails, Refused shows the
 * message and uses FieldControl to find the control to correct.
 */
#include "ui/dialogs/doc_dialog.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>

#include "core/prompts.h"
#include "doc/main_frame.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/view_helpers.h"

namespace qor::ui {

// Has to run before the other methods, which use both pointers without a test.
void TTimePicker::Create(QWidget* parent, const QString& name) {
  Date = new QDateEdit(parent);
  Date->setObjectName(name + "Date");
  Date->setDisplayFormat("yyyy-MM-dd");
  Date->setCalendarPopup(true);
  Time = new QTimeEdit(parent);
  Time->setObjectName(name + "Time");
  Time->setDisplayFormat("HH:mm:ss");
}

// Only whole seconds reach the pickers; a fraction of a second in aTime is not shown and does not
// come back from Get.
void TTimePicker::Set(TDateTime aTime) {
  const TDateTimeParts p = DecodeDateTime(aTime);
  Date->setDate(QDate(p.year, p.month, p.day));
  Time->setTime(QTime(p.hour, p.minute, p.second));
}

TDateTime TTimePicker::Get() const {
  // Both pickers are committed first, so the value read below takes in what CommitTypedTime does
  // with their text.
  CommitTypedTime(Date);
  CommitTypedTime(Time);
  return PickerDateTime(Date, Time);
}

void TTimePicker::SetEnabled(bool on) {
  Date->setEnabled(on);
  Time->setEnabled(on);
}

// The active document is looked up once, here; the dialog does not follow a later switch to
// another document.
TDocDialog::TDocDialog(QWidget* parent) : QDialog(parent), TDocForm(MainFrame().ActiveDoc()) {}

TDocDialog::TDocDialog(TRecDocMgr* aDoc, QWidget* parent) : QDialog(parent), TDocForm(aDoc) {}

int TDocDialog::MsgBox(const std::string& aText, int aFlags) {
  return UserPrompts().MessageBox(aText, FromQ(windowTitle()), aFlags);
}

TChildView* TDocDialog::View() const {
  if (!FDocMgr) return nullptr;
  if (TChildView* v = FDocMgr->ActiveView()) return v;
  return FDocMgr->ExistingView(cvkTrend);
}

bool TDocDialog::Refused(const TInputCheck& aCheck) {
  if (!aCheck.Message.empty()) MsgBox(aCheck.Message, mbOK | mbIconWarning);
  // A field without a control in this dialog gives nullptr, and then the message is all that
  // happens.
  if (QWidget* w = FieldControl(aCheck.Field)) {
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) box->selectAll();
    w->setFocus();
  }
  return false;
}

QToolButton* TDocDialog::AddTimeRow(QGridLayout* grid, int row, const QString& caption, TTimePicker& picker,
                                    const QString& buttonText) {
  // The label has no parent yet, since this method is static; the grid's widget adopts it once the
  // layout is installed.
  auto* label = new QLabel(caption);
  label->setBuddy(picker.Date);
  grid->addWidget(label, row, 0);
  grid->addWidget(picker.Date, row, 1);
  grid->addWidget(picker.Time, row, 2);
  if (buttonText.isEmpty()) return nullptr;
  auto* button = new QToolButton;
  button->setText(buttonText);
  grid->addWidget(button, row, 3);
  return button;
}

void TDocDialog::AddRangeRows(QGridLayout* grid, bool withJumps) {
  cRecordRange = new QLineEdit(this);
  cRecordRange->setObjectName("cRecordRange");
  cRecordRange->setReadOnly(true);
  // Shown, and copied with the mouse; the keyboard starts at the first input.
  cRecordRange->setFocusPolicy(Qt::ClickFocus);
  cRecordRange->setMinimumWidth(320);
  grid->addWidget(new QLabel(Tr("Time Range:"), this), 0, 0);
  grid->addWidget(cRecordRange, 0, 1, 1, withJumps ? 3 : 2);
  // The pickers must be created before AddTimeRow, which puts them in the grid.
  cStart.Create(this, "cStart");
  cEnd.Create(this, "cEnd");
  if (!withJumps) {
    AddTimeRow(grid, 1, Tr("Start Time:"), cStart);
    AddTimeRow(grid, 2, Tr("End Time:"), cEnd);
    return;
  }
  QToolButton* toStart = AddTimeRow(grid, 1, Tr("Start Time:"), cStart, "|<-");
  toStart->setObjectName("cToStart");
  QToolButton* toEnd = AddTimeRow(grid, 2, Tr("End Time:"), cEnd, "->|");
  toEnd->setObjectName("cToEnd");
  connect(toStart, &QToolButton::clicked, this, [this] {
    // The file is looked up at the click, not captured, so the button uses the document's file of
    // that moment.
    if (const TRecFile* f = RecDoc()) cStart.Set(f->StartTime());
  });
  connect(toEnd, &QToolButton::clicked, this, [this] {
    if (const TRecFile* f = RecDoc()) cEnd.Set(f->EndTime());
  });
}

bool TDocDialog::ShowRange(TChildView* aView) {
  TRecFile* f = RecDoc();
  if (!f) return false;
  // The file's own range is the starting value and stays when there is no view to narrow it to a
  // selection.
  TDateTime lo = f->StartTime(), hi = f->EndTime();
  if (aView) aView->GetSelectRange(lo, hi);
  cStart.Set(lo);
  cEnd.Set(hi);
  cRecordRange->setText(ToQ(f->RecordRange()));
  return true;
}

QWidget* TDocDialog::FieldControl(TInputField aField) const {
  switch (aField) {
    case TInputField::StartTime: return cStart.Date;
    case TInputField::EndTime: return cEnd.Date;
    case TInputField::Interval: return cInterval;
    // A row that was never added also yields nullptr, because its pointer keeps its initial value.
    default: return nullptr;
  }
}

void TDocDialog::AddIntervalRow(QGridLayout* grid, int row) {
  cInterval = new QLineEdit(this);
  cInterval->setObjectName("cInterval");
  grid->addWidget(new QLabel(Tr("The intervening time:"), this), row, 0);
  grid->addWidget(cInterval, row, 1);
  grid->addWidget(new QLabel(Tr("interval"), this), row, 2);
}

}  // namespace qor::ui
