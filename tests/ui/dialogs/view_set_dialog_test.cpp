// The "Display Setting" dialog against a settings file: what OK, Cancel and Default
// store and discard.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include "core/app_log.h"
#include "doc/qor_cfg.h"
#include "test_support.h"
#include "ui/dialogs/view_set_dialog.h"
#include "ui/widgets/color_swatch.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;
using test::Child;

namespace {

// Runs the display settings dialog against a settings file in a fresh temporary directory. A test
// writes the file text, builds the configuration and then the dialog on top of it, and drives the
// child widgets by object name. It then compares the stored keys, the configuration object, the
// shared curve colours or the raw file text, depending on which of them the button should change.
// The file has to be written before the configuration and dialog are built, since they start from
// its values.
std::string ReadText(const std::string& file) {
  const auto bytes = qor::test::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

class ViewSetDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void OkStoresEditsOfTwoRulers();
  void CancelDiscardsEditsOfTwoRulers();
  void OkWithoutAChangeChangesNothing_data();
  void OkWithoutAChangeChangesNothing();
  void DefaultThenCancelChangesNothing();
  void DefaultThenOkResetsLinesButNotRulers();
  void UnparseableNumbersFallBack();
  void FixedRangeEnablesTheYEdits();
  void SwatchesPickColours();

 private:
  // Owns the directory that ini_ points into, so it has to stay alive as long as the settings
  // store uses that path.
  std::unique_ptr<qor::test::TempDir> dir_;
  std::string ini_;
};

void ViewSetDialogTest::init() {
  // The new directory is created before the assignment deletes the previous one, so each test or
  // data row starts with no settings file.
  dir_ = std::make_unique<qor::test::TempDir>();
  ini_ = dir_->File("qor.ini");
  ResetAppIni(ini_);
  // The curve colours are shared by the whole process. Without this, colours loaded or picked in
  // one test would show up in the next.
  CurveColors() = kDefaultCurveColors;
}

// Edits two rulers and a line in one session and expects OK to store them together. Combo indexes
// start at 0 and sections at 1, so index 1 is Ruler2 and index 4 is Line5.
void ViewSetDialogTest::OkStoresEditsOfTwoRulers() {
  qor::test::WriteFileBytes(ini_, "[Ruler1]\nMin=1\nMax=2\n[Ruler2]\nMin=3\nMax=4\n");
  TQorCfg cfg;
  // Counts calls of the refresh callback: OK must trigger exactly one, and Cancel none.
  int refreshed = 0;
  TViewSet dialog([&] { ++refreshed; }, cfg);
  QCOMPARE(Child<QLineEdit>(&dialog, "cRulerMin")->text(), QString("1"));
  Child<QLineEdit>(&dialog, "cRulerMin")->setText("-7.25");
  Child<QCheckBox>(&dialog, "cRulerEnable")->setChecked(true);
  // Changing the number has to keep the edits of the ruler being left before the widgets are
  // filled from the next one. That is why -7.25 is still there to be stored after the switch.
  Child<QComboBox>(&dialog, "cRulerNo")->setCurrentIndex(1);
  QCOMPARE(dialog.RulerNo(), 1);
  // Shows that the widgets now hold the second ruler, so the following edits go to it.
  QCOMPARE(Child<QLineEdit>(&dialog, "cRulerMax")->text(), QString("4"));
  Child<QLineEdit>(&dialog, "cRulerMax")->setText("400");
  Child<QCheckBox>(&dialog, "cRulerRight")->setChecked(true);
  // A line edit on another line number as well.
  Child<QComboBox>(&dialog, "cLineNo")->setCurrentIndex(4);
  Child<QLineEdit>(&dialog, "cLineValue")->setText("12.5");
  // The pen style is used as the combo index and is read back as the same number, so the order of
  // the list entries has to match the pen style values.
  Child<QComboBox>(&dialog, "cLineStyle")->setCurrentIndex(psDot);
  Child<QPushButton>(&dialog, "cOK")->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(refreshed, 1);
  TIniFile& ini = AppIni();
  QCOMPARE(ini.ReadFloat("Ruler1", "Min", 0), -7.25);
  QVERIFY(ini.ReadBool("Ruler1", "Enable", false));
  QCOMPARE(ini.ReadFloat("Ruler2", "Max", 0), 400.0);
  QVERIFY(ini.ReadBool("Ruler2", "LocRight", false));
  QCOMPARE(ini.ReadFloat("Line5", "Value", 0), 12.5);
  QCOMPARE(ini.ReadInteger("Line5", "Style", 0), int(psDot));
  // OK updates the configuration object in memory as well as the file.
  QCOMPARE(cfg.Rulers[0]->Min, -7.25);
}

// Leaving a ruler writes its edits into the live configuration, so Cancel cannot simply close the
// window. It has to put the old values back: 1 for the first ruler's minimum and 4 for the second
// one's maximum.
void ViewSetDialogTest::CancelDiscardsEditsOfTwoRulers() {
  qor::test::WriteFileBytes(ini_, "[Ruler1]\nMin=1\nMax=2\n[Ruler2]\nMin=3\nMax=4\n");
  TQorCfg cfg;
  // Taken after the configuration is built and before the dialog exists, so the later comparison
  // covers just what the dialog does to the file.
  const std::string before = ReadText(ini_);
  int refreshed = 0;
  TViewSet dialog([&] { ++refreshed; }, cfg);
  Child<QLineEdit>(&dialog, "cRulerMin")->setText("-7.25");
  Child<QComboBox>(&dialog, "cRulerNo")->setCurrentIndex(1);
  Child<QLineEdit>(&dialog, "cRulerMax")->setText("400");
  Child<QComboBox>(&dialog, "cRulerNo")->setCurrentIndex(0);  // the first edit is in the configuration now
  QCOMPARE(cfg.Rulers[0]->Min, -7.25);
  Child<QPushButton>(&dialog, "cCancel")->click();
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QCOMPARE(refreshed, 0);
  QCOMPARE(cfg.Rulers[0]->Min, 1.0);
  QCOMPARE(cfg.Rulers[1]->Max, 4.0);
  // Compares the whole text, so even a key added with its default value would fail.
  QCOMPARE(ReadText(ini_), before);
}

// What the trend view reads from "ViewSet", with the trend view's own defaults.
static std::vector<std::string> ViewReads() {
  TIniFile& ini = AppIni();
  // Values are turned into text so that one vector can hold settings of different types. An absent
  // key reads as its default, so a file without keys and a file that spells out the defaults give
  // the same list.
  std::vector<std::string> v{ini.ReadString("ViewSet", "X_Axis", "hh:mm:ss"),
                             std::to_string(ini.ReadBool("ViewSet", "Y_EU", true)),
                             std::to_string(ini.ReadBool("ViewSet", "Y_Auto", true)),
                             std::to_string(ini.ReadFloat("ViewSet", "Y_Min", 0)),
                             std::to_string(ini.ReadFloat("ViewSet", "Y_Max", 100)),
                             std::to_string(ini.ReadInteger("ViewSet", "X_Grid_Every", 1)),
                             std::to_string(ini.ReadInteger("ViewSet", "Y_Grid_Minor", 0)),
                             std::to_string(ini.ReadInteger("ViewSet", "GridColor", 0x008000)),
                             std::to_string(ini.ReadBool("ViewSet", "GridVisible", true)),
                             std::to_string(ini.ReadInteger("ViewSet", "BackColor", 0))};
  // Reads Color0 to Color11, each falling back to the default colour with the same index.
  for (int i = 0; i < 12; ++i)
    v.push_back(std::to_string(ini.ReadInteger("ViewSet", "Color" + std::to_string(i), int(kDefaultCurveColors[i]))));
  return v;
}

// The first row has no keys, so the dialog must start from the same defaults as the view; Y_EU
// then reads as true and "value" is selected. The last row moves the other settings it names away
// from their defaults, so a widget that ignored the file would change them on OK.
void ViewSetDialogTest::OkWithoutAChangeChangesNothing_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("value");  // "value" (engineering units) shown, else "percent"
  QTest::newRow("no keys") << "" << true;
  QTest::newRow("percent") << "[ViewSet]\nY_EU=0\n" << false;
  QTest::newRow("fixed range, value") << "[ViewSet]\nY_EU=1\nY_Auto=0\nY_Min=-5\nY_Max=250\nX_Axis=hh:mm\n"
                                         "GridVisible=0\nBackColor=255\nX_Grid_Every=3\nY_Grid_Minor=2\n"
                                      << true;
}

void ViewSetDialogTest::OkWithoutAChangeChangesNothing() {
  QFETCH(QString, file);
  QFETCH(bool, value);
  qor::test::WriteFileBytes(ini_, file.toStdString());
  ResetAppIni(ini_);
  // Brings the shared colours in line with this row's file before the dialog is built.
  LoadCurveColors();
  const std::vector<std::string> before = ViewReads();
  TQorCfg cfg;
  // An empty refresh callback is allowed: OK must still store and close.
  TViewSet dialog({}, cfg);
  // The dialog shows the state the trend view draws.
  QCOMPARE(Child<QRadioButton>(&dialog, "cYValue")->isChecked(), value);
  QCOMPARE(Child<QRadioButton>(&dialog, "cYPercent")->isChecked(), !value);
  Child<QPushButton>(&dialog, "cOK")->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  TIniFile& ini = AppIni();
  // OK stores the whole dialog ...
  QVERIFY(ini.ValueExists("ViewSet", "Y_EU"));
  QVERIFY(ini.SectionExists("Ruler4"));
  QVERIFY(ini.SectionExists("Line8"));
  // ... and what the views draw stays as it was.
  QCOMPARE(ViewReads(), before);
}

// Default changes what the dialog shows, but it must stay reversible. After Cancel the file text
// and the configuration are as they were, including the line that was on display.
void ViewSetDialogTest::DefaultThenCancelChangesNothing() {
  qor::test::WriteFileBytes(ini_,
                            "[ViewSet]\nX_Axis=hh:mm\nY_EU=1\nBackColor=255\n"
                            "[Ruler3]\nEnable=1\nWidth=70\n[Line2]\nVisible=1\nValue=55\nColor=65535\n");
  TQorCfg cfg;
  const std::string before = ReadText(ini_);
  TViewSet dialog({}, cfg);
  // Shows Line2, whose stored values differ from the defaults, so the effect of the button is
  // visible in the widgets.
  Child<QComboBox>(&dialog, "cLineNo")->setCurrentIndex(1);
  QVERIFY(Child<QCheckBox>(&dialog, "cLineVisible")->isChecked());
  Child<QPushButton>(&dialog, "cDefault")->click();
  // The shown line takes its default at once; the X format and Y choice too.
  QVERIFY(!Child<QCheckBox>(&dialog, "cLineVisible")->isChecked());
  QCOMPARE(Child<QLineEdit>(&dialog, "cLineValue")->text(), QString("0"));
  // Default gives a line the curve colour of its own index, here index 1 for Line2.
  QCOMPARE(Child<TColorSwatch>(&dialog, "cLineColor")->Color(), kDefaultCurveColors[1]);
  QCOMPARE(Child<QComboBox>(&dialog, "cXAxis")->currentText(), QString("hh:mm:ss"));
  // Default selects percent, although a file without Y_EU reads as "value". Pressing Default and
  // deleting the keys are therefore not the same thing.
  QVERIFY(Child<QRadioButton>(&dialog, "cYPercent")->isChecked());
  QCOMPARE(Child<TColorSwatch>(&dialog, "cBackColor")->Color(), 0u);
  Child<QPushButton>(&dialog, "cCancel")->click();
  QCOMPARE(ReadText(ini_), before);
  QVERIFY(cfg.Lines[1]->Visible);
  QCOMPARE(cfg.Lines[1]->Value, 55.0);
  QVERIFY(cfg.Rulers[2]->Enable);
  QCOMPARE(cfg.Rulers[2]->Width, 70);
}

// Default followed by OK overwrites lines and curve colours but leaves rulers alone, so Ruler3
// keeps its Enable flag and its width of 70.
void ViewSetDialogTest::DefaultThenOkResetsLinesButNotRulers() {
  qor::test::WriteFileBytes(ini_,
                            "[Ruler3]\nEnable=1\nWidth=70\n[Line2]\nVisible=1\nValue=55\n[ViewSet]\nColor0=1234\n");
  // The swatches show the shared colours, so Color0=1234 has to be loaded before the dialog is
  // built.
  LoadCurveColors();
  TQorCfg cfg;
  TViewSet dialog({}, cfg);
  QCOMPARE(Child<TColorSwatch>(&dialog, "cColor0")->Color(), 1234u);
  Child<QPushButton>(&dialog, "cDefault")->click();
  Child<QPushButton>(&dialog, "cOK")->click();
  TIniFile& ini = AppIni();
  // The read default is true, the opposite of the expected value, so a missing key would fail
  // here.
  QVERIFY(!ini.ReadBool("Line2", "Visible", true));
  QCOMPARE(ini.ReadInteger("Line2", "Color", 0), int(kDefaultCurveColors[1]));
  QVERIFY(ini.ReadBool("Ruler3", "Enable", false));
  QCOMPARE(ini.ReadInteger("Ruler3", "Width", 0), 70);
  QCOMPARE(ini.ReadInteger("ViewSet", "Color0", 0), int(kDefaultCurveColors[0]));
  // The shared array must change along with the file, because views draw from it without reading
  // the file again.
  QCOMPARE(CurveColors()[0], kDefaultCurveColors[0]);
}

// Bad input is not reported. OK still goes through, and a field that cannot be used keeps its
// earlier value.
void ViewSetDialogTest::UnparseableNumbersFallBack() {
  qor::test::WriteFileBytes(ini_, "[Ruler1]\nMin=5\nMax=50\nScaleNum=4\nWidth=60\n[Line1]\nValue=9\n");
  TQorCfg cfg;
  TViewSet dialog({}, cfg);
  Child<QLineEdit>(&dialog, "cRulerMin")->setText("five");
  // Many number parsers accept "inf", so the fallback has to check for a finite value and not just
  // for successful parsing. The 0 and -3 below are proper integers but out of range for a scale
  // count and a width.
  Child<QLineEdit>(&dialog, "cRulerMax")->setText("inf");
  Child<QLineEdit>(&dialog, "cRulerScaleNum")->setText("0");
  Child<QLineEdit>(&dialog, "cRulerWidth")->setText("-3");
  Child<QLineEdit>(&dialog, "cLineValue")->setText("");
  Child<QRadioButton>(&dialog, "cYFix")->setChecked(true);
  Child<QLineEdit>(&dialog, "cYMin")->setText("low");
  // 1e999 is beyond the range of a double, whose largest value is about 1.8e308.
  Child<QLineEdit>(&dialog, "cYMax")->setText("1e999");
  Child<QPushButton>(&dialog, "cOK")->click();
  QCOMPARE(cfg.Rulers[0]->Min, 5.0);
  QCOMPARE(cfg.Rulers[0]->Max, 50.0);
  QCOMPARE(cfg.Rulers[0]->ScaleNum, 4);
  QCOMPARE(cfg.Rulers[0]->Width, 60);
  QCOMPARE(cfg.Lines[0]->Value, 9.0);
  TIniFile& ini = AppIni();
  // The file held no Y limits, so the fallback is 0 and 100. Reading with -1 as the default proves
  // that these numbers were really written.
  QCOMPARE(ini.ReadFloat("ViewSet", "Y_Min", -1), 0.0);
  QCOMPARE(ini.ReadFloat("ViewSet", "Y_Max", -1), 100.0);
  QVERIFY(!ini.ReadBool("ViewSet", "Y_Auto", true));
}

void ViewSetDialogTest::FixedRangeEnablesTheYEdits() {
  // The maximum has 15 significant digits and must appear in full, neither rounded nor in exponent
  // form. Otherwise, opening the dialog and pressing OK would alter the stored limit.
  qor::test::WriteFileBytes(ini_, "[ViewSet]\nY_Auto=0\nY_Min=-12.5\nY_Max=0.000123456789012345\nX_Axis=nonsense\n");
  TQorCfg cfg;
  TViewSet dialog({}, cfg);
  QVERIFY(Child<QLineEdit>(&dialog, "cYMin")->isEnabled());
  QCOMPARE(Child<QLineEdit>(&dialog, "cYMin")->text(), QString("-12.5"));
  QCOMPARE(Child<QLineEdit>(&dialog, "cYMax")->text(), QString("0.000123456789012345"));
  // An unknown format leaves the combo without a selection instead of quietly choosing one of the
  // listed formats.
  QCOMPARE(Child<QComboBox>(&dialog, "cXAxis")->currentIndex(), -1);  // not one of the eight
  // The limits apply only to a fixed range, so choosing automatic must disable both edits at once,
  // before OK.
  Child<QRadioButton>(&dialog, "cYAuto")->setChecked(true);
  QVERIFY(!Child<QLineEdit>(&dialog, "cYMin")->isEnabled());
  QVERIFY(!Child<QLineEdit>(&dialog, "cYMax")->isEnabled());
  QCOMPARE(Child<QSpinBox>(&dialog, "cXEvery")->minimum(), 1);
  QCOMPARE(Child<QSpinBox>(&dialog, "cXMinor")->maximum(), 20);
}

void ViewSetDialogTest::SwatchesPickColours() {
  TQorCfg cfg;
  TViewSet dialog({}, cfg);
  QList<TColor> offered;
  // Replaces the colour picker, so no window opens. It records the colour a swatch offers as its
  // starting point and answers with one fixed colour.
  dialog.PickColorFn = [&](TColor c) {
    offered.append(c);
    return TColor(0x123456);
  };
  Child<TColorSwatch>(&dialog, "cGridColor")->click();
  Child<TColorSwatch>(&dialog, "cColor11")->click();
  Child<TColorSwatch>(&dialog, "cLineColor")->click();
  // The list follows the click order: grid, curve 11, then the line shown at the start, which is
  // Line1. Without any keys a line has its own default colour, not the curve colour that the
  // Default button would give it.
  QCOMPARE(offered, QList<TColor>({0x008000, kDefaultCurveColors[11], TCfgLine::kDefaultColor}));
  Child<QPushButton>(&dialog, "cOK")->click();
  TIniFile& ini = AppIni();
  QCOMPARE(ini.ReadInteger("ViewSet", "GridColor", 0), 0x123456);
  QCOMPARE(ini.ReadInteger("ViewSet", "Color11", 0), 0x123456);
  // The picked colour reaches the file only through OK, and the line colour goes to the section of
  // the line on display.
  QCOMPARE(ini.ReadInteger("Line1", "Color", 0), 0x123456);
}

QTEST_MAIN(ViewSetDialogTest)
#include "view_set_dialog_test.moc"
