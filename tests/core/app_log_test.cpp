/*
 * Checks what the application log puts on disk and what it passes to its hook. Two tests call the
 * name and line formatters directly with fixed values. The others point the program at a temporary
 * folder, write settings, create the log, send entries through it and decode the resulting UTF-16
 * file to search its text. Log, settings and hook are shared by the whole process, so settings
 * must be in place before the log is created, and each fixture test ends by dropping the hook and
 * freeing the log.
 */
#include "core/app_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/fault_point.h"
#include "core/paths.h"
#include "core/text.h"
#include "test_support.h"

using namespace qor;
using qor::test::ReadFileBytes;
using qor::test::TempDir;

namespace {

// Joins byte pairs with the low byte first, so 2D 4E becomes U+4E2D. An odd byte at the end is
// ignored, because the loop needs i + 1 inside the buffer.
std::string DecodeUtf16(const std::vector<unsigned char>& bytes, size_t from) {
  std::u16string u;
  for (size_t i = from; i + 1 < bytes.size(); i += 2) u.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  return Utf16ToUtf8(u);
}

// A log in a fresh program folder with the given LogLevel.
class LogFixture : public ::testing::Test {
 protected:
  // The settings path is asked for after the program location is set, and the level is stored
  // before the log is created; keep this order.
  void Open(int level) {
    SetProgramLocation("/usr/bin/qor", dir_.Path());
    ResetAppIni(ProgramIniPath());
    AppIni().WriteInteger("ExeSet", "LogLevel", level);
    CreateAppLog();
  }
  // The tests' hooks capture locals of the test body by reference, and those are gone by now, so
  // the hook is dropped before the log is freed.
  void TearDown() override {
    SetOnAppLog(nullptr);
    FreeAppLog();
  }
  // Decoding starts at byte 2 to skip the byte-order mark.
  std::string Text() { return DecodeUtf16(ReadFileBytes(AppLogFile()->FileName()), 2); }
  TempDir dir_;
};

}  // namespace

// The folder is year and month, the file name is prefix, day, hour and minute: 5 January, 23:59
// gives 202601/Rec052359. The data path may come with or without its final slash.
TEST(AppLogNames, FolderAndFileFollowUtcParts) {
  EXPECT_EQ(TAsyncLogFile::LogFileName("/p/Data/", "Rec", 2026, 1, 5, 23, 59), "/p/Data/Log/202601/Rec052359.log");
  EXPECT_EQ(TAsyncLogFile::LogFileName("/p/D", "qor", 2026, 12, 1, 0, 7), "/p/D/Log/202612/qor010007.log");
}

// The id prints as four hex digits: 9029 is 0x2345. The number before it is padded to five digits,
// so 1234 becomes 01234, while 123456 keeps its six.
TEST(AppLogNames, LineLayout) {
  EXPECT_EQ(TAsyncLogFile::FormatLine(2026, 1, 5, 8, 9, 10, 45, 1234, 9029, "QorMain", "main destroy"),
            "2026-01-05 08:09:10:045 01234 2345 QorMain main destroy");
  // The two spaces inside the message must survive, since the text is taken as it stands.
  EXPECT_EQ(TAsyncLogFile::FormatLine(2026, 11, 25, 18, 0, 0, 999, 123456, 0x9999, "X", "a b  c"),
            "2026-11-25 18:00:00:999 123456 9999 X a b  c");
}

TEST_F(LogFixture, FileStartsWithBomAndLinesEndWithCrLf) {
  Open(5);
  AppLog(9029, "QorMain", "main destroy", lkInfo);
  const auto bytes = ReadFileBytes(AppLogFile()->FileName());
  // Stops the test here if the file is too short, as the next checks index into it.
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  const std::string text = Text();
  EXPECT_NE(text.find(" 2345 QorMain main destroy\r\n"), std::string::npos) << text;
  // The file lies in Data/Log/<yyyymm>/ below the program folder.
  EXPECT_EQ(AppLogFile()->FileName().rfind(dir_.Path() + "Data/Log/", 0), 0u);
}

TEST_F(LogFixture, LevelFilterKeepsHookInformed) {
  Open(5);
  std::vector<std::pair<int, TLogKind>> seen;
  // The hook gets the kind of every entry, including the debug one that level 5 keeps out of the
  // file.
  SetOnAppLog([&](int id, const std::string&, const std::string&, TLogKind k) { seen.emplace_back(id, k); });
  AppLog(1, "T", "debug entry", lkDebug);
  AppLog(2, "T", "info entry", lkInfo);
  const std::string text = Text();
  EXPECT_EQ(text.find("debug entry"), std::string::npos);
  EXPECT_NE(text.find("info entry"), std::string::npos);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, lkDebug);
}

// At level 0 even lkError is dropped from the file, while lkExcept is still written.
TEST_F(LogFixture, LevelZeroKeepsOnlyExceptions) {
  Open(0);
  AppLog(1, "T", "an error", lkError);
  AppLog(2, "T", "an exception", lkExcept);
  const std::string text = Text();
  EXPECT_EQ(text.find("an error"), std::string::npos);
  EXPECT_NE(text.find("an exception"), std::string::npos);
}

TEST_F(LogFixture, StopTickWritesOnlyPastItsLimit) {
  Open(5);
  int64_t t0 = 0;
  StartTick(t0);
  StopTick(t0, "Quick", 60000.0);          // far below the limit
  // Ticks count nanoseconds, so moving the start back by 20,000,000 imitates a 20 ms run without
  // sleeping, well over the 5 ms limit.
  StopTick(t0 - 20'000'000, "Slow", 5.0);  // 20 ms ago
  const std::string text = Text();
  EXPECT_EQ(text.find("Quick"), std::string::npos);
  const size_t at = text.find("MsTick exec(Slow) elapsed:");
  ASSERT_NE(at, std::string::npos) << text;
  // Two decimals, then "ms".
  const size_t ms = text.find("ms\r\n", at);
  ASSERT_NE(ms, std::string::npos);
  // ms is the index of the 'm', so with two decimals, as in "20.01ms", the point sits three places
  // before it.
  EXPECT_EQ(text[ms - 3], '.');
}

// Level 1 is enough for a caught exception to reach the file. The 9999 in the text is hex, like
// every id in a line.
TEST_F(LogFixture, ExceptionEntryUsesId9999AtErrorLevel) {
  Open(1);
  AppException("TRecMgrMain", std::runtime_error("boom"));
  EXPECT_NE(Text().find(" 9999 TRecMgrMain 捕获到异常：boom"), std::string::npos);
}

// A log that cannot be written (the disk is full) loses its lines, and nothing else:
// a log call from an error handler used to throw again, which ended the program.
TEST_F(LogFixture, ALogThatCannotBeWrittenLosesLinesNotTheProgram) {
  Open(7);
  AppLog(1, "before", "kept", lkInfo);
  const std::string log = AppLogFile()->FileName();
  // Throws for writes to this one log file; other fault points pass untouched.
  SetFaultHook([&](const std::string& aPoint) {
    if (aPoint == "write " + log) throw EOSError(ENOSPC, "No space left on device");
  });
  int hooked = 0;
  SetOnAppLog([&](int, const std::string&, const std::string&, TLogKind) { ++hooked; });
  EXPECT_NO_THROW(AppLog(2, "full", "lost", lkError));
  EXPECT_NO_THROW(AppException("TRecMgrMain", std::runtime_error("boom")));
  // Two entries were tried while writing failed, yet the count is 1, so one of the two calls does
  // not reach the hook.
  EXPECT_EQ(hooked, 1) << "the event list still gets the entry";
  // TearDown does not clear the fault hook, which refers to the local log name, so it is removed
  // here. The next entry then shows that the log recovers after failed writes.
  SetFaultHook(nullptr);
  AppLog(3, "after", "kept", lkInfo);
  const std::string text = Text();
  EXPECT_NE(text.find("before kept"), std::string::npos);
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_NE(text.find("after kept"), std::string::npos);
}

// A value from outside can be huge (a 50 MB attribute of the tree file): an entry
// keeps the start of it, cut at a character boundary, and says how much is left out.
TEST_F(LogFixture, HugeValuesAreCapped) {
  Open(7);
  std::string hookIdent, hookMsg;
  SetOnAppLog([&](int, const std::string& ident, const std::string& msg, TLogKind) {
    hookIdent = ident;
    hookMsg = msg;
  });
  const std::string ident(100000, 'n');
  // The single-byte start puts the character boundaries at 1, 4, 7 and so on, which the modulo
  // check below relies on.
  std::string msg = "x";
  while (msg.size() < 50u * 1024 * 1024) msg += "\xE6\xB8\xA9";  // a three-byte character, never cut in two
  AppLog(0x4242, ident, msg, lkInfo);
  EXPECT_LE(hookIdent.size(), 300u);
  EXPECT_LE(hookMsg.size(), 4200u);
  EXPECT_EQ(hookIdent.rfind(std::string(200, 'n'), 0), 0u);
  // 256 bytes of the identifier are kept, so the note reads 100000 - 256 = 99744 bytes more.
  EXPECT_NE(hookIdent.find(Format("... (%zu bytes more)", ident.size() - 256)), std::string::npos) << hookIdent;
  const size_t kept = hookMsg.find("... (");
  ASSERT_NE(kept, std::string::npos);
  // The note follows the kept text directly, so its position is the number of bytes kept. Taking
  // off the leading "x" must leave a multiple of three.
  EXPECT_EQ((kept - 1) % 3, 0u);  // whole characters only
  EXPECT_EQ(hookMsg.substr(kept), Format("... (%zu bytes more)", msg.size() - kept));
  const std::string text = Text();
  EXPECT_LT(text.size(), 10000u);
  // The file must hold the same shortened texts the hook received.
  EXPECT_NE(text.find(" 4242 " + hookIdent + " " + hookMsg), std::string::npos);
  // Short entries are as given.
  AppLog(0x4243, "Id", "short", lkInfo);
  EXPECT_EQ(hookMsg, "short");
}

TEST_F(LogFixture, LinesFromManyThreadsStayWhole) {
  Open(5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) AppLog(t, "Thread", std::string(50, char('a' + t)), lkInfo);
    });
  // All writers must be finished before the file is read and counted.
  for (auto& th : threads) th.join();
  const std::string text = Text();
  size_t lines = 0, pos = 0;
  while ((pos = text.find("\r\n", pos)) != std::string::npos) {
    ++lines;
    pos += 2;
  }
  // Four threads with 100 entries each give 400 line ends; a lost line would lower the count.
  EXPECT_EQ(lines, 400u);
  for (int t = 0; t < 4; ++t)
    EXPECT_NE(text.find(" Thread " + std::string(50, char('a' + t)) + "\r\n"), std::string::npos);
}

// Does not use Open, because the data path has to be changed before the log is created. The
// default path ends in a slash, the stored one comes back without one, and the log name still gets
// its separator.
TEST_F(LogFixture, DataPathFromSettingsIsUsedAsStored) {
  SetProgramLocation("/usr/bin/qor", dir_.Path());
  ResetAppIni(ProgramIniPath());
  EXPECT_EQ(GetDataPath(), dir_.Path() + "Data/");
  AppIni().WriteString("ExeSet", "DataPath", dir_.Path() + "elsewhere");
  EXPECT_EQ(GetDataPath(), dir_.Path() + "elsewhere");
  CreateAppLog();
  EXPECT_EQ(AppLogFile()->FileName().rfind(dir_.Path() + "elsewhere/Log/", 0), 0u);
}
