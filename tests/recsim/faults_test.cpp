// The bus: requests reach the recorder at their address, and each fault changes
// exactly the reply it is meant to change.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "recsim_test_util.h"
#include "sim_server.h"

using namespace qor::recsim;
using namespace qor::recsim::test;

namespace {

// RTU frames carry no transaction id, so serial tests leave `tid` at 0 and TCP tests pass one to
// find it again in the reply.
TSimRequest Req(uint8_t unit, const char* pdu, uint16_t tid = 0) { return {unit, tid, Hex(pdu)}; }

// Appends the writes in sending order and ignores their delays, so a reply cut into chunks can be
// compared with one whole frame.
TBytes Joined(const TSimResponse& r) {
  TBytes all;
  for (const auto& w : r.Writes) all.insert(all.end(), w.Bytes.begin(), w.Bytes.end());
  return all;
}

// Only the recorder at address 1 gets the faults; the one at 7 stays free of them. The string is
// appended after a comma, so `Bus("")` leaves a trailing comma that the parser has to accept.
TSimBus Bus(const std::string& faults) {
  std::vector<TSimRecorderCfg> cfgs = {ParseRecorderSpec("address=1,kind=nhd0,channels=2,shape=const," + faults),
                                       ParseRecorderSpec("address=7,kind=uhd,channels=1")};
  return TSimBus(std::move(cfgs));
}

// A recorder answers this PDU with the same three bytes, so the tests build the expected reply
// frame from the request itself.
const char* kHeartbeat = "41 FD 00";

}  // namespace

TEST(RecsimBus, AddressesAndCounters) {
  TSimBus bus = Bus("");
  EXPECT_TRUE(bus.Serve(TTransport::Rtu, Req(3, kHeartbeat), 0).Writes.empty());  // nobody at 3
  const TSimResponse r = bus.Serve(TTransport::Rtu, Req(7, kHeartbeat), 0);
  ASSERT_EQ(r.Writes.size(), 1u);
  EXPECT_EQ(r.Writes[0].Bytes, RtuFrame(7, Hex(kHeartbeat)));
  // The earlier request to address 3 shows up in neither recorder's counters.
  EXPECT_EQ(bus.Counters(7).Requests, 1u);
  EXPECT_EQ(bus.Counters(1).Requests, 0u);
  // Addresses must be unique within a bus: a duplicate is refused at construction, and setting
  // faults for an address without a recorder throws too.
  EXPECT_THROW(TSimBus({ParseRecorderSpec("address=2"), ParseRecorderSpec("address=2")}), qor::EQor);
  EXPECT_THROW(bus.SetFaults(3, TSimFaults{}), qor::EQor);
}

TEST(RecsimBus, EveryKthReplyFaults) {
  struct Case {
    const char* faults;
    TTransport transport;
    int faultyReply;  // which of three replies is changed
  } cases[] = {
      {"drop=2", TTransport::Rtu, 2},     {"badcrc=3", TTransport::Rtu, 3},
      {"badlen=3", TTransport::Tcp, 3},   {"close=2", TTransport::Tcp, 2},
      {"oversize=3", TTransport::Tcp, 3}, {"stale=2", TTransport::Tcp, 2},
      {"dup=3", TTransport::Tcp, 3},      {"split=2,chunks=3,gap=5", TTransport::Rtu, 2},
  };
  for (const auto& c : cases) {
    // A new bus for each case restarts the reply count, so a fault of period 2 hits reply 2 and
    // one of period 3 hits reply 3, once each in three replies.
    TSimBus bus = Bus(c.faults);
    for (int i = 1; i <= 3; ++i) {
      // Ids run 101, 102, 103, so a reply that carries the previous request's id differs from the
      // right one.
      const uint16_t tid = static_cast<uint16_t>(100 + i);
      const TBytes pdu = Hex(kHeartbeat);
      const TBytes good = c.transport == TTransport::Tcp ? TcpFrame(tid, 1, pdu) : RtuFrame(1, pdu);
      const TSimResponse r = bus.Serve(c.transport, Req(1, kHeartbeat, tid), i);
      if (i != c.faultyReply) {
        ASSERT_EQ(r.Writes.size(), 1u) << c.faults << " reply " << i;
        EXPECT_EQ(r.Writes[0].Bytes, good) << c.faults << " reply " << i;
        EXPECT_FALSE(r.Close);
        continue;
      }
      EXPECT_FALSE(r.Notes.empty()) << c.faults;
      // The first key of the fault string picks the check, so a new case needs its main fault
      // written first and a branch here.
      const std::string f = c.faults;
      if (f.starts_with("drop")) {
        EXPECT_TRUE(r.Writes.empty());
      } else if (f.starts_with("close")) {
        EXPECT_TRUE(r.Close);
        EXPECT_TRUE(r.Writes.empty());
      } else if (f.starts_with("badcrc")) {
        ASSERT_EQ(r.Writes.size(), 1u);
        const TBytes& b = r.Writes[0].Bytes;
        // Everything before the two CRC bytes must match, so the inequality below can only come
        // from the CRC.
        EXPECT_EQ(Slice(b, 0, b.size() - 2), Slice(good, 0, good.size() - 2));
        EXPECT_NE(b, good);
      } else if (f.starts_with("badlen")) {
        // One PDU byte is missing and the length field agrees with the cut: 00 03 for the unit and
        // two bytes, where the full heartbeat has 00 04.
        EXPECT_EQ(HexText(Joined(r)), HexText(TcpFrame(tid, 1, Hex("41 FD"))));
      } else if (f.starts_with("oversize")) {
        ASSERT_EQ(r.Writes.size(), 1u);
        // Bytes 4 and 5 are the length field, high byte first: 07 FB announces 2043 bytes instead
        // of 4. The unit and PDU after it stay as they were.
        EXPECT_EQ(HexText(Slice(r.Writes[0].Bytes, 4, 2)), "07 FB");
        EXPECT_EQ(Slice(r.Writes[0].Bytes, 6, 4), Slice(good, 6, 4));
      } else if (f.starts_with("stale")) {
        ASSERT_EQ(r.Writes.size(), 2u);
        // For request 102 the first frame carries id 101, and the right reply follows as a second
        // write.
        EXPECT_EQ(r.Writes[0].Bytes, TcpFrame(static_cast<uint16_t>(tid - 1), 1, pdu));
        EXPECT_EQ(r.Writes[1].Bytes, good);
      } else if (f.starts_with("dup")) {
        ASSERT_EQ(r.Writes.size(), 2u);
        EXPECT_EQ(r.Writes[0].Bytes, good);
        EXPECT_EQ(r.Writes[1].Bytes, good);
      } else if (f.starts_with("split")) {
        ASSERT_EQ(r.Writes.size(), 3u);
        EXPECT_EQ(r.Writes[0].DelayMs, 0);
        EXPECT_EQ(r.Writes[1].DelayMs, 5);
        EXPECT_EQ(Joined(r), good);
      }
    }
  }
}

TEST(RecsimBus, TransportOnlyFaultsLeaveTheOtherTransportAlone) {
  // A period of 1 would hit the very first reply, so one request is enough to show that the fault
  // does not apply to this transport.
  TSimBus tcp = Bus("badcrc=1");
  EXPECT_EQ(tcp.Serve(TTransport::Tcp, Req(1, kHeartbeat, 5), 0).Writes[0].Bytes, TcpFrame(5, 1, Hex(kHeartbeat)));
  TSimBus rtu = Bus("close=1,stale=1,dup=1,oversize=1");
  const TSimResponse r = rtu.Serve(TTransport::Rtu, Req(1, kHeartbeat), 0);
  ASSERT_EQ(r.Writes.size(), 1u);
  EXPECT_FALSE(r.Close);
  EXPECT_EQ(r.Writes[0].Bytes, RtuFrame(1, Hex(kHeartbeat)));
}

TEST(RecsimBus, StopsAnsweringAndResumes) {
  TSimBus bus = Bus("stopafter=2,resume=10");
  // Each call serves a real request and moves the counters and the stop count, so an added call
  // shifts every later expectation.
  auto answered = [&](double t) { return !bus.Serve(TTransport::Rtu, Req(1, kHeartbeat), t).Writes.empty(); };
  EXPECT_TRUE(answered(0));
  EXPECT_TRUE(answered(1));
  EXPECT_FALSE(answered(2));  // silence starts: 10 s from here
  EXPECT_FALSE(answered(3));
  EXPECT_FALSE(answered(11.9));
  EXPECT_TRUE(answered(12.1));
  EXPECT_TRUE(answered(13));
  EXPECT_FALSE(answered(14));  // and again after two answered requests
  // Unanswered requests count as well: eight were sent, and those at 0, 1, 12.1 and 13 were
  // answered.
  EXPECT_EQ(bus.Counters(1).Requests, 8u);
  EXPECT_EQ(bus.Counters(1).Answered, 4u);
  // Switching the faults off ends a silence at once.
  bus.SetFaults(1, TSimFaults{});
  // The silence that began at 14 would have lasted until 24.
  EXPECT_TRUE(answered(15));

  TSimBus forever = Bus("stopafter=1");
  EXPECT_TRUE(!forever.Serve(TTransport::Rtu, Req(1, kHeartbeat), 0).Writes.empty());
  // Without a `resume` key the silence has no end, even a million seconds later.
  EXPECT_TRUE(forever.Serve(TTransport::Rtu, Req(1, kHeartbeat), 1e6).Writes.empty());
}

TEST(RecsimBus, ReplyDelay) {
  // No address is given, and the recorder answers at 1, the default.
  std::vector<TSimRecorderCfg> cfgs = {ParseRecorderSpec("delay=250,split=1,chunks=2,gap=40")};
  TSimBus bus(std::move(cfgs));
  const TSimResponse r = bus.Serve(TTransport::Tcp, Req(1, kHeartbeat, 1), 0);
  ASSERT_EQ(r.Writes.size(), 2u);
  EXPECT_EQ(r.Writes[0].DelayMs, 250);
  // The reply delay goes to the first chunk alone; the second holds just the gap, 40 and not 290.
  EXPECT_EQ(r.Writes[1].DelayMs, 40);
}
