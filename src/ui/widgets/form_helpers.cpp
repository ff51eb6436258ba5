#include "ui/widgets/form_helpers.h"

#include <QDialog>
#include <QHBoxLayout>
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

}  // namespace qor::ui
