/*
 * Checks the text typed into the port, device and link settings, moves it into the tree's ports
 * and devices, and keeps it in the settings sections "PortLast" and "ComSet". The Check functions
 * trim their fields in place and return the first failure as a TFieldCheck naming the field to
 * mend. The Store functions come after an accepted check: they parse the same text again, and a
 * number that does not parse leaves the old value standing. PortInputOf and DeviceInputOf go the
 * other way, from the tree to editable text.
 */
#include "link/port_settings.h"

#include <cctype>
#include <cmath>

#include "core/i18n.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "link/serial_port.h"
#include "link/setting_ranges.h"

namespace qor {

// N_ only marks a text for translation, so whoever shows an entry has to translate it.
// ApplyPortLast accepts 0 to 2 for parity and stop bits, the index range of the first two lists;
// an entry added there needs those limits changed too.
const std::array<const char*, 3> kParityNames = {N_("None"), N_("Odd"), N_("Even")};
const std::array<const char*, 3> kStopBitNames = {"1", "1.5", "2"};
const std::array<const char*, 5> kBreakActNames = {N_("Shutdown Comm"), N_("Keep Current"), N_("Fill Max Value"),
                                                   N_("Fill Min Value"), N_("Fill in -.--")};

namespace {

// These stay untranslated here; Refuse translates them at the moment of the refusal.
constexpr const char* kNameInvalid = N_("Name is invalid!");
constexpr const char* kNameUsed = N_("Name is used!");
constexpr const char* kPeriodError = N_("Period input error!");
constexpr const char* kPeriodRangeText = N_("Period out of range(0.1~25.5)!");
constexpr const char* kIpInvalid = N_("IP address is invalid!");
constexpr const char* kDevPortRangeText = N_("Port number out of range(1~65535)!");
constexpr const char* kPollGapError = N_("Live poll gap input error(empty or 0~3600000)!");

bool ParseInt(const std::string& aText, long long& aValue) { return TryStrToInt(aText, aValue); }

// The period in tenths of a second: false when the text is not a number.
bool PeriodTenths(const std::string& aText, long long& aTenths, double& aValue) {
  double v = 0;
  // Both outputs are left untouched on failure. The limit of 1e9 keeps v * 10 well inside long
  // long, where llround would otherwise have an unspecified result; NaN and infinity are turned
  // away for the same reason.
  if (!TryStrToFloat(aText, v) || !std::isfinite(v) || std::fabs(v) > 1e9) return false;
  aValue = v;
  aTenths = std::llround(v * 10);
  return true;
}

TFieldCheck CheckPeriod(std::string& aText, double& aValue) {
  aText = Trim(aText);
  long long p = 0;
  if (!PeriodTenths(aText, p, aValue)) return TFieldCheck::Refuse(kPeriodError, TPortField::Period);
  // The range is tested on the value rounded to tenths, so 25.54 becomes 255 tenths and is tested
  // as 25.5, and 0.04 becomes 0 tenths and is tested as 0. aValue keeps the number as typed,
  // 25.54.
  if (!kPeriodRange.Holds(static_cast<double>(p) / 10))
    return TFieldCheck::Refuse(kPeriodRangeText, TPortField::Period);
  return TFieldCheck::Accept();
}

// The TCP address of a port: an empty field only gets the focus.
TFieldCheck CheckTcpAddress(std::string& aHost, std::string& aPortText, int& aPort) {
  // Both texts are trimmed before any check, so the caller compares and stores the trimmed host
  // even when the port number is refused. The host is judged first, and aPort is written only when
  // both are good.
  aHost = Trim(aHost);
  aPortText = Trim(aPortText);
  if (aHost.empty()) return TFieldCheck::Focus(TPortField::DevHost);
  if (!IsIPv4(aHost)) return TFieldCheck::Refuse(kIpInvalid, TPortField::DevHost);
  long long v = 0;
  if (!ParseInt(aPortText, v) || v < kDevPortRange.Lo || v > kDevPortRange.Hi)
    return TFieldCheck::Refuse(kDevPortRangeText, TPortField::DevPort);
  aPort = static_cast<int>(v);
  return TFieldCheck::Accept();
}

// Every device of every port, and the ports themselves.
template <class F>
void ForEachNode(const TRecTree& aTree, F&& aFn) {
  // Goes exactly two levels deep: the tree's items are the ports and their items the devices.
  for (int i = 0; i < aTree.Count(); ++i) {
    TRecNode* port = aTree.Items(i);
    aFn(*port);
    for (int j = 0; j < port->Count(); ++j) aFn(*port->Items(j));
  }
}

// The keys of a port's line that the sections "PortLast" and "ComSet" share, into
// the fields of the same names; a missing key keeps the field's default. (The
// "Baudrate" of "PortLast" is an index in kPortBaudrates, that of "ComSet" the rate.)
template <class T>
void ReadLineKeys(const TIniFile& aIni, const char* aSect, const std::string& aHostDefault, T& aValues) {
  // The present values of aValues serve as the defaults, so the caller passes a freshly built
  // struct. Nothing is range-checked here: a number read from the file may lie outside its list.
  aValues.Port = aIni.ReadString(aSect, "Port", aValues.Port);
  aValues.Baudrate = aIni.ReadInteger(aSect, "Baudrate", aValues.Baudrate);
  aValues.Parity = aIni.ReadInteger(aSect, "Parity", aValues.Parity);
  aValues.StopBit = aIni.ReadInteger(aSect, "StopBit", aValues.StopBit);
  // The host is the exception among the defaults: it falls back to the caller's aHostDefault, not
  // to the struct's own value.
  aValues.DevHost = aIni.ReadString(aSect, "DevHost", aHostDefault);
  aValues.DevPort = aIni.ReadInteger(aSect, "DevPort", aValues.DevPort);
  aValues.UseTcp = aIni.ReadBool(aSect, "UseTcp", aValues.UseTcp);
}

// The serial keys of both sections, in the order both write them.
void WriteSerialKeys(TIniFile& aIni, const char* aSect, const std::string& aPort, int aBaudrate, int aParity,
                     int aStopBit) {
  aIni.WriteString(aSect, "Port", aPort);
  aIni.WriteInteger(aSect, "Baudrate", aBaudrate);
  aIni.WriteInteger(aSect, "Parity", aParity);
  aIni.WriteInteger(aSect, "StopBit", aStopBit);
}
}  // namespace

// Takes the untranslated text, because the translation is looked up here; passing a translated one
// would look it up twice.
TFieldCheck TFieldCheck::Refuse(const char* msg, TPortField field, bool warning) {
  TFieldCheck c;
  c.Ok = false;
  c.Message = TranslateText(msg);
  c.Field = field;
  c.Warning = warning;
  return c;
}

// A failure without a text: Ok is false but Message is not set, so callers must test Ok rather
// than look for a message.
TFieldCheck TFieldCheck::Focus(TPortField field) {
  TFieldCheck c;
  c.Ok = false;
  c.Field = field;
  return c;
}

// Accepts a letter or underscore followed by letters, digits or underscores: "Pump_2" passes,
// "2Pump" fails on its first character and "Pump 2" on the blank. The casts to unsigned char are
// needed because isalpha and isdigit are undefined for negative char values.
bool IsValidIdent(std::string_view aName) {
  if (aName.empty()) return false;
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  if (!letter(aName[0])) return false;
  for (char c : aName)
    if (!letter(c) && !std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Each turn of the loop reads one number and the dot after it; success is possible only when the
// text ends right after the fourth number. "1.2.3." fails because no digit follows the last dot,
// and "1.2.3.4.5" fails at the fourth dot.
bool IsIPv4(std::string_view aText) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    // Stops after four digits, enough to recognise a number as too long while keeping value from
    // overflowing on a long run of digits.
    while (i < aText.size() && std::isdigit(static_cast<unsigned char>(aText[i])) && digits < 4) {
      value = value * 10 + (aText[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    // The end must be tested before the next line reads aText[i].
    if (i == aText.size()) return parts == 4;
    if (aText[i] != '.' || parts == 4) return false;
    ++i;
  }
}

namespace {
// The number of a "COM<n>" name (any letter case), or 0.
long long ComNumber(std::string_view aName) {
  long long n = 0;
  if (aName.size() < 4 || !SameText(aName.substr(0, 3), "COM")) return 0;
  // Only digits may follow the prefix, so a sign or blank is refused before the conversion sees
  // it.
  for (char c : aName.substr(3))
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  // Twelve characters leave at most nine digits. "COM256" gives 256, while "COM0" and "COM257"
  // give 0, which callers read as not a COM name.
  if (aName.size() > 12 || !TryStrToInt(aName.substr(3), n) || n < 1 || n > 256) return 0;
  return n;
}
}  // namespace

// Only names starting with COM are put in upper case, " com3" becoming "COM3"; others, such as a
// device path, keep their case because it matters there. Whether the result is a usable name is
// left to IsSerialName.
std::string NormalizeComName(std::string_view aText) {
  std::string t = Trim(aText);
  if (t.size() >= 3 && SameText(std::string_view(t).substr(0, 3), "COM")) return UpperCase(t);
  return t;
}

// Judges the form of the name only, not whether such a device exists. Three forms pass: a COM
// number from 1 to 256, an absolute path, and a bare name such as "ttyUSB0".
bool IsSerialName(std::string_view aName) {
  if (ComNumber(aName) > 0) return true;
  // A path handed on as a C string would end at an embedded null character and name another file
  // than the one checked.
  if (aName.size() > 1 && aName[0] == '/') return aName.find('\0') == std::string_view::npos;
  if (aName.size() > 3 && aName.substr(0, 3) == "tty") {
    // A slash is not among the permitted characters, so a bare tty name cannot lead into another
    // directory.
    for (char c : aName)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return false;
    return true;
  }
  return false;
}

// Two names count as one line when they lead to the same device path, even if spelled differently.
// An empty name matches only another empty one.
bool SameSerialLine(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  return TSerialPort::DevicePath(a) == TSerialPort::DevicePath(b);
}

// A port's name must differ from that of every other port and every device in the tree. aSelf is
// left out of the comparison so that a port being edited can keep its name; the comparison is
// case-sensitive.
TFieldCheck CheckPortName(const TRecTree& aTree, const TRecNode* aSelf, std::string& aName) {
  aName = Trim(aName);
  if (!IsValidIdent(aName)) return TFieldCheck::Refuse(kNameInvalid, TPortField::Name, true);
  bool used = false;
  ForEachNode(aTree, [&](const TRecNode& n) { used |= &n != aSelf && n.Name() == aName; });
  if (used) return TFieldCheck::Refuse(kNameUsed, TPortField::Name, true);
  return TFieldCheck::Accept();
}

// Compares only with the devices of this port, so devices of different ports may share a name.
TFieldCheck CheckDeviceName(const TRecNode& aPort, const TRecNode* aSelf, std::string& aName) {
  aName = Trim(aName);
  if (!IsValidIdent(aName)) return TFieldCheck::Refuse(kNameInvalid, TPortField::Name, true);
  for (int i = 0; i < aPort.Count(); ++i)
    if (aPort.Items(i) != aSelf && aPort.Items(i)->Name() == aName)
      return TFieldCheck::Refuse(kNameUsed, TPortField::Name);
  return TFieldCheck::Accept();
}

// ---- port dialog ----

TFieldCheck CheckPortInput(const TRecTree& aTree, const TRecPort* aSelf, TPortInput& aIn) {
  // A name the leaving check refused must not slip through a click on OK.
  if (TFieldCheck c = CheckPortName(aTree, aSelf, aIn.Name); !c.Ok) return c;
  // Has to come before the serial checks below, which judge and compare the normalised name.
  aIn.ComName = NormalizeComName(aIn.ComName);
  aIn.Timeout = Trim(aIn.Timeout);
  long long v = 0;
  if (!ParseInt(aIn.Timeout, v)) return TFieldCheck::Refuse(N_("Timeout input error!"), TPortField::Timeout);
  if (v < kTimeoutRange.Lo || v > kTimeoutRange.Hi)
    return TFieldCheck::Refuse(N_("Timeout out of range(100~25500)!"), TPortField::Timeout);
  double period = 0;
  if (TFieldCheck c = CheckPeriod(aIn.Period, period); !c.Ok) return c;
  aIn.Delay = Trim(aIn.Delay);
  if (!ParseInt(aIn.Delay, v)) return TFieldCheck::Refuse(N_("Delay input error!"), TPortField::Delay);
  if (v < kDelayRange.Lo || v > kDelayRange.Hi)
    return TFieldCheck::Refuse(N_("Delay out of range(0~65535)!"), TPortField::Delay);
  aIn.LivePollGap = Trim(aIn.LivePollGap);
  if (int gap = 0; !ParsePollGap(aIn.LivePollGap, gap))
    return TFieldCheck::Refuse(kPollGapError, TPortField::LivePollGap);
  // True when a port other than the edited one satisfies fn; without leaving out aSelf, a port
  // would collide with its own stored address.
  auto others = [&](auto&& fn) {
    for (int i = 0; i < aTree.Count(); ++i)
      if (const TRecPort* p = aTree.Port(i); p != aSelf && fn(*p)) return true;
    return false;
  };
  // Only the fields of the chosen transport are checked, so a useless COM name does not block a
  // TCP port, nor a bad address a serial one.
  if (aIn.UseTcp) {
    int port = 0;
    if (TFieldCheck c = CheckTcpAddress(aIn.DevHost, aIn.DevPort, port); !c.Ok) return c;
    if (others([&](const TRecPort& p) { return p.UseTcp() && p.DevHost == aIn.DevHost && p.DevPort == port; }))
      return TFieldCheck::Refuse(N_("IP Port is Used!"), TPortField::DevHost, true);
  } else {
    if (!IsSerialName(aIn.ComName)) return TFieldCheck::Focus(TPortField::ComName);
    // A port switched to TCP may still carry a COM name; it does not occupy that line and is
    // passed over.
    if (others([&](const TRecPort& p) { return !p.UseTcp() && SameSerialLine(p.ComName(), aIn.ComName); }))
      return TFieldCheck::Refuse(N_("COM name is Used!"), TPortField::ComName, true);
  }
  return TFieldCheck::Accept();
}

void StorePortInput(const TPortInput& aIn, TRecPort& aPort) {
  aPort.SetName(aIn.Name);
  long long v = 0;
  if (ParseInt(aIn.Timeout, v)) aPort.SetTimeout(static_cast<int>(v));
  double period = 0;
  long long tenths = 0;
  // The period is stored as typed; the tenths are needed only by the range check in CheckPeriod.
  if (PeriodTenths(aIn.Period, tenths, period)) aPort.SetPeriod(period);
  if (ParseInt(aIn.Delay, v)) aPort.SetDelay(static_cast<int>(v));
  if (int gap = 0; ParsePollGap(aIn.LivePollGap, gap)) aPort.SetLivePollGap(gap);
  aPort.SetComName(aIn.ComName);
  aPort.Baudrate = aIn.Baudrate;
  aPort.Parity = aIn.Parity;
  aPort.StopBit = aIn.StopBit;
  aPort.DevHost = aIn.DevHost;
  // The range is tested again because CheckPortInput looks at this field only for TCP. On a serial
  // port it may hold any text, and then the old number stays.
  if (ParseInt(aIn.DevPort, v) && v >= 0 && v <= 65535) aPort.DevPort = static_cast<int>(v);
  aPort.SetUseTcp(aIn.UseTcp);
}

TPortInput PortInputOf(const TRecPort& aPort) {
  TPortInput in;
  in.Name = aPort.Name();
  in.Timeout = std::to_string(aPort.Timeout());
  // The period is shown with one decimal, so opening and accepting the dialog turns a stored 25.54
  // into 25.5.
  in.Period = PeriodText(aPort.Period());
  in.Delay = std::to_string(aPort.Delay());
  in.LivePollGap = PollGapText(aPort.LivePollGap());
  in.UseTcp = aPort.UseTcp();
  in.ComName = aPort.ComName();
  in.Baudrate = aPort.Baudrate;
  in.Parity = aPort.Parity;
  in.StopBit = aPort.StopBit;
  in.DevHost = aPort.DevHost;
  in.DevPort = std::to_string(aPort.DevPort);
  return in;
}

TPortLast ReadPortLast(const TIniFile& aIni, const std::string& aHostDefault) {
  constexpr const char* s = "PortLast";
  TPortLast l;
  // The key is spelled "Timout" here and in WritePortLast. The two must stay alike, or a
  // remembered timeout is no longer found.
  l.Timeout = aIni.ReadString(s, "Timout", l.Timeout);
  l.Period = aIni.ReadString(s, "Period", l.Period);
  l.Delay = aIni.ReadString(s, "Delay", l.Delay);
  l.LivePollGap = aIni.ReadString(s, "LivePollGap", l.LivePollGap);
  ReadLineKeys(aIni, s, aHostDefault, l);
  return l;
}

void WritePortLast(TIniFile& aIni, const TPortInput& aIn) {
  constexpr const char* s = "PortLast";
  aIni.WriteString(s, "Timout", aIn.Timeout);
  aIni.WriteString(s, "Period", aIn.Period);
  aIni.WriteString(s, "Delay", aIn.Delay);
  aIni.WriteString(s, "LivePollGap", aIn.LivePollGap);
  aIni.WriteBool(s, "UseTcp", aIn.UseTcp);
  // The rate is saved as its position in kPortBaudrates; one that is not in the list is saved as
  // index 0.
  int index = 0;
  for (size_t i = 0; i < kPortBaudrates.size(); ++i)
    if (kPortBaudrates[i] == aIn.Baudrate) index = static_cast<int>(i);
  WriteSerialKeys(aIni, s, aIn.ComName, index, aIn.Parity, aIn.StopBit);
  aIni.WriteString(s, "DevHost", aIn.DevHost);
  long long v = 0;
  // Text that is no port number is saved as 502, the standard port of Modbus TCP.
  aIni.WriteInteger(s, "DevPort", ParseInt(aIn.DevPort, v) && v >= 0 && v <= 65535 ? static_cast<int>(v) : 502);
}

// Fills a dialog with the remembered values. The texts are copied unchecked, since CheckPortInput
// judges them before they can be stored.
void ApplyPortLast(const TPortLast& aLast, TPortInput& aIn) {
  aIn.Timeout = aLast.Timeout;
  aIn.Period = aLast.Period;
  aIn.Delay = aLast.Delay;
  aIn.LivePollGap = aLast.LivePollGap;
  aIn.UseTcp = aLast.UseTcp;
  aIn.ComName = aLast.Port;
  // The index comes from a file that may have been edited, so it is tested before it reaches the
  // table. When it is out of range, the rate already in aIn stays; parity and stop bits are
  // treated alike.
  if (aLast.Baudrate >= 0 && aLast.Baudrate < static_cast<int>(kPortBaudrates.size()))
    aIn.Baudrate = kPortBaudrates[static_cast<size_t>(aLast.Baudrate)];
  if (aLast.Parity >= 0 && aLast.Parity <= 2) aIn.Parity = aLast.Parity;
  if (aLast.StopBit >= 0 && aLast.StopBit <= 2) aIn.StopBit = aLast.StopBit;
  aIn.DevHost = aLast.DevHost;
  aIn.DevPort = std::to_string(aLast.DevPort);
}

// ---- device dialog ----

TFieldCheck CheckDeviceInput(const TRecNode& aPort, const TRecDevice* aSelf, TDeviceInput& aIn) {
  if (TFieldCheck c = CheckDeviceName(aPort, aSelf, aIn.Name); !c.Ok) return c;
  aIn.Addr = Trim(aIn.Addr);
  long long addr = 0;
  // The address is compared with one byte of every frame.
  if (!ParseInt(aIn.Addr, addr) || addr < 0 || addr > 255)
    return TFieldCheck::Refuse(N_("Device Address error!"), TPortField::Addr);
  for (int i = 0; i < aPort.Count(); ++i) {
    // Children that are not devices have no address and are skipped. The address has to be unique
    // within the port because it alone tells whose reply has arrived.
    const auto* d = dynamic_cast<const TRecDevice*>(aPort.Items(i));
    if (d && d != aSelf && d->Addr() == addr)
      return TFieldCheck::Refuse(N_("Device Address has been used!"), TPortField::Addr);
  }
  return TFieldCheck::Accept();
}

void StoreDeviceInput(const TDeviceInput& aIn, TRecDevice& aDev) {
  aDev.SetName(aIn.Name);
  long long v = 0;
  if (ParseInt(aIn.Addr, v) && v >= 0 && v <= 255) aDev.SetAddr(static_cast<int>(v));
  // CheckDeviceInput does not look at the interval, so this is its only test: text that is not a
  // number from 1 to 86400 is dropped without a message and the device keeps its interval.
  if (ParseInt(aIn.Interval, v) && v > 0 && v <= 86400) aDev.SetInterval(static_cast<int>(v));
  aDev.SetBreakAct(aIn.BreakAct);
  aDev.SetBackColor(aIn.BackColor);
  // An enabled device goes to dsOffline whatever its state was before, so storing unchanged input
  // also resets a device that was online.
  aDev.SetState(aIn.Disabled ? dsDisabled : dsOffline);
}

TDeviceInput DeviceInputOf(const TRecDevice& aDev) {
  TDeviceInput in;
  in.Name = aDev.Name();
  in.Addr = std::to_string(aDev.Addr());
  in.Interval = std::to_string(aDev.Interval());
  in.BreakAct = aDev.BreakAct();
  in.BackColor = aDev.BackColor();
  in.Disabled = aDev.State() == dsDisabled;
  return in;
}

// ---- link settings ----

TComSetValues ReadComSet(const TIniFile& aIni, const std::string& aHostDefault) {
  constexpr const char* s = "ComSet";
  TComSetValues v;
  ReadLineKeys(aIni, s, aHostDefault, v);
  v.Address = aIni.ReadInteger(s, "Address", v.Address);
  v.BreakAct = aIni.ReadInteger(s, "BreakAct", v.BreakAct);
  v.Period = aIni.ReadFloat(s, "Period", v.Period);
  v.Interval = aIni.ReadInteger(s, "Interval", v.Interval);
  v.LivePollGap = aIni.ReadInteger(s, "LivePollGap", v.LivePollGap);
  // A negative gap in the file, whatever its size, is brought to the one default value.
  if (v.LivePollGap < 0) v.LivePollGap = TRecPort::kLivePollGapDefault;
  return v;
}

void WriteComSet(TIniFile& aIni, const TComSetValues& aValues) {
  constexpr const char* s = "ComSet";
  WriteSerialKeys(aIni, s, aValues.Port, aValues.Baudrate, aValues.Parity, aValues.StopBit);
  aIni.WriteInteger(s, "Address", aValues.Address);
  aIni.WriteInteger(s, "BreakAct", aValues.BreakAct);
  aIni.WriteFloat(s, "Period", aValues.Period);
  aIni.WriteInteger(s, "Interval", aValues.Interval);
  aIni.WriteString(s, "DevHost", aValues.DevHost);
  aIni.WriteInteger(s, "DevPort", aValues.DevPort);
  aIni.WriteBool(s, "UseTcp", aValues.UseTcp);
  // A negative gap is expressed by the absence of the key. Were an old key left in place, a gap of
  // 500 saved earlier would come back at the next ReadComSet.
  if (aValues.LivePollGap >= 0)
    aIni.WriteInteger(s, "LivePollGap", aValues.LivePollGap);
  else if (aIni.ValueExists(s, "LivePollGap"))
    aIni.DeleteKey(s, "LivePollGap");
}

// Builds the new settings on a copy of aPrevious, so a field that is unusable but not worth a
// refusal keeps its last value. aOut is written only on acceptance, and may be the same object as
// aPrevious.
TFieldCheck CheckComSetInput(TComSetInput& aIn, const TComSetValues& aPrevious, TComSetValues& aOut) {
  aIn.Port = NormalizeComName(aIn.Port);
  // The serial fields are disabled while TCP is used: a name there that cannot be
  // mended must not block OK, and the last good one is kept.
  const bool serialOk = IsSerialName(aIn.Port);
  if (!serialOk && !aIn.UseTcp) return TFieldCheck::Focus(TPortField::ComName);
  double period = 0;
  if (TFieldCheck c = CheckPeriod(aIn.Period, period); !c.Ok) return c;
  aIn.LivePollGap = Trim(aIn.LivePollGap);
  int gap = 0;
  if (!ParsePollGap(aIn.LivePollGap, gap)) return TFieldCheck::Refuse(kPollGapError, TPortField::LivePollGap);
  TComSetValues out = aPrevious;
  out.LivePollGap = gap;
  // For a serial link the host is kept as typed, without a check, so that it is still there when
  // TCP is chosen later.
  out.DevHost = Trim(aIn.DevHost);
  aIn.DevPort = Trim(aIn.DevPort);
  if (aIn.UseTcp) {
    // The recorder is reached at this address at the next connect: an address
    // that can never connect is refused here, where it can still be mended.
    if (TFieldCheck c = CheckTcpAddress(aIn.DevHost, aIn.DevPort, out.DevPort); !c.Ok) return c;
    out.DevHost = aIn.DevHost;
  } else {
    long long v = 0;
    // While TCP is off, a bad port number does not block OK; the previous one stays.
    if (ParseInt(aIn.DevPort, v) && v >= 1 && v <= 65535) out.DevPort = static_cast<int>(v);
  }
  if (serialOk) out.Port = aIn.Port;
  long long v = 0;
  // Baud rate and interval are never refused: with 9600 stored before, typing "abc" or 0 leaves
  // 9600.
  if (ParseInt(Trim(aIn.Baudrate), v) && v > 0 && v <= 4000000) out.Baudrate = static_cast<int>(v);
  if (ParseInt(Trim(aIn.Interval), v) && v > 0 && v <= 86400) out.Interval = static_cast<int>(v);
  out.Parity = aIn.Parity;
  out.StopBit = aIn.StopBit;
  out.Address = aIn.Address;
  out.BreakAct = aIn.BreakAct;
  out.Period = period;
  out.UseTcp = aIn.UseTcp;
  aOut = out;
  return TFieldCheck::Accept();
}

// A negative gap is shown as an empty field, which ParsePollGap turns into the default again.
std::string PollGapText(int aGap) { return aGap < 0 ? std::string() : std::to_string(aGap); }

// The one rule for the gap, shared by the port and link dialogs: empty means the default,
// otherwise a whole number from 0 to 3600000. On failure aGap is left as it was.
bool ParsePollGap(const std::string& aText, int& aGap) {
  const std::string t = Trim(aText);
  if (t.empty()) {
    aGap = TRecPort::kLivePollGapDefault;
    return true;
  }
  long long v = 0;
  if (!ParseInt(t, v) || v < 0 || v > 3600000) return false;
  aGap = static_cast<int>(v);
  return true;
}

std::string PeriodText(double aPeriod) { return Format("%.1f", aPeriod); }

}  // namespace qor
