// The recorder's history files: the list shared with the linker thread under the
// device lock, and the file a download writes (main thread starts it, the linker
// thread writes it under FHisLock).
#include "device/qor_device.h"

#include "core/i18n.h"
#include "core/text.h"
#include "device/acq_helpers.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor {

using namespace acq;

// ---- the file list (any thread, under the device lock) ----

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

// ---- the file of a download (main thread; the linker thread writes it under FHisLock) ----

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
  // A complete file has taken its name already (PartName is empty then).
  if (FRecFile && !FRecFile->PartName().empty() && FHisTarget) {
    const int rows = FRecFile->RowCount();
    const std::string name = FRecFile->FileName();
    if (rows > 0 && FHisTarget->Commit(false))
      Log(26708,
          Format(TranslateText("download incomplete: the %d rows received kept in %s").c_str(), rows, name.c_str()),
          lkWarn);
    else if (rows > 0)
      Log(26708,
          Format(TranslateText("download incomplete: %s kept as it was, the %d rows received dropped").c_str(),
                 name.c_str(), rows),
          lkWarn);
  }
  FRecFile.reset();
  // Removes the temporary file unless it took the final name.
  FHisTarget.reset();
}

void TQorDevice::DropHisFile() {
  std::lock_guard lock(FHisLock);
  FRecFile.reset();
  FHisTarget.reset();
}

void TQorDevice::StartDownload(const std::string& aFileName) {
  {
    std::lock_guard lock(FHisLock);
    ReleaseHisFile();
    // The data blocks come in the recorder's own layout, so the file is of its kind.
    // Written under a temporary name beside its own until it is complete: a file it
    // replaces stays whole until then, and through a stop or a failure.
    FHisTarget = std::make_unique<TTempTarget>(aFileName);
    if (DevKind() == hfkNHD)
      FRecFile = std::make_unique<TNhdFile>(FHisTarget->TempName(), false);
    else
      FRecFile = std::make_unique<TUhdFile>(FHisTarget->TempName(), false);
    FRecFile->WriteRealData();
    FRecFile->SetFinalName(aFileName);
  }
  PostCmd(qsHisUnitInfo);
}

}  // namespace qor
