// The test bench of the acquisition tests: a device on a port of its own talking to
// the simulated recorders (qor-recsim's library) over loopback TCP or a
// pseudo-terminal, or to a scripted peer that answers each request PDU with
// whatever the test wants; plus a capture of the log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_log.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "link/modbus_linker.h"
#include "sim_server.h"
#include "test_support.h"

namespace qor::test {

using std::chrono::milliseconds;
// Generous for a loaded machine: waits end as soon as their condition holds.
constexpr milliseconds kWait{20000};

// Collects every AppLog entry while alive.
class TLogTrap {
 public:
  TLogTrap();
  ~TLogTrap();
  TLogTrap(const TLogTrap&) = delete;
  TLogTrap& operator=(const TLogTrap&) = delete;
  // Entries whose message starts with aPrefix.
  int Count(const std::string& aPrefix) const;
  bool Has(const std::string& aPrefix) const { return Count(aPrefix) > 0; }
  std::vector<std::string> Messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// A loopback Modbus TCP peer that answers each request PDU with Reply(pdu), or
// stays silent when it returns nothing.
class TScriptPeer {
 public:
  using TReply = std::function<std::optional<TPdu>(const TPdu& aRequest)>;
  explicit TScriptPeer(TReply aReply);
  ~TScriptPeer();
  TScriptPeer(const TScriptPeer&) = delete;
  TScriptPeer& operator=(const TScriptPeer&) = delete;
  int Port() const { return port_; }
  std::vector<TPdu> Requests() const;

 private:
  void Run();
  TReply reply_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<TPdu> requests_;
};

// A device on a port, with the main-thread loop, settings file and prompts of a test.
class TAcqRig {
 public:
  enum TLinkKind { lkTcp, lkPty };

  TAcqRig();
  ~TAcqRig();

  // The simulated recorders, reached over TCP or a pseudo-terminal (replacing
  // those of an earlier call; the port, when made, is pointed at the new ones).
  void StartSim(const std::vector<std::string>& aSpecs, TLinkKind aLink);
  // A scripted peer instead (TCP).
  void StartScript(TScriptPeer::TReply aReply);
  // Serial lines that come and go, as a USB adapter unplugged and plugged in again:
  // PlugLine serves new recorders on a pseudo-terminal behind a link of the rig's
  // folder (as udev's by-id names are), the port's serial name; UnplugLine removes
  // the link and ends the pseudo-terminal, so the line hangs up.
  void PlugLine(const std::vector<std::string>& aSpecs);
  void UnplugLine();
  // The port and its device, writing into aRealFile (in the rig's folder when a
  // bare name; none: the file of the operating mode). File kind 1 NHD, 2 UHD.
  TQorDevice& MakeDevice(const std::string& aRealFile, int aFileKind, int aAddr = 1);

  TModbusLinker& Port() { return *port_; }
  TRecTree& Tree() { return *tree_; }
  TQorDevice& Dev() { return *dev_; }
  recsim::TSimServer& Sim() { return *sim_; }
  TScriptPeer& Script() { return *script_; }
  // "127.0.0.1:PORT" of the simulator's TCP listener.
  std::string SimTcp() const { return "127.0.0.1:" + std::to_string(tcpPort_); }
  const TempDir& Dir() const { return dir_; }
  TScriptedPrompts& Prompts() { return prompts_; }
  TLogTrap& Log() { return log_; }

  // Pumps the main-thread loop until aPred holds or kWait passes.
  bool RunUntil(const std::function<bool()>& aPred, milliseconds aTimeout = kWait);
  void RunFor(milliseconds aTime);
  // Rows of the device's real-data file.
  int Rows() const;
  // Goes online / offline (the port and with it the device).
  void Start();
  void Stop();

 private:
  TempDir dir_;
  TLogTrap log_;
  TScriptedPrompts prompts_;
  std::unique_ptr<recsim::TSimServer> sim_;
  std::unique_ptr<TScriptPeer> script_;
  std::unique_ptr<TRecTree> tree_;
  TModbusLinker* port_ = nullptr;
  TQorDevice* dev_ = nullptr;
  bool tcp_ = true;
  int tcpPort_ = 0;
  std::string ptyPath_;
};

// Opens a record file for reading with its header and data.
std::unique_ptr<TRecFile> OpenRecord(const std::string& aFileName);

// History files of two channels, `rows` rows one second apart from t0, as a
// recorder keeps them: NHD (scale 0..100.0, an accumulator) and UHD (with break
// and alarm statuses).
void WriteHistoryNhd(const std::string& aName, TDateTime aT0, int aRows);
void WriteHistoryUhd(const std::string& aName, TDateTime aT0, int aRows);

}  // namespace qor::test
