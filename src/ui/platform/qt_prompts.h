// The GUI's answers to the core's questions: real message boxes and dialogs,
// asked on the main thread.
#pragma once

#include <QString>
#include <functional>

#include "core/prompts.h"

class QWidget;

class QDialog;

namespace qor::ui {

class TQtPrompts : public IUserPrompts {
 public:
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  bool PromptSaveFile(const std::string& caption, const std::string& filter, std::string& fileName) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  int SelectSaveFileKind(int current) override;

  // The file-kind dialog is a window of the main window's layer; it registers here.
  void SetFileKindDialog(std::function<int(int)> dialog) { fileKindDialog_ = std::move(dialog); }

 private:
  std::function<int(int)> fileKindDialog_;
};

// A filter of the form "History files (*.NHD,*.UHD)|*.NHD;*.UHD" (description and
// patterns separated by '|', patterns by ';') as a file dialog's filter. Patterns
// match either letter case, as they do on the recorders' home system.
QString VclFilterToQt(const QString& filter);

// The frame every dialog of the program has: a title and a close button, never
// minimise or maximise buttons, and a fixed size unless the dialog has the property
// kResizableDialog set to true. Called before the dialog is shown (it hides a
// visible window); frameless windows are left alone.
constexpr const char* kResizableDialog = "qorResizable";
void UseDialogFrame(QDialog& dlg);

// Qt's file dialogs, opened large enough to show their columns whole. aPath is
// the folder to start in or, for a save, a full proposed file name. "" when
// cancelled.
QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& aPath, const QString& filter);
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& aPath, const QString& filter);

// Closes every open modal dialog, innermost first, as its cancel: a message box by
// its escape button (OK, No or Cancel), any other dialog by rejecting it. The code
// that opened each one goes on once its event loop returns.
void CloseModalDialogs();

// The one-line input dialog with the fixed layout of the program.
bool InputQueryDlg(const QString& caption, const QString& prompt, QString& value);

// The folder selection dialog, opened on `dir`; true and dir := the chosen folder
// (without a trailing separator) when confirmed.
bool BrowseForFolder(QWidget* owner, const QString& title, QString& dir);

}  // namespace qor::ui
