/*
 * Queues closures from other threads and runs them in posting order on the thread that pumps the
 * loop. Post and Quit change the state under the mutex and then wake the waiter, while the pumping
 * calls take out one closure at a time. MainThread gives the dispatcher that was set last, or the
 * process-wide loop when there is none.
 */
#include "core/dispatcher.h"

#include <atomic>

namespace qor {

EventLoop::EventLoop() : owner_(std::this_thread::get_id()) {}

void EventLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

bool EventLoop::IsMainThread() const { return std::this_thread::get_id() == owner_; }

void EventLoop::BindToCurrentThread() {
  std::lock_guard lock(mutex_);
  owner_ = std::this_thread::get_id();
}

// Each closure runs with the mutex released, so it can Post again without deadlock; what it posts
// is run and counted by this same call.
size_t EventLoop::ProcessPending() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

bool EventLoop::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ProcessPending();
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    // The deadline is checked after pumping and after pred(), so even a zero timeout runs the
    // queue once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short waits: pred() may depend on other threads without posting here.
    cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                   [&] { return !queue_.empty(); });
  }
}

void EventLoop::RunFor(std::chrono::milliseconds time) {
  RunUntil([] { return false; }, time);
}

void EventLoop::Run() {
  for (;;) {
    ProcessPending();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_ && queue_.empty()) {
      quit_ = false;  // a Quit() is used up by the Run() it ends, even one posted before Run started
      return;
    }
  }
}

void EventLoop::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
}

namespace {
std::atomic<IMainThread*> g_main{nullptr};
}

EventLoop& DefaultEventLoop() {
  static EventLoop loop;
  return loop;
}

IMainThread& MainThread() {
  IMainThread* m = g_main.load();
  // Null selects the default loop, so SetMainThread(nullptr) goes back to it.
  return m ? *m : DefaultEventLoop();
}

void SetMainThread(IMainThread* mainThread) { g_main.store(mainThread); }

}  // namespace qor
