/*
 * Ties a view to its document: activation makes both current, and destruction detaches the view.
 */
#include "doc/child_view.h"

#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"

namespace qor {

TChildView::TChildView(TRecDocMgr* aDocMgr) : FDocMgr(aDocMgr) {}

TChildView::~TChildView() {
  if (FDocMgr) {
    // Detach first: FreeIfUnused may destroy the document, so FDocMgr must not be used after it.
    FDocMgr->DetachView(this);
    FDocMgr->FreeIfUnused();
  }
  AppLog(8756, FClassName + "." + FName, FName + " child view free.", lkDebug);
}

// Without a document the range is 0 to 0, still with true.
bool TChildView::GetSelectRange(TDateTime& aX1, TDateTime& aX2) {
  const TRecFile* data = FDocMgr ? FDocMgr->Data() : nullptr;
  aX1 = data ? data->StartTime() : 0;
  aX2 = data ? data->EndTime() : 0;
  return true;
}

void TChildView::Activated() {
  MainFrame().SetActiveDoc(FDocMgr);
  if (FDocMgr) FDocMgr->SetActiveView(this);
}

void TChildView::ViewLog(int aId, const std::string& aMsg, TLogKind aKind) const {
  AppLog(aId, FClassName + "." + FName, aMsg, aKind);
}

}  // namespace qor
