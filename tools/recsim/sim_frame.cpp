/*
 * Cuts request frames out of received bytes and wraps replies for the same transport. Both
 * receivers append each chunk to a buffer, take the complete frames from its front and keep the
 * rest for the next call; the serial one finds a frame's end by its CRC, the TCP one by the
 * header's length.
 */
#include "sim_frame.h"

#include <algorithm>

#include "core/util.h"
#include "link/modbus_frame.h"

namespace qor::recsim {

// The same layouts as the master's: one framing for both ends of the line.
TBytes RtuFrame(uint8_t unit, const TBytes& pdu) { return EncodeRtuFrame(unit, pdu); }

TBytes TcpFrame(uint16_t tid, uint8_t unit, const TBytes& pdu) { return EncodeTcpFrame(tid, unit, pdu); }

std::vector<TSimRequest> TRtuReceiver::Feed(const uint8_t* data, size_t count, uint64_t nowMs) {
  // Must run before lastMs_ is updated, or an old fragment would be joined to the new bytes.
  Idle(nowMs);
  lastMs_ = nowMs;
  buf_.insert(buf_.end(), data, data + count);
  std::vector<TSimRequest> out;
  size_t start = 0;
  for (;;) {
    // The shortest frame is address, function and CRC; none is longer than kMaxFrame.
    size_t found = 0;
    const size_t avail = std::min(buf_.size() - start, kMaxFrame);
    // Takes the shortest prefix of n bytes that its CRC follows, so two requests in one chunk come
    // out separately.
    for (size_t n = 2; n + 2 <= avail; ++n) {
      const uint16_t crc = Crc16Modbus(&buf_[start], n);
      if (buf_[start + n] == (crc & 0xFF) && buf_[start + n + 1] == (crc >> 8)) {
        found = n + 2;
        break;
      }
    }
    if (!found) break;
    TSimRequest r;
    r.Unit = buf_[start];
    r.Pdu.assign(buf_.begin() + static_cast<ptrdiff_t>(start) + 1,
                 buf_.begin() + static_cast<ptrdiff_t>(start + found - 2));
    out.push_back(std::move(r));
    start += found;
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(start));
  if (buf_.size() > kMaxFrame) buf_.clear();
  return out;
}

size_t TRtuReceiver::Idle(uint64_t nowMs) {
  if (buf_.empty() || nowMs < lastMs_ + gapMs_) return 0;
  const size_t dropped = buf_.size();
  buf_.clear();
  return dropped;
}

std::vector<TSimRequest> TTcpReceiver::Feed(const uint8_t* data, size_t count) {
  std::vector<TSimRequest> out;
  if (broken_) return out;
  buf_.insert(buf_.end(), data, data + count);
  size_t start = 0;
  while (buf_.size() - start >= 7) {
    const uint8_t* h = &buf_[start];
    const size_t protocol = static_cast<size_t>(h[2]) << 8 | h[3];
    const size_t len = static_cast<size_t>(h[4]) << 8 | h[5];
    // Requests already cut from this chunk are still returned; later calls return nothing.
    if (protocol != 0 || len < 2 || len > kMaxLength) {
      broken_ = true;
      buf_.clear();
      return out;
    }
    // The length counts from the unit id, so a length of 6 makes a 12-byte frame with a 5-byte
    // PDU.
    if (buf_.size() - start < 6 + len) break;
    TSimRequest r;
    r.Tid = static_cast<uint16_t>(h[0] << 8 | h[1]);
    r.Unit = h[6];
    r.Pdu.assign(h + 7, h + 6 + len);
    out.push_back(std::move(r));
    start += 6 + len;
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(start));
  return out;
}

}  // namespace qor::recsim
