// The series list box: one line per series of a chart, with the series colour and
// an on/off check box that switches the series.
#pragma once

#include <QListWidget>
#include <functional>

namespace qor::ui {

class TChart;
class TChartSeries;

class TChartListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TChartListBox(QWidget* parent = nullptr);

  // Binds the box to a chart (null unbinds) and lists its series.
  void SetChart(TChart* chart);
  TChart* Chart() const { return chart_; }
  void SetLineHeight(int pixels);
  // Re-reads titles, colours and check states from the chart.
  void Refresh();

  // After the user switched a series on or off; the handler may switch it back.
  std::function<void(TChartSeries*)> OnChangeActive;

 private:
  void ItemChanged(QListWidgetItem* item);

  TChart* chart_ = nullptr;
  QMetaObject::Connection changed_, destroyed_;
  int lineHeight_ = 24;
  bool refreshing_ = false;
};

}  // namespace qor::ui
