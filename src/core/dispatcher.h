// How code below the GUI reaches the main thread: work is posted as a closure and
// runs there in order. The GUI implements IMainThread on its event loop; tests,
// the command-line tool and the simulator use EventLoop, pumped by their main().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qor {

class IMainThread {
 public:
  virtual ~IMainThread() = default;
  virtual void Post(std::function<void()> fn) = 0;
  virtual bool IsMainThread() const = 0;
};

class EventLoop : public IMainThread {
 public:
  EventLoop();
  void Post(std::function<void()> fn) override;
  bool IsMainThread() const override;

  // Makes the calling thread the one that pumps this loop.
  void BindToCurrentThread();
  // Runs everything posted so far (and what that posts); returns how many ran.
  size_t ProcessPending();
  // Pumps until pred() is true or the timeout passes; returns pred().
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Pumps for the given time.
  void RunFor(std::chrono::milliseconds time);
  // Pumps until Quit() (from any thread).
  void Run();
  void Quit();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_;
  bool quit_ = false;
};

// The process's main-thread dispatcher. Until the GUI or a tool sets one, a
// process-wide EventLoop bound to the first thread that asks is used.
IMainThread& MainThread();
void SetMainThread(IMainThread* mainThread);
EventLoop& DefaultEventLoop();
inline void PostToMain(std::function<void()> fn) { MainThread().Post(std::move(fn)); }

}  // namespace qor
