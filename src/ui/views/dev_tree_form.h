// The device tree panel of multi-device operation: every port and device with its
// caption, notice and colour. It is the device tree's view; the main window follows
// its focused node.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <memory>

#include "link/tree_view.h"

namespace qor {
class TRecTree;
class TRecPort;
class TRecDevice;
}  // namespace qor

class QDialog;
class QMenu;

namespace qor::ui {

class TDevTreeForm : public QTreeWidget, public ITreeView {
  Q_OBJECT
 public:
  // Hands itself to the tree as its view, with no entries.
  explicit TDevTreeForm(TRecTree* aTree, QWidget* parent = nullptr);
  ~TDevTreeForm() override;

  TViewNode AddEntry(TViewNode parent, TRecNode* node) override;
  void DeleteEntry(TViewNode entry) override;
  bool IsExpanded(TViewNode entry) const override;
  void SetExpanded(TViewNode entry, bool expanded) override;
  void RepaintEntry(TViewNode entry) override;
  void Repaint() override;

  TRecNode* FocusNode() const { return FFocusNode; }
  std::function<void(TRecNode*)> OnFocusNodeChanged;

  static TRecNode* NodeOf(const QTreeWidgetItem* item);
  // Makes the node's entry the focused one (none: no entry).
  void SetFocusNode(TRecNode* node);

  // The context menu for the focused node: add, edit and delete items shown for
  // the kind of node, disabled while the tree is online.
  std::unique_ptr<QMenu> BuildContextMenu();
  // Its commands, on the focused node.
  void AddPortClick();
  void EditPortClick();
  void DeletePortClick();
  void AddDeviceClick();
  void EditDeviceClick();
  void DeleteDeviceClick();
  // Runs a port or device dialog; modal unless a test replaces it.
  std::function<int(QDialog&)> ExecDialog;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CurrentChanged(QTreeWidgetItem* current);
  void EntryClicked(QTreeWidgetItem* item);
  TRecPort* FocusPort() const;
  TRecDevice* FocusDevice() const;
  int RunDialog(QDialog& dialog);

  TRecTree* FTree;
  TRecNode* FFocusNode = nullptr;
  // A context menu is open: the click that closes it is not an entry click.
  bool FPoping = false;
};

}  // namespace qor::ui
