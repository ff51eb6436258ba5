// The dialogs that edit the device tree and the link: the port dialog (TAddPort),
// the device dialog (TAddDevice) and the link settings of single-device operation
// (TComSet, section "ComSet"). Each collects its fields into an input record of
// link/port_settings.h, whose checks decide; the dialog shows the refusal, selects
// the field and stays open.
#pragma once

#include <QDialog>
#include <functional>

#include "link/port_settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qor::ui {

class TColorSwatch;
class TIpEdit;

// An editable list of the serial lines this machine has (device paths, then the
// COM names mapped in section "SerialPorts"); any typed name is kept.
void FillSerialPortList(QComboBox* aBox);

// Shared by the three dialogs: a refused input's message and the focus on its
// field, the OK and Cancel buttons, and the check of a name field when it is left.
class TPortDialogBase : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;

 protected:
  void ShowRefusal(const TFieldCheck& aCheck);
  virtual QWidget* FieldWidget(TPortField aField) const = 0;
  // cOK ("OK", the default button, runs `onOk`) and cCancel ("Cancel", rejects) in
  // their row at the right.
  QHBoxLayout* OkCancelRow(std::function<void()> onOk);
  // `aName` is checked by NameExit when the focus leaves it for another field.
  void CheckNameOnLeave(QLineEdit* aName);
  // Leaving the name field: trimmed and checked; true when accepted.
  virtual bool NameExit() { return true; }
  bool eventFilter(QObject* watched, QEvent* event) override;

  QPushButton* cOK = nullptr;
  QPushButton* cCancel = nullptr;

 private:
  QLineEdit* FNameField = nullptr;
};

class TAddPort : public TPortDialogBase {
  Q_OBJECT
 public:
  // aPort is the port edited, or a new port not yet in the tree (aNew): a new
  // port is offered the values last entered (section "PortLast").
  TAddPort(TRecTree& aTree, TRecPort* aPort, bool aNew, QWidget* parent = nullptr);

  void LoadSettings(TRecPort* aPort);
  // Stores the dialog's (checked) values into the port.
  void SaveSettings(TRecPort* aPort);
  void LoadLast(const char* aSect);
  void SaveLast(const char* aSect);
  void UpdateView();
  bool NameExit() override;
  // OK: every check, then the port and "PortLast" written and the dialog closed.
  bool OkClick();

  TPortInput Collect() const;
  void Show(const TPortInput& aIn);

 protected:
  QWidget* FieldWidget(TPortField aField) const override;

 private:
  TRecTree& FTree;
  TRecPort* FPort;
  QLineEdit* cName = nullptr;
  QLineEdit* cTimeout = nullptr;
  QLineEdit* cPeriod = nullptr;
  QLineEdit* cDelay = nullptr;
  QLineEdit* cLivePollGap = nullptr;
  QCheckBox* cUseTcp = nullptr;
  QGroupBox* cSerial = nullptr;
  QComboBox* cComName = nullptr;
  QComboBox* cBaudrate = nullptr;
  QComboBox* cParity = nullptr;
  QComboBox* cStopBit = nullptr;
  QGroupBox* cTcp = nullptr;
  QLabel* cIpLabel = nullptr;
  TIpEdit* cIpEdit = nullptr;
  QLabel* cDevPortLabel = nullptr;
  QLineEdit* cDevPort = nullptr;
};

class TAddDevice : public TPortDialogBase {
  Q_OBJECT
 public:
  // aDev is the device edited or a new device of aPort not yet added.
  TAddDevice(TRecPort& aPort, TRecDevice* aDev, QWidget* parent = nullptr);

  void LoadSettings(TRecDevice* aDev);
  // True when the values passed their checks and were stored.
  bool SaveSettings(TRecDevice* aDev);
  void UpdateView();
  bool NameExit() override;
  bool OkClick();

  TDeviceInput Collect() const;
  // The colour picker (the system colour dialog; tests replace it).
  std::function<TColor(TColor)> PickColorFn;

 protected:
  QWidget* FieldWidget(TPortField aField) const override;

 private:
  TRecPort& FPort;
  TRecDevice* FDev;
  QLineEdit* cPortName = nullptr;
  QLineEdit* cName = nullptr;
  QLineEdit* cAddr = nullptr;
  QComboBox* cInterval = nullptr;
  QComboBox* cBreakAct = nullptr;
  TColorSwatch* cColor = nullptr;
  QCheckBox* cDisabled = nullptr;
};

class TComSet : public TPortDialogBase {
  Q_OBJECT
 public:
  explicit TComSet(QWidget* parent = nullptr);

  void LoadSettings();
  // Checks the fields and writes section "ComSet"; false (dialog stays) when refused.
  bool SaveSettings();
  void UpdateView();

 protected:
  QWidget* FieldWidget(TPortField aField) const override;

 private:
  TComSetValues FRead;  // the values last read: defaults for texts that do not parse
  QComboBox* cComName = nullptr;
  QComboBox* cBaudrate = nullptr;
  QComboBox* cParity = nullptr;
  QComboBox* cStopBit = nullptr;
  QComboBox* cBreakAct = nullptr;
  QSpinBox* cAddr = nullptr;
  QComboBox* cInterval = nullptr;
  QLineEdit* cPeriod = nullptr;
  QLineEdit* cLivePollGap = nullptr;
  TIpEdit* cIpEdit = nullptr;
  QLineEdit* cDevPort = nullptr;
  QCheckBox* cUseTcp = nullptr;
};

}  // namespace qor::ui
