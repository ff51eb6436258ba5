// The recorder's side of the Modbus framing: request frames are cut out of the
// byte stream of a serial line or a TCP connection, and replies are framed for
// the same transport. A recorder ignores what it cannot take as a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qor::recsim {

using TBytes = std::vector<uint8_t>;

// One request as the recorder sees it: the unit it is addressed to, the PDU and,
// on TCP, the transaction id to echo.
struct TSimRequest {
  uint8_t Unit = 0;
  uint16_t Tid = 0;
  TBytes Pdu;
};

// Address, PDU, CRC-16/MODBUS low byte first.
TBytes RtuFrame(uint8_t unit, const TBytes& pdu);
// Transaction id and length big-endian, protocol id 0, unit id, PDU.
TBytes TcpFrame(uint16_t tid, uint8_t unit, const TBytes& pdu);

// Serial requests are delimited the way a recorder on a bus delimits them: a
// frame is complete when its last two bytes are the CRC of what precedes them;
// bytes that do not form a frame before the line has been quiet for the gap
// are dropped, as is a buffer grown past any request a master sends.
class TRtuReceiver {
 public:
  static constexpr size_t kMaxFrame = 256;  // the Modbus RTU limit

  explicit TRtuReceiver(uint64_t gapMs = 20) : gapMs_(gapMs) {}
  // Feeds a chunk received at nowMs; returns the requests it completed, in order.
  std::vector<TSimRequest> Feed(const uint8_t* data, size_t count, uint64_t nowMs);
  // Called while the line is quiet: drops an incomplete frame once the gap has passed.
  // Returns the number of bytes dropped.
  size_t Idle(uint64_t nowMs);
  size_t Pending() const { return buf_.size(); }

 private:
  TBytes buf_;
  uint64_t lastMs_ = 0;
  uint64_t gapMs_;
};

// Modbus TCP requests: a 7-byte header and the PDU. A header that no master
// sends (protocol id other than 0, a length below 2 or above kMaxLength) leaves
// the stream without a way to find the next frame: the connection must be closed.
class TTcpReceiver {
 public:
  static constexpr size_t kMaxLength = 254;  // unit id + the largest Modbus PDU

  std::vector<TSimRequest> Feed(const uint8_t* data, size_t count);
  bool Broken() const { return broken_; }

 private:
  TBytes buf_;
  bool broken_ = false;
};

}  // namespace qor::recsim
