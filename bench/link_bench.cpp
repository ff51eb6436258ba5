// The link's costs: CPU of an idle open port (serial on a pseudo-terminal, TCP on
// loopback) and the time from posting a request command to its reply's delivery.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/dispatcher.h"
#include "link/modbus_linker.h"

using namespace qor;

namespace {

// User plus system time of the whole process in milliseconds, so work done on the link's own
// thread counts too, not just the caller's.
double ProcessCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Sends one fixed request for each step 1 command and counts the replies. The count is guarded by
// the mutex, so the benchmark thread can block in WaitReplies while DoRcvPDU runs on another
// thread.
class TBenchDevice : public TModbusDevice {
 public:
  using TModbusDevice::TModbusDevice;
  void ExecCmd(int aStep) override {
    if (aStep != 1) return;
    Linker()->SetRcvDev(this);
    // Four PDU bytes behind the 7-byte Modbus TCP header make the 11 bytes that the answering
    // thread in BM_TcpRequestReply reads per request.
    const uint8_t pdu[] = {0x41, 0xFD, 0x01, 0x00};
    Linker()->Send(static_cast<uint8_t>(Addr()), pdu, "EnqU");
  }
  void DoRcvPDU(TModbusLinker*, std::vector<uint8_t>&) override {
    {
      std::lock_guard lock(mutex_);
      ++replies_;
    }
    cv_.notify_all();
  }
  // `n` is a running total since construction, not a number of new replies; a reply that arrives
  // before the call still satisfies the wait.
  void WaitReplies(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return replies_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int replies_ = 0;
};

// Loopback listener on a port the kernel picks: sin_port stays 0 for bind, and getsockname reads
// the real number back. The kernel completes a connection from the backlog, so a client can
// connect before, or without, accept.
struct TLoopbackPeer {
  int listen = -1, conn = -1, port = 0;
  TLoopbackPeer() {
    listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen, 1);
    ::getsockname(listen, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~TLoopbackPeer() {
    if (conn >= 0) ::close(conn);
    ::close(listen);
  }
};

// The tree owns the port and the device; the raw pointers only borrow them. `loop` is declared
// before `tree` so that it outlives it on destruction.
struct TBenchLink {
  EventLoop loop;
  TRecTree tree;
  TModbusLinker* port;
  TBenchDevice* dev;
  TBenchLink() {
    SetMainThread(&loop);
    port = static_cast<TModbusLinker*>(tree.AddPort(std::make_unique<TModbusLinker>(&tree)));
    dev = static_cast<TBenchDevice*>(tree.AddDevice(port, std::make_unique<TBenchDevice>(port)));
  }
  ~TBenchLink() {
    port->SetActive(false);
    SetMainThread(nullptr);
  }
};

void ReportIdleCpu(benchmark::State& state, TBenchLink& link) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    // The measuring thread sleeps, so the CPU counted is what the open port costs: 1 ms used over
    // a 500 ms window reports 0.2 percent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    cpu += ProcessCpuMs() - c0;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  benchmark::DoNotOptimize(link.port->State());
}

void BM_IdleSerialPort(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[256] = {};
  ::openpty(&master, &slave, name, nullptr, nullptr);
  {
    // The inner scope shuts the port down before the pseudo-terminal's two ends are closed.
    TBenchLink link;
    link.port->SetComName(name);
    link.port->SetActive(true);
    ReportIdleCpu(state, link);
  }
  ::close(master);
  ::close(slave);
}
BENCHMARK(BM_IdleSerialPort)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opens the link's port as a TCP client of the peer.
void OpenTcp(TBenchLink& link, const TLoopbackPeer& peer) {
  link.port->SetUseTcp(true);
  link.port->DevHost = "127.0.0.1";
  link.port->DevPort = peer.port;
  link.port->SetActive(true);
}

void BM_IdleTcpPort(benchmark::State& state) {
  TLoopbackPeer peer;
  TBenchLink link;
  OpenTcp(link, peer);
  ReportIdleCpu(state, link);
}
BENCHMARK(BM_IdleTcpPort)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Post the request command, the peer answers at once, the reply reaches the device.
void BM_TcpRequestReply(benchmark::State& state) {
  TLoopbackPeer peer;
  TBenchLink link;
  OpenTcp(link, peer);
  // Waits for the link's connection, keeping connection setup out of the timed loop.
  peer.conn = ::accept(peer.listen, nullptr, nullptr);
  std::atomic<bool> stop{false};
  std::thread answer([&] {
    uint8_t req[11];
    while (!stop) {
      pollfd p{peer.conn, POLLIN, 0};
      // The 20 ms limit lets the thread notice `stop` when no request comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      if (::recv(peer.conn, req, sizeof req, MSG_WAITALL) != static_cast<ssize_t>(sizeof req)) break;
      // Echoes the request's transaction id; the length 4 covers the unit id and three PDU bytes.
      const uint8_t reply[] = {req[0], req[1], 0, 0, 0, 4, 1, 0x41, 0xFD, 0x01};
      ::send(peer.conn, reply, sizeof reply, MSG_NOSIGNAL);
    }
  });
  int n = 0;
  for (auto _ : state) {
    link.dev->PostCmd(1);
    // One request is in flight at a time, so each iteration times a full round trip.
    link.dev->WaitReplies(++n);
  }
  stop = true;
  answer.join();
}
BENCHMARK(BM_TcpRequestReply)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
