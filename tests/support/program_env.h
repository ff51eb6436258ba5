// What a test of the main window, its devices and their windows starts from.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include <QtGlobal>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "test_support.h"
#include "ui/platform/qt_main_thread.h"

namespace qor::test {

// English texts, a program folder of the test's own (a fresh qor.ini; RealData and
// Data/ go there), scripted prompts, and device events reaching the GUI thread.
// QOR_TEST_LOG=1 copies the program's log to stderr.
struct TProgramTestEnv {
  TempDir home;
  // The current directory of multi-device operation.
  TempDir elsewhere;
  TScriptedPrompts prompts;
  ui::TQtMainThread mainThread;

  // From initTestCase. With aMultiDevice the program runs in multi-device operation,
  // started from another folder than its own: its device tree file lies in the
  // program folder whatever the current directory is.
  void Start(bool aMultiDevice = false) {
    ApplyLanguage("en");
    SetProgramLocation(BuildDir() + "/qor", home.Path());
    ResetAppIni(home.File("qor.ini"));
    SetUserPrompts(&prompts);
    SetMainThread(&mainThread);
    if (qEnvironmentVariableIsSet("QOR_TEST_LOG"))
      SetOnAppLog([](int id, const std::string& ident, const std::string& msg, TLogKind) {
        std::fprintf(stderr, "%04X %s %s\n", id, ident.c_str(), msg.c_str());
      });
    if (aMultiDevice) {
      AppIni().WriteBool("ExeSet", "Mode", true);
      oldCwd_ = std::filesystem::current_path().string();
      std::filesystem::current_path(elsewhere.Path());
    }
  }
  // From cleanupTestCase.
  void Stop() {
    if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_);
    SetOnAppLog(nullptr);
    SetUserPrompts(nullptr);
    SetMainThread(nullptr);
  }

 private:
  std::string oldCwd_;
};

}  // namespace qor::test
