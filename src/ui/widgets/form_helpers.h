// The pieces every dialog is built of: a push button with a translated caption and
// an object name, the closing OK/Cancel pair and the row that holds a dialog's
// buttons at its right.
#pragma once

#include <functional>
#include <initializer_list>

#include "core/i18n.h"

class QDialog;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qor::ui {

// A caption's source text (translated when shown) and the button's object name.
struct TButtonText {
  const char* text;
  const char* name;
};

// A push button showing the translation of `text`, named `name` (none when empty).
QPushButton* Button(QWidget* parent, const char* text, const char* name = "");
QPushButton* Button(QWidget* parent, TButtonText caption);

// The accepting and the rejecting button of a dialog.
struct TOkCancel {
  QPushButton* ok;
  QPushButton* cancel;
};

// The closing pair of `dlg`: the first is the default button and runs `onOk`
// (accepting the dialog when empty); the second runs `onCancel` (rejecting the
// dialog when empty). Captions and names "&OK" cOK and "&Cancel" cCancel unless given.
TOkCancel OkCancelButtons(QDialog* dlg, std::function<void()> onOk = {}, std::function<void()> onCancel = {},
                          TButtonText ok = {N_("&OK"), "cOK"}, TButtonText cancel = {N_("&Cancel"), "cCancel"});

// A row of a dialog's buttons: `leading` at the left, a stretch, then `trailing`.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> trailing, std::initializer_list<QWidget*> leading = {});
QHBoxLayout* ButtonRow(const TOkCancel& buttons, std::initializer_list<QWidget*> leading = {});

// The bottom row of a dialog that runs a tool on a worker: its progress, then Copy
// (disabled until there is a result), the run button (the default), Cancel
// (disabled until a run) and the closing button. `run` starts a run, `cancel` stops
// it, `copy` copies the result; the caller decides what the closing button does.
struct TWorkerRow {
  QProgressBar* progress;
  QPushButton* copy;
  QPushButton* run;
  QPushButton* cancel;
  QPushButton* close;
  QHBoxLayout* layout;
};
TWorkerRow WorkerRow(QDialog* dlg, TButtonText run, TButtonText close, const std::function<void()>& onRun,
                     const std::function<void()>& onCancel, const std::function<void()>& onCopy);

}  // namespace qor::ui
