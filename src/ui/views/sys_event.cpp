#include "ui/views/sys_event.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "core/i18n.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

// ---- the list ----

int TSysEventModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int TSysEventModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TSysEventModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(items_.size())) return {};
  const TSysEventItem& item = items_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        // A user reads the clock; the tick stays in the copied text.
        case 0: return ToQ(FormatDateTime("hh:nn:ss.zzz", item.Time));
        case 1: return QString::number(item.ThreadId);
        default: return ToQ(item.Text);
      }
    case Qt::ToolTipRole:
      // The whole text of a message too long for its column.
      return index.column() == 2 ? ToQ(item.Text) : QVariant();
    case Qt::ForegroundRole: return QColor(item.Kind == lkExcept || item.Kind == lkError ? Qt::red : Qt::black);
    default: return {};
  }
}

QVariant TSysEventModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0: return Tr("Time");
    case 1: return Tr("Thread");
    case 2: return Tr("Message");
    default: return {};
  }
}

double TSysEventModel::Append(std::vector<TSysEventItem>&& aItems) {
  double longest = 0;
  size_t i = 0;
  while (i < aItems.size()) {
    // As many entries as fit before the next trim go in as one insertion.
    const size_t room = TSysEvent::kMaxItems - items_.size();
    const size_t n = std::min(room, aItems.size() - i);
    const int first = static_cast<int>(items_.size());
    beginInsertRows({}, first, first + static_cast<int>(n) - 1);
    std::move(aItems.begin() + static_cast<ptrdiff_t>(i), aItems.begin() + static_cast<ptrdiff_t>(i + n),
              std::back_inserter(items_));
    endInsertRows();
    i += n;
    if (items_.size() >= TSysEvent::kMaxItems) {
      QElapsedTimer timer;
      timer.start();
      const int drop = static_cast<int>(items_.size() - TSysEvent::kKeptItems);
      beginRemoveRows({}, 0, drop - 1);
      items_.erase(items_.begin(), items_.begin() + drop);
      endRemoveRows();
      longest = std::max(longest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
  }
  return longest;
}

void TSysEventModel::Clear() {
  beginResetModel();
  items_.clear();
  endResetModel();
}

void TSysEventModel::Retranslate() { emit headerDataChanged(Qt::Horizontal, 0, 2); }

// ---- the window ----

// A tool window of the main window: it stays above the main window and its
// documents, but not above the rest of the desktop, and the dialogs and message
// boxes the program opens (later, over the same main window) come up above it, so
// a question the user must answer is never hidden behind the list.
TSysEvent::TSysEvent(QWidget* parent) : QWidget(parent, Qt::Tool), model_(new TSysEventModel(this)) {
  setObjectName("TSysEvent");
  cView = new QTableView(this);
  cView->setObjectName("cView");
  cView->setModel(model_);
  cView->setSelectionBehavior(QAbstractItemView::SelectRows);
  cView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cView->setShowGrid(true);
  cView->setWordWrap(false);
  cView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cView->verticalHeader()->hide();
  // Fixed row heights: the view never measures rows, whatever the number of entries.
  cView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  cView->verticalHeader()->setDefaultSectionSize(cView->fontMetrics().height() + 4);
  cView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  cView->horizontalHeader()->setStretchLastSection(true);
  cView->setColumnWidth(0, std::max(70, cView->fontMetrics().horizontalAdvance("00:00:00.000") + 12));
  cView->setColumnWidth(2, 310);
  cView->setContextMenuPolicy(Qt::CustomContextMenu);

  cPopMenu = new QMenu(this);
  cPopMenu->setObjectName("cPopMenu");
  copy_ = cPopMenu->addAction(QString());
  copy_->setObjectName("miCopy");
  copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  selectAll_ = cPopMenu->addAction(QString());
  selectAll_->setObjectName("miSelectAll");
  selectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  for (QAction* a : {copy_, selectAll_}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
  connect(copy_, &QAction::triggered, this, [this] { Copy(); });
  connect(selectAll_, &QAction::triggered, this, &TSysEvent::SelectAll);
  // The main window's Copy has Ctrl+C as well, and a tool window's keys reach its
  // parent window's shortcuts: the list takes its own keys before any shortcut.
  cView->installEventFilter(this);
  connect(cView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { cPopMenu->popup(cView->viewport()->mapToGlobal(pos)); });

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(cView);
  resize(640, 420);
  // At the right edge of the screen, 4 pixels in.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    move(avail.right() - frameGeometry().width() - 4 + 1, avail.top() + 120);
  }
  Retranslate();
  languageListener_ = AddLanguageListener(
      [this](const std::string&) { QMetaObject::invokeMethod(this, &TSysEvent::Retranslate, Qt::QueuedConnection); });

  FLogLevel = lkInfo;
  SetSysEventWindow(this, FLogLevel);
  SetOnAppLog([](int id, const std::string& ident, const std::string& msg, TLogKind kind) {
    PostSysEvent(SysEventLogText(id, ident, msg), kind);
  });
}

TSysEvent::~TSysEvent() {
  SetOnAppLog(nullptr);
  SetSysEventWindow(nullptr);
  RemoveLanguageListener(languageListener_);
}

void TSysEvent::Retranslate() {
  setWindowTitle(Tr("Event View"));
  copy_->setText(Tr("&Copy"));
  // The hint is "short|long": the short part as the tool tip, the long one as the
  // status tip.
  const QStringList hint = Tr("Copy|Copies the selection and puts it on the Clipboard").split('|');
  copy_->setToolTip(hint.value(0));
  copy_->setStatusTip(hint.value(1, hint.value(0)));
  selectAll_->setText(Tr("Select All"));
  model_->Retranslate();
}

void TSysEvent::showEvent(QShowEvent* event) {
  FLogLevel = lkInfo;
  QWidget::showEvent(event);
}

bool TSysEvent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cView && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy);
    if (copy || key->matches(QKeySequence::SelectAll)) {
      if (event->type() == QEvent::KeyPress) {
        if (copy)
          Copy();
        else
          SelectAll();
      }
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TSysEvent::closeEvent(QCloseEvent* event) {
  FLogLevel = lkInfo;
  QWidget::closeEvent(event);
}

void TSysEvent::AddSysEvents(std::vector<TSysEventItem>&& aItems) {
  const double trimMs = model_->Append(std::move(aItems));
  if (trimMs > 100)
    PostSysEvent("delete old log items, elapsed: " + std::to_string(static_cast<long long>(trimMs)), lkInfo);
  // The newest entry becomes the focused row and comes into sight; the selection
  // stays as the user made it.
  if (const int n = model_->rowCount(); n > 0) {
    const QModelIndex last = model_->index(n - 1, 0);
    cView->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    cView->scrollTo(last);
  }
}

void TSysEvent::ClearItems() { model_->Clear(); }

QString TSysEvent::SelectionText() const {
  QModelIndexList rows = cView->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  const auto& items = model_->Items();
  for (const QModelIndex& r : rows) {
    const TSysEventItem& item = items[static_cast<size_t>(r.row())];
    text += QString("%1 %2 %3\r\n").arg(item.Tick).arg(item.ThreadId).arg(ToQ(item.Text));
  }
  return text;
}

QString TSysEvent::Copy() {
  QString text = SelectionText();
  QApplication::clipboard()->setText(text);
  return text;
}

void TSysEvent::SelectAll() { cView->selectAll(); }

}  // namespace qor::ui
