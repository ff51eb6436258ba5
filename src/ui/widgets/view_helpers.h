// Helpers shared by the views and dialogs: the combination of a date picker with a
// time picker, and the IP-address entry box.
#pragma once

#include <QLineEdit>

#include "core/datetime.h"

class QDateTimeEdit;
class QWidget;

namespace qor::ui {

// The date of `datePicker` with the hour, minute and second of `timePicker`;
// milliseconds 0.
TDateTime PickerDateTime(const QDateTimeEdit* datePicker, const QDateTimeEdit* timePicker);

// Takes what has been typed into the picker and not taken yet: a section half typed
// ("08:5:00"), or any typing in a picker without keyboard tracking, is taken only
// when the picker loses the focus or gets Return. A button pressed by its
// accelerator leaves the focus where it is, so whoever reads a picker for an action
// commits it first. The picker's change signals follow when its value changes.
void CommitTypedTime(QDateTimeEdit* picker);

// A one-line box that takes an IPv4 address ("192.168.1.10"): four numbers 0 to
// 255. Text() is the address as typed; IsComplete() tells whether all four are there.
class TIpEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TIpEdit(QWidget* parent = nullptr);
  bool IsComplete() const;
  QString Address() const;
  void SetAddress(const QString& address);
};

}  // namespace qor::ui
