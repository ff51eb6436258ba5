// The simulator over real transports: Modbus TCP on loopback and Modbus RTU on a
// pseudo-terminal, as a master reaches it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "recsim_test_util.h"
#include "sim_server.h"

using namespace qor::recsim;
using namespace qor::recsim::test;

namespace {

constexpr int kTimeoutMs = 10000;  // generous: the machine may be loaded

// Reads exactly n bytes, or fewer when the peer closes or the time runs out.
TBytes ReadBytes(int fd, size_t n, int timeoutMs = kTimeoutMs) {
  TBytes out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buf[512];
    const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

// True when the peer closes the connection within the time.
bool PeerCloses(int fd) {
  const auto rest = ReadBytes(fd, 1 << 16);
  (void)rest;
  uint8_t b;
  return ::read(fd, &b, 1) == 0;
}

void WriteBytes(int fd, const TBytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

std::vector<TSimRecorderCfg> Recorders() {
  return {ParseRecorderSpec("address=1,kind=uhd,channels=2"), ParseRecorderSpec("address=2,kind=nhd0,channels=1")};
}

}  // namespace

TEST(RecsimTransport, TcpServesReconnectsAndHonoursFaults) {
  TSimServer server(Recorders());
  std::mutex m;
  std::vector<std::string> trace;
  server.SetTrace([&](const std::string& line) {
    std::lock_guard lock(m);
    trace.push_back(line);
  });
  const uint16_t port = server.ListenTcp("127.0.0.1", 0);
  ASSERT_NE(port, 0);

  int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  const TBytes hb = Hex("41 FD 00");
  WriteBytes(fd, TcpFrame(9, 2, hb));
  EXPECT_EQ(ReadBytes(fd, 10), TcpFrame(9, 2, hb));
  // Unit information: 132-byte PDU behind the 7-byte header.
  WriteBytes(fd, TcpFrame(10, 1, Hex("41 FD 01 00")));
  const TBytes info = ReadBytes(fd, 7 + 132);
  ASSERT_EQ(info.size(), 139u);
  EXPECT_EQ(HexText(Slice(info, 0, 11)), "00 0A 00 00 00 85 01 41 FD 01 00");

  // The recorder closes the connection; the master connects again and is served.
  server.Bus().SetFaults(1, ParseFaults("close=1", {}));
  WriteBytes(fd, TcpFrame(11, 1, hb));
  EXPECT_TRUE(PeerCloses(fd));
  ::close(fd);
  server.Bus().SetFaults(1, ParseFaults("split=1,chunks=3,gap=20", {}));
  fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  WriteBytes(fd, TcpFrame(12, 1, hb));
  EXPECT_EQ(ReadBytes(fd, 10), TcpFrame(12, 1, hb));

  // A header no master sends ends the connection.
  WriteBytes(fd, Hex("00 01 00 07 00 05 01 41 FD 01 00"));
  EXPECT_TRUE(PeerCloses(fd));
  ::close(fd);
  server.Stop();

  std::lock_guard lock(m);
  bool sawRx = false, sawTx = false;
  for (const auto& line : trace) {
    sawRx = sawRx || line.find(" RX 00 09 00 00 00 04 02 41 FD 00") != std::string::npos;
    sawTx = sawTx || line.find(" TX 00 09 00 00 00 04 02 41 FD 00") != std::string::npos;
  }
  EXPECT_TRUE(sawRx);
  EXPECT_TRUE(sawTx);
}

// A recorder that reboots: it closes the connection, refuses connections for the
// time given, then serves again on the same port.
TEST(RecsimTransport, TcpRefusesConnectionsAfterACloseForAWhile) {
  TSimServer server(Recorders());
  const uint16_t port = server.ListenTcp("127.0.0.1", 0);
  server.Bus().SetFaults(1, ParseFaults("close=1,refuse=0.6", {}));
  int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  const TBytes hb = Hex("41 FD 00");
  const auto closedAt = std::chrono::steady_clock::now();
  WriteBytes(fd, TcpFrame(1, 1, hb));
  EXPECT_TRUE(PeerCloses(fd));
  ::close(fd);
  // At once after the close, connecting is refused.
  EXPECT_LT(ConnectLoopback(port), 0);
  server.Bus().SetFaults(1, ParseFaults("off", {}));
  int again = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (again < 0 && std::chrono::steady_clock::now() < end) {
    again = ConnectLoopback(port);
    if (again < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(again, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - closedAt, std::chrono::milliseconds(600));
  WriteBytes(again, TcpFrame(2, 1, hb));
  EXPECT_EQ(ReadBytes(again, 10), TcpFrame(2, 1, hb));
  ::close(again);
}

TEST(RecsimTransport, RtuOnAPseudoTerminal) {
  TSimServer server(Recorders());
  const std::string path = server.OpenPty();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);

  const TBytes req = RtuFrame(2, Hex("04 00 00 00 02"));
  WriteBytes(fd, req);
  const TBytes reply = ReadBytes(fd, 1 + 2 + 4 + 2);  // address, function, count, one float, CRC
  ASSERT_EQ(reply.size(), 9u);
  EXPECT_EQ(HexText(Slice(reply, 0, 3)), "02 04 04");
  EXPECT_EQ(RtuFrame(2, Slice(reply, 1, 6)), reply);  // CRC checks out

  // A frame with a broken CRC and a frame for an absent station get no answer;
  // after the line has been quiet, the next request is served.
  TBytes bad = RtuFrame(1, Hex("41 FD 00"));
  bad.back() ^= 1;
  WriteBytes(fd, bad);
  WriteBytes(fd, RtuFrame(9, Hex("41 FD 00")));
  EXPECT_TRUE(ReadBytes(fd, 1, 300).empty());
  WriteBytes(fd, RtuFrame(1, Hex("41 FD 00")));
  EXPECT_EQ(ReadBytes(fd, 6), RtuFrame(1, Hex("41 FD 00")));

  // The master closes and reopens the port: the line is still served.
  ::close(fd);
  const int again = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  WriteBytes(again, RtuFrame(1, Hex("41 FD 00")));
  EXPECT_EQ(ReadBytes(again, 6), RtuFrame(1, Hex("41 FD 00")));
  ::close(again);
}

TEST(RecsimTransport, StopEndsEveryThreadWithClientsConnected) {
  auto server = std::make_unique<TSimServer>(Recorders());
  const uint16_t port = server->ListenTcp("127.0.0.1", 0);
  server->OpenPty();
  const int a = ConnectLoopback(port), b = ConnectLoopback(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // A reply still waiting for its delay does not hold the stop up.
  server->Bus().SetFaults(1, ParseFaults("split=1,gap=60000", {}));
  WriteBytes(a, TcpFrame(1, 1, Hex("41 FD 00")));
  ReadBytes(a, 1);  // the first chunk
  server.reset();
  EXPECT_TRUE(PeerCloses(b));
  ::close(a);
  ::close(b);
}
