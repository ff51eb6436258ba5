// The window of a document view: an MDI child of the main window that is also the
// document's TChildView. Closing the window frees the view (and an unused history
// document with its last view); a document that frees its views closes their windows.
#pragma once

#include <QAction>
#include <QMdiSubWindow>
#include <functional>
#include <utility>
#include <vector>

#include "doc/child_view.h"

namespace qor::ui {

class TViewForm : public QMdiSubWindow, public TChildView {
  Q_OBJECT
 public:
  TViewForm(TRecDocMgr* aDocMgr, const char* aClassName);
  ~TViewForm() override;

  void SetName(const std::string& aName) override;
  void SetCaption(const std::string& aCaption) override;
  // Restored if minimised, maximised, the active child of the frame.
  void BringToFront() override;

 protected:
  // The form's own caption (a source text), kept through language switches unless
  // the document names the view after its device.
  void SetFormCaption(const char* aSource);
  // A menu item whose text is retranslated after a language switch.
  QAction* Translated(QAction* aAction, const char* aSource);
  // Texts again in the current language; then the view is rebuilt.
  virtual void Retranslate();

 private:
  int languageListener_ = 0;
  const char* formCaption_ = nullptr;
  bool namedByDocument_ = false;
  std::vector<std::pair<QAction*, const char*>> translated_;
};

// The view classes by kind: what the document's view factory builds. A kind without
// a class yields no view (its commands stay disabled).
using TViewClass = std::function<TViewForm*(TRecDocMgr* aDocMgr)>;
void RegisterViewClass(TChildViewKind aKind, TViewClass aClass);
bool HasViewClass(TChildViewKind aKind);
TViewForm* CreateViewOfKind(TRecDocMgr* aDocMgr, TChildViewKind aKind);

}  // namespace qor::ui
