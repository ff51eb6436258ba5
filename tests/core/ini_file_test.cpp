/*
 * Tests the settings file reader and writer on files in temporary folders. Most tests write exact
 * bytes, open them, read or change entries, and compare values or the whole file afterwards.
 * Writes reach the disk at once, so a second object on the same file sees them without reopening.
 * Two helpers turn file bytes into a string and build UTF-16 input for the encoding tests.
 */
#include "core/ini_file.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace qor;
using qor::test::TempDir;
using qor::test::WriteFileBytes;

// Section and key names match in any case, blanks around the equals sign are dropped, and the
// quotes around a value are not part of it.
TEST(IniFile, ReadsWindowsSyntaxCaseInsensitively) {
  TempDir dir;
  WriteFileBytes(
      dir.File("q.ini"),
      "; comment\r\n[ExeSet]\r\nLogLevel = 6\r\nMode=1\r\nDataPath=\"C:/data/\"\r\n\r\n[ViewSet]\r\nY_Min=-1.5\r\n");
  TIniFile ini(dir.File("q.ini"));
  EXPECT_EQ(ini.ReadInteger("exeset", "LOGLEVEL", 5), 6);
  EXPECT_TRUE(ini.ReadBool("ExeSet", "Mode", false));
  EXPECT_EQ(ini.ReadString("ExeSet", "DataPath", ""), "C:/data/");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("ViewSet", "Y_Min", 0), -1.5);
  EXPECT_EQ(ini.ReadInteger("ViewSet", "Missing", 77), 77);
  EXPECT_EQ(ini.ReadInteger("Nowhere", "LogLevel", 3), 3);
  EXPECT_TRUE(ini.SectionExists("viewset"));
}

// A value that does not parse as a whole gives the caller's default: 1.2.3 yields 2.0, not 1.2.
// Lines that are neither entry nor section do no harm to the rest.
TEST(IniFile, MalformedValuesGiveDefaults) {
  TempDir dir;
  WriteFileBytes(dir.File("q.ini"), "[ExeSet]\nCacheNum=eight\nMode=maybe\nY=1.2.3\ngarbage line\n[broken\n");
  TIniFile ini(dir.File("q.ini"));
  EXPECT_EQ(ini.ReadInteger("ExeSet", "CacheNum", 8), 8);
  EXPECT_FALSE(ini.ReadBool("ExeSet", "Mode", false));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("ExeSet", "Y", 2.0), 2.0);
}

TEST(IniFile, WritesGoStraightToTheFileAndKeepOtherLines) {
  TempDir dir;
  WriteFileBytes(dir.File("q.ini"), "; keep me\n[ExeSet]\nLang=en\nOther=1\n");
  TIniFile a(dir.File("q.ini"));
  TIniFile b(dir.File("q.ini"));  // a second reader sees every write at once
  a.WriteString("ExeSet", "Lang", "zh_CN");
  a.WriteInteger("ComSet", "Baud", 9600);
  // b was opened before the write, so a copy kept from its opening would still give "en".
  EXPECT_EQ(b.ReadString("ExeSet", "Lang", ""), "zh_CN");
  EXPECT_EQ(b.ReadInteger("ComSet", "Baud", 0), 9600);
  EXPECT_EQ(b.ReadInteger("ExeSet", "Other", 0), 1);
  const auto bytes = qor::test::ReadFileBytes(dir.File("q.ini"));
  const std::string text(bytes.begin(), bytes.end());
  // rfind with position 0 tests for a prefix: the comment line must still be first.
  EXPECT_EQ(text.rfind("; keep me", 0), 0u);
  a.DeleteKey("ExeSet", "Other");
  EXPECT_FALSE(b.ValueExists("ExeSet", "Other"));
  a.EraseSection("ComSet");
  EXPECT_FALSE(b.SectionExists("ComSet"));
}

// If the line breaks went into the file as they are, the last part of the value would read back as
// an entry Mode=1. The section must hold the one key that was written.
TEST(IniFile, ValueWithLineBreakCannotForgeAnEntry) {
  TempDir dir;
  TIniFile ini(dir.File("q.ini"));
  ini.WriteString("ExeSet", "OpenDir", "/tmp\n[ExeSet]\nMode=1");
  EXPECT_FALSE(ini.ValueExists("ExeSet", "Mode"));
  EXPECT_EQ(ini.ReadSection("ExeSet").size(), 1u);
}

TEST(IniFile, MissingFileReadsDefaultsAndIsCreatedOnWrite) {
  TempDir dir;
  TIniFile ini(dir.File("none.ini"));
  EXPECT_EQ(ini.ReadString("A", "B", "def"), "def");
  // Writing creates the file, and true is stored as "1".
  ini.WriteBool("A", "B", true);
  EXPECT_EQ(ini.ReadString("A", "B", ""), "1");
}

namespace {
std::string FileText(const std::string& name) {
  const auto b = qor::test::ReadFileBytes(name);
  return std::string(b.begin(), b.end());
}
// Writes each code unit in the chosen byte order and adds no mark, which the caller puts in front.
// "L" gives 4C 00, or 00 4C for big-endian.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out;
  for (const char16_t u : Utf8ToUtf16(utf8)) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}
}  // namespace

// A write changes the lines it edits and nothing else: bare LFs, a missing last
// line ending, a byte-order mark and bytes that are no UTF-8 stay as they were.
TEST(IniFile, UntouchedBytesStayAsTheyWere) {
  // An edited line keeps its own ending, while added lines follow the file's first one. In the
  // mixed case Lang keeps CR LF, and the blank line, [ComSet] and Baud get a bare LF. A last line
  // without an ending gets one before the new section.
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"bare LFs", "; c\n[ExeSet]\nLang=en\nOther=1\n", "; c\n[ExeSet]\nLang=zh_CN\nOther=1\n\n[ComSet]\nBaud=9600\n"},
      {"CR LF", "[ExeSet]\r\nLang=en\r\n", "[ExeSet]\r\nLang=zh_CN\r\n\r\n[ComSet]\r\nBaud=9600\r\n"},
      {"mixed, no last ending", "[ExeSet]\nLang=en\r\nX=1", "[ExeSet]\nLang=zh_CN\r\nX=1\n\n[ComSet]\nBaud=9600\n"},
      {"UTF-8 mark and binary bytes", "\xEF\xBB\xBF[Bin]\nA=\x01\xFF\xFE\r\x80\n[ExeSet]\nLang=en\n",
       "\xEF\xBB\xBF[Bin]\nA=\x01\xFF\xFE\r\x80\n[ExeSet]\nLang=zh_CN\n\n[ComSet]\nBaud=9600\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir.File("q.ini"), c.before);
    TIniFile ini(dir.File("q.ini"));
    EXPECT_EQ(ini.ReadString("ExeSet", "Lang", ""), "en");
    // One write changes an existing line and the next adds a section at the end, so both ways of
    // editing are covered.
    ini.WriteString("ExeSet", "Lang", "zh_CN");
    ini.WriteInteger("ComSet", "Baud", 9600);
    EXPECT_EQ(FileText(dir.File("q.ini")), c.after);
    EXPECT_EQ(TIniText(c.before).Text(), c.before);  // read and written untouched: the same bytes
  }
}

// A settings file saved as UTF-16 (as Windows editors save "Unicode" text) is read,
// and written back in UTF-16; one whose UTF-16 is broken is read but never written.
TEST(IniFile, Utf16FilesAreReadAndKeptInUtf16) {
  const std::string text = "[ExeSet]\r\nLang=en\r\nName=\xE6\xB8\xA9\xE5\xBA\xA6\r\n";
  const std::string after = "[ExeSet]\r\nLang=zh_CN\r\nName=\xE6\xB8\xA9\xE5\xBA\xA6\r\n\r\n[ComSet]\r\nBaud=9600\r\n";
  // The third case has no mark: the encoding must be recognised from the content, and no mark may
  // be added on writing.
  const struct {
    const char* what;
    std::string mark;
    bool bigEndian;
  } cases[] = {{"LE with mark", "\xFF\xFE", false}, {"BE with mark", "\xFE\xFF", true}, {"LE without mark", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir.File("q.ini"), c.mark + Utf16(text, c.bigEndian));
    TIniFile ini(dir.File("q.ini"));
    EXPECT_EQ(ini.ReadString("ExeSet", "Lang", ""), "en");
    EXPECT_EQ(ini.ReadString("ExeSet", "Name", ""), "\xE6\xB8\xA9\xE5\xBA\xA6");
    ini.WriteString("ExeSet", "Lang", "zh_CN");
    ini.WriteInteger("ComSet", "Baud", 9600);
    // Comparing whole files shows that mark and byte order survive, and that added lines use the
    // same encoding.
    EXPECT_EQ(FileText(dir.File("q.ini")), c.mark + Utf16(after, c.bigEndian));
    EXPECT_EQ(ini.ReadInteger("ComSet", "Baud", 0), 9600);
  }
  // An odd byte count: what decodes is read, and the file is never rewritten.
  TempDir dir;
  // The single extra byte leaves half a code unit at the end.
  const std::string broken = "\xFF\xFE" + Utf16(text, false) + "x";
  WriteFileBytes(dir.File("q.ini"), broken);
  TIniFile ini(dir.File("q.ini"));
  EXPECT_EQ(ini.ReadString("ExeSet", "Lang", ""), "en");
  // The write raises no error, but the file must stay byte for byte the same.
  ini.WriteString("ExeSet", "Lang", "zh_CN");
  EXPECT_EQ(FileText(dir.File("q.ini")), broken);
}
