// A claim on a file name shuts out every other claim on it, in this process and in
// others, until it ends; what a killed holder leaves behind claims nothing.
#include "core/name_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/paths.h"
#include "test_support.h"

namespace qor {
namespace {

// Whether a child process gets the claim on aName.
bool ChildGetsClaim(const std::string& aName) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool got = TNameLock::Take(aName) != nullptr;  // and ended again
    ::_exit(got ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(NameLock, OneClaimAtATime) {
  test::TempDir dir;
  const std::string name = dir.File("RealData");
  const std::string lockFile = dir.File(".RealData.lock");
  EXPECT_EQ(TNameLock::LockFileName(name), lockFile);
  EXPECT_EQ(TNameLock::LockFileName("RealData"), ".RealData.lock");
  {
    const auto claim = TNameLock::Take(name);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->Name(), name);
    EXPECT_TRUE(FileExists(lockFile));
    EXPECT_FALSE(TNameLock::Take(name)) << "a second claim in the same process";
    EXPECT_FALSE(ChildGetsClaim(name)) << "a claim of another process";
    EXPECT_TRUE(TNameLock::Take(dir.File("RealData.UHD"))) << "another name is free";
  }
  EXPECT_FALSE(FileExists(lockFile)) << "the lock file goes with the claim";
  EXPECT_TRUE(ChildGetsClaim(name));
  EXPECT_FALSE(FileExists(lockFile)) << "nor does a child's claim leave one";

  // A lock file whose holder was killed (the file stays, its lock does not).
  test::WriteFileBytes(lockFile, "");
  const auto claim = TNameLock::Take(name);
  EXPECT_TRUE(claim);
  EXPECT_FALSE(TNameLock::Take(name));
}

}  // namespace
}  // namespace qor
