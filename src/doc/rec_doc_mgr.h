// A document: one open record file (a history file, or the real-data file an online
// device writes) with up to four views of it. Every document that exists is in
// DocList. A history document frees itself when its last view closes; a real-data
// document belongs to its device. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doc/child_view.h"
#include "record/rec_file.h"
#include "record/rec_overview.h"

namespace qor {

class TRecDevice;
class TRecDocMgr;

// The base of the data-tool dialogs: a form bound to one document.
class TDocForm {
 public:
  explicit TDocForm(TRecDocMgr* aDocMgr) : FDocMgr(aDocMgr) {}
  virtual ~TDocForm() = default;
  TDocForm(const TDocForm&) = delete;
  TDocForm& operator=(const TDocForm&) = delete;

  TRecDocMgr* DocMgr() const { return FDocMgr; }
  void SetDocMgr(TRecDocMgr* aDocMgr) { FDocMgr = aDocMgr; }
  TRecFile* RecDoc() const;
  // Refill the dialog from its document.
  virtual void DoDocChanged() {}

 protected:
  TRecDocMgr* FDocMgr;
};

// The GUI's view classes and find dialog, plugged in at start. A view is created
// with its document and its kind; the document keeps it in that kind's slot.
using TViewFactory = std::function<TChildView*(TRecDocMgr* aDocMgr, TChildViewKind aKind)>;
using TFindSetFactory = std::function<std::unique_ptr<TDocForm>(TRecDocMgr* aDocMgr)>;
void SetViewFactory(TViewFactory aFactory);
void SetFindSetFactory(TFindSetFactory aFactory);
// Told on the main thread of an overview's progress: the codes of TIterNotify
// (kProgressMaximum rows, kProgressPosition rows done, kProgressFinished). The GUI
// sets it once at start and shows the progress in the status bar. A document that
// is freed with an overview tells kProgressFinished once more from its destructor
// (its views are gone by then), so a build cut short by closing ends there too.
using TOverviewNotify = std::function<void(TRecDocMgr* aDoc, int aCode, int aValue)>;
void SetOverviewNotify(TOverviewNotify aNotify);

class TRecDocMgr {
 public:
  using TNotifyEvent = std::function<void(TRecDocMgr* aSender)>;

  // Opens the record file: hfkNHD and hfkUHD create a file of that kind, hfkAuto picks
  // the kind from the file (Data() is null for a file it does not recognise). The
  // header is not read here. A failure to open leaves no document behind.
  TRecDocMgr(const std::string& aDocName, THistFileKind aKind, bool loadOnly);
  ~TRecDocMgr();
  TRecDocMgr(const TRecDocMgr&) = delete;
  TRecDocMgr& operator=(const TRecDocMgr&) = delete;

  TRecFile* Data() const { return FData.get(); }
  TRecDevice* Device() const { return FDevice; }
  void SetDevice(TRecDevice* aDevice) { FDevice = aDevice; }

  // The view of a kind, created on first use (nullptr for cvkUnknown or without a
  // view factory).
  TChildView* GetView(TChildViewKind aKind);
  TChildView* TrendView() { return GetView(cvkTrend); }
  TChildView* GridView() { return GetView(cvkGrid); }
  TChildView* PolarView() { return GetView(cvkPolar); }
  TChildView* BarView() { return GetView(cvkChBar); }
  // The view of a kind if it exists, without creating it.
  TChildView* ExistingView(TChildViewKind aKind) const;
  // GetView, UpdateView, then the view comes to the front.
  void ShowView(TChildViewKind aKind);

  // Device events: 68 sampling started, 69 going offline; every code reaches the views.
  void ExecEvt(int aEvt);
  // A new live row was stored as row aRow; aData holds it as its row 0. It also
  // feeds the overview when one exists (rows stored without passing here, such as
  // the break rows of missed save slots, are taken from the file first; a row number
  // lower than the last one means a new file: the overview starts over).
  void WriteRow(int aRow, const TDataBlock& aData);
  // The default time window of a view: the last aSpan seconds of an online document,
  // the first aSpan seconds of a history file; aSpan 0 is what the block cache holds.
  bool GetRange(TDateTime& aLo, TDateTime& aHi, int aSpan);

  // The document's overview, created and started on the first call (null while the
  // document has no header loaded or no channel). Freed (its worker cancelled) with
  // the document, before its file.
  TRecOverview* Overview();
  // The overview if it exists, without creating it.
  TRecOverview* ExistingOverview() const { return FOverview.get(); }
  // Forgets the overview and builds it again (after a tool rewrote cells, or when an
  // online document continued in a new file). No-op when none exists.
  void RestartOverview();

  TChildView* ActiveView() const { return FActiveView; }
  void SetActiveView(TChildView* aValue);
  TDocForm* FindSet();
  // Windows bound to the document beside its find dialog (the alarm summary), by
  // name: created by the caller, kept while the document lives and freed with it,
  // before its views and its file. Form returns null for a name not set.
  TDocForm* Form(const std::string& aName) const;
  TDocForm* SetForm(const std::string& aName, std::unique_ptr<TDocForm> aForm);
  // The find dialog if it exists, without creating it.
  TDocForm* ExistingFindSet() const { return FFindSet.get(); }
  bool IsReal() const { return FIsReal; }
  void SetIsReal(bool aValue) { FIsReal = aValue; }
  bool IsRoll() const { return FIsRoll; }
  void SetIsRoll(bool aValue);
  const TNotifyEvent& OnRollChanged() const { return FOnRollChanged; }
  void SetOnRollChanged(TNotifyEvent aEvent) { FOnRollChanged = std::move(aEvent); }

 private:
  friend class TChildView;

  // A view leaves its slot (it is being freed).
  void DetachView(TChildView* aView);
  // Frees the document when no view is left and no device owns it.
  void FreeIfUnused();
  void UpdateViewCaption(TChildViewKind aKind);

  // Starts FOverview's worker over the rows the file holds now.
  void StartOverview();
  // A history file that another program cut while it is open: the user is asked
  // once, after the failed read, whether to open it again as it is now.
  void FileShrank(const std::string& aMessage);

  std::unique_ptr<TRecFile> FData;
  // Freed before FData (declared after it, and reset first in the destructor).
  std::unique_ptr<TRecOverview> FOverview;
  // The next row the overview expects from WriteRow.
  int FOverviewNext = 0;
  TRecDevice* FDevice = nullptr;
  std::array<TChildView*, kChildViewKinds> FViews{};
  TChildView* FActiveView = nullptr;
  std::unique_ptr<TDocForm> FFindSet;
  std::map<std::string, std::unique_ptr<TDocForm>> FForms;
  bool FIsReal = false;
  bool FIsRoll = false;
  bool FDestroying = false;
  bool FShrinkAsked = false;
  // False once the document is freed: a question still queued is dropped.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TNotifyEvent FOnRollChanged;
};

// Every document that exists, in creation order (not owning).
const std::vector<TRecDocMgr*>& DocList();
// The first document of that file (canonical paths compared exactly), or nullptr.
TRecDocMgr* FindDoc(const std::string& aFileName);

}  // namespace qor
