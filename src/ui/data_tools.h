// The main window's data-tool commands: range, goto, find, find next, replace,
// statistics, export, merge, the accumulation report and the file info editor, each
// opening its dialog for the active document.
#pragma once

#include <functional>

#include "ui/commands.h"

namespace qor::ui {

class TRecMgrMain;

// Binds the effects of those commands through `on` and lets every document create
// its find dialog.
void BindDataToolCommands(TRecMgrMain& aMain, const std::function<void(TCmd, std::function<void()>)>& on);

}  // namespace qor::ui
