// The port, device and link dialogs and the tree panel's context menu: what OK
// stores, what Cancel leaves alone, the messages of refused input, and the tree
// edited through the menu, saved and loaded again.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <set>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "link/modbus_linker.h"
#include "link/rec_tree.h"
#include "test_support.h"
#include "ui/dialogs/port_dialogs.h"
#include "ui/dialogs/view_set_dialog.h"
#include "ui/views/dev_tree_form.h"
#include "ui/widgets/color_swatch.h"
#include "ui/widgets/view_helpers.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;
using test::Child;

namespace {

// The line edit is looked for first, so the combo box branch runs only when no line edit has that
// name. An editable combo box takes text that is not in its list. A fixed one selects the matching
// entry, and text it does not hold gives index -1, which leaves nothing selected.
void SetText(QWidget* w, const char* name, const QString& text) {
  if (auto* e = w->findChild<QLineEdit*>(name)) {
    e->setText(text);
    return;
  }
  auto* c = Child<QComboBox>(w, name);
  if (c->isEditable())
    c->setEditText(text);
  else
    c->setCurrentIndex(c->findText(text));
}

// Mirrors the lookup order of SetText, so both reach the same widget for a name. A combo box with
// nothing selected reads as an empty string.
QString Text(QWidget* w, const char* name) {
  if (auto* e = w->findChild<QLineEdit*>(name)) return e->text();
  return Child<QComboBox>(w, name)->currentText();
}

void ClickOk(QWidget* w) { Child<QPushButton>(w, "cOK")->click(); }

// The file is taken byte for byte, so a comparison also notices a changed key order or line
// ending, not only a changed value.
std::string FileText(const std::string& file) {
  const auto bytes = test::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Every key=value of one section.
std::map<std::string, std::string> Section(const char* section) {
  std::map<std::string, std::string> m;
  // The section's own key list drives the loop, so a key that should not be there ends up in the
  // map and makes a comparison with the expected map fail. The order in the file does not matter,
  // as the map sorts its keys.
  for (const std::string& key : AppIni().ReadSection(section)) m[key] = AppIni().ReadString(section, key, "");
  return m;
}

}  // namespace

// One object runs all the cases, so its members outlive a single case. The settings file is made
// new for each case by init(), while the recorded message boxes pile up over the whole run and are
// counted from a mark.
class PortDialogsTest : public QObject {
  Q_OBJECT
  test::TempDir dir_;
  // Stands in for the message boxes: it records each question asked and gives the answers pushed
  // beforehand. It must stay installed for as long as dialogs are used.
  TScriptedPrompts prompts_;
  std::string ini_;

  // The last message box: its text and whether it carried the warning icon.
  QString LastMessage(bool* warning = nullptr) const {
    // The list holds the whole run, so the text returned may come from an earlier case. A case
    // that expects no message has to check Asked() instead.
    const auto q = prompts_.Questions();
    if (q.empty()) return {};
    // The mask drops the button bits and keeps the icon field. That field holds one number, so it
    // is compared as a whole and not tested bit by bit.
    if (warning) *warning = (q.back().flags & 0xF0) == mbIconWarning;
    return QString::fromStdString(q.back().text);
  }
  // Message boxes since the case began.
  size_t Asked() const { return prompts_.Questions().size() - asked0_; }
  // Number of questions recorded when the current case began. Asked() subtracts it: with 5
  // recorded at the start and 6 now, it gives 1.
  size_t asked0_ = 0;

 private slots:
  // Runs once, before the first case. The language is fixed because the cases compare window
  // titles, list entries and messages with their English text.
  void initTestCase() {
    ApplyLanguage("en");
    SetUserPrompts(&prompts_);
    ini_ = dir_.File("qor.ini");
  }
  // Qt Test runs this before each case and before each data row. The old file is removed first, so
  // the settings are opened with nothing left from the previous case; a missing file does no harm,
  // as the result of the removal is ignored. Cases that need settings write the file afterwards,
  // before they build a dialog.
  void init() {
    std::remove(ini_.c_str());
    ResetAppIni(ini_);
    asked0_ = prompts_.Questions().size();
  }
  // The program holds a plain pointer to a member of this object, so it is taken back before the
  // object goes.
  void cleanupTestCase() { SetUserPrompts(nullptr); }

  // ---- TComSet ----

  void ComSetShowsTheSectionAndOkWritesExactlyItsKeys() {
    // Parity, StopBit and BreakAct are stored as list positions and shown as text: 2 is "Even", 1
    // is "1.5" and 3 is "Fill Min Value". LivePollGap is left out on purpose, to see its empty
    // field, and the section Other is there to show that OK leaves it alone.
    test::WriteFileBytes(ini_,
                         "[ComSet]\nPort=COM2\nBaudrate=19200\nParity=2\nStopBit=1\nAddress=7\nBreakAct=3\n"
                         "Period=2.5\nInterval=30\nDevHost=10.0.0.9\nDevPort=503\nUseTcp=0\nTimeout=2000\n"
                         "[Other]\nKey=1\n");
    TComSet dlg;
    QCOMPARE(dlg.windowTitle(), QString("Comm Setting"));
    QCOMPARE(Text(&dlg, "cComName"), QString("COM2"));
    QCOMPARE(Text(&dlg, "cBaudrate"), QString("19200"));
    QCOMPARE(Child<QComboBox>(&dlg, "cParity")->currentText(), QString("Even"));
    QCOMPARE(Child<QComboBox>(&dlg, "cStopBit")->currentText(), QString("1.5"));
    QCOMPARE(Child<QSpinBox>(&dlg, "cAddr")->value(), 7);
    QCOMPARE(Child<QComboBox>(&dlg, "cBreakAct")->currentText(), QString("Fill Min Value"));
    QCOMPARE(Text(&dlg, "cPeriod"), QString("2.5"));
    QCOMPARE(Text(&dlg, "cInterval"), QString("30"));
    QCOMPARE(Text(&dlg, "cIpEdit"), QString("10.0.0.9"));
    QCOMPARE(Text(&dlg, "cDevPort"), QString("503"));
    // Serial fields are on, the TCP fields off; the box turns them round.
    QVERIFY(Child<QComboBox>(&dlg, "cComName")->isEnabled());
    QVERIFY(!Child<QLineEdit>(&dlg, "cIpEdit")->isEnabled());
    Child<QCheckBox>(&dlg, "cUseTcp")->setChecked(true);
    QVERIFY(!Child<QComboBox>(&dlg, "cComName")->isEnabled());
    QVERIFY(!Child<QComboBox>(&dlg, "cBaudrate")->isEnabled());
    QVERIFY(Child<QLineEdit>(&dlg, "cIpEdit")->isEnabled());
    QVERIFY(Child<QLineEdit>(&dlg, "cDevPort")->isEnabled());

    // Blanks and small letters are typed on purpose: the name must be stored as COM5.
    SetText(&dlg, "cComName", " com5 ");
    SetText(&dlg, "cBaudrate", "38400");
    // The positions selected here are the numbers expected in the file: parity 1, stop bit 2 and,
    // below, break action 1.
    Child<QComboBox>(&dlg, "cParity")->setCurrentIndex(1);
    Child<QComboBox>(&dlg, "cStopBit")->setCurrentIndex(2);
    Child<QSpinBox>(&dlg, "cAddr")->setValue(12);
    Child<QComboBox>(&dlg, "cBreakAct")->setCurrentIndex(1);
    SetText(&dlg, "cPeriod", "0.5");
    SetText(&dlg, "cInterval", "60");
    SetText(&dlg, "cIpEdit", "192.168.1.20");
    SetText(&dlg, "cDevPort", "502");
    QCOMPARE(Text(&dlg, "cLivePollGap"), QString());  // the default
    SetText(&dlg, "cLivePollGap", "200");
    ClickOk(&dlg);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(Asked(), size_t(0));
    // The serial values are expected along with the TCP ones although UseTcp is 1, so switching
    // back later finds them. Timeout was not touched in the dialog and must keep its 2000.
    const std::map<std::string, std::string> expected = {
        {"Port", "COM5"},      {"Baudrate", "38400"}, {"Parity", "1"},
        {"StopBit", "2"},      {"Address", "12"},     {"BreakAct", "1"},
        {"Period", "0.5"},     {"Interval", "60"},    {"DevHost", "192.168.1.20"},
        {"DevPort", "502"},    {"UseTcp", "1"},       {"Timeout", "2000"},
        {"LivePollGap", "200"}};
    QVERIFY(Section("ComSet") == expected);
    QCOMPARE(AppIni().ReadString("Other", "Key", ""), std::string("1"));
  }

  void ComSetCancelAndRefusalsWriteNothing() {
    test::WriteFileBytes(ini_, "[ComSet]\nPort=COM1\n");
    // Taken before the first dialog opens. Both the cancelled dialog and the refused ones are
    // measured against this text.
    const std::string before = FileText(ini_);
    {
      TComSet dlg;
      QCOMPARE(Text(&dlg, "cPeriod"), QString("3.0"));  // the link's defaults
      QCOMPARE(Text(&dlg, "cInterval"), QString("1"));
      SetText(&dlg, "cComName", "COM9");
      // The file is not compared here; the first pass of the loop below does it, so a COM9 written
      // by Cancel would show up there.
      Child<QPushButton>(&dlg, "cCancel")->click();
      QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
    // An empty message stands for a refusal without a message box: the dialog just stays open. The
    // numbers lie outside their limits, 0.04 below 0.1 and 65536 one above 65535, while "x" is no
    // number at all and gets a message of its own.
    struct Case {
      const char* field;
      const char* text;
      bool tcp;
      const char* message;
    } cases[] = {
        {"cComName", "COMX", false, ""},
        {"cPeriod", "0.04", false, "Period out of range(0.1~25.5)!"},
        {"cPeriod", "x", false, "Period input error!"},
        {"cIpEdit", "192.168.1.", true, "IP address is invalid!"},
        {"cDevPort", "65536", true, "Port number out of range(1~65535)!"},
    };
    for (const Case& c : cases) {
      TComSet dlg;
      // The dialog has to be shown, because its still being visible after OK is what proves the
      // refusal.
      dlg.show();
      Child<QCheckBox>(&dlg, "cUseTcp")->setChecked(c.tcp);
      // A valid address goes in before the text under test, so that only the field named by the
      // row is wrong. For the cIpEdit row the next line overwrites it.
      SetText(&dlg, "cIpEdit", "192.168.1.20");
      SetText(&dlg, c.field, c.text);
      const size_t asked = Asked();
      ClickOk(&dlg);
      QVERIFY2(dlg.isVisible(), c.text);
      QCOMPARE(Asked(), asked + (*c.message ? 1 : 0));
      if (*c.message) QCOMPARE(LastMessage(), QString(c.message));
      // A widget has the focus only while its window is the active one. Where the platform does
      // not activate the window, the second half lets the check pass.
      QVERIFY(dlg.findChild<QWidget*>(c.field)->hasFocus() || !dlg.isActiveWindow());
      QCOMPARE(FileText(ini_), before);
    }
  }

  // A section without Interval and Period (a fresh settings file): the dialog shows
  // what the single-device link records with, so OK without a change keeps it so.
  void ComSetShowsTheValuesTheLinkUses() {
    test::WriteFileBytes(ini_, "[ComSet]\nPort=COM1\nAddress=3\n");
    TRecTree tree;
    tree.SetPortCls(TPortClass::Of<TSimpleLinker>());
    tree.setDeviceCls(dkQOR, TDeviceClass::Of<TQorDevice>());
    // The cast is unchecked and relies on the port class set above, so the two classes must be set
    // before the port is asked for.
    auto* link = static_cast<TSimpleLinker*>(tree.SinglePort());
    QVERIFY(link && link->Dev());
    link->LoadFromSect("ComSet");
    const int interval = link->Dev()->Interval();
    const double period = link->Period();
    QCOMPARE(interval, 1);
    QCOMPARE(period, 3.0);
    {
      TComSet dlg;
      QCOMPARE(Text(&dlg, "cInterval"), QString::number(interval));
      // The dialog shows the period with one decimal, so 3.0 must be turned into "3.0" here and
      // not into "3".
      QCOMPARE(Text(&dlg, "cPeriod"), QString::number(period, 'f', 1));
      ClickOk(&dlg);
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    // Loading again puts what OK wrote through the link's own reader. Equal numbers before and
    // after mean the dialog did not change how the device records.
    link->LoadFromSect("ComSet");
    QCOMPARE(link->Dev()->Interval(), interval);
    QCOMPARE(link->Period(), period);
    QCOMPARE(link->Dev()->Addr(), 3);
  }

  void SerialListHoldsTheMappedComNames() {
    // The key is the name offered in the list and the value is the system's device path.
    AppIni().WriteString("SerialPorts", "COM7", "/dev/ttyUSB3");
    TComSet dlg;
    QVERIFY(Child<QComboBox>(&dlg, "cComName")->findText("COM7") >= 0);
    QVERIFY(Child<QComboBox>(&dlg, "cComName")->isEditable());
  }

  // ---- TAddPort ----

  void NewPortStartsFromTheLastValuesAndOkStoresThem() {
    // Unlike in ComSet, Baudrate is a list position here: 6 is shown as 115200. The port itself
    // gets the rate, and the position is written back, as the checks at the end of this case show.
    test::WriteFileBytes(ini_,
                         "[PortLast]\nTimout=2000\nPeriod=2.5\nDelay=100\nUseTcp=1\nPort=COM5\nBaudrate=6\n"
                         "Parity=1\nStopBit=2\nDevHost=10.1.1.1\nDevPort=503\n");
    TRecTree tree;
    auto port = std::make_unique<TRecPort>(&tree);
    // The port is not in the tree yet; the tree serves for the proposed name and the checks
    // against other ports. The last argument tells a new port from an edited one: true fills the
    // fields from PortLast, false from the port.
    TAddPort dlg(tree, port.get(), true);
    QCOMPARE(dlg.windowTitle(), QString("Add Port"));
    QCOMPARE(Text(&dlg, "cName"), QString("P1"));
    QCOMPARE(Text(&dlg, "cTimeout"), QString("2000"));
    QCOMPARE(Text(&dlg, "cPeriod"), QString("2.5"));
    QCOMPARE(Text(&dlg, "cDelay"), QString("100"));
    QVERIFY(Child<QCheckBox>(&dlg, "cUseTcp")->isChecked());
    QCOMPARE(Text(&dlg, "cComName"), QString("COM5"));
    QCOMPARE(Text(&dlg, "cBaudrate"), QString("115200"));
    QCOMPARE(Child<QComboBox>(&dlg, "cParity")->currentIndex(), 1);
    QCOMPARE(Child<QComboBox>(&dlg, "cStopBit")->currentIndex(), 2);
    QCOMPARE(Text(&dlg, "cIpEdit"), QString("10.1.1.1"));
    QCOMPARE(Text(&dlg, "cDevPort"), QString("503"));
    QVERIFY(!Child<QComboBox>(&dlg, "cComName")->isEnabled());
    QVERIFY(Child<QLineEdit>(&dlg, "cIpEdit")->isEnabled());

    SetText(&dlg, "cName", " Line_A ");
    SetText(&dlg, "cDevPort", "8502");
    // Zero is a value of its own and must reach the port as 0, not be taken for an empty field.
    SetText(&dlg, "cLivePollGap", "0");
    ClickOk(&dlg);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(port->Name(), std::string("Line_A"));
    QCOMPARE(port->Timeout(), 2000);
    QCOMPARE(port->Period(), 2.5);
    QCOMPARE(port->Delay(), 100);
    QVERIFY(port->UseTcp());
    QCOMPARE(port->DevHost, std::string("10.1.1.1"));
    QCOMPARE(port->DevPort, 8502);
    QCOMPARE(port->ComName(), std::string("COM5"));
    QCOMPARE(port->Baudrate, 115200);
    QCOMPARE(port->Parity, 1);
    QCOMPARE(port->StopBit, 2);
    QCOMPARE(port->Caption(), std::string("Line_A[10.1.1.1:8502]"));
    QCOMPARE(port->LivePollGap(), 0);
    // The values entered are the next port's start.
    QCOMPARE(AppIni().ReadString("PortLast", "DevPort", ""), std::string("8502"));
    QCOMPARE(AppIni().ReadString("PortLast", "Baudrate", ""), std::string("6"));
    QCOMPARE(AppIni().ReadString("PortLast", "Timout", ""), std::string("2000"));
  }

  void EditedPortShowsItsOwnValuesAndCancelKeepsThem() {
    // These values differ from the port's own on purpose. If an edited port were filled from
    // PortLast, the timeout would read 2000 and not 1000, and the TCP box would be ticked.
    test::WriteFileBytes(ini_, "[PortLast]\nTimout=2000\nUseTcp=1\nDevHost=10.1.1.1\n");
    const std::string before = FileText(ini_);
    TRecTree tree;
    // The tree takes ownership; the pointer returned is good only while the port stays in the
    // tree.
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    port->SetComName("COM2");
    port->Baudrate = 4800;
    port->SetPeriod(0.25);
    TAddPort dlg(tree, port, false);
    QCOMPARE(dlg.windowTitle(), QString("Edit Port"));
    QCOMPARE(Text(&dlg, "cTimeout"), QString("1000"));
    QCOMPARE(Text(&dlg, "cPeriod"), QString("0.2"));  // "%.1f"
    QVERIFY(!Child<QCheckBox>(&dlg, "cUseTcp")->isChecked());
    QCOMPARE(Text(&dlg, "cComName"), QString("COM2"));
    QCOMPARE(Text(&dlg, "cBaudrate"), QString("4800"));
    SetText(&dlg, "cName", "Other");
    SetText(&dlg, "cTimeout", "500");
    Child<QCheckBox>(&dlg, "cUseTcp")->setChecked(true);
    Child<QPushButton>(&dlg, "cCancel")->click();
    QCOMPARE(port->Name(), std::string("P1"));
    QCOMPARE(port->Timeout(), 1000);
    QVERIFY(!port->UseTcp());
    // The field showed 0.2, so a Cancel that wrote the fields back would lose the second decimal.
    QCOMPARE(port->Period(), 0.25);
    QCOMPARE(FileText(ini_), before);
    QCOMPARE(Asked(), size_t(0));
  }

  // Each row names the field to spoil, its text, whether TCP is on, the message and whether that
  // carries the warning icon. An empty message means refused without a box. The values of a row
  // must follow the order of the columns.
  void PortRefusals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("warning");
    QTest::newRow("empty name") << "cName"
                                << "" << false << "Name is invalid!" << true;
    // D1 is a device of the test tree, not a port: the two kinds of node share one set of names.
    QTest::newRow("name used") << "cName"
                               << "D1" << false << "Name is used!" << true;
    QTest::newRow("timeout") << "cTimeout"
                             << "25501" << false << "Timeout out of range(100~25500)!" << false;
    QTest::newRow("period") << "cPeriod"
                            << "25.56" << false << "Period out of range(0.1~25.5)!" << false;
    QTest::newRow("delay") << "cDelay"
                           << "-1" << false << "Delay out of range(0~65535)!" << false;
    // P1 holds COM1, so the small letters also show that case is ignored in the comparison.
    QTest::newRow("COM used") << "cComName"
                              << "com1" << false << "COM name is Used!" << true;
    QTest::newRow("COMX") << "cComName"
                          << "COMX" << false << "" << false;
    QTest::newRow("malformed IP") << "cIpEdit"
                                  << "10.0.0" << true << "IP address is invalid!" << false;
    QTest::newRow("empty IP") << "cIpEdit"
                              << "" << true << "" << false;
    QTest::newRow("port number") << "cDevPort"
                                 << "99999" << true << "Port number out of range(1~65535)!" << false;
    QTest::newRow("IP and port used") << "cDevPort"
                                      << "502" << true << "IP Port is Used!" << true;
  }
  void PortRefusals() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, tcp);
    QFETCH(QString, message);
    QFETCH(bool, warning);
    TRecTree tree;
    // P1 on COM1, P2 on TCP 10.0.0.5:502 with a device D1.
    TRecPort* p1 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    p1->SetComName("COM1");
    TRecPort* p2 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    p2->SetUseTcp(true);
    // The port number is not set, so P2 keeps its default of 502, which the last row of the data
    // relies on.
    p2->DevHost = "10.0.0.5";
    tree.AddDevice(p2, std::make_unique<TRecDevice>(p2));
    auto port = std::make_unique<TRecPort>(&tree);
    TAddPort dlg(tree, port.get(), true);
    dlg.show();
    // All fields get acceptable values first and the row's text comes last, so a refusal can only
    // come from that field.
    SetText(&dlg, "cComName", "COM2");
    Child<QCheckBox>(&dlg, "cUseTcp")->setChecked(tcp);
    SetText(&dlg, "cIpEdit", "10.0.0.5");
    SetText(&dlg, "cDevPort", "503");
    SetText(&dlg, qPrintable(field), text);
    // A missing file counts as empty text, which is the usual state here because init() has
    // removed it.
    const std::string iniBefore = FileExists(ini_) ? FileText(ini_) : "";
    const size_t asked = Asked();
    ClickOk(&dlg);
    // The result of a dialog reads Rejected before it has been closed at all, so the result alone
    // proves little; the window must also still be open.
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(Asked(), asked + (message.isEmpty() ? 0 : 1));
    if (!message.isEmpty()) {
      bool warned = false;
      QCOMPARE(LastMessage(&warned), message);
      QCOMPARE(warned, warning);
    }
    // Nothing stored: the port keeps its defaults and "PortLast" is not written.
    QCOMPARE(port->Name(), std::string("P3"));
    QCOMPARE(port->ComName(), std::string());
    QCOMPARE(port->Timeout(), 1000);
    QCOMPARE(FileExists(ini_) ? FileText(ini_) : "", iniBefore);
  }

  void LeavingThePortNameChecksIt() {
    TRecTree tree;
    TRecPort* p1 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TAddPort dlg(tree, p1, false);
    // The blanks around the name are cut and the field is rewritten. The port's own name does not
    // count as used, but a blank inside a name, as in "P 1" below, makes it invalid.
    SetText(&dlg, "cName", "  P1 ");
    QVERIFY(dlg.NameExit());  // its own name
    QCOMPARE(Text(&dlg, "cName"), QString("P1"));
    QCOMPARE(Asked(), size_t(0));
    SetText(&dlg, "cName", "P 1");
    QVERIFY(!dlg.NameExit());
    QCOMPARE(LastMessage(), QString("Name is invalid!"));
  }

  // ---- TAddDevice ----

  void DeviceDialogStoresWhatOkChecked() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* d1 = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    d1->SetInterval(45);  // not in the list
    // The device knows its port but is not added to it, as for a device about to be created. Its
    // address is set to 2 because D1 holds 1, which the last refusal below needs.
    auto dev = std::make_unique<TRecDevice>(port);
    dev->SetAddr(2);
    {
      TAddDevice dlg(*port, d1);
      QCOMPARE(dlg.windowTitle(), QString("Add Device"));
      // Index -1 means nothing is selected, as the list has no 45. OK must then keep the device's
      // interval and not store an empty or zero one.
      QCOMPARE(Child<QComboBox>(&dlg, "cInterval")->currentIndex(), -1);
      QVERIFY(dlg.NameExit());  // unchanged name of the edited device: no warning
      ClickOk(&dlg);
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      QCOMPARE(d1->Interval(), 45);
      QCOMPARE(Asked(), size_t(0));
    }
    TAddDevice dlg(*port, dev.get());
    dlg.show();
    QCOMPARE(Text(&dlg, "cPortName"), QString("P1"));
    QVERIFY(Child<QLineEdit>(&dlg, "cPortName")->isReadOnly());
    QCOMPARE(Text(&dlg, "cName"), QString("D2"));
    QCOMPARE(Text(&dlg, "cAddr"), QString("2"));
    QCOMPARE(Text(&dlg, "cInterval"), QString("1"));

    struct Case {
      const char* name;
      const char* addr;
      const char* message;
    } refusals[] = {{"", "2", "Name is invalid!"},
                    {"D1", "2", "Name is used!"},
                    {"D2", "x", "Device Address error!"},
                    {"D2", "1", "Device Address has been used!"}};
    // Name and address are both set for each row, so nothing wrong is carried over from the row
    // before. The device is checked every time, because a valid name beside a bad address must not
    // be stored either.
    for (const Case& c : refusals) {
      SetText(&dlg, "cName", c.name);
      SetText(&dlg, "cAddr", c.addr);
      ClickOk(&dlg);
      QVERIFY2(dlg.isVisible(), c.message);
      QCOMPARE(LastMessage(), QString(c.message));
      QCOMPARE(dev->Name(), std::string("D2"));
      QCOMPARE(dev->Addr(), 2);
    }
    // Replaces the colour chooser, which would wait for a user. It has to be set before the swatch
    // is clicked.
    dlg.PickColorFn = [](TColor) { return TColor(0x0000FF00); };
    Child<TColorSwatch>(&dlg, "cColor")->click();
    SetText(&dlg, "cName", "Boiler");
    SetText(&dlg, "cAddr", "200");
    SetText(&dlg, "cInterval", "300");
    Child<QComboBox>(&dlg, "cBreakAct")->setCurrentIndex(2);
    Child<QCheckBox>(&dlg, "cDisabled")->setChecked(true);
    ClickOk(&dlg);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dev->Name(), std::string("Boiler"));
    QCOMPARE(dev->Addr(), 200);
    QCOMPARE(dev->Interval(), 300);
    QCOMPARE(dev->BreakAct(), 2);
    QCOMPARE(dev->BackColor(), TColor(0x0000FF00));
    QCOMPARE(dev->State(), dsDisabled);
    QCOMPARE(dev->Notice(), std::string("Device Disabled."));
  }

  void DeviceDialogCancelChangesNothing() {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* d1 = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    TAddDevice dlg(*port, d1);
    SetText(&dlg, "cName", "X");
    SetText(&dlg, "cAddr", "9");
    Child<QCheckBox>(&dlg, "cDisabled")->setChecked(true);
    Child<QPushButton>(&dlg, "cCancel")->click();
    QCOMPARE(d1->Name(), std::string("D1"));
    QCOMPARE(d1->Addr(), 1);
    QCOMPARE(d1->State(), dsOffline);
  }

  // ---- the tree panel ----

  void ContextMenuFollowsTheFocusedNodeAndTheOnlineState() {
    TRecTree tree;
    TDevTreeForm form(&tree);
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
    const char* all[] = {"miAddPort",    "miEditPort",  "miDelPort",   "miAddDevice",
                         "miEditDevice", "miDelDevice", "miUnfoldAll", "miFoldAll"};
    // Sets the online state, builds a new menu for the focused node and returns the names of the
    // visible and of the enabled items, in that order.
    auto shown = [&](bool online) {
      // The qualified name calls the version of TRecNode itself and bypasses an override, so just
      // the state changes.
      tree.TRecNode::SetActive(online);
      std::unique_ptr<QMenu> menu = form.BuildContextMenu();
      std::set<std::string> visible, enabled;
      for (const char* n : all) {
        QAction* a = menu->findChild<QAction*>(n);
        // The test macros return without a value when they fail, which does not compile in a
        // lambda that returns a pair; hence the hard stop.
        if (!a) qFatal("no item %s", n);
        if (a->isVisible()) visible.insert(n);
        if (a->isEnabled()) enabled.insert(n);
      }
      return std::pair{visible, enabled};
    };
    using S = std::set<std::string>;
    form.SetFocusNode(nullptr);
    QCOMPARE(shown(false).first, (S{"miAddPort", "miUnfoldAll", "miFoldAll"}));
    form.SetFocusNode(port);
    QCOMPARE(form.FocusNode(), static_cast<TRecNode*>(port));
    QCOMPARE(shown(false).first,
             (S{"miAddPort", "miEditPort", "miDelPort", "miAddDevice", "miUnfoldAll", "miFoldAll"}));
    form.SetFocusNode(dev);
    QCOMPARE(shown(false).first, (S{"miAddPort", "miEditDevice", "miDelDevice", "miUnfoldAll", "miFoldAll"}));
    // Offline every shown item is enabled (hidden actions count as disabled).
    QCOMPARE(shown(false).second, shown(false).first);
    // Online: the six add, edit and delete items are disabled.
    QCOMPARE(shown(true).second, (S{"miUnfoldAll", "miFoldAll"}));
    form.SetFocusNode(port);
    QCOMPARE(shown(true).second, (S{"miUnfoldAll", "miFoldAll"}));
    tree.TRecNode::SetActive(false);
  }

  // NOLINTNEXTLINE(readability-function-size): one scenario, the tree edited, saved and loaded back
  void TreeEditedThroughTheMenuIsSavedAndLoadedAlike() {
    const std::string file = dir_.File("QorTree.xml");
    TRecTree tree;
    TDevTreeForm form(&tree);
    std::function<void(QDialog&)> fill;
    // Takes the place of running the dialog modally: the current fill step acts on it, then OK is
    // clicked and the result returned. The lambda refers to fill by reference, so assigning fill
    // changes the next dialog. It must hold a function before a click, as calling an empty one
    // throws.
    form.ExecDialog = [&](QDialog& d) {
      fill(d);
      ClickOk(&d);
      return d.result();
    };

    // Add Port, filled as a TCP port.
    fill = [](QDialog& d) {
      Child<QCheckBox>(&d, "cUseTcp")->setChecked(true);
      SetText(&d, "cIpEdit", "127.0.0.1");
      SetText(&d, "cDevPort", "1502");
    };
    form.AddPortClick();
    QCOMPARE(tree.Count(), 1);
    QVERIFY(tree.Modified());
    TRecPort* p1 = tree.Port(0);
    QCOMPARE(p1->Caption(), std::string("P1[127.0.0.1:1502]"));
    QCOMPARE(form.topLevelItemCount(), 1);
    QCOMPARE(form.FocusNode(), static_cast<TRecNode*>(p1));

    // A cancelled Add Port adds nothing.
    form.ExecDialog = [](QDialog& d) {
      Child<QPushButton>(&d, "cCancel")->click();
      return d.result();
    };
    // The flag is cleared before a step so that the check after it speaks for that step alone. The
    // same is done before the later edits and deletions.
    tree.SetModified(false);
    form.AddPortClick();
    QCOMPARE(tree.Count(), 1);
    QVERIFY(!tree.Modified());
    form.ExecDialog = [&](QDialog& d) {
      fill(d);
      ClickOk(&d);
      return d.result();
    };

    // A serial port; its dialog starts from the TCP values just entered.
    fill = [](QDialog& d) {
      QCOMPARE(Text(&d, "cDevPort"), QString("1502"));
      Child<QCheckBox>(&d, "cUseTcp")->setChecked(false);
      SetText(&d, "cComName", "/dev/ttyUSB0");
      SetText(&d, "cBaudrate", "19200");
      Child<QComboBox>(&d, "cParity")->setCurrentIndex(2);
    };
    form.AddPortClick();
    QCOMPARE(tree.Count(), 2);
    TRecPort* p2 = tree.Port(1);
    // The parity chosen as position 2 appears as E in the caption of a serial port, where a TCP
    // port shows its host and number.
    QCOMPARE(p2->Caption(), std::string("P2[/dev/ttyUSB0, 19200, E, 8, 1]"));

    // Two devices on P1 (the second is offered the next free address), one on P2.
    form.SetFocusNode(p1);
    fill = [](QDialog& d) { QCOMPARE(Text(&d, "cAddr"), QString("1")); };
    form.AddDeviceClick();
    fill = [](QDialog& d) {
      QCOMPARE(Text(&d, "cAddr"), QString("2"));
      SetText(&d, "cName", "Boiler");
      SetText(&d, "cInterval", "15");
      Child<QCheckBox>(&d, "cDisabled")->setChecked(true);
    };
    // The focus is put on P1 again, so the target of the second device does not depend on where
    // the first one left it.
    form.SetFocusNode(p1);
    form.AddDeviceClick();
    QCOMPARE(p1->Count(), 2);
    QCOMPARE(p1->Device(1)->Caption(), std::string("Boiler[2]"));
    QCOMPARE(form.topLevelItem(0)->childCount(), 2);
    QVERIFY(form.topLevelItem(0)->isExpanded());
    form.SetFocusNode(p2);
    fill = [](QDialog& d) { SetText(&d, "cAddr", "9"); };
    form.AddDeviceClick();

    // Edit Port and Edit Device mark the tree modified.
    tree.SetModified(false);
    form.SetFocusNode(p2);
    fill = [](QDialog& d) {
      QCOMPARE(d.windowTitle(), QString("Edit Port"));
      SetText(&d, "cName", "Line2");
      SetText(&d, "cTimeout", "800");
    };
    form.EditPortClick();
    QVERIFY(tree.Modified());
    QCOMPARE(p2->Name(), std::string("Line2"));
    tree.SetModified(false);
    form.SetFocusNode(p1->Device(0));
    // Address 5 is free on P1, where Boiler holds 2.
    fill = [](QDialog& d) { SetText(&d, "cAddr", "5"); };
    form.EditDeviceClick();
    QVERIFY(tree.Modified());
    QCOMPARE(p1->Device(0)->Addr(), 5);

    // Delete Device asks nothing; Delete Port asks, and No keeps it.
    tree.SetModified(false);
    const size_t asked = Asked();
    form.SetFocusNode(p2->Device(0));
    form.DeleteDeviceClick();
    QCOMPARE(p2->Count(), 0);
    QVERIFY(tree.Modified());
    QCOMPARE(Asked(), asked);
    form.SetFocusNode(p2);
    // The answer must be waiting before the click, because the question is asked and answered
    // inside it.
    prompts_.PushAnswer(idNo);
    form.DeletePortClick();
    QCOMPARE(LastMessage(), QString("Are you sure you want to delete port and all associated devices?"));
    QCOMPARE(tree.Count(), 2);
    prompts_.PushAnswer(idYes);
    tree.SetModified(false);
    // The tree owned the port, so p2 is not used after this line.
    form.DeletePortClick();
    QCOMPARE(tree.Count(), 1);
    QCOMPARE(form.topLevelItemCount(), 1);
    QVERIFY(tree.Modified());
    form.SetFocusNode(p1);
    // Does nothing but must be callable; OK is then clicked on the fields as the dialog offers
    // them. The serial name is free again because the port that held it has been deleted.
    fill = [](QDialog&) {};
    form.AddPortClick();  // P2 again, from the last values

    tree.SaveToFile(file);
    const std::string saved = FileText(file);
    TRecTree loaded;
    // The form is attached while the tree is still empty, so the two top items counted below show
    // that it follows a load.
    TDevTreeForm loadedForm(&loaded);
    loaded.LoadFromFile(file);
    QVERIFY(!loaded.Modified());
    // A failed comparison leaves the case, so the loops below never ask the loaded tree for a port
    // or device it does not have.
    QCOMPARE(loaded.Count(), tree.Count());
    for (int i = 0; i < tree.Count(); ++i) {
      QCOMPARE(loaded.Port(i)->Caption(), tree.Port(i)->Caption());
      QCOMPARE(loaded.Port(i)->Count(), tree.Port(i)->Count());
      for (int j = 0; j < tree.Port(i)->Count(); ++j) {
        QCOMPARE(loaded.Port(i)->Device(j)->Caption(), tree.Port(i)->Device(j)->Caption());
        QCOMPARE(loaded.Port(i)->Device(j)->State(), tree.Port(i)->Device(j)->State());
        QCOMPARE(loaded.Port(i)->Device(j)->Interval(), tree.Port(i)->Device(j)->Interval());
      }
    }
    QCOMPARE(loadedForm.topLevelItemCount(), 2);
    // Saving the loaded tree and comparing the text also covers values the loop does not look at:
    // one that was written but not read back would change the file.
    loaded.SaveToFile(file);
    QCOMPARE(FileText(file), saved);
  }
};

// Provides the main function with a QApplication, which the widgets need. The moc output is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(PortDialogsTest)
#include "port_dialogs_test.moc"
