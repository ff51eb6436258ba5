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

// A name as long as a file name may be still has hidden siblings that fit: the same
// ones every time, different for names that differ only at their end.
TEST(SiblingName, FitsWheneverTheNameFits) {
  const std::string dir = "/d";
  const std::string shortName = dir + "/a.NHD";
  EXPECT_EQ(SiblingName(shortName, ".", ".lock"), "/d/.a.NHD.lock");
  EXPECT_EQ(SiblingName(shortName, "", ".part"), "/d/a.NHD.part");
  EXPECT_EQ(SiblingName("a.NHD", ".", ".lock"), ".a.NHD.lock");
  const struct {
    const char* what;
    std::string base;
  } cases[] = {{"ascii", std::string(251, 'x') + ".NHD"}, {"chinese", std::string("温度") + std::string(249, 'y')}};
  // Three-byte characters up to the last byte: a cut there must not split one.
  std::string han;
  while (han.size() + 3 <= 255) han += "温";
  for (const auto& c : cases) {
    for (const std::string& base : {c.base, han}) {
      SCOPED_TRACE(c.what);
      ASSERT_LE(base.size(), 255u);
      for (const auto& [pre, suf] : {std::pair{".", ".lock"}, std::pair{".", ".hdrjournal"}, std::pair{"", ".part"}}) {
        const std::string s = SiblingName(dir + "/" + base, pre, suf);
        const std::string name = ExtractFileName(s);
        EXPECT_EQ(ExtractFileDir(s), dir);
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_EQ(name.substr(0, std::string(pre).size()), pre);
        EXPECT_EQ(name.substr(name.size() - std::string(suf).size()), suf);
        EXPECT_EQ(s, SiblingName(dir + "/" + base, pre, suf));
        std::string other = base;
        other.back() = other.back() == 'z' ? 'w' : 'z';
        if (base != han) {
          EXPECT_NE(s, SiblingName(dir + "/" + other, pre, suf));
        }
        // Whole characters only: no byte of a character's tail follows a cut.
        const size_t tilde = name.rfind('~');
        ASSERT_NE(tilde, std::string::npos);
        EXPECT_NE(static_cast<unsigned char>(name[tilde - 1]) & 0xC0, 0xC0) << "a character cut in two";
        if (base == han) {
          EXPECT_EQ((tilde - std::string(pre).size()) % 3, 0u) << "a character cut in two";
        }
      }
    }
  }
}

// The longest legal name can be written through a temporary name and claimed.
TEST(TempTarget, ANameAsLongAsANameMayBeIsWrittenWhole) {
  test::TempDir dir;
  const std::string name = dir.File(std::string(251, 'n') + ".csv");
  {
    TTempTarget t(name);
    EXPECT_LE(ExtractFileName(t.TempName()).size(), 255u);
    test::WriteFileBytes(t.TempName(), "rows");
    ASSERT_TRUE(t.Commit(false));
  }
  EXPECT_EQ(Text(name), "rows");
  std::vector<std::string> files;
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
