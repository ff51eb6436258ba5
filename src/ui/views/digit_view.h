// The digit view of multi-device operation: a large value box per channel of every
// sampling device, sorted by port, device and channel. The main window creates it
// when recording starts (it is then the device tree's channel list window, told
// when a device starts sampling) and frees it when recording stops; closing the
// window only hides it.
#pragma once

#include <vector>

#include <QMdiSubWindow>

#include "link/tree_view.h"
#include "ui/views/chan_box.h"

namespace qor {
class TRecDocMgr;
}

namespace qor::ui {

class TDigitView : public QMdiSubWindow, public IChListWindow {
  Q_OBJECT
 public:
  static constexpr int kCellW = 298;
  static constexpr int kCellH = 153;

  explicit TDigitView(QWidget* aParent = nullptr);
  ~TDigitView() override;

  // 68: the device started sampling, its boxes are added; 51: UpdateView.
  void NotifyDevice(int aMsg, TRecDevice* aDev) override;
  // A box per channel of the document's file, sorted in by port, device and
  // channel. A device that has boxes already (it started sampling again) gets a
  // new set in place of the old one.
  void AddDevBoxes(TRecDocMgr* aDocMgr);
  // Device names, channel names, units and colours again.
  void UpdateView();
  // Every box freed.
  void Reset();

  // For the main window and tests.
  const std::vector<TChanValBox*>& Boxes() const { return FBoxes; }
  int BoxH() const { return FBoxH; }
  TChanBoxStyle& Style() { return FStyle; }
  TBoxScroll* ScrollBox() const { return ScrollBox1; }

 protected:
  // Closing only hides the window and takes it out of the main window's children.
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayoutBoxes();
  void RemoveBoxes(int aKeyLo, int aKeyHi);
  void Retranslate();

  TChanBoxStyle FStyle;
  std::vector<TChanValBox*> FBoxes;
  int FBoxH = kCellH;
  TBoxScroll* ScrollBox1 = nullptr;
  int languageListener_ = 0;
};

}  // namespace qor::ui
