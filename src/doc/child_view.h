// The common base of the views of a document (trend, grid, polar, bar). The GUI's
// views derive from it; the main window, the data tools and the acquisition call
// them through these operations without knowing the view's kind.
#pragma once

#include <string>

#include "core/app_log.h"
#include "core/datetime.h"

namespace qor {

class TRecDocMgr;
class TDataBlock;

enum TChildViewKind : int { cvkTrend = 0, cvkGrid = 1, cvkPolar = 2, cvkChBar = 3, cvkUnknown = 4 };
constexpr int kChildViewKinds = 5;

class TChildView {
 public:
  // The view class's own construction sets FKind and builds its content.
  explicit TChildView(TRecDocMgr* aDocMgr);
  // Clears the view's slot in its document and lets an unused history document free
  // itself; a view therefore never outlives the slot that points at it.
  virtual ~TChildView();
  TChildView(const TChildView&) = delete;
  TChildView& operator=(const TChildView&) = delete;

  TRecDocMgr* DocMgr() const { return FDocMgr; }
  TChildViewKind Kind() const { return FKind; }
  int Interval() const { return FInterval; }
  // The grid view re-makes its lines for a new step.
  virtual void SetInterval(int aValue) { FInterval = aValue; }

  // The view's component name and caption (the window title).
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& aName) { FName = aName; }
  const std::string& Caption() const { return FCaption; }
  virtual void SetCaption(const std::string& aCaption) { FCaption = aCaption; }
  // Class name as written in log identifiers ("TTrendView"); set by the view class.
  const std::string& ClassName() const { return FClassName; }

  // The view operations, in their order, with the base behaviour.
  virtual int GetRow() { return 0; }
  virtual void SetRow(int aValue) { (void)aValue; }
  virtual void ExecEvt(int aEvt) { (void)aEvt; }
  virtual void WriteRow(int aRow, const TDataBlock& aData) {
    (void)aRow;
    (void)aData;
  }
  virtual void UpdateView() {}
  virtual void Copy() {}
  virtual void Print(bool aPreview) { (void)aPreview; }
  virtual void SetTimeRange(TDateTime aX1, TDateTime aX2) {
    (void)aX1;
    (void)aX2;
  }
  // The record file's whole time range in the base.
  virtual bool GetSelectRange(TDateTime& aX1, TDateTime& aX2);
  // Why SetRow(aRow) cannot show aRow (the view shows a part of the file without
  // it), or "" when it can.
  virtual std::string RowOutside(int aRow) {
    (void)aRow;
    return {};
  }

  // Makes the view the visible, topmost (maximised) child of the main window.
  virtual void BringToFront() {}
  // The view was activated: the main window's active document becomes its document.
  void Activated();

  // A log entry whose identifier is the class name, "." and the component name.
  void ViewLog(int aId, const std::string& aMsg, TLogKind aKind) const;

 protected:
  TRecDocMgr* FDocMgr;
  int FInterval = 1;
  TChildViewKind FKind = cvkUnknown;
  std::string FName;
  std::string FCaption;
  std::string FClassName = "TChildView";
};

}  // namespace qor
