// The recent files and the last session as the settings file keeps them.
#include "core/session.h"

#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "test_support.h"

using namespace qor;

TEST(RecentFiles, MostRecentFirstOnceAndTenAtMost) {
  test::TempDir dir;
  TIniFile ini(dir.File("qor.ini"));
  // Twelve names go into a list of ten, so f0 and f1 fall out and f11 is in front.
  for (int i = 0; i < 12; ++i) NoteRecentFile(ini, "/d/f" + std::to_string(i));
  // f5 is already listed, so it moves to the front and nothing else is dropped.
  NoteRecentFile(ini, "/d/f5");
  const std::vector<std::string> want = {"/d/f5", "/d/f11", "/d/f10", "/d/f9", "/d/f8",
                                         "/d/f7", "/d/f6",  "/d/f4",  "/d/f3", "/d/f2"};
  EXPECT_EQ(ReadRecentFiles(ini), want);
  EXPECT_FALSE(ini.ValueExists(kRecentSection, "File11"));
  ForgetRecentFile(ini, "/d/f9");
  EXPECT_EQ(ReadRecentFiles(ini).size(), 9u);
  // f9 stood fourth; without it f8 moves up from File5 to File4, and the freed File10 entry is
  // deleted.
  EXPECT_EQ(ini.ReadString(kRecentSection, "File4", ""), "/d/f8");
  EXPECT_FALSE(ini.ValueExists(kRecentSection, "File10"));
}

TEST(RecentFiles, AHandEditedListLosesItsGapsAndRepeats) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("qor.ini"),
                       "[RecentFiles]\r\nFile1=/a\r\nFile2=\r\nFile3=/b\r\nFile4=/a\r\nFile12=/z\r\n");
  TIniFile ini(dir.File("qor.ini"));
  // The empty File2 is skipped, the second /a counts once, and File12 lies beyond the ten places
  // that are read.
  EXPECT_EQ(ReadRecentFiles(ini), (std::vector<std::string>{"/a", "/b"}));
}

TEST(Session, ViewsComeBackAsTheyWereLeft) {
  test::TempDir dir;
  TIniFile ini(dir.File("qor.ini"));
  // With no entry in the settings, restoring is on.
  EXPECT_TRUE(RestoreSessionOn(ini));
  TSession s;
  s.geometry = "AdnQywADAAA=";
  s.state = "AAAA/wAAAAD9";
  // The comma in the name must not split the entry. The range bounds are exact binary fractions,
  // so they can be compared for equality after the round trip.
  s.views.push_back({"/d/a, with comma.NHD", 0, false, 10, 20, 640, 420, true, 46000.25, 46000.5});
  s.views.push_back({"/d/b.UHD", 2, true, 0, 0, 300, 200, false, 0, 0});
  WriteSession(ini, s);
  const TSession r = ReadSession(ini);
  EXPECT_EQ(r.geometry, s.geometry);
  EXPECT_EQ(r.state, s.state);
  ASSERT_EQ(r.views.size(), 2u);
  EXPECT_EQ(r.views[0].fileName, "/d/a, with comma.NHD");
  EXPECT_EQ(r.views[0].kind, 0);
  EXPECT_FALSE(r.views[0].maximized);
  EXPECT_EQ(r.views[0].width, 640);
  EXPECT_TRUE(r.views[0].hasRange);
  EXPECT_EQ(r.views[0].lo, 46000.25);
  EXPECT_EQ(r.views[0].hi, 46000.5);
  EXPECT_EQ(r.views[1].kind, 2);
  EXPECT_TRUE(r.views[1].maximized);
  EXPECT_FALSE(r.views[1].hasRange);
  // A new session replaces the old one whole.
  WriteSession(ini, TSession{});
  // Writing an empty session must also remove the view entries of the previous one.
  EXPECT_TRUE(ReadSession(ini).views.empty());
}

// Entries a hand edit or a cut file spoiled are left out; the others stay.
TEST(Session, EntriesThatDoNotReadAreLeftOut) {
  // The fields of a view are kind, maximized, x, y, width, height, range flag and the two bounds;
  // its name stands in the File entry of the same number.
  test::TempDir dir;
  test::WriteFileBytes(dir.File("qor.ini"),
                       "[ExeSet]\r\nRestoreSession=0\r\n[Session]\r\n"
                       "View1=0,1,0,0,10,10,0,0,0\r\nFile1=/ok.NHD\r\n"
                       "View2=9,1,0,0,10,10,0,0,0\r\nFile2=/badkind.NHD\r\n"
                       "View3=0,1,0,0,10\r\nFile3=/short.NHD\r\n"
                       "View4=0,1,0,0,10,10,0,0,0 junk\r\nFile4=/trailing.NHD\r\n"
                       "View5=0,1,0,0,10,10,0,0,0\r\n"
                       "View6=1,0,0,0,-5,10,1,nan,2\r\nFile6=/norange.NHD\r\n"
                       "View7=1,0,0,0,10,10,1,5,2\r\nFile7=/backwards.NHD\r\n");
  TIniFile ini(dir.File("qor.ini"));
  EXPECT_FALSE(RestoreSessionOn(ini));
  const TSession r = ReadSession(ini);
  // Views 1, 6 and 7 remain. View2 has an unknown kind, View3 too few fields, View4 text after the
  // last field, and View5 no file name.
  ASSERT_EQ(r.views.size(), 3u);
  EXPECT_EQ(r.views[0].fileName, "/ok.NHD");
  EXPECT_EQ(r.views[1].fileName, "/norange.NHD");
  // A bound that is not a number costs the view its range, not its place in the session.
  EXPECT_FALSE(r.views[1].hasRange);
  // The stored flag is 0, but a width of -5 is unusable, so the view comes back maximized.
  EXPECT_TRUE(r.views[1].maximized);  // no size to show it at
  EXPECT_EQ(r.views[2].fileName, "/backwards.NHD");
  // The range runs from 5 down to 2, so it is dropped and the view kept.
  EXPECT_FALSE(r.views[2].hasRange);
}
