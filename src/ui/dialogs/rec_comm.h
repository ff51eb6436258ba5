// "Communication": the small window a single-device live acquisition shows while it
// reads the recorder's unit information and channel descriptions; the device's
// progress receiver.
#pragma once

#include <QDialog>
#include <memory>

#include "device/progress.h"

class QLabel;
class QProgressBar;

namespace qor {
class TQorDevice;
}

namespace qor::ui {

class TRecComm : public QDialog {
  Q_OBJECT
 public:
  TRecComm(TQorDevice* aDevice, QWidget* parent);

  void OnProgress(int aMsg, int aVal);
  void OnHint(int aTryNum, const std::string& aText);
  // The receiver to hand to the device; it forwards to this window while it exists.
  std::shared_ptr<IDevProgress> Receiver();

  QProgressBar* Bar() const { return bar_; }
  QLabel* Hint() const { return hint_; }

 private:
  void CancelClick();

  TQorDevice* qor;
  QLabel* hint_;
  QProgressBar* bar_;
};

}  // namespace qor::ui
