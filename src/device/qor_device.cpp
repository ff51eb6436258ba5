// TQorDevice: construction, properties, the hand-over to the main thread, and the
// start and stop of an acquisition. The step machine (linker thread) is in
// qor_device_steps.cpp, the events (main thread) in qor_device_events.cpp, the
// real-data file's life in real_data_file.cpp, the history files in
// qor_device_history.cpp.
#include "device/qor_device.h"

#include <algorithm>
#include <cmath>

#include "core/dispatcher.h"
#include "device/acq_helpers.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"

namespace qor {

using namespace acq;

// ---- construction (main thread) ----

TQorDevice::TQorDevice(TRecNode* aParent) : TModbusDevice(aParent) { Init(); }

TQorDevice::TQorDevice(TRecNode* aParent, std::string aRealFile)
    : TModbusDevice(aParent), FFixedRealFile(std::move(aRealFile)) {
  Init();
}

void TQorDevice::Init() {
  FMainThreadId = std::this_thread::get_id();
  FLinker = Linker();
  ResetStates();
  if (SingleDeviceMode()) {
    SetFileKind(2);
    // A real-data file that cannot be opened now (a second copy of the program
    // records into it) is opened again when going online, which tells the user.
    try {
      InitLink();
    } catch (const std::exception& e) {
      Log(26694, e.what(), lkError);
    }
  }
}

TQorDevice::~TQorDevice() {
  try {
    SetActive(false);
    CheckIsSaved();
  } catch (const std::exception& e) {
    Log(26694, e.what(), lkError);
  }
  FAlive.reset();
  {
    std::lock_guard lock(FHisLock);
    ReleaseHisFile();
  }
  DropRealDoc();
  FProt.reset();
}

// ---- properties (any thread; the ring indexes and the progress receiver under the device lock) ----

THistFileKind TQorDevice::RealKind() const { return FileKind() == 1 ? hfkNHD : hfkUHD; }

std::string TQorDevice::FileExt() const { return RealKind() == hfkNHD ? ".NHD" : ".UHD"; }

int TQorDevice::SaveInterval() const { return std::max(1, Interval()); }

int TQorDevice::DataIdx() const {
  TLock lock(FCritSect);
  return FDataIdx;
}

int TQorDevice::ShowIdx() const {
  TLock lock(FCritSect);
  return FShowIdx;
}

void TQorDevice::IncDataIdx() {
  TLock lock(FCritSect);
  FShowIdx = FDataIdx;
  FDataIdx = (FDataIdx + 1) % kRingSize;
}

std::shared_ptr<IDevProgress> TQorDevice::Progress() const {
  TLock lock(FCritSect);
  return FProgress;
}

void TQorDevice::SetProgress(std::shared_ptr<IDevProgress> aProgress) {
  TLock lock(FCritSect);
  FProgress = std::move(aProgress);
}

void TQorDevice::Log(int aId, const std::string& aMsg, TLogKind aKind) const { AppLog(aId, FName, aMsg, aKind); }

// ---- hand-over to the main thread (called on any thread) ----

void TQorDevice::PostMain(std::function<void()> aFn) {
  std::weak_ptr<bool> alive = FAlive;
  PostToMain([alive, fn = std::move(aFn)] {
    if (alive.lock()) fn();
  });
}

void TQorDevice::WithRealFile(std::function<void(TRecFile&)> aFn) {
  const int generation = FGeneration;
  PostMain([this, generation, fn = std::move(aFn)] {
    if (generation != FGeneration || !FRealDoc || !FRealDoc->Data()) return;
    try {
      fn(*FRealDoc->Data());
    } catch (const std::exception& e) {
      Log(26698, std::string("Real data header error: ") + e.what(), lkError);
    }
  });
}

void TQorDevice::ShowNotice(const std::string& aText) {
  PostMain([aText] { MainFrame().ShowNotice(aText); });
}

void TQorDevice::NotifyPGB(int aMsg, int aVal) {
  const std::shared_ptr<IDevProgress> progress = Progress();
  if (!progress) return;
  std::weak_ptr<IDevProgress> receiver = progress;
  PostToMain([receiver, aMsg, aVal] {
    if (auto p = receiver.lock()) p->OnProgress(aMsg, aVal);
  });
}

void TQorDevice::SetHint(const std::string& aHint) {
  const std::shared_ptr<IDevProgress> progress = Progress();
  if (!progress) return;
  std::weak_ptr<IDevProgress> receiver = progress;
  const int tryNum = TryNum();
  PostToMain([receiver, tryNum, aHint] {
    if (auto p = receiver.lock()) p->OnHint(tryNum, aHint);
  });
}

// ---- start and stop (main thread) ----

void TQorDevice::SetActive(bool aValue) {
  if (State() == dsDisabled || aValue == Active()) return;
  if (aValue) {
    CheckIsSaved();
    // A recorder that closes its TCP connection (restarted, a switch or cable in
    // between reset) is connected again in place and the request retried: the
    // recording goes on in its file, slots passed meanwhile are break rows, and a
    // recorder that stays away meets the device's break action. Closing the port
    // instead would end the recording with nothing but a grey node to show for it.
    if (FLinker) FLinker->SetReconnectOnPeerClose(true);
    InitLink();
    NotifyPGB(pgShow, 1);
  } else {
    // Closing the port of a single device stops its devices again; the stop runs once.
    if (FStopping) return;
    FStopping = true;
    try {
      ExecEvt(qeStop);
      if (FRealDoc) FRealDoc->ExecEvt(qeOffline);
      CheckIsSaved();
    } catch (...) {
      FStopping = false;
      TRecNode::SetActive(false);
      throw;
    }
    FStopping = false;
  }
  TRecNode::SetActive(aValue);
}

void TQorDevice::InitLink() {
  bool resume = false;
  const std::string name = RealFileName(resume);
  ++FGeneration;
  OpenRealDoc(name, resume);
  RememberLastFile(name);
  ResetStates();
  SetState(dsSync);
  // A continued file goes on after its last counted row: nothing recorded is overwritten.
  if (resume && FRealDoc->Data()->HeaderLoaded()) {
    FSaveIdx = FRealDoc->Data()->RowCount();
    FFillGap = FSaveIdx > 0;
    if (FFillGap) {
      // New rows keep the slot grid of the last one: its slot as a tick of now.
      TRecFile* file = FRealDoc->Data();
      const int n = file->RowCount();
      const TDateTime last = file->Kind() == hfkNHD ? file->RowToTime(n - 1) : file->RowTime(n - 1);
      const double agoMs = (Now() - last) * kMsPerDay;
      if (std::isfinite(agoMs) && agoMs >= 0 && agoMs < 86400.0 * 1000 * 366)
        FResumeAnchor = std::max<int64_t>(1, NowTick() - static_cast<int64_t>(agoMs));
    }
  }
  Log(26697, "device init.", lkDebug);
}

void TQorDevice::ResetStates() {
  FDevKind = hfkAuto;
  FProt.reset();
  FSaved = false;
  SetStep(qsReset);
  FIdx = 0;
  SetTryNum(0);
  FSaveTick = NowTick();
  FSaveIdx = 0;
  {
    TLock lock(FCritSect);
    FDataIdx = 0;
    FShowIdx = 0;
    FDueRows.clear();
  }
  {
    std::lock_guard lock(FHisLock);
    ReleaseHisFile();
  }
  FSyncOk = false;
  FResumeAnchor = 0;
  FMissedSlots = 0;
  FSamplesAtSlot = FSampleCount.load();
  FBreakActHeld = false;
  FSampleRefused = false;
  FSaveFailures = 0;
  FSaveFailing = false;
  FRealFileLost.clear();
  FUnitInfo = {};
  FFillChans.clear();
  FHeartBeatFrom = qsIdle;
  if (State() != dsDisabled) SetState(dsOffline);
  NotifyPGB(pgPos, 0);
}

}  // namespace qor
