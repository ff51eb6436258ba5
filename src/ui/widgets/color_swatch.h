// The colour controls of the dialogs: a button that shows a colour, and the system
// colour dialog.
#pragma once

#include <QPushButton>

#include "doc/qor_cfg.h"

namespace qor::ui {

// A button that shows a colour and lets the user pick another one.
class TColorSwatch : public QPushButton {
  Q_OBJECT
 public:
  explicit TColorSwatch(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor color_ = 0;
};

// The system colour dialog: the colour chosen, or aColor when cancelled.
TColor PickColor(TColor aColor, QWidget* parent = nullptr);

}  // namespace qor::ui
