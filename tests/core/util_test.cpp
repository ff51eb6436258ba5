/*
 * Checks small core helpers against fixed expected values: hex dumps, the Modbus checksum, text
 * conversion, number parsing, and file listing and path functions. The tests share no state, and
 * those that touch the disk work in a temporary folder of their own.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "core/text.h"
#include "test_support.h"

using namespace qor;

TEST(BytesToHex, UpperCaseSeparatedWithoutTrailingBlank) {
  const unsigned char three[] = {0x01, 0xAB, 0x7F};
  EXPECT_EQ(BytesToHex(three, 3), "01 AB 7F");
  EXPECT_EQ(BytesToHex(three, 0), "");
  EXPECT_EQ(BytesToHex(three, 1), "01");
}

TEST(Crc16Modbus, CheckValueAndFrameOrder) {
  uint8_t lo = 0, hi = 0;
  // 0x4B37 is the well-known check value of CRC-16/MODBUS for these nine digits. The low byte
  // comes first, as it goes out in an RTU frame.
  Crc16Modbus("123456789", 9, lo, hi);
  EXPECT_EQ(lo, 0x37);
  EXPECT_EQ(hi, 0x4B);
  // A classic read-holding-registers request: 01 03 00 00 00 0A, CRC C5 CD.
  const uint8_t req[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  Crc16Modbus(req, sizeof req, lo, hi);
  EXPECT_EQ(lo, 0xC5);
  EXPECT_EQ(hi, 0xCD);
  // With no bytes the register keeps its start value.
  EXPECT_EQ(Crc16Modbus(req, 0), 0xFFFF);
}

TEST(Text, Utf16RoundTripAndBrokenInput) {
  // The last four bytes are one character above U+FFFF, which takes a surrogate pair in UTF-16.
  const std::string s = "Tür 中文 \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  // A truncated sequence becomes one replacement character, nothing is lost after it.
  EXPECT_EQ(Utf8ToUtf16("a\xE4"
                        "b"),
            std::u16string(u"a\uFFFDb"));
}

TEST(Text, StrictNumbers) {
  long long v = 0;
  EXPECT_TRUE(TryStrToInt(" 42 ", v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(TryStrToInt("$FF", v));
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(TryStrToInt("12a", v));
  EXPECT_FALSE(TryStrToInt("", v));
  double d = 0;
  // A comma is accepted as the decimal separator.
  EXPECT_TRUE(TryStrToFloat("1,5", d));
  EXPECT_DOUBLE_EQ(d, 1.5);
  EXPECT_FALSE(TryStrToFloat("1.5x", d));
}

TEST(Paths, ListFilesMatchesMaskSkipsFolders) {
  qor::test::TempDir dir;
  qor::test::WriteFileBytes(dir.File("a.NHD"), "x");
  qor::test::WriteFileBytes(dir.File(".hidden.nhd"), "x");
  qor::test::WriteFileBytes(dir.File("b.uhd"), "x");
  ForceDirectories(dir.File("folder.nhd"));
  // The entry already in the list must survive: ListFiles appends.
  std::vector<std::string> list = {"keep"};
  ListFiles(ExcludeTrailingPathDelimiter(dir.Path()), "*.nhd", &list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], "keep");
  // The mask ignores case and also matches hidden files; '.' sorts before 'a'.
  EXPECT_EQ(list[1], dir.File(".hidden.nhd"));
  EXPECT_EQ(list[2], dir.File("a.NHD"));
  ListFiles(dir.Path(), "*", nullptr);  // no list: nothing happens
}

TEST(Paths, ForceDirectoriesCreatesParents) {
  qor::test::TempDir dir;
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
  EXPECT_EQ(ChangeFileExt("/x/y.NHD", ".ini"), "/x/y.ini");
  EXPECT_EQ(ExtractFileName("/x/y.NHD"), "y.NHD");
}
