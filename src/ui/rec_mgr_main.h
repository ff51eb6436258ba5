// The main window: a multiple-document frame with the status bar, the caption and
// the start-up and shutdown steps that belong to the window.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <array>
#include <string>
#include <vector>

class QMdiArea;
class QMenu;

namespace qor::ui {

class TRecMgrMain : public QMainWindow {
  Q_OBJECT
 public:
  // `firstArg` is the first command-line argument ("" when none).
  explicit TRecMgrMain(QString firstArg, QWidget* parent = nullptr);
  ~TRecMgrMain() override;

  // Shows `text` in the last status panel and logs it.
  void Notify(const QString& text);
  // Fills the document panels and the caption.
  void ShowDocStatus();
  // Re-applies every translated and computed text (after creation and after each
  // language switch).
  void RefreshTexts();
  // Closes the window without the online question: SIGTERM, SIGINT.
  void CloseBySignal();
  // The shutdown steps after the window has closed: tree saved when modified,
  // 500 ms of message processing, tree freed, "main destroy" logged.
  void Shutdown();

  QMdiArea* MdiArea() const { return mdi_; }
  QString StatusText(int panel) const { return panels_.at(static_cast<size_t>(panel))->text(); }
  static QString ProgramCaption();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // An action whose caption is retranslated from its English source text.
  QAction* MakeAction(QMenu* menu, const char* source);
  QMenu* MakeMenu(QMenu* parent, const char* source);
  void BuildMenus();
  void FirstShow();
  void HandleCommandLine();
  void LayoutLabels();
  bool IsOnline() const;

  QString firstArg_;
  QMdiArea* mdi_ = nullptr;
  std::array<QLabel*, 6> panels_{};
  QLabel* bigBack_ = nullptr;
  QLabel* bigFront_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QAction* chineseAction_ = nullptr;
  QAction* englishAction_ = nullptr;
  std::vector<std::pair<QObject*, std::string>> translated_;
  bool shown_ = false;
  bool closingBySignal_ = false;
  int languageListener_ = 0;
};

}  // namespace qor::ui
