/*
 * Draws and scrolls a list of equally high lines straight from a table model. The vertical scroll
 * bar's value is the number of the top line, and lineAt, paintEvent and scrollTo all work from it.
 * Mouse and keyboard events are turned into a target line and end in moveTo, which alone decides
 * how focus, selection and anchor_ change. updateGeometries has to run whenever the line count, a
 * column width or the viewport size changes, because it sets the ranges of both scroll bars.
 * setModel must come before any use of the selection, which it creates.
 */
#include "ui/views/grid_table.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace qor::ui {

namespace {
const QColor kSelectedFill(0xCC, 0xE4, 0xFF);
const QColor kRuleColor(0xD8, 0xD8, 0xD8);
constexpr int kCellPad = 4;
}  // namespace

TGridTable::TGridTable(QWidget* parent) : QAbstractScrollArea(parent) {
  header_ = new QHeaderView(Qt::Horizontal, this);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setHighlightSections(false);
  header_->setSectionsClickable(false);
  header_->setDefaultAlignment(Qt::AlignCenter);
  header_->setStretchLastSection(false);
  lineHeight_ = fontMetrics().height() + 6;
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(20);
  connect(header_, &QHeaderView::sectionResized, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  connect(header_, &QHeaderView::sectionCountChanged, this, [this] { updateGeometries(); });
}

void TGridTable::setModel(QAbstractItemModel* aModel) {
  model_ = aModel;
  header_->setModel(aModel);
  // A selection model belongs to one model, so a new one is made here; pointers and connections to
  // the former one end with it.
  delete selection_;
  selection_ = new QItemSelectionModel(aModel, this);
  auto refresh = [this] {
    updateGeometries();
    viewport()->update();
  };
  connect(aModel, &QAbstractItemModel::modelReset, this, [this, refresh] {
    // After a reset the old anchor would name an unrelated line.
    anchor_ = -1;
    refresh();
  });
  connect(aModel, &QAbstractItemModel::rowsInserted, this, refresh);
  connect(aModel, &QAbstractItemModel::rowsRemoved, this, refresh);
  connect(aModel, &QAbstractItemModel::dataChanged, this, [this] { viewport()->update(); });
  connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] { viewport()->update(); });
  connect(selection_, &QItemSelectionModel::currentChanged, this, [this] { viewport()->update(); });
  updateGeometries();
}

int TGridTable::lineCount() const { return model_ ? model_->rowCount() : 0; }

QModelIndex TGridTable::currentIndex() const { return selection_ ? selection_->currentIndex() : QModelIndex(); }

int TGridTable::topLine() const { return verticalScrollBar()->value(); }

// Whole lines only: a height of 105 with lines of 20 gives 5. At least 1, so paging and scrolling
// still move in a very low window.
int TGridTable::visibleLines() const { return std::max(1, viewport()->height() / lineHeight_); }

int TGridTable::lineAt(int y) const {
  if (y < 0) return -1;
  const int64_t line = static_cast<int64_t>(topLine()) + y / lineHeight_;
  return line < lineCount() ? static_cast<int>(line) : -1;
}

QModelIndex TGridTable::indexAt(const QPoint& aPos) const {
  const int line = lineAt(aPos.y());
  if (!model_ || line < 0) return QModelIndex();
  const int col = header_->logicalIndexAt(aPos.x());
  // Right of the last column logicalIndexAt gives -1; such a point counts as the first cell of its
  // line.
  return model_->index(line, std::max(col, 0));
}

void TGridTable::updateGeometries() {
  const int hh = header_->sizeHint().height();
  // The margin comes first: it makes room for the header and changes the viewport size that the
  // lines below read.
  setViewportMargins(0, hh, 0, 0);
  const QRect cr = contentsRect();
  header_->setGeometry(cr.left(), cr.top(), viewport()->width(), hh);
  QScrollBar* v = verticalScrollBar();
  v->setPageStep(visibleLines());
  // The largest value puts the last line at the bottom: 1000 lines with 30 in sight give 0 to 970.
  // With fewer lines than fit the range is 0 to 0.
  v->setRange(0, std::max(0, lineCount() - visibleLines()));
  QScrollBar* h = horizontalScrollBar();
  h->setPageStep(viewport()->width());
  h->setRange(0, std::max(0, header_->length() - viewport()->width()));
  // setRange may have cut the scroll value, so the header takes its offset after it.
  header_->setOffset(h->value());
}

void TGridTable::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateGeometries();
}

// The deltas are not used: the vertical one counts lines, not pixels, so the whole viewport is
// drawn again from the scroll bar values.
void TGridTable::scrollContentsBy(int, int) {
  header_->setOffset(horizontalScrollBar()->value());
  viewport()->update();
}

bool TGridTable::viewportEvent(QEvent* e) {
  // The viewport's font may change with the style; lines follow it.
  if (e->type() == QEvent::FontChange) lineHeight_ = fontMetrics().height() + 6;
  return QAbstractScrollArea::viewportEvent(e);
}

void TGridTable::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (!model_) return;
  const int cols = model_->columnCount();
  const int top = topLine();
  // One more than the whole lines, for the line cut off at the bottom edge. The work of a repaint
  // thus depends on the window's height and not on the size of the model.
  const int lines = std::min(lineCount() - top, visibleLines() + 1);
  // Fills and rules end with the last column, even when the viewport is wider.
  const int width = std::min(viewport()->width(), header_->length() - header_->offset());
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  const QFontMetrics fm(font());
  for (int i = 0; i < lines; ++i) {
    const int line = top + i;
    const int y = i * lineHeight_;
    if (selection_->isRowSelected(line, QModelIndex())) p.fillRect(0, y, width, lineHeight_, kSelectedFill);
    for (int c = 0; c < cols; ++c) {
      if (header_->isSectionHidden(c)) continue;
      const int x = header_->sectionViewportPosition(c);
      const int w = header_->sectionSize(c);
      // Columns out of sight are skipped before the model is asked for their data, which may have
      // to be read from a file.
      if (x + w < 0 || x > viewport()->width()) continue;
      const QModelIndex idx = model_->index(line, c);
      const QString text = model_->data(idx, Qt::DisplayRole).toString();
      const QVariant fg = model_->data(idx, Qt::ForegroundRole);
      const QVariant align = model_->data(idx, Qt::TextAlignmentRole);
      p.setPen(fg.isValid() ? fg.value<QColor>() : palette().color(QPalette::Text));
      const QRect r(x + kCellPad, y, w - 2 * kCellPad, lineHeight_);
      p.drawText(r, align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter),
                 fm.elidedText(text, Qt::ElideRight, r.width()));
    }
    if (line == current && hasFocus()) {
      QPen pen(Qt::DotLine);
      pen.setColor(palette().color(QPalette::Text));
      p.setPen(pen);
      p.drawRect(0, y, width - 1, lineHeight_ - 1);
    }
  }
  // Grid lines between lines and columns.
  p.setPen(kRuleColor);
  // The rules are drawn after all cells, or the fill of a selected line would cover them. lines
  // can be negative while the scroll value is beyond a shortened list, hence the lower limit of 0.
  const int bottom = std::max(0, lines) * lineHeight_;
  for (int i = 1; i <= lines; ++i) p.drawLine(0, i * lineHeight_ - 1, width - 1, i * lineHeight_ - 1);
  for (int c = 0; c < cols; ++c) {
    if (header_->isSectionHidden(c)) continue;
    const int x = header_->sectionViewportPosition(c) + header_->sectionSize(c) - 1;
    if (x >= 0 && x <= viewport()->width()) p.drawLine(x, 0, x, bottom - 1);
  }
}

void TGridTable::scrollTo(const QModelIndex& aIndex, TScrollHint aHint) {
  if (!aIndex.isValid()) return;
  const int line = aIndex.row();
  const int n = visibleLines();
  QScrollBar* v = verticalScrollBar();
  switch (aHint) {
    case PositionAtCenter: v->setValue(line - n / 2); break;
    case PositionAtBottom: v->setValue(line - n + 1); break;
    case EnsureVisible:
      if (line < topLine())
        v->setValue(line);
      else if (line >= topLine() + n)
        v->setValue(line - n + 1);
      break;
  }
}

void TGridTable::selectLines(int aFirst, int aLast, QItemSelectionModel::SelectionFlags aFlags) {
  if (!model_ || lineCount() == 0) return;
  if (aFirst > aLast) std::swap(aFirst, aLast);
  // Two corner cells describe the whole block, so selecting ten million lines costs one range. The
  // Rows flag added below widens it to all columns.
  const QItemSelection sel(model_->index(aFirst, 0), model_->index(aLast, 0));
  selection_->select(sel, aFlags | QItemSelectionModel::Rows);
}

void TGridTable::selectAll() {
  if (lineCount() > 0) selectLines(0, lineCount() - 1, QItemSelectionModel::ClearAndSelect);
}

void TGridTable::clearSelection() {
  if (selection_) selection_->clearSelection();
}

void TGridTable::moveTo(int aLine, Qt::KeyboardModifiers aMods, bool aClick) {
  if (!model_ || lineCount() == 0) return;
  aLine = std::clamp(aLine, 0, lineCount() - 1);
  const QModelIndex idx = model_->index(aLine, 0);
  // Lines may have been removed since the anchor was set; an anchor beyond the end is passed over
  // and the move is treated like one without Shift.
  if ((aMods & Qt::ShiftModifier) && anchor_ >= 0 && anchor_ < lineCount()) {
    selection_->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    selectLines(anchor_, aLine, QItemSelectionModel::ClearAndSelect);
  } else if ((aMods & Qt::ControlModifier) && aClick) {
    selection_->setCurrentIndex(idx, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    anchor_ = aLine;
  } else if (aMods & Qt::ControlModifier) {
    selection_->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);  // Ctrl+arrows move the focus only
  } else {
    selection_->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    anchor_ = aLine;
  }
  scrollTo(idx);
}

void TGridTable::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  const int line = lineAt(e->position().toPoint().y());
  // Without a model there are no lines either, so selection_ exists from here on.
  if (line < 0) return;
  if (e->button() == Qt::LeftButton) {
    moveTo(line, e->modifiers(), true);
    // A drag extends from the anchor and replaces the selection, which would undo what Ctrl+click
    // has just toggled; Ctrl therefore starts none.
    dragging_ = !(e->modifiers() & Qt::ControlModifier);
  } else if (e->button() == Qt::RightButton && !selection_->isRowSelected(line, QModelIndex())) {
    // The popup menu acts on the line under the mouse when it is not selected.
    moveTo(line, Qt::NoModifier, true);
  }
}

void TGridTable::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  const int y = e->position().toPoint().y();
  int line;
  if (y < 0) {
    // Outside the viewport the target is the line just out of sight, so scrollTo moves the list by
    // one line for each mouse event.
    line = std::max(0, topLine() - 1);
  } else if (y >= viewport()->height()) {
    line = std::min(lineCount() - 1, topLine() + visibleLines());
  } else {
    line = lineAt(y);
    if (line < 0) line = lineCount() - 1;
  }
  moveTo(line, Qt::ShiftModifier, false);
}

void TGridTable::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TGridTable::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    if (OnCopy) OnCopy();
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    if (OnSelectAll) OnSelectAll();
    return;
  }
  // With no focused line, the line above the first in sight stands in for it, so Down goes to the
  // top line.
  const int cur = currentIndex().isValid() ? currentIndex().row() : topLine() - 1;
  // One line less than a page, so a line of the old page stays in sight.
  const int page = std::max(1, visibleLines() - 1);
  int to;
  switch (e->key()) {
    case Qt::Key_Up: to = cur - 1; break;
    case Qt::Key_Down: to = cur + 1; break;
    case Qt::Key_PageUp: to = cur - page; break;
    case Qt::Key_PageDown: to = cur + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = lineCount() - 1; break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      horizontalScrollBar()->triggerAction(e->key() == Qt::Key_Left ? QAbstractSlider::SliderSingleStepSub
                                                                    : QAbstractSlider::SliderSingleStepAdd);
      return;
    default: QAbstractScrollArea::keyPressEvent(e); return;
  }
  // The anchor has to be set before the move, so that the range starts at the line being left.
  if (anchor_ < 0 && (e->modifiers() & Qt::ShiftModifier)) anchor_ = std::max(cur, 0);
  moveTo(to, e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier), false);
}

}  // namespace qor::ui
