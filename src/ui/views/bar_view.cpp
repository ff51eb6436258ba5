/*
 * Shows the channels of a document's record file as a grid of bar boxes inside a scroll box.
 * UpdateView builds the bars anew from the file, WriteRow then feeds them values row by row, and
 * ExecEvt takes them away. FBars and FChanNum change together, as the loops index the one by the
 * other. Copying and printing both work from a picture grabbed of the scroll box's inner widget.
 */
#include "ui/views/bar_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_chan.h"
#include "record/rec_file.h"
#include "ui/commands.h"
#include "ui/icons.h"

namespace qor::ui {

TBarView::TBarView(TRecDocMgr* aDocMgr) : TViewForm(aDocMgr, "TBarView") {
  SetName("BarView");
  SetFormCaption(N_("Bar View"));
  setWindowIcon(CommandIcon(TCmd::ViewBar));
  FKind = cvkChBar;
  ScrollBox1 = new TBoxScroll(this, kCellW, kCellH, false);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->OnResized = [this] { LayoutBars(); };
  setWidget(ScrollBox1);
}

TBarView::~TBarView() = default;

// The members are emptied before the first delete, so a layout or row that arrives during the
// deletion finds no bars instead of freed ones.
void TBarView::FreeBars() {
  FChanNum = 0;
  std::vector<TChanBarBox*> bars;
  bars.swap(FBars);
  for (TChanBarBox* b : bars) delete b;
}

void TBarView::MakeBars(int aCount) {
  FreeBars();
  TRecFile* file = FDocMgr ? FDocMgr->Data() : nullptr;
  if (!file) return;
  // More bars than the file has channels would ask GetRecChan for a missing index: 8 wanted with 6
  // channels gives 6.
  aCount = std::min(aCount, file->ChanCount());
  const TRecDevice* dev = FDocMgr->Device();
  const TColor back = dev ? dev->BackColor() : clSilver;
  FChanNum = std::max(0, aCount);
  FBars.reserve(static_cast<size_t>(FChanNum));
  for (int i = 0; i < FChanNum; ++i) {
    auto* bar = new TChanBarBox(ScrollBox1->Inner(), &FStyle);
    bar->setObjectName(QString("Bar%1").arg(i));
    bar->SetChan(file->GetRecChan(i));
    bar->SetDoc(FDocMgr);
    bar->SetBackColor(back);
    FBars.push_back(bar);
  }
  LayoutBars();
  // Qt keeps a child widget hidden when it is added to a parent already on screen, so each bar is
  // shown explicitly.
  for (TChanBarBox* b : FBars) b->show();
  update();
}

// Compares channel pointers, not names or settings, so a rebuilt channel list counts as changed
// even when it looks the same.
bool TBarView::BarsMatchFile() const {
  const TRecFile* file = FDocMgr ? FDocMgr->Data() : nullptr;
  if (!file || FChanNum != file->ColCount()) return false;
  for (int i = 0; i < FChanNum; ++i)
    if (FBars[static_cast<size_t>(i)]->Chan() != file->GetRecChan(i)) return false;
  return true;
}

void TBarView::LayoutBars() { ScrollBox1->Layout(std::vector<TChanBox*>(FBars.begin(), FBars.end())); }

void TBarView::UpdateView() {
  TRecFile* file = FDocMgr ? FDocMgr->Data() : nullptr;
  MakeBars(file ? file->ColCount() : 0);
  // A recording shows its last values at once rather than blank bars until the
  // next row comes.
  if (file && FDocMgr->IsReal() && file->RowCount() > 0)
    for (TChanBarBox* b : FBars) b->SetValue(b->Chan()->Value());
}

void TBarView::WriteRow(int aRow, const TDataBlock& aData) {
  // New bars when there are none yet, and when the file's channels were made anew
  // (a recorder of another layout): a bar never holds a channel that is gone.
  if ((FChanNum == 0 && aRow > 0) || (FChanNum > 0 && !BarsMatchFile())) {
    TRecFile* file = FDocMgr ? FDocMgr->Data() : nullptr;
    MakeBars(file ? file->ColCount() : 0);
  }
  const TChRow* row = aData.ChRow(0);
  // With no bars, as on row 0 of an empty view, n is 0 and the row is not read.
  const int n = std::min(FChanNum, aData.ColCount());
  for (int i = 0; i < n; ++i) FBars[static_cast<size_t>(i)]->SetValue(row->cp[i]);
}

void TBarView::ExecEvt(int aEvt) {
  if (aEvt != 69) return;
  try {
    FreeBars();
  } catch (const std::exception& e) {
    ViewLog(29492, e.what(), lkError);
  }
}

void TBarView::Copy() { QGuiApplication::clipboard()->setPixmap(ScrollBox1->Inner()->grab()); }

bool TBarView::PrintTo(QPagedPaintDevice& aDevice) {
  if (FBars.empty()) return false;
  const QPixmap picture = ScrollBox1->Inner()->grab();
  QPainter p;
  if (!p.begin(&aDevice)) return false;
  const QRect page = p.viewport();
  // The tighter side sets the scale: 400 x 200 on a 2000 x 1500 page grows 5 times to 2000 x 1000,
  // leaving the bottom 500 blank.
  const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
  p.drawPixmap(QRect(page.topLeft(), size), picture);
  return p.end();
}

void TBarView::Print(bool aPreview) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  if (aPreview) {
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(windowTitle());
    // The preview emits this each time it needs its pages, so every repaint grabs the bars afresh.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) { PrintTo(*target); });
    dialog.exec();
  } else if (printer.printerName().isEmpty()) {
    AppMessageBox(TranslateText("No printer is installed."), mbOK | mbIconWarning);
  } else {
    PrintTo(printer);
  }
}

}  // namespace qor::ui
