// The road of an entry to the event list window: PostSysEvent may be called from
// any thread; entries are queued and handed to the window on the main thread
// (through the main-thread dispatcher), in the order they were posted. Without a
// window (tools, tests that have none) entries are dropped: the log file has them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_log.h"
#include "core/datetime.h"

namespace qor {

// One entry of the event list.
struct TSysEventItem {
  TLogKind Kind = lkInfo;
  uint32_t Tick = 0;      // millisecond tick when the entry was made
  TDateTime Time = 0;     // local clock time when the entry was made (what the list shows)
  uint32_t ThreadId = 0;  // operating-system id of the thread that made it
  std::string Text;       // UTF-8, at most kSysEventMaxChars UTF-16 characters
};

// Longer texts are cut to this many UTF-16 characters (a whole character is never
// split).
constexpr size_t kSysEventMaxChars = 4095;

// What the event list window offers the queue. Main thread only.
class ISysEventWindow {
 public:
  virtual ~ISysEventWindow() = default;
  // Entries in posting order.
  virtual void AddSysEvents(std::vector<TSysEventItem>&& aItems) = 0;
};

// Makes aWindow the receiver of entries, with aLevel as its level (entries of a
// greater level are dropped at once); nullptr removes it. Main thread.
void SetSysEventWindow(ISysEventWindow* aWindow, TLogKind aLevel = lkInfo);
// The window's level (lkInfo by default).
TLogKind SysEventLevel();

// Adds an entry to the event list window from any thread; the caller does not wait.
void PostSysEvent(std::string_view aText, TLogKind aKind);

// The text of a log entry as the event list shows it: "%.4X %s %s".
std::string SysEventLogText(int aId, std::string_view aIdent, std::string_view aMsg);
// aText cut to at most aMaxChars UTF-16 characters.
std::string CutToUtf16Chars(std::string_view aText, size_t aMaxChars);

}  // namespace qor
