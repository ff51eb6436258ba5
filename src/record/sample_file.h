// Realistic history files written through the project's own writers: the fixtures
// of tests and benchmarks, the simulator's history and the demo (qor-cli
// make-sample). Channels cycle through a sine, a ramp and noise with spikes; some
// values are in alarm, some channels have breaks, channel 2 (index 1) has a Chinese
// name. Everything is a pure function of the parameters, so a reader can check each
// value it reads back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "record/rec_chan.h"

namespace qor {

struct TSampleSpec {
  THistFileKind Kind = hfkNHD;
  int Version = 1;      // NHD raw scale version (0 has no break marker, so no breaks)
  int Channels = 8;     // 1..145
  int Rows = 1000;      // 0..2^31-1
  int Interval = 1;     // seconds between rows, 1..65535
  TDateTime Start = 0;  // time of row 0; 0 means 2026-01-05 08:00:00
  std::string Device = "SIM-01";
};

class TSampleGenerator {
 public:
  // Raises EQor for parameters outside the ranges above.
  explicit TSampleGenerator(const TSampleSpec& spec);
  ~TSampleGenerator();

  const TSampleSpec& Spec() const { return spec_; }
  TUnitInfo UnitInfo() const;
  // The NHD form of channel c's header (UHD files take it through N2U).
  TChanInfo ChanInfo(int c) const;
  TDateTime RowTime(int row) const;
  TDateTime EndTime() const { return RowTime(spec_.Rows > 0 ? spec_.Rows - 1 : 0); }
  // Channel c of row `row` exactly as the written file reads it back: NHD values
  // on the raw grid of the channel's scale, alarm and break bits as a reader sets
  // them.
  TChPointU Point(int row, int c) const;
  // The whole row (Tick, Status 0, every channel).
  void FillRow(int row, TChRow* out) const;
  // True for the rows of channel c that hold a break.
  bool IsBreak(int row, int c) const;

 private:
  double Wave(int row, int c) const;

  TSampleSpec spec_;
  TRecUnit unit_;
  std::vector<std::unique_ptr<TNhdChan>> chans_;
};

// Writes the sample file (replacing what is there). Raises EQor on bad parameters
// or a failed write.
void WriteSampleFile(const std::string& fileName, const TSampleSpec& spec);

}  // namespace qor
