// The checks of the port, device and link dialogs, and the serial line list.
#include "link/port_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/app_log.h"
#include "core/ini_file.h"
#include "link/serial_port.h"
#include "test_support.h"

using namespace qor;
using namespace qor::test;

namespace {

// A tree of two ports: P1 on TCP 10.0.0.5:502 with devices D1[1] and D2[7], and
// P2 on COM3 with device D1[1].
class PortSettingsTest : public ::testing::Test {
 protected:
  // The ini is redirected to the temp folder before anything else, because COM names are resolved
  // through the "SerialPorts" section of AppIni and a machine's own entries would change the
  // results. P1 and P2 are not named here: AddPort supplies those names, and the tables below rely
  // on them.
  void SetUp() override {
    ResetAppIni(dir_.File("qor.ini"));
    p1_ = tree_.AddPort(std::make_unique<TRecPort>(&tree_));
    p1_->SetUseTcp(true);
    p1_->DevHost = "10.0.0.5";
    p1_->DevPort = 502;
    AddDev(p1_, "D1", 1);
    AddDev(p1_, "D2", 7);
    p2_ = tree_.AddPort(std::make_unique<TRecPort>(&tree_));
    p2_->SetComName("COM3");
    AddDev(p2_, "D1", 1);
  }
  // The port and the device's parent must be the same object, as AddDevice refuses a device built
  // for another port. The tree takes the device over; the returned pointer is only borrowed.
  // SetName replaces the name AddDevice gave.
  TRecDevice* AddDev(TRecPort* port, const std::string& name, int addr) {
    TRecDevice* d = tree_.AddDevice(port, std::make_unique<TRecDevice>(port));
    d->SetName(name);
    d->SetAddr(addr);
    return d;
  }
  // A valid serial port input, to be spoiled one field at a time.
  static TPortInput SerialInput() {
    // Every value must pass against the fixture's tree, so that a refusal can only come from the
    // spoiled field: P9 is no port or device name, and COM1 is free since P2 holds COM3. DevPort
    // is already valid, which leaves a TCP case to supply the host and whatever it wants to break.
    TPortInput in;
    in.Name = "P9";
    in.Timeout = "1000";
    in.Period = "1.0";
    in.Delay = "500";
    in.ComName = "COM1";
    in.DevHost = "";
    in.DevPort = "502";
    return in;
  }

  // Declared before the tree, so the folder with the ini outlives it: members are destroyed in
  // reverse order.
  TempDir dir_;
  TRecTree tree_;
  // Borrowed from tree_, valid as long as the test deletes no port.
  TRecPort* p1_ = nullptr;
  TRecPort* p2_ = nullptr;
};

// One row is one fault. The spoil member is a plain function pointer, so the lambdas in the table
// can't capture anything.
struct PortCase {
  const char* title;
  void (*spoil)(TPortInput&);
  const char* message;  // "" : only the focus moves
  TPortField field;
  bool warning;
};

// Limits are probed just outside the range: 99 and 25501 for the timeout, 65536 for the delay. The
// period is judged after rounding to tenths, so 0.04 becomes 0 and 25.56 becomes 25.6, or 256
// tenths, one above the limit of 255. D2 is a device of P1, which shows that a port can't take a
// device's name either. With no ini entry COM3 means /dev/ttyS2, so the device path collides with
// P2 just as "com3" does.
const PortCase kPortCases[] = {
    {"empty name", [](TPortInput& in) { in.Name = "  "; }, "Name is invalid!", TPortField::Name, true},
    {"name with a digit first", [](TPortInput& in) { in.Name = "9P"; }, "Name is invalid!", TPortField::Name, true},
    {"name of a device", [](TPortInput& in) { in.Name = "D2"; }, "Name is used!", TPortField::Name, true},
    {"timeout text", [](TPortInput& in) { in.Timeout = "1s"; }, "Timeout input error!", TPortField::Timeout, false},
    {"timeout low", [](TPortInput& in) { in.Timeout = "99"; }, "Timeout out of range(100~25500)!", TPortField::Timeout,
     false},
    {"timeout high", [](TPortInput& in) { in.Timeout = "25501"; }, "Timeout out of range(100~25500)!",
     TPortField::Timeout, false},
    {"period text", [](TPortInput& in) { in.Period = "fast"; }, "Period input error!", TPortField::Period, false},
    {"period rounds to 0", [](TPortInput& in) { in.Period = "0.04"; }, "Period out of range(0.1~25.5)!",
     TPortField::Period, false},
    {"period rounds to 256", [](TPortInput& in) { in.Period = "25.56"; }, "Period out of range(0.1~25.5)!",
     TPortField::Period, false},
    {"delay text", [](TPortInput& in) { in.Delay = "x"; }, "Delay input error!", TPortField::Delay, false},
    {"delay high", [](TPortInput& in) { in.Delay = "65536"; }, "Delay out of range(0~65535)!", TPortField::Delay,
     false},
    {"poll gap text", [](TPortInput& in) { in.LivePollGap = "fast"; }, "Live poll gap input error(empty or 0~3600000)!",
     TPortField::LivePollGap, false},
    {"negative poll gap", [](TPortInput& in) { in.LivePollGap = "-5"; },
     "Live poll gap input error(empty or 0~3600000)!", TPortField::LivePollGap, false},
    {"COMX", [](TPortInput& in) { in.ComName = "COMX"; }, "", TPortField::ComName, false},
    {"COM0", [](TPortInput& in) { in.ComName = "COM0"; }, "", TPortField::ComName, false},
    {"COM of another port", [](TPortInput& in) { in.ComName = "com3"; }, "COM name is Used!", TPortField::ComName,
     true},
    {"device path of another port's COM", [](TPortInput& in) { in.ComName = "/dev/ttyS2"; }, "COM name is Used!",
     TPortField::ComName, true},
    {"TCP without address",
     [](TPortInput& in) {
       // The host is only looked at with TCP on; with it off the same input would pass as a serial
       // port. A missing host moves the focus without a message, while a malformed one is
       // reported.
       in.UseTcp = true;
       in.DevHost = "";
     },
     "", TPortField::DevHost, false},
    {"TCP with a malformed address",
     [](TPortInput& in) {
       in.UseTcp = true;
       // The trailing dot leaves an empty fourth part.
       in.DevHost = "10.0.0.";
     },
     "IP address is invalid!", TPortField::DevHost, false},
    {"TCP port 0",
     [](TPortInput& in) {
       in.UseTcp = true;
       // No port of the tree uses this address, so the port number is the only fault left to find.
       in.DevHost = "10.0.0.6";
       in.DevPort = "0";
     },
     "Port number out of range(1~65535)!", TPortField::DevPort, false},
    {"TCP port 65536",
     [](TPortInput& in) {
       in.UseTcp = true;
       in.DevHost = "10.0.0.6";
       in.DevPort = "65536";
     },
     "Port number out of range(1~65535)!", TPortField::DevPort, false},
    {"TCP address and port of another port",
     [](TPortInput& in) {
       // The pair is what collides, not the host alone: the same host with port 503 is accepted in
       // the next test. The focus goes to the host field although both fields take part.
       in.UseTcp = true;
       in.DevHost = "10.0.0.5";
       in.DevPort = "502";
     },
     "IP Port is Used!", TPortField::DevHost, true},
};

TEST_F(PortSettingsTest, PortInputIsRefusedWithTheMessageOfItsFirstFault) {
  for (const PortCase& c : kPortCases) {
    SCOPED_TRACE(c.title);
    // Built anew for each row, because the check gets the input to rewrite and the spoiled field
    // would otherwise carry over into the next row.
    TPortInput in = SerialInput();
    c.spoil(in);
    // The null port means that a new one is being entered, so all ports of the tree count as
    // others.
    const TFieldCheck r = CheckPortInput(tree_, nullptr, in);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Field, c.field);
    EXPECT_EQ(r.Warning, c.warning);
  }
}

// The first half only asks whether unusual but valid spellings pass. The second follows one input
// through check, store and read back, relying on the check to leave its trimmed and normalised
// text in the input for StorePortInput.
TEST_F(PortSettingsTest, PortInputAcceptedIsTrimmedAndStored) {
  struct Ok {
    const char* title;
    void (*edit)(TPortInput&);
  } oks[] = {
      {"COM typed in lower case with blanks", [](TPortInput& in) { in.ComName = "  com7 "; }},
      {"device path", [](TPortInput& in) { in.ComName = "/dev/ttyUSB0"; }},
      {"device name below /dev", [](TPortInput& in) { in.ComName = "ttyACM0"; }},
      {"period 25.54 rounds to 25.5", [](TPortInput& in) { in.Period = "25.54"; }},
      {"same host on another TCP port",
       [](TPortInput& in) {
         in.UseTcp = true;
         // The blanks must be gone before the address is parsed, since IsIPv4 itself refuses a
         // trailing blank.
         in.DevHost = " 10.0.0.5 ";
         in.DevPort = "503";
       }},
      // A serial port keeps whatever the hidden TCP fields hold.
      {"COM1 with a busy TCP address", [](TPortInput& in) { in.DevHost = "10.0.0.5"; }},
  };
  for (const Ok& c : oks) {
    SCOPED_TRACE(c.title);
    TPortInput in = SerialInput();
    c.edit(in);
    EXPECT_TRUE(CheckPortInput(tree_, nullptr, in).Ok);
  }

  TPortInput in = SerialInput();
  in.Name = " Boiler_2 ";
  in.ComName = " com7";
  in.Timeout = "2500";
  in.Period = "2.5";
  in.Delay = "0";
  in.Baudrate = 19200;
  in.Parity = 2;
  in.StopBit = 1;
  in.LivePollGap = " 250 ";
  // Fatal on failure, as the lines below read what the check wrote back: " com7" has become "COM7"
  // and " Boiler_2 " has lost its blanks.
  ASSERT_TRUE(CheckPortInput(tree_, nullptr, in).Ok);
  EXPECT_EQ(in.Name, "Boiler_2");
  EXPECT_EQ(in.ComName, "COM7");
  // This port is never added to the tree. That is why the second check below can again pass a null
  // port with the same name and COM line without meeting a collision.
  TRecPort port(&tree_);
  StorePortInput(in, port);
  EXPECT_EQ(port.Name(), "Boiler_2");
  EXPECT_EQ(port.ComName(), "COM7");
  EXPECT_EQ(port.Timeout(), 2500);
  EXPECT_DOUBLE_EQ(port.Period(), 2.5);
  EXPECT_EQ(port.Delay(), 0);
  EXPECT_EQ(port.LivePollGap(), 250);
  EXPECT_EQ(PortInputOf(port).LivePollGap, "250");
  // Emptied, the port goes back to the default gap.
  in.LivePollGap = "";
  // The input still holds the normalised values of the first pass, so this also shows that checked
  // text passes the check again.
  ASSERT_TRUE(CheckPortInput(tree_, nullptr, in).Ok);
  StorePortInput(in, port);
  EXPECT_EQ(port.LivePollGap(), TRecPort::kLivePollGapDefault);
  EXPECT_EQ(PortInputOf(port).LivePollGap, "");
  EXPECT_EQ(port.Baudrate, 19200);
  EXPECT_EQ(port.Parity, 2);
  EXPECT_EQ(port.StopBit, 1);
  EXPECT_FALSE(port.UseTcp());
  // Parity 2 is shown as E and stop bit 1 as 1.5: the stored numbers are list positions, not the
  // values themselves.
  EXPECT_EQ(port.GetCaption(), "Boiler_2[COM7, 19200, E, 8, 1.5]");
}

TEST_F(PortSettingsTest, AnEditedPortDoesNotCollideWithItself) {
  // P1 keeps its own name, address and port.
  TPortInput in = PortInputOf(*p1_);
  // The dialog text keeps one decimal, unlike the tree file, where the same period is written as
  // "1".
  EXPECT_EQ(in.Period, "1.0");
  EXPECT_TRUE(CheckPortInput(tree_, p1_, in).Ok);
  std::string name = "P1";
  EXPECT_TRUE(CheckPortName(tree_, p1_, name).Ok);
  // but not another port's.
  name = "P2";
  EXPECT_EQ(CheckPortName(tree_, p1_, name).Message, "Name is used!");
  TPortInput serial = PortInputOf(*p2_);
  serial.ComName = "COM3";
  EXPECT_TRUE(CheckPortInput(tree_, p2_, serial).Ok);
}

// Two names are the same line when they resolve to the same device path. Without an ini entry COMn
// is /dev/ttyS(n-1), so COM3 is ttyS2 and not ttyS3.
TEST_F(PortSettingsTest, ComNamesMapLikeTheLinkOpensThem) {
  EXPECT_TRUE(SameSerialLine("COM3", "/dev/ttyS2"));
  EXPECT_FALSE(SameSerialLine("COM3", "/dev/ttyS3"));
  // An entry replaces the default mapping instead of adding to it: afterwards COM3 no longer
  // matches /dev/ttyS2. A bare "ttyUSB0" is taken as lying below /dev.
  AppIni().WriteString("SerialPorts", "COM3", "/dev/ttyUSB0");
  EXPECT_TRUE(SameSerialLine("COM3", "/dev/ttyUSB0"));
  EXPECT_TRUE(SameSerialLine("COM3", "ttyUSB0"));
  EXPECT_FALSE(SameSerialLine("COM3", "/dev/ttyS2"));
  // An empty name is no line at all, so it doesn't match here.
  EXPECT_FALSE(SameSerialLine("", "/dev/ttyS2"));
}

TEST_F(PortSettingsTest, DeviceInputChecksNameAndAddressOnItsPortOnly) {
  struct Case {
    const char* title;
    const char* name;
    const char* addr;
    // The device being edited, or null for a new one; it is left out when names and addresses are
    // compared.
    const TRecDevice* self;
    const char* message;
    TPortField field;
  };
  TRecDevice* d1 = p1_->Device(0);
  // Addresses run from 0 to 255, with -1 and 256 refused as the neighbours outside. The unchanged
  // D1 with address 1 passes although P2 has a device with the same name and address, which shows
  // that only the given port is searched.
  const Case cases[] = {
      {"empty name", "", "3", nullptr, "Name is invalid!", TPortField::Name},
      {"name of a device of the port", "D2", "3", nullptr, "Name is used!", TPortField::Name},
      {"address text", "D3", "one", nullptr, "Device Address error!", TPortField::Addr},
      {"negative address", "D3", "-1", nullptr, "Device Address error!", TPortField::Addr},
      {"address beyond a byte", "D3", "256", nullptr, "Device Address error!", TPortField::Addr},
      {"address of a device of the port", "D3", "7", nullptr, "Device Address has been used!", TPortField::Addr},
      {"edited device taking another's address", "D1", "7", d1, "Device Address has been used!", TPortField::Addr},
      {"edited device unchanged", "D1", "1", d1, "", TPortField::None},
      {"free name, address 0 with blanks", "D3", " 0 ", nullptr, "", TPortField::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TDeviceInput in;
    in.Name = c.name;
    in.Addr = c.addr;
    const TFieldCheck r = CheckDeviceInput(*p1_, c.self, in);
    // An empty message stands for acceptance here, because each refusal in this table has a text.
    // That doesn't hold for the port table, where a bad COM name is refused silently.
    EXPECT_EQ(r.Ok, *c.message == 0);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Field, c.field);
    // Only the port dialog warns about a used name.
    EXPECT_EQ(r.Warning, std::string(c.message) == "Name is invalid!");
  }
}

TEST_F(PortSettingsTest, StoredDeviceInputSetsTheStateAndKeepsAnUnlistedInterval) {
  // Not added to the port; it only needs P1 as its parent.
  TRecDevice dev(p1_);
  TDeviceInput in;
  in.Name = "Boiler";
  in.Addr = "12";
  in.Interval = "";  // the device's interval was not in the list
  in.BreakAct = 4;
  in.BackColor = 0x00FF8000;
  in.Disabled = true;
  // Set before the store, so that 7 can only survive if the empty interval text leaves the
  // device's value alone.
  dev.SetInterval(7);
  StoreDeviceInput(in, dev);
  EXPECT_EQ(dev.Name(), "Boiler");
  EXPECT_EQ(dev.Addr(), 12);
  EXPECT_EQ(dev.Interval(), 7);
  EXPECT_EQ(dev.BreakAct(), 4);
  EXPECT_EQ(dev.BackColor(), 0x00FF8000u);
  EXPECT_EQ(dev.State(), dsDisabled);
  // The state decides the node colour: a disabled device is gray whatever its own BackColor is.
  EXPECT_EQ(dev.GetColor(ncNodeBack), clGray);
  // Clearing the flag leads to dsOffline, the state from which a device starts over.
  in.Disabled = false;
  in.Interval = "30";
  StoreDeviceInput(in, dev);
  EXPECT_EQ(dev.State(), dsOffline);
  EXPECT_EQ(dev.Interval(), 30);
}

// CheckComSetInput gets the typed text, the values read earlier (prev) and the values to fill
// (out). Some bad fields refuse the input, others silently fall back to prev; the blocks below
// separate the two kinds.
TEST_F(PortSettingsTest, LinkSettingsChecksAndFallBacks) {
  TComSetValues prev;
  prev.Port = "COM2";
  prev.Baudrate = 19200;
  prev.Interval = 15;
  // Each block starts from a fresh valid input. The port is in lower case with a blank behind it,
  // so the last block can show it normalised to COM4.
  auto input = [] {
    TComSetInput in;
    in.Port = "com4 ";
    in.Baudrate = "9600";
    in.Period = "2";
    in.Interval = "6";
    in.DevHost = "192.168.1.20";
    in.DevPort = "502";
    return in;
  };
  TComSetValues out;
  {
    TComSetInput in = input();
    // With TCP off the serial name matters, so it refuses the input. The same COMX is tolerated
    // further down, where TCP is on.
    in.Port = "COMX";
    const TFieldCheck r = CheckComSetInput(in, prev, out);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "");
    EXPECT_EQ(r.Field, TPortField::ComName);
  }
  // Two texts that are no number and two that round out of range, to 0 and to 25.6. Unlike the
  // baud rate, a bad period has no fallback.
  for (const char* p : {"", "0.04", "25.56", "abc"}) {
    TComSetInput in = input();
    in.Period = p;
    const TFieldCheck r = CheckComSetInput(in, prev, out);
    EXPECT_FALSE(r.Ok) << p;
    EXPECT_EQ(r.Field, TPortField::Period) << p;
  }
  {
    TComSetInput in = input();
    in.UseTcp = true;
    in.DevHost = "192.168.1";
    EXPECT_EQ(CheckComSetInput(in, prev, out).Message, "IP address is invalid!");
    // The host is mended first, as it is checked before the port number and would hide that fault.
    in.DevHost = "192.168.1.20";
    in.DevPort = "70000";
    EXPECT_EQ(CheckComSetInput(in, prev, out).Message, "Port number out of range(1~65535)!");
  }
  {
    // Unparsable baud rate and interval keep what was read; a serial name
    // that cannot be mended while TCP is on keeps the last good one.
    TComSetInput in = input();
    in.Baudrate = "fast";
    in.Interval = "";
    in.UseTcp = true;
    in.Port = "COMX";
    ASSERT_TRUE(CheckComSetInput(in, prev, out).Ok);
    EXPECT_EQ(out.Baudrate, 19200);
    EXPECT_EQ(out.Interval, 15);
    EXPECT_EQ(out.Port, "COM2");
    EXPECT_TRUE(out.UseTcp);
  }
  {
    TComSetInput in = input();
    in.LivePollGap = "1s";
    EXPECT_EQ(CheckComSetInput(in, prev, out).Field, TPortField::LivePollGap);
  }
  {
    // The gap is written only while it is not the default.
    TComSetInput in = input();
    // Zero is a real setting and not the same as empty, which means the default; it must therefore
    // reach the ini as "0".
    in.LivePollGap = "0";
    ASSERT_TRUE(CheckComSetInput(in, prev, out).Ok);
    WriteComSet(AppIni(), out);
    EXPECT_EQ(AppIni().ReadString("ComSet", "LivePollGap", ""), "0");
    EXPECT_EQ(ReadComSet(AppIni(), "").LivePollGap, 0);
    in.LivePollGap = "";
    ASSERT_TRUE(CheckComSetInput(in, prev, out).Ok);
    // The key from the write above has to be removed, not just skipped, or the next read would
    // bring back the old 0.
    WriteComSet(AppIni(), out);
    EXPECT_FALSE(AppIni().ValueExists("ComSet", "LivePollGap"));
    EXPECT_EQ(ReadComSet(AppIni(), "").LivePollGap, TRecPort::kLivePollGapDefault);
  }
  {
    TComSetInput in = input();
    in.Parity = 1;
    in.StopBit = 2;
    in.Address = 17;
    in.BreakAct = 3;
    ASSERT_TRUE(CheckComSetInput(in, prev, out).Ok);
    EXPECT_EQ(out.Port, "COM4");
    EXPECT_EQ(out.Baudrate, 9600);
    EXPECT_DOUBLE_EQ(out.Period, 2.0);
    EXPECT_EQ(out.Interval, 6);
    EXPECT_EQ(out.Parity, 1);
    EXPECT_EQ(out.StopBit, 2);
    EXPECT_EQ(out.Address, 17);
    EXPECT_EQ(out.BreakAct, 3);
    // The TCP address is kept although TCP is off, so switching back doesn't lose it.
    EXPECT_EQ(out.DevHost, "192.168.1.20");
  }
}

TEST(SerialPortList, ListsTheMachinesLinesInNaturalOrder) {
  // Two temp folders take the places of /dev and the sysfs folder, so the result doesn't depend on
  // the machine's hardware.
  TempDir dev, sys;
  // The entries are plain files, so the list goes by name. ttyUSB1 is made before ttyUSB0 to show
  // that sorting sets the order; tty1, ttySx, ttyUSB and null lack a known prefix or a number and
  // must not be listed.
  for (const char* n :
       {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM0", "tty1", "ttySx", "ttyUSB", "null"})
    std::ofstream(dev.File(n)).put('\n');
  // ttyS1 is a slot without a chip; ttyS10 has no sysfs entry and stays.
  for (auto [n, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4"}}) {
    ::mkdir(sys.File(n).c_str(), 0700);
    std::ofstream(sys.File(std::string(n) + "/type")) << type << "\n";
  }
  // The path ends in a separator, so names can be appended directly.
  const std::string d = dev.Path();
  // USB lines come first, then ACM, then the built-in ones, each group by number: ttyS2 stands
  // before ttyS10, which plain text order would reverse.
  const std::vector<std::string> expected = {d + "ttyUSB0", d + "ttyUSB1", d + "ttyACM0",
                                             d + "ttyS0",   d + "ttyS2",   d + "ttyS10"};
  EXPECT_EQ(TSerialPort::ListPorts(dev.Path(), sys.Path()), expected);
  // A folder that isn't there gives an empty list, not an exception.
  EXPECT_TRUE(TSerialPort::ListPorts(dev.File("missing"), sys.Path()).empty());
}

TEST(PortFields, IdentifiersAndAddresses) {
  for (const char* ok : {"P1", "_x", "Boiler_2", "a"}) EXPECT_TRUE(IsValidIdent(ok)) << ok;
  // Letters outside ASCII are refused too.
  for (const char* bad : {"", "1P", "P 1", "P-1", "锅炉"}) EXPECT_FALSE(IsValidIdent(bad)) << bad;
  for (const char* ok : {"127.0.0.1", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(IsIPv4(ok)) << ok;
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", "a.b.c.d", "1.2.3.0004"})
    EXPECT_FALSE(IsIPv4(bad)) << bad;
}

}  // namespace
