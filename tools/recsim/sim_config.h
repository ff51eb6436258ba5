// What a simulated recorder is: its kind, address, channels with their scales,
// alarm limits, colours and signal shapes, its history folder, and the faults it
// injects. Set up from "key=value" lists (command line) or from a small INI file
// with one section per recorder; both use the same keys (see KeyHelp()).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::recsim {

// NHD recorders of version 0 send live values as floats, version 1 as raw words
// with 65535 as break; UHD recorders send engineering values with their status.
enum class TSimKind { Nhd0, Nhd1, Uhd };

// Count: a new value with every live-data reply (a hundredth of the scale further,
// round the scale), so that a sample saved twice shows.
enum class TShape { Sine, Ramp, Noise, Steps, Breaks, Const, Count };

struct TSimChannel {
  std::string Name;
  std::string Unit;
  double Low = 0;
  double High = 100;
  int Point = 1;  // decimals of the display and of the stored limits
  double AlmLL = 0, AlmL = 10, AlmH = 90, AlmHH = 100;
  uint32_t Color = 0x0000FF;  // 0x00BBGGRR
  TShape Shape = TShape::Sine;
  double Period = 60;  // seconds of one cycle of the shape
  double Value = 50;   // level of the const shape
};

// Every "k" value means: on every k-th reply of the recorder (0 = never).
struct TSimFaults {
  int Drop = 0;    // send nothing
  int BadCrc = 0;  // serial: flip the CRC
  int Split = 0;   // send the reply in Chunks pieces, GapMs apart
  int Chunks = 3;
  int GapMs = 30;
  int Stale = 0;      // TCP: first a frame with the previous transaction id
  int Dup = 0;        // TCP: the reply twice
  int Close = 0;      // TCP: close the connection instead of answering
  double Refuse = 0;  // TCP: after such a close, refuse connections for this many seconds (a reboot)
  int Oversize = 0;   // TCP: announce a length beyond what a master accepts
  int BadLen = 0;     // a PDU one byte short
  // a live data reply for a channel table one channel larger than the recorder's
  // own, consistent in itself (a recorder whose table changed, a second recorder
  // answering at the same address)
  int OtherTable = 0;
  int StopAfter = 0;       // answer n requests, then be silent for ResumeAfter seconds
  double ResumeAfter = 0;  // 0: silent for good
  bool Any() const;
};

struct TSimRecorderCfg {
  int Address = 1;
  TSimKind Kind = TSimKind::Uhd;
  int Interval = 1;  // record interval in seconds
  std::string Product = "QOR-SIM";
  std::string Device;    // unit name; "SIM<address>" when empty
  int Accums = 2;        // accumulators of NHD recorders (0..60)
  std::string History;   // folder of the recorder's history files; none when empty
  int BlockSize = 1024;  // data bytes per history block reply
  int DelayMs = 0;       // reply delay
  std::vector<TSimChannel> Channels;
  TSimFaults Faults;
};

// A recorder from its keys, "key=value,key=value"; raises EQor naming the offending key.
TSimRecorderCfg ParseRecorderSpec(std::string_view text);
// Every section of an INI file is one recorder; a relative history folder is taken
// relative to the file's folder. Raises EQor naming the file and section.
std::vector<TSimRecorderCfg> LoadSimConfig(const std::string& fileName);
// Applies fault keys ("drop=3,split=2") to a copy of `faults`; "off" clears them.
TSimFaults ParseFaults(std::string_view text, const TSimFaults& faults);

// The keys and their meaning, for --help.
const char* KeyHelp();

const char* KindName(TSimKind kind);

}  // namespace qor::recsim
