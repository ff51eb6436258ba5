/*
 * Asks for a whole-number row step in a small modal dialog and hands it back through a reference.
 * ExecFilterSet puts the caller's present step into the field, runs the dialog and copies Value()
 * out after OK alone. OkClick stands between the two and closes the dialog only when CheckRowStep
 * has accepted the text.
 */
#include "ui/dialogs/filter_set.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "doc/range_checks.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

TFilterSet::TFilterSet(QWidget* parent) : QDialog(parent) {
  setObjectName("TFilterSet");
  // A small fixed dialog: no minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(Tr("Filter"));
  auto* label = new QLabel(Tr("The intervening time:"), this);
  cInterval_ = new QLineEdit(this);
  cInterval_->setObjectName("cInterval");
  cInterval_->setMinimumWidth(90);
  label->setBuddy(cInterval_);
  auto* unit = new QLabel(Tr("interval"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(cInterval_, 1);
  row->addWidget(unit);

  auto* body = new QVBoxLayout(this);
  body->addLayout(row);
  body->addSpacing(8);
  body->addLayout(ButtonRow(OkCancelButtons(this, [this] { OkClick(); })));
  // The size comes from the finished layout, so this has to follow the last row added.
  setFixedSize(sizeHint());
}

void TFilterSet::OkClick() {
  std::string text = FromQ(cInterval_->text());
  int step = 0;
  const TInputCheck check = CheckRowStep(text, step);
  if (!check.Ok) {
    AppMessageBox(check.Message, mbOK);
    cInterval_->selectAll();
    cInterval_->setFocus();
    return;
  }
  // Stored before accept() ends exec(), because the caller reads Value() right after that.
  value_ = step;
  accept();
}

bool ExecFilterSet(int& aInterval, QWidget* aParent) {
  TFilterSet dlg(aParent);
  dlg.Edit()->setText(QString::number(aInterval));
  dlg.Edit()->selectAll();
  if (aParent) dlg.move(aParent->geometry().center() - dlg.rect().center());
  if (dlg.exec() != QDialog::Accepted) return false;
  aInterval = dlg.Value();
  return true;
}

}  // namespace qor::ui
