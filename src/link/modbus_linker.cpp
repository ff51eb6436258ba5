#include "link/modbus_linker.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/text.h"
#include "core/util.h"
#include "link/setting_ranges.h"

namespace qor {

// ---- TModbusDevice ----

TModbusDevice::TModbusDevice(TRecNode* aParent) : TRecDevice(aParent) {}

int TModbusDevice::Step() const {
  TLock lock(FCritSect);
  return FStep;
}

void TModbusDevice::SetStep(int aStep) {
  TLock lock(FCritSect);
  FStep = aStep;
}

TModbusLinker* TModbusDevice::Linker() const { return dynamic_cast<TModbusLinker*>(FParent); }

void TModbusDevice::PostCmd(int aCmd) {
  {
    TLock lock(FCritSect);
    if (aCmd != FStep) {
      FTry.store(0);
      FStep = aCmd;
    }
  }
  TModbusLinker* linker = Linker();
  if (!linker) return;
  if (linker->State() == msRecv) AppLog(0, FName, Format("postcmd(%d) in msRecv", aCmd), lkDebug);
  linker->QueueCmd(this, aCmd);
}

void TModbusDevice::PostEvt(int aEvt) {
  if (TModbusLinker* linker = Linker()) linker->QueueEvt(this, aEvt);
}

// ---- TModbusLinker ----

TModbusLinker::TModbusLinker(TRecNode* aParent) : TRecPort(aParent) {}

TModbusLinker::~TModbusLinker() {
  try {
    TModbusLinker::SetActive(false);
  } catch (const std::exception& e) {
    AppLog(22145, FName, e.what(), lkError);
  }
}

void TModbusLinker::SetActive(bool aValue) {
  if (aValue == Active()) return;
  if (Active()) ClosePort();
  if (aValue) OpenPort();
}

void TModbusLinker::DoAction(TMdlkAction aAction) {
  FActing.store(aAction);
  FActTick.store(GetTickCount64());
  if (FOnAction) FOnAction(this, aAction);
}

void TModbusLinker::SetState(TMdlkState aValue) {
  const TMdlkState old = FState.exchange(aValue);
  if (old != aValue) AppLog(22085, FName, Format("state=%d to %d", old, aValue), lkDebug);
}

void TModbusLinker::Encode(uint8_t aAddr, std::span<const uint8_t> aPDU, std::vector<uint8_t>& aFrame) const {
  aFrame = FUseTcp ? EncodeTcpFrame(FTid.load(), aAddr, aPDU) : EncodeRtuFrame(aAddr, aPDU);
}

int TModbusLinker::InterlockedCompareExchange1(std::atomic<int>& aDestination, int aExchange, int aComperand) {
  int read;
  {
    TLock lock(FCritSect);
    read = aDestination.load();
    if (read == aComperand) aDestination.store(aExchange);
  }
  FSyncCv.notify_all();
  return read;
}

void TModbusLinker::ExchangeSync(int aValue) {
  {
    TLock lock(FCritSect);
    FSyncState.store(aValue);
  }
  FSyncCv.notify_all();
}

// ---- Opening and closing ----

void TModbusLinker::OpenPort() {
  if (Active()) return;
  if (std::this_thread::get_id() == FThreadId.load()) throw EQor("OpenPort in LinkerThread!");
  try {
    // A device that cannot start (its real-data file cannot be opened) keeps the
    // port closed, and the devices started before it are stopped again.
    SetDevicesActive(true);
    DoAction(maConnect);
    FTid.store(0);
    {
      TLock lock(FCritSect);
      FAck.Clear();
      FSyncState.store(0);
      FSyncDev = nullptr;
    }
    FTerminated.store(false);
    FRecvStalled = false;
    FPeerLost = false;
    FNoConnection = false;
    FLineLost.store(false);
    FIdleRounds = 0;
    FIdleUntil = 0;
    FTurnIdleUntil = UINT64_MAX;
    ClearCmds(true);
    {
      std::lock_guard lock(FWindowMutex);
      FHandle = std::make_shared<TEventWindow>();
    }
    if (!FUseTcp) {
      FComm = CreateSerialPort();
      FComm->SetOnLineLost([this] { OnLineLost(); });
      FComm->Open({FComName, Baudrate, Parity, StopBit}, [this](const uint8_t* d, size_t n) { DoCommRead(d, n); });
      AppLog(22083, FName, "server is monitor to " + FComName, lkDebug);
    } else {
      FClient = CreateTcpClient();
      FClient->SetOnDisconnect([this] { OnPeerDisconnect(); });
      FClient->Connect(DevHost, DevPort);
    }
    SetNotice(clSkyBlue, TranslateText("Port is opened."));
    {
      std::lock_guard lock(FDoneMutex);
      FThreadDone = false;
    }
    FThread = std::thread([this] { LinkerThreadProc(); });
    FThreadId.store(FThread.get_id());
    FActive.store(true);
    SetState(msSpare);
  } catch (...) {
    // A port that cannot open stays closed, and so do its devices.
    ReleaseTransport();
    SetNotice(clSilver, TranslateText("Port is closed."));
    SetDevicesActive(false);
    throw;
  }
}

void TModbusLinker::ReleaseTransport() {
  {
    std::lock_guard lock(FWindowMutex);
    if (FHandle) FHandle->alive = false;
    FHandle.reset();
  }
  ClearCmds(false);
  if (FComm) {
    FComm->Close();
    FComm.reset();
  }
  if (FClient) {
    FClient->Disconnect();
    FClient.reset();
  }
}

void TModbusLinker::ClosePort() {
  if (!Active()) return;
  // The linker thread cannot wait for itself; it asks the main thread instead.
  if (std::this_thread::get_id() == FThreadId.load()) throw EQor("ClosePort in LinkerThread!");
  DoAction(maDisconnect);
  {
    TLock lock(FCritSect);
    FTerminated.store(true);
  }
  FSyncCv.notify_all();
  FWake.Signal();
  bool ended;
  {
    std::unique_lock lock(FDoneMutex);
    ended = FDoneCv.wait_for(lock, std::chrono::milliseconds(100), [this] { return FThreadDone; });
  }
  if (!ended) {
    // Still inside a call of the transport: closing it releases the call; the
    // thread is never killed.
    AppLog(25204, FName, "LinkerThread did not end in 100 ms, transport aborted", lkWarn);
    if (FComm) FComm->Abort();
    if (FClient) FClient->Abort();
  }
  if (FThread.joinable()) FThread.join();
  FThreadId.store(std::thread::id());
  ReleaseTransport();
  FActive.store(false);
  SetState(msBreak);
  SetNotice(clSilver, TranslateText("Port is closed."));
  SetDevicesActive(false);
}

// Only the peer closing the connection is a disconnect: the drop and reconnect
// that Send makes after a send error is not reported. The port is closed on the
// main thread, in order; the linker thread cannot wait for its own end.
void TModbusLinker::OnPeerDisconnect() {
  AppLog(22087, FName, TranslateText("Comm is disconnected."), lkInfo);
  // Reached from a read on the linker thread: the reconnect runs once that read
  // has returned (DoResponseCheck).
  if (FReconnectOnPeerClose.load()) {
    FPeerLost = true;
    return;
  }
  PostToWindow([this] { ClosePort(); });
}

void TModbusLinker::OnLineLost() {
  FLineLost.store(true);
  FActivity.store(true);
  FWake.Signal();
}

bool TModbusLinker::TakeLineLost() {
  if (!FLineLost.exchange(false)) return false;
  AppLog(22092, FName, TranslateText("serial line lost"), lkInfo);
  // One line carries every device of the port: none of them is answered now.
  TellConnectionLost();
  return true;
}

void TModbusLinker::TellConnectionLost() {
  // A slot of theirs without a new sample is then a break rather than the last
  // sample again.
  for (int i = 0; i < Count(); ++i)
    if (auto* dev = dynamic_cast<TModbusDevice*>(getItem(i))) dev->ConnectionLost();
}

void TModbusLinker::PostToWindow(std::function<void()> aFn) {
  std::shared_ptr<TEventWindow> window;
  {
    std::lock_guard lock(FWindowMutex);
    window = FHandle;
  }
  if (!window) return;
  PostToMain([window, fn = std::move(aFn)] {
    if (window->alive) fn();
  });
}

void TModbusLinker::IdleFor(int64_t aMs) {
  if (aMs > 0) FDevIdleUntil = GetTickCount64() + static_cast<uint64_t>(aMs);
}

void TModbusLinker::QueueEvt(TModbusDevice* aDev, int aEvt) {
  FActivity.store(true);
  PostToWindow([aDev, aEvt] { aDev->ExecEvt(aEvt); });
}

void TModbusLinker::QueueCmd(TModbusDevice* aDev, int aCmd) {
  {
    std::lock_guard lock(FCmdMutex);
    if (!FCmdsOpen) return;
    FCmds.push_back({aDev, aCmd});
  }
  FActivity.store(true);
  FWake.Signal();
}

bool TModbusLinker::PopCmd(TCmd& aCmd) {
  std::lock_guard lock(FCmdMutex);
  if (FCmds.empty()) return false;
  aCmd = FCmds.front();
  FCmds.pop_front();
  return true;
}

void TModbusLinker::ClearCmds(bool aOpen) {
  std::lock_guard lock(FCmdMutex);
  FCmds.clear();
  FCmdsOpen = aOpen;
}

// ---- Sending ----

void TModbusLinker::DropAndReconnect() {
  // One connection carries every device of the port (units behind a gateway): none
  // of them is answered until it is made again.
  TellConnectionLost();
  // The client object lives until ClosePort has ended this thread, so it is never
  // used after being freed; while the port closes no new connection is started.
  if (!FTerminated.load()) FClient->Reconnect();
}

bool TModbusLinker::Send(uint8_t aAddr, std::span<const uint8_t> aPDU, std::string_view aLogCmd) {
  if (State() != msSpare) AppLog(22146, FName, "send on not spare!", lkDebug);
  DoAction(maSend);
  FActivity.store(true);
  {
    TLock lock(FCritSect);
    FAck.Clear();
  }
  FRecvStalled = false;
  FTid.store(static_cast<uint16_t>(FTid.load() + 1));
  std::vector<uint8_t> frame;
  Encode(aAddr, aPDU, frame);

  if (FUseTcp) {
    if (!FClient) throw EQor("Send on a closed port");
    const uint64_t start = GetTickCount64();
    bool sent = true;
    // The connection made again when the last try found none has failed as well
    // (the recorder still refused it): this try makes its own, so a recorder back
    // by now is reached whatever the reply timeout.
    if (FNoConnection && FClient->PollWrite(0) == ITcpClient::tpError) FClient->Reconnect();
    for (;;) {
      if (FTerminated.load()) return false;
      const ITcpClient::TPoll p = FClient->PollWrite(1);
      if (p == ITcpClient::tpReady) {
        if (FClient->Send(frame.data(), frame.size())) break;
        const int err = FClient->LastError();
        AppLog(22161, FName, Format("SendErr=%d", err), lkError);
        if (err == ECONNABORTED || err == ECONNRESET || err == EPIPE) {
          DropAndReconnect();
          sent = false;
        }
        break;  // any other error: the request is treated as sent and times out
      }
      // A connect that neither succeeds nor fails within the reply timeout is
      // treated like a failed one, so the thread never spins on it.
      if (p == ITcpClient::tpError || GetTickCount64() - start >= static_cast<uint64_t>(std::max(FTimeout, 1))) {
        AppLog(22153, FName, "select to send error", lkError);
        DropAndReconnect();
        sent = false;
        break;
      }
    }
    // A request that found no connection is an unanswered one: it fails at its reply
    // deadline, counted from when it was to go out, while the connection is made
    // again. Failing it at once would spend a request's three tries within a
    // millisecond on a recorder that refuses connections for a moment (restarting).
    FNoConnection = !sent;
    if (!sent) {
      FSendTick.store(start);
      ExchangeSync(0);
      SetState(msRecv);
      AppLog(22163, FName, std::string(aLogCmd) + " not sent, no connection: " + BytesToHex(frame.data(), frame.size()),
             lkDebug);
      return false;
    }
  } else {
    if (!FComm) throw EQor("Send on a closed port");
    try {
      FComm->Write(frame.data(), frame.size());
    } catch (const EOSError& e) {
      // A line error: the request then times out like an unanswered one.
      AppLog(22161, FName, Format("SendErr=%d", e.Code()), lkError);
    }
    // A line lost before this write (which opened it again, or found it still
    // missing) is told to the devices here, so that it does not fail the request
    // just sent on a line opened afresh.
    TakeLineLost();
  }

  FSendTick.store(GetTickCount64());
  ExchangeSync(1);
  SetState(msRecv);
  AppLog(22163, FName, std::string(aLogCmd) + ": " + BytesToHex(frame.data(), frame.size()), lkDebug);
  return true;
}

// ---- Receiving ----

void TModbusLinker::DoCommRead(const uint8_t* aData, size_t aSize) {
  try {
    AppLog(22089, FName, "Rcv : " + BytesToHex(aData, aSize), lkDebug);
    size_t dropped;
    size_t skipped = 0;
    bool complete;
    {
      TLock lock(FCritSect);
      // Bytes after the reply deadline start a new frame.
      if (GetTickCount64() > FSendTick.load() + static_cast<uint64_t>(std::max(FTimeout, 0))) FAck.Clear();
      dropped = FAck.Append(aData, aSize);
      FSyncDev = FAck.Length() > 0 ? dynamic_cast<TModbusDevice*>(FindByAddr(FAck.Data()[0])) : nullptr;
      if (FSyncDev && !FAck.Complete()) {
        // The newest of frames that came back to back is this request's reply.
        if (const size_t at = NewestRtuFrameStart(FAck.Data(), FAck.Length())) {
          const std::vector<uint8_t> newest(FAck.Data() + at, FAck.Data() + FAck.Length());
          FAck.Clear();
          FAck.Append(newest.data(), newest.size());
          skipped = at;
        }
      }
      complete = FSyncDev && FAck.Complete();
      if (complete) FSyncPDU.assign(FAck.Data() + 1, FAck.Data() + FAck.Length() - 2);
    }
    if (dropped) AppLog(22090, FName, Format("receive buffer full, %zu oldest bytes dropped", dropped), lkWarn);
    if (skipped) AppLog(22091, FName, Format("%zu bytes of an earlier reply skipped", skipped), lkDebug);
    if (!complete) return;
    ExchangeSync(2);
    FWake.Signal();
    // Only this reply's own states go back to idle: its acknowledgement (5), or
    // the reply itself when nobody took it in time (2). A next request the linker
    // thread already sent (1) or its timeout (0) stays as it is.
    if (WaitSync(4, 5))
      InterlockedCompareExchange1(FSyncState, 0, 5);
    else
      InterlockedCompareExchange1(FSyncState, 0, 2);
  } catch (const std::exception& e) {
    AppLog(21873, FName, e.what(), lkError);
  }
}

bool TModbusLinker::WaitSync(int aWait, int aTo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FTimeout, 0));
  std::unique_lock<TCriticalSection> lock(FCritSect);
  for (;;) {
    const int v = FSyncState.load();
    if (v == aWait) {
      FSyncState.store(aTo);
      lock.unlock();
      FSyncCv.notify_all();
      return true;
    }
    if (v == aTo) return true;
    // Idle or a newer request: the hand-over was ended by the other side.
    if (v < 2) return false;
    if (FTerminated.load()) return false;
    if (FSyncCv.wait_until(lock, deadline) == std::cv_status::timeout && FSyncState.load() != aWait &&
        FSyncState.load() != aTo) {
      const int now = FSyncState.load();
      lock.unlock();
      AppLog(14647, FName, Format("wait sync error! state=%d, wait=%d, to=%d", now, aWait, aTo), lkDebug);
      return false;
    }
  }
}

bool TModbusLinker::IsCanRecv(int aCount) {
  try {
    const int n = FClient ? FClient->Peek(FRecvBuf.data(), static_cast<size_t>(aCount)) : 0;
    if (n < 0) {
      AppLog(22068, "IsCanRecv", Format("Socket Error=%d", FClient->LastError()), lkError);
      return false;
    }
    return n >= aCount;
  } catch (const std::exception& e) {
    AppLog(22100, "IsCanRecv", e.what(), lkExcept);
    return false;
  }
}

void TModbusLinker::DoRecvCheck() {
  try {
    if (!IsCanRecv(6)) {
      if (FSockReadable) FRecvStalled = true;
      return;
    }
    const int total = MbapFrameLength(FRecvBuf.data());
    if (total > kTcpFrameLimit) {
      while (FClient->Read(FRecvBuf.data(), FRecvBuf.size()) > 0) {
      }
      AppLog(22121, FName, "error frame found, clear recv buffer", lkError);
      FRecvStalled = false;
      return;
    }
    if (!IsCanRecv(total)) {
      if (FSockReadable) FRecvStalled = true;
      return;
    }
    const int n = FClient->Read(FRecvBuf.data(), static_cast<size_t>(total));
    FRecvStalled = false;
    if (n > 0) AppLog(22129, FName, "Rcv : " + BytesToHex(FRecvBuf.data(), static_cast<size_t>(n)), lkDebug);
    if (n == total && total > 7) {
      const int rtid = FRecvBuf[0] * 256 + FRecvBuf[1];
      if (rtid < FTid.load()) return;  // the reply of an earlier request
      AppLog(22131, FName, Format("stid=%d, rtid=%d", FTid.load(), rtid), lkDebug);
      if (auto* dev = dynamic_cast<TModbusDevice*>(FindByAddr(FRecvBuf[6]))) {
        SetState(msSpare);
        std::vector<uint8_t> pdu(FRecvBuf.begin() + 7, FRecvBuf.begin() + total);
        dev->DoRcvPDU(this, pdu);
      }
    }
    if (n < 0) AppLog(22133, FName, Format("xxx=%dvLen=%d", FClient->LastError(), total), lkDebug);
  } catch (const std::exception& e) {
    AppLog(22135, FName, std::string("DoRecvCheck: ") + e.what(), lkExcept);
  }
}

void TModbusLinker::DoResponseCheck() {
  try {
    if (FUseTcp) {
      DoRecvCheck();
      if (FPeerLost) {
        // The reply will never come on this connection: the request failed, and
        // the retry goes out on a new one.
        FPeerLost = false;
        SetState(msSpare);
        ExchangeSync(0);
        AppLog(22088, FName, TranslateText("connecting again"), lkInfo);
        DropAndReconnect();
        if (TModbusDevice* dev = FRcvDev.load()) dev->ExecCmd(99);
        return;
      }
    } else {
      if (InterlockedCompareExchange1(FSyncState, 3, 2) == 2) {
        SetState(msSpare);
        TModbusDevice* dev;
        std::vector<uint8_t> pdu;
        {
          TLock lock(FCritSect);
          dev = FSyncDev;
          pdu = FSyncPDU;
        }
        // 3 -> 4 only: a request the device sent while handling the reply (1)
        // must not be overwritten, or its reply would wait on this hand-over.
        try {
          if (dev) dev->DoRcvPDU(this, pdu);
        } catch (...) {
          InterlockedCompareExchange1(FSyncState, 4, 3);  // the reading thread must not wait for a reply that failed
          throw;
        }
        InterlockedCompareExchange1(FSyncState, 4, 3);
      }
      // The line went away with the request out (a reply that came before was
      // taken above): its reply will never come, so it has failed, and the retry
      // opens the line again.
      if (TakeLineLost() && State() == msRecv) {
        SetState(msSpare);
        ExchangeSync(0);
        if (TModbusDevice* dev = FRcvDev.load()) dev->ExecCmd(99);
        return;
      }
    }
    // A reply handed over in this round is not also a timeout.
    if (State() == msRecv && GetTickCount64() >= FSendTick.load() + static_cast<uint64_t>(std::max(FTimeout, 0))) {
      SetState(msSpare);
      ExchangeSync(0);
      if (TModbusDevice* dev = FRcvDev.load()) dev->ExecCmd(99);
      DoAction(maTimeout);
    }
  } catch (const std::exception& e) {
    AppLog(22137, FName, std::string("DoResponseCheck: ") + e.what(), lkExcept);
  }
}

// ---- The linker thread ----

void TModbusLinker::WaitForWork() {
  {
    std::lock_guard lock(FCmdMutex);
    if (!FCmds.empty()) return;
  }
  if (State() == msRecv && FSyncState.load() == 2) return;
  // Rounds come every millisecond while anything happens; a port that has been
  // quiet for a while waits longer, so an idle open port costs no CPU worth
  // measuring. Commands, events and replies wake the thread at once either way;
  // only checks a device makes on its own clock may run up to kIdleWaitMs late.
  int wait = State() != msRecv && FIdleRounds >= kBusyRounds ? kIdleWaitMs : 1;
  if (State() != msRecv && FIdleUntil != 0) {
    const uint64_t now = GetTickCount64();
    if (FIdleUntil > now) wait = std::max(wait, static_cast<int>(std::min<uint64_t>(FIdleUntil - now, kIdleWaitMs)));
  }
  pollfd fds[2] = {{FWake.Fd(), POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  if (FUseTcp && FClient && State() == msRecv && !FRecvStalled && FClient->WaitHandle() >= 0) {
    fds[1].fd = FClient->WaitHandle();
    count = 2;
  }
  ::poll(fds, count, wait);
  FSockReadable = count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (fds[0].revents & POLLIN) FWake.Drain();
}

void TModbusLinker::LinkerThreadProc() {
  const std::string threadName = ("LinkerThread." + FName).substr(0, 15);
  pthread_setname_np(pthread_self(), threadName.c_str());
  AppLog(25203, FName, FName + " LinkerThread enter.", lkDebug);
  int i = 0, j = 0;
  for (;;) {
    WaitForWork();
    const int count = Count();
    if (count == 0 || FTerminated.load()) break;
    if (FActivity.exchange(false) || State() == msRecv)
      FIdleRounds = 0;
    else if (FIdleRounds < kBusyRounds)
      ++FIdleRounds;
    try {
      i %= count;
      if (auto* dev = dynamic_cast<TModbusDevice*>(getItem(i))) dev->ExecThreadScan();
      i = (i + 1) % count;
      TCmd cmd;
      if (PopCmd(cmd)) {
        FIdleUntil = 0;
        cmd.dev->ExecCmd(cmd.step);
      } else if (State() == msRecv) {
        DoResponseCheck();
      } else if (State() == msSpare) {
        if (!FUseTcp) TakeLineLost();
        j %= count;
        auto* dev = dynamic_cast<TModbusDevice*>(getItem(j));
        j = (j + 1) % count;
        FDevIdleUntil = UINT64_MAX;  // a device that is not checked needs nothing
        if (dev && dev->State() != dsDisabled && dev->State() != dsBreak) {
          FDevIdleUntil = 0;
          dev->CheckThreadMessage();
        }
        FTurnIdleUntil = std::min(FTurnIdleUntil, FDevIdleUntil);
        if (j == 0) {
          FIdleUntil = FTurnIdleUntil == UINT64_MAX ? 0 : FTurnIdleUntil;
          FTurnIdleUntil = UINT64_MAX;
        }
      }
    } catch (const std::exception& e) {
      AppLog(22145, FName, e.what(), lkError);
    }
  }
  SetState(msTerminated);
  AppLog(25203, FName, FName + " LinkerThread leave.", lkDebug);
  {
    std::lock_guard lock(FDoneMutex);
    FThreadDone = true;
  }
  FDoneCv.notify_all();
}

// ---- TSimpleLinker ----

TSimpleLinker::TSimpleLinker(TRecNode* aParent) : TModbusLinker(aParent) {
  TRecTree* tree = Tree();
  if (!tree) throw EQor("TSimpleLinker: no device tree");
  std::unique_ptr<TRecDevice> dev = tree->getDeviceCls(dkQOR).Create(this);
  FDev = dynamic_cast<TModbusDevice*>(dev.get());
  if (!FDev) throw EQor("TSimpleLinker: the device class is not a Modbus device");
  Add(std::move(dev));
}

void TSimpleLinker::LoadFromSect(const std::string& aSect) {
  TIniFile& ini = AppIni();
  // Values the Comm Setting dialog would refuse keep their defaults (logged).
  const std::string where = "[" + aSect + "]";
  const auto checked = [&](const char* key, int def, TSettingRange<int> range) {
    return InRangeOr(ini.ReadInteger(aSect, key, def), range, def, where, key);
  };
  FDev->SetAddr(checked("Address", 1, kAddrRange));
  FDev->SetInterval(checked("Interval", kDefaultInterval, kIntervalRange));
  FDev->SetBreakAct(checked("BreakAct", 0, kBreakActRange));
  FUseTcp = ini.ReadBool(aSect, "UseTcp", false);
  FPeriod = InRangeOr(ini.ReadFloat(aSect, "Period", kDefaultPeriod), kPeriodRange, kDefaultPeriod, where, "Period");
  FTimeout = checked("Timeout", 3000, kTimeoutRange);
  FComName = ini.ReadString(aSect, "Port", "COM1");
  Baudrate = checked("Baudrate", 9600, kBaudrateRange);
  Parity = checked("Parity", 0, kLineCodeRange);
  StopBit = checked("StopBit", 0, kLineCodeRange);
  DevPort = checked("DevPort", 502, kDevPortRange);
  DevHost = ini.ReadString(aSect, "DevHost", DevHost);
  SetLivePollGap(ini.ReadInteger(aSect, "LivePollGap", kLivePollGapDefault));
}

void TSimpleLinker::DoAction(TMdlkAction aAction) {
  TModbusLinker::DoAction(aAction);
  if (aAction == maConnect) LoadFromSect("ComSet");
}

}  // namespace qor
