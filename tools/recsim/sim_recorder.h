// One simulated recorder: answers the request PDUs of its kind the way a recorder
// does — unit information, channel descriptions, live data, accumulation data and
// its stored history files — from its configuration and its signal generators.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim_config.h"
#include "sim_frame.h"

namespace qor::recsim {

class TSimHistory;

// One channel value as the recorder measures it.
struct TSimPoint {
  double Value = 0;
  uint16_t Status = 0;  // 0x0001 in alarm, 0x0100 break
};

// Modbus exception codes a recorder answers malformed requests with.
enum : uint8_t { kExIllegalFunction = 1, kExIllegalAddress = 2, kExIllegalValue = 3 };

// The value of channel `ch` at `t` seconds of the recorder's clock, in the
// `reply`-th live-data reply (the count shape's step).
TSimPoint SignalAt(const TSimChannel& ch, int index, double t, uint64_t reply = 0);

// Word order of a Float4 on the wire: the low register first, each big-endian.
void PutFloat4(TBytes& out, float v);
// The raw word of a version-1 NHD channel: the scale in 65534 steps, 65535 a break.
uint16_t RawWordV1(const TSimChannel& ch, const TSimPoint& p);

class TSimRecorder {
 public:
  explicit TSimRecorder(TSimRecorderCfg cfg);
  ~TSimRecorder();
  TSimRecorder(const TSimRecorder&) = delete;
  TSimRecorder& operator=(const TSimRecorder&) = delete;

  const TSimRecorderCfg& Cfg() const { return cfg_; }
  int Address() const { return cfg_.Address; }
  bool IsUhd() const { return cfg_.Kind == TSimKind::Uhd; }

  std::vector<TSimPoint> Sample(double t) const;
  // The reply PDU to one request at `t` seconds: the recorder's answer, or a
  // Modbus exception reply (function | $80, code) for a request it refuses.
  TBytes Answer(const TBytes& pdu, double t);

  // The 128-byte unit information and the 160-byte channel description the
  // recorder announces (NHD or UHD layout by its kind).
  TBytes UnitInfoBytes() const;
  TBytes ChanInfoBytes(int index) const;

 private:
  TBytes AnswerRegisters(const TBytes& pdu, double t) const;
  TBytes AnswerPrivate(const TBytes& pdu, double t);
  TBytes LiveDataUhd(double t) const;
  TBytes Accumulation(double t) const;

  TSimRecorderCfg cfg_;
  std::unique_ptr<TSimHistory> history_;
  uint64_t liveReplies_ = 0;  // live-data requests answered so far
};

TBytes ExceptionReply(uint8_t function, uint8_t code);

// A request for live data: register reads (NHD) or the UHD live-data command.
bool IsLiveDataRequest(const TBytes& pdu);

}  // namespace qor::recsim
