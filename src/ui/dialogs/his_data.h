// "History Data": the history download dialog of single-device operation. It puts
// the device into history mode (through the download engine), lists the recorder's
// files, lets the user tick files, narrow each file's range and choose the names,
// then downloads the ticked files one after another, showing the acquisition's
// progress. Closing it gives the device its former progress window back.
#pragma once

#include <QDialog>
#include <memory>

#include "device/download.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qor {
class TQorDevice;
}

namespace qor::ui {

class THisData : public QDialog, public IHisDownloadView {
  Q_OBJECT
 public:
  explicit THisData(QWidget* parent = nullptr);
  ~THisData() override;

  // Takes the device: history mode, this dialog as its progress window, its port
  // opened. False (with the reason shown) when the port does not open.
  bool SetDevice(TQorDevice* aDevice);
  TQorDevice* Device() const { return FDevice; }
  THisDownload* Engine() const { return engine_.get(); }

  // The progress receiver's side (main thread).
  void OnProgress(int aMsg, int aVal) override;
  void OnHint(int aTryNum, const std::string& aText) override;
  void OnFileList() override;
  void OnFileStart(int aIndex, const std::string& aFileName) override;
  void OnFinished() override;
  void OnEnded() override;
  void OnError(const std::string& aText) override;

  // The buttons' actions (also for tests).
  void UpdateClick();
  void DownloadClick();
  void SelectAllClick();
  void RenameClick();
  void FolderClick();
  // Toggles the tick of row aRow (a double click).
  void ToggleRow(int aRow);

  QTreeWidget* FileList() const { return cList; }
  QProgressBar* Bar() const { return cBar; }
  QLabel* Hint() const { return cHint; }
  QWidget* BottomPanel() const { return pnlBottom; }
  QPushButton* DownloadButton() const { return btnDownload; }
  QPushButton* UpdateButton() const { return btnUpdate; }
  QPushButton* SelectAllButton() const { return btnSelectAll; }
  QPushButton* CloseButton() const { return btnClose; }
  QLineEdit* FolderEdit() const { return cFolder; }
  QDateEdit* StartDate() const { return cStartDate; }
  QTimeEdit* StartTime() const { return cStartTime; }
  QDateEdit* EndDate() const { return cEndDate; }
  QTimeEdit* EndTime() const { return cEndTime; }

 public slots:
  // "&Close" and the window's close button: while a download may run, asks whether
  // to stop it first.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  QSize sizeHint() const override { return QSize(860, 520); }

 private:
  void Retranslate();
  void FillList();
  void RowSelected();
  void ShowRow(int aRow);
  void StartChanged();
  void EndChanged();
  void SetEnabledAfterList();
  int SelectedRow() const;

  TQorDevice* FDevice = nullptr;
  std::unique_ptr<THisDownload> engine_;
  bool filling_ = false;
  bool shown_ = false;
  int languageListener_ = 0;

  QTreeWidget* cList;
  QWidget* pnlBottom;
  QLabel* lblStart;
  QLabel* lblEnd;
  QLabel* lblFolder;
  QDateEdit* cStartDate;
  QTimeEdit* cStartTime;
  QPushButton* btnToStart;
  QDateEdit* cEndDate;
  QTimeEdit* cEndTime;
  QPushButton* btnToEnd;
  QLineEdit* cFolder;
  QPushButton* btnFolder;
  QPushButton* btnRename;
  QProgressBar* cBar;
  QLabel* cHint;
  QPushButton* btnSelectAll;
  QPushButton* btnUpdate;
  QPushButton* btnDownload;
  QPushButton* btnClose;
};

}  // namespace qor::ui
