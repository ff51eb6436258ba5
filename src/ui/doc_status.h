// The texts of the main window's document status panels.
#pragma once

#include <QLabel>
#include <array>
#include <string>

#include "core/datetime.h"

namespace qor {
class TRecFile;
}

namespace qor::ui {

// "%dH%dM%dS" of the whole seconds from aStart to aEnd.
std::string FormatTotalTime(TDateTime aStart, TDateTime aEnd);

// Panels 0 to 4: the translated labels, each followed (with a file) by the product
// name, the channel count, the record range, the record interval and the total time.
std::array<std::string, 5> DocStatusTexts(const TRecFile* aFile);

// A status bar panel: at least aWidth pixels wide while the bar has room, narrower
// when it has not, its text then shortened with an ellipsis (the whole text in its
// tool tip) instead of running into the next panel.
class TStatusPanel : public QLabel {
  Q_OBJECT
 public:
  explicit TStatusPanel(int aWidth, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FWidth;
};

}  // namespace qor::ui
