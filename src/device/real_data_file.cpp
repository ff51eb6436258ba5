// The real-data file's life (main thread): its name (timed, continued or fixed),
// the claim on it, the new file written under ".part" until its first row, a
// file continued or replaced when the recorder's channel table changes, and the
// copy the user saves it as.
#include "device/qor_device.h"

#include <filesystem>

#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "device/acq_helpers.h"
#include "doc/rec_doc_mgr.h"

namespace qor {

using namespace acq;

// ---- the real-data file (main thread) ----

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
    name = aFolder +
           Format("/%s_%.4d%.2d%.2d_%.2d%.2d%.2d", aStem.c_str(), d.year, d.month, d.day, d.hour, d.minute, d.second) +
           aExt;
    if (!FileExists(name) && !FileExists(PartFileName(name))) break;
  }
  return name;
}

void TQorDevice::RemoveUnusedPart() {
  const TRecFile* file = FRealDoc ? FRealDoc->Data() : nullptr;
  // A new file that never got a row holds nothing worth keeping.
  if (file && file->RowCount() == 0 && !file->PartName().empty()) std::remove(file->PartName().c_str());
}

void TQorDevice::DropRealDoc() {
  RemoveUnusedPart();
  const TRecFile* file = FRealDoc ? FRealDoc->Data() : nullptr;
  // One whose rows could not take its name (the rename failed) keeps them under the
  // temporary name.
  if (file && file->RowCount() > 0 && !file->PartName().empty())
    Log(26698,
        Format(TranslateText("real data kept in %s: its name could not be taken").c_str(), file->PartName().c_str()),
        lkWarn);
  FRealDoc.reset();
  FRealLock.reset();
}

void TQorDevice::KeepPartWithRows(const std::string& aName) {
  const std::string part = PartFileName(aName);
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
  const std::string kept =
      TimedFileName(dir.empty() ? "." : dir, ChangeFileExt(ExtractFileName(aName), ""), ExtractFileExt(aName));
  std::error_code ec;
  std::filesystem::rename(part, kept, ec);
  if (ec) {
    // Starting afresh would empty them: the start fails instead, with the reason.
    const std::string text = Format(TranslateText("The %d rows of %s could not be kept as %s: %s").c_str(), rows,
                                    part.c_str(), kept.c_str(), ec.message().c_str());
    Log(26698, text, lkError);
    throw EQor(text);
  }
  Log(26698, Format(TranslateText("the %d rows of %s kept as %s").c_str(), rows, part.c_str(), kept.c_str()), lkWarn);
}

void TQorDevice::OpenRealDoc(const std::string& aName, bool aResume) {
  // The name is this recording's alone: a second copy of the program recording on
  // the same folder would otherwise move or empty the file being written, and its
  // first row would take the name from under it.
  std::unique_ptr<TNameLock> claim =
      FRealLock && FRealLock->Name() == aName ? std::move(FRealLock) : TNameLock::Take(aName);
  DropRealDoc();
  if (!claim)
    throw EQor(Format(TranslateText("%s is in use by another running copy of the program.").c_str(), aName.c_str()));
  FRealLock = std::move(claim);
  if (!aResume) KeepPartWithRows(aName);
  // A new file is written beside its name and takes the name with its first row: a
  // file of that name (an earlier recording, the last RealData) stays whole until
  // there is something to replace it with, and a process killed before the first
  // row leaves no file under the name without its headers.
  const std::string written = aResume ? aName : PartFileName(aName);
  std::unique_ptr<TRecDocMgr> doc;
  try {
    doc = std::make_unique<TRecDocMgr>(written, RealKind(), false);
    if (!doc->Data()) throw EQor("open file error!" + aName);
    doc->SetDevice(this);
    if (aResume) {
      doc->Data()->LoadFileInfo(true);
    } else {
      doc->Data()->WriteRealData();
      doc->Data()->SetFinalName(aName);
    }
  } catch (...) {
    // A start that cannot write its new file (a full disk) leaves nothing behind.
    doc.reset();
    if (!aResume) std::remove(written.c_str());
    throw;
  }
  doc->SetIsReal(true);
  doc->SetIsRoll(true);
  FRealDoc = std::move(doc);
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
    Log(26694, TranslateText("Save Data Error: ") + ec.message(), lkError);
    aError = aTarget + "\n" + ec.message();
    return false;
  }
  FSaved = true;
  return true;
}

}  // namespace qor
