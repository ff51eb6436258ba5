// The Modbus link: a port of the device tree that owns one transport, frames each
// request for one device address (RTU on serial lines, Modbus TCP on TCP), sends
// one request at a time and hands each valid reply to the device it addresses.
//
// Threads: the main thread opens and closes ports and runs device events; one
// linker thread per open port builds and sends requests, checks replies and runs
// the devices' step machines; a serial port's reading thread assembles replies and
// hands them to the linker thread through FSyncState.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/critical_section.h"
#include "link/modbus_frame.h"
#include "link/rec_tree.h"
#include "link/transport.h"
#include "link/wake_pipe.h"

namespace qor {

enum TMdlkState : int { msBreak = 0, msSpare = 1, msRecv = 2, msTerminated = 3 };
enum TMdlkAction : int { maConnect = 0, maConnected, maDisconnect, maSend, maRecv, maTimeout };

class TModbusLinker;

// A device of a link: a step machine driven by the linker thread. A plain
// TModbusDevice requests nothing; the acquisition overrides the operations.
class TModbusDevice : public TRecDevice {
 public:
  explicit TModbusDevice(TRecNode* aParent);

  int Step() const;
  void SetStep(int aStep);
  int TryNum() const { return FTry.load(); }
  void SetTryNum(int aValue) { FTry.store(aValue); }
  TCriticalSection& CritSect() const { return FCritSect; }
  // The port as a link, or nullptr when the parent is not one.
  TModbusLinker* Linker() const;

  // Called by the linker thread while the link is idle, for one device in turn.
  virtual void CheckThreadMessage() {}
  // Called by the linker thread with each reply PDU addressed to this device.
  virtual void DoRcvPDU(TModbusLinker* /*aSender*/, std::vector<uint8_t>& /*aPDU*/) {}
  // Runs a command on the linker thread (see PostCmd).
  virtual void ExecCmd(int /*aStep*/) {}
  // Runs an event on the main thread (see PostEvt).
  virtual void ExecEvt(int /*aStep*/) {}
  // Called by the linker thread once per round for one device in turn.
  virtual void ExecThreadScan() {}
  // Called by the linker thread when the connection of the device's last request
  // was lost and is being made again (before the request's timeout, step 99).
  virtual void ConnectionLost() {}

  // From any thread: a new command resets TryNum and becomes the Step; the
  // linker thread then runs ExecCmd(aCmd). Dropped while the port is closed.
  void PostCmd(int aCmd);
  // From any thread: the main thread runs ExecEvt(aEvt) while the port is open.
  void PostEvt(int aEvt);

 protected:
  int FStep = 0;
  std::atomic<int> FTry{0};
  mutable TCriticalSection FCritSect;
};

class TModbusLinker : public TRecPort {
 public:
  // A Modbus TCP frame announcing more than this is garbage: the queue is flushed.
  static constexpr int kTcpFrameLimit = 2048;
  using TMdlkActionEvent = std::function<void(TModbusLinker* aSender, TMdlkAction aAction)>;

  explicit TModbusLinker(TRecNode* aParent);
  ~TModbusLinker() override;

  void SetActive(bool aValue) override;
  virtual void DoAction(TMdlkAction aAction);

  void Encode(uint8_t aAddr, std::span<const uint8_t> aPDU, std::vector<uint8_t>& aFrame) const;
  // Sends one request (linker thread); false when the TCP connection had to be
  // dropped and made again.
  bool Send(uint8_t aAddr, std::span<const uint8_t> aPDU, std::string_view aLogCmd);
  // Under FCritSect: read aDestination, store aExchange if it equalled aComperand;
  // returns the value read.
  int InterlockedCompareExchange1(std::atomic<int>& aDestination, int aExchange, int aComperand);

  TMdlkState State() const { return FState.load(); }
  void SetState(TMdlkState aValue);
  bool Terminated() const { return FTerminated.load(); }
  TMdlkAction Acting() const { return FActing.load(); }
  uint64_t ActTick() const { return FActTick.load(); }
  void SetOnAction(TMdlkActionEvent aHandler) { FOnAction = std::move(aHandler); }
  ISerialPort* Comm() const { return FComm.get(); }
  ITcpClient* Client() const { return FClient.get(); }
  // The device that made the last request; set by the device before each send.
  TModbusDevice* RcvDev() const { return FRcvDev.load(); }
  void SetRcvDev(TModbusDevice* aDev) { FRcvDev.store(aDev); }
  uint16_t Tid() const { return FTid.load(); }
  int SyncState() const { return FSyncState.load(); }
  std::thread::id ThreadId() const { return FThreadId.load(); }

  void OpenPort();
  void ClosePort();

  // TCP: a peer that closes the connection is connected again in place and the
  // request it left unanswered counts as a failed try (the device retries it and
  // applies its break handling after the third), instead of the port being closed.
  // Set by a history download and by the command-line recording, which must go on
  // or end with a reason rather than stop silently. Off by default.
  void SetReconnectOnPeerClose(bool aValue) { FReconnectOnPeerClose.store(aValue); }
  bool ReconnectOnPeerClose() const { return FReconnectOnPeerClose.load(); }

  // Serial reception: called on the reading thread with each received chunk.
  void DoCommRead(const uint8_t* aData, size_t aSize);
  // Serial: called on the reading thread when the line went away (adapter
  // unplugged). The line is opened again by the next request; meanwhile every
  // device of the port counts as having lost its connection, as after a TCP peer's
  // close, and the request that was out fails at once.
  void OnLineLost();
  // Waits until FSyncState moves from aWait to aTo (or already is aTo); false
  // after Timeout ms, when the port closes, or when the state fell back below 2
  // (a timeout or the next request ended the hand-over).
  bool WaitSync(int aWait, int aTo);
  // Linker thread: the reply checks of one round while a reply is awaited.
  void DoResponseCheck();
  void DoRecvCheck();
  bool IsCanRecv(int aCount);

  // Linker thread, from a device's CheckThreadMessage: the device has nothing to
  // send before aMs milliseconds from now. Once every device of the port has said
  // so in one turn of the idle checks, the thread waits until the earliest of them
  // (at most kIdleWaitMs at a time) instead of a 1 ms round; commands, events and
  // replies still wake it at once.
  void IdleFor(int64_t aMs);

  // Used by TModbusDevice::PostCmd and PostEvt.
  void QueueCmd(TModbusDevice* aDev, int aCmd);
  void QueueEvt(TModbusDevice* aDev, int aEvt);

 private:
  // Stands for the hidden window of the main thread: events posted through it
  // run only while it is alive; ClosePort kills it, so a device or port is never
  // reached by an event after its port closed.
  struct TEventWindow {
    bool alive = true;  // read and written on the main thread only
  };
  struct TCmd {
    TModbusDevice* dev;
    int step;
  };

  void LinkerThreadProc();
  // Waits at most 1 ms for work: a command, a serial reply, TCP data, or the end.
  void WaitForWork();
  bool PopCmd(TCmd& aCmd);
  void ClearCmds(bool aOpen);
  // FSyncState := aValue, under FCritSect, waking whoever waits for it.
  void ExchangeSync(int aValue);
  // A send that failed on the connection: every device of the port is told
  // (ConnectionLost), the acquisition with step 99, and the connection is made again
  // (never while the port closes).
  void DropAndReconnect();
  // Linker thread: tells every device of the port that it lost its connection.
  void TellConnectionLost();
  void OnPeerDisconnect();
  // Linker thread: when the serial line was lost since the last call, tells every
  // device of the port (ConnectionLost) and returns true.
  bool TakeLineLost();
  void PostToWindow(std::function<void()> aFn);
  void ReleaseTransport();

  std::unique_ptr<ISerialPort> FComm;
  std::unique_ptr<ITcpClient> FClient;
  TCriticalSection FCritSect;
  std::condition_variable_any FSyncCv;
  std::atomic<int> FSyncState{0};
  TModbusDevice* FSyncDev = nullptr;  // under FCritSect
  std::vector<uint8_t> FSyncPDU;      // under FCritSect
  std::mutex FWindowMutex;
  std::shared_ptr<TEventWindow> FHandle;
  std::atomic<uint16_t> FTid{0};
  TRtuAssembly FAck;  // under FCritSect
  std::thread FThread;
  std::atomic<std::thread::id> FThreadId{};
  std::atomic<TMdlkState> FState{msBreak};
  std::atomic<TMdlkAction> FActing{maDisconnect};
  std::atomic<uint64_t> FActTick{0};
  std::atomic<uint64_t> FSendTick{0};
  TMdlkActionEvent FOnAction;
  std::atomic<bool> FTerminated{false};
  std::atomic<TModbusDevice*> FRcvDev{nullptr};
  std::atomic<bool> FReconnectOnPeerClose{false};
  // The peer closed the connection while reconnecting in place is on (linker thread).
  bool FPeerLost = false;
  // TCP: the last request found no connection (linker thread).
  bool FNoConnection = false;
  // The serial line went away (set by the reading thread, taken by the linker thread).
  std::atomic<bool> FLineLost{false};

  std::mutex FCmdMutex;
  std::deque<TCmd> FCmds;
  bool FCmdsOpen = false;
  TWakePipe FWake;
  std::mutex FDoneMutex;
  std::condition_variable FDoneCv;
  bool FThreadDone = false;
  // TCP: the socket woke the last wait but held no complete frame; until the next
  // send the linker polls it once per round instead of waiting on it.
  bool FSockReadable = false;
  bool FRecvStalled = false;
  // Rounds in a row without a command, event or request (linker thread); after
  // kBusyRounds of them the thread waits kIdleWaitMs instead of 1 ms.
  static constexpr int kBusyRounds = 100;
  static constexpr int kIdleWaitMs = 20;
  int FIdleRounds = 0;
  std::atomic<bool> FActivity{false};
  // IdleFor (linker thread): the checked device's tick, the earliest of this turn
  // of idle checks, and that of the last complete turn (0: none).
  uint64_t FDevIdleUntil = 0;
  uint64_t FTurnIdleUntil = UINT64_MAX;
  uint64_t FIdleUntil = 0;
  std::array<uint8_t, kTcpFrameLimit> FRecvBuf{};
};

// The port of single-device operation: exactly one device, its settings read
// from the settings section "ComSet" at every connect.
class TSimpleLinker : public TModbusLinker {
 public:
  // What the link uses when "ComSet" lacks the key; the link dialog shows the same.
  static constexpr int kDefaultInterval = 1;
  static constexpr double kDefaultPeriod = 3.0;

  explicit TSimpleLinker(TRecNode* aParent);
  TModbusDevice* Dev() const { return FDev; }
  void LoadFromSect(const std::string& aSect);
  void DoAction(TMdlkAction aAction) override;

 private:
  TModbusDevice* FDev = nullptr;
};

}  // namespace qor
