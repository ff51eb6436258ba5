#include "sim_recorder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/text.h"
#include "record/rec_types.h"
#include "sim_history.h"

namespace qor::recsim {

namespace {

constexpr uint8_t kPrivate = 0x41;
constexpr uint8_t kSub = 0xFD;
constexpr uint16_t kV1Base = 0x0100;  // first register of the raw words of version 1

double Frac(double x) { return x - std::floor(x); }

// Deterministic noise in [0, 1): the same channel at the same tenth of a second
// gives the same value, however often and from whichever connection it is read.
double Noise01(int index, double t) {
  uint64_t z = (static_cast<uint64_t>(index) << 40) ^ static_cast<uint64_t>(static_cast<int64_t>(std::floor(t * 10)));
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) / 9007199254740992.0;
}

void Put16BE(TBytes& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

template <typename T>
void PutLE(TBytes& out, T v) {
  const auto u = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t Scaled(double v, int point) { return static_cast<int32_t>(std::nearbyint(v * std::pow(10.0, point))); }

// Scale and alarm limits, stored as integers with the channel's decimal points.
TLimitInfo Limits(const TSimChannel& c) {
  TLimitInfo l{};
  l.Low = Scaled(c.Low, c.Point);
  l.Range = Scaled(c.High, c.Point);
  l.AlmLL = Scaled(c.AlmLL, c.Point);
  l.AlmL = Scaled(c.AlmL, c.Point);
  l.AlmH = Scaled(c.AlmH, c.Point);
  l.AlmHH = Scaled(c.AlmHH, c.Point);
  return l;
}

}  // namespace

TBytes ExceptionReply(uint8_t function, uint8_t code) { return {static_cast<uint8_t>(function | 0x80), code}; }

TSimPoint SignalAt(const TSimChannel& c, int index, double t, uint64_t reply) {
  const double span = c.High - c.Low;
  const double mid = c.Low + span / 2;
  const double phase = Frac(t / c.Period);
  const double sine = mid + 0.4 * span * std::sin(2 * std::numbers::pi * phase + 0.7 * index);
  double v = mid;
  bool broken = false;
  switch (c.Shape) {
    case TShape::Sine: v = sine; break;
    case TShape::Ramp: v = c.Low + span * phase; break;
    case TShape::Noise: v = mid + 0.1 * span * (2 * Noise01(index, t) - 1); break;
    case TShape::Steps: {
      // Normal, above the high alarm, normal, below the low alarm: a quarter each.
      const int quarter = static_cast<int>(phase * 4);
      if (quarter == 1)
        v = std::min(c.High, c.AlmH + 0.05 * span);
      else if (quarter == 3)
        v = std::max(c.Low, c.AlmL - 0.05 * span);
      break;
    }
    case TShape::Breaks:
      v = sine;
      broken = phase >= 0.75;  // the sensor is off for the last quarter of each cycle
      break;
    case TShape::Const: v = c.Value; break;
    case TShape::Count: v = c.Low + span * static_cast<double>(reply % 100) / 100; break;
  }
  if (broken) return {c.Low, 0x0100};
  return {v, static_cast<uint16_t>(v < c.AlmL || v > c.AlmH ? 0x0001 : 0)};
}

void PutFloat4(TBytes& out, float v) {
  const uint32_t u = std::bit_cast<uint32_t>(v);
  out.push_back(static_cast<uint8_t>(u >> 8));
  out.push_back(static_cast<uint8_t>(u));
  out.push_back(static_cast<uint8_t>(u >> 24));
  out.push_back(static_cast<uint8_t>(u >> 16));
}

uint16_t RawWordV1(const TSimChannel& ch, const TSimPoint& p) {
  if (p.Status & 0x0F00) return 0xFFFF;
  const double raw = std::nearbyint((p.Value - ch.Low) / (ch.High - ch.Low) * 65534.0);
  return static_cast<uint16_t>(std::clamp(raw, 0.0, 65534.0));
}

TSimRecorder::TSimRecorder(TSimRecorderCfg cfg)
    : cfg_(std::move(cfg)), history_(std::make_unique<TSimHistory>(cfg_.History, IsUhd(), cfg_.BlockSize)) {}

TSimRecorder::~TSimRecorder() = default;

TBytes TSimRecorder::UnitInfoBytes() const {
  TUnitInfo u{};
  SetAnsiField(cfg_.Product, u.ProductName);
  if (IsUhd())
    SetAnsiField(cfg_.Device, u.uhdUnitName);
  else
    SetAnsiField(cfg_.Device, u.UnitName);
  u.ChanNum = static_cast<uint16_t>(cfg_.Channels.size());
  u.RecInterval = static_cast<uint16_t>(cfg_.Interval);
  SetAnsiField(IsUhd() ? "UHD" : "NHD", u.FileType);
  u.Version = cfg_.Kind == TSimKind::Nhd1 ? 1 : 0;
  TBytes b(sizeof u);
  EncodeUnitInfo(u, b.data());
  return b;
}

TBytes TSimRecorder::ChanInfoBytes(int index) const {
  const TSimChannel& c = cfg_.Channels.at(static_cast<size_t>(index));
  TBytes b(160);
  if (IsUhd()) {
    TChanInfoU ci{};
    SetAnsiField(Format("00%.2d", index), ci.ChanCode);
    SetAnsiField(c.Name, ci.ChanName);
    SetAnsiField(c.Unit, ci.UnitName);
    ci.Point = static_cast<uint8_t>(c.Point);
    ci.Display = 1;
    ci.Limit = Limits(c);
    ci.LineColor[0] = static_cast<uint8_t>(c.Color);
    ci.LineColor[1] = static_cast<uint8_t>(c.Color >> 8);
    ci.LineColor[2] = static_cast<uint8_t>(c.Color >> 16);
    ci.LineX = 1;
    EncodeChanInfoU(ci, b.data());
  } else {
    TChanInfo ci{};
    SetAnsiField(c.Name, ci.ChanName);
    SetAnsiField(c.Unit, ci.UnitName);
    ci.Point = static_cast<uint16_t>(c.Point);
    ci.Limit = Limits(c);
    const auto p = static_cast<uint8_t>(c.Point);
    ci.Low_point = ci.Range_point = ci.AlmLL_point = ci.AlmL_point = ci.AlmH_point = ci.AlmHH_point = p;
    ci.AlmDBandLL_point = ci.AlmDBandL_point = ci.AlmDBandH_point = ci.AlmDBandHH_point = p;
    ci.LineX = 1;
    ci.LineColor = c.Color;
    ci.Display = 1;
    EncodeChanInfo(ci, b.data());
  }
  return b;
}

std::vector<TSimPoint> TSimRecorder::Sample(double t) const {
  std::vector<TSimPoint> points;
  points.reserve(cfg_.Channels.size());
  for (size_t i = 0; i < cfg_.Channels.size(); ++i)
    points.push_back(SignalAt(cfg_.Channels[i], static_cast<int>(i), t, liveReplies_));
  return points;
}

bool IsLiveDataRequest(const TBytes& pdu) {
  if (pdu.empty()) return false;
  if (pdu[0] == 0x03 || pdu[0] == 0x04) return true;
  return pdu.size() >= 3 && pdu[0] == kPrivate && pdu[1] == kSub && pdu[2] == 0x0A;
}

TBytes TSimRecorder::Answer(const TBytes& pdu, double t) {
  if (pdu.empty()) return {};
  if (IsLiveDataRequest(pdu)) ++liveReplies_;
  switch (pdu[0]) {
    case 0x03:
    case 0x04: return AnswerRegisters(pdu, t);
    case kPrivate: return AnswerPrivate(pdu, t);
    default: return ExceptionReply(pdu[0], kExIllegalFunction);
  }
}

// Live data of NHD recorders as input (or holding) registers: version 0 holds two
// registers per channel from register 0, version 1 one raw word per channel from
// register $0100. Any window inside the map can be read.
TBytes TSimRecorder::AnswerRegisters(const TBytes& pdu, double t) const {
  const uint8_t fn = pdu[0];
  if (IsUhd()) return ExceptionReply(fn, kExIllegalFunction);
  if (pdu.size() != 5) return ExceptionReply(fn, kExIllegalValue);
  const unsigned start = pdu[1] << 8 | pdu[2];
  const unsigned count = pdu[3] << 8 | pdu[4];
  const bool v1 = cfg_.Kind == TSimKind::Nhd1;
  const unsigned base = v1 ? kV1Base : 0;
  const unsigned total = static_cast<unsigned>(cfg_.Channels.size()) * (v1 ? 1 : 2);
  if (count == 0) return ExceptionReply(fn, kExIllegalValue);
  if (start < base || start - base + count > total) return ExceptionReply(fn, kExIllegalAddress);

  TBytes regs;
  const auto points = Sample(t);
  for (size_t i = 0; i < points.size(); ++i) {
    if (v1) {
      Put16BE(regs, RawWordV1(cfg_.Channels[i], points[i]));
    } else {
      // Version 0 has no break marker: a broken sensor reads as the scale bottom.
      PutFloat4(regs, static_cast<float>(points[i].Value));
    }
  }
  const size_t from = 2 * (start - base), bytes = 2 * count;
  TBytes reply{fn};
  // The byte count is one byte wide: a window of more than 127 registers (version 0
  // beyond 63 channels, version 1 beyond 127) cannot state its size, and the field
  // carries its low byte while the frame carries every register asked for.
  reply.push_back(static_cast<uint8_t>(bytes));
  reply.insert(reply.end(), regs.begin() + static_cast<ptrdiff_t>(from),
               regs.begin() + static_cast<ptrdiff_t>(from + bytes));
  return reply;
}

TBytes TSimRecorder::AnswerPrivate(const TBytes& pdu, double t) {
  if (pdu.size() < 3 || pdu[1] != kSub) return ExceptionReply(kPrivate, kExIllegalFunction);
  const uint8_t cmd = pdu[2];
  const size_t n = pdu.size();
  const bool uhd = IsUhd();
  const size_t nch = cfg_.Channels.size();
  switch (cmd) {
    case 0x00:  // heartbeat: echoed
      return pdu;
    case 0x01: {  // unit information
      if (n != 4) break;
      TBytes r{kPrivate, kSub, 0x01, 0x00};
      const TBytes info = UnitInfoBytes();
      r.insert(r.end(), info.begin(), info.end());
      return r;
    }
    case 0x02: {  // live channel description: NHD index one byte, UHD two bytes
      if (n != (uhd ? 5u : 4u)) break;
      const size_t idx = uhd ? (pdu[3] << 8 | pdu[4]) : pdu[3];
      if (idx >= nch) return ExceptionReply(kPrivate, kExIllegalAddress);
      TBytes r(pdu.begin(), pdu.end());
      const TBytes info = ChanInfoBytes(static_cast<int>(idx));
      r.insert(r.end(), info.begin(), info.end());
      return r;
    }
    case 0x03:  // accumulation data (NHD)
      if (uhd) return ExceptionReply(kPrivate, kExIllegalFunction);
      if (n != 4) break;
      return Accumulation(t);
    case 0x0A:  // live data (UHD)
      if (!uhd) return ExceptionReply(kPrivate, kExIllegalFunction);
      if (n != 4) break;
      return LiveDataUhd(t);
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09: return history_->Answer(pdu);
    default: return ExceptionReply(kPrivate, kExIllegalFunction);
  }
  return ExceptionReply(kPrivate, kExIllegalValue);
}

// 41 FD 0A, the channel count, then each channel's value (Double) and status
// (Word), little-endian.
TBytes TSimRecorder::LiveDataUhd(double t) const {
  const auto points = Sample(t);
  TBytes r{kPrivate, kSub, 0x0A, static_cast<uint8_t>(points.size())};
  r.reserve(4 + 10 * points.size());
  for (const auto& p : points) {
    PutLE(r, p.Value);
    r.push_back(static_cast<uint8_t>(p.Status));
    r.push_back(static_cast<uint8_t>(p.Status >> 8));
  }
  return r;
}

// 41 FD 03, the count m, then m pairs of Single (flow, heat) little-endian. The
// flows grow steadily with the recorder's clock.
TBytes TSimRecorder::Accumulation(double t) const {
  TBytes r{kPrivate, kSub, 0x03, static_cast<uint8_t>(cfg_.Accums)};
  for (int i = 0; i < cfg_.Accums; ++i) {
    const float flow = static_cast<float>(std::max(t, 0.0) * 0.1 * (i + 1));
    PutLE(r, flow);
    PutLE(r, static_cast<float>(flow * 4.1868));
  }
  return r;
}

}  // namespace qor::recsim
