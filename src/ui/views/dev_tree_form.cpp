/*
 * Shows a tree of ports and devices as a QTreeWidget and turns clicks and menu choices into edits
 * of that tree. An entry keeps its node's pointer as item data and the node keeps the entry as its
 * view handle; AddEntry ties the two, DeleteEntry and the destructor untie them. Focus travels
 * through Qt's current item: CurrentChanged stores the node in FFocusNode and reports it, and the
 * menu and its handlers read it from there. Handlers that add, edit or delete do nothing while the
 * tree is active.
 */
#include "ui/views/dev_tree_form.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>

#include "core/app_log.h"
#include "core/prompts.h"
#include "link/rec_tree.h"
#include "ui/dialogs/port_dialogs.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

constexpr int kEntryHeight = 48;
// The node is stored as a void pointer under this role, so AddEntry must write exactly the type
// that NodeOf and the delegate cast back from.
constexpr int kNodeRole = Qt::UserRole + 1;

// Red sits in the lowest byte of a TColor and blue in the third: 0x884466 gives red 0x66, green
// 0x44, blue 0x88.
QColor ColorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Each entry: a one-pixel frame, the node's colour, its caption in the upper half
// and its notice in the lower half; the focused entry has a small blue square.
class TNodeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* node = static_cast<const TRecNode*>(index.data(kNodeRole).value<void*>());
    if (!node) return;
    const QRect r = option.rect.adjusted(0, 0, -1, -1);
    p->save();
    p->fillRect(r, ColorOf(node->GetColor(ncNodeBack)));
    p->setPen(option.palette.color(QPalette::Mid));
    p->drawRect(r);
    p->setPen(option.palette.color(QPalette::WindowText));
    // A 48-pixel entry leaves a 47-pixel r, so the upper half gets 23 pixels and the lower one the
    // remaining 24.
    const int half = r.height() / 2;
    const QRect upper(r.left() + 14, r.top(), r.width() - 16, half);
    const QRect lower(r.left() + 14, r.top() + half, r.width() - 16, r.height() - half);
    p->drawText(upper, Qt::AlignLeft | Qt::AlignVCenter, ToQ(node->Caption()));
    p->drawText(lower, Qt::AlignLeft | Qt::AlignVCenter, ToQ(node->Notice()));
    // Selection counts as well as focus, so the mark stays when the keyboard focus moves to
    // another widget.
    if (option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected)
      p->fillRect(QRect(r.left() + 3, r.top() + half - 3, 6, 6), QColor(0, 0, 255));
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The height is the same for every entry, which setUniformRowHeights in the form's constructor
    // relies on.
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
  // The view does not take ownership of a delegate; the parent passed here is what deletes it.
  setItemDelegate(new TNodeDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { CurrentChanged(current); });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { EntryClicked(item); });
  // A click toggles a port; the arrow and a double click would toggle it twice.
  setExpandsOnDoubleClick(false);
  if (FTree) FTree->SetViewTree(this);
}

TDevTreeForm::~TDevTreeForm() {
  // The tree keeps no handle of a view that is gone.
  if (FTree && FTree->ViewTree() == this) FTree->SetViewTree(nullptr);
  // The entries die with the widget, so the handle of every node, from the root down, is cleared
  // first; otherwise nodes would point at deleted items.
  std::function<void(TRecNode*)> clear = [&clear](TRecNode* n) {
    n->SetViewNode(nullptr);
    for (int i = 0; i < n->Count(); ++i) clear(n->Items(i));
  };
  if (FTree) clear(FTree);
}

TRecNode* TDevTreeForm::NodeOf(const QTreeWidgetItem* item) {
  return item ? static_cast<TRecNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

// A null parent makes a top-level entry. The returned handle is the QTreeWidgetItem itself, which
// the other entry methods cast back.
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

// Deleting an item also deletes its children, so the whole subtree is detached from its nodes
// beforehand. The nodes themselves are left alone.
void TDevTreeForm::DeleteEntry(TViewNode entry) {
  auto* item = static_cast<QTreeWidgetItem*>(entry);
  if (!item) return;
  std::function<void(QTreeWidgetItem*)> detach = [&detach](QTreeWidgetItem* it) {
    if (TRecNode* n = NodeOf(it)) n->SetViewNode(nullptr);
    for (int i = 0; i < it->childCount(); ++i) detach(it->child(i));
  };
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
  // An entry that is not laid out, such as one under a folded parent, has no valid rectangle; the
  // whole viewport is repainted then.
  viewport()->update(r.isValid() ? r : viewport()->rect());
}

void TDevTreeForm::Repaint() { viewport()->update(); }

void TDevTreeForm::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  // The one column is always as wide as the panel.
  setColumnWidth(0, viewport()->width() - 1);
}

void TDevTreeForm::CurrentChanged(QTreeWidgetItem* current) {
  FFocusNode = NodeOf(current);
  if (OnFocusNodeChanged) OnFocusNodeChanged(FFocusNode);
}

// FFocusNode is not written here: changing the current item emits the signal that runs
// CurrentChanged. A null node, or one without an entry, clears the current item.
void TDevTreeForm::SetFocusNode(TRecNode* node) {
  setCurrentItem(node ? static_cast<QTreeWidgetItem*>(node->ViewNode()) : nullptr);
}

void TDevTreeForm::EntryClicked(QTreeWidgetItem* item) {
  // While FPoping is set, the click that closed the context menu must not also fold or unfold a
  // port.
  if (FPoping || !item) return;
  TRecNode* node = NodeOf(item);
  if (dynamic_cast<TRecPort*>(node)) {
    item->setExpanded(!item->isExpanded());
  } else if (dynamic_cast<TRecDevice*>(node)) {
    // Clicking the focused device again brings its live document forward again.
    if (OnFocusNodeChanged) OnFocusNodeChanged(node);
  }
}

TRecPort* TDevTreeForm::FocusPort() const { return dynamic_cast<TRecPort*>(FFocusNode); }

TRecDevice* TDevTreeForm::FocusDevice() const { return dynamic_cast<TRecDevice*>(FFocusNode); }

// ExecDialog, when set, replaces the modal run and its result is used. Otherwise the dialog is
// centred on the top window: with that centre at (800, 500), a 400 by 300 dialog, whose own centre
// is (199, 149), goes to (601, 351).
int TDevTreeForm::RunDialog(QDialog& dialog) {
  if (ExecDialog) return ExecDialog(dialog);
  dialog.adjustSize();
  if (QWidget* top = window()) dialog.move(top->mapToGlobal(top->rect().center()) - dialog.rect().center());
  return dialog.exec();
}

std::unique_ptr<QMenu> TDevTreeForm::BuildContextMenu() {
  auto menu = std::make_unique<QMenu>();
  const bool port = FocusPort() != nullptr;
  const bool device = FocusDevice() != nullptr;
  const bool offline = FTree && !FTree->Active();
  struct TItem {
    const char* name;
    const char* caption;
    bool visible;
    bool edits;  // adds, edits or deletes: only while offline
    void (TDevTreeForm::*click)();
  };
  // An entry without a name is a separator. The fold entries have no click method because they
  // need an argument, and are connected after the loop.
  const TItem items[] = {
      {"miAddPort", N_("Add &Port"), true, true, &TDevTreeForm::AddPortClick},
      {"miEditPort", N_("Edit Port"), port, true, &TDevTreeForm::EditPortClick},
      {"miDelPort", N_("Delete Port"), port, true, &TDevTreeForm::DeletePortClick},
      {nullptr, nullptr, port, false, nullptr},
      {"miAddDevice", N_("Add &Device"), port, true, &TDevTreeForm::AddDeviceClick},
      {"miEditDevice", N_("Edit Device"), device, true, &TDevTreeForm::EditDeviceClick},
      {"miDelDevice", N_("Delete Device"), device, true, &TDevTreeForm::DeleteDeviceClick},
      {nullptr, nullptr, true, false, nullptr},
      {"miUnfoldAll", N_("&Unfold All"), true, false, nullptr},
      {"miFoldAll", N_("&Fold All"), true, false, nullptr},
  };
  for (const TItem& it : items) {
    if (!it.name) {
      if (it.visible) menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(Tr(it.caption));
    a->setObjectName(it.name);
    a->setVisible(it.visible);
    // Editing entries stay visible but greyed while the tree is active or absent.
    a->setEnabled(!it.edits || offline);
    if (it.click) connect(a, &QAction::triggered, this, it.click);
  }
  // The lookup works by the object name given in the loop, so these names must match the table.
  connect(menu->findChild<QAction*>("miUnfoldAll"), &QAction::triggered, this, [this] {
    if (FTree) FTree->ExpandTree(true);
  });
  connect(menu->findChild<QAction*>("miFoldAll"), &QAction::triggered, this, [this] {
    if (FTree) FTree->ExpandTree(false);
  });
  return menu;
}

void TDevTreeForm::contextMenuEvent(QContextMenuEvent* event) {
  // The menu is for the entry under the mouse (none: the panel's background).
  if (event->reason() == QContextMenuEvent::Mouse) setCurrentItem(itemAt(event->pos()));
  // Built only after the current item has moved, because the visible entries depend on the focus
  // node. A right click on the background clears the focus, which leaves out the port and device
  // entries.
  std::unique_ptr<QMenu> menu = BuildContextMenu();
  FPoping = true;
  menu->exec(event->globalPos());
  // The click that closed the menu arrives after exec returns.
  QTimer::singleShot(0, this, [this] { FPoping = false; });
}

void TDevTreeForm::AddPortClick() {
  if (!FTree || FTree->Active() || !FTree->PortCls()) return;
  std::unique_ptr<TRecPort> port = FTree->PortCls().Create(FTree);
  // The dialog works on a port still owned here, so cancelling frees it and leaves the tree's list
  // of ports untouched.
  TAddPort dialog(*FTree, port.get(), true, this);
  if (RunDialog(dialog) != QDialog::Accepted) return;  // the new port goes unused
  TRecPort* added = FTree->AddPort(std::move(port));
  added->Update();
  SetFocusNode(added);
}

void TDevTreeForm::EditPortClick() {
  TRecPort* port = FocusPort();
  if (!FTree || FTree->Active() || !port) return;
  TAddPort dialog(*FTree, port, false, this);
  if (RunDialog(dialog) != QDialog::Accepted) return;
  // The dialog was given the port itself, so there is nothing to copy back; the repaint makes the
  // delegate read the caption and notice again.
  FTree->SetModified(true);
  Repaint();
}

void TDevTreeForm::DeletePortClick() {
  TRecPort* port = FocusPort();
  if (!FTree || FTree->Active() || !port) return;
  if (AppMessageBox(TranslateText("Are you sure you want to delete port and all associated devices?"),
                    mbYesNo | mbIconQuestion) != idYes)
    return;
  FTree->DelPort(port->GetIndex());
}

void TDevTreeForm::AddDeviceClick() {
  TRecPort* port = FocusPort();
  if (!FTree || FTree->Active() || !port || !FTree->getDeviceCls(dkQOR)) return;
  std::unique_ptr<TRecDevice> dev = FTree->getDeviceCls(dkQOR).Create(port);
  // A new device is offered the first bus address no device of the port has.
  for (int addr = 1; addr <= 255; ++addr) {
    // With addresses 1, 2 and 4 taken, 3 is the first one left unused and is set. If all 255 are
    // taken, the device keeps the address it was created with.
    bool used = false;
    for (int i = 0; i < port->Count(); ++i) used |= port->Device(i)->Addr() == addr;
    if (!used) {
      dev->SetAddr(addr);
      break;
    }
  }
  TAddDevice dialog(*port, dev.get(), this);
  if (RunDialog(dialog) != QDialog::Accepted) return;
  TRecDevice* added = FTree->AddDevice(port, std::move(dev));
  SetFocusNode(added);
}

void TDevTreeForm::EditDeviceClick() {
  TRecDevice* dev = FocusDevice();
  // The parent's type is checked here, which makes the static_cast below valid.
  if (!FTree || FTree->Active() || !dev || !dynamic_cast<TRecPort*>(dev->Parent())) return;
  TAddDevice dialog(*static_cast<TRecPort*>(dev->Parent()), dev, this);
  if (RunDialog(dialog) != QDialog::Accepted) return;
  FTree->SetModified(true);
  Repaint();
}

void TDevTreeForm::DeleteDeviceClick() {
  TRecDevice* dev = FocusDevice();
  if (!FTree || FTree->Active() || !dev) return;
  FTree->DelDevice(dev);
}

}  // namespace qor::ui
