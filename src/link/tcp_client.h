// The TCP client of a port: a non-blocking POSIX socket that the linker thread
// polls with zero or short waits, peeks and reads.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "link/transport.h"

namespace qor {

class TTcpClient : public ITcpClient {
 public:
  TTcpClient() = default;
  ~TTcpClient() override;

  void Connect(const std::string& aHost, int aPort) override;
  void Disconnect() override;
  void Reconnect() override;
  TPoll PollWrite(int aWaitMs) override;
  bool Send(const uint8_t* aData, size_t aSize) override;
  int Peek(uint8_t* aBuf, size_t aSize) override;
  int Read(uint8_t* aBuf, size_t aSize) override;
  int LastError() const override { return lastError_.load(); }
  int WaitHandle() const override { return fd_; }
  // A connect that failed and was made this long ago is made again by the next
  // write poll instead of failing it.
  static constexpr std::chrono::milliseconds kStaleConnect{1000};
  void SetOnDisconnect(std::function<void()> aHandler) override { onDisconnect_ = std::move(aHandler); }
  void Abort() override;

 private:
  // Opens a socket and starts connecting to the resolved address.
  void Start();
  int Receive(uint8_t* aBuf, size_t aSize, int aFlags);
  void PeerClosed();

  // Only the thread that uses the client replaces fd_; Abort reads it under the
  // lock, so it never shuts down a descriptor number that was reused.
  std::mutex mutex_;
  int fd_ = -1;
  bool failed_ = false;                                // the connect failed at once
  bool peerClosed_ = false;                            // the peer closed this connection (reported)
  bool established_ = false;                           // this connection's connect has completed
  std::chrono::steady_clock::time_point startedAt_{};  // when this connect began
  std::atomic<bool> aborted_{false};
  std::atomic<int> lastError_{0};
  sockaddr_storage addr_{};
  socklen_t addrLen_ = 0;
  std::string host_;
  std::function<void()> onDisconnect_;
};

}  // namespace qor
