/*
 * Checks how ruler, line and curve colour settings travel between memory and the ini file. A
 * TQorCfg fills its rulers and lines from the shared AppIni() when it is built or when Load is
 * called, and writes them back when destroyed; curve colours have their own load and save
 * functions. The fixture points AppIni() at an ini path in a temporary folder, so a test has to
 * write its ini text before the first object or call that reads it.
 */
#include "doc/qor_cfg.h"

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "test_support.h"

using namespace qor;
using qor::test::TempDir;
using qor::test::WriteFileBytes;

namespace {

class QorCfgTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppIni(dir_.File("qor.ini")); }
  // Reads the bytes on disk rather than going through AppIni(), so it shows what has really been
  // written.
  std::string Ini() const {
    auto bytes = qor::test::ReadFileBytes(dir_.File("qor.ini"));
    return std::string(bytes.begin(), bytes.end());
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QorCfgTest, DefaultsWithoutSettingsAndWrittenBackAtDestruction) {
  {
    TQorCfg cfg;
    const TCfgRuler& r = *cfg.Rulers[0];
    EXPECT_EQ(r.Sect(), "Ruler1");
    EXPECT_FALSE(r.Enable);
    EXPECT_FALSE(r.LocRight);
    EXPECT_EQ(r.Min, 0);
    EXPECT_EQ(r.Max, 100);
    EXPECT_EQ(r.ScaleNum, 10);
    EXPECT_EQ(r.Width, 50);
    // Section numbers start at 1, so index 7 is Line8.
    EXPECT_EQ(cfg.Lines[7]->Sect(), "Line8");
    EXPECT_EQ(cfg.Lines[7]->Color, 0x800080u);
    EXPECT_EQ(cfg.Lines[7]->Style, psSolid);
    cfg.Rulers[3]->Max = 250.5;
    cfg.Lines[2]->Visible = true;
  }
  // The run's state is kept for the next one.
  EXPECT_DOUBLE_EQ(AppIni().ReadFloat("Ruler4", "Max", 0), 250.5);
  EXPECT_TRUE(AppIni().ReadBool("Line3", "Visible", false));
  TQorCfg again;
  EXPECT_DOUBLE_EQ(again.Rulers[3]->Max, 250.5);
  EXPECT_TRUE(again.Lines[2]->Visible);
}

TEST_F(QorCfgTest, LoadReadsEveryKeyAndRejectsUnusableValues) {
  WriteFileBytes(dir_.File("qor.ini"),
                 "[Ruler2]\nEnable=1\nLocRight=1\nMin=-5.25\nMax=nan\nInvert=1\nAutoScale=1\nScaleNum=0\nWidth=-7\n"
                 "[Line1]\nVisible=1\nValue=inf\nStyle=3\nColor=255\n"
                 "[Line2]\nStyle=9\nColor=-1\n"
                 "[Line3]\nColor=$FF0080\nValue=12.5\n");
  TQorCfg cfg;
  const TCfgRuler& r = *cfg.Rulers[1];
  EXPECT_TRUE(r.Enable);
  EXPECT_TRUE(r.LocRight);
  EXPECT_DOUBLE_EQ(r.Min, -5.25);
  EXPECT_EQ(r.Max, 100);  // not a finite number: default
  EXPECT_TRUE(r.Invert);
  EXPECT_TRUE(r.AutoScale);
  EXPECT_EQ(r.ScaleNum, TCfgRuler::kMinScaleNum);  // a divisor never becomes 0
  EXPECT_EQ(r.Width, TCfgRuler::kMinWidth);
  EXPECT_TRUE(cfg.Lines[0]->Visible);
  EXPECT_EQ(cfg.Lines[0]->Value, 0);
  EXPECT_EQ(cfg.Lines[0]->Style, psDashDot);
  EXPECT_EQ(cfg.Lines[0]->Color, 255u);
  // Style 9 is out of range and becomes psDashDotDot, not the default psSolid, whereas a colour of
  // -1 falls back to its default.
  EXPECT_EQ(cfg.Lines[1]->Style, psDashDotDot);
  EXPECT_EQ(cfg.Lines[1]->Color, TCfgLine::kDefaultColor);
  EXPECT_EQ(cfg.Lines[2]->Color, 0xFF0080u);
  EXPECT_DOUBLE_EQ(cfg.Lines[2]->Value, 12.5);
}

TEST_F(QorCfgTest, DefaultLinesTouchesNeitherRulersNorTheFile) {
  WriteFileBytes(dir_.File("qor.ini"), "[Line6]\nVisible=1\nValue=3\nStyle=2\nColor=1234\n[Ruler1]\nMax=7\n");
  TQorCfg cfg;
  // Taken after cfg is built, so the comparison covers DefaultLines alone.
  const std::string before = Ini();
  cfg.DefaultLines();
  for (int i = 0; i < TQorCfg::kLineCount; ++i) {
    EXPECT_FALSE(cfg.Lines[i]->Visible);
    EXPECT_EQ(cfg.Lines[i]->Value, 0);
    EXPECT_EQ(cfg.Lines[i]->Style, psSolid);
    EXPECT_EQ(cfg.Lines[i]->Color, kDefaultCurveColors[i]);
  }
  EXPECT_EQ(cfg.Lines[6]->Color, 0x0080FFu);  // orange
  EXPECT_EQ(cfg.Rulers[0]->Max, 7);
  EXPECT_EQ(Ini(), before);
  cfg.Load();  // the file still holds the old line
  EXPECT_TRUE(cfg.Lines[5]->Visible);
  EXPECT_EQ(cfg.Lines[5]->Color, 1234u);
}

TEST_F(QorCfgTest, CurveColorsRoundTrip) {
  // 16711808 is 0xFF0080. 99999999 is above 0xFFFFFF and oops is no number, so both leave the
  // default colour.
  WriteFileBytes(dir_.File("qor.ini"), "[ViewSet]\nColor0=16711808\nColor11=oops\nColor5=99999999\n");
  LoadCurveColors();
  EXPECT_EQ(CurveColors()[0], 0xFF0080u);
  EXPECT_EQ(CurveColors()[11], kDefaultCurveColors[11]);
  EXPECT_EQ(CurveColors()[5], kDefaultCurveColors[5]);
  TCurveColors c = kDefaultCurveColors;
  c[3] = 0x123456;
  SaveCurveColors(c);
  EXPECT_EQ(AppIni().ReadInteger("ViewSet", "Color3", 0), 0x123456);
  // Resets the colours in memory, so the next load can only get c from the saved settings.
  CurveColors() = kDefaultCurveColors;
  LoadCurveColors();
  EXPECT_EQ(CurveColors(), c);
}
