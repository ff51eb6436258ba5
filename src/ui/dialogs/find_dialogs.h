// "Find" (with Find Next, F3) and "Find & Replace" of a document. The find dialog is
// one per document, kept by the document, so a search continues where it stopped;
// the search and the replacement are the core's (doc/find_replace.h).
#pragma once

#include "doc/find_replace.h"
#include "ui/dialogs/doc_dialog.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace qor::ui {

class TFindSet : public TDocDialog {
  Q_OBJECT
 public:
  explicit TFindSet(TRecDocMgr* aDoc, QWidget* parent = nullptr);

  // Every showing starts afresh: the channel list refilled, no search in progress.
  void DoDocChanged() override;
  // Reads the inputs; false (after its message) when one is refused.
  bool InitFind();
  // A search is in progress and can go on (Find Next is enabled).
  bool CanNext() const;
  // Searches on from the row after the last match: the view moves to the next
  // match, or "Not found data!" is shown.
  void FindNext();
  const TFindState& State() const { return FState; }

 protected:
  void showEvent(QShowEvent* event) override;
  QWidget* FieldControl(TInputField aField) const override;

 private:
  void FindClick();
  void InputChanged();

  TFindState FState;
  bool FFilling = false;
  QLineEdit* cValue = nullptr;
  QLineEdit* cTol = nullptr;
  QComboBox* cChan = nullptr;
  QRadioButton* cFromStart = nullptr;
  QRadioButton* cFromEnd = nullptr;
  QRadioButton* cFromCurrent = nullptr;
  QRadioButton* cDown = nullptr;
  QRadioButton* cUp = nullptr;
};

// The document's find dialog (created on first use) and whether it can search on.
TFindSet* DocFindSet(TRecDocMgr* aDoc);
bool FindCanNext(const TRecDocMgr* aDoc);
// Makes the documents create their find dialogs of this class.
void RegisterFindSet();

class TReplaceSet : public TDocDialog {
  Q_OBJECT
 public:
  explicit TReplaceSet(QWidget* parent = nullptr);
  void DoDocChanged() override;
  // Overwrites the values beyond aValue of channel aChan from aX1 to aX2, refreshes
  // every view of the document and reports the count. The number of rows written.
  int Replace(int aChan, TDateTime aX1, TDateTime aX2, double aValue, bool aLo);

 protected:
  void showEvent(QShowEvent* event) override;
  QWidget* FieldControl(TInputField aField) const override;

 private:
  void ReplaceClick();

  QComboBox* cChan = nullptr;
  QLineEdit* cValue = nullptr;
  QRadioButton* cHigh = nullptr;
  QRadioButton* cLow = nullptr;
};

}  // namespace qor::ui
