// The simulator's request side takes bytes from any master: the serial and TCP
// receivers cut frames out of them, and each recorder kind answers what they hold.
#include <cstddef>
#include <cstdint>

#include "sim_frame.h"
#include "sim_recorder.h"

using namespace qor::recsim;

namespace {
TSimRecorder& Recorder(int i) {
  static TSimRecorder nhd0(ParseRecorderSpec("kind=nhd0,channels=70"));
  static TSimRecorder nhd1(ParseRecorderSpec("kind=nhd1,channels=145"));
  static TSimRecorder uhd(ParseRecorderSpec("kind=uhd,channels=3"));
  return i == 0 ? nhd0 : i == 1 ? nhd1 : uhd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the split point of the stream into two chunks.
  const size_t cut = data[0] % (size + 1);
  TRtuReceiver rtu;
  TTcpReceiver tcp;
  std::vector<TSimRequest> requests;
  for (auto& r : rtu.Feed(data, cut, 0)) requests.push_back(std::move(r));
  for (auto& r : rtu.Feed(data + cut, size - cut, 1)) requests.push_back(std::move(r));
  for (auto& r : tcp.Feed(data, cut)) requests.push_back(std::move(r));
  for (auto& r : tcp.Feed(data + cut, size - cut)) requests.push_back(std::move(r));
  // The raw bytes as one PDU too, so every request layout is reached directly.
  requests.push_back({0, 0, TBytes(data, data + size)});
  for (const auto& r : requests)
    for (int k = 0; k < 3; ++k) {
      const TBytes reply = Recorder(k).Answer(r.Pdu, r.Unit * 0.37);
      if (!r.Pdu.empty() && reply.empty()) __builtin_trap();  // every request gets an answer
    }
  return 0;
}
