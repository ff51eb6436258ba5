// The two transports of a port, behind interfaces so another platform needs only
// new back-ends: a serial line that delivers received chunks on its own reading
// thread, and a non-blocking TCP client polled by the linker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qor {

class ITransport {
 public:
  virtual ~ITransport() = default;
  // Releases a thread blocked in any call of this transport and makes later calls
  // fail at once. Safe from any thread; the object stays valid until destroyed.
  virtual void Abort() = 0;
};

struct TSerialSettings {
  std::string Name;  // "COM<n>" or a device path such as "/dev/ttyUSB0"
  int Baudrate = 9600;
  int Parity = 0;   // 0 none, 1 odd, 2 even
  int StopBit = 0;  // 0 one, 1 one and a half, 2 two
};

class ISerialPort : public ITransport {
 public:
  // Called on the reading thread with each received chunk: the bytes that arrived
  // until 10 ms passed without one.
  using TChunkHandler = std::function<void(const uint8_t* data, size_t size)>;

  // Opens the line (8 data bits, no flow control) and starts the reading thread;
  // raises EQor when the line cannot be opened or set up.
  virtual void Open(const TSerialSettings& aSettings, TChunkHandler aOnChunk) = 0;
  // Writes the whole block; raises EOSError on a line error, EQor when aborted.
  virtual void Write(const uint8_t* aData, size_t aSize) = 0;
  // Stops the reading thread and closes the line (waits for a chunk handler that
  // is running; the handler must not call Close).
  virtual void Close() = 0;
  // Called once per opened line, on the reading thread after its last chunk, when
  // the line goes away (adapter unplugged); not when it is closed. Set before Open.
  virtual void SetOnLineLost(std::function<void()> aHandler) = 0;
};

class ITcpClient : public ITransport {
 public:
  enum TPoll { tpNone, tpReady, tpError };

  // Starts a non-blocking connect; raises EQor when the host cannot be resolved.
  virtual void Connect(const std::string& aHost, int aPort) = 0;
  // Drops the connection without a disconnect notification.
  virtual void Disconnect() = 0;
  // Drops the connection and connects again to the same host and port.
  virtual void Reconnect() = 0;
  // Writability (or the connect's outcome) within aWaitMs (0: no wait).
  virtual TPoll PollWrite(int aWaitMs) = 0;
  // Sends the whole block; false with LastError set on a socket error.
  virtual bool Send(const uint8_t* aData, size_t aSize) = 0;
  // Bytes waiting, copied without removing them (up to aSize); 0 when none, -1 on
  // a socket error (LastError). The peer closing the connection is reported once
  // through the disconnect handler and then reads as nothing waiting.
  virtual int Peek(uint8_t* aBuf, size_t aSize) = 0;
  // Like Peek, but removes what it returns.
  virtual int Read(uint8_t* aBuf, size_t aSize) = 0;
  // errno of the last failed call.
  virtual int LastError() const = 0;
  // A descriptor that becomes readable when data or a disconnect arrives, for the
  // linker's wait; -1 when there is none.
  virtual int WaitHandle() const = 0;
  // Called once per connection, on the thread that noticed, when the peer closes.
  virtual void SetOnDisconnect(std::function<void()> aHandler) = 0;
};

std::unique_ptr<ISerialPort> CreateSerialPort();
std::unique_ptr<ITcpClient> CreateTcpClient();

}  // namespace qor
