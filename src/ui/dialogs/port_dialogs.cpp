/*
 * Builds three dialogs that edit communication settings: a port of the port tree, a device on such
 * a port, and the settings that TComSet keeps in the settings file. Each creates its widgets and
 * fills its lists first, then loads values into them. OK gathers the widgets into a plain input
 * struct, passes it to a check function, and stores it only when the check succeeds; a refusal
 * shows its message and moves the focus to the field at fault. The shared base class supplies that
 * refusal handling, the OK/Cancel row and the check made when the focus leaves a name field.
 */
#include "ui/dialogs/port_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/prompts.h"
#include "core/text.h"
#include "link/serial_port.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/color_swatch.h"
#include "ui/widgets/form_helpers.h"
#include "ui/widgets/view_helpers.h"

namespace qor::ui {

namespace {

// Hands back the same pointer with its concrete type, so that a widget can be created, named and
// assigned in one expression.
template <class T>
T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Sets no validator, so the field accepts whatever is typed; the text stays raw until the check on
// OK judges it.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setMaximumWidth(120);
  return e;
}

// Entries are added in array order to a box that starts empty, so the box's index equals the array
// index. Parity, stop bit and break action are loaded and collected by that index, so reordering
// an array changes what a stored number means.
template <size_t N>
void FillTexts(QComboBox* box, const std::array<const char*, N>& sources) {
  for (const char* s : sources) box->addItem(Tr(s));
}

// The entries are plain decimal texts; SelectNumber finds a value by the same text form, so both
// must format numbers alike.
template <size_t N>
void FillNumbers(QComboBox* box, const std::array<int, N>& values) {
  for (int v : values) box->addItem(QString::number(v));
}

// Selects the entry whose text is `value`; with `keep`, a value missing from the
// list is added, so a setting outside the list is shown and kept rather than lost.
void SelectNumber(QComboBox* box, int value, bool keep) {
  // findText gives -1 for a missing value. If 7 is not listed, keep=true appends "7" and selects
  // it, while keep=false in a fixed list sets index -1, which leaves currentText empty. An
  // editable box takes the number as its edit text instead, listed or not.
  int i = box->findText(QString::number(value));
  if (i < 0 && keep) {
    box->addItem(QString::number(value));
    i = box->count() - 1;
  }
  if (box->isEditable())
    box->setEditText(QString::number(value));
  else
    box->setCurrentIndex(i);
}

// An index outside the list falls back to the first entry: with three entries, both -1 and 3
// select entry 0.
void SelectIndex(QComboBox* box, int index) { box->setCurrentIndex(index >= 0 && index < box->count() ? index : 0); }

// The least gap between two live-data requests: empty stands for the default.
QLineEdit* PollGapEdit(QWidget* parent) {
  QLineEdit* e = NumberEdit(parent, "cLivePollGap");
  e->setPlaceholderText(Tr("auto"));
  e->setToolTip(
      Tr("Least time between two live-data requests of a device; empty: a tenth of its save interval, 0: "
         "back to back"));
  return e;
}

// Whether a focus change away from a name field is one the leaving check answers:
// not to another window, and not to OK (which checks the name itself) or Cancel.
bool LeavesForField(QEvent* event, const QPushButton* ok, const QPushButton* cancel) {
  if (event->type() != QEvent::FocusOut) return false;
  const auto reason = static_cast<QFocusEvent*>(event)->reason();
  // Switching to another window or opening a popup, such as the field's context menu, also takes
  // the focus away, but the user has not finished with the name then.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
  // Qt has already moved its focus widget when it sends the focus-out event, so this is the widget
  // gaining the focus, or null if there is none.
  const QWidget* next = QApplication::focusWidget();
  return next != ok && next != cancel;
}

}  // namespace

// The box is editable so that a port missing from the list can still be typed, and NoInsert keeps
// Enter from adding the typed text to the list. Detected ports come first, followed by the names
// from the settings file.
void FillSerialPortList(QComboBox* aBox) {
  aBox->setEditable(true);
  aBox->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& path : TSerialPort::ListPorts()) aBox->addItem(ToQ(path));
  // COM names the settings file maps to a device ("COM3=/dev/ttyUSB1").
  for (const std::string& key : AppIni().ReadSection("SerialPorts"))
    if (IsSerialName(key)) aBox->addItem(ToQ(UpperCase(key)));
  aBox->setMinimumContentsLength(16);
}

// An empty message skips the box but still moves the focus. A field that FieldWidget does not map
// gives null, and then the message is all the user gets. Selecting the text lets the next
// keystroke replace the refused value.
void TPortDialogBase::ShowRefusal(const TFieldCheck& aCheck) {
  if (!aCheck.Message.empty()) AppMessageBox(aCheck.Message, mbOK | (aCheck.Warning ? mbIconWarning : 0));
  QWidget* w = FieldWidget(aCheck.Field);
  if (!w) return;
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  // lineEdit() is null for a box that is not editable, so such a box only gets the focus.
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) c->lineEdit()->selectAll();
  w->setFocus();
}

// Keeps both buttons in members because eventFilter compares the newly focused widget with them. A
// dialog with a name check must therefore build its row here before it is shown.
QHBoxLayout* TPortDialogBase::OkCancelRow(std::function<void()> onOk) {
  const TOkCancel buttons = OkCancelButtons(this, std::move(onOk), {}, {N_("OK"), "cOK"}, {N_("Cancel"), "cCancel"});
  cOK = buttons.ok;
  cCancel = buttons.cancel;
  return ButtonRow(buttons);
}

// Only one field per dialog can be watched: a second call replaces FNameField, and eventFilter
// then ignores the first field.
void TPortDialogBase::CheckNameOnLeave(QLineEdit* aName) {
  FNameField = aName;
  aName->installEventFilter(this);
}

bool TPortDialogBase::eventFilter(QObject* watched, QEvent* event) {
  // Checked once the focus has settled: the field's own focus-out handling would
  // otherwise undo the selection of a refused name.
  if (watched == FNameField && isVisible() && LeavesForField(event, cOK, cCancel))
    QTimer::singleShot(0, this, [this] {
      // The dialog may have been closed between the focus change and this delayed call, so
      // visibility is tested again to avoid a message for a dialog that has gone.
      if (isVisible()) NameExit();
    });
  // The event is passed on in every case; the filter only observes it, and the field still does
  // its own focus-out handling.
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- TAddPort

TAddPort::TAddPort(TRecTree& aTree, TRecPort* aPort, bool aNew, QWidget* parent)
    : TPortDialogBase(parent), FTree(aTree), FPort(aPort) {
  setObjectName("TAddPort");
  setWindowTitle(aNew ? Tr("Add Port") : Tr("Edit Port"));

  cName = Named(new QLineEdit(this), "cName");
  cTimeout = NumberEdit(this, "cTimeout");
  cPeriod = NumberEdit(this, "cPeriod");
  cDelay = NumberEdit(this, "cDelay");
  cLivePollGap = PollGapEdit(this);
  cUseTcp = Named(new QCheckBox(Tr("Use TCP/IP"), this), "cUseTcp");
  auto* general = new QFormLayout;
  general->addRow(Tr("Port Name:"), cName);
  general->addRow(Tr("Timeout (ms):"), cTimeout);
  general->addRow(Tr("Comm Cycle (s):"), cPeriod);
  general->addRow(Tr("Comm Delay (ms):"), cDelay);
  general->addRow(Tr("Live Poll Gap (ms):"), cLivePollGap);
  general->addRow(QString(), cUseTcp);

  cSerial = Named(new QGroupBox(Tr("Serial Port"), this), "cSerial");
  cComName = Named(new QComboBox(cSerial), "cComName");
  // The lists are filled before LoadSettings runs, because selecting a value needs the entries to
  // be present.
  FillSerialPortList(cComName);
  cBaudrate = Named(new QComboBox(cSerial), "cBaudrate");
  FillNumbers(cBaudrate, kPortBaudrates);
  cParity = Named(new QComboBox(cSerial), "cParity");
  FillTexts(cParity, kParityNames);
  cStopBit = Named(new QComboBox(cSerial), "cStopBit");
  FillTexts(cStopBit, kStopBitNames);
  auto* serial = new QFormLayout(cSerial);
  serial->addRow(Tr("COM Port:"), cComName);
  serial->addRow(Tr("Baud Rate:"), cBaudrate);
  serial->addRow(Tr("Parity:"), cParity);
  serial->addRow(Tr("Stop Bit:"), cStopBit);

  cTcp = Named(new QGroupBox(Tr("TCP/IP"), this), "cTcp");
  cIpEdit = Named(new TIpEdit(cTcp), "cIpEdit");
  cDevPort = NumberEdit(cTcp, "cDevPort");
  cIpLabel = new QLabel(Tr("Device IP:"), cTcp);
  cDevPortLabel = new QLabel(Tr("Device Port:"), cTcp);
  auto* tcp = new QFormLayout(cTcp);
  tcp->addRow(cIpLabel, cIpEdit);
  tcp->addRow(cDevPortLabel, cDevPort);

  connect(cUseTcp, &QCheckBox::toggled, this, [this] { UpdateView(); });
  CheckNameOnLeave(cName);

  auto* groups = new QHBoxLayout;
  groups->addWidget(cSerial);
  groups->addWidget(cTcp, 0, Qt::AlignTop);
  auto* box = new QVBoxLayout(this);
  box->addLayout(general);
  box->addLayout(groups);
  box->addLayout(OkCancelRow([this] { OkClick(); }));

  LoadSettings(aPort);
  // A new port starts from the values last entered; an edited port shows its own
  // (offering another port's values there would change its link on a plain OK).
  if (aNew) LoadLast("PortLast");
  // The toggled signal fires only when the tick changes. A port whose setting equals the box's
  // initial state sends none, so the enabled states are set here explicitly.
  UpdateView();
}

// Can run more than once on the same widgets, as it does for a new port. A baud rate outside the
// list is appended and selected, so Collect returns it unchanged; an appended entry stays in the
// list afterwards.
void TAddPort::Show(const TPortInput& aIn) {
  cName->setText(ToQ(aIn.Name));
  cTimeout->setText(ToQ(aIn.Timeout));
  cPeriod->setText(ToQ(aIn.Period));
  cDelay->setText(ToQ(aIn.Delay));
  cLivePollGap->setText(ToQ(aIn.LivePollGap));
  cUseTcp->setChecked(aIn.UseTcp);
  cComName->setEditText(ToQ(aIn.ComName));
  SelectNumber(cBaudrate, aIn.Baudrate, true);
  SelectIndex(cParity, aIn.Parity);
  SelectIndex(cStopBit, aIn.StopBit);
  cIpEdit->SetAddress(ToQ(aIn.DevHost));
  cDevPort->setText(ToQ(aIn.DevPort));
}

// Takes the texts as typed, with no trimming or range check, and includes the fields of the link
// kind that is disabled at the moment. Only the baud rate is converted here, as that box holds
// nothing but numbers.
TPortInput TAddPort::Collect() const {
  TPortInput in;
  in.Name = FromQ(cName->text());
  in.Timeout = FromQ(cTimeout->text());
  in.Period = FromQ(cPeriod->text());
  in.Delay = FromQ(cDelay->text());
  in.LivePollGap = FromQ(cLivePollGap->text());
  in.UseTcp = cUseTcp->isChecked();
  in.ComName = FromQ(cComName->currentText());
  in.Baudrate = cBaudrate->currentText().toInt();
  in.Parity = cParity->currentIndex();
  in.StopBit = cStopBit->currentIndex();
  in.DevHost = FromQ(cIpEdit->Address());
  in.DevPort = FromQ(cDevPort->text());
  return in;
}

// Also makes aPort the port that NameExit and OkClick work on from now on. With null the widgets
// keep what they show.
void TAddPort::LoadSettings(TRecPort* aPort) {
  FPort = aPort;
  if (aPort) Show(PortInputOf(*aPort));
}

// Stores the fields as they stand, without CheckPortInput; the checked way to store is OkClick.
void TAddPort::SaveSettings(TRecPort* aPort) {
  if (aPort) StorePortInput(Collect(), *aPort);
}

void TAddPort::LoadLast(const char* aSect) {
  (void)aSect;  // the one section of the port dialog
  // Starts from the present fields, so whatever ApplyPortLast leaves alone survives when the
  // struct is shown again.
  TPortInput in = Collect();
  ApplyPortLast(ReadPortLast(AppIni(), FromQ(cIpEdit->Address())), in);
  Show(in);
}

void TAddPort::SaveLast(const char* aSect) {
  (void)aSect;
  WritePortLast(AppIni(), Collect());
}

// Exactly one of the two groups is usable at a time. The inner widgets are switched explicitly,
// and Qt keeps an explicitly disabled child disabled even when its group is enabled again, so a
// widget listed here must be switched both ways. The casts give the list a single element type.
void TAddPort::UpdateView() {
  const bool tcp = cUseTcp->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(cSerial), static_cast<QWidget*>(cComName), static_cast<QWidget*>(cBaudrate),
                     static_cast<QWidget*>(cParity), static_cast<QWidget*>(cStopBit)})
    w->setEnabled(!tcp);
  for (QWidget* w : {static_cast<QWidget*>(cTcp), static_cast<QWidget*>(cIpLabel), static_cast<QWidget*>(cIpEdit),
                     static_cast<QWidget*>(cDevPortLabel), static_cast<QWidget*>(cDevPort)})
    w->setEnabled(tcp);
}

bool TAddPort::NameExit() {
  std::string name = FromQ(cName->text());
  const TFieldCheck c = CheckPortName(FTree, FPort, name);
  // Written back before the refusal is shown: setText drops the selection that ShowRefusal makes.
  cName->setText(ToQ(name));
  if (!c.Ok) ShowRefusal(c);
  return c.Ok;
}

// Returns true only when the dialog was accepted. The check covers the whole input before anything
// is stored, so a refusal leaves the port and the settings file untouched.
bool TAddPort::OkClick() {
  TPortInput in = Collect();
  const TFieldCheck c = CheckPortInput(FTree, FPort, in);
  // The trimmed texts are what the user sees from now on.
  cName->setText(ToQ(in.Name));
  cComName->setEditText(ToQ(in.ComName));
  if (!c.Ok) {
    ShowRefusal(c);
    return false;
  }
  StorePortInput(in, *FPort);
  // Done for an edited port as well as a new one, so the next new port starts from whichever was
  // confirmed last.
  WritePortLast(AppIni(), in);
  accept();
  return true;
}

// Fields without a case give null, on which ShowRefusal leaves the focus where it is. A newly
// checked field needs a case here to be focused.
QWidget* TAddPort::FieldWidget(TPortField aField) const {
  switch (aField) {
    case TPortField::Name: return cName;
    case TPortField::Timeout: return cTimeout;
    case TPortField::Period: return cPeriod;
    case TPortField::Delay: return cDelay;
    case TPortField::LivePollGap: return cLivePollGap;
    case TPortField::ComName: return cComName;
    case TPortField::DevHost: return cIpEdit;
    case TPortField::DevPort: return cDevPort;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- TAddDevice

TAddDevice::TAddDevice(TRecPort& aPort, TRecDevice* aDev, QWidget* parent)
    : TPortDialogBase(parent), FPort(aPort), FDev(aDev) {
  setObjectName("TAddDevice");
  setWindowTitle(Tr("Add Device"));
  // The click handler looks this member up at each click, so a function assigned later takes
  // effect, and an empty one leaves the colour as it is.
  PickColorFn = [this](TColor c) { return PickColor(c, this); };

  cPortName = Named(new QLineEdit(this), "cPortName");
  cPortName->setReadOnly(true);
  cPortName->setFocusPolicy(Qt::NoFocus);  // shown only; the name is the first field
  cName = Named(new QLineEdit(this), "cName");
  cAddr = NumberEdit(this, "cAddr");
  cInterval = Named(new QComboBox(this), "cInterval");
  FillNumbers(cInterval, kDeviceIntervals);
  cBreakAct = Named(new QComboBox(this), "cBreakAct");
  FillTexts(cBreakAct, kBreakActNames);
  cColor = Named(new TColorSwatch(this), "cColor");
  connect(cColor, &QPushButton::clicked, this, [this] {
    if (PickColorFn) cColor->SetColor(PickColorFn(cColor->Color()));
  });
  cDisabled = Named(new QCheckBox(Tr("Device Disabled"), this), "cDisabled");

  auto* form = new QFormLayout;
  form->addRow(Tr("Port Name:"), cPortName);
  form->addRow(Tr("Device Name:"), cName);
  form->addRow(Tr("Device Address:"), cAddr);
  form->addRow(Tr("Interval (s):"), cInterval);
  form->addRow(Tr("Break Action:"), cBreakAct);
  form->addRow(Tr("Back Color:"), cColor);
  form->addRow(QString(), cDisabled);

  CheckNameOnLeave(cName);

  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addLayout(OkCancelRow([this] { OkClick(); }));
  LoadSettings(aDev);
}

// With a null device only the port name is filled in, and OkClick will then store nothing.
void TAddDevice::LoadSettings(TRecDevice* aDev) {
  FDev = aDev;
  cPortName->setText(ToQ(FPort.Name()));
  if (!aDev) return;
  const TDeviceInput in = DeviceInputOf(*aDev);
  cName->setText(ToQ(in.Name));
  cAddr->setText(ToQ(in.Addr));
  // An interval outside the list selects nothing and is kept on OK.
  SelectNumber(cInterval, aDev->Interval(), false);
  SelectIndex(cBreakAct, in.BreakAct);
  cColor->SetColor(in.BackColor);
  cDisabled->setChecked(in.Disabled);
}

TDeviceInput TAddDevice::Collect() const {
  TDeviceInput in;
  in.Name = FromQ(cName->text());
  in.Addr = FromQ(cAddr->text());
  // Passed as text so that "nothing selected" stays distinguishable: a device interval missing
  // from the list arrives here as an empty string, not as some number.
  in.Interval = FromQ(cInterval->currentText());
  in.BreakAct = cBreakAct->currentIndex();
  in.BackColor = cColor->Color();
  in.Disabled = cDisabled->isChecked();
  return in;
}

// aDev must not be null; OkClick tests that before calling. The checked name and address go back
// into their fields even on a refusal, and before ShowRefusal selects the text.
bool TAddDevice::SaveSettings(TRecDevice* aDev) {
  TDeviceInput in = Collect();
  const TFieldCheck c = CheckDeviceInput(FPort, aDev, in);
  cName->setText(ToQ(in.Name));
  cAddr->setText(ToQ(in.Addr));
  if (!c.Ok) {
    ShowRefusal(c);
    return false;
  }
  StoreDeviceInput(in, *aDev);
  return true;
}

// No field of this dialog enables or disables another, so there is nothing to refresh.
void TAddDevice::UpdateView() {}

// Works like the port dialog's check on leaving, but tests the name against FPort, with FDev as
// the device being edited.
bool TAddDevice::NameExit() {
  std::string name = FromQ(cName->text());
  const TFieldCheck c = CheckDeviceName(FPort, FDev, name);
  cName->setText(ToQ(name));
  if (!c.Ok) ShowRefusal(c);
  return c.Ok;
}

bool TAddDevice::OkClick() {
  // The null test comes first, so SaveSettings never sees a missing device. Either failure keeps
  // the dialog open with the user's entries.
  if (!FDev || !SaveSettings(FDev)) return false;
  accept();
  return true;
}

QWidget* TAddDevice::FieldWidget(TPortField aField) const {
  switch (aField) {
    case TPortField::Name: return cName;
    case TPortField::Addr: return cAddr;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- TComSet

TComSet::TComSet(QWidget* parent) : TPortDialogBase(parent) {
  setObjectName("TComSet");
  setWindowTitle(Tr("Comm Setting"));

  auto* serialBox = new QGroupBox(Tr("Serial Port"), this);
  cComName = Named(new QComboBox(serialBox), "cComName");
  FillSerialPortList(cComName);
  cBaudrate = Named(new QComboBox(serialBox), "cBaudrate");
  // Editable, unlike the port dialog's list, so a rate outside the list can be typed. It is
  // therefore collected as text and left to the check.
  cBaudrate->setEditable(true);
  cBaudrate->setInsertPolicy(QComboBox::NoInsert);
  FillNumbers(cBaudrate, kComSetBaudrates);
  cParity = Named(new QComboBox(serialBox), "cParity");
  FillTexts(cParity, kParityNames);
  cStopBit = Named(new QComboBox(serialBox), "cStopBit");
  FillTexts(cStopBit, kStopBitNames);
  auto* serial = new QFormLayout(serialBox);
  serial->addRow(Tr("COM Port:"), cComName);
  serial->addRow(Tr("Baud Rate:"), cBaudrate);
  serial->addRow(Tr("Parity:"), cParity);
  serial->addRow(Tr("Stop Bit:"), cStopBit);

  cUseTcp = Named(new QCheckBox(Tr("Use TCP/IP"), this), "cUseTcp");
  auto* tcpBox = new QGroupBox(Tr("TCP/IP"), this);
  cIpEdit = Named(new TIpEdit(tcpBox), "cIpEdit");
  cDevPort = NumberEdit(tcpBox, "cDevPort");
  auto* tcp = new QFormLayout(tcpBox);
  tcp->addRow(Tr("Device IP:"), cIpEdit);
  tcp->addRow(Tr("Device Port:"), cDevPort);

  auto* deviceBox = new QGroupBox(Tr("Device"), this);
  cAddr = Named(new QSpinBox(deviceBox), "cAddr");
  // The spin box itself holds the address within 0 to 255: loading 300 would show 255. The address
  // is thus read as a number, not as text.
  cAddr->setRange(0, 255);
  cInterval = Named(new QComboBox(deviceBox), "cInterval");
  cInterval->setEditable(true);
  cInterval->setInsertPolicy(QComboBox::NoInsert);
  FillNumbers(cInterval, kComSetIntervals);
  cPeriod = NumberEdit(deviceBox, "cPeriod");
  cLivePollGap = PollGapEdit(deviceBox);
  cBreakAct = Named(new QComboBox(deviceBox), "cBreakAct");
  FillTexts(cBreakAct, kBreakActNames);
  auto* device = new QFormLayout(deviceBox);
  device->addRow(Tr("Device Address:"), cAddr);
  device->addRow(Tr("Interval (s):"), cInterval);
  device->addRow(Tr("Comm Cycle (s):"), cPeriod);
  device->addRow(Tr("Live Poll Gap (ms):"), cLivePollGap);
  device->addRow(Tr("Break Action:"), cBreakAct);

  connect(cUseTcp, &QCheckBox::toggled, this, [this] { UpdateView(); });

  auto* left = new QVBoxLayout;
  left->addWidget(serialBox);
  left->addWidget(cUseTcp);
  left->addWidget(tcpBox);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(deviceBox);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  auto* box = new QVBoxLayout(this);
  box->addLayout(columns);
  box->addLayout(OkCancelRow([this] {
    // SaveSettings has already shown the reason when it returns false, so the dialog simply stays
    // open.
    if (SaveSettings()) accept();
  }));
  LoadSettings();
}

void TComSet::LoadSettings() {
  // The values read are kept in FRead because the check on OK receives them along with the new
  // input.
  FRead = ReadComSet(AppIni(), FromQ(cIpEdit->Address()));
  cComName->setEditText(ToQ(FRead.Port));
  // With an editable box keep is not needed: the number becomes the edit text whether or not it is
  // listed. The same holds for the interval below.
  SelectNumber(cBaudrate, FRead.Baudrate, false);
  SelectIndex(cParity, FRead.Parity);
  SelectIndex(cStopBit, FRead.StopBit);
  SelectIndex(cBreakAct, FRead.BreakAct);
  cAddr->setValue(FRead.Address);
  SelectNumber(cInterval, FRead.Interval, false);
  cPeriod->setText(ToQ(PeriodText(FRead.Period)));
  cLivePollGap->setText(ToQ(PollGapText(FRead.LivePollGap)));
  cIpEdit->SetAddress(ToQ(FRead.DevHost));
  cDevPort->setText(QString::number(FRead.DevPort));
  cUseTcp->setChecked(FRead.UseTcp);
  // Needed even though the tick was just set, since an unchanged tick sends no toggled signal.
  UpdateView();
}

// CheckComSetInput receives the raw texts, the values last read and an output struct; only that
// output is written, and only after the check succeeds. False means the settings file was not
// touched.
bool TComSet::SaveSettings() {
  TComSetInput in;
  in.Port = FromQ(cComName->currentText());
  in.Baudrate = FromQ(cBaudrate->currentText());
  in.Parity = cParity->currentIndex();
  in.StopBit = cStopBit->currentIndex();
  in.Address = cAddr->value();
  in.BreakAct = cBreakAct->currentIndex();
  in.Period = FromQ(cPeriod->text());
  in.LivePollGap = FromQ(cLivePollGap->text());
  in.Interval = FromQ(cInterval->currentText());
  in.DevHost = FromQ(cIpEdit->Address());
  in.DevPort = FromQ(cDevPort->text());
  in.UseTcp = cUseTcp->isChecked();
  TComSetValues out;
  const TFieldCheck c = CheckComSetInput(in, FRead, out);
  // The port text is shown as the check left it, before ShowRefusal, because setting the text
  // would clear the selection made there.
  cComName->setEditText(ToQ(in.Port));
  if (!c.Ok) {
    ShowRefusal(c);
    return false;
  }
  WriteComSet(AppIni(), out);
  return true;
}

// Switches only the entry fields; the group boxes and their labels stay enabled here, unlike in
// the port dialog.
void TComSet::UpdateView() {
  const bool tcp = cUseTcp->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(cComName), static_cast<QWidget*>(cBaudrate), static_cast<QWidget*>(cParity),
                     static_cast<QWidget*>(cStopBit)})
    w->setEnabled(!tcp);
  cIpEdit->setEnabled(tcp);
  cDevPort->setEnabled(tcp);
}

// A refusal for a field without a case, such as the baud rate or the interval, shows its message
// but does not move the focus.
QWidget* TComSet::FieldWidget(TPortField aField) const {
  switch (aField) {
    case TPortField::ComName: return cComName;
    case TPortField::Period: return cPeriod;
    case TPortField::LivePollGap: return cLivePollGap;
    case TPortField::DevHost: return cIpEdit;
    case TPortField::DevPort: return cDevPort;
    default: return nullptr;
  }
}

}  // namespace qor::ui
