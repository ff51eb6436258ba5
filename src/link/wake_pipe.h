// A descriptor another thread can make readable: lets a thread that waits in
// poll() on its transport be woken for other work or told to stop.
#pragma once

#include <atomic>

namespace qor {

class TWakePipe {
 public:
  TWakePipe();  // raises EOSError when no pipe can be made
  ~TWakePipe();
  TWakePipe(const TWakePipe&) = delete;
  TWakePipe& operator=(const TWakePipe&) = delete;

  // Makes Fd() readable until the next Drain. Safe from any thread.
  void Signal();
  // Empties the pipe; a Signal after this call is never lost.
  void Drain();
  int Fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> signalled_{false};
};

}  // namespace qor
