// The small windows of the application shell: the application settings, the choice
// of the real-data file kind and the about box.
#pragma once

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace qor::ui {

// "Application Settings": data folder, record cache size, real-data size limit.
class TAppSet : public QDialog {
  Q_OBJECT
 public:
  explicit TAppSet(QWidget* parent = nullptr);

  QLineEdit* PathEdit() const { return cPath_; }
  QSpinBox* CacheSpin() const { return cCache_; }
  QSpinBox* SizeSpin() const { return cSize_; }
  // Stores the three settings; false (with a message) when the path is empty.
  bool Apply();

 private:
  void BrowseClick();
  QLineEdit* cPath_ = nullptr;
  QSpinBox* cCache_ = nullptr;
  QSpinBox* cSize_ = nullptr;
};

// "Select Save File Type": NHD (1) or UHD (2) for the real-data files of the next
// acquisition.
class TSelFileKind : public QDialog {
  Q_OBJECT
 public:
  explicit TSelFileKind(QWidget* parent = nullptr);
  int FileKind() const { return FFileKind; }
  // Shows the dialog modally; 1 or 2 when a kind was chosen, -1 otherwise.
  static int SelectSaveFileKind(QWidget* parent);

 private:
  int FFileKind = -1;
};

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace qor::ui
