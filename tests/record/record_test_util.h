// Fixtures of the record tests: files built through the project's own writers,
// settings and log capture isolated per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/paths.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"
#include "test_support.h"

namespace qor::test {

struct TLogEntry {
  int id;
  std::string ident;
  std::string msg;
  TLogKind kind;
};

// Own settings file, default run state, GBK text fields and a captured log.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppIni(dir.File("qor.ini"));
    AppState().CacheNum = 8;
    AppState().MultiDeviceMode = false;
    AppState().MaxFileSize = 100;
    SetAnsiCodePage("GBK");
    SetOnAppLog([this](int id, const std::string& ident, const std::string& msg, TLogKind kind) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back({id, ident, msg, kind});
    });
  }
  void TearDown() override {
    SetOnAppLog(nullptr);
    AppState().CacheNum = 8;
    AppState().MultiDeviceMode = false;
    AppState().MaxFileSize = 100;
    ResetAppIni(ProgramIniPath());
  }
  // Entries with the id, in order.
  std::vector<TLogEntry> Logged(int id) {
    std::lock_guard<std::mutex> lock(logMutex);
    std::vector<TLogEntry> out;
    for (const auto& e : log)
      if (e.id == id) out.push_back(e);
    return out;
  }

  TempDir dir;
  std::mutex logMutex;
  std::vector<TLogEntry> log;
};

// A RecordTest whose main thread is `loop`, pumped by the test: what workers and
// files post to the main thread runs when the test waits on it.
class LoopRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    loop.BindToCurrentThread();
    SetMainThread(&loop);
  }
  void TearDown() override {
    SetMainThread(nullptr);
    RecordTest::TearDown();
  }
  EventLoop loop;
};

// Runs qor-cli of the build in the test's folder, as a user runs it.
class CliTest : public RecordTest {
 protected:
  TCliRun Cli(const std::string& args) {
    EXPECT_FALSE(BuildDir().empty()) << "run by CTest, which names the build folder";
    return RunCli(args, dir.Path());
  }
  // A shell-quoted argument.
  std::string Q(const std::string& s) { return "'" + s + "'"; }
};

// An NHD channel header; limits in units of 10^-point, every decimal-point count `point`.
inline TChanInfo MakeChan(const std::string& name, int low, int range, int almL, int almH, int point = 1,
                          uint8_t axis = 0, uint8_t display = 1) {
  TChanInfo ci{};
  SetAnsiField(name, ci.ChanName);
  SetAnsiField("U", ci.UnitName);
  ci.Point = static_cast<uint16_t>(point);
  ci.Limit.Low = low;
  ci.Limit.Range = range;
  ci.Limit.AlmL = almL;
  ci.Limit.AlmH = almH;
  std::memset(reinterpret_cast<uint8_t*>(&ci) + offsetof(TChanInfo, Low_point), point, 10);
  ci.LineX = 1;
  ci.LineColor = 0x123456;
  ci.Display = display;
  ci.Axis = axis;
  return ci;
}

inline TUnitInfo MakeUnit(const char* tag, int chanNum, int interval, int version = 1) {
  TUnitInfo ui{};
  SetAnsiField("Test", ui.ProductName);
  SetAnsiField("Dev", ui.UnitName);
  SetAnsiField(tag, ui.FileType);
  ui.ChanNum = static_cast<uint16_t>(chanNum);
  ui.RecInterval = static_cast<uint16_t>(interval);
  ui.Version = static_cast<uint16_t>(version);
  return ui;
}

// A file being written: WriteRealData, unit header, channel headers, start time.
template <typename TFile>
std::unique_ptr<TFile> CreateFile(const std::string& path, const std::vector<TChanInfo>& chans, int interval,
                                  TDateTime start, int version = 1) {
  auto f = std::make_unique<TFile>(path, false);
  f->WriteRealData();
  f->SetUnitInfo(
      MakeUnit(std::is_same_v<TFile, TUhdFile> ? "UHD" : "NHD", static_cast<int>(chans.size()), interval, version));
  for (size_t i = 0; i < chans.size(); ++i) f->SetChanInfo(static_cast<int>(i), chans[i]);
  if constexpr (std::is_same_v<TFile, TNhdFile>) {
    f->WriteNullSumData();
    TRecInfo ri{};
    ri.StartTime = ri.EndTime = EncodeTimeMark(start);
    f->SetRecInfo(ri);
  } else {
    TRecInfoU ri{};
    ri.StartTime = ri.EndTime = EncodeTimeMarkU(start);
    ri.RecInterval = static_cast<uint32_t>(interval) * 1000;
    f->SetRecInfoU(ri);
  }
  return f;
}

// Writes one row with the given values (status 0) at `tick`.
inline void PutRow(TRecFile& f, int row, TDateTime tick, const std::vector<double>& values, uint16_t status = 0) {
  TDataBlock b(f.ColCount(), 1);
  TChRow* r = b.ChRow(0);
  r->Tick = tick;
  for (size_t c = 0; c < values.size(); ++c) r->cp[c] = TChPointU{values[c], status};
  f.WriteRow(row, b);
}

inline std::unique_ptr<TRecFile> OpenForRead(const std::string& path) {
  auto f = TRecFile::NewFile(path, true);
  if (f) f->LoadFileInfo(false);
  return f;
}

inline uint16_t Word(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

}  // namespace qor::test
