// A re-entrant lock: a thread that holds it may enter again and leaves as often.
#pragma once

#include <mutex>

namespace qor {

class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  // BasicLockable, so std::lock_guard / std::unique_lock work on it.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

using TLock = std::lock_guard<TCriticalSection>;

}  // namespace qor
