/*
 * Answers questions to the user without a screen and holds the object that all such questions go
 * to. TScriptedPrompts records a message box, file or input question, then takes the next queued
 * answer or falls back to a default, under one mutex. UserPrompts hands out the installed object,
 * or a scripted one while none is set.
 */
#include "core/prompts.h"

#include <atomic>

#include "core/i18n.h"

namespace qor {

namespace {
int FirstButton(int flags) {
  // The low four bits choose the buttons, the higher ones icon and default button: mbYesNo with
  // mbIconWarning is 0x34, which leaves 4 and gives idYes.
  switch (flags & 0x0F) {
    case mbYesNo:
    case mbYesNoCancel: return idYes;
    default: return idOK;
  }
}
}  // namespace

int TScriptedPrompts::MessageBox(const std::string& text, const std::string& caption, int flags) {
  std::lock_guard lock(mutex_);
  asked_.push_back({text, caption, flags});
  if (!answers_.empty()) {
    const int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  return defaultAnswer_ >= 0 ? defaultAnswer_ : FirstButton(flags);
}

bool TScriptedPrompts::PromptSaveFile(const std::string& caption, const std::string&, std::string& fileName) {
  std::lock_guard lock(mutex_);
  // Recorded before fileName is overwritten, so the log shows the proposed name. The flags -1 here
  // and -2 in InputQuery mark entries that are no message box.
  asked_.push_back({fileName, caption, -1});
  // With nothing queued the proposed name is confirmed; an empty proposal counts as cancelled.
  if (names_.empty()) return !fileName.empty();
  fileName = names_.front();
  names_.pop_front();
  return !fileName.empty();
}

bool TScriptedPrompts::InputQuery(const std::string& caption, const std::string& prompt, std::string&) {
  std::lock_guard lock(mutex_);
  asked_.push_back({prompt, caption, -2});
  return true;
}

int TScriptedPrompts::SelectSaveFileKind(int current) {
  std::lock_guard lock(mutex_);
  // These questions are only counted and do not appear in Questions.
  ++kindAsked_;
  if (kinds_.empty()) return current;
  const int k = kinds_.front();
  kinds_.pop_front();
  return k;
}

void TScriptedPrompts::PushAnswer(int answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

void TScriptedPrompts::PushFileName(std::string name) {
  std::lock_guard lock(mutex_);
  names_.push_back(std::move(name));
}

void TScriptedPrompts::PushFileKind(int kind) {
  std::lock_guard lock(mutex_);
  kinds_.push_back(kind);
}

std::vector<TScriptedPrompts::Asked> TScriptedPrompts::Questions() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

int TScriptedPrompts::FileKindQuestions() const {
  std::lock_guard lock(mutex_);
  return kindAsked_;
}

void TScriptedPrompts::SetDefaultAnswer(int answer) {
  std::lock_guard lock(mutex_);
  defaultAnswer_ = answer;
}

namespace {
// Not owned: the object must outlive its last use through UserPrompts.
std::atomic<IUserPrompts*> g_prompts{nullptr};
}

IUserPrompts& UserPrompts() {
  static TScriptedPrompts defaults;
  IUserPrompts* p = g_prompts.load();
  return p ? *p : defaults;
}

void SetUserPrompts(IUserPrompts* prompts) { g_prompts.store(prompts); }

int AppMessageBox(const std::string& text, int flags) {
  // Negative flags count as 0, a plain OK box.
  return UserPrompts().MessageBox(text, TranslateText("QOR"), flags < 0 ? 0 : flags);
}

}  // namespace qor
