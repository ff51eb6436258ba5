/*
 * Shows the device tree as a one-column list of coloured entries and reports which node has the
 * focus. Each entry stores a plain pointer to its node, and the node stores the entry as its view
 * handle, so both sides have to be updated together when entries come and go. The tree drives the
 * panel through the view interface, while the delegate reads the colour and texts from the node at
 * each paint and keeps no copy of them.
 */
#include "ui/dev_tree_form.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include "link/rec_tree.h"
#include "ui/qt_text.h"

namespace qor::ui {

namespace {

constexpr int kEntryHeight = 48;
// The item data role that holds the node pointer, shared by AddEntry, NodeOf and the delegate.
constexpr int kNodeRole = Qt::UserRole + 1;

// Red is in the lowest byte, so 0x0000FF becomes pure red and 0xFF0000 pure blue.
QColor ColorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Each entry: a one-pixel frame, the node's colour, its caption in the upper half
// and its notice in the lower half; the focused entry has a small blue square.
class TNodeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* node = static_cast<const TRecNode*>(index.data(kNodeRole).value<void*>());
    if (!node) return;
    // drawRect with a one-pixel pen paints one pixel beyond the width and height, so the rectangle
    // is shrunk to keep the frame inside the entry.
    const QRect r = option.rect.adjusted(0, 0, -1, -1);
    p->save();
    p->fillRect(r, ColorOf(node->GetColor(ncNodeBack)));
    p->setPen(option.palette.color(QPalette::Mid));
    p->drawRect(r);
    p->setPen(option.palette.color(QPalette::WindowText));
    // At the entry height of 48, r is 47 high: the caption gets 23 pixels and the notice the
    // remaining 24, so the odd pixel is not lost.
    const int half = r.height() / 2;
    const QRect upper(r.left() + 14, r.top(), r.width() - 16, half);
    const QRect lower(r.left() + 14, r.top() + half, r.width() - 16, r.height() - half);
    p->drawText(upper, Qt::AlignLeft | Qt::AlignVCenter, ToQ(node->Caption()));
    p->drawText(lower, Qt::AlignLeft | Qt::AlignVCenter, ToQ(node->Notice()));
    if (option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected)
      p->fillRect(QRect(r.left() + 3, r.top() + half - 3, 6, 6), QColor(0, 0, 255));
    p->restore();
  }

  // The fixed height gives all entries the same size, which setUniformRowHeights in the panel's
  // constructor relies on.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kEntryHeight);
  }
};

}  // namespace

TDevTreeForm::TDevTreeForm(TRecTree* aTree, QWidget* parent) : QTreeWidget(parent), FTree(aTree) {
  setObjectName("TDevTreeForm");
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(8);
  setUniformRowHeights(true);
  setItemDelegate(new TNodeDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { CurrentChanged(current); });
  if (FTree) FTree->SetViewTree(this);
}

// The nodes outlive the entries, so after giving up its role as view the panel walks the whole
// tree and clears each node's handle. The tree must therefore still exist when the panel is
// destroyed. Another view that has taken over the tree in the meantime stays registered.
TDevTreeForm::~TDevTreeForm() {
  // The tree keeps no handle of a view that is gone.
  if (FTree && FTree->ViewTree() == this) FTree->SetViewTree(nullptr);
  std::function<void(TRecNode*)> clear = [&clear](TRecNode* n) {
    n->SetViewNode(nullptr);
    for (int i = 0; i < n->Count(); ++i) clear(n->Items(i));
  };
  if (FTree) clear(FTree);
}

TRecNode* TDevTreeForm::NodeOf(const QTreeWidgetItem* item) {
  return item ? static_cast<TRecNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

// A null parent makes a top-level entry. The returned handle is the item itself, owned by the
// widget.
TViewNode TDevTreeForm::AddEntry(TViewNode parent, TRecNode* node) {
  auto* item = new QTreeWidgetItem;
  item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
  if (parent)
    static_cast<QTreeWidgetItem*>(parent)->addChild(item);
  else
    addTopLevelItem(item);
  if (node) node->SetViewNode(item);
  return item;
}

void TDevTreeForm::DeleteEntry(TViewNode entry) {
  auto* item = static_cast<QTreeWidgetItem*>(entry);
  if (!item) return;
  std::function<void(QTreeWidgetItem*)> detach = [&detach](QTreeWidgetItem* it) {
    if (TRecNode* n = NodeOf(it)) n->SetViewNode(nullptr);
    for (int i = 0; i < it->childCount(); ++i) detach(it->child(i));
  };
  // Has to come before the delete: deleting an item also deletes its children, and their nodes
  // would keep handles to freed entries.
  detach(item);
  if (NodeOf(item) == FFocusNode) FFocusNode = nullptr;
  delete item;
}

bool TDevTreeForm::IsExpanded(TViewNode entry) const {
  return entry && static_cast<QTreeWidgetItem*>(entry)->isExpanded();
}

void TDevTreeForm::SetExpanded(TViewNode entry, bool expanded) {
  if (entry) static_cast<QTreeWidgetItem*>(entry)->setExpanded(expanded);
}

void TDevTreeForm::RepaintEntry(TViewNode entry) {
  if (!entry) return;
  const QRect r = visualItemRect(static_cast<QTreeWidgetItem*>(entry));
  // An entry that is not laid out, for example under a collapsed parent, has no valid rectangle;
  // the whole viewport is repainted then.
  viewport()->update(r.isValid() ? r : viewport()->rect());
}

void TDevTreeForm::Repaint() { viewport()->update(); }

void TDevTreeForm::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  // The one column is always as wide as the panel.
  setColumnWidth(0, viewport()->width() - 1);
}

void TDevTreeForm::CurrentChanged(QTreeWidgetItem* current) {
  // Stored before the callback runs, so a handler that asks FocusNode() gets the new node. It is
  // null when no entry is current.
  FFocusNode = NodeOf(current);
  if (OnFocusNodeChanged) OnFocusNodeChanged(FFocusNode);
}

}  // namespace qor::ui
