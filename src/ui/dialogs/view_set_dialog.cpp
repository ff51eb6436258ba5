/*
 * Edits the trend view's display settings on three tabs and writes them back on OK. LoadSettings
 * fills the controls from two stores: the application ini for axes, grid and colours, and FCfg for
 * rulers and lines. The ruler and line tab shows one entry of each at a time, so changing the
 * number first copies the controls into the entry being left and then shows the new one. FCfg
 * therefore changes while the dialog is open, which is why reject reloads it, while accept saves
 * both stores and then refreshes the views.
 */
#include "ui/dialogs/view_set_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/app_log.h"
#include "core/text.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/color_swatch.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {

// Indexed by TPenStyle value, so the order must follow that enumeration and the size must match
// kPenStyleCount.
constexpr std::array<const char*, kPenStyleCount> kStyleTexts = {"——————", "-----------", "...........", "_._._._._._",
                                                                 "_.._.._.._"};

// Fifteen significant digits show a stored 0.1 as "0.1"; seventeen would show 0.10000000000000001.
QString GeneralText(double v) { return ToQ(Format("%.15g", v)); }

// A finite number from an edit, or nothing.
bool ParseFloat(const QLineEdit* edit, double& value) {
  // Parsed into a local first, so the caller's value is untouched on failure. EditToRuler and
  // EditToLine rely on this to keep the old number. Infinity and NaN are refused as well.
  double v = 0;
  if (!TryStrToFloat(FromQ(edit->text()), v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Both bounds are inclusive, and value is written only on success. The range is checked in long
// long before narrowing, so a huge entry is refused instead of wrapping into an int that looks
// valid.
bool ParseInt(const QLineEdit* edit, int lo, int hi, int& value) {
  long long v = 0;
  if (!TryStrToInt(FromQ(edit->text()), v) || v < lo || v > hi) return false;
  value = static_cast<int>(v);
  return true;
}

// Draws a sample of the style, a horizontal line at half the height of a 48 by 12 transparent
// pixmap, for the style list.
QIcon PenStyleIcon(TPenStyle style) {
  QPixmap pm(48, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 1, ToQtPenStyle(style)));
  p.drawLine(0, 6, 48, 6);
  return QIcon(pm);
}

}  // namespace

// The text itself is what gets stored and looked up again with findText, so entries may be
// reordered freely, but rewording one means that settings saved with the old text no longer match.
const std::array<const char*, 8> TViewSet::kXAxisFormats = {"hh:mm",          "hh:mm:ss",          "yy-MM-dd",
                                                            "hh:mm yy-MM-dd", "hh:mm:ss yy-MM-dd", "dd/MM/yy",
                                                            "hh:mm dd/MM/yy", "hh:mm:ss dd/MM/yy"};

TViewSet::TViewSet(std::function<void()> updateAllViews, TQorCfg& cfg, QWidget* parent)
    : QDialog(parent), FUpdateAllViews(std::move(updateAllViews)), FCfg(cfg) {
  setObjectName("TViewSet");
  // Set as a default that the owner may replace after construction; the swatches look it up at
  // each click.
  PickColorFn = [this](TColor c) { return PickColor(c, this); };
  Build();
  FRulerNo = 0;
  FLineNo = 0;
  // Needs the controls from Build and the two current numbers, which choose the ruler and line
  // shown first.
  LoadSettings();
}

// The swatch starts out as a child of the dialog and moves to the page or group whose layout it is
// added to. The click handler reads PickColorFn when it runs, so a later replacement takes effect;
// with an empty function the click changes nothing.
TColorSwatch* TViewSet::MakeSwatch(const char* name) {
  auto* swatch = new TColorSwatch(this);
  swatch->setObjectName(name);
  connect(swatch, &QPushButton::clicked, this, [this, swatch] {
    if (PickColorFn) swatch->SetColor(PickColorFn(swatch->Color()));
  });
  return swatch;
}

void TViewSet::Build() {
  setWindowTitle(Tr("Display Setting"));
  auto* tabs = new QTabWidget(this);
  tabs->addTab(BuildAxisPage(), Tr("Axis and Grid"));
  tabs->addTab(BuildRulerPage(), Tr("Auxiliary Ruler/Line"));
  tabs->addTab(BuildColorPage(), Tr("Default Color"));

  QPushButton* defaults = Button(this, N_("&Default"), "cDefault");
  connect(defaults, &QPushButton::clicked, this, &TViewSet::DefaultClick);
  QHBoxLayout* buttons =
      ButtonRow(OkCancelButtons(this, {}, {}, {N_("OK"), "cOK"}, {N_("Cancel"), "cCancel"}), {defaults});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addLayout(buttons);
}

QWidget* TViewSet::BuildAxisPage() {
  auto* page = new QWidget(this);
  // The range is set here so that LoadSettings can pass stored numbers straight to setValue, which
  // clamps them.
  auto spin = [page](const char* name, int lo, int hi) {
    auto* s = new QSpinBox(page);
    s->setObjectName(name);
    s->setRange(lo, hi);
    return s;
  };

  auto* x = new QGroupBox(Tr("X Axis"), page);
  cXAxis = new QComboBox(x);
  cXAxis->setObjectName("cXAxis");
  // Added without translation, because the current text is written to the settings as it stands.
  for (const char* f : kXAxisFormats) cXAxis->addItem(f);
  cXEvery = spin("cXEvery", viewset::kMinGridEvery, viewset::kMaxGridEvery);
  cXMinor = spin("cXMinor", viewset::kMinGridMinor, viewset::kMaxGridMinor);
  auto* xl = new QFormLayout(x);
  xl->addRow(Tr("X axis display mode"), cXAxis);
  xl->addRow(Tr("Every"), cXEvery);
  xl->addRow(Tr("Minor"), cXMinor);

  auto* y = new QGroupBox(Tr("Y Axis"), page);
  cYValue = new QRadioButton(Tr("value"), y);
  cYValue->setObjectName("cYValue");
  cYPercent = new QRadioButton(Tr("percent"), y);
  cYPercent->setObjectName("cYPercent");
  cYAuto = new QRadioButton(Tr("Auto range"), y);
  cYAuto->setObjectName("cYAuto");
  cYFix = new QRadioButton(Tr("Fix range"), y);
  cYFix->setObjectName("cYFix");
  // Two independent choices: each pair is its own group.
  auto* units = new QButtonGroup(y);
  units->addButton(cYValue);
  units->addButton(cYPercent);
  auto* range = new QButtonGroup(y);
  range->addButton(cYAuto);
  range->addButton(cYFix);
  // The signal fires when the button is switched on and when it is switched off, so this one
  // connection also covers a click on "Auto range".
  connect(cYFix, &QRadioButton::toggled, this, &TViewSet::UpdateYRangeEnabled);
  cYMin = new QLineEdit(y);
  cYMin->setObjectName("cYMin");
  cYMax = new QLineEdit(y);
  cYMax->setObjectName("cYMax");
  cYEvery = spin("cYEvery", viewset::kMinGridEvery, viewset::kMaxGridEvery);
  cYMinor = spin("cYMinor", viewset::kMinGridMinor, viewset::kMaxGridMinor);
  auto* yl = new QGridLayout(y);
  yl->addWidget(cYValue, 0, 0);
  yl->addWidget(cYPercent, 0, 1);
  yl->addWidget(cYAuto, 1, 0);
  yl->addWidget(cYFix, 1, 1);
  yl->addWidget(new QLabel(Tr("Lower:"), y), 2, 0);
  yl->addWidget(cYMin, 2, 1);
  yl->addWidget(new QLabel(Tr("Upper:"), y), 3, 0);
  yl->addWidget(cYMax, 3, 1);
  yl->addWidget(new QLabel(Tr("Every"), y), 4, 0);
  yl->addWidget(cYEvery, 4, 1);
  yl->addWidget(new QLabel(Tr("Minor"), y), 5, 0);
  yl->addWidget(cYMinor, 5, 1);

  auto* grid = new QGroupBox(Tr("Grid"), page);
  cGridColor = MakeSwatch("cGridColor");
  cGridVisible = new QCheckBox(Tr("Visible"), grid);
  cGridVisible->setObjectName("cGridVisible");
  cBackColor = MakeSwatch("cBackColor");
  auto* gl = new QFormLayout(grid);
  gl->addRow(Tr("Color:"), cGridColor);
  gl->addRow(QString(), cGridVisible);
  gl->addRow(Tr("Background color:"), cBackColor);

  auto* layout = new QGridLayout(page);
  layout->addWidget(x, 0, 0);
  layout->addWidget(grid, 1, 0);
  // The Y group spans both rows, beside the X axis and grid groups stacked on the left.
  layout->addWidget(y, 0, 1, 2, 1);
  return page;
}

QWidget* TViewSet::BuildRulerPage() {
  auto* page = new QWidget(this);
  auto check = [](QWidget* parent, const char* text, const char* name) {
    auto* c = new QCheckBox(Tr(text), parent);
    c->setObjectName(name);
    return c;
  };
  auto edit = [](QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
  };

  auto* ruler = new QGroupBox(Tr("Ruler"), page);
  cRulerNo = new QComboBox(ruler);
  cRulerNo->setObjectName("cRulerNo");
  // The list counts from 1 while its index counts from 0: entry "1" is index 0 and stands for
  // Rulers[0].
  for (int i = 1; i <= TQorCfg::kRulerCount; ++i) cRulerNo->addItem(QString::number(i));
  cRulerEnable = check(ruler, N_("Enable"), "cRulerEnable");
  cRulerRight = check(ruler, N_("Right"), "cRulerRight");
  cRulerMin = edit(ruler, "cRulerMin");
  cRulerMax = edit(ruler, "cRulerMax");
  cRulerInvert = check(ruler, N_("Invert"), "cRulerInvert");
  cRulerAutoScale = check(ruler, N_("Auto Scale"), "cRulerAutoScale");
  cRulerScaleNum = edit(ruler, "cRulerScaleNum");
  cRulerWidth = edit(ruler, "cRulerWidth");
  auto* rl = new QFormLayout(ruler);
  rl->addRow(Tr("No."), cRulerNo);
  rl->addRow(QString(), cRulerEnable);
  rl->addRow(QString(), cRulerRight);
  rl->addRow(Tr("Range Min."), cRulerMin);
  rl->addRow(Tr("Range Max."), cRulerMax);
  rl->addRow(QString(), cRulerInvert);
  rl->addRow(QString(), cRulerAutoScale);
  rl->addRow(Tr("Scale number"), cRulerScaleNum);
  rl->addRow(Tr("Width"), cRulerWidth);
  // Connected after the list is filled, because a combo box makes its first added item current and
  // would otherwise signal during the build.
  connect(cRulerNo, &QComboBox::currentIndexChanged, this, &TViewSet::RulerNoChanged);

  auto* line = new QGroupBox(Tr("Line"), page);
  cLineNo = new QComboBox(line);
  cLineNo->setObjectName("cLineNo");
  for (int i = 1; i <= TQorCfg::kLineCount; ++i) cLineNo->addItem(QString::number(i));
  cLineVisible = check(line, N_("Visible"), "cLineVisible");
  cLineValue = edit(line, "cLineValue");
  cLineStyle = new QComboBox(line);
  cLineStyle->setObjectName("cLineStyle");
  // Added in enumeration order, so the list index equals the TPenStyle value; LineToEdit and
  // EditToLine convert between the two directly.
  for (int i = 0; i < kPenStyleCount; ++i)
    cLineStyle->addItem(PenStyleIcon(static_cast<TPenStyle>(i)),
                        QString::fromUtf8(kStyleTexts[static_cast<size_t>(i)]));
  cLineColor = MakeSwatch("cLineColor");
  auto* ll = new QFormLayout(line);
  ll->addRow(Tr("No."), cLineNo);
  ll->addRow(QString(), cLineVisible);
  ll->addRow(Tr("Value"), cLineValue);
  ll->addRow(Tr("Style"), cLineStyle);
  ll->addRow(Tr("Color"), cLineColor);
  connect(cLineNo, &QComboBox::currentIndexChanged, this, &TViewSet::LineNoChanged);

  auto* layout = new QHBoxLayout(page);
  layout->addWidget(ruler);
  layout->addWidget(line, 0, Qt::AlignTop);
  return page;
}

QWidget* TViewSet::BuildColorPage() {
  auto* page = new QWidget(this);
  auto* layout = new QGridLayout(page);
  layout->addWidget(new QLabel(Tr("Channels cycle using the 12 colors below."), page), 0, 0, 1, 5);
  // Two columns of label and swatch, "Color 1:" to "Color 6:" on the left.
  const int half = kCurveColorCount / 2;
  for (int i = 0; i < kCurveColorCount; ++i) {
    // Object names count from 0 and labels from 1, so "cColor0" sits beside "Color 1:".
    const std::string name = Format("cColor%d", i);
    cColors[static_cast<size_t>(i)] = MakeSwatch(name.c_str());
    // With 12 colours half is 6. Index 7 gives row 1 + 7 % 6 = 2 and column 3 * (7 / 6) = 3, so
    // "Color 8:" is in column 3 with its swatch in column 4. Row 0 holds the sentence above.
    const int row = 1 + i % half, col = 3 * (i / half);
    layout->addWidget(new QLabel(Tr("Color %1:").arg(i + 1), page), row, col);
    layout->addWidget(cColors[static_cast<size_t>(i)], row, col + 1);
  }
  // Column 2 is the gap between the two halves. The empty column 5 and the row below the last
  // swatch take up spare space, which keeps the swatches together at the top left.
  layout->setColumnMinimumWidth(2, 32);
  layout->setColumnStretch(5, 1);
  layout->setRowStretch(half + 1, 1);
  return page;
}

// The limits can be edited only with a fixed range; in automatic mode they keep their text and are
// still saved.
void TViewSet::UpdateYRangeEnabled() {
  cYMin->setEnabled(cYFix->isChecked());
  cYMax->setEnabled(cYFix->isChecked());
}

// Fills every control from the stored settings, with defaults for keys that are absent. It reads
// rulers and lines from FCfg as it is in memory and does not reload them from the file.
void TViewSet::LoadSettings() {
  using namespace viewset;
  TIniFile& ini = AppIni();
  // A stored format that is not in the list gives index -1, which leaves the box without a
  // selection.
  cXAxis->setCurrentIndex(cXAxis->findText(ToQ(ini.ReadString(kSection, kXAxis, kDefaultXAxis))));
  (ini.ReadBool(kSection, kYEu, kDefaultYEu) ? cYValue : cYPercent)->setChecked(true);
  (ini.ReadBool(kSection, kYAuto, true) ? cYAuto : cYFix)->setChecked(true);
  cYMin->setText(GeneralText(ini.ReadFloat(kSection, kYMin, 0)));
  cYMax->setText(GeneralText(ini.ReadFloat(kSection, kYMax, 100)));
  // Called directly because toggled fires only on a change: on a first load with automatic range,
  // "Fix range" was off and stays off, so no signal would disable the edits.
  UpdateYRangeEnabled();
  // The spin boxes keep out-of-range stored numbers within their limits.
  cXEvery->setValue(ini.ReadInteger(kSection, kXGridEvery, 1));
  cXMinor->setValue(ini.ReadInteger(kSection, kXGridMinor, 0));
  cYEvery->setValue(ini.ReadInteger(kSection, kYGridEvery, 1));
  cYMinor->setValue(ini.ReadInteger(kSection, kYGridMinor, 0));
  cGridColor->SetColor(ReadIniColor(kSection, kGridColor, kDefaultGridColor));
  cGridVisible->setChecked(ini.ReadBool(kSection, kGridVisible, true));
  cBackColor->SetColor(ReadIniColor(kSection, kBackColor, kDefaultBackColor));
  ColorToShape(CurveColors());
  // The index equals FRulerNo, so RulerNoChanged returns at once if this signals, and the stale
  // controls are not copied into the ruler. That is also why RulerToEdit is called explicitly
  // here, and likewise for the line below.
  cRulerNo->setCurrentIndex(FRulerNo);
  RulerToEdit(*FCfg.Rulers[static_cast<size_t>(FRulerNo)]);
  cLineNo->setCurrentIndex(FLineNo);
  LineToEdit(*FCfg.Lines[static_cast<size_t>(FLineNo)]);
}

// Writes the axis, grid and colour settings to the application ini, and the rulers and lines
// through FCfg. It does not validate or refuse: bad numbers fall back to a default or to the old
// value.
void TViewSet::SaveSettings() {
  using namespace viewset;
  TIniFile& ini = AppIni();
  ini.WriteString(kSection, kXAxis, FromQ(cXAxis->currentText()));
  ini.WriteBool(kSection, kYEu, cYValue->isChecked());
  ini.WriteBool(kSection, kYAuto, cYAuto->isChecked());
  double lo = 0, hi = 100;
  // An unreadable limit is stored as the default 0 or 100, unlike ruler and line numbers, which
  // keep their previous value. The two limits are not compared with each other.
  if (!ParseFloat(cYMin, lo)) lo = 0;
  if (!ParseFloat(cYMax, hi)) hi = 100;
  ini.WriteFloat(kSection, kYMin, lo);
  ini.WriteFloat(kSection, kYMax, hi);
  ini.WriteInteger(kSection, kXGridEvery, cXEvery->value());
  ini.WriteInteger(kSection, kXGridMinor, cXMinor->value());
  ini.WriteInteger(kSection, kYGridEvery, cYEvery->value());
  ini.WriteInteger(kSection, kYGridMinor, cYMinor->value());
  ini.WriteInteger(kSection, kGridColor, static_cast<int>(cGridColor->Color()));
  ini.WriteBool(kSection, kGridVisible, cGridVisible->isChecked());
  ini.WriteInteger(kSection, kBackColor, static_cast<int>(cBackColor->Color()));
  TCurveColors colors{};
  ShapeToColor(colors);
  SaveCurveColors(colors);
  // Just the ruler and line on display can hold edits not yet in FCfg; the others were copied when
  // their number was left. Both must be copied before Save, or the last edits would be lost.
  EditToRuler(*FCfg.Rulers[static_cast<size_t>(FRulerNo)]);
  EditToLine(*FCfg.Lines[static_cast<size_t>(FLineNo)]);
  FCfg.Save();
}

void TViewSet::RulerToEdit(const TCfgRuler& aRuler) {
  cRulerEnable->setChecked(aRuler.Enable);
  cRulerRight->setChecked(aRuler.LocRight);
  // Full precision, so that OK without an edit stores the value unchanged.
  cRulerMin->setText(GeneralText(aRuler.Min));
  cRulerMax->setText(GeneralText(aRuler.Max));
  cRulerInvert->setChecked(aRuler.Invert);
  cRulerAutoScale->setChecked(aRuler.AutoScale);
  cRulerScaleNum->setText(QString::number(aRuler.ScaleNum));
  cRulerWidth->setText(QString::number(aRuler.Width));
}

// Numbers that do not parse (or are out of range) leave the field as it was.
void TViewSet::EditToRuler(TCfgRuler& aRuler) {
  aRuler.Enable = cRulerEnable->isChecked();
  aRuler.LocRight = cRulerRight->isChecked();
  // The result is ignored on purpose: on failure aRuler.Min already holds the value to keep. The
  // same goes for the other numbers here.
  ParseFloat(cRulerMin, aRuler.Min);
  ParseFloat(cRulerMax, aRuler.Max);
  aRuler.Invert = cRulerInvert->isChecked();
  aRuler.AutoScale = cRulerAutoScale->isChecked();
  // Out-of-range entries are dropped, not clamped to the nearest bound.
  ParseInt(cRulerScaleNum, TCfgRuler::kMinScaleNum, TCfgRuler::kMaxScaleNum, aRuler.ScaleNum);
  ParseInt(cRulerWidth, TCfgRuler::kMinWidth, TCfgRuler::kMaxWidth, aRuler.Width);
}

void TViewSet::LineToEdit(const TCfgLine& aLine) {
  cLineVisible->setChecked(aLine.Visible);
  cLineValue->setText(GeneralText(aLine.Value));
  cLineStyle->setCurrentIndex(aLine.Style);
  cLineColor->SetColor(aLine.Color);
}

void TViewSet::EditToLine(TCfgLine& aLine) {
  aLine.Visible = cLineVisible->isChecked();
  ParseFloat(cLineValue, aLine.Value);
  // With no style selected the index is -1, which is not a pen style, so the line keeps the one it
  // has.
  if (cLineStyle->currentIndex() >= 0) aLine.Style = static_cast<TPenStyle>(cLineStyle->currentIndex());
  aLine.Color = cLineColor->Color();
}

void TViewSet::ColorToShape(const TCurveColors& aColors) {
  // Both arrays are walked by the same index, so swatch i stands for colour i here and in
  // ShapeToColor.
  for (size_t i = 0; i < cColors.size(); ++i) cColors[i]->SetColor(aColors[i]);
}

void TViewSet::ShapeToColor(TCurveColors& aColors) const {
  for (size_t i = 0; i < cColors.size(); ++i) aColors[i] = cColors[i]->Color();
}

void TViewSet::RulerNoChanged(int index) {
  // A combo box reports -1 when it has no current item. The current number is skipped too, since
  // copying out and back would gain nothing.
  if (index < 0 || index == FRulerNo) return;
  // The order matters: the controls still show the old ruler, so they are stored under the old
  // number first. Going from "1" to "3" writes Rulers[0], sets FRulerNo to 2 and then shows
  // Rulers[2]. Changing FRulerNo first would overwrite the new ruler with the old one's values.
  EditToRuler(*FCfg.Rulers[static_cast<size_t>(FRulerNo)]);
  FRulerNo = index;
  RulerToEdit(*FCfg.Rulers[static_cast<size_t>(FRulerNo)]);
}

void TViewSet::LineNoChanged(int index) {
  if (index < 0 || index == FLineNo) return;
  // Same order as for rulers: store under the old number, switch, then show the new line.
  EditToLine(*FCfg.Lines[static_cast<size_t>(FLineNo)]);
  FLineNo = index;
  LineToEdit(*FCfg.Lines[static_cast<size_t>(FLineNo)]);
}

// Resets the controls of the axis and colour tabs, which reach the ini only on OK. Lines are reset
// in FCfg itself, which Cancel undoes by reloading. Nothing here touches the rulers.
void TViewSet::DefaultClick() {
  cXAxis->setCurrentIndex(cXAxis->findText(viewset::kDefaultXAxis));
  cYPercent->setChecked(true);
  cYAuto->setChecked(true);
  cYMin->setText("0");
  cYMax->setText("100");
  UpdateYRangeEnabled();
  cXEvery->setValue(1);
  cXMinor->setValue(0);
  cYEvery->setValue(1);
  cYMinor->setValue(0);
  cGridColor->SetColor(viewset::kDefaultGridColor);
  cGridVisible->setChecked(true);
  cBackColor->SetColor(viewset::kDefaultBackColor);
  ColorToShape(kDefaultCurveColors);
  FCfg.DefaultLines();
  // The line controls must follow the reset; otherwise OK, or a change of line number, would copy
  // the old values back over the defaults.
  LineToEdit(*FCfg.Lines[static_cast<size_t>(FLineNo)]);
}

void TViewSet::accept() {
  // Saved before the views are refreshed, so that a view reading the settings finds the new ones.
  SaveSettings();
  if (FUpdateAllViews) FUpdateAllViews();
  QDialog::accept();
}

// Cancel, Escape and the window's close button alike discard every edit.
void TViewSet::reject() {
  // Closing alone would not be enough: number changes and the Default button have already written
  // into FCfg, which outlives the dialog. The axis and colour controls need no undoing, as they
  // are written only by SaveSettings.
  FCfg.Load();
  QDialog::reject();
}

}  // namespace qor::ui
