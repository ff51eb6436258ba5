// The device tree panel of multi-device operation: every port and device with its
// caption, notice and colour. It is the device tree's view; the main window follows
// its focused node.
#pragma once

#include <QTreeWidget>
#include <functional>

#include "link/tree_view.h"

namespace qor {
class TRecTree;
}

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

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CurrentChanged(QTreeWidgetItem* current);

  TRecTree* FTree;
  TRecNode* FFocusNode = nullptr;
};

}  // namespace qor::ui
