#include "doc/rec_doc_mgr.h"

#include <algorithm>
#include <cstring>

#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "doc/main_frame.h"
#include "link/rec_tree.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor {

namespace {

std::vector<TRecDocMgr*>& Docs() {
  static std::vector<TRecDocMgr*> docs;
  return docs;
}

TViewFactory& ViewFactory() {
  static TViewFactory factory;
  return factory;
}

TOverviewNotify& OverviewNotify() {
  static TOverviewNotify notify;
  return notify;
}

TFindSetFactory& FindSetFactory() {
  static TFindSetFactory factory;
  return factory;
}

const char* const kViewSuffix[] = {"_cv", "_gv", "_pv", "_bv"};
const char* const kViewTitle[] = {N_("Trend View"), N_("Grid View"), N_("Polar View"), N_("Bar View")};

// The slots the manager fills and passes events and rows to, in this order.
constexpr TChildViewKind kViewKinds[] = {cvkTrend, cvkGrid, cvkPolar, cvkChBar};

void RemoveDoc(TRecDocMgr* aDoc) {
  auto& docs = Docs();
  docs.erase(std::remove(docs.begin(), docs.end(), aDoc), docs.end());
}

}  // namespace

void SetViewFactory(TViewFactory aFactory) { ViewFactory() = std::move(aFactory); }
void SetFindSetFactory(TFindSetFactory aFactory) { FindSetFactory() = std::move(aFactory); }
void SetOverviewNotify(TOverviewNotify aNotify) { OverviewNotify() = std::move(aNotify); }

TRecFile* TDocForm::RecDoc() const { return FDocMgr ? FDocMgr->Data() : nullptr; }

const std::vector<TRecDocMgr*>& DocList() { return Docs(); }

TRecDocMgr* FindDoc(const std::string& aFileName) {
  // File names here are case-sensitive: "case.NHD" and "CASE.NHD" are two files.
  // Canonical paths compared exactly find the same file under another spelling
  // (a link, "./", "..").
  const std::string wanted = ExpandFileName(aFileName);
  for (TRecDocMgr* doc : Docs()) {
    if (doc->Data() && ExpandFileName(doc->Data()->FileName()) == wanted) return doc;
  }
  return nullptr;
}

TRecDocMgr::TRecDocMgr(const std::string& aDocName, THistFileKind aKind, bool loadOnly) {
  Docs().push_back(this);
  try {
    switch (aKind) {
      case hfkNHD: FData = std::make_unique<TNhdFile>(aDocName, loadOnly); break;
      case hfkUHD: FData = std::make_unique<TUhdFile>(aDocName, loadOnly); break;
      default: FData = TRecFile::NewFile(aDocName, loadOnly); break;
    }
  } catch (...) {
    RemoveDoc(this);
    throw;
  }
  if (FData) FData->SetOnShortRead([this](const std::string& aMessage) { FileShrank(aMessage); });
}

void TRecDocMgr::FileShrank(const std::string& aMessage) {
  if (FIsReal || FDevice || FShrinkAsked) return;
  FShrinkAsked = true;
  // The read that failed may be a view's paint: the question waits until it is over.
  PostToMain([alive = FAlive, this, aMessage] {
    if (!*alive || !FData) return;
    const std::string text =
        Format(TranslateText("%s changed while it was open: it is shorter now (%s)\nOpen it again?").c_str(),
               FData->FileName().c_str(), aMessage.c_str());
    if (AppMessageBox(text, mbYesNo | mbIconWarning) == idYes && *alive) MainFrame().ReopenDoc(this);
  });
}

TRecDocMgr::~TRecDocMgr() {
  FDestroying = true;
  *FAlive = false;
  FFindSet.reset();
  FForms.clear();
  for (auto& slot : FViews) {
    // The slot is cleared first: the view's destructor then finds nothing to detach.
    TChildView* view = slot;
    slot = nullptr;
    delete view;
  }
  FActiveView = nullptr;
  if (MainFrame().ActiveDoc() == this) MainFrame().SetActiveDoc(nullptr);
  // The worker reads the file: it is stopped before the file goes. Its own last
  // report is dropped with it, so whoever shows the build's progress hears the end
  // here (also when the build had just finished and its report was still queued).
  if (FOverview) {
    FOverview.reset();
    if (OverviewNotify()) OverviewNotify()(this, kProgressFinished, 0);
  }
  FData.reset();
  RemoveDoc(this);
}

TChildView* TRecDocMgr::ExistingView(TChildViewKind aKind) const {
  return aKind >= cvkTrend && aKind < cvkUnknown ? FViews[aKind] : nullptr;
}

TChildView* TRecDocMgr::GetView(TChildViewKind aKind) {
  if (aKind < cvkTrend || aKind >= cvkUnknown) return nullptr;
  if (!FViews[aKind] && ViewFactory()) {
    FViews[aKind] = ViewFactory()(this, aKind);
    UpdateViewCaption(aKind);
  }
  return FViews[aKind];
}

void TRecDocMgr::ShowView(TChildViewKind aKind) {
  if (TChildView* view = GetView(aKind)) {
    view->UpdateView();
    view->BringToFront();
  }
}

void TRecDocMgr::DetachView(TChildView* aView) {
  for (auto& slot : FViews) {
    if (slot == aView) slot = nullptr;
  }
  if (FActiveView == aView) FActiveView = nullptr;
}

void TRecDocMgr::FreeIfUnused() {
  if (FDestroying || FDevice) return;
  for (TChildView* view : FViews) {
    if (view) return;
  }
  delete this;
}

void TRecDocMgr::UpdateViewCaption(TChildViewKind aKind) {
  TChildView* view = ExistingView(aKind);
  if (!view || !AppState().MultiDeviceMode || !FDevice || !FDevice->Parent()) return;
  const std::string& port = FDevice->Parent()->Name();
  const std::string& dev = FDevice->Name();
  view->SetName(port + dev + kViewSuffix[aKind]);
  view->SetCaption(Format("%s %s %s", port.c_str(), dev.c_str(), TranslateText(kViewTitle[aKind]).c_str()));
}

void TRecDocMgr::ExecEvt(int aEvt) {
  if (aEvt == 68 && FData) {
    // A continued file keeps its start: its rows are timed from it (NHD) or fall
    // within it (UHD), and a new start would move or hide what was recorded.
    if (FData->RowCount() == 0) {
      FData->SetStartTime(Now());
      RestartOverview();
    }
  } else if (aEvt == 69 && FData) {
    try {
      if (FData->RowCount() > 1) FData->SetEndTime(FData->RowTime(FData->RowCount() - 1));
    } catch (const std::exception& e) {
      AppLog(29492, "TRecDocMgr", e.what(), lkError);
    }
  }
  for (TChildViewKind kind : kViewKinds) {
    if (TChildView* view = FViews[kind]) {
      view->ExecEvt(aEvt);
      if (aEvt == 68) UpdateViewCaption(kind);
    }
  }
}

void TRecDocMgr::WriteRow(int aRow, const TDataBlock& aData) {
  if (FData) {
    const TChRow* row = aData.ChRow(0);
    for (int i = 0; i < aData.ColCount(); ++i) {
      if (TRecChan* chan = FData->GetRecChan(i)) chan->SetValue(row->cp[i]);
    }
  }
  if (FOverview && FData) {
    try {
      if (aRow < FOverviewNext || FOverview->ChanCount() != FData->ChanNum()) {
        // A new file (or a new channel list): the worker covers what it holds.
        StartOverview();
      } else {
        // The rows as the file stores them (an NHD file keeps raw steps, a UHD file
        // whole milliseconds); an NHD row's time follows from the file's start,
        // which its first row may just have set. Rows stored without passing here
        // (missed save slots) come from the file too.
        const int n = FData->ChanNum();
        TChRow row;
        for (int r = FOverviewNext; r <= aRow && r < FData->RowCount(); ++r) {
          std::memcpy(&row, FData->ChRow(r), RowLen(n));
          if (FData->Kind() == hfkNHD) row.Tick = FData->RowToTime(r);
          FOverview->AddRow(r, row);
        }
        FOverviewNext = std::max(FOverviewNext, std::min(aRow + 1, FData->RowCount()));
      }
    } catch (const std::exception& e) {
      AppLog(29493, "TRecDocMgr", e.what(), lkError);
    }
  }
  for (TChildViewKind kind : kViewKinds) {
    if (TChildView* view = FViews[kind]) view->WriteRow(aRow, aData);
  }
}

bool TRecDocMgr::GetRange(TDateTime& aLo, TDateTime& aHi, int aSpan) {
  aLo = FData ? FData->StartTime() : 0;
  aHi = FData ? FData->EndTime() : 0;
  // In double: an interval read from a file times the cache can pass 2^31 seconds.
  const double seconds =
      aSpan == 0 && FData ? static_cast<double>(FData->UnitInfo().RecInterval) * AppState().CacheNum.load() * kBlockRows
                          : aSpan;
  const TDateTime span = seconds * kOneSecond;
  if (FDevice)
    aLo = std::max(aLo, aHi - span);
  else
    aHi = std::min(aHi, aLo + span);
  return true;
}

TRecOverview* TRecDocMgr::Overview() {
  if (!FOverview && FData && FData->HeaderLoaded() && FData->ChanNum() > 0) {
    FOverview = std::make_unique<TRecOverview>(*FData);
    StartOverview();
  }
  return FOverview.get();
}

void TRecDocMgr::RestartOverview() {
  // Kept even when the file lost its channels (views may hold it): it is then empty.
  if (FOverview && FData) StartOverview();
}

void TRecDocMgr::StartOverview() {
  FOverviewNext = std::max(0, FData->RowCount());
  FOverview->Start([this](int aCode, int aValue) {
    if (OverviewNotify()) OverviewNotify()(this, aCode, aValue);
  });
}

void TRecDocMgr::SetActiveView(TChildView* aValue) {
  FActiveView = aValue;
  MainFrame().UpdateActions();
}

TDocForm* TRecDocMgr::Form(const std::string& aName) const {
  const auto it = FForms.find(aName);
  return it == FForms.end() ? nullptr : it->second.get();
}

TDocForm* TRecDocMgr::SetForm(const std::string& aName, std::unique_ptr<TDocForm> aForm) {
  auto& slot = FForms[aName];
  slot = std::move(aForm);
  return slot.get();
}

TDocForm* TRecDocMgr::FindSet() {
  if (!FFindSet && FindSetFactory()) {
    FFindSet = FindSetFactory()(this);
    if (FFindSet) {
      FFindSet->SetDocMgr(this);
      FFindSet->DoDocChanged();
    }
  }
  return FFindSet.get();
}

void TRecDocMgr::SetIsRoll(bool aValue) {
  if (aValue == FIsRoll) return;
  FIsRoll = aValue;
  if (FOnRollChanged) FOnRollChanged(this);
}

}  // namespace qor
