#include "core/name_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/paths.h"

namespace qor {

std::string TNameLock::LockFileName(const std::string& aFileName) { return SiblingName(aFileName, ".", ".lock"); }

TNameLock::TNameLock(std::string aName, std::string aLockFile, int aFd)
    : name_(std::move(aName)), lockFile_(std::move(aLockFile)), fd_(aFd) {}

std::unique_ptr<TNameLock> TNameLock::Take(const std::string& aFileName) {
  const std::string lockFile = LockFileName(aFileName);
  const auto unlocked = [&] { return std::unique_ptr<TNameLock>(new TNameLock(aFileName, lockFile, -1)); };
  // A holder that lets go removes the lock file, so a lock taken on a file that
  // has lost its name meanwhile holds nothing: then once more on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return unlocked();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return nullptr;
      if (err == EINTR) continue;
      return unlocked();
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return std::unique_ptr<TNameLock>(new TNameLock(aFileName, lockFile, fd));
    ::close(fd);
  }
  return nullptr;
}

TNameLock::~TNameLock() {
  if (fd_ < 0) return;
  // Removed while still locked, so nobody takes a lock on a file about to go.
  ::unlink(lockFile_.c_str());
  ::close(fd_);
}

}  // namespace qor
