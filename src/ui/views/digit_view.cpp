/*
 * Shows the current values of sampling devices as boxes in a scroll area. Messages arrive through
 * NotifyDevice: 68 leads to AddDevBoxes, which builds the set of one device, and 51 to UpdateView,
 * which refreshes the texts and colours of the boxes already there. FBoxes is kept ordered by sort
 * id, and a change to it has to be followed by LayoutBoxes, which passes that order to the scroll
 * area.
 */
#include "ui/views/digit_view.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <algorithm>

#include "core/i18n.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_chan.h"
#include "record/rec_file.h"
#include "ui/commands.h"
#include "ui/icons.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {
// The sort key of a device's boxes: its port's place in the tree, its own place in
// the port, then the channel.
int DeviceKey(const TRecDevice* aDev) {
  const TRecNode* port = aDev->Parent();
  const int portIdx = port ? port->GetIndex() : 0;
  // Each device has 256 keys to itself. Port 1, device 2 gives 65536 + 512 = 66048, so its
  // channels have the keys 66048 to 66303. A negative index counts as 0.
  return std::max(0, portIdx) * 65536 + std::max(0, aDev->GetIndex()) * 256;
}
}  // namespace

TDigitView::TDigitView(QWidget* aParent) : QMdiSubWindow(aParent) {
  setObjectName("DigitView");
  setWindowIcon(CommandIcon(TCmd::ViewDigit));
  FStyle.SetPen(QPen(Qt::white));
  ScrollBox1 = new TBoxScroll(this, kCellW, kCellH, true);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->OnResized = [this] { LayoutBoxes(); };
  setWidget(ScrollBox1);
  Retranslate();
  languageListener_ = AddLanguageListener([this](const std::string&) {
    // Queued, so the title changes from the event loop and not inside the listener's call; Qt
    // drops the call if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { Retranslate(); }, Qt::QueuedConnection);
  });
}

TDigitView::~TDigitView() {
  RemoveLanguageListener(languageListener_);
  // The boxes leave their channels' events before the window goes.
  Reset();
  if (QMdiArea* area = mdiArea()) area->removeSubWindow(this);
}

void TDigitView::Retranslate() { setWindowTitle(Tr("Digit View")); }

void TDigitView::NotifyDevice(int aMsg, TRecDevice* aDev) {
  if (aMsg == 68) {
    auto* dev = dynamic_cast<TQorDevice*>(aDev);
    if (dev && dev->RealDoc()) AddDevBoxes(dev->RealDoc());
  } else if (aMsg == 51) {
    UpdateView();
  }
}

// Takes out the boxes with aKeyLo <= key < aKeyHi. The partition is stable, so the boxes that stay
// keep their sorted order.
void TDigitView::RemoveBoxes(int aKeyLo, int aKeyHi) {
  std::vector<TChanValBox*> gone;
  auto keep = std::stable_partition(FBoxes.begin(), FBoxes.end(),
                                    [&](TChanValBox* b) { return b->SortId() < aKeyLo || b->SortId() >= aKeyHi; });
  gone.assign(keep, FBoxes.end());
  FBoxes.erase(keep, FBoxes.end());
  for (TChanValBox* b : gone) delete b;
}

void TDigitView::AddDevBoxes(TRecDocMgr* aDocMgr) {
  TRecFile* file = aDocMgr ? aDocMgr->Data() : nullptr;
  TRecDevice* dev = aDocMgr ? aDocMgr->Device() : nullptr;
  if (!file || !dev) return;
  const int key = DeviceKey(dev);
  RemoveBoxes(key, key + 256);
  const QString devName = ToQ(dev->Name());
  const int n = std::min(file->ColCount(), file->ChanCount());
  for (int i = 0; i < n; ++i) {
    auto* box = new TChanValBox(ScrollBox1->Inner(), &FStyle);
    box->SetChan(file->GetRecChan(i));
    box->SetText(cbiDevice, devName);
    box->SetBackColor(dev->BackColor());
    box->SetDoc(aDocMgr);
    box->SetSortId(key + i);
    // Before the first box whose key is not below its own.
    auto at = std::find_if(FBoxes.begin(), FBoxes.end(), [&](TChanValBox* b) { return b->SortId() >= key + i; });
    FBoxes.insert(at, box);
    box->show();
  }
  LayoutBoxes();
  update();
}

void TDigitView::UpdateView() {
  for (TChanValBox* box : FBoxes) {
    // Chan() is used below only for a box whose channel still exists.
    if (!box->ChanAlive()) continue;
    const TRecDevice* dev = box->Doc()->Device();
    if (dev) {
      box->SetText(cbiDevice, ToQ(dev->Name()));
      box->SetBackColor(dev->BackColor());
    }
    box->SetText(cbiName, ToQ(box->Chan()->ChName()));
    box->SetText(cbiUnit, ToQ(box->Chan()->ChUnit()));
  }
}

void TDigitView::Reset() {
  std::vector<TChanValBox*> boxes;
  // The member list is empty before the first box is freed, so it never holds a freed pointer.
  boxes.swap(FBoxes);
  for (TChanValBox* b : boxes) delete b;
  LayoutBoxes();
}

void TDigitView::LayoutBoxes() {
  FBoxH = ScrollBox1->Layout(std::vector<TChanBox*>(FBoxes.begin(), FBoxes.end())).BoxH;
}

void TDigitView::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  if (QMdiArea* area = mdiArea()) area->removeSubWindow(this);
}

}  // namespace qor::ui
