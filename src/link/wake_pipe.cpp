#include "link/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/exceptions.h"

namespace qor {

TWakePipe::TWakePipe() {
  if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) RaiseLastOSError("pipe");
}

TWakePipe::~TWakePipe() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void TWakePipe::Signal() {
  if (signalled_.exchange(true)) return;
  const char b = 1;
  // A full pipe is readable already; nothing else can go wrong here.
  [[maybe_unused]] const ssize_t n = ::write(fds_[1], &b, 1);
}

void TWakePipe::Drain() {
  signalled_.store(false);
  char buf[64];
  while (::read(fds_[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace qor
