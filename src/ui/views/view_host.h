// What a view needs of the frame around it: the frame's commands for its popup menu
// and a window to open its dialogs over. The main window implements it and registers
// itself while it exists; a view built without a frame (tests, benchmarks) finds none
// and leaves those commands out.
#pragma once

#include "ui/commands.h"

class QAction;
class QDialog;
class QWidget;

namespace qor::ui {

class IViewHost {
 public:
  virtual ~IViewHost() = default;
  // The frame's action of a command (the same object its menus hold).
  virtual QAction* Action(TCmd cmd) const = 0;
  // Runs a modal dialog centred on the frame.
  virtual int ExecCentred(QDialog& dlg) = 0;
  // The window dialogs and previews opened by a view belong to.
  virtual QWidget* HostWindow() = 0;
  // The frame's own boxes (the digit view of multi-device operation) renewed.
  virtual void RefreshDigitView() = 0;
};

// The registered host (none before the frame exists and after it is gone).
void SetViewHost(IViewHost* aHost);
IViewHost* ViewHost();

// Every view of every document rebuilt (display settings, channel changes), then
// the host's digit view renewed.
void UpdateAllViews();

}  // namespace qor::ui
