// The Modbus framing on its own: frame layouts, the RTU frame check, the split of
// replies that came back to back, and the serial receive buffer.
#include "link/modbus_frame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link_peers.h"

using namespace qor;
using namespace qor::test;

namespace {
const Bytes kRequest = {0x41, 0xFD, 0x01, 0x00};
// Framed for RTU this is 9 bytes: address, six PDU bytes and two of CRC.
const Bytes kReplyPdu = {0x41, 0xFD, 0x01, 0x00, 0xAA, 0xBB};

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
}  // namespace

TEST(ModbusFraming, EncodesBothLayouts) {
  EXPECT_EQ(Hex(EncodeRtuFrame(1, kRequest)), "01 41 FD 01 00 9D 9C");
  // The CRC of "123456789" is $4B37, sent low byte first.
  const Bytes f = EncodeRtuFrame('1', Bytes{'2', '3', '4', '5', '6', '7', '8', '9'});
  // The address '1' is part of the checked data, so the CRC runs over all nine characters.
  EXPECT_EQ(Hex(Bytes(f.end() - 2, f.end())), "37 4B");

  EXPECT_EQ(Hex(EncodeTcpFrame(1, 1, kRequest)), "00 01 00 00 00 05 01 41 FD 01 00");
  // An empty PDU still has length 1, for the unit byte.
  EXPECT_EQ(Hex(EncodeTcpFrame(0x1234, 7, {})), "12 34 00 00 00 01 07");
  const Bytes tcp = EncodeTcpFrame(0xBEEF, 9, kReplyPdu);
  // The total comes from the header alone: length field 7 plus the 6 bytes before the unit gives
  // 13.
  EXPECT_EQ(MbapFrameLength(tcp.data()), static_cast<int>(tcp.size()));
}

TEST(ModbusFraming, RtuFrameNeedsMoreThanFiveBytesAndItsCrc) {
  const Bytes good = RtuFrame(1, kReplyPdu);
  EXPECT_TRUE(IsRtuFrame(good));
  Bytes bad = good;
  // One flipped bit in the CRC's high byte is enough to refuse the frame.
  bad.back() ^= 1;
  EXPECT_FALSE(IsRtuFrame(bad));
  // Address, two PDU bytes and CRC make 5 bytes, refused although the CRC is right; one more PDU
  // byte makes 6 and passes.
  const Bytes five = RtuFrame(1, {0x41, 0xFD});
  ASSERT_EQ(five.size(), 5u);
  EXPECT_FALSE(IsRtuFrame(five));
  EXPECT_TRUE(IsRtuFrame(RtuFrame(1, {0x41, 0xFD, 0x00})));
  EXPECT_FALSE(IsRtuFrame({}));
}

TEST(ModbusFraming, NewestOfFramesBackToBack) {
  const Bytes late = RtuFrame(1, kReplyPdu);
  const Bytes reply = RtuFrame(1, {0x41, 0xFD, 0x01, 0x00, 0xCC, 0xDD});
  struct Case {
    const char* name;
    Bytes buf;
    // Expected offset of the frame to take. With 9-byte frames the first three cases give 0, 9 and
    // 18; 0 is also the answer when no later complete frame of the same station follows.
    size_t start;
  } cases[] = {
      {"one frame", reply, 0},
      {"a late reply, then this one", Concat(late, reply), late.size()},
      {"two late replies, then this one", Concat(Concat(late, late), reply), 2 * late.size()},
      {"a frame of another station after it", Concat(late, RtuFrame(2, kReplyPdu)), 0},
      {"a frame, then part of the next", Concat(late, Bytes(reply.begin(), reply.end() - 1)), 0},
      {"too short for two frames", Bytes(late.begin(), late.begin() + 5), 0},
      {"nothing", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NewestRtuFrameStart(c.buf.data(), c.buf.size()), c.start) << c.name;
}

TEST(ModbusFraming, AssemblyDropsTheOldestBytesWhenFull) {
  TRtuAssembly ack;
  Bytes first(4000);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(ack.Append(first.data(), first.size()), 0u);
  const Bytes more(300, 0xEE);
  // 4000 + 300 bytes exceed the 4225 the buffer holds by 75, and Append returns that number of
  // dropped bytes.
  EXPECT_EQ(ack.Append(more.data(), more.size()), 75u);
  ASSERT_EQ(ack.Length(), TRtuAssembly::kSize);
  // Each byte of first holds its index modulo 256, so a leading 75 proves that exactly bytes 0 to
  // 74 went.
  EXPECT_EQ(ack.Data()[0], static_cast<uint8_t>(75));
  EXPECT_EQ(ack.Data()[TRtuAssembly::kSize - 1], 0xEE);

  // A chunk larger than the buffer keeps its newest bytes, so a frame at its end
  // is still found.
  Bytes huge(5000, 0x11);
  const Bytes frame = RtuFrame(1, kReplyPdu);
  std::copy(frame.begin(), frame.end(), huge.end() - static_cast<long>(frame.size()));
  // The 4225 bytes already held all go, and so do the first 775 of the chunk: 5000 dropped in
  // total.
  EXPECT_EQ(ack.Append(huge.data(), huge.size()), TRtuAssembly::kSize + 5000 - TRtuAssembly::kSize);
  EXPECT_EQ(ack.Data()[TRtuAssembly::kSize - 1], frame.back());
  ack.Clear();
  // After Clear the frame stands alone in the buffer; leftover filler in front of it would be
  // checked as part of the frame.
  ack.Append(frame.data(), frame.size());
  EXPECT_TRUE(ack.Complete());
}
