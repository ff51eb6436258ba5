// The simulator's bus and its transports: recorders at their addresses behind
// Modbus TCP (a listening port, one thread per connection) and Modbus RTU (a
// pseudo-terminal or a serial device), with the faults each recorder injects
// into its replies and an optional trace of every frame.
#pragma once

#include <sys/socket.h>
#include <atomic>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_config.h"
#include "sim_frame.h"
#include "sim_recorder.h"

namespace qor::recsim {

enum class TTransport { Rtu, Tcp };

// What a transport does with one request: each write after its delay, then
// possibly closing the connection. Notes describe injected faults for the trace.
struct TSimWrite {
  int DelayMs = 0;
  TBytes Bytes;
};
struct TSimResponse {
  std::vector<TSimWrite> Writes;
  bool Close = false;
  double RefuseS = 0;  // with Close: new connections are refused this many seconds
  std::vector<std::string> Notes;
};

struct TSimCounters {
  uint64_t Requests = 0;      // requests addressed to the recorder
  uint64_t Answered = 0;      // requests it answered (before drop faults)
  uint64_t LiveRequests = 0;  // requests for live data (NHD registers, UHD live data)
};

// The recorders of one simulator and their fault state; safe from any thread.
class TSimBus {
 public:
  // Raises EQor when two recorders share an address.
  explicit TSimBus(std::vector<TSimRecorderCfg> cfgs);
  ~TSimBus();

  // The response to one request at `t` seconds of the simulator's clock.
  TSimResponse Serve(TTransport transport, const TSimRequest& request, double t);

  // Raise EQor for an address without a recorder.
  void SetFaults(int address, const TSimFaults& faults);
  TSimFaults Faults(int address) const;
  TSimCounters Counters(int address) const;
  std::vector<int> Addresses() const;
  const TSimRecorderCfg& Cfg(int address) const;

 private:
  struct TEntry;
  TEntry& Find(int address) const;
  // The silent spells of the stop/resume faults at `t`: true when the request goes
  // unanswered (a spell goes on, or starts now), with its note in r.
  static bool KeepsSilent(TEntry& e, double t, TSimResponse& r);
  std::map<int, std::unique_ptr<TEntry>> entries_;
};

class TSimServer {
 public:
  using TTraceSink = std::function<void(const std::string& line)>;

  explicit TSimServer(std::vector<TSimRecorderCfg> cfgs);
  ~TSimServer();
  TSimServer(const TSimServer&) = delete;
  TSimServer& operator=(const TSimServer&) = delete;

  // Every received chunk, sent frame and injected fault as a timestamped line;
  // set before a transport is opened.
  void SetTrace(TTraceSink sink) { trace_ = std::move(sink); }

  // Listens on host:port (port 0 picks a free one) and returns the port.
  uint16_t ListenTcp(const std::string& host, uint16_t port);
  // Opens a pseudo-terminal and returns the path of its slave side, the device a
  // master opens as its serial port.
  std::string OpenPty();
  // Serves a serial device: speed, parity 'N', 'O' or 'E', stop bits 1 or 2.
  void OpenSerial(const std::string& device, int baud, char parity, int stopBits);
  // Ends every transport and joins its threads; also done by the destructor.
  void Stop();

  TSimBus& Bus() { return bus_; }
  // Seconds since the server was created: the recorders' clock.
  double Clock() const;

 private:
  struct TWorker {
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  // False when the server is stopping and the body will not run.
  bool StartWorker(std::function<void()> body);
  void TcpListenLoop(int fd, sockaddr_storage addr, socklen_t len);
  // Refuses connections from now until aSeconds have passed, as a rebooting
  // recorder does; returns once every listener has stopped listening.
  void RefuseConnections(double aSeconds);
  // The listener's part: closes fd, waits out the refusal, listens again; the new
  // socket, or -1 when the server stops.
  int ListenAgainAfterRefusal(int fd, const sockaddr_storage& addr, socklen_t len);
  void TcpConnLoop(int fd, int id);
  void RtuLoop(int fd, int keepFd, const std::string& label, uint64_t gapMs);
  // Carries out a response on fd; false when the connection must end.
  bool Execute(int fd, bool socket, const TSimResponse& r, const std::string& label);
  // Sleeps unless the server stops first; false when it stops.
  bool Pause(int ms);
  void Trace(const std::string& label, const char* dir, const std::string& text);

  TSimBus bus_;
  TTraceSink trace_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // workers_, the wait of Pause
  std::condition_variable cv_;
  std::vector<std::unique_ptr<TWorker>> workers_;
  std::mutex traceMutex_;  // keeps trace lines of several threads whole
  std::atomic<int> nextConn_{1};
  // Under mutex_: the clock time until which connections are refused, and whether
  // the listener has stopped listening for it.
  double refuseUntil_ = 0;
  bool refusing_ = false;
  int64_t start_;
};

}  // namespace qor::recsim
