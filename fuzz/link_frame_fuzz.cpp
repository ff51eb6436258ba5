// The serial reply assembly and the frame checks on arbitrary byte streams: the
// first byte of each piece gives the size of the chunk that follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/modbus_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::TRtuAssembly ack;
  size_t received = 0;
  while (size > 0) {
    size_t n = static_cast<size_t>(data[0]) * 37;  // chunks up to 9435 bytes, beyond the buffer
    ++data;
    --size;
    if (n > size) n = size;
    received += n;
    const size_t dropped = ack.Append(data, n);
    if (ack.Length() > qor::TRtuAssembly::kSize || ack.Length() + dropped != received) std::abort();
    received = ack.Length();
    if (ack.Complete() && ack.Length() <= 5) std::abort();
    if (const size_t at = qor::NewestRtuFrameStart(ack.Data(), ack.Length());
        at != 0 && (at < 6 || at >= ack.Length() || !qor::IsRtuFrame({ack.Data() + at, ack.Length() - at})))
      std::abort();
    if (n >= 6) {
      const int total = qor::MbapFrameLength(data);
      if (total < 6 || total > 65541) std::abort();
    }
    data += n;
    size -= n;
  }
  return 0;
}
