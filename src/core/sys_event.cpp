#include "core/sys_event.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/dispatcher.h"
#include "core/text.h"

namespace qor {

namespace {

// Entries wait here until the main thread takes them. One hand-over is posted for
// a whole run of entries, so a burst from a link thread costs one queued call.
std::mutex g_mutex;
std::vector<TSysEventItem> g_pending;
bool g_drainPosted = false;
constexpr size_t kMaxPending = 100000;
ISysEventWindow* g_window = nullptr;  // main thread writes it, under g_mutex
std::atomic<int> g_level{lkInfo};
std::atomic<bool> g_hasWindow{false};

void Drain() {
  std::vector<TSysEventItem> items;
  ISysEventWindow* window = nullptr;
  {
    std::lock_guard lock(g_mutex);
    items.swap(g_pending);
    g_drainPosted = false;
    window = g_window;
  }
  // The window is set and removed on this thread only, so it cannot go while it
  // takes the entries.
  if (window && !items.empty()) window->AddSysEvents(std::move(items));
}

}  // namespace

void SetSysEventWindow(ISysEventWindow* aWindow, TLogKind aLevel) {
  std::lock_guard lock(g_mutex);
  g_window = aWindow;
  g_level = aLevel;
  g_hasWindow = aWindow != nullptr;
  if (!aWindow) {
    g_pending.clear();
    g_drainPosted = false;
  }
}

TLogKind SysEventLevel() { return static_cast<TLogKind>(g_level.load()); }

std::string CutToUtf16Chars(std::string_view aText, size_t aMaxChars) {
  size_t units = 0;
  size_t i = 0;
  while (i < aText.size()) {
    const auto c = static_cast<unsigned char>(aText[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    const size_t u = len == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
    if (units + u > aMaxChars || i + len > aText.size()) break;
    units += u;
    i += len;
  }
  return std::string(aText.substr(0, i));
}

void PostSysEvent(std::string_view aText, TLogKind aKind) {
  if (aKind > SysEventLevel() || !g_hasWindow.load()) return;
  TSysEventItem item;
  item.Kind = aKind;
  item.Tick = GetTickCount();
  item.Time = Now();
  item.ThreadId = static_cast<uint32_t>(::syscall(SYS_gettid));
  item.Text = CutToUtf16Chars(aText, kSysEventMaxChars);
  bool post = false;
  {
    std::lock_guard lock(g_mutex);
    if (!g_window) return;
    // A main thread that does not take entries for a long time (a modal wait in a
    // test, a hang) must not make the queue grow without end: the window keeps far
    // fewer than this anyway.
    if (g_pending.size() >= kMaxPending) g_pending.erase(g_pending.begin(), g_pending.begin() + kMaxPending / 2);
    g_pending.push_back(std::move(item));
    post = !g_drainPosted;
    g_drainPosted = true;
  }
  if (post) PostToMain(Drain);
}

std::string SysEventLogText(int aId, std::string_view aIdent, std::string_view aMsg) {
  return Format("%.4X %.*s %.*s", aId, static_cast<int>(aIdent.size()), aIdent.data(), static_cast<int>(aMsg.size()),
                aMsg.data());
}

}  // namespace qor
