/*
 * Keeps one process-wide hook and calls it at named points; an atomic flag lets a point skip the
 * lock while none is set.
 */
#include "core/fault_point.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qor {

namespace {
std::mutex gHookLock;
std::shared_ptr<TFaultHook> gHook;
std::atomic<bool> gHookSet{false};
}  // namespace

void SetFaultHook(TFaultHook hook) {
  std::lock_guard<std::mutex> lock(gHookLock);
  gHook = hook ? std::make_shared<TFaultHook>(std::move(hook)) : nullptr;
  gHookSet = gHook != nullptr;
}

bool FaultHookSet() { return gHookSet; }

void FaultPoint(const char* aPoint) {
  if (!gHookSet) return;
  // This copy keeps the hook alive if SetFaultHook replaces it during the call, which runs
  // unlocked.
  std::shared_ptr<TFaultHook> hook;
  {
    std::lock_guard<std::mutex> lock(gHookLock);
    hook = gHook;
  }
  if (hook) (*hook)(aPoint);
}

}  // namespace qor
