// Questions to the user asked by code below the GUI. The GUI shows real dialogs;
// the command-line tool and the tests answer with defaults or a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qor {

// Buttons and icons of a message box, and the codes of the pressed button.
enum TMsgFlags : int {
  mbOK = 0x0000,
  mbOKCancel = 0x0001,
  mbYesNoCancel = 0x0003,
  mbYesNo = 0x0004,
  mbIconError = 0x0010,
  mbIconQuestion = 0x0020,
  mbIconWarning = 0x0030,
  mbIconInformation = 0x0040,
  mbDefButton2 = 0x0100,
};
enum TMsgResult : int { idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

class IUserPrompts {
 public:
  virtual ~IUserPrompts() = default;
  // A message box with the given caption; returns the pressed button's code.
  virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
  // A save-file dialog; true and fileName := the chosen file when confirmed.
  virtual bool PromptSaveFile(const std::string& caption, const std::string& filter, std::string& fileName) = 0;
  // The one-line input dialog; true and value := the edited text when confirmed.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  // The file-kind choice for real-data files: 1 NHD, 2 UHD, or -1 when cancelled.
  virtual int SelectSaveFileKind(int current) = 0;
};

// Answers from a queue; when it is empty, OK/Yes for questions and confirmation for
// dialogs (the non-interactive default). Every question is recorded.
class TScriptedPrompts : public IUserPrompts {
 public:
  struct Asked {
    std::string text, caption;
    int flags;
  };
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  bool PromptSaveFile(const std::string& caption, const std::string& filter, std::string& fileName) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  int SelectSaveFileKind(int current) override;

  void PushAnswer(int answer);          // next MessageBox result
  void PushFileName(std::string name);  // next PromptSaveFile result ("" cancels)
  void PushFileKind(int kind);          // next SelectSaveFileKind result
  std::vector<Asked> Questions() const;
  int FileKindQuestions() const;
  void SetDefaultAnswer(int answer);  // used when the queue is empty (-1: first button)

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_, kinds_;
  std::deque<std::string> names_;
  std::vector<Asked> asked_;
  int kindAsked_ = 0;
  int defaultAnswer_ = -1;
};

IUserPrompts& UserPrompts();
void SetUserPrompts(IUserPrompts* prompts);

// A message box with the application title as caption.
int AppMessageBox(const std::string& text, int flags);

}  // namespace qor
