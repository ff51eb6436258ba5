// An exclusive claim on a file name among processes: while one holds the claim on a
// name, no other process (nor another claim in this one) gets it. It is kept as a
// lock on a hidden file beside the name (".NAME.lock"), which goes when the claim
// ends; a lock file left by a process that was killed claims nothing.
#pragma once

#include <memory>
#include <string>

namespace qor {

class TNameLock {
 public:
  // The claim on aFileName, or nullptr while someone else holds it. Where no lock
  // can be kept (a folder that cannot be written, a file system without locks) the
  // claim is granted without one: whatever then fails to write the file says why.
  static std::unique_ptr<TNameLock> Take(const std::string& aFileName);
  ~TNameLock();
  TNameLock(const TNameLock&) = delete;
  TNameLock& operator=(const TNameLock&) = delete;

  const std::string& Name() const { return name_; }
  // The lock file of aFileName.
  static std::string LockFileName(const std::string& aFileName);

 private:
  TNameLock(std::string aName, std::string aLockFile, int aFd);
  std::string name_;
  std::string lockFile_;
  int fd_ = -1;  // -1: granted without a lock
};

}  // namespace qor
