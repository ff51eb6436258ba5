// The line list of the grid view: a scroll area that draws the lines of a table
// model in sight and nothing else. Qt's own table view keeps a size entry per line
// in its vertical header (80 MB for 10 million lines, rebuilt on every reset); this
// one keeps none: every line is as high as the font, the scroll bar counts lines,
// and the selection is a list of line ranges (QItemSelectionModel). Columns come
// from a horizontal QHeaderView over the same model, resizable by the user.
// Selection follows the usual rules: a click selects one line, Ctrl+click toggles
// one, Shift+click and Shift+arrows extend from the anchor, dragging extends.
#pragma once

#include <QAbstractScrollArea>
#include <QItemSelectionModel>
#include <functional>

class QAbstractItemModel;
class QHeaderView;

namespace qor::ui {

class TGridTable : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum TScrollHint { EnsureVisible, PositionAtCenter, PositionAtBottom };

  explicit TGridTable(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* aModel);
  QAbstractItemModel* model() const { return model_; }
  QItemSelectionModel* selectionModel() const { return selection_; }
  QHeaderView* horizontalHeader() const { return header_; }

  int lineHeight() const { return lineHeight_; }
  int lineCount() const;
  // The focused line's first cell, invalid when none.
  QModelIndex currentIndex() const;
  // The cell under a point of the viewport, invalid outside the lines.
  QModelIndex indexAt(const QPoint& aPos) const;
  // The first line in sight.
  int topLine() const;
  void scrollTo(const QModelIndex& aIndex, TScrollHint aHint = EnsureVisible);
  void selectAll();
  void clearSelection();

  // Ctrl+C and Ctrl+A pressed in the list.
  std::function<void()> OnCopy;
  std::function<void()> OnSelectAll;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  int visibleLines() const;
  int lineAt(int y) const;
  void updateGeometries();
  // Moves the focus to aLine: alone selected, toggled, or the range from the anchor.
  void moveTo(int aLine, Qt::KeyboardModifiers aMods, bool aClick);
  void selectLines(int aFirst, int aLast, QItemSelectionModel::SelectionFlags aFlags);

  QAbstractItemModel* model_ = nullptr;
  QItemSelectionModel* selection_ = nullptr;
  QHeaderView* header_ = nullptr;
  int lineHeight_ = 20;
  int anchor_ = -1;
  bool dragging_ = false;
};

}  // namespace qor::ui
