// The main window's device tree and online state: the tree set up for the run mode,
// the tree panel's focus, Start and Stop of the real-time record and the digit view
// of multi-device operation.
#include "ui/rec_mgr_main.h"

#include <QDockWidget>
#include <QMdiArea>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/modbus_linker.h"
#include "link/rec_tree.h"
#include "ui/dialogs/rec_comm.h"
#include "ui/views/dev_tree_form.h"
#include "ui/views/digit_view.h"
#include "ui/views/view_form.h"

namespace qor::ui {

void TRecMgrMain::RefreshDigitView() {
  if (AppState().MultiDeviceMode && tree_ && tree_->ChList()) tree_->ChList()->NotifyDevice(51, nullptr);
}

void TRecMgrMain::ConfigureDeviceTree() {
  if (AppState().MultiDeviceMode) {
    // The tree panel, docked at the left without a frame or title.
    auto* dock = new QDockWidget(this);
    dock->setObjectName("DevTreeDock");
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    treeForm_ = new TDevTreeForm(tree_.get(), dock);
    treeForm_->OnFocusNodeChanged = [this](TRecNode* node) { TreeFocusChanged(node); };
    dock->setWidget(treeForm_);
    dock->setMinimumWidth(220);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    tree_->SetPortCls(TPortClass::Of<TModbusLinker>());
    for (TDevKind k : {dkQOR, dkNHD, dkUHD}) tree_->setDeviceCls(k, TDeviceClass::Of<TQorDevice>());
    treeFile_ = DeviceTreeFile();
    tree_->LoadFromFile(treeFile_);
  } else {
    tree_->SetPortCls(TPortClass::Of<TSimpleLinker>());
    tree_->setDeviceCls(dkQOR, TDeviceClass::Of<TQorDevice>());
    TRecPort* port = tree_->SinglePort();
    singleDevice_ = port && port->Count() > 0 ? port->Device(0) : nullptr;
    tree_->SetModified(false);
    // The single device shows its start in the "Communication" window.
    if (auto* dev = dynamic_cast<TQorDevice*>(singleDevice_)) {
      commWindow_ = new TRecComm(dev, this);
      dev->SetProgress(commWindow_->Receiver());
    }
  }
}

std::string TRecMgrMain::TreeFile() const {
  // Single-device operation reads no tree file; one it saves lies in the program folder.
  return treeFile_.empty() ? ProgramDir() + kTreeFileName : treeFile_;
}

void TRecMgrMain::TreeFocusChanged(TRecNode* node) {
  // While online, a sampling device's real data becomes the active document. The
  // active document is always that of the view in front: a device with a view open
  // has it brought to the front (its activation makes the document active); a
  // device without one is made active only when no other document's view is in
  // front (the digit view, or no window), so commands never act on a device other
  // than the one on screen.
  auto* dev = dynamic_cast<TQorDevice*>(node);
  if (!IsOnline() || !dev || dev->State() <= dsSync || !dev->RealDoc()) return;
  TRecDocMgr* doc = dev->RealDoc();
  TChildView* view = doc->ActiveView();
  for (int k = cvkTrend; !view && k < cvkUnknown; ++k) view = doc->ExistingView(static_cast<TChildViewKind>(k));
  if (view) {
    view->BringToFront();
    return;
  }
  if (const TViewForm* front = ActiveView(); front && front->DocMgr() != doc) return;
  SetActiveDoc(doc);
}

void TRecMgrMain::OnlineStart() {
  if (AppState().MultiDeviceMode && tree_->Modified()) {
    // A tree that cannot be written is still started; it stays marked modified.
    try {
      tree_->SaveToFile(TreeFile());
      tree_->SetModified(false);
    } catch (const std::exception& e) {
      AppException("TRecMgrMain", e);
      AppMessageBox(e.what(), mbOK | mbIconError);
    }
  }
  if (AppState().MultiDeviceMode) NewDigitView();
  tree_->SetPortsActive(true);
  // The live values of every device are what a recording is started to watch; a
  // start that was cancelled (no file kind chosen) leaves no digit view.
  if (AppState().MultiDeviceMode && IsOnline())
    ShowDigitView();
  else
    FreeDigitView();
  Update_Actions();
  // One recorder: its live trend comes to the front at once.
  if (!AppState().MultiDeviceMode && IsOnline()) ShowLiveTrend();
}

void TRecMgrMain::OnlineStop() {
  tree_->SetPortsActive(false);
  FreeDigitView();
  Update_Actions();
}

TDigitView* TRecMgrMain::DigitView() const { return digitView_.data(); }

void TRecMgrMain::NewDigitView() {
  FreeDigitView();
  digitView_ = new TDigitView();
  tree_->SetChList(digitView_);
}

void TRecMgrMain::FreeDigitView() {
  if (tree_) tree_->SetChList(nullptr);
  delete digitView_.data();
}

void TRecMgrMain::ShowDigitView() {
  if (!digitView_) return;
  if (digitView_->mdiArea() != mdi_) AddSubWindow(digitView_);
  digitView_->showMaximized();
  mdi_->setActiveSubWindow(digitView_);
  digitView_->raise();
}

bool TRecMgrMain::IsOnline() const { return tree_ && tree_->Active(); }

}  // namespace qor::ui
