// The input checks and settings sections of the port, device and link dialogs,
// kept out of the windows: a dialog collects its fields into one of the input
// records below, shows the refusal's message, selects the named field and stays
// open; nothing is stored until every check has passed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "link/modbus_linker.h"
#include "link/rec_tree.h"

namespace qor {

class TIniFile;

// The control a refused input points at: the dialog selects and focuses it.
enum class TPortField { None, Name, Timeout, Period, Delay, LivePollGap, ComName, DevHost, DevPort, Addr };

struct TFieldCheck {
  bool Ok = true;
  std::string Message;  // translated text of the message box; empty: only the focus moves
  TPortField Field = TPortField::None;
  bool Warning = false;  // the message box carries the warning icon

  static TFieldCheck Accept() { return {}; }
  // `msg` is an English source text; it is translated here.
  static TFieldCheck Refuse(const char* msg, TPortField field, bool warning = false);
  // Refused without a message: the field only gets the focus.
  static TFieldCheck Focus(TPortField field);
};

// ---- choice lists ----

// Port dialog baud rates, the link dialog's, and the save intervals (seconds) of
// the device dialog and the link dialog.
inline constexpr std::array<int, 7> kPortBaudrates = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::array<int, 7> kComSetBaudrates = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
inline constexpr std::array<int, 12> kDeviceIntervals = {1, 2, 4, 6, 15, 30, 60, 120, 240, 300, 600, 1800};
inline constexpr std::array<int, 9> kComSetIntervals = {1, 2, 4, 6, 15, 30, 60, 120, 240};
// Source texts of the parity (index = Parity), stop bit (index = StopBit) and break
// action (index = BreakAct) lists.
extern const std::array<const char*, 3> kParityNames;
extern const std::array<const char*, 3> kStopBitNames;
extern const std::array<const char*, 5> kBreakActNames;

// ---- single fields ----

// A letter or underscore, then letters, digits or underscores.
bool IsValidIdent(std::string_view aName);
// Four decimal numbers 0..255 joined by dots.
bool IsIPv4(std::string_view aText);
// The trimmed text, with a COM name ("com7") in upper case; a device path keeps
// its letters as typed (Linux paths are case-sensitive).
std::string NormalizeComName(std::string_view aText);
// A serial line the link can open: "COM<n>" (n 1..256, mapped as the settings
// section "SerialPorts" says), a device path ("/dev/ttyUSB0"), or a device name
// below /dev that starts with "tty" ("ttyACM0").
bool IsSerialName(std::string_view aName);
// Whether two serial names lead to the same device (COM1 and /dev/ttyS0 do by
// default).
bool SameSerialLine(const std::string& a, const std::string& b);

// Leaving the name field of the port dialog: trimmed; refused when it is not an
// identifier ("Name is invalid!") or another node of the tree has it ("Name is
// used!"). `aSelf` is the port being edited (it may not be in the tree yet).
TFieldCheck CheckPortName(const TRecTree& aTree, const TRecNode* aSelf, std::string& aName);
// The same for the device dialog; only the devices of the port are compared.
TFieldCheck CheckDeviceName(const TRecNode& aPort, const TRecNode* aSelf, std::string& aName);

// ---- port dialog ----

struct TPortInput {
  std::string Name, Timeout, Period, Delay;
  // The least gap between two live-data requests in ms; empty: the default (a
  // tenth of each device's save interval).
  std::string LivePollGap;
  bool UseTcp = false;
  std::string ComName;
  int Baudrate = 9600;
  int Parity = 0, StopBit = 0;
  std::string DevHost, DevPort;
};

// OK of the port dialog, in the dialog's order: name, timeout (100..25500 ms),
// period (0.1..25.5 s, tenths), delay (0..65535 ms), live poll gap (empty or
// 0..3600000 ms), then the TCP address and port
// or the serial line, each unused by the other ports of the tree. Texts are trimmed
// (the COM name upper-cased) in `aIn`.
TFieldCheck CheckPortInput(const TRecTree& aTree, const TRecPort* aSelf, TPortInput& aIn);
// Stores checked input into the port.
void StorePortInput(const TPortInput& aIn, TRecPort& aPort);
// The port's own values as dialog input (period with one decimal).
TPortInput PortInputOf(const TRecPort& aPort);

// Section "PortLast": the values last entered in the port dialog, offered to the
// next new port. `Baudrate` is the index in kPortBaudrates.
struct TPortLast {
  std::string Timeout = "500", Period = "1.0", Delay = "500";
  std::string LivePollGap;
  bool UseTcp = false;
  std::string Port = "COM1";
  int Baudrate = 3;
  int Parity = 0, StopBit = 0;
  std::string DevHost;
  int DevPort = 502;
};
TPortLast ReadPortLast(const TIniFile& aIni, const std::string& aHostDefault);
void WritePortLast(TIniFile& aIni, const TPortInput& aIn);
// The last values over the port's, the name kept.
void ApplyPortLast(const TPortLast& aLast, TPortInput& aIn);

// ---- device dialog ----

struct TDeviceInput {
  std::string Name, Addr, Interval;
  int BreakAct = 0;
  TColor BackColor = clSilver;
  bool Disabled = false;
};

// OK of the device dialog: the name (an identifier, unused on the port), the bus
// address (0..255, unused on the port).
TFieldCheck CheckDeviceInput(const TRecNode& aPort, const TRecDevice* aSelf, TDeviceInput& aIn);
// Stores checked input: name, address, interval (kept when it does not parse),
// break action, colour, and the state disabled or offline.
void StoreDeviceInput(const TDeviceInput& aIn, TRecDevice& aDev);
TDeviceInput DeviceInputOf(const TRecDevice& aDev);

// ---- link settings of single-device operation (section "ComSet") ----

struct TComSetValues {
  std::string Port = "COM1";
  int Baudrate = 9600;
  int Parity = 0, StopBit = 0;
  int Address = 1;
  int BreakAct = 0;
  // Those of the link (a section without the keys shows what the link uses).
  double Period = TSimpleLinker::kDefaultPeriod;
  int Interval = TSimpleLinker::kDefaultInterval;
  std::string DevHost;
  int DevPort = 502;
  bool UseTcp = false;
  int LivePollGap = TRecPort::kLivePollGapDefault;  // the key is left out while default
};
TComSetValues ReadComSet(const TIniFile& aIni, const std::string& aHostDefault);
void WriteComSet(TIniFile& aIni, const TComSetValues& aValues);

struct TComSetInput {
  std::string Port, Baudrate, Period, Interval, LivePollGap;
  int Parity = 0, StopBit = 0, Address = 1, BreakAct = 0;
  std::string DevHost, DevPort;
  bool UseTcp = false;
};
// OK of the link dialog: the serial line (checked even with TCP on), the period,
// and with TCP the address and port. A baud rate or interval that does not parse
// keeps the previous value. On success `aOut` holds what is to be written.
TFieldCheck CheckComSetInput(TComSetInput& aIn, const TComSetValues& aPrevious, TComSetValues& aOut);

// The text of a live poll gap (empty for the default) and back: false when the
// text is neither empty nor a whole number of ms in 0..3600000.
std::string PollGapText(int aGap);
bool ParsePollGap(const std::string& aText, int& aGap);

// "%.1f" of a period.
std::string PeriodText(double aPeriod);

}  // namespace qor
