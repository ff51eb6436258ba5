#include "link/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

std::unique_ptr<ITcpClient> CreateTcpClient() { return std::make_unique<TTcpClient>(); }

TTcpClient::~TTcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

void TTcpClient::Connect(const std::string& aHost, int aPort) {
  if (aPort < 0 || aPort > 65535) throw EQor(Format("Invalid TCP port %d", aPort));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string host = Trim(aHost);
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(aPort).c_str(), &hints, &list);
  if (rc != 0 || !list) throw EQor(Format("Cannot resolve host \"%s\": %s", host.c_str(), ::gai_strerror(rc)));
  // The first address only; reconnects reuse it without asking the resolver again.
  std::memcpy(&addr_, list->ai_addr, list->ai_addrlen);
  addrLen_ = list->ai_addrlen;
  ::freeaddrinfo(list);
  host_ = host;
  Disconnect();
  Start();
}

void TTcpClient::Start() {
  if (aborted_.load() || addrLen_ == 0) return;
  established_ = false;
  startedAt_ = std::chrono::steady_clock::now();
  const int fd = ::socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    lastError_ = errno;
    failed_ = true;
    return;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr_), addrLen_) != 0 && errno != EINPROGRESS) {
    lastError_ = errno;
    failed_ = true;
    ::close(fd);
    return;
  }
  std::lock_guard lock(mutex_);
  fd_ = fd;
}

void TTcpClient::Disconnect() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = false;
  peerClosed_ = false;
}

void TTcpClient::Reconnect() {
  Disconnect();
  Start();
}

void TTcpClient::Abort() {
  aborted_.store(true);
  std::lock_guard lock(mutex_);
  // Shut down, not closed: a thread inside a call keeps a valid descriptor and
  // sees the connection end at once.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

ITcpClient::TPoll TTcpClient::PollWrite(int aWaitMs) {
  if (aborted_.load()) {
    lastError_ = ECONNABORTED;
    return tpError;
  }
  if (!established_ && addrLen_ != 0 && std::chrono::steady_clock::now() - startedAt_ >= kStaleConnect) {
    // The last connect was made while the peer was away (a recorder restarting)
    // and has not been tried since: a fresh one is started for this write instead
    // of failing it on the old attempt's error. At most once per kStaleConnect, so
    // a peer that stays away is not flooded.
    bool stale = failed_ || fd_ < 0;
    if (!stale) {
      pollfd q{fd_, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      stale = ::poll(&q, 1, 0) > 0 && (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 ||
                                       (q.revents & (POLLERR | POLLHUP | POLLNVAL)));
    }
    if (stale) {
      Reconnect();
      return tpNone;
    }
  }
  if (failed_ || fd_ < 0) return tpError;
  pollfd p{fd_, POLLOUT, 0};
  const int r = ::poll(&p, 1, aWaitMs);
  if (r < 0) {
    if (errno == EINTR) return tpNone;
    lastError_ = errno;
    return tpError;
  }
  if (r == 0) return tpNone;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    lastError_ = err != 0 ? err : ECONNRESET;
    return tpError;
  }
  if (!(p.revents & POLLOUT)) return tpNone;
  established_ = true;
  return tpReady;
}

bool TTcpClient::Send(const uint8_t* aData, size_t aSize) {
  size_t done = 0;
  while (done < aSize) {
    if (aborted_.load() || fd_ < 0) {
      lastError_ = ECONNABORTED;
      return false;
    }
    const ssize_t n = ::send(fd_, aData + done, aSize - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The send buffer is full: wait briefly for room (Abort ends the wait).
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    lastError_ = n < 0 ? errno : EIO;
    return false;
  }
  return true;
}

void TTcpClient::PeerClosed() {
  if (peerClosed_) return;
  peerClosed_ = true;
  if (onDisconnect_) onDisconnect_();
}

int TTcpClient::Receive(uint8_t* aBuf, size_t aSize, int aFlags) {
  if (fd_ < 0 || peerClosed_ || failed_ || aSize == 0) return 0;
  // Nothing was sent on a connection whose connect has not been seen to complete
  // (a request that found no connection): nothing can wait on it, and a connect
  // that is refused is a failed connect for the next write poll to find, not a
  // peer closing a connection.
  if (!established_) return 0;
  const ssize_t n = ::recv(fd_, aBuf, aSize, aFlags | MSG_DONTWAIT);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    if (!aborted_.load()) PeerClosed();
    return 0;
  }
  const int err = errno;
  if (err == EAGAIN || err == EINTR || err == ENOTCONN) return 0;  // nothing yet, or still connecting
  lastError_ = err;
  if (err == ECONNRESET && !aborted_.load()) PeerClosed();
  return -1;
}

int TTcpClient::Peek(uint8_t* aBuf, size_t aSize) { return Receive(aBuf, aSize, MSG_PEEK); }

int TTcpClient::Read(uint8_t* aBuf, size_t aSize) { return Receive(aBuf, aSize, 0); }

}  // namespace qor
