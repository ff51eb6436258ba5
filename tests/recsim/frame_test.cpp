/*
 * Checks how PDUs are wrapped into RTU and TCP frames and how byte streams are cut back into
 * requests. The receiver tests feed frames from the same builders, whole, in pieces or damaged, so
 * the framing test pins those builders to literal bytes. The RTU receiver finds a frame's end by
 * its CRC and uses the passed-in times to drop stale bytes, while the TCP receiver relies on the
 * header's length and stays broken after a bad one.
 */
#include "sim_frame.h"

#include <gtest/gtest.h>

#include "recsim_test_util.h"

using namespace qor::recsim;
using namespace qor::recsim::test;

TEST(RecsimFrame, RepliesAreFramedPerTransport) {
  const TBytes pdu = Hex("41 FD 01 00");
  const TBytes rtu = RtuFrame(1, pdu);
  ASSERT_EQ(rtu.size(), 7u);
  EXPECT_EQ(HexText(Slice(rtu, 0, 5)), "01 41 FD 01 00");
  // The CRC covers the unit and the PDU, here 1 + 4 bytes.
  const uint16_t crc = qor::Crc16Modbus(rtu.data(), 5);
  EXPECT_EQ(rtu[5], crc & 0xFF);  // low byte first
  EXPECT_EQ(rtu[6], crc >> 8);
  // The length field counts the unit byte too: 1 + 4 = 5.
  EXPECT_EQ(HexText(TcpFrame(1, 1, pdu)), "00 01 00 00 00 05 01 41 FD 01 00");
  EXPECT_EQ(HexText(TcpFrame(0x1234, 7, Hex("04"))), "12 34 00 00 00 02 07 04");
}

TEST(RecsimFrame, RtuRequestsAreCutAtTheirCrc) {
  const TBytes a = RtuFrame(1, Hex("04 00 00 00 06"));
  const TBytes b = RtuFrame(2, Hex("41 FD 01 00"));
  TRtuReceiver rx;
  // A request in three chunks is taken only with its last byte.
  EXPECT_TRUE(rx.Feed(a.data(), 2, 1000).empty());
  EXPECT_TRUE(rx.Feed(a.data() + 2, 3, 1001).empty());
  auto got = rx.Feed(a.data() + 5, a.size() - 5, 1002);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Unit, 1);
  EXPECT_EQ(HexText(got[0].Pdu), "04 00 00 00 06");
  EXPECT_EQ(rx.Pending(), 0u);

  // Two requests in one chunk give two requests.
  TBytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  got = rx.Feed(both.data(), both.size(), 2000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Unit, 2);
  EXPECT_EQ(HexText(got[1].Pdu), "41 FD 01 00");
}

TEST(RecsimFrame, RtuNoiseIsDroppedAfterTheQuietGap) {
  TRtuReceiver rx(20);
  TBytes bad = RtuFrame(1, Hex("41 FD 01 00"));
  // Any change to the last byte breaks the CRC while the length stays right.
  bad.back() ^= 0x55;  // CRC broken: never a request
  EXPECT_TRUE(rx.Feed(bad.data(), bad.size(), 100).empty());
  EXPECT_EQ(rx.Idle(110), 0u);  // the line has not been quiet long enough
  EXPECT_EQ(rx.Idle(121), bad.size());
  // Bytes after a quiet gap start a new frame even without an Idle call.
  const TBytes good = RtuFrame(1, Hex("41 FD 01 00"));
  // These three bytes are left over; the next chunk comes 100 ms later, past the 20 ms gap, so
  // they must not be joined to it.
  rx.Feed(bad.data(), 3, 200);
  const auto got = rx.Feed(good.data(), good.size(), 300);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(HexText(got[0].Pdu), "41 FD 01 00");
}

TEST(RecsimFrame, RtuBufferNeverGrowsPastOneFrame) {
  TRtuReceiver rx;
  const TBytes junk(5000, 0xAA);
  EXPECT_TRUE(rx.Feed(junk.data(), junk.size(), 1).empty());
  EXPECT_LE(rx.Pending(), TRtuReceiver::kMaxFrame);
}

TEST(RecsimFrame, TcpRequestsAndMalformedHeaders) {
  TTcpReceiver rx;
  const TBytes a = TcpFrame(7, 1, Hex("41 FD 06 00 01 02 03 04 05 06 07 08"));
  // Six bytes end just before the unit, so nothing can be delivered yet.
  EXPECT_TRUE(rx.Feed(a.data(), 6).empty());
  auto got = rx.Feed(a.data() + 6, a.size() - 6);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Tid, 7);
  EXPECT_EQ(got[0].Unit, 1);
  EXPECT_EQ(got[0].Pdu.size(), 12u);

  struct Case {
    const char* name;
    const char* header;
  } cases[] = {
      {"protocol id not 0", "00 01 00 01 00 05 01"},
      {"length below unit + function", "00 01 00 00 00 01 01"},
      {"length beyond any request", "00 01 00 00 01 00 01"},
  };
  for (const auto& c : cases) {
    // The broken state lasts, so each header needs its own receiver.
    TTcpReceiver bad;
    const TBytes h = Hex(c.header);
    // The seven header bytes alone must be enough to reject it.
    EXPECT_TRUE(bad.Feed(h.data(), h.size()).empty()) << c.name;
    EXPECT_TRUE(bad.Broken()) << c.name;
    EXPECT_TRUE(bad.Feed(a.data(), a.size()).empty()) << c.name;  // stays broken
  }
}
