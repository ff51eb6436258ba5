// The recorder's history files: the list shared with the linker thread under the
// device lock, and the file a download writes (main thread starts it, the linker
// thread writes it under FHisLock).
#include "device/qor_device.h"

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
      FRecFile = std::make_unique<TNhdFile>(PartFileName(aFileName), false);
    else
      FRecFile = std::make_unique<TUhdFile>(PartFileName(aFileName), false);
    FRecFile->WriteRealData();
    FRecFile->SetFinalName(aFileName);
  }
  PostCmd(qsHisUnitInfo);
}

}  // namespace qor
