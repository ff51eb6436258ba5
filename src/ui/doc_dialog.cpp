/*
 * Joins the dialog to the main frame's active document and sends its message boxes through the
 * shared prompts.
 */
#include "ui/doc_dialog.h"

#include "core/prompts.h"
#include "doc/main_frame.h"
#include "ui/qt_text.h"

namespace qor::ui {

TDocDialog::TDocDialog(QWidget* parent) : QDialog(parent), TDocForm(MainFrame().ActiveDoc()) {}

int TDocDialog::MsgBox(const std::string& aText, int aFlags) {
  return UserPrompts().MessageBox(aText, FromQ(windowTitle()), aFlags);
}

}  // namespace qor::ui
