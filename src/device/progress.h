// Progress of an acquisition as its receivers see it: the "Communication" window and
// the history dialog of the GUI, the download engine and the command-line tool.
// The acquisition posts every notification to the main thread; a receiver that is
// gone by then is skipped, so a window may close while notifications are queued.
#pragma once

#include <string>

namespace qor {

// Codes of OnProgress (the hint, code 2, has its own call).
enum TProgressCode : int {
  pgMax = 0,        // progress maximum := aVal
  pgPos = 1,        // progress position := aVal
  pgHint = 2,       // a hint (OnHint)
  pgShow = 3,       // aVal 1: show the progress window; otherwise close it
  pgFileList = 4,   // the recorder's history file list has arrived
  pgFileDone = 72,  // the current history file is complete
  pgAcqEnded = 73,  // the history acquisition has ended
};

class IDevProgress {
 public:
  virtual ~IDevProgress() = default;
  // Main thread.
  virtual void OnProgress(int aMsg, int aVal) = 0;
  // Main thread. Shown in black while aTryNum is below 2, in red from then on.
  virtual void OnHint(int aTryNum, const std::string& aText) = 0;
};

}  // namespace qor
