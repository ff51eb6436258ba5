/*
 * Shows a file's header and its channels one at a time, and lets the user edit names, units,
 * limits and line styles. DoDocChanged clones the channels into FChanInfos, ShowChanInfo puts one
 * clone into the controls, and SaveChanInfo checks the controls and writes them back to that
 * clone. Prev, Next and OK save the shown clone before going on. Only accept hands the clones to
 * the file, in one call, so Cancel leaves the file untouched. FIdx ties the controls to their
 * clone and must match the selected tag name.
 */
#include "ui/dialogs/file_info.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/exceptions.h"
#include "core/prompts.h"
#include "core/text.h"
#include "doc/file_info_edit.h"
#include "link/rec_tree.h"
#include "record/rec_file.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"
#include "ui/views/view_host.h"
#include "ui/widgets/color_swatch.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {

// The limit fields in the order of the dialog, with their captions.
struct TLimitRow {
  // The channel value that the row shows and edits.
  TLimitInfoField Field;
  const char* Caption;
  // The object name of the line edit, not a text for the user.
  const char* Name;
};
// The first two rows must stay the scale's low and high end, because SaveChanInfo passes limits 0
// and 1 to CheckScale. The number of rows also has to match the limits array there.
constexpr std::array<TLimitRow, 10> kLimitRows = {{
    {lifLow, N_("Scale L:"), "cScaleL"},
    {lifRange, N_("Scale H:"), "cScaleH"},
    {lifAlmL, N_("Alarm L:"), "cAlarmL"},
    {lifAlmH, N_("Alarm H:"), "cAlarmH"},
    {lifAlmLL, N_("Alarm LL:"), "cAlarmLL"},
    {lifAlmHH, N_("Alarm HH:"), "cAlarmHH"},
    {lifAlmDBandL, N_("Alarm DBand L:"), "cDBandL"},
    {lifAlmDBandH, N_("Alarm DBand H:"), "cDBandH"},
    {lifAlmDBandLL, N_("Alarm DBand LL:"), "cDBandLL"},
    {lifAlmDBandHH, N_("Alarm DBand HH:"), "cDBandHH"},
}};

// The position is the axis number stored in the channel: Ruler2 is axis 2. Build and ShowChanInfo
// count on exactly five names.
constexpr const char* kAxisNames[] = {N_("Main"), N_("Ruler1"), N_("Ruler2"), N_("Ruler3"), N_("Ruler4")};
constexpr int kLineWidths[] = {1, 2, 4, 8};

// The shortest decimal text of a value in the user's locale.
QString LimitText(double v) {
  // Without group separators 1234.5 does not turn into 1,234.5, and the shortest form still reads
  // back as the same double.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(v, 'g', QLocale::FloatingPointShortest);
}

// A caption without its colon, for the messages that name a field.
std::string FieldName(const char* aCaption) {
  // Translated first, then cut, since a translation may end in another colon than the source text.
  // "Unit:" becomes "Unit"; a text without a colon at its end comes back whole.
  std::string s = TranslateText(aCaption);
  for (const char* colon : {":", "\xEF\xBC\x9A"})  // ASCII and full-width colon
    if (s.size() >= std::strlen(colon) && s.compare(s.size() - std::strlen(colon), std::string::npos, colon) == 0)
      s.resize(s.size() - std::strlen(colon));
  return s;
}

// Makes a read-only value whose text can be selected with the mouse and copied.
QLabel* Value(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

TFileInfo::TFileInfo(QWidget* parent) : TDocDialog(parent) { Build(); }

TFileInfo::TFileInfo(TRecDocMgr* aDoc, QWidget* parent) : TDocDialog(aDoc, parent) { Build(); }

TFileInfo::~TFileInfo() = default;

void TFileInfo::Build() {
  setObjectName("TFileInfo");
  setWindowTitle(Tr("Set file info"));
  // ColorClick goes through this function object rather than calling PickColor itself, so the way
  // a colour is chosen can be swapped.
  PickColorFn = [this](TColor c) { return PickColor(c, this); };

  // The file.
  auto* fileGroup = new QGroupBox(Tr("File info"), this);
  auto* fg = new QGridLayout(fileGroup);
  cFileName = Value(fileGroup, "cFileName");
  cFileName->setWordWrap(true);
  cProductName = Value(fileGroup, "cProductName");
  cUnitName = new QLineEdit(fileGroup);
  cUnitName->setObjectName("cUnitName");
  cUnitType = Value(fileGroup, "cUnitType");
  cChanCount = Value(fileGroup, "cChanCount");
  cRecordTime = Value(fileGroup, "cRecordTime");
  cRecInterval = Value(fileGroup, "cRecInterval");
  fg->addWidget(new QLabel(Tr("File name:"), fileGroup), 0, 0);
  fg->addWidget(cFileName, 0, 1, 1, 3);
  fg->addWidget(new QLabel(Tr("Product name:"), fileGroup), 1, 0);
  fg->addWidget(cProductName, 1, 1);
  fg->addWidget(new QLabel(Tr("Unit name:"), fileGroup), 1, 2);
  fg->addWidget(cUnitName, 1, 3);
  fg->addWidget(new QLabel(Tr("Unit type:"), fileGroup), 2, 0);
  fg->addWidget(cUnitType, 2, 1);
  fg->addWidget(new QLabel(Tr("Chan Count:"), fileGroup), 2, 2);
  fg->addWidget(cChanCount, 2, 3);
  fg->addWidget(new QLabel(Tr("Record time:"), fileGroup), 3, 0);
  fg->addWidget(cRecordTime, 3, 1);
  fg->addWidget(new QLabel(Tr("Record interval:"), fileGroup), 3, 2);
  fg->addWidget(cRecInterval, 3, 3);
  fg->setColumnStretch(1, 1);
  fg->setColumnStretch(3, 1);
  // A long record time must not run into the caption beside it.
  fg->setColumnMinimumWidth(1, 260);
  fg->setHorizontalSpacing(16);

  // The shown channel.
  cChanGroup = new QGroupBox(this);
  cChanGroup->setObjectName("cChanGroup");
  auto* cg = new QGridLayout(cChanGroup);
  cTagName = new QComboBox(cChanGroup);
  cTagName->setObjectName("cTagName");
  cTagName->setEditable(true);
  // Typed text is a new name for the shown channel, not a new entry. An inserted entry would break
  // the match between list positions and FChanInfos.
  cTagName->setInsertPolicy(QComboBox::NoInsert);
  cTagName->setMinimumContentsLength(16);
  cUnit = new QLineEdit(cChanGroup);
  cUnit->setObjectName("cUnit");
  cSignal = Value(cChanGroup, "cSignal");
  cAxis = new QComboBox(cChanGroup);
  cAxis->setObjectName("cAxis");
  // The axis number travels as item data; SaveChanInfo reads that, not the position.
  for (int i = 0; i < 5; ++i) cAxis->addItem(Tr(kAxisNames[i]), i);
  cVisible = new QCheckBox(Tr("Visible"), cChanGroup);
  cVisible->setObjectName("cVisible");
  cColor = new QToolButton(cChanGroup);
  cColor->setObjectName("cColor");
  cColor->setIconSize(QSize(48, 14));
  cColor->setToolTip(Tr("Click to choose the colour"));
  cLineWidth = new QComboBox(cChanGroup);
  cLineWidth->setObjectName("cLineWidth");
  // The data is the width itself, so the third entry yields 4 and not its index 2.
  for (int w : kLineWidths) cLineWidth->addItem(QString::number(w), w);
  const std::pair<const char*, QWidget*> left[] = {{N_("Tag name:"), cTagName}, {N_("Unit:"), cUnit},
                                                   {N_("Signal:"), cSignal},    {N_("Vert Axis:"), cAxis},
                                                   {N_("Color:"), cColor},      {N_("Line width:"), cLineWidth}};
  int row = 0;
  for (const auto& [caption, w] : left) {
    cg->addWidget(new QLabel(Tr(caption), cChanGroup), row, 0);
    cg->addWidget(w, row, 1);
    ++row;
  }
  cg->addWidget(cVisible, row, 1);
  for (size_t i = 0; i < kLimitRows.size(); ++i) {
    // Six limits go into the first pair of columns and the rest into the next. Row 7, Alarm DBand
    // H, has 7 / 6 = 1 and 7 % 6 = 1, so its caption lands in column 4 and its field in column 5
    // of grid row 1.
    const int col = 2 + 2 * static_cast<int>(i / 6);
    const int r = static_cast<int>(i % 6);
    cLimitLabels[i] = new QLabel(Tr(kLimitRows[i].Caption), cChanGroup);
    cLimits[i] = new QLineEdit(cChanGroup);
    cLimits[i]->setObjectName(kLimitRows[i].Name);
    cLimits[i]->setMinimumWidth(80);
    cg->addWidget(cLimitLabels[i], r, col);
    cg->addWidget(cLimits[i], r, col + 1);
  }
  cg->setColumnStretch(1, 2);
  cg->setColumnStretch(3, 1);
  cg->setColumnStretch(5, 1);
  cg->setColumnMinimumWidth(2, 12);

  cNote = new QLabel(this);
  cNote->setObjectName("cNote");
  cNote->setWordWrap(true);
  cNote->setStyleSheet("color: #B00000");
  cNote->hide();

  cPrev = Button(this, N_("&Prev Chan"), "cPrev");
  cNext = Button(this, N_("&Next Chan"), "cNext");
  const TOkCancel closing = OkCancelButtons(this);
  cOK = closing.ok;
  cCancel = closing.cancel;
  // Push buttons in a QDialog are auto-default unless told otherwise; switched off, Enter in a
  // field cannot fall to Prev or Next.
  cPrev->setAutoDefault(false);
  cNext->setAutoDefault(false);
  connect(cPrev, &QPushButton::clicked, this, &TFileInfo::PrevClick);
  connect(cNext, &QPushButton::clicked, this, &TFileInfo::NextClick);
  connect(cColor, &QToolButton::clicked, this, &TFileInfo::ColorClick);
  // A channel chosen from the list is shown at once; edits of the one shown before
  // are not kept.
  connect(cTagName, &QComboBox::activated, this, [this](int i) {
    // Qt sends activated only for a choice by the user, so the setCurrentIndex in ShowChanInfo
    // does not lead back here.
    if (i >= 0 && static_cast<size_t>(i) < FChanInfos.size()) ShowChanInfo(*FChanInfos[static_cast<size_t>(i)], i);
  });
  QHBoxLayout* buttons = ButtonRow(closing, {cPrev, cNext});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fileGroup);
  layout->addWidget(cChanGroup);
  layout->addWidget(cNote);
  layout->addLayout(buttons);
  // Needs every control above, so it comes after the layout is complete.
  DoDocChanged();
  cTagName->setFocus();
}

// A file counts as empty when it lacks columns, rows or channels; exec then refuses to open the
// dialog.
bool TFileInfo::EmptyFile() const {
  const TRecFile* f = RecDoc();
  return !f || f->ColCount() < 1 || f->RowCount() < 1 || f->ChanCount() < 1;
}

void TFileInfo::DoDocChanged() {
  const TRecFile* f = RecDoc();
  // The clones and the list are emptied together, as entry i of one always belongs to entry i of
  // the other.
  FChanInfos.clear();
  cTagName->clear();
  if (!f) return;
  for (int i = 0; i < f->ChanCount(); ++i) {
    // Edits go to a clone, never to the file's own channel, until accept stores them.
    FChanInfos.push_back(f->GetRecChan(i)->clone());
    cTagName->addItem(ToQ(FChanInfos.back()->ChName()));
  }
  const TUnitInfo& ui = f->UnitInfo();
  cFileName->setText(ToQ(f->FileName()));
  cProductName->setText(ToQ(GetAnsiField(ui.ProductName)));
  cUnitName->setText(ToQ(f->DeviceName()));
  // Characters never take fewer bytes than one; the byte count is checked on OK.
  cUnitName->setMaxLength(static_cast<int>(DeviceNameWidth(f->Kind())));
  cTagName->lineEdit()->setMaxLength(static_cast<int>(ChanNameWidth(f->Kind())));
  cUnit->setMaxLength(static_cast<int>(ChanUnitWidth(f->Kind())));
  // Four hex digits with leading zeros: a type of 26 is shown as 0x001a.
  cUnitType->setText(ToQ(Format("0x%.4x", ui.UnitType)));
  cChanCount->setText(QString::number(f->ColCount()));
  cRecordTime->setText(ToQ(f->RecordRange()));
  cRecInterval->setText(ToQ(Format("%ds", ui.RecInterval)));
  // Online data: the caption names the port and the device.
  if (const TRecDevice* dev = FDocMgr->Device(); dev && dev->Parent())
    setWindowTitle(ToQ(Format("%s %s %s", dev->Parent()->Name().c_str(), dev->Name().c_str(),
                              TranslateText("Set file info").c_str())));
  // Holds the reason why editing is blocked, which the note shows; an empty text means the header
  // may be edited.
  FBlocked = FileInfoBlocked(*FDocMgr);
  const bool editable = FBlocked.empty();
  cNote->setText(ToQ(FBlocked));
  cNote->setVisible(!editable);
  cUnitName->setReadOnly(!editable);
  cUnit->setReadOnly(!editable);
  cTagName->lineEdit()->setReadOnly(!editable);
  // These controls have no read-only state, so they are disabled instead. The line edits are made
  // read-only, which still allows selecting and copying, and the tag list stays usable for moving
  // between channels.
  for (QWidget* w : {static_cast<QWidget*>(cAxis), static_cast<QWidget*>(cVisible), static_cast<QWidget*>(cColor),
                     static_cast<QWidget*>(cLineWidth)})
    w->setEnabled(editable);
  for (QLineEdit* e : cLimits) e->setReadOnly(!editable);
  // When nothing can be edited there is nothing to discard, and OK alone closes the dialog.
  cCancel->setVisible(editable);
  if (!FChanInfos.empty()) ShowChanInfo(*FChanInfos[0], 0);
}

// Loads a channel into the controls and overwrites what they held, so unsaved edits must go
// through SaveChanInfo first if they are to be kept.
void TFileInfo::ShowChanInfo(const TRecChan& aChan, int aIdx) {
  // From here on SaveChanInfo writes to this clone.
  FIdx = aIdx;
  cChanGroup->setTitle(ToQ(Format(TranslateText("Channel %d info").c_str(), aIdx + 1)));
  cTagName->setCurrentIndex(aIdx);
  cTagName->setEditText(ToQ(aChan.ChName()));
  cUnit->setText(ToQ(aChan.ChUnit()));
  cSignal->setText(ToQ(Format("0x%.4x", aChan.U1Val(cifSType))));
  // An axis number beyond the list stays as it is unless another is chosen.
  while (cAxis->count() > 5) cAxis->removeItem(5);
  const int axis = aChan.U1Val(cifAxis);
  // Axis 7, for example, becomes a sixth entry at index 5 with 7 as its data, and saving writes 7
  // back. The loop above removes the extra entry of the channel shown before.
  if (axis > 4) cAxis->addItem(QString::number(axis), axis);
  cAxis->setCurrentIndex(axis > 4 ? 5 : axis);
  cVisible->setChecked(aChan.Visible());
  FColor = aChan.LineColor();
  ShowColor();
  const int width = aChan.U1Val(cifLineX);
  const int wi = cLineWidth->findData(width);
  cLineWidth->setCurrentIndex(wi < 0 ? 0 : wi);
  for (size_t i = 0; i < kLimitRows.size(); ++i) {
    // The text is remembered as shown, so that SaveChanInfo can tell an edited limit from one left
    // alone.
    FShownLimits[i] = LimitText(aChan.LimitVal(kLimitRows[i].Field));
    cLimits[i]->setText(FShownLimits[i]);
  }
}

// Paints FColor on the button as a plain icon; call it after each change of FColor.
void TFileInfo::ShowColor() {
  QPixmap swatch(cColor->iconSize());
  swatch.fill(ToQColor(FColor));
  cColor->setIcon(QIcon(swatch));
}

void TFileInfo::ColorClick() {
  if (!ReadOnly() && PickColorFn) {
    // Changes only the pending colour; the clone gets it in SaveChanInfo.
    FColor = PickColorFn(FColor);
    ShowColor();
  }
}

// Returns false only for refused input, after a message and with the focus on the field at fault.
// Every check comes before the first setter, so a refusal leaves the clone as it was. With nothing
// to save it returns true, which lets Prev and Next browse a read-only file.
bool TFileInfo::SaveChanInfo() {
  if (ReadOnly() || FChanInfos.empty()) return true;
  const TRecFile* f = RecDoc();
  TRecChan& ch = *FChanInfos[static_cast<size_t>(FIdx)];
  auto refuse = [this](const TInputCheck& c, QWidget* w) {
    MsgBox(c.Message, mbOK | mbIconWarning);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    w->setFocus();
    return false;
  };
  std::string name = FromQ(cTagName->currentText());
  if (const TInputCheck c = CheckHeaderText(name, ChanNameWidth(f->Kind()), FieldName(N_("Tag name:"))); !c.Ok)
    return refuse(c, cTagName);
  std::string unit = FromQ(cUnit->text());
  if (const TInputCheck c = CheckHeaderText(unit, ChanUnitWidth(f->Kind()), FieldName(N_("Unit:"))); !c.Ok)
    return refuse(c, cUnit);
  // Limits whose text was not touched keep their stored value exactly.
  std::array<double, 10> limits{};
  for (size_t i = 0; i < kLimitRows.size(); ++i) {
    // Starts from the stored value, so the scale check below has both ends even when one was
    // edited. With a stored low of 0 and a typed high of 150 it compares 0 and 150.
    limits[i] = ch.LimitVal(kLimitRows[i].Field);
    // The shown text may be a rounded view of how the limit is stored, so an untouched field is
    // neither parsed nor written back.
    if (cLimits[i]->text() == FShownLimits[i]) continue;
    const TInputCheck c = CheckLimitText(FromQ(cLimits[i]->text()), LimitDecimals(ch, kLimitRows[i].Field),
                                         FieldName(kLimitRows[i].Caption), limits[i]);
    if (!c.Ok) return refuse(c, cLimits[i]);
  }
  // The two ends are checked together once both are known; a refusal points to the Scale H field.
  if (const TInputCheck c = CheckScale(limits[0], limits[1]); !c.Ok) return refuse(c, cLimits[1]);

  ch.SetChName(name);
  ch.SetChUnit(unit);
  ch.SetLineColor(FColor);
  // The item data holds the width, which fits the one-byte field.
  ch.SetU1Val(cifLineX, static_cast<uint8_t>(cLineWidth->currentData().toInt()));
  ch.SetVisible(cVisible->isChecked());
  ch.SetU1Val(cifAxis, static_cast<uint8_t>(cAxis->currentData().toInt()));
  for (size_t i = 0; i < kLimitRows.size(); ++i)
    if (cLimits[i]->text() != FShownLimits[i]) ch.SetLimitVal(kLimitRows[i].Field, limits[i]);
  // Keeps the list in step with the clone, so the new name shows when the user picks from it
  // later.
  cTagName->setItemText(FIdx, ToQ(ch.ChName()));
  return true;
}

// Stays on the channel when its input is refused.
void TFileInfo::PrevClick() {
  if (FChanInfos.empty() || !SaveChanInfo()) return;
  const int n = static_cast<int>(FChanInfos.size());
  // Adding n keeps the result from going negative: with four channels, going back from 0 gives (0
  // - 1 + 4) % 4 = 3, the last one.
  const int i = (FIdx - 1 + n) % n;
  ShowChanInfo(*FChanInfos[static_cast<size_t>(i)], i);
}

void TFileInfo::NextClick() {
  if (FChanInfos.empty() || !SaveChanInfo()) return;
  // Wraps from the last channel to the first: with four channels (3 + 1) % 4 = 0.
  const int i = (FIdx + 1) % static_cast<int>(FChanInfos.size());
  ShowChanInfo(*FChanInfos[static_cast<size_t>(i)], i);
}

// An empty file gets a message and the result Rejected, as if the user had cancelled, and the
// dialog never appears.
int TFileInfo::exec() {
  if (EmptyFile()) {
    AppMessageBox(TranslateText("Empty data file!"), mbOK);
    return QDialog::Rejected;
  }
  return TDocDialog::exec();
}

// Stores everything in a fixed order: the shown channel, the unit name, then the whole header. The
// dialog closes only when each step succeeds.
void TFileInfo::accept() {
  TRecFile* f = RecDoc();
  // Without write access or a file, OK just closes and nothing is stored.
  if (ReadOnly() || !f) {
    TDocDialog::accept();
    return;
  }
  // The other channels were already saved when the user left them with Prev or Next, so only the
  // shown one is pending.
  if (!SaveChanInfo()) return;
  std::string device = FromQ(cUnitName->text());
  if (const TInputCheck c = CheckHeaderText(device, DeviceNameWidth(f->Kind()), FieldName(N_("Unit name:"))); !c.Ok) {
    MsgBox(c.Message, mbOK | mbIconWarning);
    cUnitName->selectAll();
    cUnitName->setFocus();
    return;
  }
  std::vector<const TRecChan*> chans;
  // Plain pointers for the length of the call; FChanInfos keeps owning the clones. All channels
  // are passed in their order, edited or not.
  for (const auto& c : FChanInfos) chans.push_back(c.get());
  try {
    f->StoreDescriptions(device, chans);
  } catch (const std::exception& e) {
    // Nothing was taken: the dialog stays open with the edits.
    MsgBox(Format(TranslateText("The file header could not be written: %s").c_str(), e.what()), mbOK | mbIconError);
    return;
  }
  // An NHD row's values follow from its channel's limits: the overview is made
  // again on the new scales.
  if (f->Kind() == hfkNHD && DocMgr()) DocMgr()->RestartOverview();
  // Runs after the file has taken the new descriptions, so the views redraw with the new names,
  // colours and scales.
  UpdateAllViews();
  TDocDialog::accept();
}

}  // namespace qor::ui
