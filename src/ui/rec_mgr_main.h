// The main window: a multiple-document frame with the status bar, the caption and
// the start-up and shutdown steps that belong to the window.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "doc/main_frame.h"
#include "ui/commands.h"
#include "ui/views/view_host.h"

namespace qor {
class TRecDocMgr;
class TRecDevice;
class TRecNode;
class TRecTree;
}  // namespace qor

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace qor::ui {

class TDevTreeForm;
class TDigitView;
class TRecComm;
class TTrendView;
class TViewForm;

class TRecMgrMain : public QMainWindow, public IMainFrame, public IViewHost {
  Q_OBJECT
 public:
  // `firstArg` is the first command-line argument ("" when none).
  explicit TRecMgrMain(QString firstArg, QWidget* parent = nullptr);
  ~TRecMgrMain() override;
  // The main window while it exists (the frame's own code; views reach it as their
  // IViewHost).
  static TRecMgrMain* Instance();

  // The main frame of the documents.
  TRecDocMgr* ActiveDoc() const override { return activeDoc_; }
  void SetActiveDoc(TRecDocMgr* aDoc) override;
  void UpdateActions() override { Update_Actions(); }
  void UpdateDocStatus() override { ShowDocStatus(); }
  void ShowNotice(const std::string& aText) override;
  void ReopenDoc(TRecDocMgr* aDoc) override;

  // Opens a history file as a document shown in its trend view, or brings the
  // file's open document to the front; a missing file is ignored.
  void OpenHistoryFile(const QString& aFileName);
  // The active child window when it is a document view, and when it is a trend view.
  TViewForm* ActiveView() const;
  TTrendView* ActiveTrend() const;

  // Shows `text` in the last status panel and logs it.
  void Notify(const QString& text);
  // Fills the document panels and the caption.
  void ShowDocStatus();
  // The overview build's progress of a document in the notice panel; cleared when
  // it finishes or its document is gone.
  void OverviewProgress(TRecDocMgr* aDoc, int aCode, int aValue);
  // Re-applies every translated and computed text (after creation and after each
  // language switch).
  void RefreshTexts();
  // Closes the window without the online question: SIGTERM, SIGINT.
  void CloseBySignal();
  // The shutdown steps after the window has closed: tree saved when modified,
  // 500 ms of message processing, tree freed, "main destroy" logged.
  void Shutdown();
  // The digit view of multi-device operation renews its boxes (UpdateAllViews).
  void RefreshDigitView() override;

  // Applies every enabling, visibility and check rule of the command set; also run
  // whenever the GUI goes idle.
  void Update_Actions();
  // The state the rules read, taken from the documents, the views and the tree.
  TCmdState GatherCmdState() const;
  QAction* Action(TCmd cmd) const override { return actions_[static_cast<size_t>(cmd)]; }
  // Whether the command's effect exists in this build (its dialog or view does).
  bool HasEffect(TCmd cmd) const;
  // A modal dialog centred on the main window, freed when it closes.
  template <class TDialog>
  int ShowModalDialog() {
    TDialog dlg(this);
    return ExecCentred(dlg);
  }
  int ExecCentred(QDialog& dlg) override;
  QWidget* HostWindow() override { return this; }
  // The event list window: Event View shows and hides it, RecSim and "-s" place it.
  void SetEventWindow(QWidget* window);
  // The run-mode switch of the Run Mode menu.
  void SetRunMode(bool multiDevice);

  // The process's device tree and, in single-device operation, its one device.
  TRecTree* DeviceTree() const { return tree_.get(); }
  TRecDevice* SingleDevice() const { return singleDevice_; }
  // The tree panel of multi-device operation (none in single-device operation).
  TDevTreeForm* TreeForm() const { return treeForm_; }
  bool IsOnline() const;
  // Online start and stop: every port of the tree opened or closed.
  void OnlineStart();
  void OnlineStop();
  // The digit view of multi-device operation while recording (else none); Digit
  // View shows it as a maximised child window in front.
  TDigitView* DigitView() const;
  void ShowDigitView();
  // Window > Cascade: every window that is not minimised, stepped from the top left,
  // each at least kCascadeMinWidth x kCascadeMinHeight or two thirds of the area.
  void CascadeSubWindows();
  static constexpr int kCascadeMinWidth = 640;
  static constexpr int kCascadeMinHeight = 420;

  // File menu: the recent files (rebuilt each time the menu opens); choosing one
  // opens it, or takes a file that is gone off the list with a message.
  void FillRecentFiles();
  void OpenRecentFile(const QString& aFileName);
  // Whether the window took the geometry of the last session (else it starts
  // maximised).
  bool GeometryRestored() const { return geometryRestored_; }
  // The history windows, their time windows and the main window's geometry kept for
  // the next start (ExeSet/RestoreSession on); real-data documents are not kept.
  void SaveSession();

  QMdiArea* MdiArea() const { return mdi_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QString StatusText(int panel) const { return panels_.at(static_cast<size_t>(panel))->text(); }
  static QString ProgramCaption();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // History files dropped on the window are opened as by File > Open.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QMenu* MakeMenu(QMenu* parent, const char* source);
  void AddCommand(QMenu* menu, TCmd cmd);
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BindEffects();
  void RetranslateActions();
  void FillWindowMenu();
  // A child window into the frame; its own keys give way to the frame's commands.
  void AddSubWindow(QMdiSubWindow* window);
  void TileSubWindows(bool horizontally);
  void ArrangeMinimized();
  void OpenHelp();
  void PlaceEventWindow();
  void FirstShow();
  // The MDI area's active window changed (none when the last one closed).
  void SubWindowActivated(QMdiSubWindow* window);
  void HandleCommandLine();
  // The last session's geometry (from the constructor) and its windows (after the
  // first show, before the command line's file).
  void RestoreGeometry();
  void RestoreViews();
  void LayoutLabels();
  // The tree's port and device classes for the run mode, the tree panel and tree
  // file of multi-device operation, the single device.
  void ConfigureDeviceTree();
  // The device tree file to save to.
  std::string TreeFile() const;
  void TreeFocusChanged(TRecNode* node);
  void FileOpenClick();
  void FileNewClick();
  // The single device's real-data document made active and shown in its trend view.
  void ShowLiveTrend();
  void FileSaveClick();
  void ShowActiveView(int aKind);
  void CloseAllViews();
  // The single device, the digit view, the tree panel and the tree freed, then every
  // view (with the history documents).
  void FreeTreeAndViews();
  // A new digit view as the tree's channel list window, and its end.
  void NewDigitView();
  void FreeDigitView();

  QString firstArg_;
  QMdiArea* mdi_ = nullptr;
  std::array<QLabel*, 6> panels_{};
  QLabel* bigBack_ = nullptr;
  QLabel* bigFront_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  std::array<QAction*, kCmdCount> actions_{};
  std::array<std::function<void()>, kCmdCount> effects_{};
  // The toolbar's Trend View button: visible only in multi-device operation while
  // the menu item always is.
  QAction* trendButton_ = nullptr;
  QMenu* curveMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  // The separator above Exit: the recent files go before it.
  QAction* recentAnchor_ = nullptr;
  std::vector<QAction*> recentActions_;
  bool geometryRestored_ = false;
  // While the last session's windows open, they do not reorder the recent files.
  bool restoring_ = false;
  std::vector<QAction*> windowListActions_;
  std::vector<std::pair<QMenu*, const char*>> menus_;
  TRecDocMgr* activeDoc_ = nullptr;
  // The document whose overview build the notice panel shows, its row count and the
  // text shown.
  TRecDocMgr* overviewDoc_ = nullptr;
  int overviewMax_ = 0;
  QString overviewText_;
  // A notice came during the build: the progress no longer takes the panel.
  bool overviewYields_ = false;
  std::unique_ptr<TRecTree> tree_;
  // The file the device tree was loaded from, and is saved to (DeviceTreeFile).
  std::string treeFile_;
  TRecDevice* singleDevice_ = nullptr;
  TDevTreeForm* treeForm_ = nullptr;
  TRecComm* commWindow_ = nullptr;
  QPointer<TDigitView> digitView_;
  // The event list window, once it exists: Event View and RecSim act on it.
  QPointer<QWidget> eventWindow_;
  bool recSimVisible_ = false;
  // "-s": the event list is placed again when the window's size changes, until shown.
  bool eventPlacePending_ = false;
  bool shown_ = false;
  bool destroying_ = false;
  bool closingBySignal_ = false;
  std::unique_ptr<TScriptedPrompts> quietPrompts_;
  int languageListener_ = 0;
};

}  // namespace qor::ui
