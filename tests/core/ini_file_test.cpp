#include "core/ini_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace qor;
using qor::test::TempDir;
using qor::test::WriteFileBytes;

TEST(IniFile, ReadsWindowsSyntaxCaseInsensitively) {
  TempDir dir;
  WriteFileBytes(dir.File("q.ini"),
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
  EXPECT_EQ(b.ReadString("ExeSet", "Lang", ""), "zh_CN");
  EXPECT_EQ(b.ReadInteger("ComSet", "Baud", 0), 9600);
  EXPECT_EQ(b.ReadInteger("ExeSet", "Other", 0), 1);
  const auto bytes = qor::test::ReadFileBytes(dir.File("q.ini"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("; keep me", 0), 0u);
  a.DeleteKey("ExeSet", "Other");
  EXPECT_FALSE(b.ValueExists("ExeSet", "Other"));
  a.EraseSection("ComSet");
  EXPECT_FALSE(b.SectionExists("ComSet"));
}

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
  ini.WriteBool("A", "B", true);
  EXPECT_EQ(ini.ReadString("A", "B", ""), "1");
}
