#include "ui/views/view_form.h"

#include <QMdiArea>
#include <array>

#include "core/i18n.h"
#include "core/paths.h"
#include "doc/rec_doc_mgr.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/views/view_host.h"

namespace qor::ui {

namespace {
std::array<TViewClass, kChildViewKinds>& ViewClasses() {
  static std::array<TViewClass, kChildViewKinds> classes;
  return classes;
}
IViewHost* gViewHost = nullptr;
}  // namespace

void SetViewHost(IViewHost* aHost) { gViewHost = aHost; }
IViewHost* ViewHost() { return gViewHost; }

void UpdateAllViews() {
  std::vector<TChildView*> views;
  for (TRecDocMgr* doc : DocList())
    for (int k = cvkTrend; k < cvkUnknown; ++k)
      if (TChildView* v = doc->ExistingView(static_cast<TChildViewKind>(k))) views.push_back(v);
  for (TChildView* v : views) v->UpdateView();
  if (gViewHost) gViewHost->RefreshDigitView();
}

void RegisterViewClass(TChildViewKind aKind, TViewClass aClass) {
  if (aKind >= cvkTrend && aKind < cvkUnknown) ViewClasses()[aKind] = std::move(aClass);
}

bool HasViewClass(TChildViewKind aKind) { return aKind >= cvkTrend && aKind < cvkUnknown && ViewClasses()[aKind]; }

TViewForm* CreateViewOfKind(TRecDocMgr* aDocMgr, TChildViewKind aKind) {
  return HasViewClass(aKind) ? ViewClasses()[aKind](aDocMgr) : nullptr;
}

TViewForm::TViewForm(TRecDocMgr* aDocMgr, const char* aClassName) : TChildView(aDocMgr) {
  FClassName = aClassName;
  setAttribute(Qt::WA_DeleteOnClose);
  // Activation makes this view's document the main window's active document.
  connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { Activated(); });
  // Texts and computed values are renewed after a language switch.
  languageListener_ = AddLanguageListener([this](const std::string&) {
    QMetaObject::invokeMethod(
        this, [this] { Retranslate(); }, Qt::QueuedConnection);
  });
}

TViewForm::~TViewForm() {
  RemoveLanguageListener(languageListener_);
  // Out of the frame's window list before the view part is destroyed, so that
  // nothing that walks the list (the command rules) meets a half-destroyed view.
  // (A view closed by the user has left the list already.)
  if (QMdiArea* area = mdiArea(); area && area->subWindowList().contains(this)) area->removeSubWindow(this);
}

void TViewForm::SetName(const std::string& aName) {
  TChildView::SetName(aName);
  setObjectName(ToQ(aName));
}

void TViewForm::SetCaption(const std::string& aCaption) {
  namedByDocument_ = true;
  TChildView::SetCaption(aCaption);
  setWindowTitle(ToQ(aCaption));
}

void TViewForm::SetFormCaption(const char* aSource) {
  formCaption_ = aSource;
  // The file's name after the view's caption, so that tiled windows of several
  // files are told apart ("Trend View - Boiler.NHD").
  std::string caption = TranslateText(aSource);
  if (FDocMgr && FDocMgr->Data() && !FDocMgr->Data()->FileName().empty())
    caption += " - " + ExtractFileName(FDocMgr->Data()->FileName());
  TChildView::SetCaption(caption);
  setWindowTitle(ToQ(caption));
}

QAction* TViewForm::Translated(QAction* aAction, const char* aSource) {
  aAction->setText(Tr(aSource));
  translated_.emplace_back(aAction, aSource);
  return aAction;
}

void TViewForm::Retranslate() {
  if (formCaption_ && !namedByDocument_) SetFormCaption(formCaption_);
  for (auto& [action, source] : translated_) action->setText(Tr(source));
  UpdateView();
}

void TViewForm::BringToFront() {
  if (isMinimized()) showNormal();
  showMaximized();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
  raise();
}

}  // namespace qor::ui
