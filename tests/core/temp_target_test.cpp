// A file written under a temporary name takes its final name only on Commit.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qor
