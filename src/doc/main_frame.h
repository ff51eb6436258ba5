// What the documents and the acquisition ask of the main window. The GUI's main
// window implements it; without one (tools, tests) a plain holder of the active
// document stands in and the rest does nothing. Main thread only.
#pragma once

#include <string>

namespace qor {

class TRecDocMgr;

class IMainFrame {
 public:
  virtual ~IMainFrame() = default;
  virtual TRecDocMgr* ActiveDoc() const = 0;
  virtual void SetActiveDoc(TRecDocMgr* aDoc) = 0;
  // Refresh the enabling of the commands (online start and stop among them).
  virtual void UpdateActions() = 0;
  // Refresh the active document's status (row count, time range).
  virtual void UpdateDocStatus() = 0;
  // The notice line of the status bar.
  virtual void ShowNotice(const std::string& aText) = 0;
  // Closes the views of history document aDoc (which frees it) and opens its file
  // again, as it is now. Without a window there is nothing to reopen.
  virtual void ReopenDoc(TRecDocMgr* aDoc) { (void)aDoc; }
};

IMainFrame& MainFrame();
// nullptr restores the stand-in.
void SetMainFrame(IMainFrame* aFrame);

}  // namespace qor
