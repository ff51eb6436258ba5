// The acquisition of one recorder: the device of the device tree in both operating
// modes. While its port is open it reads the recorder's unit information, picks the
// protocol of the recorder's kind, reads the channel descriptions, polls live data
// into a ring of ten one-row blocks, saves the newest sample as one row of its
// real-data file every Interval seconds and hands each row to its document. It also
// serves history download, keeps a TCP link alive with heartbeats, retries requests
// and applies the break action when the recorder stops answering.
//
// Threads: everything that sends or decodes runs on the port's linker thread
// (ExecCmd, CheckThreadMessage, DoRcvPDU, ExecThreadScan and the protocol
// objects); everything that touches the document, files shown to the user, prompts
// and state colours runs on the main thread (ExecEvt and what it calls). The
// real-data file belongs to the main thread: headers decoded on the linker thread
// are handed over to it in order, before any event that follows them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_log.h"
#include "core/name_lock.h"
#include "core/paths.h"
#include "device/download.h"
#include "device/pdu.h"
#include "device/progress.h"
#include "device/qor_protocol.h"
#include "link/modbus_linker.h"
#include "record/rec_file.h"

namespace qor {

class TQorDevice;
class TRecDocMgr;

// Steps of the acquisition's request state machine.
enum TQorStep : int {
  qsReset = 0,
  qsStopped = 2,
  qsTimeout = 99,
  qsIdle = 128,
  qsHeartBeat = 129,
  qsUnitInfo = 144,
  qsChanInfo = 145,
  qsData = 160,
  qsSumData = 161,
  qsFileList = 176,
  qsHisUnitInfo = 177,
  qsHisRecInfo = 178,
  qsHisChanInfo = 179,
  qsHisSumData = 180,
  qsHisData = 181,
};

// Events of the acquisition, run on the main thread.
enum TQorEvent : int {
  qeBreak = 65,
  qeStop = 66,
  qeSave = 67,
  qeFirstSample = 68,
  qeOffline = 69,  // to the document only
  qeHisEnded = 73,
  qeSampling = 81,
  qeTimeout = 82,
  qeSync = 83,
};

// Break actions, what a device does when a request has failed three times.
enum TBreakAct : int { baShutdown = 0, baKeepCurrent = 1, baFillMax = 2, baFillMin = 3, baFillBreak = 4 };

constexpr int kRingSize = 10;

class TQorDevice : public TModbusDevice {
 public:
  explicit TQorDevice(TRecNode* aParent);
  // A device whose real-data file is always aRealFile (the command-line tool): it
  // replaces the names of both operating modes, and there is nothing to save
  // elsewhere when it stops.
  TQorDevice(TRecNode* aParent, std::string aRealFile);
  ~TQorDevice() override;

  // Properties.
  TRecDocMgr* RealDoc() const { return FRealDoc.get(); }
  THistFileKind DevKind() const { return FDevKind.load(); }
  bool HistMode() const { return FHistMode.load(); }
  void SetHistMode(bool aValue) { FHistMode.store(aValue); }
  bool Saved() const { return FSaved; }
  TModbusLinker* GetLinker() const { return FLinker; }
  std::string FileExt() const;
  int DataIdx() const;
  int ShowIdx() const;
  uint16_t QorVer() const { return FQorVer.load(); }
  int SaveIdx() const { return FSaveIdx.load(); }
  // Save slots of this acquisition whose row could not be written (a full disk, a
  // storage that went away).
  int SaveFailures() const { return FSaveFailures; }
  // Why the recording stopped because its file was no longer the one being written
  // (removed, replaced or cut short by another program); empty otherwise.
  const std::string& RealFileLost() const { return FRealFileLost; }
  bool SyncOk() const { return FSyncOk.load(); }
  int64_t Idx() const { return FIdx.load(); }
  // The next start continues the existing real-data file after its last row (when
  // it is of this acquisition's kind) instead of starting it empty, and fills the
  // save slots missed meanwhile with break rows: the command-line tool resumes so
  // after its port was closed by a lost connection.
  void SetResume(bool aValue) { FResume = aValue; }
  int Fid() const { return FFid.load(); }
  void SetFid(int aValue) { FFid.store(aValue); }
  // The receiver of progress notifications (set by the progress window, the history
  // download or the command-line tool; none by default).
  std::shared_ptr<IDevProgress> Progress() const;
  void SetProgress(std::shared_ptr<IDevProgress> aProgress);

  // Overrides of the link's device.
  void SetActive(bool aValue) override;
  void CheckThreadMessage() override;
  void DoRcvPDU(TModbusLinker* aSender, std::vector<uint8_t>& aPDU) override;
  void ExecCmd(int aStep) override;
  void ExecEvt(int aStep) override;
  void ExecThreadScan() override;

  void DoLinkerAction(TMdlkAction aAction);
  void EnqHeartBeat();
  void Send(const TPdu& aPDU, const std::string& aLogCmd, const std::string& aHint);
  void EnqA(uint8_t aSubCmd, uint8_t aData, const std::string& aLogCmd, const std::string& aHint);
  void FillErrVal(uint16_t aRaw);
  void CheckSaveRow();
  void CheckHandshake();
  void ResetStates();
  void SaveRowAndUpdateView();
  void InitLink();
  void NotifyPGB(int aMsg, int aVal);
  void SetHint(const std::string& aHint);
  void IncDataIdx();
  bool CanSave() const;
  // The name Save As proposes for a copy of the real data: the recorder's name and
  // the recording's start, "name_yyyymmdd_hhnnss" with the kind's extension, in the
  // data folder.
  std::string SuggestedSaveName() const;
  void CheckIsSaved();
  // "Save the real data": a copy of the rows as aTarget, through a temporary name
  // beside it, so that a copy cut short (a full disk) leaves a file it would replace
  // whole. False with aError (target and reason) when it failed; Saved() after.
  bool SaveRealDataAs(const std::string& aTarget, std::string& aError);

  // History download (main thread): the next ticked file after Fid, or none; and
  // the start of one file's download into aFileName. The file is written under a
  // temporary name beside aFileName and takes that name when it is complete.
  std::optional<TDevFileInfo> NextFileInfo();
  void StartDownload(const std::string& aFileName);
  // The user stopped the download: its unfinished file is removed (a file it was to
  // replace stays as it was); a file already complete is kept.
  void DropHisFile();
  // The recorder's history files (copies; the list is replaced by the linker thread
  // when a file list arrives).
  std::vector<TDevFileInfo> Files() const;
  void SetFiles(std::vector<TDevFileInfo> aFiles);
  void UpdateFile(int aIndex, const TDevFileInfo& aInfo);

  // ---- for the protocol objects (linker thread) ----
  // The unit information of the acquisition: what the recorder sent, with the
  // device's Interval as RecInterval.
  const TUnitInfo& UnitInfo() const { return FUnitInfo; }
  // Channel count of the real-data file (that of the unit information).
  int ChanCount() const { return FUnitInfo.ChanNum; }
  void SetIdx(int64_t aValue) { FIdx.store(aValue); }
  int64_t SendTick() const { return FSendTick.load(); }
  // The ring slot being filled (nullptr before the channel descriptions are in).
  TDataBlock* DataSlot();
  // Publishes the filled slot as the newest sample (and starts saving on the first).
  void PublishSample();
  // A live data reply that cannot be used (it does not fit the channel table): the
  // slot is not published, the reply counts as a failed try of the request, and
  // the save slots without a usable sample are break rows until one comes (or a
  // break action fills values).
  void RefuseSample();
  // Replaces the ten ring blocks by one-row blocks of the real-data file's channels.
  void CreateRing();
  // Keeps a channel description for the fill values of the break actions.
  void KeepChannel(int aIndex, std::unique_ptr<TRecChan> aChan);
  // Runs aFn on the main thread with the real-data file, in order with the events
  // posted after it; skipped when the device or its document is gone by then.
  void WithRealFile(std::function<void(TRecFile&)> aFn);
  // Shows a text in the main window's notice line (from any thread).
  void ShowNotice(const std::string& aText);
  // The history file being downloaded, under its lock (nullptr when none).
  template <class F>
  void WithHisFile(F&& aFn) {
    std::lock_guard lock(FHisLock);
    aFn(FRecFile.get());
  }
  // The file of the current download (a copy; false when Fid is not a file).
  bool CurrentFile(TDevFileInfo& aInfo) const;
  // Logs with the device name as identifier.
  void Log(int aId, const std::string& aMsg, TLogKind aKind) const;

 private:
  void Init();
  // The kind of the real-data file: NHD when FileKind is 1, UHD otherwise (also when
  // no kind was chosen: the full-precision kind keeps every value and status).
  THistFileKind RealKind() const;
  // Interval in seconds, at least 1 (a zero or negative setting would save a row
  // every round).
  int SaveInterval() const;
  // The body of the stop event, after the port and the document are dealt with.
  void StopAcquisition();
  // Main thread: the unit information reaches the real-data file.
  void ApplyUnitInfo(const TUnitInfo& aRecorderUnit);
  // Unit information reply (both kinds).
  void RcvUnitInfo(const uint8_t* aUnit);
  // Posts aFn to the main thread; dropped when the device has been freed.
  void PostMain(std::function<void()> aFn);
  // The real-data file of the next acquisition; aResume := whether it is an
  // existing file to be continued.
  std::string RealFileName(bool& aResume);
  // aFolder/aStem_yyyymmdd_hhnnss aExt, at the first second from now not yet taken.
  static std::string TimedFileName(const std::string& aFolder, const std::string& aStem, const std::string& aExt);
  // An existing real-data file of this acquisition's kind whose header loads.
  bool CanContinue(const std::string& aName) const;
  // Break rows for the save slots without a row: those between the last row of a
  // continued file and the first new one (counted on the linker thread at the first
  // sample), and those whose row could not be written. False when they could not be
  // written either; the slots left stay counted.
  bool FillMissedSlots();
  // A row that could not be written: logged, and the user told once until rows are
  // written again (SaveWorks).
  void SaveFailed(const std::exception& e);
  void SaveWorks();
  // The real-data file is no longer the one being written: the rows would go where
  // nobody finds them, so the acquisition stops with the reason.
  void RealFileGone(const std::string& aWhy);
  // Linker thread, idle check of the live cycle: nothing to send before aTick; the
  // port may rest until then (or until the next save slot).
  void RestUntil(int64_t aTick) const;
  // aRow := a row of break points for aFile (the kind's break form of each channel).
  static void MakeBreakRow(TRecFile& aFile, TDataBlock& aRow);

  // A fresh real-data document for aName (written as an empty file unless resumed).
  void OpenRealDoc(const std::string& aName, bool aResume);
  // Before a new file is started afresh in aName's .part: a .part that holds rows
  // (a file whose name could not be taken, see DropRealDoc) is moved to a name of its
  // own beside aName (TimedFileName), so that its rows are not emptied away; EQor
  // when they cannot be moved.
  void KeepPartWithRows(const std::string& aName);
  // Frees the real-data document; a new file that never got a row is removed.
  void DropRealDoc();
  // A new file that never got a row is removed (at a stop: a failed start leaves
  // nothing); the document stays.
  void RemoveUnusedPart();
  // Under FHisLock: frees the history file. One that is not complete is removed,
  // unless it got rows and no file has its final name: then it takes the name with
  // the rows it holds (its header counts only those). A file it was to replace
  // stays as it was either way.
  void ReleaseHisFile();
  // A timeout or a refused history reply: the request is repeated up to three
  // sends, then the break action or the end of a download follows.
  void FailedTry();
  // Multi-device operation with LoadLast: aName is the file to continue next time.
  void RememberLastFile(const std::string& aName);

  // The claim on the real-data file's name, held as long as FRealDoc writes it.
  std::unique_ptr<TNameLock> FRealLock;
  std::unique_ptr<TRecDocMgr> FRealDoc;
  TModbusLinker* FLinker;
  std::atomic<uint16_t> FQorVer{0};
  std::atomic<int64_t> FIdx{0};
  std::atomic<int> FSaveIdx{0};
  int FDataIdx = 0;  // under FCritSect
  int FShowIdx = 0;  // under FCritSect
  std::array<std::unique_ptr<TDataBlock>, kRingSize> FData;
  bool FSaved = false;
  std::atomic<bool> FSyncOk{false};
  std::atomic<int64_t> FSendTick{0};
  // Written on the main thread at a start, read and advanced on the linker thread.
  std::atomic<int64_t> FSaveTick{0};
  int64_t FSampTick = 0;
  int64_t FLiveTick = 0;  // linker thread: start of the last live-data cycle
  std::thread::id FMainThreadId;
  std::atomic<bool> FHistMode{false};
  std::atomic<int> FFid{-1};
  std::vector<TDevFileInfo> FFiles;    // under FCritSect
  std::unique_ptr<TRecFile> FRecFile;  // under FHisLock
  // The temporary name FRecFile is written under until it is complete (FHisLock).
  std::unique_ptr<TTempTarget> FHisTarget;
  std::atomic<THistFileKind> FDevKind{hfkAuto};
  std::unique_ptr<TQorProtocol> FProt;
  std::shared_ptr<IDevProgress> FProgress;  // under FCritSect

  TUnitInfo FUnitInfo{};  // linker thread
  // The recorder's channels, for the fill values of the break actions (linker thread).
  std::vector<std::unique_ptr<TRecChan>> FFillChans;
  // The step a heartbeat interrupted, resumed once it is answered or times out.
  std::atomic<int> FHeartBeatFrom{qsIdle};
  std::string FFixedRealFile;
  bool FResume = false;
  bool FFillGap = false;
  // A continued file: the tick of its last row's save slot, so the new rows keep
  // its slot grid (0: none); and the slots missed until the first new row, counted
  // at the first sample (linker thread) and filled on the main thread.
  std::atomic<int64_t> FResumeAnchor{0};
  std::atomic<int64_t> FMissedSlots{0};
  // Linker thread: samples published, and their count at the last save slot. A slot
  // with no sample since the last one gets a break row (a version-1 recorder waiting
  // out its period, a recorder away, a connection being made again): a row never
  // repeats the sample of an earlier slot...
  std::atomic<uint64_t> FSampleCount{0};
  std::atomic<uint64_t> FSamplesAtSlot{0};
  // ...unless the break action has taken over: Keep Current saves the last sample
  // again and the fill actions their fill values, until a sample comes.
  std::atomic<bool> FBreakActHeld{false};
  // The last live data reply could not be used (RefuseSample); cleared by the next
  // sample or by the fill values of a break action. Keep Current then has no sample
  // to keep: the last one is not the recorder's value now.
  std::atomic<bool> FSampleRefused{false};
  int FSaveFailures = 0;      // main thread
  bool FSaveFailing = false;  // main thread: the last row could not be written
  std::string FRealFileLost;  // main thread

  std::unique_ptr<TDataBlock> FSaveBlock;  // main thread: the sample being saved
  // Save slots fallen due on the linker thread, each with its time and the newest
  // sample then; the main thread writes them in order however late it gets to them,
  // so a busy GUI neither bunches rows nor saves a later sample in an earlier slot.
  struct TDueRow {
    TDateTime Time = 0;
    std::unique_ptr<TDataBlock> Row;
    bool Break = false;  // no sample since the slot before
  };
  std::deque<TDueRow> FDueRows;  // under FCritSect
  std::mutex FHisLock;
  bool FStopping = false;
  // Counts acquisitions: work handed to the main thread for an earlier one is dropped.
  std::atomic<int> FGeneration{0};
  // Released in the destructor: work posted to the main thread holds it weakly.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace qor
