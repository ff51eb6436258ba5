/*
 * Puts simulated recorders behind TCP listeners, pseudo-terminals and serial lines, and spoils
 * their replies on demand. Each transport loop runs on its own worker thread, feeds received bytes
 * to a receiver and passes the requests it yields to TSimBus::Serve. Serve asks the addressed
 * recorder for its reply, applies the faults due and returns a plan of timed writes, which Execute
 * carries out on the descriptor. The recorders are shared by the transports, so each has its own
 * mutex, while mutex_ guards the worker list and the refusal state. Stop wakes the pauses and
 * joins the workers.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/app_log.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/text.h"
#include "core/util.h"
#include "link/serial_port.h"

namespace qor::recsim {

// ---- the bus -----------------------------------------------------------------------

struct TSimBus::TEntry {
  // Members are initialised in declaration order, so Faults must stay declared before Rec: it
  // copies cfg.Faults before cfg is moved away.
  explicit TEntry(TSimRecorderCfg cfg) : Faults(cfg.Faults), Rec(std::move(cfg)) {}
  mutable std::mutex Mutex;  // one request at a time per recorder, whatever the transport
  TSimFaults Faults;
  TSimRecorder Rec;
  TSimCounters Counters;
  uint64_t Replies = 0;       // replies built, the count the "every k-th" faults use
  uint64_t SinceSilence = 0;  // requests answered since the last silent spell
  bool Silent = false;
  double SilentUntil = 0;  // clock time; ignored when ResumeAfter is 0 (silent for good)
  TBytes LastPdu;          // the previous reply, which a stale frame repeats
};

// Requests are routed by address alone, so a second recorder at the same address is refused with
// an exception. The address is read before cfg is moved into its entry.
TSimBus::TSimBus(std::vector<TSimRecorderCfg> cfgs) {
  for (auto& cfg : cfgs) {
    const int address = cfg.Address;
    if (entries_.count(address)) throw EQor(Format("two recorders at address %d", address));
    entries_.emplace(address, std::make_unique<TEntry>(std::move(cfg)));
  }
}

TSimBus::~TSimBus() = default;

// The lookup takes no lock, since the methods here only read the map once the constructor has
// filled it; callers lock the entry's mutex for its changing state.
TSimBus::TEntry& TSimBus::Find(int address) const {
  const auto it = entries_.find(address);
  if (it == entries_.end()) throw EQor(Format("no recorder at address %d", address));
  return *it->second;
}

// Ends a running silence and restarts its count, so new faults start from an answering recorder.
// Replies is kept: the "every k-th" faults go on from the current count instead of starting at 1.
void TSimBus::SetFaults(int address, const TSimFaults& faults) {
  TEntry& e = Find(address);
  std::lock_guard lock(e.Mutex);
  e.Faults = faults;
  e.Silent = false;
  e.SinceSilence = 0;
}

TSimFaults TSimBus::Faults(int address) const {
  TEntry& e = Find(address);
  std::lock_guard lock(e.Mutex);
  return e.Faults;
}

TSimCounters TSimBus::Counters(int address) const {
  TEntry& e = Find(address);
  std::lock_guard lock(e.Mutex);
  return e.Counters;
}

std::vector<int> TSimBus::Addresses() const {
  std::vector<int> a;
  for (const auto& [address, e] : entries_) a.push_back(address);
  return a;
}

// Needs no lock because the configuration stays as constructed. SetFaults changes the entry's own
// copy, so the Faults in this configuration remain the initial ones.
const TSimRecorderCfg& TSimBus::Cfg(int address) const { return Find(address).Rec.Cfg(); }

namespace {

// Lengthens a live data reply by one channel of the kind's layout, keeping it
// consistent in itself: the byte count of an NHD register reply, the channel count
// of a UHD one. The added channel reads as the first one.
void AddChannel(TSimKind aKind, TBytes& aPdu) {
  if (aKind == TSimKind::Uhd) {
    // A UHD reply has a four-byte head and ten bytes per channel (an eight-byte value and a
    // two-byte status), so one shorter than 14 bytes has no channel to copy and is left as it is.
    if (aPdu.size() < 14) return;
    aPdu.insert(aPdu.end(), aPdu.begin() + 4, aPdu.begin() + 14);
    ++aPdu[3];
    return;
  }
  // Version 1 sends one register per channel, version 0 a four-byte float. With two version 0
  // channels the byte count goes from 8 to 12.
  const size_t width = aKind == TSimKind::Nhd1 ? 2 : 4;
  if (aPdu.size() < 2 + width) return;
  aPdu.insert(aPdu.end(), aPdu.begin() + 2, aPdu.begin() + 2 + static_cast<ptrdiff_t>(width));
  aPdu[1] = static_cast<uint8_t>(aPdu[1] + width);
}

}  // namespace

// Must be called with the entry's mutex held and before the request is counted as answered. With
// StopAfter 3 and ResumeAfter 10, three requests are answered; a fourth at t = 20 gets nothing and
// sets SilentUntil to 30, and the first request from t = 30 on is answered again. Time alone does
// not end the silence: the flag is cleared by the next request that arrives.
bool TSimBus::KeepsSilent(TEntry& e, double t, TSimResponse& r) {
  const TSimFaults& f = e.Faults;
  if (e.Silent) {
    if (f.ResumeAfter <= 0 || t < e.SilentUntil) {
      r.Notes.push_back("fault: silent, request not answered");
      return true;
    }
    e.Silent = false;
    r.Notes.push_back("fault: silence over, answering again");
  }
  if (f.StopAfter > 0 && e.SinceSilence >= static_cast<uint64_t>(f.StopAfter)) {
    e.Silent = true;
    e.SinceSilence = 0;
    e.SilentUntil = t + f.ResumeAfter;
    r.Notes.push_back(f.ResumeAfter > 0 ? Format("fault: silent for %g s from now", f.ResumeAfter)
                                        : std::string("fault: silent from now on"));
    return true;
  }
  return false;
}

// Builds the whole response without touching a descriptor, so the recorder's lock is not held
// during delays or writes. An empty response means that nothing is to be sent.
TSimResponse TSimBus::Serve(TTransport transport, const TSimRequest& request, double t) {
  TSimResponse r;
  const auto it = entries_.find(request.Unit);
  if (it == entries_.end()) return r;  // another station on the bus, or nobody
  TEntry& e = *it->second;
  // Held to the end: the counters, the silence state, LastPdu and the recorder's own live reply
  // count are all changed below, and several connections may ask the same recorder at once.
  std::lock_guard lock(e.Mutex);
  const TSimFaults& f = e.Faults;
  ++e.Counters.Requests;
  if (IsLiveDataRequest(request.Pdu)) ++e.Counters.LiveRequests;

  if (KeepsSilent(e, t, r)) return r;
  ++e.SinceSilence;
  // Counts requests that got past the silence check; a reply dropped or replaced by a closed
  // connection below is still included.
  ++e.Counters.Answered;

  TBytes pdu = e.Rec.Answer(request.Pdu, t);
  if (pdu.empty()) return r;
  const uint64_t k = ++e.Replies;
  // k starts at 1, so a setting of 3 hits replies 3, 6 and 9, and zero or less turns the fault
  // off. The count is per recorder and runs across its transports.
  const auto hit = [k](int every) { return every > 0 && k % static_cast<uint64_t>(every) == 0; };
  const bool tcp = transport == TTransport::Tcp;

  // Closing wins over dropping when both are due. Both return before LastPdu is updated, so a
  // later stale frame repeats the last reply that got as far as being written out.
  if (tcp && hit(f.Close)) {
    r.Close = true;
    r.Notes.push_back(Format("fault: connection closed instead of reply %llu", static_cast<unsigned long long>(k)));
    if (f.Refuse > 0) {
      r.RefuseS = f.Refuse;
      r.Notes.push_back(Format("fault: connections refused for %g s", f.Refuse));
    }
    return r;
  }
  if (hit(f.Drop)) {
    r.Notes.push_back(Format("fault: reply %llu dropped", static_cast<unsigned long long>(k)));
    return r;
  }
  // An exception reply has no channel table to lengthen, hence the test of the function code's top
  // bit.
  if (hit(f.OtherTable) && IsLiveDataRequest(request.Pdu) && !(pdu[0] & 0x80)) {
    AddChannel(e.Rec.Cfg().Kind, pdu);
    r.Notes.push_back("fault: live data of one channel more");
  }
  // Kept for LastPdu before the shortening below, so a later stale frame carries the full reply,
  // including a channel added above.
  TBytes real = pdu;
  // The byte is taken off before framing, so the frame is built around the shortened reply. The
  // size test leaves at least the function code.
  if (hit(f.BadLen) && pdu.size() > 1) {
    pdu.pop_back();
    r.Notes.push_back("fault: reply one byte short");
  }
  TBytes frame;
  if (tcp) {
    frame = TcpFrame(request.Tid, request.Unit, pdu);
    // Bytes 4 and 5 are the big-endian length field of the TCP header: 0x07FB is 2043, which with
    // the six bytes up to the end of that field makes 2049. No bytes are added to the frame
    // itself.
    if (hit(f.Oversize)) {
      // Above the 2048 bytes a master takes in one frame.
      frame[4] = 0x07;
      frame[5] = 0xFB;
      r.Notes.push_back("fault: length field announces 2043 bytes");
    }
    if (hit(f.Stale)) {
      // The recorder's first reply has no predecessor, so the current one is repeated instead. The
      // id before 0 wraps to 65535.
      const TBytes& old = e.LastPdu.empty() ? pdu : e.LastPdu;
      r.Writes.push_back({0, TcpFrame(static_cast<uint16_t>(request.Tid - 1), request.Unit, old)});
      r.Notes.push_back("fault: stale transaction id sent first");
    }
  } else {
    frame = RtuFrame(request.Unit, pdu);
    if (hit(f.BadCrc)) {
      // The last two bytes of an RTU frame are its CRC; inverting one of them leaves address and
      // data intact.
      frame[frame.size() - 2] ^= 0xFF;
      r.Notes.push_back("fault: CRC corrupted");
    }
  }
  if (hit(f.Split) && frame.size() >= 2) {
    // No more chunks than bytes, so no chunk is empty. The bounds are computed from the full size,
    // which spreads the remainder: 10 bytes in 3 chunks are cut at 3 and 6, giving 3, 3 and 4
    // bytes.
    const size_t chunks = std::min<size_t>(static_cast<size_t>(f.Chunks), frame.size());
    for (size_t i = 0; i < chunks; ++i) {
      const size_t a = frame.size() * i / chunks, b = frame.size() * (i + 1) / chunks;
      r.Writes.push_back({i ? f.GapMs : 0, TBytes(frame.begin() + static_cast<ptrdiff_t>(a),
                                                  frame.begin() + static_cast<ptrdiff_t>(b))});
    }
    r.Notes.push_back(Format("fault: reply split into %zu chunks %d ms apart", chunks, f.GapMs));
  } else {
    r.Writes.push_back({0, frame});
  }
  // The second copy is the whole frame in one write, even when the first was split.
  if (tcp && hit(f.Dup)) {
    r.Writes.push_back({0, frame});
    r.Notes.push_back("fault: reply sent twice");
  }
  // The recorder's response time goes on the first write alone, so a stale frame bears it in place
  // of the real one and the gaps between chunks stay as configured.
  r.Writes.front().DelayMs += e.Rec.Cfg().DelayMs;
  e.LastPdu = std::move(real);
  return r;
}

// ---- transports --------------------------------------------------------------------

namespace {

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A listening socket on the address, or -1 with errno set.
int BindListener(const sockaddr* addr, socklen_t len, int socktype, int protocol) {
  const int fd = ::socket(addr->sa_family, socktype | SOCK_CLOEXEC, protocol);
  if (fd < 0) return -1;
  // Lets the address be bound again while earlier connections on it are still in TIME_WAIT, which
  // listening again after a refusal depends on.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, addr, len) != 0 || ::listen(fd, 8) != 0) {
    // close may overwrite errno, and callers report the bind or listen error from it.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

TSimServer::TSimServer(std::vector<TSimRecorderCfg> cfgs) : bus_(std::move(cfgs)) { StartTick(start_); }

// The workers use the members through this, so they must be joined before any member is destroyed.
TSimServer::~TSimServer() { Stop(); }

double TSimServer::Clock() const { return ElapsedMs(start_) / 1000.0; }

// The callback runs with traceMutex_ held, so lines from different workers reach it one at a time.
void TSimServer::Trace(const std::string& label, const char* dir, const std::string& text) {
  if (!trace_) return;
  std::lock_guard lock(traceMutex_);
  trace_(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Now()) + " " + label + " " + dir + " " + text);
}

// Finished workers are joined and removed here, so the list does not grow with each past
// connection. On false the body has not run and never will: the caller still owns the descriptor
// it meant to hand over and must close it.
bool TSimServer::StartWorker(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  if (stop_) return false;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->Done) {
      (*it)->Thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  auto w = std::make_unique<TWorker>();
  // The thread keeps this pointer to set Done. It stays valid when the vector reallocates, because
  // the worker lives on the heap and is released after being joined.
  TWorker* raw = w.get();
  w->Thread = std::thread([body = std::move(body), raw] {
    body();
    raw->Done = true;
  });
  workers_.push_back(std::move(w));
  return true;
}

// Once stop_ is set under the lock, StartWorker adds nothing more, so the list swapped out is
// final. Joining happens without the lock because the workers need mutex_ themselves to leave
// Pause. A second call finds an empty list. It must not be called from a worker, which would have
// to join itself.
void TSimServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  std::vector<std::unique_ptr<TWorker>> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w->Thread.join();
}

// Returns true when the full time has passed and false as soon as the server is stopping.
bool TSimServer::Pause(int ms) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

// Carries out the writes in order and tells a connection loop whether to go on; false means a
// requested close, a stop during a delay or a failed socket write.
bool TSimServer::Execute(int fd, bool socket, const TSimResponse& r, const std::string& label) {
  for (const auto& note : r.Notes) Trace(label, "--", note);
  for (const auto& w : r.Writes) {
    if (w.DelayMs > 0 && !Pause(w.DelayMs)) return false;
    size_t done = 0;
    // Progress does not reset this, so the two seconds cover the whole write and not each stall.
    int waitedMs = 0;
    while (done < w.Bytes.size()) {
      // Without MSG_NOSIGNAL, sending to a connection the master has closed would raise SIGPIPE
      // and end the process. Either call may take just part of the bytes, hence the loop.
      const ssize_t n = socket ? ::send(fd, w.Bytes.data() + done, w.Bytes.size() - done, MSG_NOSIGNAL)
                               : ::write(fd, w.Bytes.data() + done, w.Bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A master that does not read for two seconds loses this reply rather than
      // blocking the recorder forever.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitedMs < 2000 && !stop_) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
        waitedMs += 50;
        continue;
      }
      Trace(label, "--", n < 0 ? Format("write failed: %s", std::strerror(errno)) : std::string("write failed"));
      return !socket;  // a serial line stays usable, a broken connection does not
    }
    Trace(label, "TX", BytesToHex(w.Bytes.data(), w.Bytes.size()));
  }
  // Has to come before the return: the caller closes the connection on false, and by then the
  // listener should be gone.
  if (r.Close && r.RefuseS > 0) RefuseConnections(r.RefuseS);
  if (r.Close) return false;
  return true;
}

// Returns the port really bound, which matters for port 0, where the system picks one. The
// resolved addresses are tried in turn until one can be bound; if none can, the last error is
// reported.
uint16_t TSimServer::ListenTcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.empty() ? "127.0.0.1" : host.c_str(), service.c_str(), &hints, &res); rc != 0)
    throw EQor(Format("cannot resolve %s: %s", host.c_str(), ::gai_strerror(rc)));
  int fd = -1;
  std::string error;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = BindListener(a->ai_addr, a->ai_addrlen, a->ai_socktype, a->ai_protocol);
    if (fd < 0) error = std::strerror(errno);
  }
  ::freeaddrinfo(res);
  if (fd < 0) throw EQor(Format("cannot listen on %s:%u: %s", host.c_str(), port, error.c_str()));
  // The bound address, not the requested one, goes to the listen loop, so that listening again
  // after a refusal takes the same port even if it was picked by the system.
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t bound = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                          : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (!StartWorker([this, fd, addr, len] { TcpListenLoop(fd, addr, len); })) {
    ::close(fd);
    throw EQor("the simulator is stopping");
  }
  return bound;
}

void TSimServer::RefuseConnections(double aSeconds) {
  std::unique_lock lock(mutex_);
  // Overlapping refusals can extend the period but never shorten it.
  refuseUntil_ = std::max(refuseUntil_, Clock() + aSeconds);
  // The connection is closed only once connecting again is refused: a master that
  // reconnects at once must not reach the old listener.
  cv_.wait_for(lock, std::chrono::seconds(1), [this] { return refusing_ || stop_.load(); });
}

// Takes over fd and closes it, so that the system itself refuses connections. Returns a new
// listener on the same address, or -1 when the server is stopping, with nothing left open.
int TSimServer::ListenAgainAfterRefusal(int fd, const sockaddr_storage& addr, socklen_t len) {
  ::close(fd);
  {
    std::lock_guard lock(mutex_);
    // Set after the close, since RefuseConnections takes it as the sign that the old listener is
    // gone.
    refusing_ = true;
  }
  cv_.notify_all();
  Trace("tcp", "--", "not listening: connections are refused");
  // The end is read afresh every 10 ms because another closed connection may move it further out.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (Clock() >= refuseUntil_) break;
    }
    if (!Pause(10)) return -1;
  }
  int listener = -1;
  // The address may not be free at once, so binding is retried every 50 ms until it works or the
  // server stops.
  while (listener < 0) {
    listener = BindListener(reinterpret_cast<const sockaddr*>(&addr), len, SOCK_STREAM, 0);
    if (listener < 0 && !Pause(50)) return -1;
  }
  {
    std::lock_guard lock(mutex_);
    refusing_ = false;
  }
  Trace("tcp", "--", "listening again");
  return listener;
}

void TSimServer::TcpListenLoop(int fd, sockaddr_storage addr, socklen_t len) {
  while (!stop_) {
    bool refuse;
    {
      std::lock_guard lock(mutex_);
      refuse = refuseUntil_ > Clock();
    }
    if (refuse) {
      fd = ListenAgainAfterRefusal(fd, addr, len);
      if (fd < 0) return;
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    // The short timeout bounds how long a refusal or a stop goes unnoticed; RefuseConnections
    // waits at most one second for this loop to react.
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    // The connection is non-blocking so that Execute can give up on a master that does not read.
    const int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) continue;
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), peerLen, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    const int id = nextConn_++;
    Trace(Format("tcp#%d", id), "--", Format("connection from %s:%s", host, serv));
    // From here the connection loop owns c, unless the worker was refused.
    if (!StartWorker([this, c, id] { TcpConnLoop(c, id); })) ::close(c);
  }
  ::close(fd);
}

void TSimServer::TcpConnLoop(int fd, int id) {
  const std::string label = Format("tcp#%d", id);
  TTcpReceiver rx;
  uint8_t buf[4096];
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      Trace(label, "--", "connection closed by the master");
      break;
    }
    Trace(label, "RX", BytesToHex(buf, static_cast<size_t>(n)));
    bool keep = true;
    // One read may complete no request or several; they are served in order, and those after a
    // closing fault are discarded with the connection.
    for (const auto& req : rx.Feed(buf, static_cast<size_t>(n))) {
      keep = Execute(fd, true, bus_.Serve(TTransport::Tcp, req, Clock()), label);
      if (!keep) break;
    }
    if (rx.Broken()) {
      Trace(label, "--", "not a Modbus TCP request header: connection closed");
      keep = false;
    }
    if (!keep) break;
  }
  ::close(fd);
}

// Returns the name of the slave side for a master to open, while the worker serves the other side
// and finally closes both descriptors.
std::string TSimServer::OpenPty() {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError("posix_openpt");
  char name[256] = {};
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    const int err = errno;
    ::close(fd);
    throw EOSError(err, Format("pseudo-terminal: %s", std::strerror(err)));
  }
  // The simulator keeps the slave side open itself: the terminal then survives a
  // master closing and reopening it, and is raw before anybody opens it (an echo
  // would send the replies back as requests).
  const int keep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep < 0) {
    const int err = errno;
    ::close(fd);
    throw EOSError(err, Format("%s: %s", name, std::strerror(err)));
  }
  termios tio{};
  ::tcgetattr(keep, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(keep, TCSANOW, &tio);
  // Execute's time limit on writing works only if a full buffer gives EAGAIN instead of blocking.
  SetNonBlocking(fd);
  if (!StartWorker([this, fd, keep] { RtuLoop(fd, keep, "pty", 20); })) {
    ::close(keep);
    ::close(fd);
    throw EQor("the simulator is stopping");
  }
  return name;
}

void TSimServer::OpenSerial(const std::string& device, int baud, char parity, int stopBits) {
  const speed_t speed = TSerialPort::SpeedOf(baud);
  if (parity != 'N' && parity != 'O' && parity != 'E') throw EQor("parity must be N, O or E");
  if (stopBits != 1 && stopBits != 2) throw EQor("stop bits must be 1 or 2");
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError(device);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    const int err = errno;
    ::close(fd);
    throw EOSError(err, Format("%s is not a serial device: %s", device.c_str(), std::strerror(err)));
  }
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  tio.c_cflag |= CLOCAL | CREAD;
  // Parity, stop bits and hardware flow control are cleared first, so settings left on the device
  // cannot survive. PARENB alone then means even parity, and PARODD makes it odd.
  tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB | CRTSCTS);
  if (parity != 'N') tio.c_cflag |= PARENB;
  if (parity == 'O') tio.c_cflag |= PARODD;
  if (stopBits == 2) tio.c_cflag |= CSTOPB;
  // A read returns at once with what is there; the waiting is done by poll in RtuLoop.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);
  ::tcflush(fd, TCIOFLUSH);
  // A frame ends after 3.5 quiet characters; the receiver waits a little longer.
  const uint64_t gapMs = std::max<uint64_t>(20, 50000 / static_cast<uint64_t>(baud));
  // At 1200 baud the gap is 50000 / 1200 = 41 ms, against about 32 ms for 3.5 characters of 11
  // bits; from 2400 baud up the 20 ms minimum applies. The -1 says there is no second descriptor
  // to keep open.
  if (!StartWorker([this, fd, device, baud, gapMs] { RtuLoop(fd, -1, device + Format("@%d", baud), gapMs); })) {
    ::close(fd);
    throw EQor("the simulator is stopping");
  }
}

// Owns both descriptors and closes them on leaving. RTU frames carry no length field, so the
// receiver is also told of quiet time: the 10 ms poll gives it regular chances to drop bytes that
// never became a valid frame.
void TSimServer::RtuLoop(int fd, int keepFd, const std::string& label, uint64_t gapMs) {
  TRtuReceiver rx(gapMs);
  uint8_t buf[4096];
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 10);
    const uint64_t now = GetTickCount64();
    if (ready <= 0 || !(p.revents & POLLIN)) {
      if (const size_t dropped = rx.Idle(now))
        Trace(label, "--", Format("%zu bytes without a valid frame dropped", dropped));
      if (ready > 0 && (p.revents & (POLLERR | POLLNVAL))) break;
      continue;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      Trace(label, "--", n < 0 ? Format("read failed: %s", std::strerror(errno)) : std::string("line closed"));
      break;
    }
    Trace(label, "RX", BytesToHex(buf, static_cast<size_t>(n)));
    // The result of Execute is not needed: Serve asks for a close on TCP alone, a failed write
    // leaves the line in use, and a stop is seen by the loop condition.
    for (const auto& req : rx.Feed(buf, static_cast<size_t>(n), now))
      Execute(fd, false, bus_.Serve(TTransport::Rtu, req, Clock()), label);
  }
  if (keepFd >= 0) ::close(keepFd);
  ::close(fd);
}

}  // namespace qor::recsim
