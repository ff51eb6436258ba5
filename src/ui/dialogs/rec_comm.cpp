/*
 * Shows a device's progress in a small frameless window. Reports enter through the object made by
 * Receiver(), which passes them to OnProgress and OnHint; these set the bar and text and also show
 * or close the window. Cancel runs the other way, from the window to the device.
 */
#include "ui/dialogs/rec_comm.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/qor_device.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {

// The device may keep its receiver longer than the window lives. QPointer turns null when the
// window is destroyed, so late reports are dropped.
class TCommReceiver : public IDevProgress {
 public:
  explicit TCommReceiver(TRecComm* w) : w_(w) {}
  void OnProgress(int aMsg, int aVal) override {
    if (w_) w_->OnProgress(aMsg, aVal);
  }
  void OnHint(int aTryNum, const std::string& aText) override {
    if (w_) w_->OnHint(aTryNum, aText);
  }

 private:
  QPointer<TRecComm> w_;
};

}  // namespace

TRecComm::TRecComm(TQorDevice* aDevice, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), qor(aDevice) {
  setObjectName("TRecComm");
  setWindowTitle(Tr("Communication"));
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Raised);
  hint_ = new QLabel(frame);
  hint_->setMinimumWidth(320);
  bar_ = new QProgressBar(frame);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  QPushButton* cancel = Button(frame, N_("&Cancel"), "cCancel");
  connect(cancel, &QPushButton::clicked, this, &TRecComm::CancelClick);
  auto* box = new QVBoxLayout(frame);
  box->addWidget(hint_);
  box->addWidget(bar_);
  box->addWidget(cancel, 0, Qt::AlignHCenter);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  setWindowModality(Qt::ApplicationModal);
  adjustSize();
}

std::shared_ptr<IDevProgress> TRecComm::Receiver() { return std::make_shared<TCommReceiver>(this); }

void TRecComm::OnProgress(int aMsg, int aVal) {
  switch (aMsg) {
    // At least 1, because a range of 0 to 0 turns QProgressBar into a busy indicator.
    case pgMax: bar_->setMaximum(std::max(aVal, 1)); break;
    // QProgressBar ignores values outside its range, so they are clamped: with a maximum of 40, a
    // position of 55 shows 40.
    case pgPos: bar_->setValue(std::clamp(aVal, bar_->minimum(), bar_->maximum())); break;
    case pgShow:
      if (aVal == 1) {
        // Modal for the user, while the main thread goes on serving the acquisition.
        if (!isVisible()) {
          if (QWidget* p = parentWidget()) move(p->mapToGlobal(p->rect().center()) - rect().center());
          show();
        }
      } else if (isVisible()) {
        accept();
      }
      break;
    default: break;
  }
}

void TRecComm::OnHint(int aTryNum, const std::string& aText) {
  hint_->setStyleSheet(aTryNum < 2 ? "color: black;" : "color: red;");
  hint_->setText(ToQ(aText));
}

void TRecComm::CancelClick() {
  // The device is deactivated before the window closes; without a device, Cancel just closes.
  if (qor) qor->SetActive(false);
  reject();
}

}  // namespace qor::ui
