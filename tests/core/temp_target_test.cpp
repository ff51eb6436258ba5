// A file written under a temporary name takes its final name only on Commit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/paths.h"
#include "test_support.h"

namespace qor {
namespace {

std::string Text(const std::string& file) {
  const auto b = test::ReadFileBytes(file);
  return std::string(b.begin(), b.end());
}

TEST(TempTarget, TheFinalNameAppearsOnlyOnCommit) {
  test::TempDir dir;
  const std::string name = dir.File("out.xls");
  std::vector<std::string> files;
  {
    TTempTarget t(name);
    EXPECT_EQ(ExtractFileDir(t.TempName()), ExtractFileDir(name));
    EXPECT_NE(t.TempName(), name);
    test::WriteFileBytes(t.TempName(), "new");
    EXPECT_FALSE(FileExists(name));
  }
  // Not committed: the temporary file is gone and nothing has the final name.
  ListFiles(dir.Path(), "*", &files);
  EXPECT_TRUE(files.empty());

  {
    TTempTarget t(name);
    test::WriteFileBytes(t.TempName(), "one");
    ASSERT_TRUE(t.Commit(false));
    EXPECT_TRUE(t.Committed());
  }
  EXPECT_EQ(Text(name), "one");

  // Without replace an existing file stays; with replace it is replaced.
  {
    TTempTarget t(name);
    test::WriteFileBytes(t.TempName(), "two");
    int err = 0;
    EXPECT_FALSE(t.Commit(false, &err));
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(Text(name), "one");
    ASSERT_TRUE(t.Commit(true));
  }
  EXPECT_EQ(Text(name), "two");
  files.clear();
  ListFiles(dir.Path(), "*", &files);
  EXPECT_EQ(files.size(), 1u);
}

TEST(TempTarget, TwoTargetsOfOneNameGetTwoTemporaryNames) {
  test::TempDir dir;
  TTempTarget a(dir.File("x.NHD")), b(dir.File("x.NHD"));
  EXPECT_NE(a.TempName(), b.TempName());
  // The temporary name never matches the kind's pattern of a merge's sources.
  EXPECT_NE(ExtractFileExt(a.TempName()), ".NHD");
}

// A process id that has just ended (a child that exited and was reaped).
long EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<long>(child);
}

TEST(TempTarget, LeftoversOfEndedProcessesGoWhenTheNameIsWrittenAgain) {
  test::TempDir dir;
  const std::string dead = dir.File(".x.UHD." + std::to_string(EndedPid()) + "-3.part");
  const std::string alive = dir.File(".x.UHD.1-0.part");  // process 1 runs as long as the system
  const std::string other = dir.File(".y.UHD." + std::to_string(EndedPid()) + "-0.part");
  const std::string unlike = dir.File(".x.UHD.12ab-0.part");
  for (const std::string& f : {dead, alive, other, unlike}) test::WriteFileBytes(f, "left");
  {
    TTempTarget t(dir.File("x.UHD"));
    EXPECT_FALSE(FileExists(dead));
    EXPECT_TRUE(FileExists(alive));
    EXPECT_TRUE(FileExists(other));   // another file's leftover
    EXPECT_TRUE(FileExists(unlike));  // not a name this class makes
  }
}

}  // namespace
}  // namespace qor
