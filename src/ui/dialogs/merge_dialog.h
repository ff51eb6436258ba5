// "Merge History File": every history file of one kind in a folder joined into one
// new file (record/rec_file_merge.h). The merge runs in the dialog's own event
// handling: its progress callback keeps the window alive and its stop query
// answers the Cancel button. The new file is written under a temporary name and
// named only when complete.
#pragma once

#include "record/rec_file_merge.h"
#include "ui/dialogs/doc_dialog.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace qor::ui {

class TMergeFile : public TDocDialog {
  Q_OBJECT
 public:
  explicit TMergeFile(QWidget* parent = nullptr);

  // The file object of the open document with that file name, or nullptr.
  TRecFile* GetOpenedRecFile(const std::string& aFileName) const;
  bool Running() const { return FRunning; }
  TRecFile* Data() const { return FData; }
  const std::string& Ext() const { return FExt; }

 public slots:
  void reject() override;

 private:
  void SelDirClick();
  void TypeChanged();
  void RangeClicked();
  void MergeClick();

  TRecFile* FData = nullptr;
  TMergeRange FRange = mrAll;
  std::string FExt = ".UHD";
  bool FRunning = false;
  bool FCancel = false;

  QLineEdit* cSrcDir = nullptr;
  QPushButton* cSelDir = nullptr;
  QRadioButton* cMergeAll = nullptr;
  QRadioButton* cMergeBefore = nullptr;
  QRadioButton* cMergeAfter = nullptr;
  TTimePicker cRefer;
  QLineEdit* cDestFile = nullptr;
  QComboBox* cType = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* cMerge = nullptr;
  QPushButton* cCancel = nullptr;
};

}  // namespace qor::ui
