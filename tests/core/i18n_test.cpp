/*
 * Tests the reading of compiled message catalogues and the choice of language built on them. A
 * small catalogue is put together in memory, looked up, and then damaged in several ways to see it
 * refused. The translation tests use the catalogues of the build folder and change process-wide
 * state: locale folder, settings and environment variables. They therefore need the build folder
 * to be known.
 */
#include "core/i18n.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/app_log.h"
#include "core/paths.h"
#include "test_support.h"

using namespace qor;

namespace {
// A two-entry little-endian .mo image: header entry plus "Open" -> "打开".
std::string MakeMo() {
  std::string ids[2] = {"", "Open"};
  std::string trs[2] = {"Content-Type: text/plain; charset=UTF-8\n", "打开"};
  // 28 header bytes and two tables of two 8-byte entries take 60 bytes, so the strings begin at
  // offset 60.
  std::string out(28 + 32, '\0');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
  put(0, 0x950412de);
  put(8, 2);
  // The table of originals starts right after the header at 28, and the table of translations 16
  // bytes later at 44.
  put(12, 28);
  put(16, 44);
  for (int i = 0; i < 2; ++i) {
    put(28 + 8 * i, static_cast<uint32_t>(ids[i].size()));
    // The offset is the current end of the image, so it must be stored before the string is
    // appended. The length leaves out the closing NUL: "Open" gets length 4 and offset 61.
    put(28 + 8 * i + 4, static_cast<uint32_t>(out.size()));
    out += ids[i];
    out.push_back('\0');
  }
  for (int i = 0; i < 2; ++i) {
    put(44 + 8 * i, static_cast<uint32_t>(trs[i].size()));
    put(44 + 8 * i + 4, static_cast<uint32_t>(out.size()));
    out += trs[i];
    out.push_back('\0');
  }
  return out;
}
}  // namespace

TEST(MoCatalog, LoadsAndLooksUp) {
  const std::string mo = MakeMo();
  TMoCatalog cat;
  ASSERT_TRUE(cat.LoadFromMemory(mo.data(), mo.size()));
  ASSERT_NE(cat.Lookup("Open"), nullptr);
  EXPECT_EQ(*cat.Lookup("Open"), "打开");
  EXPECT_EQ(cat.Lookup("Close"), nullptr);
}

TEST(MoCatalog, RejectsDamagedImages) {
  std::string mo = MakeMo();
  TMoCatalog cat;
  // 20 bytes are fewer than the 28 of the header.
  EXPECT_FALSE(cat.LoadFromMemory(mo.data(), 20));
  std::string badOffset = mo;
  const uint32_t huge = 0xFFFFFF00u;
  // The second entry of the originals starts at 36 with its length, so its offset field is at 40.
  std::memcpy(&badOffset[28 + 12], &huge, 4);  // string offset far outside
  EXPECT_FALSE(cat.LoadFromMemory(badOffset.data(), badOffset.size()));
  std::string badCount = mo;
  // At 8 bytes an entry this count needs 2^33 bytes, which wraps to 0 in 32-bit arithmetic; a size
  // check done that way would let it pass.
  const uint32_t many = 0x40000000u;
  std::memcpy(&badCount[8], &many, 4);
  EXPECT_FALSE(cat.LoadFromMemory(badCount.data(), badCount.size()));
}

TEST(Translation, SwitchLanguageWritesSettingAndTellsListeners) {
  qor::test::TempDir dir;
  SetProgramLocation("/usr/bin/qor", dir.Path());
  ResetAppIni(ProgramIniPath());
  ASSERT_FALSE(qor::test::BuildDir().empty());
  SetLocaleDir(qor::test::BuildDir() + "/locale");
  // The settings are fresh and hold no language, so the default applies.
  InitTranslation();  // default zh_CN from the built catalogue
  EXPECT_EQ(CurrentLanguage(), "zh_CN");
  EXPECT_EQ(TranslateText("Online running, Stop and Quit?"), "在线运行中，停止并退出吗？");

  std::string told;
  const int id = AddLanguageListener([&](const std::string& lang) { told = lang; });
  SwitchLanguage("en");
  EXPECT_EQ(told, "en");
  EXPECT_EQ(AppIni().ReadString("ExeSet", "Lang", ""), "en");
  EXPECT_EQ(TranslateText("Online running, Stop and Quit?"), "Online running, Stop and Quit?");
  // The listener refers to a local string and is removed by its id. The next switch must then
  // leave "en" in that string.
  RemoveLanguageListener(id);
  SwitchLanguage("zh_CN");
  EXPECT_EQ(told, "en");
  SetLocaleDir("");
}

// The language the command-line tools take from the environment: QOR_LANG first,
// then LC_ALL, LC_MESSAGES and LANG in that order; a language is taken only where
// a catalogue for it is installed.
TEST(Translation, EnvironmentLanguageFollowsTheLocaleVariables) {
  ASSERT_FALSE(qor::test::BuildDir().empty());
  SetLocaleDir(qor::test::BuildDir() + "/locale");
  const char* const vars[] = {"QOR_LANG", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The flag tells a variable that was unset from one that was empty, so both can be put back as
  // they were.
  std::vector<std::pair<std::string, bool>> saved;
  // Values are copied into strings, because a pointer from getenv may not survive a later setenv.
  for (const char* v : vars) saved.emplace_back(std::getenv(v) ? std::getenv(v) : "", std::getenv(v) != nullptr);
  const struct {
    const char* qorLang;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh_CN"},
      {nullptr, nullptr, nullptr, "zh_CN.GB18030@stroke", "zh_CN"},
      {nullptr, nullptr, nullptr, "zh", "zh_CN"},
      {nullptr, nullptr, nullptr, "zh_SG.UTF-8", "zh_CN"},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "en"},  // no catalogue for it
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "en"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "zh_CN.UTF-8", "C", "zh_CN"},
      {nullptr, "POSIX", "zh_CN.UTF-8", "zh_CN.UTF-8", "en"},
      {nullptr, "", "", "zh_CN.UTF-8", "zh_CN"},  // empty variables count as unset
      {"en", nullptr, nullptr, "zh_CN.UTF-8", "en"},
      {"zh_CN", "C", nullptr, nullptr, "zh_CN"},
  };
  for (const auto& c : cases) {
    // The order must match vars, as both are walked with the same index.
    const char* values[] = {c.qorLang, c.lcAll, c.lcMessages, c.lang};
    for (size_t i = 0; i < 4; ++i) {
      if (values[i])
        ::setenv(vars[i], values[i], 1);
      else
        ::unsetenv(vars[i]);
    }
    // An expectation, not an assertion: a failed case must not leave the test before the variables
    // are restored.
    EXPECT_EQ(EnvironmentLanguage(), c.expected) << (c.lang ? c.lang : "") << " " << (c.lcMessages ? c.lcMessages : "");
  }
  for (size_t i = 0; i < 4; ++i) {
    if (saved[i].second)
      ::setenv(vars[i], saved[i].first.c_str(), 1);
    else
      ::unsetenv(vars[i]);
  }
}
