// The serial line on POSIX termios: raw 8-bit bytes, no flow control, and a
// reading thread that hands over what arrived once 10 ms pass without a byte.
#pragma once

#include <termios.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/transport.h"
#include "link/wake_pipe.h"

namespace qor {

class TSerialPort : public ISerialPort {
 public:
  // A gap this long ends a received chunk.
  static constexpr int kChunkGapMs = 10;
  // A byte stream without such a gap is still handed over in pieces of this size.
  static constexpr size_t kMaxChunk = 4096;

  TSerialPort() = default;
  ~TSerialPort() override;

  void Open(const TSerialSettings& aSettings, TChunkHandler aOnChunk) override;
  // A line that hung up (adapter unplugged) is opened again under its name first.
  void Write(const uint8_t* aData, size_t aSize) override;
  void Close() override;
  void Abort() override;
  void SetOnLineLost(std::function<void()> aHandler) override { onLineLost_ = std::move(aHandler); }

  // The device behind a port name: a path is used as it is; "COM<n>" is looked up
  // in the settings section "SerialPorts" (key "COM<n>", default /dev/ttyS<n-1>);
  // any other name is taken below /dev.
  static std::string DevicePath(const std::string& aName);
  // The serial lines this machine has, as device paths in natural order: every
  // /dev/ttyUSB* and /dev/ttyACM*, and the /dev/ttyS* whose UART the kernel found
  // (the others stay listed as type 0 under /sys/class/tty). The folders are
  // parameters for the tests.
  static std::vector<std::string> ListPorts(const std::string& aDevDir = "/dev",
                                            const std::string& aSysDir = "/sys/class/tty");
  // The termios speed constant of a baud rate; raises EQor for an unsupported one.
  static speed_t SpeedOf(int aBaudrate);

 private:
  void ReadLoop();
  // Opens and sets up the device of aSettings; returns its descriptor.
  static int OpenLine(const TSerialSettings& aSettings);
  void Reopen();

  std::string name_;
  TSerialSettings settings_;
  // The reading thread ended because the line went away.
  std::atomic<bool> lineLost_{false};
  int fd_ = -1;
  TWakePipe abort_;
  std::atomic<bool> aborted_{false};
  std::thread reader_;
  TChunkHandler onChunk_;
  std::function<void()> onLineLost_;
};

}  // namespace qor
