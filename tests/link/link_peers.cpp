/*
 * Scripted far ends and recorders for the link tests, plus frame builders that work out the wire
 * format by hand. Both peers do their input and output through two descriptor helpers: one reads
 * until a deadline, the other loops until the whole buffer is out. The log capture and the device
 * share a pattern: callbacks append to a record under a mutex, and waiting tests sleep on a
 * condition variable until the record satisfies them. A TCP peer needs a successful Accept before
 * it can write, and it holds one connection at a time.
 */
#include "link_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <stdexcept>

#include "core/util.h"

namespace qor::test {

namespace {

// One deadline covers all rounds, so bytes trickling in singly cannot extend the wait. A short or
// empty result means timeout, end of stream or a read error; the caller tells only by the size.
Bytes ReadFd(int fd, size_t n, milliseconds timeout) {
  Bytes out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop head, where the deadline decides
    // whether to try again.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buf[4096];
    // Capped at what is still missing, so the bytes of a following frame stay queued for the next
    // call.
    const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    const ssize_t r = ::read(fd, buf, want);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// A write may take only part of the buffer, so done advances by what was accepted.
void WriteFd(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("peer write failed");
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// ---- LogCapture ----

LogCapture::LogCapture() {
  // The hook captures this, so the destructor has to take it out again before the members go away.
  SetOnAppLog([this](int id, const std::string& ident, const std::string& msg, TLogKind kind) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back({id, ident, msg, kind});
    }
    cv_.notify_all();
  });
}

LogCapture::~LogCapture() { SetOnAppLog(nullptr); }

int LogCapture::Count(std::string_view msg) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& e : entries_) n += e.msg == msg;
  return n;
}

// substr clamps to the message length, so an entry shorter than start simply compares unequal.
bool LogCapture::HasStart(std::string_view start) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (std::string_view(e.msg).substr(0, start.size()) == start) return true;
  return false;
}

// The predicate scans from the first entry, so a message logged before the call ends the wait at
// once.
bool LogCapture::WaitFor(std::string_view msg, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& e : entries_)
      if (e.msg == msg) return true;
    return false;
  });
}

std::vector<TLogEntry> LogCapture::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// ---- PtyPair ----

PtyPair::PtyPair() {
  char name[256] = {};
  // The slave stays open here as well: on Linux a master whose slave nobody holds open reads EIO,
  // which would cut a Read short.
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  slavePath_ = name;
  // Raw mode stops the terminal layer from echoing or translating bytes, which would corrupt
  // binary frames.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
  ::close(master_);
  ::close(slave_);
}

void PtyPair::Write(const Bytes& bytes) { WriteFd(master_, bytes); }

Bytes PtyPair::Read(size_t n, milliseconds timeout) { return ReadFd(master_, n, timeout); }

// ---- TcpPeer ----

TcpPeer::TcpPeer() {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // sin_port stays 0, so the kernel picks a free port and getsockname below reads it back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("loopback listener failed");
  port_ = ntohs(a.sin_port);
}

TcpPeer::~TcpPeer() {
  CloseClient();
  ::close(listen_);
}

bool TcpPeer::Accept(milliseconds timeout) {
  pollfd p{listen_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  // The old connection is dropped only once a new client is waiting; a timeout leaves it usable.
  CloseClient();
  conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  return conn_ >= 0;
}

void TcpPeer::Write(const Bytes& bytes) { WriteFd(conn_, bytes); }

Bytes TcpPeer::Read(size_t n, milliseconds timeout) { return ReadFd(conn_, n, timeout); }

void TcpPeer::CloseClient(bool reset) {
  if (conn_ < 0) return;
  if (reset) {
    // Linger enabled with zero seconds makes close send an RST instead of the usual FIN.
    linger l{1, 0};
    ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(conn_);
  // Makes a second call, or the destructor's, do nothing instead of closing a reused descriptor
  // number.
  conn_ = -1;
}

// ---- TTestDevice ----

void TTestDevice::ExecCmd(int aStep) {
  if (aStep == kSend) {
    Linker()->SetRcvDev(this);
    Linker()->Send(static_cast<uint8_t>(Addr()), Request, "EnqU");
    // Locked only after Send has returned, so mutex_ is not held during the link call and
    // WaitSends implies that the call is over.
    std::lock_guard lock(mutex_);
    ++sends_;
  } else if (aStep == kBlockingWrite) {
    // Far more than a pseudo-terminal buffers while nobody reads the other end.
    const Bytes block(4 << 20, 0x55);
    Linker()->Comm()->Write(block.data(), block.size());
  } else if (aStep == 99) {
    std::lock_guard lock(mutex_);
    ++timeouts_;
  }
  cv_.notify_all();
}

void TTestDevice::DoRcvPDU(TModbusLinker*, std::vector<uint8_t>& aPDU) {
  {
    // This lock must end before the chaining below, because ExecCmd takes mutex_ itself and a
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    pdus_.push_back(aPDU);
  }
  cv_.notify_all();
  // With ChainLeft at 39, the first 39 replies each start another request and the 40th starts
  // none.
  if (ChainLeft.load() > 0) {
    --ChainLeft;
    if (ChainInReply)
      ExecCmd(kSend);
    else
      PostCmd(kSend);
  }
}

void TTestDevice::ExecEvt(int aEvt) {
  std::lock_guard lock(mutex_);
  events_.push_back(aEvt);
}

std::vector<Bytes> TTestDevice::Pdus() const {
  std::lock_guard lock(mutex_);
  return pdus_;
}

int TTestDevice::Timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

int TTestDevice::Sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}

std::vector<int> TTestDevice::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Counts from the last Reset, not from this call.
bool TTestDevice::WaitPdus(size_t n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return pdus_.size() >= n; });
}

bool TTestDevice::WaitTimeouts(int n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return timeouts_ >= n; });
}

bool TTestDevice::WaitSends(int n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return sends_ >= n; });
}

// ChainLeft, ChainInReply and Lost keep their values.
void TTestDevice::Reset() {
  std::lock_guard lock(mutex_);
  pdus_.clear();
  timeouts_ = sends_ = 0;
  events_.clear();
}

// ---- Frames built independently of the library's encoder ----

// Sized up front: GCC 12 at -O3 takes an insert after a short initializer list for
// an out-of-bounds copy (-Warray-bounds).
Bytes RtuFrame(uint8_t addr, const Bytes& pdu) {
  Bytes f(1 + pdu.size());
  f[0] = addr;
  std::copy(pdu.begin(), pdu.end(), f.begin() + 1);
  // CRC-16 as Modbus uses it: start value 0xFFFF, bits shifted out to the right, polynomial
  // 0xA001.
  uint16_t crc = 0xFFFF;
  for (uint8_t b : f) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  // Low byte first: the request 41 FD 01 00 to address 1 ends in 9D 9C, a CRC of 0x9C9D.
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

Bytes TcpFrame(uint16_t tid, uint8_t unit, const Bytes& pdu) {
  // The length field counts the unit byte and the PDU, so a 4-byte PDU gives 5 in a frame of 11
  // bytes.
  const size_t len = pdu.size() + 1;
  Bytes f(7 + pdu.size());
  const uint8_t head[7] = {static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0,   0,
                           static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), unit};
  std::copy(std::begin(head), std::end(head), f.begin());
  std::copy(pdu.begin(), pdu.end(), f.begin() + 7);
  return f;
}

std::string Hex(const Bytes& bytes) { return BytesToHex(bytes.data(), bytes.size()); }

}  // namespace qor::test
