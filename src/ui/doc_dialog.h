// The base of the data-tool dialogs: a modal dialog bound to the main window's
// active document when it is created. A derived dialog fills itself in its own
// DoDocChanged, which its constructor calls once its controls exist.
#pragma once

#include <QDialog>
#include <string>

#include "doc/rec_doc_mgr.h"

namespace qor::ui {

class TDocDialog : public QDialog, public TDocForm {
  Q_OBJECT
 public:
  explicit TDocDialog(QWidget* parent = nullptr);
  // A message box over this dialog with its caption as title; the button pressed.
  int MsgBox(const std::string& aText, int aFlags);
};

}  // namespace qor::ui
