/*
 * Keeps one checkable row per series, matched by index, in step with the bound chart. The chart's
 * SeriesChanged signal runs Refresh, which copies titles, colours and check states into the rows.
 * A user's click comes back through ItemChanged, which switches the series. Both paths raise
 * itemChanged, so refreshing_ tells the box's own writes from the user's.
 */
#include "ui/chart/chart_list_box.h"

#include <QPainter>
#include <QPixmap>

#include "ui/chart/chart.h"

namespace qor::ui {

namespace {

QIcon ColorIcon(const QColor& color) {
  QPixmap pm(TChart::kLegendSymbol, TChart::kLegendSymbol);
  pm.fill(color);
  QPainter p(&pm);
  // A one-pixel outline reaches one pixel beyond the rectangle's size, so the shrunken rectangle
  // keeps the right and bottom edges inside the pixmap.
  p.setPen(Qt::black);
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  return QIcon(pm);
}

}  // namespace

TChartListBox::TChartListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::NoSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemChanged, this, &TChartListBox::ItemChanged);
}

void TChartListBox::SetChart(TChart* chart) {
  disconnect(changed_);
  disconnect(destroyed_);
  chart_ = chart;
  if (chart_) {
    changed_ = connect(chart_, &TChart::SeriesChanged, this, &TChartListBox::Refresh);
    // A chart destroyed before the box leaves it unbound.
    destroyed_ = connect(chart_, &QObject::destroyed, this, [this] {
      // Cleared first, so that Refresh counts no series and removes the rows without touching the
      // dying chart.
      chart_ = nullptr;
      Refresh();
    });
  }
  Refresh();
}

void TChartListBox::SetLineHeight(int pixels) {
  lineHeight_ = std::max(1, pixels);
  for (int i = 0; i < count(); ++i) item(i)->setSizeHint(QSize(0, lineHeight_));
}

void TChartListBox::Refresh() {
  refreshing_ = true;
  const int n = chart_ ? chart_->SeriesCount() : 0;
  while (count() > n) delete takeItem(count() - 1);
  while (count() < n) {
    auto* it = new QListWidgetItem(this);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
    it->setSizeHint(QSize(0, lineHeight_));
  }
  for (int i = 0; i < n; ++i) {
    TChartSeries* s = chart_->Series(i);
    QListWidgetItem* it = item(i);
    if (it->text() != s->Title()) it->setText(s->Title());
    const QColor c = s->Color();
    // UserRole holds the colour the icon was painted with; a new row has none, so its icon is
    // built on the first pass.
    if (it->data(Qt::UserRole).value<QColor>() != c) {
      it->setData(Qt::UserRole, c);
      it->setIcon(ColorIcon(c));
    }
    const Qt::CheckState state = s->Active() ? Qt::Checked : Qt::Unchecked;
    if (it->checkState() != state) it->setCheckState(state);
  }
  refreshing_ = false;
}

void TChartListBox::ItemChanged(QListWidgetItem* item) {
  if (refreshing_ || !chart_) return;
  const int i = row(item);
  if (i < 0 || i >= chart_->SeriesCount()) return;
  TChartSeries* s = chart_->Series(i);
  const bool on = item->checkState() == Qt::Checked;
  if (s->Active() == on) return;
  s->SetActive(on);
  if (OnChangeActive) OnChangeActive(s);
  // The handler may have switched the series back, so the check box is read again.
  Refresh();
}

}  // namespace qor::ui
