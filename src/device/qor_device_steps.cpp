// The acquisition's step machine (linker thread): the idle check, the requests,
// the save cadence, the replies handed to the protocol object, timeouts and
// retries, the break action's fill values and the ring of samples.
#include "device/qor_device.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/text.h"
#include "device/acq_helpers.h"
#include "device/nhd_device.h"
#include "device/uhd_device.h"

namespace qor {

using namespace acq;

// ---- the step machine (linker thread) ----

void TQorDevice::CheckThreadMessage() {
  if (State() == dsTimeout) {
    // A failed request is tried again once a minute.
    if (GetTickCount64() - WaitTick() > 60000) {
      PostCmd(Step());
      SetWaitTick(GetTickCount64());
    }
    return;
  }
  // The current request has failed three times: nothing more is sent before the
  // timeout state (posted to the main thread) starts the minute's wait.
  if (TryNum() > 2 && Step() >= qsUnitInfo) return;
  const int step = Step();
  switch (step) {
    case qsReset:
      if (!HistMode()) PostCmd(qsUnitInfo);
      break;
    case qsStopped: break;
    case qsHisUnitInfo:
    case qsHisRecInfo:
    case qsHisChanInfo:
    case qsHisSumData:
    case qsHisData:
      // Nothing queued and the port free, yet the download still waits at this
      // step: its reply was refused (wrong length, another channel, undecodable).
      // That counts as a failed try, as a timeout does: the request is made again
      // and after the third the download ends, instead of waiting for good.
      Log(9028, Format("reply refused at step %d", step), lkDebug);
      FailedTry();
      break;
    case qsIdle: CheckHandshake(); break;
    case qsHeartBeat: {
      // The heartbeat hands back to the step it interrupted without a send: a
      // version-1 acquisition waiting out its first period goes on waiting and then
      // samples, instead of stopping at the idle step. A step posted meanwhile (a
      // download's start) stays.
      TLock lock(FCritSect);
      if (FStep == qsHeartBeat) {
        FStep = FHeartBeatFrom;
        SetTryNum(0);
      }
      break;
    }
    case qsUnitInfo: PostCmd(qsUnitInfo); break;
    case qsChanInfo:
      // The channel count is the acquisition's copy of the real-data file's: the file
      // itself belongs to the main thread.
      if (FIdx < ChanCount()) {
        PostCmd(qsChanInfo);
      } else {
        FIdx = 0;
        FLiveTick = NowTick();
        if (FQorVer == 1) {
          FSampTick = NowTick();
          PostCmd(qsSumData);
        } else {
          PostCmd(qsData);
        }
      }
      break;
    case qsData: {
      const int64_t now = NowTick();
      const double periodMs = FLinker ? FLinker->Period() * 1000.0 : 0;
      if (static_cast<double>(now - FSampTick) < periodMs) {
        CheckHandshake();
        RestUntil(FSampTick + static_cast<int64_t>(std::ceil(periodMs)));
        break;
      }
      // Live data is asked for at most once per live poll gap (by default ten times
      // per save interval, so the ring is filled at most once between two saves).
      const int64_t gap = FLinker ? FLinker->LivePollGapMs(SaveInterval()) : 0;
      if (now - FLiveTick < gap) {
        CheckHandshake();
        RestUntil(FLiveTick + gap);
        break;
      }
      FLiveTick = now;
      PostCmd(FQorVer == 1 ? qsSumData : qsData);
      break;
    }
    case qsSumData: PostCmd(qsData); break;
    case qsFileList: PostCmd(qsIdle); break;
    default:
      Log(9028, Format("unexpected step:%d", step), lkWarn);
      PostCmd(qsIdle);
      break;
  }
}

void TQorDevice::ExecCmd(int aStep) {
  if (std::this_thread::get_id() == FMainThreadId) throw EQor("ExecCmd in MainThread!");
  if (!Active()) return;
  if (FProt && aStep > qsUnitInfo) {
    try {
      FProt->ExecCmd(aStep);
    } catch (const std::exception& e) {
      // A request that cannot be built is a failed request: a download ends instead
      // of waiting for a reply that never comes.
      Log(9029, Format("exec step %d: %s", aStep, e.what()), lkError);
      ShowNotice(e.what());
      if (HistMode()) {
        SetStep(qsIdle);
        PostEvt(qeHisEnded);
      }
    }
    return;
  }
  switch (aStep) {
    case qsReset:
    case qsStopped:
    case qsIdle: break;
    case qsTimeout: DoLinkerAction(maTimeout); break;
    case qsHeartBeat: EnqHeartBeat(); break;
    case qsUnitInfo: Send(pdu::EnqUnitInfo(), "EnqU", TranslateText("Reading unit infomation")); break;
    default: Log(9028, Format("exec unexpected step: H%.4X", aStep), lkError); break;
  }
}

void TQorDevice::Send(const TPdu& aPDU, const std::string& aLogCmd, const std::string& aHint) {
  if (State() == dsDisabled || !FLinker) return;
  FLinker->SetRcvDev(this);
  FLinker->Send(static_cast<uint8_t>(Addr()), aPDU, aLogCmd);
  int64_t tick = 0;
  StartTick(tick);
  FSendTick = tick;
  Log(9076, "Send " + aLogCmd, lkDebug);
  SetHint(aHint);
}

void TQorDevice::EnqA(uint8_t aSubCmd, uint8_t aData, const std::string& aLogCmd, const std::string& aHint) {
  Send(pdu::EnqA(aSubCmd, aData), aLogCmd, aHint);
}

void TQorDevice::EnqHeartBeat() { Send(pdu::EnqHeartBeat(), "EnqHS", TranslateText("Enq heart beat: ")); }

void TQorDevice::CheckHandshake() {
  if (ElapsedMs(FSendTick) > 3000 && FLinker && FLinker->UseTcp()) {
    // Under the lock: a step the main thread posts meanwhile (a download's start)
    // goes first, and the heartbeat is not queued behind it to take its step.
    TLock lock(FCritSect);
    const int from = Step();
    if (from != qsIdle && from != qsData) return;
    Log(26697, "heart beat is triggled!", lkDebug);
    FHeartBeatFrom = from;
    PostCmd(qsHeartBeat);
  }
}

void TQorDevice::RestUntil(int64_t aTick) const {
  if (!FLinker || Step() != qsData) return;  // a heartbeat was posted: no rest
  int64_t until = aTick;
  // The next save slot is checked on time too.
  if (FSyncOk) until = std::min<int64_t>(until, FSaveTick + static_cast<int64_t>(SaveInterval()) * 1000 + 1);
  FLinker->IdleFor(until - NowTick());
}

void TQorDevice::ExecThreadScan() {
  if (FSyncOk) CheckSaveRow();
}

void TQorDevice::CheckSaveRow() {
  // The next slot follows the last one by exactly Interval: slots never drift, and a
  // late round catches up with one save per slot.
  const int64_t step = static_cast<int64_t>(SaveInterval()) * 1000;
  const int64_t now = NowTick();
  if (now - FSaveTick > step) {
    FSaveTick += step;
    {
      // The slot's sample and time are taken here, on time: the main thread may be
      // busy (a window opening, a dialog) when it gets to the row.
      const bool fresh = (FBreakActHeld && !FSampleRefused) || FSampleCount != FSamplesAtSlot;
      FSamplesAtSlot = FSampleCount.load();
      TLock lock(FCritSect);
      if (const TDataBlock* sample = FData[FShowIdx].get()) {
        auto row = std::make_unique<TDataBlock>(sample->ColCount(), 1);
        row->SetRow(0, *sample);
        FDueRows.push_back({Now() - static_cast<double>(now - FSaveTick) / kMsPerDay, std::move(row), !fresh});
      }
    }
    PostEvt(qeSave);
  }
}

void TQorDevice::DoRcvPDU(TModbusLinker* aSender, std::vector<uint8_t>& aPDU) {
  (void)aSender;
  if (aPDU.size() >= 3 && aPDU[2] == pdu::qcUnitInfo && aPDU[0] == pdu::kQorFn) {
    if (const uint8_t* unit = pdu::UnitInfoOf(aPDU))
      RcvUnitInfo(unit);
    else
      Log(26697, Format("unit info of %zu bytes ignored", aPDU.size()), lkDebug);
  } else if (FProt) {
    FProt->DoRcvPDU(aPDU);
  } else {
    Log(26697, "Received unknown device PDU!", lkDebug);
  }
}

void TQorDevice::RcvUnitInfo(const uint8_t* aUnit) {
  TUnitInfo unit = DecodeUnitInfo(aUnit);
  if (unit.ChanNum > kMaxChannels) {
    // Left at step 144: the request is made again.
    Log(26691, Format("unit info refused: %d channels", unit.ChanNum), lkError);
    return;
  }
  const std::string type = pdu::UnitFileType(aUnit);
  if (type == "UHD") {
    FProt = std::make_unique<TUhdDevice>(this);
    FDevKind = hfkUHD;
  } else if (type == "NHD" || type.empty()) {
    FProt = std::make_unique<TNhdDevice>(this, unit);
    FDevKind = hfkNHD;
  } else {
    Log(26691, "unknown device type: " + type, lkError);
    PostEvt(qeStop);
    return;
  }
  FIdx = 0;
  FQorVer = unit.Version;
  unit.RecInterval = static_cast<uint16_t>(std::min(SaveInterval(), 0xFFFF));
  FUnitInfo = unit;
  FFillChans.clear();
  FFillChans.resize(unit.ChanNum);
  if (!HistMode()) {
    PostMain([this, generation = FGeneration.load(), unit] {
      if (generation == FGeneration) ApplyUnitInfo(unit);
    });
    NotifyPGB(pgMax, unit.ChanNum);
  }
  Log(26695, Format("get unit info, chan num=%d", unit.ChanNum), lkDebug);
  PostCmd(HistMode() ? qsFileList : qsChanInfo);
}

void TQorDevice::DoLinkerAction(TMdlkAction aAction) {
  if (aAction != maTimeout) return;
  if (State() != dsTimeout) Log(26663, Format("Timeout, ShowIdx:%d, SaveIdx:%d", ShowIdx(), SaveIdx()), lkDebug);
  FailedTry();
}

void TQorDevice::FailedTry() {
  const int step = Step();
  if (step < qsUnitInfo) return;
  SetTryNum(TryNum() + 1);
  if (TryNum() <= 2) {
    PostCmd(step);
    return;
  }
  if (HistMode()) {
    PostEvt(qeHisEnded);
  } else if (FSyncOk) {
    switch (BreakAct()) {
      case baShutdown: PostEvt(qeBreak); break;
      case baFillMax: FillErrVal(0xFFFE); break;
      case baFillMin: FillErrVal(0); break;
      case baFillBreak: FillErrVal(0xFFFF); break;
      // Keep Current, and any value outside the five actions: the last sample stays.
      default:
        FBreakActHeld = true;
        PostEvt(qeTimeout);
        break;
    }
  } else {
    PostEvt(qeTimeout);
  }
}

TDataBlock* TQorDevice::DataSlot() {
  TLock lock(FCritSect);
  return FData[FDataIdx].get();
}

void TQorDevice::CreateRing() {
  TLock lock(FCritSect);
  for (auto& block : FData) block = std::make_unique<TDataBlock>(ChanCount(), 1);
}

void TQorDevice::KeepChannel(int aIndex, std::unique_ptr<TRecChan> aChan) {
  if (aIndex >= 0 && aIndex < static_cast<int>(FFillChans.size())) FFillChans[aIndex] = std::move(aChan);
}

void TQorDevice::PublishSample() {
  IncDataIdx();
  ++FSampleCount;
  FBreakActHeld = false;
  FSampleRefused = false;
  SetTryNum(0);
  if (State() != dsSample) PostEvt(qeSampling);
  if (!FSyncOk) {
    const int64_t step = static_cast<int64_t>(SaveInterval()) * 1000;
    const int64_t now = NowTick();
    if (const int64_t anchor = FResumeAnchor.exchange(0); anchor > 0) {
      // A continued file: the next row falls on its slot grid, and the slots that
      // passed since its last row are break rows (filled at the first-sample event,
      // before any save), so rows never outnumber slots.
      const int64_t next = now > anchor ? (now - anchor) / step + 1 : 1;
      FMissedSlots = next - 1;
      FSaveTick = anchor + (next - 1) * step;
    } else {
      // The first row is saved about 50 ms after the first sample, then every Interval.
      FSaveTick = now - step + 50;
    }
    PostEvt(qeFirstSample);
    FSyncOk = true;
  }
}

void TQorDevice::RefuseSample() {
  // No sample is published: the save slots that pass meanwhile get break rows.
  FSampleRefused = true;
  FailedTry();
}

void TQorDevice::FillErrVal(uint16_t aRaw) {
  TDataBlock* slot = DataSlot();
  if (slot) {
    TChRow* row = slot->ChRow(0);
    // The fill values follow the kind of the file they are saved into, whatever the
    // recorder's kind: the scale is that of the channel descriptions it sent.
    const bool nhd = RealKind() == hfkNHD;
    // NHD real-data files are kept on the version-1 scale (see ApplyUnitInfo).
    const double fullScale = 65534.0;
    for (int i = 0; i < slot->ColCount(); ++i) {
      double lo = 0, hi = 0;
      if (i < static_cast<int>(FFillChans.size()) && FFillChans[i]) FFillChans[i]->GetRange(lo, hi, false);
      TChPointU& pt = row->cp[i];
      if (nhd)
        pt.Value = lo + aRaw / fullScale * (hi - lo);
      else
        pt.Value = aRaw == 0xFFFE ? hi : lo;
      pt.status = aRaw == 0xFFFF ? kBreakBit : 0;
    }
    IncDataIdx();
    // The fill values are what the slots save from now on.
    FBreakActHeld = true;
  }
  FSampleRefused = false;
  PostEvt(qeTimeout);
  Log(26663, Format("FillErrVal:%X, ShowIdx:%d, SaveIdx:%d", aRaw, ShowIdx(), SaveIdx()), lkDebug);
}

}  // namespace qor
