// qor-recsim: simulated recorders on Modbus TCP and Modbus RTU, for the tests, the
// demo, and for checking a wiring or a master without a recorder at hand.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "sim_config.h"
#include "sim_server.h"

namespace {

using namespace qor;
using namespace qor::recsim;

// Carries signals into the main loop: OnSignal writes a byte to end 1 and main polls end 0. It has
// to be created before the handlers are installed, since -1 is no descriptor to write to.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  // Only write() is called here because it is allowed inside a signal handler, unlike printf or
  // anything that allocates. The byte's value does not matter; the loop only looks at whether the
  // pipe is readable.
  const char c = 1;
  (void)!::write(g_signalPipe[1], &c, 1);
}

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: qor-recsim [RECORDERS] TRANSPORTS [--comset INI] [--verbose]\n"
               "recorders (default: one UHD recorder at address 1 with 4 channels):\n"
               "  --recorder KEY=VALUE,...   one recorder; repeat for more\n"
               "  --config FILE              recorders from an INI file, one section each, same keys\n"
               "transports (any combination):\n"
               "  --tcp [HOST:]PORT          Modbus TCP; port 0 picks a free port; host 127.0.0.1 by default\n"
               "  --pty                      Modbus RTU on a new pseudo-terminal (its path is printed)\n"
               "  --serial DEVICE [--baud 9600] [--parity N|O|E] [--stop 1|2]   Modbus RTU on a serial line\n"
               "  --comset INI               write the \"ComSet\" section of qor's settings file INI so that\n"
               "                             qor's single-device link reaches the first recorder\n"
               "  --verbose                  print every received and sent frame as timestamped hex\n"
               "  --exit-with-parent         end when the process that started the simulator ends\n"
               "  --help, --version          show this help or the version and exit\n"
               "Options take \"--name value\" or \"--name=value\". Exit status: 0 done, 2 usage error or failure.\n"
               "While running, stdin takes: \"fault ADDRESS KEY=VALUE,...\", \"fault ADDRESS off\", \"quit\".\n\n%s",
               KeyHelp());
}

// The exit status of a usage error or a failure (as qor-cli's).
constexpr int kExitFail = 2;

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& msg) {
  std::fprintf(stderr, "qor-recsim: %s\n", msg.c_str());
  return kExitFail;
}

// The defaults hold for options not given. An empty Serial or ComSet means the option is absent,
// and TcpPort counts only when Tcp is set, because 0 is a valid request for a free port.
struct TOptions {
  std::vector<TSimRecorderCfg> Recorders;
  bool Tcp = false, Pty = false, Verbose = false, ExitWithParent = false;
  std::string TcpHost = "127.0.0.1";
  uint16_t TcpPort = 0;
  std::string Serial;
  int Baud = 9600;
  char Parity = 'N';
  int Stop = 1;
  std::string ComSet;
};

// Raises EQor for a malformed command line.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one branch an option
TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  // "--name=value" beside "--name value".
  std::string a;
  std::optional<std::string> inlineValue;
  // Takes the inline value if there is one and empties it, which marks it as used for the check at
  // the end of the loop. Otherwise it advances the caller's index and takes the next argument
  // whatever it looks like, so "--tcp --pty" reads "--pty" as the port.
  auto value = [&](int& i) -> std::string {
    if (inlineValue) return *std::exchange(inlineValue, std::nullopt);
    if (i + 1 >= argc) throw EQor(a + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    a = argv[i];
    inlineValue.reset();
    // Split at the first "=" only: "--recorder=KEY=VALUE" becomes the option "--recorder" with the
    // value "KEY=VALUE".
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = a.substr(eq + 1);
      a.resize(eq);
    }
    long long n = 0;
    if (a == "--recorder") {
      o.Recorders.push_back(ParseRecorderSpec(value(i)));
    } else if (a == "--config") {
      // Recorders from files and from --recorder add up in command-line order. The order matters,
      // since WriteComSet points the link at the first one.
      for (auto& r : LoadSimConfig(value(i))) o.Recorders.push_back(std::move(r));
    } else if (a == "--tcp") {
      const std::string v = value(i);
      // The last colon separates the port, so an IPv6 host in brackets keeps its own colons:
      // "[::1]:502" gives "[::1]" and 502, and the brackets are removed below. ":502" leaves an
      // empty host, which becomes 127.0.0.1.
      const size_t colon = v.rfind(':');
      if (colon != std::string::npos) o.TcpHost = v.substr(0, colon);
      if (o.TcpHost.size() > 2 && o.TcpHost.front() == '[' && o.TcpHost.back() == ']')
        o.TcpHost = o.TcpHost.substr(1, o.TcpHost.size() - 2);  // [::1]:502
      if (o.TcpHost.empty()) o.TcpHost = "127.0.0.1";
      // The range check comes before the cast to 16 bits, which would otherwise wrap: 65537 would
      // turn into port 1.
      if (!TryStrToInt(colon == std::string::npos ? v : v.substr(colon + 1), n) || n < 0 || n > 65535)
        throw EQor("--tcp: expected [HOST:]PORT, got \"" + v + "\"");
      o.Tcp = true;
      o.TcpPort = static_cast<uint16_t>(n);
    } else if (a == "--pty") {
      o.Pty = true;
    } else if (a == "--serial") {
      o.Serial = value(i);
    } else if (a == "--baud") {
      if (!TryStrToInt(value(i), n) || n <= 0 || n > 4000000) throw EQor("--baud: expected a baud rate");
      o.Baud = static_cast<int>(n);
    } else if (a == "--parity") {
      const std::string v = UpperCase(value(i));
      if (v != "N" && v != "O" && v != "E") throw EQor("--parity: expected N, O or E");
      o.Parity = v[0];
    } else if (a == "--stop") {
      const std::string v = value(i);
      if (v != "1" && v != "2") throw EQor("--stop: expected 1 or 2");
      o.Stop = v[0] - '0';
    } else if (a == "--comset") {
      o.ComSet = value(i);
    } else if (a == "--exit-with-parent") {
      o.ExitWithParent = true;
    } else if (a == "--verbose" || a == "-v") {
      o.Verbose = true;
    } else {
      throw EQor("unknown option " + a);
    }
    // A value still here was not taken by any branch, so the option is a plain switch: "--pty=x"
    // ends with "--pty takes no value".
    if (inlineValue) throw EQor(a + " takes no value");
  }
  // An empty specification yields the default recorder. From here on the list has at least one
  // entry, which WriteComSet relies on when it calls front().
  if (o.Recorders.empty()) o.Recorders.push_back(ParseRecorderSpec(""));
  if (!o.Tcp && !o.Pty && o.Serial.empty()) throw EQor("no transport: give --tcp, --pty or --serial");
  return o;
}

// The single-device link of qor reads its settings from "ComSet" whenever it
// connects: point it at the first recorder of this simulator.
void WriteComSet(const TOptions& o, uint16_t tcpPort, const std::string& ptyPath) {
  TIniFile ini(o.ComSet);
  const TSimRecorderCfg& r = o.Recorders.front();
  ini.WriteInteger("ComSet", "Address", r.Address);
  ini.WriteInteger("ComSet", "Interval", r.Interval);
  // The section describes one link, so with several transports TCP goes before the
  // pseudo-terminal, and that before the serial line.
  if (o.Tcp) {
    // A wildcard address is good for listening on every interface but is no destination to connect
    // to, so the loopback address is written instead.
    const bool any = o.TcpHost == "0.0.0.0" || o.TcpHost == "::";
    ini.WriteBool("ComSet", "UseTcp", true);
    ini.WriteString("ComSet", "DevHost", any ? "127.0.0.1" : o.TcpHost);
    ini.WriteInteger("ComSet", "DevPort", tcpPort);
  } else {
    ini.WriteBool("ComSet", "UseTcp", false);
    ini.WriteString("ComSet", "Port", o.Pty ? ptyPath : o.Serial);
    // The pseudo-terminal gets fixed line settings, whatever --baud, --parity and --stop say;
    // those belong to the --serial device.
    ini.WriteInteger("ComSet", "Baudrate", o.Pty ? 9600 : o.Baud);
    // Parity is stored as a number: N is 0, O is 1, E is 2. The stop bits below are stored as 0
    // for one and 2 for two.
    ini.WriteInteger("ComSet", "Parity", o.Pty ? 0 : (o.Parity == 'O' ? 1 : o.Parity == 'E' ? 2 : 0));
    ini.WriteInteger("ComSet", "StopBit", o.Pty || o.Stop == 1 ? 0 : 2);
  }
}

// One line typed on stdin while the simulator runs; false for "quit".
bool RunCommand(TSimServer& server, const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty()) return true;
  if (t == "quit" || t == "exit") return false;
  // Without a space sp1 is npos and the whole line becomes the command word; the test below then
  // refuses a bare "fault".
  const size_t sp1 = t.find(' ');
  const std::string cmd = t.substr(0, sp1);
  // An EQor raised for a bad command is printed and the function still returns true, so a typing
  // error does not end the simulator.
  try {
    if (cmd != "fault" || sp1 == std::string::npos)
      throw EQor("commands: fault ADDRESS KEY=VALUE,... | fault ADDRESS off | quit");
    const std::string rest = Trim(t.substr(sp1 + 1));
    const size_t sp2 = rest.find(' ');
    long long address = 0;
    // 1 to 247 is the range of Modbus device addresses; 0 is the broadcast address and names no
    // single recorder.
    if (!TryStrToInt(rest.substr(0, sp2), address) || address < 1 || address > 247)
      throw EQor("fault: expected an address");
    // An address alone means "off": "fault 3" does the same as "fault 3 off".
    const std::string text = sp2 == std::string::npos ? "off" : rest.substr(sp2 + 1);
    const int a = static_cast<int>(address);
    // The parser is given the recorder's present faults along with the new text.
    server.Bus().SetFaults(a, ParseFaults(text, server.Bus().Faults(a)));
    std::printf("recorder %d: faults %s\n", a, server.Bus().Faults(a).Any() ? "on" : "off");
  } catch (const EQor& e) {
    std::printf("qor-recsim: %s\n", e.what());  // the answer to the typed command, where it is read
  }
  std::fflush(stdout);
  return true;
}

void Describe(const TSimRecorderCfg& r) {
  std::printf("recorder %d: %s, %zu channels, interval %d s, \"%s\"%s%s\n", r.Address, KindName(r.Kind),
              r.Channels.size(), r.Interval, r.Device.c_str(), r.History.empty() ? "" : ", history ",
              r.History.c_str());
  // Nhd0 channels take 4 bytes each and the others 2, so 64 Nhd0 channels make 256 bytes, one more
  // than a byte can count; its low byte would then be 0.
  const size_t liveBytes = r.Channels.size() * (r.Kind == TSimKind::Nhd0 ? 4 : 2);
  if (r.Kind != TSimKind::Uhd && liveBytes > 255)
    std::printf(
        "recorder %d: note: %zu bytes of live data do not fit the one-byte count of a register reply; "
        "the count carries their low byte\n",
        r.Address, liveBytes);
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramLocation(argv[0]);
  // Looked for before the options are parsed, so that help and version are answered even on a
  // command line ParseOptions would refuse.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("qor-recsim (QOR) %s\n", QOR_VERSION);
      return 0;
    }
  }
  TOptions o;
  try {
    o = ParseOptions(argc, argv);
  } catch (const EQor& e) {
    Fail(e.what());
    std::fprintf(stderr, "(qor-recsim --help lists the options and keys)\n");
    return kExitFail;
  }

  // Close-on-exec keeps both ends out of any program started from this process.
  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return Fail("cannot create a pipe");
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // A test or script that dies without stopping its simulator leaves no orphan.
  // (Linux ties this to the starting thread: start the simulator from one that lives.)
  if (o.ExitWithParent) {
    // Remembered before the request is made, so that a change of parent in between can be seen. In
    // that case the death signal would never come. SIGTERM itself goes through OnSignal, so losing
    // the parent ends the run as an ordinary stop does.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;  // the parent was gone before the request took effect
  }

  try {
    TSimServer server(o.Recorders);
    if (o.Verbose)
      server.SetTrace([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      });
    for (const auto& r : o.Recorders) Describe(r);
    uint16_t tcpPort = 0;
    std::string ptyPath;
    if (o.Tcp) {
      // With port 0 the real port is known only from this return value, so it is the returned port
      // that is printed and written to the settings file.
      tcpPort = server.ListenTcp(o.TcpHost, o.TcpPort);
      std::printf("tcp %s:%u\n", o.TcpHost.c_str(), tcpPort);
    }
    if (o.Pty) {
      ptyPath = server.OpenPty();
      std::printf("pty %s\n", ptyPath.c_str());
    }
    if (!o.Serial.empty()) {
      server.OpenSerial(o.Serial, o.Baud, o.Parity, o.Stop);
      std::printf("serial %s %d %c %d\n", o.Serial.c_str(), o.Baud, o.Parity, o.Stop);
    }
    if (!o.ComSet.empty()) {
      // Done after the transports are open, because the port and the path of the pseudo-terminal
      // do not exist before.
      WriteComSet(o, tcpPort, ptyPath);
      std::printf("comset %s\n", o.ComSet.c_str());
    }
    // Printed and flushed once everything is open: a script reading through a pipe, where stdout
    // is buffered, can wait for this line before it connects.
    std::printf("ready\n");
    std::fflush(stdout);

    bool stdinOpen = true;
    std::string pending;
    for (;;) {
      // After the end of stdin only the signal pipe is polled. A closed stdin stays readable, and
      // polling it further would make the loop spin.
      pollfd p[2] = {{g_signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      // A signal interrupts poll with an error; the next round then finds the byte that OnSignal
      // wrote.
      if (::poll(p, stdinOpen ? 2 : 1, -1) < 0) continue;
      // Checked before stdin, so a signal ends the run even while commands are waiting to be read.
      if (p[0].revents) break;
      if (!stdinOpen || !p[1].revents) continue;
      char buf[512];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        stdinOpen = false;  // started without a terminal: run until a signal
        continue;
      }
      pending.append(buf, static_cast<size_t>(n));
      // Between reads only an unfinished line is kept, so this bounds the memory that input
      // without a line break can take.
      if (pending.size() > 4096) pending.clear();
      bool quit = false;
      // One read may bring several lines or part of one. Each complete line is run and removed,
      // and the rest waits for more input: "fault 3 off\nqu" runs the first command and keeps
      // "qu".
      for (size_t nl; !quit && (nl = pending.find('\n')) != std::string::npos;) {
        quit = !RunCommand(server, pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      if (quit) break;
    }
    // Reached after a signal as well as after "quit", so both end the server in the same way.
    server.Stop();
  } catch (const EQor& e) {
    return Fail(e.what());
  }
  return 0;
}
