// Helpers of the link tests: a capture of log entries, the two peers a link talks
// to (the far end of a pseudo-terminal pair, a loopback TCP listener) and a small
// device that sends on command and records what it receives.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_log.h"
#include "link/modbus_linker.h"

namespace qor::test {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Generous for a loaded machine: waits end as soon as their condition holds.
constexpr milliseconds kLongWait{5000};

struct TLogEntry {
  int id;
  std::string ident, msg;
  TLogKind kind;
};

// Collects every AppLog entry while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  int Count(std::string_view msg) const;
  bool Has(std::string_view msg) const { return Count(msg) > 0; }
  // Whether an entry's message starts with `start`.
  bool HasStart(std::string_view start) const;
  // Waits until an entry with exactly this message was logged.
  bool WaitFor(std::string_view msg, milliseconds timeout = kLongWait) const;
  std::vector<TLogEntry> Entries() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<TLogEntry> entries_;
};

// A pseudo-terminal pair: the link opens the slave by its path, the test talks
// through the master.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  const std::string& SlavePath() const { return slavePath_; }
  void Write(const Bytes& bytes);
  // Exactly n bytes, or what arrived until the timeout.
  Bytes Read(size_t n, milliseconds timeout = kLongWait);

 private:
  int master_ = -1, slave_ = -1;
  std::string slavePath_;
};

// A listening loopback socket that accepts one client at a time.
class TcpPeer {
 public:
  TcpPeer();
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;
  int Port() const { return port_; }
  bool Accept(milliseconds timeout = kLongWait);
  void Write(const Bytes& bytes);
  Bytes Read(size_t n, milliseconds timeout = kLongWait);
  // Closes the accepted connection; with reset, the client gets an RST.
  void CloseClient(bool reset = false);

 private:
  int listen_ = -1, conn_ = -1, port_ = 0;
};

// A device that sends its Request on command kSend and records replies, timeouts
// (step 99) and events.
class TTestDevice : public TModbusDevice {
 public:
  static constexpr int kSend = 1;
  static constexpr int kBlockingWrite = 2;

  explicit TTestDevice(TRecNode* aParent) : TModbusDevice(aParent) {}

  Bytes Request{0x41, 0xFD, 0x01, 0x00};
  // Replies still to be answered with the next request, as an acquisition does:
  // sent from inside DoRcvPDU (ChainInReply) or posted for a later round.
  std::atomic<int> ChainLeft{0};
  bool ChainInReply = false;

  void ExecCmd(int aStep) override;
  void DoRcvPDU(TModbusLinker* aSender, std::vector<uint8_t>& aPDU) override;
  void ExecEvt(int aEvt) override;
  void ConnectionLost() override { ++Lost; }

  // Times the link told the device that its connection was lost.
  std::atomic<int> Lost{0};

  std::vector<Bytes> Pdus() const;
  int Timeouts() const;
  int Sends() const;
  std::vector<int> Events() const;  // main thread
  bool WaitPdus(size_t n, milliseconds timeout = kLongWait) const;
  bool WaitTimeouts(int n, milliseconds timeout = kLongWait) const;
  bool WaitSends(int n, milliseconds timeout = kLongWait) const;
  void Reset();  // forgets what was recorded

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Bytes> pdus_;
  int timeouts_ = 0, sends_ = 0;
  std::vector<int> events_;
};

Bytes RtuFrame(uint8_t addr, const Bytes& pdu);
Bytes TcpFrame(uint16_t tid, uint8_t unit, const Bytes& pdu);
std::string Hex(const Bytes& bytes);

}  // namespace qor::test
