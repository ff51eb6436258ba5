/*
 * Builds the push buttons and button rows of dialogs. Both the closing pair and the worker row get
 * their buttons from Button, which translates the caption and sets the object name. The buttons
 * belong to the given parent from the start, but the layouts come back unattached, so the caller
 * has to add them to the dialog.
 */
#include "ui/widgets/form_helpers.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include "ui/platform/qt_text.h"

namespace qor::ui {

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
  auto* b = new QPushButton(Tr(text), parent);
  if (name && *name) b->setObjectName(name);
  return b;
}

QPushButton* Button(QWidget* parent, TButtonText caption) { return Button(parent, caption.text, caption.name); }

TOkCancel OkCancelButtons(QDialog* dlg, std::function<void()> onOk, std::function<void()> onCancel, TButtonText ok,
                          TButtonText cancel) {
  TOkCancel b{Button(dlg, ok), Button(dlg, cancel)};
  b.ok->setDefault(true);
  // Calling an empty std::function throws, so without a handler the click goes to the dialog's own
  // slot. A given handler replaces that slot and has to close the dialog itself if it should
  // close.
  if (onOk)
    QObject::connect(b.ok, &QPushButton::clicked, dlg, [fn = std::move(onOk)] { fn(); });
  else
    QObject::connect(b.ok, &QPushButton::clicked, dlg, &QDialog::accept);
  if (onCancel)
    QObject::connect(b.cancel, &QPushButton::clicked, dlg, [fn = std::move(onCancel)] { fn(); });
  else
    QObject::connect(b.cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  return b;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> trailing, std::initializer_list<QWidget*> leading) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : leading) row->addWidget(w);
  row->addStretch();
  for (QWidget* w : trailing) row->addWidget(w);
  return row;
}

QHBoxLayout* ButtonRow(const TOkCancel& buttons, std::initializer_list<QWidget*> leading) {
  return ButtonRow({buttons.ok, buttons.cancel}, leading);
}

TWorkerRow WorkerRow(QDialog* dlg, TButtonText run, TButtonText close, const std::function<void()>& onRun,
                     const std::function<void()>& onCancel, const std::function<void()>& onCopy) {
  TWorkerRow r{};
  r.progress = new QProgressBar(dlg);
  r.progress->setObjectName("cProgress");
  r.progress->setRange(0, 100);
  r.progress->setValue(0);
  r.copy = Button(dlg, N_("&Copy"), "cCopy");
  r.copy->setEnabled(false);
  r.run = Button(dlg, run);
  r.run->setDefault(true);
  r.cancel = Button(dlg, N_("&Cancel"), "cCancel");
  r.cancel->setEnabled(false);
  r.close = Button(dlg, close);
  // These handlers are connected without a test for empty ones, so all three must be callable.
  // Enabling copy and cancel is left to the caller, as is connecting the closing button.
  QObject::connect(r.copy, &QPushButton::clicked, dlg, onCopy);
  QObject::connect(r.run, &QPushButton::clicked, dlg, onRun);
  QObject::connect(r.cancel, &QPushButton::clicked, dlg, onCancel);
  r.layout = new QHBoxLayout;
  r.layout->addWidget(r.progress, 1);
  for (QPushButton* b : {r.copy, r.run, r.cancel, r.close}) r.layout->addWidget(b);
  return r;
}

}  // namespace qor::ui
