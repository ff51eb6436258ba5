#include "device/qor_device.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/sys_event.h"
#include "core/text.h"
#include "device/nhd_device.h"
#include "device/uhd_device.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor {

namespace {

bool SingleDeviceMode() { return !AppState().MultiDeviceMode.load(); }

int64_t NowTick() { return static_cast<int64_t>(GetTickCount64()); }

// A new real-data file is written under its name with this suffix until its first row.
constexpr const char* kPartSuffix = ".part";

// A port or device name as one folder name: separators and the relative names "."
// and ".." could otherwise move the real-data file out of the data folder.
std::string PathComponent(const std::string& aName) {
  std::string s = aName;
  for (char& c : s) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (s.empty() || s == "." || s == "..") s = "_" + s;
  return s;
}

}  // namespace

// ---- TQorProtocol ----

void TQorProtocol::Log(int aId, const std::string& aMsg, TLogKind aKind) const {
  AppLog(aId, ClassName(), aMsg, aKind);
}

void TQorProtocol::DispatchReply(TPduView p, const char* aNoticeTag, uint8_t aSamplingCmd) {
  if (p.size() < 3 || p[0] != pdu::kQorFn) return;
  const uint8_t cmd = p[2];
  try {
    RcvReply(cmd, p);
  } catch (const std::exception& e) {
    const std::string text = Format("%s[%d]: %s", aNoticeTag, cmd, e.what());
    Log(22134, text, lkError);
    FQor->ShowNotice(text);
  }
  ResumeAfterTimeout(cmd == aSamplingCmd);
}

void TQorProtocol::ResumeAfterTimeout(bool aSampling) {
  if (FQor->State() != dsTimeout) return;
  // The recorder answers again: its failed sends are forgotten, or the request
  // that timed out would never be made again.
  FQor->SetTryNum(0);
  FQor->PostEvt(aSampling ? qeSampling : qeSync);
}

void TQorProtocol::EndDownload(const std::string& aText) {
  FQor->SetHint(aText);
  FQor->ShowNotice(aText);
  // Why the download ended stays readable in the event list after the hint moves on.
  PostSysEvent(aText, lkError);
  // Off the download's steps first, or the wait at this step would count as a
  // refused reply and ask again.
  FQor->SetStep(qsIdle);
  FQor->PostEvt(qeHisEnded);
}

void TQorProtocol::TakeHisUnitInfo(const uint8_t* aUnit, size_t aSize) {
  if (!aUnit) {
    Log(22139, Format("RcvHisUnitInfo refused: %zu bytes", aSize), lkWarn);
    return;
  }
  if (!StoreInHisFile([&](TRecFile& f) { f.SetUnitInfo(DecodeUnitInfo(aUnit)); })) return;
  FQor->NotifyPGB(pgMax, 1000);
  FQor->NotifyPGB(pgPos, StartHisProgress(aUnit));
  Log(26659,
      Format("get unit info elapsed %fms, chan num=%d", ElapsedMs(FQor->SendTick()), pdu::UnitChanNum(aUnit)),
      lkInfo);
  FQor->SetIdx(0);
  FQor->PostCmd(qsHisRecInfo);
}

void TQorProtocol::RecInfoRefused(TPduView p, std::string (*aTextOf)(int)) {
  const int code = pdu::RecInfoErrorCode(p);
  if (code < 0) {
    Log(22139, Format("RcvHisRecInfo refused: %zu bytes", p.size()), lkWarn);
    return;
  }
  EndDownload(TranslateText("history record info: ") + TranslateText(aTextOf(code)));
}

bool TQorProtocol::StoreInHisFile(const std::function<void(TRecFile&)>& aStore) {
  bool stored = false;
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    aStore(*f);
    stored = true;
  });
  return stored;
}

std::string TQorProtocol::ChanInfoHint(int aIdx) {
  return Format(TranslateText("Reading channel[%d] infomation").c_str(), aIdx);
}

std::string TQorProtocol::DownloadHint() const {
  TDevFileInfo cur;
  FQor->CurrentFile(cur);
  return TranslateText("Downloading: ") + cur.SaveFile;
}

int TQorProtocol::ClampPos(double aPos) {
  if (!std::isfinite(aPos)) return 0;
  return static_cast<int>(std::lround(std::clamp(aPos, 0.0, 1000.0)));
}

// ---- construction ----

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

// ---- properties ----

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

// ---- main-thread hand-over ----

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

bool TQorDevice::CanContinue(const std::string& aName) const {
  if (!FileExists(aName)) return false;
  try {
    // Its header must load: a file cut off before its channel descriptions were
    // stored is left as it is and a new one started.
    auto probe = TRecFile::NewFile(aName, true);
    if (!probe || probe->Kind() != RealKind()) return false;
    probe->LoadFileInfo(false);
    return probe->HeaderLoaded();
  } catch (const std::exception& e) {
    Log(26697, "not continued: " + std::string(e.what()), lkWarn);
    return false;
  }
}

std::string TQorDevice::RealFileName(bool& aResume) {
  aResume = false;
  if (!FFixedRealFile.empty()) {
    aResume = FResume && CanContinue(FFixedRealFile);
    return FFixedRealFile;
  }
  if (SingleDeviceMode()) return ProgramDir() + "RealData";
  TRecTree* tree = Tree();
  if (tree && tree->LoadLast() && !LastFile().empty() && CanContinue(LastFile())) {
    aResume = true;
    return LastFile();
  }
  const std::string port = Parent() ? PathComponent(Parent()->Name()) : std::string("_");
  const std::string folder = IncludeTrailingPathDelimiter(GetDataPath()) + port + "/" + PathComponent(FName);
  ForceDirectories(folder);
  return TimedFileName(folder, PathComponent(FName), FileExt());
}

std::string TQorDevice::TimedFileName(const std::string& aFolder, const std::string& aStem, const std::string& aExt) {
  // Two starts within one second would reuse the name and empty the first file:
  // the time stamp moves on to the next free second instead.
  TDateTime t = Now();
  std::string name;
  for (int i = 0; i < 3600; ++i, t += kOneSecond) {
    const TDateTimeParts d = DecodeDateTime(t);
    name = aFolder + Format("/%s_%.4d%.2d%.2d_%.2d%.2d%.2d", aStem.c_str(), d.year, d.month, d.day, d.hour, d.minute,
                            d.second) +
           aExt;
    if (!FileExists(name) && !FileExists(name + kPartSuffix)) break;
  }
  return name;
}

void TQorDevice::DropRealDoc() {
  const TRecFile* file = FRealDoc ? FRealDoc->Data() : nullptr;
  // A new file that never got a row holds nothing worth keeping. One whose rows could
  // not take its name (the rename failed) keeps them under the temporary name.
  const std::string part = file ? file->PartName() : std::string();
  const bool unused = file && file->RowCount() == 0;
  FRealDoc.reset();
  if (!part.empty()) {
    if (unused)
      std::remove(part.c_str());
    else
      Log(26698, "real data kept in " + part + ": its name could not be taken", lkWarn);
  }
  FRealLock.reset();
}

void TQorDevice::KeepPartWithRows(const std::string& aName) {
  const std::string part = aName + kPartSuffix;
  int rows = 0;
  try {
    // The file's own header tells its kind (a missing or short file gives none).
    const std::unique_ptr<TRecFile> file = TRecFile::NewFile(part, true);
    if (!file) return;
    file->LoadFileInfo(false);
    rows = file->RowCount();
  } catch (const std::exception&) {
    return;  // not readable as a record file: nothing in it to keep
  }
  if (rows == 0) return;
  const std::string dir = ExtractFileDir(aName);
  const std::string kept = TimedFileName(dir.empty() ? "." : dir, ChangeFileExt(ExtractFileName(aName), ""),
                                         ExtractFileExt(aName));
  std::error_code ec;
  std::filesystem::rename(part, kept, ec);
  if (ec) {
    // Starting afresh would empty them: the start fails instead, with the reason.
    const std::string text = Format(TranslateText("The %d rows of %s could not be kept as %s: %s").c_str(), rows,
                                    part.c_str(), kept.c_str(), ec.message().c_str());
    Log(26698, text, lkError);
    throw EQor(text);
  }
  Log(26698, Format("the %d rows of %s kept as %s", rows, part.c_str(), kept.c_str()), lkWarn);
}

void TQorDevice::OpenRealDoc(const std::string& aName, bool aResume) {
  // The name is this recording's alone: a second copy of the program recording on
  // the same folder would otherwise move or empty the file being written, and its
  // first row would take the name from under it.
  std::unique_ptr<TNameLock> claim =
      FRealLock && FRealLock->Name() == aName ? std::move(FRealLock) : TNameLock::Take(aName);
  DropRealDoc();
  if (!claim)
    throw EQor(Format(TranslateText("%s is in use by another running copy of the program.").c_str(),
                      aName.c_str()));
  FRealLock = std::move(claim);
  if (!aResume) KeepPartWithRows(aName);
  // A new file is written beside its name and takes the name with its first row: a
  // file of that name (an earlier recording, the last RealData) stays whole until
  // there is something to replace it with, and a process killed before the first
  // row leaves no file under the name without its headers.
  const std::string written = aResume ? aName : aName + kPartSuffix;
  auto doc = std::make_unique<TRecDocMgr>(written, RealKind(), false);
  if (!doc->Data()) throw EQor("open file error!" + aName);
  doc->SetDevice(this);
  if (aResume) {
    doc->Data()->LoadFileInfo(true);
  } else {
    doc->Data()->WriteRealData();
    doc->Data()->SetFinalName(aName);
  }
  doc->SetIsReal(true);
  doc->SetIsRoll(true);
  FRealDoc = std::move(doc);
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
  Log(26697, "device init.", lkInfo);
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
  FLinkLost = false;
  FSamplesAtSave = FSampleCount.load();
  FSaveFailures = 0;
  FSaveFailing = false;
  FUnitInfo = {};
  FFillChans.clear();
  FHeartBeatFrom = qsIdle;
  if (State() != dsDisabled) SetState(dsOffline);
  NotifyPGB(pgPos, 0);
}

bool TQorDevice::CanSave() const {
  // A device with a file of its own (the command-line tool) has nothing to save elsewhere.
  return FRealDoc && FRealDoc->Data() && Step() == qsStopped && SingleDeviceMode() && FFixedRealFile.empty() &&
         FRealDoc->Data()->RowCount() >= 1;
}

std::string TQorDevice::SuggestedSaveName() const {
  std::string name;
  TDateTime start = Now();
  if (const TRecFile* file = FRealDoc ? FRealDoc->Data() : nullptr) {
    const TUnitInfo& unit = file->UnitInfo();
    name = Trim(GetAnsiField(unit.uhdUnitName));
    if (name.empty()) name = Trim(GetAnsiField(unit.UnitName));
    if (file->RowCount() > 0) start = file->StartTime();
  }
  if (name.empty()) name = FName;
  if (name.empty()) name = "RealData";
  const TDateTimeParts d = DecodeDateTime(start);
  return IncludeTrailingPathDelimiter(GetDataPath()) +
         Format("%s_%.4d%.2d%.2d_%.2d%.2d%.2d", PathComponent(name).c_str(), d.year, d.month, d.day, d.hour, d.minute,
                d.second) +
         FileExt();
}

void TQorDevice::CheckIsSaved() {
  if (!CanSave() || FSaved) return;
  if (AppMessageBox(TranslateText("Do you want to save the real data?"), mbYesNo | mbIconQuestion) != idYes) {
    FSaved = true;
    return;
  }
  const std::string ext = FileExt();
  const std::string filter = Format(TranslateText("History files (*%s)|*%s").c_str(), ext.c_str(), ext.c_str());
  std::string name = SuggestedSaveName();
  if (!UserPrompts().PromptSaveFile("", filter, name) || name.empty()) return;
  std::string error;
  if (!SaveRealDataAs(ChangeFileExt(name, ext), error)) AppMessageBox(error, mbOK | mbIconError);
}

bool TQorDevice::SaveRealDataAs(const std::string& aTarget, std::string& aError) {
  const TRecFile* file = FRealDoc ? FRealDoc->Data() : nullptr;
  if (!file) {
    aError = aTarget;
    return false;
  }
  // The rows lie under the temporary name while the file could not take its own.
  const std::string& source = file->PartName().empty() ? file->FileName() : file->PartName();
  if (const std::error_code ec = CopyFileWhole(source, aTarget, true)) {
    Log(26694, "Save Data Error: " + ec.message(), lkError);
    aError = aTarget + "\n" + ec.message();
    return false;
  }
  FSaved = true;
  return true;
}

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
    case qsStopped:
      break;
    case qsHisUnitInfo:
    case qsHisRecInfo:
    case qsHisChanInfo:
    case qsHisSumData:
    case qsHisData:
      // Nothing queued and the port free, yet the download still waits at this
      // step: its reply was refused (wrong length, another channel, undecodable).
      // That counts as a failed try, as a timeout does: the request is made again
      // and after the third the download ends, instead of waiting for good.
      Log(9028, Format("reply refused at step %d", step), lkWarn);
      FailedTry();
      break;
    case qsIdle:
      CheckHandshake();
      break;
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
    case qsUnitInfo:
      PostCmd(qsUnitInfo);
      break;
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
    case qsSumData:
      PostCmd(qsData);
      break;
    case qsFileList:
      PostCmd(qsIdle);
      break;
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
    case qsIdle:
      break;
    case qsTimeout:
      DoLinkerAction(maTimeout);
      break;
    case qsHeartBeat:
      EnqHeartBeat();
      break;
    case qsUnitInfo:
      Send(pdu::EnqUnitInfo(), "EnqU", TranslateText("Reading unit infomation"));
      break;
    default:
      Log(9028, Format("exec unexpected step: H%.4X", aStep), lkError);
      break;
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
    Log(26697, "heart beat is triggled!", lkInfo);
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
      TLock lock(FCritSect);
      if (const TDataBlock* sample = FData[FShowIdx].get()) {
        auto row = std::make_unique<TDataBlock>(sample->ColCount(), 1);
        row->SetRow(0, *sample);
        FDueRows.push_back({Now() - static_cast<double>(now - FSaveTick) / kMsPerDay, std::move(row)});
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
    Log(26697, "Received unknown device PDU!", lkInfo);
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
  Log(26695, Format("get unit info, chan num=%d", unit.ChanNum), lkInfo);
  PostCmd(HistMode() ? qsFileList : qsChanInfo);
}

void TQorDevice::RememberLastFile(const std::string& aName) {
  if (TRecTree* tree = Tree(); tree && tree->LoadLast() && LastFile() != aName) {
    SetLastFile(aName);
    tree->SetModified(true);
  }
}

void TQorDevice::ApplyUnitInfo(const TUnitInfo& aRecorderUnit) {
  if (!FRealDoc || !FRealDoc->Data()) return;
  TRecFile* file = FRealDoc->Data();
  // An NHD real-data file is written on the version-1 raw scale whatever the
  // recorder's version: live values arrive as engineering values either way, and
  // only that scale has a break value, so missed slots and breaks stay breaks.
  TUnitInfo aUnit = aRecorderUnit;
  if (file->Kind() == hfkNHD) aUnit.Version = 1;
  try {
    const TUnitInfo& had = file->UnitInfo();
    // NHD rows are timed by the header's interval and stored on its raw scale.
    const bool nhdDiffers =
        file->Kind() == hfkNHD && (had.Version != aUnit.Version || had.RecInterval != aUnit.RecInterval);
    if (file->RowCount() > 0 && (file->ChanNum() != aUnit.ChanNum || nhdDiffers)) {
      // A continued file of another channel layout, raw scale or interval cannot
      // take this recorder's rows: the acquisition goes on in a new file and the
      // old one stays as it is. A file named by the caller gets a timed sibling, as
      // opening that same name afresh would empty it.
      std::string next;
      if (!FFixedRealFile.empty()) {
        next = TimedFileName(ExtractFileDir(FFixedRealFile), ExtractFileName(ChangeFileExt(FFixedRealFile, "")),
                             ExtractFileExt(FFixedRealFile));
      } else {
        SetLastFile("");
        bool resume = false;
        next = RealFileName(resume);
      }
      Log(26698,
          Format("%s has %d channels, the recorder %d (interval %d s): new file %s", file->FileName().c_str(),
                 file->ChanNum(), aUnit.ChanNum, aUnit.RecInterval, next.c_str()),
          lkWarn);
      OpenRealDoc(next, false);
      RememberLastFile(next);
      FSaveIdx = 0;
      FFillGap = false;
      file = FRealDoc->Data();
      if (file->Kind() == hfkNHD) aUnit.Version = 1;
      ShowNotice(Format(TranslateText("The recording goes on in %s").c_str(), next.c_str()));
    }
    file->SetUnitInfo(aUnit);
  } catch (const std::exception& e) {
    Log(26698, std::string("Real data header error: ") + e.what(), lkError);
  }
}

void TQorDevice::DoLinkerAction(TMdlkAction aAction) {
  if (aAction != maTimeout) return;
  if (State() != dsTimeout) Log(26663, Format("Timeout, ShowIdx:%d, SaveIdx:%d", ShowIdx(), SaveIdx()), lkInfo);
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
  // From here on the break action decides what the slots save.
  FLinkLost = false;
  if (HistMode()) {
    PostEvt(qeHisEnded);
  } else if (FSyncOk) {
    switch (BreakAct()) {
      case baShutdown: PostEvt(qeBreak); break;
      case baFillMax: FillErrVal(0xFFFE); break;
      case baFillMin: FillErrVal(0); break;
      case baFillBreak: FillErrVal(0xFFFF); break;
      // Keep Current, and any value outside the five actions: the last sample stays.
      default: PostEvt(qeTimeout); break;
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
  FLinkLost = false;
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

void TQorDevice::ConnectionLost() { FLinkLost = true; }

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
  }
  PostEvt(qeTimeout);
  Log(26663, Format("FillErrVal:%X, ShowIdx:%d, SaveIdx:%d", aRaw, ShowIdx(), SaveIdx()), lkInfo);
}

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
    case qeSampling:
      SetState(dsSample);
      break;
    case qeTimeout:
      if (State() != dsTimeout) {
        SetState(dsTimeout);
        MainFrame().ShowNotice(TranslateText("Communication timout!"));
      }
      break;
    case qeSync:
      SetState(dsSync);
      break;
    default:
      Log(9028, Format("exec unexpected step: H%.4X", aStep), lkError);
      break;
  }
}

void TQorDevice::StopAcquisition() {
  SetState(State() == dsDisabled ? dsDisabled : dsOffline);
  // A download still waiting for its steps ends with the acquisition (the port was
  // closed under it), instead of waiting for good.
  if (HistMode() && Step() >= qsHisUnitInfo && Step() <= qsHisData) NotifyPGB(pgAcqEnded, 0);
  SetStep(qsStopped);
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
    // No sample since the last slot and the connection lost meanwhile: the slot was
    // missed, and saving the last sample again would invent a value.
    const uint64_t samples = FSampleCount.load();
    const bool missed = FLinkLost.load() && samples == FSamplesAtSave;
    FSamplesAtSave = samples;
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
      Log(26700, Format("save slot %d missed while connecting again: break row", saveIdx), lkInfo);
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
    Log(26700, Format("gap of %lld save slots not filled", static_cast<long long>(missed)), lkWarn);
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
    Log(26700, Format("%lld missed save slots filled", static_cast<long long>(missed)), lkInfo);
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
      TranslateText("The recording goes on and saves again as soon as it can; the slots missed meanwhile are break rows.");
  // Not tied to this device: the box is shown (and the next one allowed) even when
  // the device has gone meanwhile.
  PostToMain([text] {
    AppMessageBox(text, mbOK | mbIconError);
    boxShown = false;
  });
}

void TQorDevice::SaveWorks() {
  if (!FSaveFailing) return;
  FSaveFailing = false;
  Log(26694, "real data saved again", lkInfo);
  ShowNotice(TranslateText("The real data is saved again."));
}

// ---- history files ----

std::vector<TDevFileInfo> TQorDevice::Files() const {
  TLock lock(FCritSect);
  return FFiles;
}

void TQorDevice::SetFiles(std::vector<TDevFileInfo> aFiles) {
  TLock lock(FCritSect);
  FFiles = std::move(aFiles);
}

void TQorDevice::UpdateFile(int aIndex, const TDevFileInfo& aInfo) {
  TLock lock(FCritSect);
  if (aIndex >= 0 && aIndex < static_cast<int>(FFiles.size())) FFiles[aIndex] = aInfo;
}

bool TQorDevice::CurrentFile(TDevFileInfo& aInfo) const {
  TLock lock(FCritSect);
  const int fid = FFid;
  if (fid < 0 || fid >= static_cast<int>(FFiles.size())) return false;
  aInfo = FFiles[fid];
  return true;
}

std::optional<TDevFileInfo> TQorDevice::NextFileInfo() {
  TLock lock(FCritSect);
  int fid = FFid;
  while (fid < static_cast<int>(FFiles.size())) {
    ++fid;
    if (fid < static_cast<int>(FFiles.size()) && FFiles[fid].Checked) {
      FFid = fid;
      return FFiles[fid];
    }
  }
  FFid = fid;
  return std::nullopt;
}

void TQorDevice::ReleaseHisFile() {
  // A download that wrote no row leaves nothing (and the file it would replace); one
  // whose rows could not take their name keeps them under the temporary name.
  const std::string unused = FRecFile && FRecFile->RowCount() == 0 ? FRecFile->PartName() : std::string();
  FRecFile.reset();
  if (!unused.empty()) std::remove(unused.c_str());
}

void TQorDevice::StartDownload(const std::string& aFileName) {
  {
    std::lock_guard lock(FHisLock);
    ReleaseHisFile();
    KeepPartWithRows(aFileName);
    // The data blocks come in the recorder's own layout, so the file is of its kind.
    // Written beside its name until it holds a row (or is complete): a file it
    // replaces stays whole until then.
    if (DevKind() == hfkNHD)
      FRecFile = std::make_unique<TNhdFile>(aFileName + kPartSuffix, false);
    else
      FRecFile = std::make_unique<TUhdFile>(aFileName + kPartSuffix, false);
    FRecFile->WriteRealData();
    FRecFile->SetFinalName(aFileName);
  }
  PostCmd(qsHisUnitInfo);
}

}  // namespace qor
