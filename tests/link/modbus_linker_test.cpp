// The Modbus link end to end: RTU over a real pseudo-terminal pair and Modbus TCP
// over loopback, each against a scripted peer.
#include "link/modbus_linker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "core/text.h"
#include "link/serial_port.h"
#include "link/tcp_client.h"
#include "link_peers.h"
#include "test_support.h"

using namespace qor;
using namespace qor::test;

namespace {

const Bytes kRequest = {0x41, 0xFD, 0x01, 0x00};
const Bytes kReplyPdu = {0x41, 0xFD, 0x01, 0x00, 0xAA, 0xBB};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread(&loop);
    tree.SetPortCls(TPortClass::Of<TModbusLinker>());
    tree.setDeviceCls(dkQOR, TDeviceClass::Of<TTestDevice>());
    port = static_cast<TModbusLinker*>(tree.AddPort(tree.PortCls().Create(&tree)));
    dev = static_cast<TTestDevice*>(tree.AddDevice(port, std::make_unique<TTestDevice>(port)));
    port->SetTimeout(3000);
  }
  void TearDown() override {
    port->SetActive(false);
    SetMainThread(nullptr);
  }
  // Sends the device's request and returns what reached the peer.
  template <class Peer>
  Bytes SendRequest(Peer& peer, size_t frameSize) {
    const int sends = dev->Sends();
    dev->PostCmd(TTestDevice::kSend);
    EXPECT_TRUE(dev->WaitSends(sends + 1));
    return peer.Read(frameSize);
  }

  LogCapture log;  // first, so it outlives the port's last entries
  EventLoop loop;
  TRecTree tree;
  TModbusLinker* port = nullptr;
  TTestDevice* dev = nullptr;
};

class SerialLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    port->SetComName(pty.SlavePath());
  }
  Bytes SendRequest() { return LinkTest::SendRequest(pty, kRequest.size() + 3); }
  PtyPair pty;
};

class TcpLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    port->SetUseTcp(true);
    port->DevHost = "127.0.0.1";
    port->DevPort = peer.Port();
  }
  void Open() {
    port->SetActive(true);
    ASSERT_TRUE(peer.Accept());
  }
  Bytes SendRequest() { return LinkTest::SendRequest(peer, kRequest.size() + 7); }
  // The peer resets the connection, then the device sends: the request times out.
  void SendOnAResetConnection() {
    peer.CloseClient(true);
    // Wait until the reset has reached the client's socket.
    pollfd p{port->Client()->WaitHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(kLongWait.count())), 1);
    dev->PostCmd(TTestDevice::kSend);
    ASSERT_TRUE(dev->WaitTimeouts(1));
  }
  TcpPeer peer;
};

}  // namespace

// ---- Framing ----

// The frame layouts themselves are tested in modbus_frame_test.cpp; here the
// port's choice of layout and its transaction id.
TEST(ModbusFraming, EncodesRequestsForBothTransports) {
  TRecTree tree;
  TModbusLinker link(&tree);
  std::vector<uint8_t> frame;
  link.Encode(1, kRequest, frame);
  EXPECT_EQ(Hex(frame), "01 41 FD 01 00 9D 9C");
  EXPECT_EQ(frame, RtuFrame(1, kRequest));

  link.SetUseTcp(true);
  link.Encode(1, kRequest, frame);
  EXPECT_EQ(Hex(frame), "00 00 00 00 00 05 01 41 FD 01 00") << "Encode does not advance the transaction id";
}

// ---- Device commands ----

TEST(ModbusDevice, PostCmdKeepsTryNumOnlyForTheCurrentStep) {
  struct Case {
    int step, cmd, tryNum;
  };
  for (const Case c : {Case{160, 160, 2}, Case{160, 144, 0}, Case{0, 0, 1}}) {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    auto* dev = static_cast<TModbusDevice*>(tree.AddDevice(port, std::make_unique<TModbusDevice>(port)));
    dev->SetStep(c.step);
    dev->SetTryNum(c.step == c.cmd ? c.tryNum : 2);
    dev->PostCmd(c.cmd);
    EXPECT_EQ(dev->Step(), c.cmd);
    EXPECT_EQ(dev->TryNum(), c.tryNum) << "step " << c.step << " cmd " << c.cmd;
  }
}

// ---- Serial ----

TEST_F(SerialLinkTest, RepliesAreAcceptedOnlyAsCompleteFramesWithTheirCrc) {
  struct Case {
    const char* name;
    Bytes reply;
    bool delivered;
  };
  Bytes badCrc = RtuFrame(1, kReplyPdu);
  badCrc.back() ^= 0x40;
  // A reply to the request sent before, late, and this request's reply right after.
  Bytes lateThenReply = RtuFrame(1, {0x41, 0xFD, 0x01, 0x00, 0x99});
  const Bytes reply = RtuFrame(1, kReplyPdu);
  lateThenReply.insert(lateThenReply.end(), reply.begin(), reply.end());
  Bytes lateThenBad = RtuFrame(1, {0x41, 0xFD, 0x01, 0x00, 0x99});
  lateThenBad.insert(lateThenBad.end(), badCrc.begin(), badCrc.end());
  const Case cases[] = {
      {"valid reply", RtuFrame(1, kReplyPdu), true},
      {"a late reply and this one back to back", lateThenReply, true},
      {"a late reply and one with a wrong CRC", lateThenBad, false},
      {"wrong CRC", badCrc, false},
      {"5-byte frame with a correct CRC", RtuFrame(1, {0x41, 0xFD}), false},
      {"reply for an unknown address", RtuFrame(9, kReplyPdu), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused reply is waited for briefly; a good one gets all the time a
    // loaded machine may need.
    port->SetTimeout(c.delivered ? 5000 : 400);
    port->SetActive(true);
    EXPECT_EQ(Hex(SendRequest()), "01 41 FD 01 00 9D 9C");
    pty.Write(c.reply);
    if (c.delivered) {
      ASSERT_TRUE(dev->WaitPdus(1));
      EXPECT_EQ(dev->Pdus().back(), kReplyPdu);
      EXPECT_EQ(dev->Timeouts(), 0);
    } else {
      ASSERT_TRUE(dev->WaitTimeouts(1));
      EXPECT_TRUE(dev->Pdus().empty());
    }
    ASSERT_TRUE(loop.RunUntil([&] { return port->State() == msSpare && port->SyncState() == 0; }, kLongWait));
    port->SetActive(false);
    dev->Reset();
  }
}

TEST_F(SerialLinkTest, ReplySplitIntoThreeChunksIsAcceptedWhenItsCrcCompletes) {
  port->SetActive(true);
  SendRequest();
  const Bytes frame = RtuFrame(1, kReplyPdu);
  const Bytes chunks[] = {Bytes(frame.begin(), frame.begin() + 3), Bytes(frame.begin() + 3, frame.begin() + 6),
                          Bytes(frame.begin() + 6, frame.end())};
  for (int i = 0; i < 2; ++i) {
    pty.Write(chunks[i]);
    ASSERT_TRUE(log.WaitFor("Rcv : " + Hex(chunks[i])));
    EXPECT_TRUE(dev->Pdus().empty()) << "accepted after chunk " << i + 1;
  }
  pty.Write(chunks[2]);
  ASSERT_TRUE(log.WaitFor("Rcv : " + Hex(chunks[2])));
  ASSERT_TRUE(dev->WaitPdus(1));
  EXPECT_EQ(dev->Pdus()[0], kReplyPdu);
  EXPECT_EQ(dev->Timeouts(), 0);
}

// An acquisition sends its next request as soon as a reply is handled, often
// before the reading thread has acknowledged that reply. The next reply must
// still be taken at once, not after the reading thread gave up waiting.
TEST_F(SerialLinkTest, BackToBackRequestsNeverWaitOnTheLastHandOver) {
  constexpr int kExchanges = 40;
  for (const bool inReply : {false, true}) {
    SCOPED_TRACE(inReply ? "next request sent while handling the reply" : "next request posted");
    port->SetTimeout(1500);
    port->SetActive(true);
    dev->ChainInReply = inReply;
    dev->ChainLeft = kExchanges - 1;
    std::thread peer([&] {
      for (int i = 0; i < kExchanges; ++i) {
        if (pty.Read(kRequest.size() + 3).size() != kRequest.size() + 3) return;
        pty.Write(RtuFrame(1, kReplyPdu));
      }
    });
    dev->PostCmd(TTestDevice::kSend);
    const bool all = dev->WaitPdus(kExchanges);
    peer.join();
    EXPECT_TRUE(all) << dev->Pdus().size() << " replies taken";
    EXPECT_EQ(dev->Timeouts(), 0);
    EXPECT_EQ(log.Count("wait sync error! state=1, wait=4, to=5"), 0);
    port->SetActive(false);
    dev->Reset();
  }
}

TEST_F(SerialLinkTest, BytesAfterTheDeadlineDiscardTheBufferAndALateReplyIsNeverTaken) {
  port->SetTimeout(300);
  port->SetActive(true);
  SendRequest();
  // Junk for an address no device has stays buffered and would hide any reply.
  pty.Write({0x07, 0x07});
  ASSERT_TRUE(log.WaitFor("Rcv : 07 07"));
  ASSERT_TRUE(dev->WaitTimeouts(1));
  // After the deadline the buffer restarts, so this frame is complete on its own;
  // the link no longer waits for it, and the reading thread gives it up.
  pty.Write(RtuFrame(1, kReplyPdu));
  EXPECT_TRUE(log.WaitFor("wait sync error! state=2, wait=4, to=5"));
  EXPECT_TRUE(dev->Pdus().empty());
  ASSERT_TRUE(loop.RunUntil([&] { return port->SyncState() == 0; }, kLongWait));
}

TEST_F(SerialLinkTest, OverflowWithoutAFrameDropsTheOldestBytesAndLogsIt) {
  port->SetTimeout(20000);  // no deadline may restart the buffer in between
  port->SetActive(true);
  SendRequest();
  pty.Write(Bytes(5000, 0x07));
  const auto dropped = [&] {
    size_t n = 0;
    for (const auto& e : log.Entries()) {
      unsigned long k = 0;
      if (std::sscanf(e.msg.c_str(), "receive buffer full, %lu oldest bytes dropped", &k) == 1) n += k;
    }
    return n;
  };
  // However the line splits the bytes into chunks, the buffer keeps the newest.
  EXPECT_TRUE(loop.RunUntil([&] { return dropped() == 5000u - TRtuAssembly::kSize; }, kLongWait));
  EXPECT_TRUE(dev->Pdus().empty());
}

TEST_F(SerialLinkTest, ClosingAnIdlePortEndsItsThreadWithinOneRound) {
  port->SetActive(true);
  ASSERT_TRUE(log.WaitFor(port->Name() + " LinkerThread enter."));
  EXPECT_EQ(port->State(), msSpare);
  EXPECT_TRUE(dev->Active());
  EXPECT_EQ(port->Notice(), "Port is opened.");
  port->SetActive(false);
  EXPECT_TRUE(log.Has(port->Name() + " LinkerThread leave."));
  EXPECT_FALSE(log.Has("LinkerThread did not end in 100 ms, transport aborted"));
  EXPECT_EQ(port->State(), msBreak);
  EXPECT_FALSE(port->Active());
  EXPECT_FALSE(dev->Active());
  EXPECT_EQ(port->Notice(), "Port is closed.");
  EXPECT_EQ(port->Comm(), nullptr);
}

TEST_F(SerialLinkTest, AThreadBlockedInAWriteIsReleasedByClosingTheTransport) {
  port->SetActive(true);
  dev->PostCmd(TTestDevice::kBlockingWrite);
  // The pseudo-terminal takes a few kilobytes, then the write blocks.
  ASSERT_FALSE(pty.Read(1).empty());
  port->SetActive(false);
  EXPECT_TRUE(log.Has("LinkerThread did not end in 100 ms, transport aborted"));
  EXPECT_TRUE(log.Has(port->Name() + " LinkerThread leave."));
  EXPECT_EQ(port->State(), msBreak);
}

TEST_F(SerialLinkTest, EventsRunOnTheMainThreadOnlyWhileThePortIsOpen) {
  port->SetActive(true);
  dev->PostEvt(81);
  ASSERT_TRUE(loop.RunUntil([&] { return dev->Events().size() == 1; }, kLongWait));
  EXPECT_EQ(dev->Events()[0], 81);
  dev->PostEvt(82);  // not pumped before the port closes: dropped with its window
  port->SetActive(false);
  loop.ProcessPending();
  EXPECT_EQ(dev->Events().size(), 1u);
}

TEST_F(SerialLinkTest, APortThatCannotOpenStaysClosedWithItsDevices) {
  port->SetComName("/dev/qor-no-such-line");
  EXPECT_THROW(port->SetActive(true), EQor);
  EXPECT_FALSE(port->Active());
  EXPECT_FALSE(dev->Active());
  EXPECT_EQ(port->State(), msBreak);

  // Through the tree the user is told which port did not open and why; with no
  // port open the tree is not online either.
  TScriptedPrompts prompts;
  SetUserPrompts(&prompts);
  const auto toldOf = [&](size_t aQuestions) {
    const auto asked = prompts.Questions();
    return asked.size() == aQuestions && asked.back().flags == (mbOK | mbIconError) &&
           asked.back().text.find(port->Name() + ": ") != std::string::npos &&
           asked.back().text.find("/dev/qor-no-such-line") != std::string::npos;
  };
  EXPECT_FALSE(tree.SetPortsActive(true));
  EXPECT_FALSE(tree.Active());
  EXPECT_TRUE(toldOf(1));
  // The failure is logged and the next port still starts: online with that one.
  TRecPort* second = tree.AddPort(std::make_unique<TRecPort>(&tree));
  EXPECT_TRUE(tree.SetPortsActive(true));
  EXPECT_TRUE(tree.Active());
  EXPECT_TRUE(second->Active());
  EXPECT_FALSE(port->Active());
  EXPECT_TRUE(toldOf(2));
  bool logged = false;
  for (const auto& e : log.Entries()) logged |= e.id == 21607 && e.ident == port->Name();
  EXPECT_TRUE(logged);
  tree.SetPortsActive(false);
  EXPECT_EQ(prompts.Questions().size(), 2u) << "stopping tells nothing";
  SetUserPrompts(nullptr);
}

TEST(SerialPortNames, MapToDevicePaths) {
  TempDir dir;
  const std::string oldIni = AppIni().FileName();
  ResetAppIni(dir.File("qor.ini"));
  AppIni().WriteString("SerialPorts", "COM4", "/dev/ttyUSB0");
  EXPECT_EQ(TSerialPort::DevicePath("COM3"), "/dev/ttyS2");
  EXPECT_EQ(TSerialPort::DevicePath("com4"), "/dev/ttyUSB0");
  EXPECT_EQ(TSerialPort::DevicePath("/dev/pts/7"), "/dev/pts/7");
  EXPECT_EQ(TSerialPort::DevicePath("ttyACM0"), "/dev/ttyACM0");
  ResetAppIni(oldIni);
  EXPECT_THROW(TSerialPort::SpeedOf(12345), EQor);
  EXPECT_EQ(TSerialPort::SpeedOf(9600), static_cast<speed_t>(B9600));
}

// An adapter unplugged and plugged in again: the line hangs up, a write while it is
// missing fails, and the first write after it is back opens the device afresh under
// the port's name (here a link, as udev's by-id names are, moved to the new line),
// with replies read again.
TEST(SerialPortLine, AHungUpLineIsOpenedAgainByTheNextWrite) {
  TempDir dir;
  const std::string name = dir.File("ttyRecorder");
  LogCapture log;
  std::mutex mutex;
  Bytes received;
  const auto got = [&] {
    std::lock_guard lock(mutex);
    return received;
  };
  const Bytes request = {0x05, 0x03, 0x00, 0x01};
  const Bytes reply = {0x05, 0x03, 0x02, 0x12, 0x34};

  auto line = std::make_unique<PtyPair>();
  ASSERT_EQ(::symlink(line->SlavePath().c_str(), name.c_str()), 0);
  TSerialPort port;
  std::atomic<int> lost{0};
  port.SetOnLineLost([&] { ++lost; });
  port.Open({name, 9600, 0, 0}, [&](const uint8_t* d, size_t n) {
    std::lock_guard lock(mutex);
    received.insert(received.end(), d, d + n);
  });
  port.Write(request.data(), request.size());
  EXPECT_EQ(line->Read(request.size()), request);

  line.reset();
  ASSERT_TRUE(log.WaitFor("serial line hung up, reading stopped"));
  EXPECT_EQ(lost.load(), 1);
  ::unlink(name.c_str());
  EXPECT_THROW(port.Write(request.data(), request.size()), std::exception);

  line = std::make_unique<PtyPair>();
  ASSERT_EQ(::symlink(line->SlavePath().c_str(), name.c_str()), 0);
  port.Write(request.data(), request.size());
  EXPECT_TRUE(log.Has("serial line opened again"));
  EXPECT_EQ(line->Read(request.size()), request);
  line->Write(reply);
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  while (got().size() < reply.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(got(), reply);
  port.Close();
  // Closing the line is no loss of it.
  EXPECT_EQ(lost.load(), 1);
}

// ---- TCP ----

TEST_F(TcpLinkTest, FirstRequestCarriesTransactionIdOne) {
  Open();
  EXPECT_EQ(Hex(SendRequest()), "00 01 00 00 00 05 01 41 FD 01 00");
  EXPECT_EQ(Hex(SendRequest()), "00 02 00 00 00 05 01 41 FD 01 00");
}

TEST_F(TcpLinkTest, RepliesForOtherUnitsOrOfLengthAboveTheLimitTimeOut) {
  struct Case {
    const char* name;
    int lengthField;  // of the reply frame; -1: a normal reply
    uint8_t unit;
    bool delivered;
  };
  const Case cases[] = {
      {"current reply", -1, 1, true},
      {"unknown unit id", -1, 9, false},
      {"frame of exactly 2048 bytes", 2042, 1, true},
      {"length field 2043", 2043, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->SetTimeout(c.delivered ? 5000 : 400);
    Open();
    SendRequest();
    Bytes pdu = kReplyPdu;
    if (c.lengthField >= 0) pdu.resize(static_cast<size_t>(c.lengthField - 1), 0x5A);
    Bytes reply = TcpFrame(port->Tid(), c.unit, pdu);
    if (c.lengthField > 2042) reply.resize(106);  // what a garbled stream would hold
    peer.Write(reply);
    if (c.delivered) {
      ASSERT_TRUE(dev->WaitPdus(1));
      EXPECT_EQ(dev->Pdus().back(), pdu);
      EXPECT_EQ(dev->Timeouts(), 0);
    } else {
      ASSERT_TRUE(dev->WaitTimeouts(1));
      EXPECT_TRUE(dev->Pdus().empty());
    }
    EXPECT_EQ(log.Has("error frame found, clear recv buffer"), c.lengthField == 2043);
    port->SetActive(false);
    dev->Reset();
  }
}

TEST_F(TcpLinkTest, StaleTransactionIdsAreDroppedAndTheCurrentOneDelivered) {
  port->SetTimeout(1500);
  Open();
  for (uint16_t tid = 1; tid <= 6; ++tid) {
    SendRequest();
    peer.Write(TcpFrame(tid, 1, {0x41, static_cast<uint8_t>(tid)}));
    ASSERT_TRUE(dev->WaitPdus(tid));
  }
  SendRequest();  // 7: not answered in time
  ASSERT_TRUE(dev->WaitTimeouts(1));
  SendRequest();  // 8
  ASSERT_EQ(port->Tid(), 8);
  Bytes both = TcpFrame(7, 1, {0x41, 7});
  const Bytes eight = TcpFrame(8, 1, {0x41, 8});
  both.insert(both.end(), eight.begin(), eight.end());
  peer.Write(both);
  ASSERT_TRUE(dev->WaitPdus(7));
  EXPECT_EQ(dev->Pdus().back(), Bytes({0x41, 8}));
  EXPECT_TRUE(log.Has("stid=8, rtid=8"));
  EXPECT_FALSE(log.Has("stid=8, rtid=7"));
  ASSERT_TRUE(loop.RunUntil([&] { return port->State() == msSpare; }, kLongWait));
  EXPECT_EQ(dev->Pdus().size(), 7u);
}

TEST_F(TcpLinkTest, APeerThatDisconnectsClosesThePort) {
  Open();
  SendRequest();
  dev->PostCmd(5);
  EXPECT_TRUE(log.WaitFor("postcmd(5) in msRecv"));
  peer.CloseClient();
  ASSERT_TRUE(log.WaitFor("Comm is disconnected."));
  ASSERT_TRUE(loop.RunUntil([&] { return !port->Active(); }, kLongWait));
  EXPECT_EQ(port->State(), msBreak);
  EXPECT_EQ(port->Notice(), "Port is closed.");
  EXPECT_FALSE(dev->Active());
  EXPECT_EQ(log.Count("Comm is disconnected."), 1);
}

TEST_F(TcpLinkTest, ASendOnAResetConnectionTimesOutTheRequestAndReconnects) {
  Open();
  ASSERT_NO_FATAL_FAILURE(SendOnAResetConnection());
  EXPECT_TRUE(log.Has("select to send error") || log.Has(Format("SendErr=%d", ECONNRESET)) ||
              log.Has(Format("SendErr=%d", EPIPE)));
  ASSERT_TRUE(peer.Accept()) << "the link connects again";
  EXPECT_TRUE(port->Active());
  loop.ProcessPending();
  EXPECT_TRUE(port->Active()) << "a drop made by the link itself is not a disconnect";

  const Bytes request = SendRequest();
  ASSERT_EQ(request.size(), 11u);
  peer.Write(TcpFrame(port->Tid(), 1, kReplyPdu));
  ASSERT_TRUE(dev->WaitPdus(1));
  EXPECT_FALSE(log.Has("Comm is disconnected."));
}

// One connection carries every unit behind it (a gateway): when it is lost, every
// device of the port is told, not only the one whose request failed, so that none
// of them saves its last sample again for the slots it cannot be sampled in.
TEST_F(TcpLinkTest, ALostConnectionIsToldToEveryDeviceOfThePort) {
  auto* other = static_cast<TTestDevice*>(tree.AddDevice(port, std::make_unique<TTestDevice>(port)));
  Open();
  ASSERT_NO_FATAL_FAILURE(SendOnAResetConnection());
  EXPECT_GE(dev->Lost.load(), 1);
  EXPECT_GE(other->Lost.load(), 1) << "the other unit behind the same connection";
  EXPECT_EQ(other->Sends(), 0);
}

TEST_F(TcpLinkTest, ClosingAnIdlePortEndsItsThreadWithinOneRound) {
  Open();
  ASSERT_TRUE(log.WaitFor(port->Name() + " LinkerThread enter."));
  port->SetActive(false);
  EXPECT_TRUE(log.Has(port->Name() + " LinkerThread leave."));
  EXPECT_FALSE(log.Has("LinkerThread did not end in 100 ms, transport aborted"));
  EXPECT_EQ(port->Client(), nullptr);
  // The peer sees the connection end.
  EXPECT_TRUE(peer.Read(1).empty());
}

// ---- Single-device link ----

namespace {

// A loopback listener on a given port (0: a free one); -1 when it cannot be had.
int ListenOn(uint16_t& aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(aPort);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  aPort = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// A recorder that was away when the connection was last tried (refused) and is back
// by the time of the next request: that request's write poll connects afresh
// instead of failing on the old attempt, while a poll soon after the refusal still
// fails at once.
TEST(TcpClient, AConnectRefusedLongerAgoIsMadeAgainByTheNextWrite) {
  uint16_t port = 0;
  const int first = ListenOn(port);
  ASSERT_GE(first, 0);
  ::close(first);

  TTcpClient client;
  const auto connected = std::chrono::steady_clock::now();
  client.Connect("127.0.0.1", port);
  const auto pollUntil = [&](ITcpClient::TPoll aWanted) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    ITcpClient::TPoll p = ITcpClient::tpNone;
    while ((p = client.PollWrite(10)) != aWanted && std::chrono::steady_clock::now() < deadline) {
    }
    return p;
  };
  ASSERT_EQ(pollUntil(ITcpClient::tpError), ITcpClient::tpError) << "nobody listens: refused";

  uint16_t again = port;
  const int back = ListenOn(again);
  ASSERT_GE(back, 0);
  if (std::chrono::steady_clock::now() - connected < TTcpClient::kStaleConnect / 2) {
    EXPECT_EQ(client.PollWrite(0), ITcpClient::tpError) << "a fresh refusal is not tried again at once";
  }
  std::this_thread::sleep_for(TTcpClient::kStaleConnect + std::chrono::milliseconds(50));
  EXPECT_EQ(pollUntil(ITcpClient::tpReady), ITcpClient::tpReady);
  ::close(back);
}

// A single-device tree on the simple linker, its settings file in a fresh folder;
// the process's settings file is put back afterwards.
class SimpleLinker : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppIni(dir.File("qor.ini"));
    tree = std::make_unique<TRecTree>();
    tree->SetPortCls(TPortClass::Of<TSimpleLinker>());
    tree->setDeviceCls(dkQOR, TDeviceClass::Of<TTestDevice>());
    link = static_cast<TSimpleLinker*>(tree->SinglePort());
  }
  void TearDown() override { ResetAppIni(oldIni); }

  TempDir dir;
  const std::string oldIni = AppIni().FileName();
  std::unique_ptr<TRecTree> tree;
  TSimpleLinker* link = nullptr;
};

TEST_F(SimpleLinker, HoldsOneDeviceAndReadsComSetAtEveryConnect) {
  ASSERT_EQ(link->Count(), 1);
  ASSERT_NE(dynamic_cast<TTestDevice*>(link->Dev()), nullptr);
  EXPECT_EQ(tree->SinglePort(), link);
  EXPECT_FALSE(tree->Modified());

  link->DoAction(maConnect);  // an empty section: the link's defaults
  EXPECT_EQ(link->Dev()->Addr(), 1);
  EXPECT_EQ(link->Timeout(), 3000);
  EXPECT_DOUBLE_EQ(link->Period(), 3.0);
  EXPECT_EQ(link->ComName(), "COM1");
  EXPECT_FALSE(link->UseTcp());
  EXPECT_EQ(link->LivePollGap(), TRecPort::kLivePollGapDefault);

  TIniFile& ini = AppIni();
  ini.WriteInteger("ComSet", "Address", 7);
  ini.WriteInteger("ComSet", "Interval", 6);
  ini.WriteInteger("ComSet", "BreakAct", 2);
  ini.WriteBool("ComSet", "UseTcp", true);
  ini.WriteFloat("ComSet", "Period", 1.5);
  ini.WriteString("ComSet", "Port", "COM3");
  ini.WriteInteger("ComSet", "Baudrate", 19200);
  ini.WriteInteger("ComSet", "Parity", 2);
  ini.WriteInteger("ComSet", "StopBit", 1);
  ini.WriteString("ComSet", "DevHost", "10.0.0.9");
  ini.WriteInteger("ComSet", "DevPort", 5020);
  ini.WriteInteger("ComSet", "LivePollGap", 250);
  link->DoAction(maConnect);
  EXPECT_EQ(link->LivePollGap(), 250);
  EXPECT_EQ(link->LivePollGapMs(link->Dev()->Interval()), 250);
  EXPECT_EQ(link->Dev()->Addr(), 7);
  EXPECT_EQ(link->Dev()->Interval(), 6);
  EXPECT_EQ(link->Dev()->BreakAct(), 2);
  EXPECT_TRUE(link->UseTcp());
  EXPECT_DOUBLE_EQ(link->Period(), 1.5);
  EXPECT_EQ(link->Caption(), link->Name() + "[10.0.0.9:5020]");
  link->SetUseTcp(false);
  EXPECT_EQ(link->Caption(), link->Name() + "[COM3, 19200, E, 8, 1.5]");
  // A removed key is the default again: a tenth of the save interval.
  ini.DeleteKey("ComSet", "LivePollGap");
  link->DoAction(maConnect);
  EXPECT_EQ(link->LivePollGap(), TRecPort::kLivePollGapDefault);
  EXPECT_EQ(link->LivePollGapMs(link->Dev()->Interval()), 600);
}

// Values Comm Setting would refuse (a reply awaited for 24 days, or never) are
// replaced by the defaults, each logged.
TEST_F(SimpleLinker, ComSetValuesOutOfRangeKeepTheDefaults) {
  TIniFile& ini = AppIni();
  const struct {
    const char* key;
    std::string value;
  } cases[] = {{"Timeout", "2147483647"}, {"Timeout", "0"},  {"Period", "100"},   {"Period", "0"},
               {"Address", "300"},        {"Interval", "0"}, {"BreakAct", "9"},   {"Parity", "7"},
               {"StopBit", "-1"},         {"Baudrate", "0"}, {"DevPort", "70000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    LogCapture log;
    ini.EraseSection("ComSet");
    ini.WriteString("ComSet", c.key, c.value);
    link->DoAction(maConnect);
    EXPECT_EQ(link->Timeout(), 3000);
    EXPECT_DOUBLE_EQ(link->Period(), 3.0);
    EXPECT_EQ(link->Dev()->Addr(), 1);
    EXPECT_EQ(link->Dev()->Interval(), 1);
    EXPECT_EQ(link->Dev()->BreakAct(), 0);
    EXPECT_EQ(link->Parity, 0);
    EXPECT_EQ(link->StopBit, 0);
    EXPECT_EQ(link->Baudrate, 9600);
    EXPECT_EQ(link->DevPort, 502);
    EXPECT_TRUE(log.HasStart(std::string(c.key) + "=" + c.value + " is out of range")) << "the refused value is logged";
  }
}
