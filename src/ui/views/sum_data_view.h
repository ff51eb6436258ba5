// "Accumulation Report": the accumulation record an NHD file carries (a time stamp
// and up to 60 pairs of flow and heat totals), read-only, copied as text.
#pragma once

#include <QString>

#include "record/rec_types.h"
#include "ui/dialogs/doc_dialog.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qor::ui {

class TSumDataView : public TDocDialog {
  Q_OBJECT
 public:
  explicit TSumDataView(QWidget* parent = nullptr);
  TSumDataView(TRecDocMgr* aDoc, QWidget* parent);

  void DoDocChanged() override;
  // Fills the time label and the list from a copy of aData (at most its 60 entries).
  void ShowSumData(const TSumData& aData);
  // The table as the clipboard gets it: "index TAB flow TAB therm" lines joined
  // with CR LF, no header line.
  static QString SumDataText(const TSumData& aData);
  void CopyToClipboard(const TSumData& aData);

 private:
  void Build();

  QLabel* cTime = nullptr;
  QTreeWidget* cList = nullptr;
  QPushButton* cCopy = nullptr;
  QPushButton* cOK = nullptr;
};

}  // namespace qor::ui
