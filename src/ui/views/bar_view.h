// The bar view: one vertical bar gauge per channel of an online document, following
// its live rows, in a grid that adapts to the window.
#pragma once

#include <vector>

class QPagedPaintDevice;

#include "ui/views/chan_box.h"
#include "ui/views/view_form.h"

namespace qor::ui {

class TBarView : public TViewForm {
  Q_OBJECT
 public:
  static constexpr int kCellW = 196;
  static constexpr int kCellH = 294;

  explicit TBarView(TRecDocMgr* aDocMgr);
  ~TBarView() override;

  // The bars again, one per channel of the record file.
  void UpdateView() override;
  // Each bar takes its channel's point of the row; bars are made first when there
  // are none (or the file's channels changed).
  void WriteRow(int aRow, const TDataBlock& aData) override;
  // 69 (the device goes offline): the bars are freed.
  void ExecEvt(int aEvt) override;
  // A picture of the bars on the clipboard.
  void Copy() override;
  // The bars' picture on a landscape page: on the default printer, or in a preview.
  void Print(bool aPreview) override;
  // The bars' picture, as large as the page allows; false when there are no bars.
  bool PrintTo(QPagedPaintDevice& aDevice);

  // For tests.
  int ChanNum() const { return FChanNum; }
  TChanBarBox* Bar(int i) const { return FBars.at(static_cast<size_t>(i)); }
  TChanBoxStyle& Style() { return FStyle; }
  TBoxScroll* ScrollBox() const { return ScrollBox1; }

 private:
  void FreeBars();
  void MakeBars(int aCount);
  // Whether the bars still show the file's channels, one each in order.
  bool BarsMatchFile() const;
  void LayoutBars();

  int FChanNum = 0;
  TChanBoxStyle FStyle;
  std::vector<TChanBarBox*> FBars;
  TBoxScroll* ScrollBox1 = nullptr;
};

}  // namespace qor::ui
