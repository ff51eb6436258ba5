// History download: the recorder's files (TDevFileInfo) and the engine that
// downloads the ticked ones in order, one after another, into local NHD or UHD
// files. The history dialog of the GUI and qor-cli both drive THisDownload; it runs
// on the main thread and reaches the linker thread only through the device.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "device/progress.h"

namespace qor {

class TQorDevice;

// One history file of the recorder. FileBegin <= ReadBegin, ReadEnd <= FileEnd.
struct TDevFileInfo {
  bool Checked = false;
  TDateTime FileBegin = 0;
  TDateTime FileEnd = 0;
  TDateTime ReadBegin = 0;
  TDateTime ReadEnd = 0;
  // Local name to save under; a bare name goes into the history folder.
  std::string SaveFile;
};

// What the engine tells the window or the tool that shows a download. Progress
// codes 0, 1 and 3 and the hints come through IDevProgress as the acquisition sends
// them; the rest are the engine's own.
class IHisDownloadView : public IDevProgress {
 public:
  // The file list has arrived (the engine's Files() holds it).
  virtual void OnFileList() = 0;
  // A file is about to be downloaded into aFileName.
  virtual void OnFileStart(int aIndex, const std::string& aFileName) = 0;
  // Every ticked file has been downloaded.
  virtual void OnFinished() = 0;
  // The acquisition has ended: after a failure, a refused overwrite or a stop.
  virtual void OnEnded() = 0;
  // An error while moving to the next file ("NextFile except: " and its message).
  virtual void OnError(const std::string& aText) = 0;
};

class THisDownload {
 public:
  // Puts the device into history mode, makes this engine its progress receiver and
  // opens its port (which starts the acquisition). aView must outlive the engine.
  THisDownload(TQorDevice* aDevice, IHisDownloadView* aView);
  // Ends the acquisition (in single-device operation this closes the port), leaves
  // history mode and gives the device its former progress receiver back.
  ~THisDownload();
  THisDownload(const THisDownload&) = delete;
  THisDownload& operator=(const THisDownload&) = delete;

  TQorDevice* Device() const { return FDevice; }
  // Asks the recorder for its file list again ("&Update").
  void Update();

  std::vector<TDevFileInfo> Files() const;
  void SetChecked(int aIndex, bool aChecked);
  void SelectAll();
  // Sets ReadBegin / ReadEnd, limited to the file's range; returns the value kept.
  TDateTime SetReadBegin(int aIndex, TDateTime aValue);
  TDateTime SetReadEnd(int aIndex, TDateTime aValue);

  // The folder downloaded files go to ("ExeSet"/"HisDir", default the data path).
  const std::string& HisDir() const { return FHisDir; }
  // Changes the folder and, with aRemember, stores it in the settings.
  void SetHisDir(const std::string& aDir, bool aRemember = true);

  // The characters / \ : ? * " < > | become spaces, blanks at both ends go; an
  // empty result means the name must be asked again.
  static std::string CleanSaveName(const std::string& aName);
  // Applies a cleaned name: to every file as a prefix (name, index, extension) or to
  // the file aSelected only (name with the extension replaced). Takes the recorder's
  // kind as the file kind first.
  void ApplySaveName(const std::string& aName, bool aAllAsPrefix, int aSelected);
  // The full path a file is saved under (its SaveFile with the kind's extension, in
  // the history folder unless it names a folder of its own).
  std::string SavePath(const TDevFileInfo& aInfo) const;

  // Starts with the first ticked file ("&Download"); false when the list is empty.
  bool Download();
  // True from Download until the last file is done or the acquisition ends.
  bool Running() const { return FRunning; }
  // Stops a running download: the acquisition ends and no later reply is taken.
  // With aDiscard (the user stopped it) the unfinished file is removed; without, it
  // is kept as an ended download keeps it (TQorDevice::ReleaseHisFile). A file it
  // was to replace stays as it was either way.
  void Stop(bool aDiscard = false);

 private:
  class TSink;
  friend class TSink;
  void OnProgress(int aMsg, int aVal);
  void OnHint(int aTryNum, const std::string& aText);
  void NextFile();

  TQorDevice* FDevice;
  IHisDownloadView* FView;
  std::shared_ptr<IDevProgress> FOldProgress;
  std::shared_ptr<TSink> FSink;
  std::string FHisDir;
  bool FRunning = false;
  bool FOldReconnect = false;
};

}  // namespace qor
