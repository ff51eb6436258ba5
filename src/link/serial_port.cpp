/*
 * Runs a serial line with a reading thread beside the callers that open, write and close it. The
 * reader polls the descriptor, gathers bytes into chunks and passes them to the chunk handler.
 * Waits in the reader and the writer also watch the wake pipe, so Abort releases them. When the
 * line fails, the reader sets lineLost_ and ends with fd_ still open; the next Write joins it,
 * opens the device from the saved settings and starts a new reader. The abort flag is not cleared
 * again, so a closed object sends nothing more.
 */
#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/text.h"

namespace qor {

std::unique_ptr<ISerialPort> CreateSerialPort() { return std::make_unique<TSerialPort>(); }

TSerialPort::~TSerialPort() { Close(); }

std::string TSerialPort::DevicePath(const std::string& aName) {
  std::string name = Trim(aName);
  if (!name.empty() && name[0] == '/') return name;
  long long n = 0;
  // "com3" is looked up under the key "COM3" and falls back to /dev/ttyS2. "COM", "COM0" and
  // "COM257" fail this test and are taken as names below /dev.
  if (name.size() > 3 && SameText(name.substr(0, 3), "COM") && TryStrToInt(name.substr(3), n) && n >= 1 && n <= 256) {
    const std::string key = UpperCase(name);
    return AppIni().ReadString("SerialPorts", key, Format("/dev/ttyS%lld", n - 1));
  }
  return "/dev/" + name;
}

std::vector<std::string> TSerialPort::ListPorts(const std::string& aDevDir, const std::string& aSysDir) {
  struct TEntry {
    int rank;  // USB adapters first, then modems, then the board's UARTs
    long long number;
    std::string name;
  };
  std::vector<TEntry> found;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an end iterator, so the list is empty and
  // nothing is thrown.
  for (const auto& e : std::filesystem::directory_iterator(aDevDir, ec)) {
    const std::string name = e.path().filename().string();
    const std::array<std::string, 3> prefixes = {"ttyUSB", "ttyACM", "ttyS"};
    for (int rank = 0; rank < 3; ++rank) {
      const std::string& p = prefixes[static_cast<size_t>(rank)];
      long long n = 0;
      // One to six digits must follow the prefix, and nothing else: "ttyUSB12" passes with n = 12,
      // "ttyS" and "ttyS1a" do not.
      if (name.size() <= p.size() || name.size() > p.size() + 6 || name.compare(0, p.size(), p) != 0 ||
          !std::all_of(name.begin() + static_cast<long>(p.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
          !TryStrToInt(name.substr(p.size()), n))
        continue;
      if (p == "ttyS") {
        // A UART slot the kernel reserved without finding a chip reads type 0.
        std::ifstream type(aSysDir + "/" + name + "/type");
        int t = -1;
        // Only a type that was read and is 0 drops the port; with a missing or unreadable type
        // file it stays listed.
        if (type >> t && t == 0) break;
      }
      found.push_back({rank, n, name});
      break;
    }
  }
  // Compares the numbers, not the text, so ttyUSB2 comes before ttyUSB10.
  std::sort(found.begin(), found.end(),
            [](const TEntry& a, const TEntry& b) { return a.rank != b.rank ? a.rank < b.rank : a.number < b.number; });
  std::vector<std::string> paths;
  paths.reserve(found.size());
  const std::string dir = aDevDir.empty() || aDevDir.back() == '/' ? aDevDir : aDevDir + "/";
  for (const auto& f : found) paths.push_back(dir + f.name);
  return paths;
}

// The B constants are codes that need not equal the rate, hence the table. A rate inside
// kBaudrateRange can still be refused here, 10000 for example.
speed_t TSerialPort::SpeedOf(int aBaudrate) {
  switch (aBaudrate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: throw EQor(Format("Baud rate %d is not supported", aBaudrate));
  }
}

void TSerialPort::Open(const TSerialSettings& aSettings, TChunkHandler aOnChunk) {
  if (fd_ >= 0) throw EQor("serial port already open");
  if (aSettings.Parity < 0 || aSettings.Parity > 2) throw EQor(Format("Invalid parity: %d", aSettings.Parity));
  if (aSettings.StopBit < 0 || aSettings.StopBit > 2) throw EQor(Format("Invalid stop bits: %d", aSettings.StopBit));
  // Called only for its exception: an unsupported rate is refused before name_ and settings_ are
  // replaced.
  SpeedOf(aSettings.Baudrate);
  name_ = aSettings.Name;
  settings_ = aSettings;
  if (aSettings.StopBit == 1)
    AppLog(22084, aSettings.Name, TranslateText("1.5 stop bits are not available, 2 are used"), lkWarn);
  fd_ = OpenLine(aSettings);
  onChunk_ = std::move(aOnChunk);
  lineLost_.store(false);
  // Started last, because the reader uses fd_, name_ and onChunk_ without a lock.
  reader_ = std::thread([this] { ReadLoop(); });
}

int TSerialPort::OpenLine(const TSerialSettings& aSettings) {
  const speed_t speed = SpeedOf(aSettings.Baudrate);
  const std::string path = DevicePath(aSettings.Name);
  // O_NONBLOCK keeps the open from waiting for a carrier and makes a full output queue show as
  // EAGAIN, which Write relies on. O_NOCTTY keeps the line from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw EOSError(errno,
                   Format("Cannot open %s (%s): %s", aSettings.Name.c_str(), path.c_str(), std::strerror(errno)));
  // Nothing else owns fd until it is returned, so a failure in this block must close it before the
  // exception goes on.
  try {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
      throw EOSError(errno, Format("%s is not a serial port: %s", path.c_str(), std::strerror(errno)));
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a device that drives no carrier still works;
    // CREAD turns the receiver on.
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // Odd parity needs both flags, even parity PARENB alone. For 0 both stay cleared from above.
    if (aSettings.Parity == 1) t.c_cflag |= PARENB | PARODD;
    if (aSettings.Parity == 2) t.c_cflag |= PARENB;
    // termios knows one or two stop bits. A receiver set to one and a half accepts
    // two, so that is what such a line gets.
    if (aSettings.StopBit != 0) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read does not wait for bytes; the waiting is left to poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
      throw EOSError(errno, Format("Cannot set up %s: %s", path.c_str(), std::strerror(errno)));
    ::tcflush(fd, TCIOFLUSH);
    // Another program opening the line while we use it would steal our replies.
    ::ioctl(fd, TIOCEXCL);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

void TSerialPort::Reopen() {
  if (aborted_.load()) throw EQor(Format("%s is closed", name_.c_str()));
  // The reading thread has ended with the line: the device is opened afresh under
  // its name, so an adapter plugged in again (the same node, or the same by-id
  // link to a new one) carries the requests on. While it is missing the open fails
  // and the request fails like an unanswered one.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) {
    ::close(fd_);
    // If the open below throws, fd_ must not keep the closed number. lineLost_ is still set then,
    // so the next Write tries again.
    fd_ = -1;
  }
  fd_ = OpenLine(settings_);
  // Cleared only after the open succeeded, and before the new reader starts: clearing it later
  // could wipe out a loss that reader has just reported.
  lineLost_.store(false);
  reader_ = std::thread([this] { ReadLoop(); });
  AppLog(21875, name_, TranslateText("serial line opened again"), lkInfo);
}

void TSerialPort::Write(const uint8_t* aData, size_t aSize) {
  if (lineLost_.load()) Reopen();
  size_t done = 0;
  while (done < aSize) {
    // Checked on each pass, so a write that Abort woke from the poll below ends here.
    if (aborted_.load() || fd_ < 0) throw EQor(Format("%s is closed", name_.c_str()));
    const ssize_t n = ::write(fd_, aData + done, aSize - done);
    if (n > 0) {
      // The kernel may take only part: if 120 of 300 bytes went, the next pass offers the other
      // 180.
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The output queue is full: wait for room, or for Abort.
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {abort_.Fd(), POLLIN, 0}};
      ::poll(fds, 2, -1);
      continue;
    }
    // A write that returns 0 sets no errno, so EIO stands in for it.
    throw EOSError(n < 0 ? errno : EIO, Format("Write to %s: %s", name_.c_str(), std::strerror(n < 0 ? errno : EIO)));
  }
}

void TSerialPort::Abort() {
  // The flag goes first, because a thread woken by the pipe looks at it next.
  aborted_.store(true);
  abort_.Signal();
}

void TSerialPort::Close() {
  Abort();
  // The reader must have ended before the descriptor is closed, or it could poll a number already
  // reused. A second Close finds no thread to join and fd_ at -1.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the reading thread, its state in one loop
void TSerialPort::ReadLoop() {
  using Clock = std::chrono::steady_clock;
  // Linux refuses thread names over 15 characters; "CommRead./dev/ttyUSB0" becomes
  // "CommRead./dev/t".
  const std::string threadName = ("CommRead." + name_).substr(0, 15);
  pthread_setname_np(pthread_self(), threadName.c_str());

  std::vector<uint8_t> chunk;
  chunk.reserve(kMaxChunk);
  Clock::time_point lastByte{};
  const auto deliver = [&] {
    if (chunk.empty()) return;
    // An exception leaving the thread function would end the process, so it is logged, and the
    // chunk is dropped as if handled.
    try {
      onChunk_(chunk.data(), chunk.size());
    } catch (const std::exception& e) {
      AppLog(21873, name_, e.what(), lkError);
    }
    chunk.clear();
  };
  // After the lost-line mark and before the log entry, so that whoever reads the
  // entry finds the line's owner told.
  const auto lost = [&] {
    if (!onLineLost_) return;
    try {
      onLineLost_();
    } catch (const std::exception& e) {
      AppLog(21873, name_, e.what(), lkError);
    }
  };

  while (!aborted_.load()) {
    int timeout = -1;
    if (!chunk.empty()) {
      const auto left = std::chrono::milliseconds(kChunkGapMs) - (Clock::now() - lastByte);
      // Waits only for the rest of the gap: 4 ms after the last byte the timeout is 6. Rounding up
      // avoids waking early and spinning on zero timeouts. With no bytes held the wait has no
      // limit.
      timeout = left.count() <= 0 ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {abort_.Fd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout);
    // Bytes still held in chunk are not delivered after an abort.
    if (aborted_.load()) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      // Saved first, since the handler and the logging may change errno.
      const int err = errno;
      lineLost_.store(true);
      lost();
      AppLog(21874, name_, Format(TranslateText("serial read error: %s").c_str(), std::strerror(err)), lkError);
      break;
    }
    if (r == 0) {
      if (!chunk.empty() && Clock::now() - lastByte >= std::chrono::milliseconds(kChunkGapMs)) deliver();
      continue;
    }
    if (fds[0].revents & POLLIN) {
      uint8_t buf[1024];
      // With 4000 bytes held at most 96 are read. Room is never 0, as a full chunk is delivered at
      // once; a read of size 0 would look like a lost line.
      const size_t room = kMaxChunk - chunk.size();
      const ssize_t n = ::read(fd_, buf, room < sizeof buf ? room : sizeof buf);
      if (n > 0) {
        chunk.insert(chunk.end(), buf, buf + n);
        lastByte = Clock::now();
        if (chunk.size() >= kMaxChunk) deliver();
        // Goes back to poll even if a hang-up was flagged too, so bytes still queued are read
        // before the line is given up.
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    }
    // POLLIN counts here as well: it gets this far only when the read returned 0 or a real error.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      // The line is gone (adapter unplugged, peer of a pseudo-terminal closed):
      // hand over what arrived and stop reading; the next write opens it again.
      deliver();
      lineLost_.store(true);
      lost();
      AppLog(21874, name_, TranslateText("serial line hung up, reading stopped"), lkError);
      break;
    }
  }
}

}  // namespace qor
