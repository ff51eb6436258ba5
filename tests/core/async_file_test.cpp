/*
 * Exercises file reads and writes at explicit offsets, and the text variant that stores UTF-16 and
 * can append lines at its own offset. Each test works on real files and mostly compares the raw
 * bytes left on disk, so layout and return values are both fixed. The last test needs an account
 * bound by file permissions and therefore may fork.
 */
#include "core/async_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "test_support.h"

using namespace qor;
using qor::test::ReadFileBytes;
using qor::test::TempDir;

// The inner block closes the first object before the file is opened again, so the second size
// comes from what is on disk.
TEST(AsyncFile, CreatesMissingFileEmptyAndKeepsExistingContent) {
  TempDir dir;
  {
    TAsyncFile f(dir.File("a.bin"));
    EXPECT_EQ(f.FileSize(), 0u);
    f.Write(0, 3, "abc");
  }
  TAsyncFile again(dir.File("a.bin"));  // never truncates
  EXPECT_EQ(again.FileSize(), 3u);
}

// The message joins "Open File" and the path without a space, and the system's reason follows on
// its own line.
TEST(AsyncFile, OpenFailureNamesTheFile) {
  try {
    TAsyncFile f("/nonexistent-folder/x.bin");
    FAIL() << "expected an error";
  } catch (const EQor& e) {
    EXPECT_STREQ(e.what(), "Open File/nonexistent-folder/x.bin Failed!\nNo such file or directory");
  }
}

TEST(AsyncFile, ShortReadAtEndAndErrorPastEnd) {
  TempDir dir;
  TAsyncFile f(dir.File("b.bin"));
  std::string data(150, 'x');
  f.Write(0, 150, data.data());
  char buf[128];
  // 150 bytes are stored, so a read of 128 from offset 100 returns the 50 that remain. Starting
  // exactly at the end raises an error instead of returning 0, and an offset of 2^32 is refused as
  // out of range.
  EXPECT_EQ(f.Read(100, 128, buf), 50);
  EXPECT_THROW(f.Read(150, 16, buf), EOSError);
  EXPECT_THROW(f.Read(0x100000000ULL, 16, buf), ERangeError);
}

TEST(AsyncFile, WritePastEndLeavesZeros) {
  TempDir dir;
  TAsyncFile f(dir.File("c.bin"));
  f.Write(0, 1000, std::string(1000, 'q').data());
  // Emptying the file first means the old 'q' bytes cannot show up in the gap. The write at 128
  // then makes 130 bytes, the first 128 of them zero.
  ASSERT_TRUE(f.Clear());
  EXPECT_EQ(f.FileSize(), 0u);
  f.Write(128, 2, "zz");
  const auto bytes = ReadFileBytes(dir.File("c.bin"));
  ASSERT_EQ(bytes.size(), 130u);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[128], 'z');
}

TEST(AsyncFile, TextWritesAreUtf16LittleEndian) {
  TempDir dir;
  TAsyncTextFile f(dir.File("t.txt"), 1024);
  EXPECT_EQ(f.Write(0, "AB"), 4u);
  // Offset 2 lies on the "B", so "x" and the line end replace it: 2 + 6 bytes leave the offset at
  // 8.
  f.SetOffset(2);
  EXPECT_TRUE(f.WriteLn("x"));
  EXPECT_EQ(f.Offset(), 8u);
  const auto bytes = ReadFileBytes(dir.File("t.txt"));
  const std::vector<unsigned char> expected = {0x41, 0x00, 0x78, 0x00, 0x0D, 0x00, 0x0A, 0x00};
  EXPECT_EQ(bytes, expected);
  // Text outside the Basic Multilingual Plane and Chinese text keep their code units.
  EXPECT_EQ(f.Write(100, "中\xF0\x9F\x98\x80"), 106u);
  // The write above returned its end offset: 100 plus 2 bytes for U+4E2D and 4 for a surrogate
  // pair. The pair starts with D83D, stored as 3D D8.
  const auto more = ReadFileBytes(dir.File("t.txt"));
  EXPECT_EQ(more[100], 0x2D);
  EXPECT_EQ(more[101], 0x4E);
  EXPECT_EQ(more[102], 0x3D);
  EXPECT_EQ(more[103], 0xD8);
}

TEST(AsyncFile, ConcurrentLinesNeverInterleave) {
  TempDir dir;
  TAsyncTextFile f(dir.File("l.txt"), 1024);
  const std::string a(300, 'a'), b(300, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 200; ++i) f.WriteLn(a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 200; ++i) f.WriteLn(b);
  });
  t1.join();
  t2.join();
  const auto bytes = ReadFileBytes(dir.File("l.txt"));
  // 300 letters plus CR and LF, two bytes each, make 604 bytes, so every line start can be
  // computed.
  const size_t lineBytes = (300 + 2) * 2;
  ASSERT_EQ(bytes.size(), 400 * lineBytes);
  int as = 0;
  for (size_t line = 0; line < 400; ++line) {
    const unsigned char first = bytes[line * lineBytes];
    // Looks at the low byte of each unit; a line mixed from both threads would show a second
    // letter.
    for (size_t k = 0; k < 300; ++k) ASSERT_EQ(bytes[line * lineBytes + 2 * k], first) << "line " << line;
    ASSERT_EQ(bytes[line * lineBytes + 600], 0x0D);
    as += first == 'a';
  }
  EXPECT_EQ(as, 200);
}

// A write is refused with the reason the file could not be opened for writing. Root
// may write any file, so as root the check runs in a child that gives that up.
TEST(AsyncFile, ReadOnlyFileCanBeReadButNotWritten) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  qor::test::WriteFileBytes(dir.File("ro.bin"), "history");
  ::chmod(dir.File("ro.bin").c_str(), 0444);
  // Returns its result as text, since a failed expectation inside the child would not be counted
  // in the parent.
  const auto check = [&]() -> std::string {
    TAsyncFile f(dir.File("ro.bin"));
    char buf[7];
    if (f.Read(0, 7, buf) != 7) return "not read";
    try {
      f.Write(0, 1, "x");
      return "written";
    } catch (const EOSError& e) {
      return e.what();
    }
  };
  const std::string expected = "Write " + dir.File("ro.bin") + ": System Error.  Code: 13.\nPermission denied";
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), expected);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the parent's destructors nor the test
  // framework's exit code.
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // so.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(check() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message than " << expected << "; 3: could not give up root";
  EXPECT_EQ(qor::test::ReadFileBytes(dir.File("ro.bin")).size(), 7u);
}
