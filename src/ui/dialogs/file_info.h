// "Set file info": the header of the active document's file, with the device name
// and, per channel, the name, unit, colour, line width, visibility, vertical axis
// and limits editable. Edits are made on clones of the channels; OK stores them in
// the file's header (crash-safe, TRecFile::StoreDescriptions) and in the open
// document, and refreshes every view. A file that is being recorded is shown but
// not edited (doc/file_info_edit.h says why).
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "doc/qor_cfg.h"
#include "record/rec_chan.h"
#include "ui/dialogs/doc_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace qor::ui {

class TFileInfo : public TDocDialog {
  Q_OBJECT
 public:
  explicit TFileInfo(QWidget* parent = nullptr);
  TFileInfo(TRecDocMgr* aDoc, QWidget* parent);
  ~TFileInfo() override;

  void DoDocChanged() override;
  // Shows channel aIdx of the clones (FIdx := aIdx).
  void ShowChanInfo(const TRecChan& aChan, int aIdx);
  // Checks the channel fields and writes them into the clone of the shown channel;
  // false (with the message shown and the field focused) when a field is refused.
  bool SaveChanInfo();
  int Index() const { return FIdx; }
  const TRecChan* Clone(int i) const { return FChanInfos.at(static_cast<size_t>(i)).get(); }
  // True when the file is shown but cannot be edited (it is being recorded).
  bool ReadOnly() const { return !FBlocked.empty(); }
  // Asked for a new colour when the colour box is clicked (the system dialog by default).
  std::function<TColor(TColor)> PickColorFn;

  // Refuses a file without a column or a row ("Empty data file!") instead of showing.
  int exec() override;

 public slots:
  void accept() override;

 private:
  void Build();
  void PrevClick();
  void NextClick();
  void ColorClick();
  void ShowColor();
  bool EmptyFile() const;

  std::vector<std::unique_ptr<TRecChan>> FChanInfos;
  int FIdx = 0;
  TColor FColor = 0;
  std::string FBlocked;
  std::array<QString, 10> FShownLimits;

  QLabel* cFileName = nullptr;
  QLabel* cProductName = nullptr;
  QLineEdit* cUnitName = nullptr;
  QLabel* cUnitType = nullptr;
  QLabel* cChanCount = nullptr;
  QLabel* cRecordTime = nullptr;
  QLabel* cRecInterval = nullptr;
  QLabel* cNote = nullptr;
  QGroupBox* cChanGroup = nullptr;
  QComboBox* cTagName = nullptr;
  QLineEdit* cUnit = nullptr;
  QLabel* cSignal = nullptr;
  QComboBox* cAxis = nullptr;
  QCheckBox* cVisible = nullptr;
  QToolButton* cColor = nullptr;
  QComboBox* cLineWidth = nullptr;
  std::array<QLineEdit*, 10> cLimits{};
  std::array<QLabel*, 10> cLimitLabels{};
  QPushButton* cPrev = nullptr;
  QPushButton* cNext = nullptr;
  QPushButton* cOK = nullptr;
  QPushButton* cCancel = nullptr;
};

}  // namespace qor::ui
