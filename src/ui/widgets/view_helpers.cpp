#include "ui/widgets/view_helpers.h"

#include <QDateTimeEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace qor::ui {

TDateTime PickerDateTime(const QDateTimeEdit* datePicker, const QDateTimeEdit* timePicker) {
  const QDate d = datePicker->date();
  const QTime t = timePicker->time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0);
}

void CommitTypedTime(QDateTimeEdit* picker) {
  if (picker) picker->interpretText();
}

namespace {
const QString kOctet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])";
}

TIpEdit::TIpEdit(QWidget* parent) : QLineEdit(parent) {
  // The validator takes every prefix of an address while it is typed and refuses
  // anything that can never become one.
  setValidator(new QRegularExpressionValidator(QRegularExpression(kOctet + "(\\." + kOctet + "){3}"), this));
  setMaxLength(15);
  setPlaceholderText("0.0.0.0");
}

bool TIpEdit::IsComplete() const { return hasAcceptableInput(); }

QString TIpEdit::Address() const { return text(); }

void TIpEdit::SetAddress(const QString& address) { setText(address); }

}  // namespace qor::ui
