#include "device/download.h"

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/sys_event.h"
#include "core/text.h"
#include "device/qor_device.h"
#include "record/rec_types.h"

namespace qor {

// The device's progress receiver while the engine runs. The device holds it shared
// and its notifications are queued on the main thread; the engine owns it, so a
// notification that arrives after the engine is gone finds no receiver.
class THisDownload::TSink : public IDevProgress {
 public:
  explicit TSink(THisDownload* aOwner) : FOwner(aOwner) {}
  void OnProgress(int aMsg, int aVal) override { FOwner->OnProgress(aMsg, aVal); }
  void OnHint(int aTryNum, const std::string& aText) override { FOwner->OnHint(aTryNum, aText); }

 private:
  THisDownload* FOwner;
};

THisDownload::THisDownload(TQorDevice* aDevice, IHisDownloadView* aView)
    : FDevice(aDevice), FView(aView), FSink(std::make_shared<TSink>(this)) {
  FHisDir = AppIni().ReadString("ExeSet", "HisDir", GetDataPath());
  if (FHisDir.empty()) FHisDir = GetDataPath();
  // A live recording not yet saved is offered first: starting the download empties
  // the real-data file it was recorded into.
  FDevice->CheckIsSaved();
  FDevice->ResetStates();
  FDevice->SetHistMode(true);
  FOldProgress = FDevice->Progress();
  FDevice->SetProgress(FSink);
  // A recorder that closes the connection midway is connected again and the
  // request retried; three failed sends end the download with its reason.
  if (TModbusLinker* link = FDevice->GetLinker()) {
    FOldReconnect = link->ReconnectOnPeerClose();
    link->SetReconnectOnPeerClose(true);
  }
  try {
    if (TRecNode* port = FDevice->Parent()) port->SetActive(true);
  } catch (...) {
    // A port that does not open leaves the device as it found it.
    if (TModbusLinker* link = FDevice->GetLinker()) link->SetReconnectOnPeerClose(FOldReconnect);
    FDevice->SetHistMode(false);
    FDevice->SetProgress(FOldProgress);
    throw;
  }
}

THisDownload::~THisDownload() {
  try {
    FDevice->SetActive(false);
  } catch (const std::exception& e) {
    AppLog(26699, FDevice->Name(), e.what(), lkError);
  }
  FDevice->SetHistMode(false);
  FDevice->SetProgress(FOldProgress);
  if (TModbusLinker* link = FDevice->GetLinker()) link->SetReconnectOnPeerClose(FOldReconnect);
}

void THisDownload::Update() { FDevice->PostCmd(qsUnitInfo); }

std::vector<TDevFileInfo> THisDownload::Files() const { return FDevice->Files(); }

void THisDownload::SetChecked(int aIndex, bool aChecked) {
  std::vector<TDevFileInfo> files = FDevice->Files();
  if (aIndex < 0 || aIndex >= static_cast<int>(files.size())) return;
  files[aIndex].Checked = aChecked;
  FDevice->UpdateFile(aIndex, files[aIndex]);
}

void THisDownload::SelectAll() {
  std::vector<TDevFileInfo> files = FDevice->Files();
  for (auto& f : files) f.Checked = true;
  FDevice->SetFiles(std::move(files));
}

TDateTime THisDownload::SetReadBegin(int aIndex, TDateTime aValue) {
  std::vector<TDevFileInfo> files = FDevice->Files();
  if (aIndex < 0 || aIndex >= static_cast<int>(files.size())) return aValue;
  TDevFileInfo& f = files[aIndex];
  f.ReadBegin = ClampValue(aValue, f.FileBegin, f.FileEnd);
  FDevice->UpdateFile(aIndex, f);
  return f.ReadBegin;
}

TDateTime THisDownload::SetReadEnd(int aIndex, TDateTime aValue) {
  std::vector<TDevFileInfo> files = FDevice->Files();
  if (aIndex < 0 || aIndex >= static_cast<int>(files.size())) return aValue;
  TDevFileInfo& f = files[aIndex];
  f.ReadEnd = ClampValue(aValue, f.FileBegin, f.FileEnd);
  FDevice->UpdateFile(aIndex, f);
  return f.ReadEnd;
}

void THisDownload::SetHisDir(const std::string& aDir, bool aRemember) {
  FHisDir = aDir;
  if (aRemember) AppIni().WriteString("ExeSet", "HisDir", aDir);
}

std::string THisDownload::CleanSaveName(const std::string& aName) {
  std::string s = aName;
  for (char& c : s) {
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '?':
      case '*':
      case '"':
      case '<':
      case '>':
      case '|': c = ' '; break;
      default: break;
    }
  }
  return Trim(s);
}

void THisDownload::ApplySaveName(const std::string& aName, bool aAllAsPrefix, int aSelected) {
  FDevice->SetFileKind(FDevice->DevKind());
  const std::string ext = FDevice->FileExt();
  std::vector<TDevFileInfo> files = FDevice->Files();
  if (aAllAsPrefix) {
    for (size_t i = 0; i < files.size(); ++i) files[i].SaveFile = Format("%s%zu%s", aName.c_str(), i, ext.c_str());
  } else if (aSelected >= 0 && aSelected < static_cast<int>(files.size())) {
    files[aSelected].SaveFile = ChangeFileExt(aName, ext);
  }
  FDevice->SetFiles(std::move(files));
}

std::string THisDownload::SavePath(const TDevFileInfo& aInfo) const {
  std::string name = ChangeFileExt(aInfo.SaveFile, FDevice->FileExt());
  // A name that holds a folder of its own (a drive letter there, a path here) is
  // used as it is.
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos) return name;
  return IncludeTrailingPathDelimiter(FHisDir) + name;
}

bool THisDownload::Download() {
  if (FDevice->Files().empty()) return false;
  FRunning = true;
  FDevice->SetFid(-1);
  NextFile();
  return true;
}

void THisDownload::Stop(bool aDiscard) {
  if (!FRunning) return;
  // The file goes first, so the end event cannot keep it; the end event releases
  // the file at once, so no reply writes to it any more.
  if (aDiscard) FDevice->DropHisFile();
  FDevice->ExecEvt(qeHisEnded);
}

void THisDownload::NextFile() {
  try {
    const std::optional<TDevFileInfo> next = FDevice->NextFileInfo();
    if (!next) {
      FDevice->PostCmd(qsStopped);
      FRunning = false;
      FView->OnProgress(pgPos, 1000);
      FView->OnHint(0, TranslateText("Download is finished"));
      FView->OnFinished();
      return;
    }
    const std::string name = SavePath(*next);
    ForceDirectories(FHisDir);
    if (FileExists(name) &&
        AppMessageBox(name + "\n" + TranslateText("File is exist, overwrite it?"), mbYesNo | mbIconQuestion) != idYes) {
      FDevice->PostEvt(qeHisEnded);
      return;
    }
    FView->OnFileStart(FDevice->Fid(), name);
    FDevice->StartDownload(name);
  } catch (const std::exception& e) {
    const std::string text = std::string("NextFile except: ") + e.what();
    PostSysEvent(text, lkExcept);
    FView->OnError(text);
  }
}

void THisDownload::OnProgress(int aMsg, int aVal) {
  switch (aMsg) {
    case pgFileList: FView->OnFileList(); break;
    case pgFileDone:
      if (FRunning) NextFile();
      break;
    case pgAcqEnded:
      PostSysEvent(TranslateText("comm is end"), lkInfo);
      FRunning = false;
      FView->OnEnded();
      break;
    default: FView->OnProgress(aMsg, aVal); break;
  }
}

void THisDownload::OnHint(int aTryNum, const std::string& aText) { FView->OnHint(aTryNum, aText); }

}  // namespace qor
