// The acquisition's events (main thread): state changes, the stop, and the saving
// of each due sample as a row of the real-data file, with break rows for the
// slots that got none.
#include "device/qor_device.h"

#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "core/sys_event.h"
#include "core/text.h"
#include "device/acq_helpers.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "record/nhd_file.h"

namespace qor {

using namespace acq;

// ---- events (main thread) ----

void TQorDevice::ExecEvt(int aStep) {
  if (std::this_thread::get_id() != FMainThreadId) throw EQor("ExecEvt not in MainThread!");
  if (!Active()) return;
  switch (aStep) {
    case qeBreak:
      SetState(dsBreak);
      FSyncOk = false;
      if (SingleDeviceMode()) {
        AppMessageBox(TranslateText("Communication error!"), mbOK | mbIconError);
        PostEvt(qeStop);
      }
      break;
    case qeStop:
      if (SingleDeviceMode() && FLinker && FLinker->Active()) {
        // Closing the port stops its device through SetActive(false).
        FLinker->SetActive(false);
        if (!Active()) break;
      }
      if (!FStopping) {
        SetActive(false);
        break;
      }
      StopAcquisition();
      break;
    case qeSave:
      // Every event takes its slot, also one that is not saved (after a break).
      SaveRowAndUpdateView();
      break;
    case qeFirstSample:
      SetState(dsSample);
      if (FFillGap) {
        FFillGap = false;
        FillMissedSlots();
      }
      if (FRealDoc) FRealDoc->ExecEvt(qeFirstSample);
      if (TRecTree* tree = Tree(); tree && tree->ChList()) tree->ChList()->NotifyDevice(qeFirstSample, this);
      break;
    case qeHisEnded: {
      {
        // The file of a download that ended keeps the rows it got; one without a
        // row is removed and the file it would have replaced stays.
        std::lock_guard lock(FHisLock);
        ReleaseHisFile();
      }
      NotifyPGB(pgAcqEnded, 0);
      SetStep(qsStopped);
      break;
    }
    case qeSampling: SetState(dsSample); break;
    case qeTimeout:
      if (State() != dsTimeout) {
        SetState(dsTimeout);
        MainFrame().ShowNotice(TranslateText("Communication timout!"));
      }
      break;
    case qeSync: SetState(dsSync); break;
    default: Log(9028, Format("exec unexpected step: H%.4X", aStep), lkError); break;
  }
}

void TQorDevice::StopAcquisition() {
  SetState(State() == dsDisabled ? dsDisabled : dsOffline);
  // A download still waiting for its steps ends with the acquisition (the port was
  // closed under it), instead of waiting for good.
  if (HistMode() && Step() >= qsHisUnitInfo && Step() <= qsHisData) NotifyPGB(pgAcqEnded, 0);
  SetStep(qsStopped);
  RemoveUnusedPart();
  NotifyPGB(pgShow, 0);
  // The single device's port has closed with it: online operation is over, so
  // Start is offered again (and quitting no longer asks to stop it).
  if (TRecTree* tree = Tree(); tree && tree->Active() && SingleDeviceMode()) {
    bool anyOpen = false;
    for (int i = 0; i < tree->Count(); ++i) anyOpen = anyOpen || tree->Port(i)->Active();
    if (!anyOpen) tree->SetActive(false);
  }
  MainFrame().UpdateActions();
}

void TQorDevice::SaveRowAndUpdateView() {
  // The slot's own sample and time, taken when it fell due (a copy: the linker
  // thread goes on filling the ring, and the file's row writer may adjust the values
  // it stores); the newest sample now when there is none. Taken first, so that a
  // row not saved does not shift the later ones.
  TDueRow due;
  {
    TLock lock(FCritSect);
    if (!FDueRows.empty()) {
      due = std::move(FDueRows.front());
      FDueRows.pop_front();
    }
  }
  if (!FSyncOk || !FRealDoc || !FRealDoc->Data()) return;
  TRecFile* file = FRealDoc->Data();
  if (!FRealFileLost.empty()) return;  // stopping
  if (std::string why = file->ChangedUnder(); !why.empty()) {
    RealFileGone(why);
    return;
  }
  // Slots whose rows could not be written get break rows first: an NHD file's rows
  // are timed by their place, and the next row must not take a lost one's.
  if (!FillMissedSlots()) {
    ++FMissedSlots;
    return;
  }
  int saveIdx = FSaveIdx;
  bool written = false;
  try {
    TDateTime tick = Now();
    // No sample since the slot before: saving the last one again would invent a
    // value.
    const bool missed = due.Break;
    {
      TLock lock(FCritSect);
      if (due.Row) {
        tick = due.Time;
        FSaveBlock = std::move(due.Row);
      } else {
        const TDataBlock* slot = FData[FShowIdx].get();
        if (!slot) return;
        if (!FSaveBlock || FSaveBlock->ColCount() != slot->ColCount())
          FSaveBlock = std::make_unique<TDataBlock>(slot->ColCount(), 1);
        FSaveBlock->SetRow(0, *slot);
      }
    }
    if (missed && FSaveBlock->ColCount() == file->ChanNum()) {
      MakeBreakRow(*file, *FSaveBlock);
      Log(26700, Format(TranslateText("save slot %d without a new sample: break row").c_str(), saveIdx), lkInfo);
    }
    FSaveBlock->ChRow(0)->Tick = file->Kind() == hfkNHD ? file->RowToTime(saveIdx) : tick;
    file->WriteRow(saveIdx, *FSaveBlock);
    written = true;
    SaveWorks();
    // Continued in a new file: the row was its first.
    if (file->RowCount() < saveIdx + 1) saveIdx = file->RowCount() - 1;
    // An NHD file's first row sets its start time: the row's time follows from it.
    if (file->Kind() == hfkNHD) FSaveBlock->ChRow(0)->Tick = file->RowToTime(saveIdx);
    FRealDoc->WriteRow(saveIdx, *FSaveBlock);
    MainFrame().UpdateDocStatus();
  } catch (const std::exception& e) {
    if (!written) {
      // The slot is counted as missed and becomes a break row once rows can be
      // written again; the index stays for the next row.
      ++FMissedSlots;
      SaveFailed(e);
      return;
    }
    Log(26694, std::string("Save Data Error: ") + e.what(), lkError);
  }
  if (saveIdx == 2) {
    try {
      if (SingleDeviceMode()) {
        if (TChildView* view = FRealDoc->TrendView()) view->UpdateView();
      }
      MainFrame().UpdateActions();
    } catch (const std::exception& e) {
      Log(26695, std::string("Update View Error: ") + e.what(), lkError);
    }
  }
  FSaveIdx = saveIdx + 1;
}

void TQorDevice::MakeBreakRow(TRecFile& aFile, TDataBlock& aRow) {
  TChRow* r = aRow.ChRow(0);
  auto* nhd = dynamic_cast<TNhdFile*>(&aFile);
  for (int c = 0; c < aFile.ChanNum() && c < aRow.ColCount(); ++c) {
    double lo = 0, hi = 0;
    if (TRecChan* chan = aFile.GetRecChan(c)) chan->GetRange(lo, hi, false);
    // A version-1 NHD file marks a break with its top raw value; others keep the
    // scale bottom with the break status (a version-0 NHD file, continued from an
    // older recording, has no break value and stores the bottom).
    r->cp[c] = {nhd && aFile.UnitInfo().Version == 1 ? nhd->RawToEU(nullptr, c, 0xFFFF) : lo, kBreakBit};
  }
}

bool TQorDevice::FillMissedSlots() {
  TRecFile* file = FRealDoc ? FRealDoc->Data() : nullptr;
  const int64_t missed = FMissedSlots.exchange(0);
  if (!file || file->RowCount() <= 0 || missed <= 0) return true;
  const int interval = SaveInterval();
  // A day of slots at most; a longer gap stays a gap (an NHD file then shows its
  // later rows too early).
  if (missed > 86400 / interval) {
    Log(26700, Format(TranslateText("gap of %lld save slots not filled").c_str(), static_cast<long long>(missed)),
        lkWarn);
    return true;
  }
  int64_t filled = 0;
  try {
    const int n = file->RowCount();
    const TDateTime last = file->Kind() == hfkNHD ? file->RowToTime(n - 1) : file->RowTime(n - 1);
    TDataBlock row(file->ChanNum(), 1);
    MakeBreakRow(*file, row);
    TChRow* r = row.ChRow(0);
    for (; filled < missed; ++filled) {
      r->Tick = last + static_cast<double>((filled + 1) * interval) * kOneSecond;
      file->WriteRow(FSaveIdx, row);
      ++FSaveIdx;
    }
    Log(26700, Format(TranslateText("%lld missed save slots filled").c_str(), static_cast<long long>(missed)), lkInfo);
    return true;
  } catch (const std::exception& e) {
    FMissedSlots += missed - filled;
    SaveFailed(e);
    return false;
  }
}

void TQorDevice::SaveFailed(const std::exception& e) {
  Log(26694, std::string("Save Data Error: ") + e.what(), lkError);
  ++FSaveFailures;
  if (FSaveFailing) return;
  FSaveFailing = true;
  // One box at a time for the whole program: a full disk stops every device's rows at
  // once, and fifty recorders must not stack fifty boxes (the others are logged).
  static bool boxShown = false;  // main thread
  if (boxShown) return;
  boxShown = true;
  // Asked after this save: a message box waits for the user, the recording does not.
  const std::string text =
      Format(TranslateText("The real data cannot be saved: %s").c_str(), e.what()) + "\n" +
      TranslateText(
          "The recording goes on and saves again as soon as it can; the slots missed meanwhile are break rows.");
  // Not tied to this device: the box is shown (and the next one allowed) even when
  // the device has gone meanwhile.
  PostToMain([text] {
    AppMessageBox(text, mbOK | mbIconError);
    boxShown = false;
  });
}

void TQorDevice::RealFileGone(const std::string& aWhy) {
  FRealFileLost = aWhy;
  Log(26694, "Save Data Error: " + aWhy, lkError);
  const std::string text = Format(TranslateText("The recording stopped: %s").c_str(), aWhy.c_str());
  PostSysEvent(text, lkError);
  MainFrame().ShowNotice(text);
  PostEvt(qeStop);
}

void TQorDevice::SaveWorks() {
  if (!FSaveFailing) return;
  FSaveFailing = false;
  Log(26694, TranslateText("real data saved again"), lkInfo);
  ShowNotice(TranslateText("The real data is saved again."));
}

}  // namespace qor
