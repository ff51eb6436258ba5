// The main window's life cycle: construction with its menus, toolbar and status
// bar, the command rules applied, the caption and status texts, the window's own
// events and the shutdown. The commands' effects are in rec_mgr_commands.cpp, the
// device tree and online state in rec_mgr_online.cpp.
#include "ui/rec_mgr_main.h"

#include <pthread.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "core/text.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "ui/app_info.h"
#include "ui/dialogs/find_dialogs.h"
#include "ui/dialogs/range_dialogs.h"
#include "ui/doc_status.h"
#include "ui/help.h"
#include "ui/icons.h"
#include "ui/platform/qt_prompts.h"
#include "ui/platform/qt_text.h"
#include "ui/views/bar_view.h"
#include "ui/views/dev_tree_form.h"
#include "ui/views/digit_view.h"
#include "ui/views/grid_view.h"
#include "ui/views/polar_view.h"
#include "ui/views/trend_view.h"
#include "ui/views/view_form.h"

namespace qor::ui {

namespace {
constexpr std::array<int, 6> kPanelWidths = {180, 100, 360, 120, 130, 120};
}  // namespace

TRecMgrMain* gMainWindow = nullptr;

TRecMgrMain* TRecMgrMain::Instance() { return gMainWindow; }

QString TRecMgrMain::ProgramCaption() { return QString("%1 %2").arg(Tr(kProgramTitle), kProgramVersion); }

TRecMgrMain::TRecMgrMain(QString firstArg, QWidget* parent)
    : QMainWindow(parent), firstArg_(std::move(firstArg)), tree_(std::make_unique<TRecTree>()) {
  setObjectName("TRecMgrMain");
  setWindowIcon(ProgramIcon());
  AppState().MultiDeviceMode = false;
  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);

  // The caption without the file name, large in the bottom-right corner, with a
  // white shadow one pixel right and down.
  QFont big("Tahoma");
  big.setPixelSize(48);
  bigBack_ = new QLabel(mdi_->viewport());
  bigFront_ = new QLabel(mdi_->viewport());
  for (QLabel* l : {bigBack_, bigFront_}) {
    l->setFont(big);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bigBack_->setStyleSheet("color: white; background: transparent;");
  bigFront_->setStyleSheet("color: navy; background: transparent;");
  mdi_->viewport()->installEventFilter(this);
  // F1 in a dialog or another window of the program opens the manual at its page.
  qApp->installEventFilter(this);

  for (size_t i = 0; i < panels_.size(); ++i) {
    // The panel's width while there is room; a narrow window shares what there is
    // in the same proportions and the texts are shortened.
    panels_[i] = new TStatusPanel(kPanelWidths[i], this);
    statusBar()->addWidget(panels_[i], kPanelWidths[i]);
  }
  RegisterViewClass(cvkTrend, [](TRecDocMgr* doc) { return new TTrendView(doc); });
  RegisterViewClass(cvkGrid, [](TRecDocMgr* doc) { return new TGridView(doc); });
  RegisterViewClass(cvkPolar, [](TRecDocMgr* doc) { return new TPolarView(doc); });
  RegisterViewClass(cvkChBar, [](TRecDocMgr* doc) { return new TBarView(doc); });
  // An overlong grid report is narrowed in the range dialog, for the report only.
  TGridView::SetRangeChooser([this](TGridView* v, TDateTime& lo, TDateTime& hi, int& step) {
    TRangeSet dlg(v->DocMgr(), v, this, false);
    if (ExecCentred(dlg) != QDialog::Accepted) return false;
    lo = dlg.Start();
    hi = dlg.End();
    step = dlg.Interval();
    return true;
  });
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BindEffects();
  gMainWindow = this;
  SetViewHost(this);
  SetMainFrame(this);
  // Views of documents are windows of this frame.
  // A document's overview reports its build here (a document closed while building
  // reports its end as it goes).
  SetOverviewNotify([this](TRecDocMgr* doc, int code, int value) { OverviewProgress(doc, code, value); });
  SetViewFactory([this](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
    TViewForm* view = CreateViewOfKind(doc, kind);
    if (view) AddSubWindow(view);
    return view;
  });
  connect(mdi_, &QMdiArea::subWindowActivated, this, &TRecMgrMain::SubWindowActivated);

  pthread_setname_np(pthread_self(), "QOR.Main");
  // The record cache size and the real-data limit are read once, here.
  ReadRecordLimits();
  setMinimumSize(700, 400);
  QMetaObject::invokeMethod(this, &TRecMgrMain::RefreshTexts, Qt::QueuedConnection);
  AppState().MultiDeviceMode = AppIni().ReadBool("ExeSet", "Mode", false);

  languageListener_ = AddLanguageListener([this](const std::string&) {
    QMetaObject::invokeMethod(this, &TRecMgrMain::RefreshTexts, Qt::QueuedConnection);
  });
  // The rules are re-applied each time the event loop has nothing left to do.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TRecMgrMain::Update_Actions);
  setAcceptDrops(true);
  RestoreGeometry();
  RefreshTexts();
}

TRecMgrMain::~TRecMgrMain() {
  RemoveLanguageListener(languageListener_);
  SetOverviewNotify(nullptr);
  TGridView::SetRangeChooser(nullptr);
  // Nothing re-applies the rules to a window on its way out.
  disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
  disconnect(mdi_, nullptr, this, nullptr);
  destroying_ = true;
  FreeTreeAndViews();
  SetViewFactory(nullptr);
  SetMainFrame(nullptr);
  if (quietPrompts_) SetUserPrompts(nullptr);
  SetViewHost(nullptr);
  gMainWindow = nullptr;
}

void TRecMgrMain::FreeTreeAndViews() {
  singleDevice_ = nullptr;
  // Devices free their real-data documents, then the history documents go with
  // their views; windows that show the tree go before it.
  FreeDigitView();
  delete treeForm_;
  treeForm_ = nullptr;
  tree_.reset();
  CloseAllViews();
}

void TRecMgrMain::CloseAllViews() {
  // Freeing one view can free its document and that document's other views.
  std::vector<QPointer<QMdiSubWindow>> windows;
  for (QMdiSubWindow* w : mdi_->subWindowList()) windows.emplace_back(w);
  for (auto& w : windows) delete w.data();
}

QMenu* TRecMgrMain::MakeMenu(QMenu* parent, const char* source) {
  QMenu* menu = parent ? parent->addMenu(Tr(source)) : menuBar()->addMenu(Tr(source));
  menus_.emplace_back(menu, source);
  return menu;
}

void TRecMgrMain::AddCommand(QMenu* menu, TCmd cmd) { menu->addAction(Action(cmd)); }

void TRecMgrMain::BuildActions() {
  for (size_t i = 0; i < kCmdCount; ++i) {
    const TCmdInfo& info = CommandInfo(static_cast<TCmd>(i));
    auto* a = new QAction(this);
    a->setObjectName(info.name);
    a->setIcon(CommandIcon(info.cmd));
    a->setCheckable(info.checkable);
    if (info.shortcut) a->setShortcut(QKeySequence(info.shortcut));
    actions_[i] = a;
    connect(a, &QAction::triggered, this, [this, i] {
      if (effects_[i]) effects_[i]();
      Update_Actions();
    });
  }
  // Exactly one run mode and one language are checked; the rules set which.
  for (auto group : {std::pair{TCmd::RunSingle, TCmd::RunMulti}, std::pair{TCmd::LangChinese, TCmd::LangEnglish}}) {
    auto* g = new QActionGroup(this);
    g->addAction(Action(group.first));
    g->addAction(Action(group.second));
  }
}

void TRecMgrMain::BuildMenus() {
  QMenu* file = MakeMenu(nullptr, N_("&File"));
  for (TCmd c : {TCmd::FileOpen, TCmd::FileNew, TCmd::FileHis, TCmd::FileSave, TCmd::FileMerge, TCmd::FileExport})
    AddCommand(file, c);
  file->addSeparator();
  for (TCmd c : {TCmd::FilePrint, TCmd::FilePreview}) AddCommand(file, c);
  file->addSeparator();
  AddCommand(file, TCmd::FileClose);
  // The language is chosen in the settings file; the submenu stays hidden while its
  // rules are still applied.
  languageMenu_ = MakeMenu(file, N_("Language"));
  AddCommand(languageMenu_, TCmd::LangChinese);
  AddCommand(languageMenu_, TCmd::LangEnglish);
  languageMenu_->menuAction()->setVisible(false);
  recentAnchor_ = file->addSeparator();
  AddCommand(file, TCmd::FileExit);
  fileMenu_ = file;
  connect(file, &QMenu::aboutToShow, this, &TRecMgrMain::FillRecentFiles);

  QMenu* edit = MakeMenu(nullptr, N_("&Edit"));
  for (TCmd c : {TCmd::EditCopy, TCmd::EditSelectAll}) AddCommand(edit, c);
  edit->addSeparator();
  for (TCmd c : {TCmd::EditFind, TCmd::EditFindNext, TCmd::EditReplace}) AddCommand(edit, c);
  edit->addSeparator();
  for (TCmd c : {TCmd::EditRangeSet, TCmd::EditGoto}) AddCommand(edit, c);

  QMenu* view = MakeMenu(nullptr, N_("&View"));
  for (TCmd c : {TCmd::ViewTrend, TCmd::ViewDataGrid, TCmd::ViewPolar, TCmd::ViewBar, TCmd::ViewDigit})
    AddCommand(view, c);
  view->addSeparator();
  for (TCmd c : {TCmd::ViewSumData, TCmd::ViewFileInfo}) AddCommand(view, c);
  view->addSeparator();
  for (TCmd c : {TCmd::ViewTooBar, TCmd::ViewStatusBar, TCmd::ViewEvent}) AddCommand(view, c);

  QMenu* online = MakeMenu(nullptr, N_("&Online"));
  for (TCmd c : {TCmd::OnlineStart, TCmd::OnlineStop}) AddCommand(online, c);
  online->addSeparator();
  AddCommand(online, TCmd::OnlineRoll);

  curveMenu_ = MakeMenu(nullptr, N_("&Curve"));
  AddCommand(curveMenu_, TCmd::CurveSetting);
  curveMenu_->addSeparator();
  for (TCmd c : {TCmd::CurveShowAll, TCmd::CurveHideAll}) AddCommand(curveMenu_, c);
  curveMenu_->addSeparator();
  for (TCmd c : {TCmd::CurvePriorX, TCmd::CurveNextX}) AddCommand(curveMenu_, c);

  QMenu* tool = MakeMenu(nullptr, N_("&Tool"));
  AddCommand(tool, TCmd::ToolStatData);
  AddCommand(tool, TCmd::ToolAlarmSummary);
  tool->addSeparator();
  for (TCmd c : {TCmd::ToolComSet, TCmd::ToolViewSet, TCmd::ToolAppSet}) AddCommand(tool, c);
  QMenu* runMode = MakeMenu(tool, N_("Run Mode"));
  for (TCmd c : {TCmd::RunSingle, TCmd::RunMulti}) AddCommand(runMode, c);
  AddCommand(tool, TCmd::RecSim);

  windowMenu_ = MakeMenu(nullptr, N_("&Window"));
  for (TCmd c : {TCmd::WindowCascade, TCmd::WindowTileHorz, TCmd::WindowTileVert, TCmd::WindowMinimizeAll,
                 TCmd::WindowArrangeAll})
    AddCommand(windowMenu_, c);
  connect(windowMenu_, &QMenu::aboutToShow, this, &TRecMgrMain::FillWindowMenu);

  QMenu* help = MakeMenu(nullptr, N_("&Help"));
  AddCommand(help, TCmd::HelpContent);
  help->addSeparator();
  AddCommand(help, TCmd::HelpAbout);
}

void TRecMgrMain::BuildToolBar() {
  toolBar_ = addToolBar("MainToolBar");
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setMovable(false);
  toolBar_->setIconSize(QSize(24, 24));
  for (TCmd c : ToolbarLayout()) {
    if (c == TCmd::Count) {
      toolBar_->addSeparator();
    } else if (c == TCmd::ViewTrend) {
      trendButton_ = new QAction(Action(c)->icon(), QString(), this);
      trendButton_->setObjectName("ViewTrendButton");
      connect(trendButton_, &QAction::triggered, Action(c), &QAction::trigger);
      toolBar_->addAction(trendButton_);
    } else {
      toolBar_->addAction(Action(c));
    }
  }
  connect(toolBar_, &QToolBar::visibilityChanged, this, [this] { Update_Actions(); });
}

void TRecMgrMain::AddSubWindow(QMdiSubWindow* window) {
  mdi_->addSubWindow(window);
  // Each child's system menu gives its Close the platform's close keys (Ctrl+F4
  // among them), which then belong to every child of the frame at once and to Close
  // Window: taken by none. Close Window keeps them; it closes the child in front.
  if (QMenu* menu = window->systemMenu()) {
    const QKeySequence frameKeys = Action(TCmd::FileClose)->shortcut();
    for (QAction* a : menu->actions()) {
      QList<QKeySequence> keys = a->shortcuts();
      if (keys.removeAll(frameKeys) > 0) a->setShortcuts(keys);
    }
  }
}

void TRecMgrMain::SubWindowActivated(QMdiSubWindow* window) {
  // The active document follows the view in front; another window there (the digit
  // view) leaves it as it is.
  if (auto* view = qobject_cast<TViewForm*>(window); view && view->DocMgr() && !destroying_) {
    if (view->DocMgr()->ActiveView() != view) view->DocMgr()->SetActiveView(view);
    SetActiveDoc(view->DocMgr());
    // The frame's caption again now that the activation is complete: a maximised
    // child that was in front puts back the caption it had when it was maximised
    // as it leaves, after the new view's activation has set this one.
    ShowDocStatus();
  }
  Update_Actions();
}

void TRecMgrMain::SetActiveDoc(TRecDocMgr* aDoc) {
  if (aDoc == activeDoc_) return;
  activeDoc_ = aDoc;
  if (destroying_) return;
  // Also without a document (the last one closed): caption and status bar then name
  // no file.
  ShowDocStatus();
  Update_Actions();
}

void TRecMgrMain::ShowNotice(const std::string& aText) { Notify(ToQ(aText)); }

void TRecMgrMain::RetranslateActions() {
  for (auto& [menu, source] : menus_) menu->setTitle(Tr(source));
  for (size_t i = 0; i < kCmdCount; ++i) {
    const TCmdInfo& info = CommandInfo(static_cast<TCmd>(i));
    const QString caption = Tr(info.caption);
    // The menu shows the menu caption; toolbar buttons and hints the command's own.
    actions_[i]->setText(info.menuCaption ? Tr(info.menuCaption) : caption);
    actions_[i]->setIconText(QString(caption).remove('&'));
    actions_[i]->setToolTip(QString(caption).remove('&'));
  }
  trendButton_->setText(Action(TCmd::ViewTrend)->iconText());
  trendButton_->setToolTip(Action(TCmd::ViewTrend)->toolTip());
}

TCmdState TRecMgrMain::GatherCmdState() const {
  TCmdState s;
  s.online = IsOnline();
  s.multiDevice = AppState().MultiDeviceMode;
  s.chinese = CurrentLanguage() == "zh_CN";
  s.toolbarVisible = toolBar_->isVisible() || (!isVisible() && !toolBar_->isHidden());
  s.statusBarVisible = statusBar()->isVisible() || (!isVisible() && !statusBar()->isHidden());
  s.eventViewVisible = eventWindow_ && eventWindow_->isVisible();
  s.recSimVisible = recSimVisible_;
  s.hasChildren = !mdi_->subWindowList().isEmpty();
  if (QMdiSubWindow* child = mdi_->activeSubWindow()) {
    const TViewForm* view = qobject_cast<const TViewForm*>(child);
    s.child = !view                      ? TChildKind::Other
              : view->Kind() == cvkTrend ? TChildKind::Trend
              : view->Kind() == cvkGrid  ? TChildKind::Grid
                                         : TChildKind::OtherView;
  }
  if (activeDoc_) {
    s.doc = true;
    s.docHasDevice = activeDoc_->Device() != nullptr;
    s.docIsNhd = activeDoc_->Data() && activeDoc_->Data()->Kind() == hfkNHD;
    s.docIsReal = activeDoc_->IsReal();
    s.docIsRoll = activeDoc_->IsRoll();
    s.findCanNext = FindCanNext(activeDoc_);
  }
  if (auto* dev = dynamic_cast<TQorDevice*>(singleDevice_); dev && !s.multiDevice) {
    s.singleDevice = true;
    s.singleDeviceActive = dev->Active();
    s.singleCanSave = dev->CanSave();
  }
  return s;
}

void TRecMgrMain::Update_Actions() {
  if (destroying_) return;
  const TCmdState s = GatherCmdState();
  for (size_t i = 0; i < kCmdCount; ++i) {
    const TCmdFlags f = CommandRule(static_cast<TCmd>(i), s);
    QAction* a = actions_[i];
    a->setEnabled(f.enabled && HasEffect(static_cast<TCmd>(i)));
    a->setVisible(f.visible);
    if (a->isCheckable()) a->setChecked(f.checked);
  }
  trendButton_->setEnabled(Action(TCmd::ViewTrend)->isEnabled());
  trendButton_->setVisible(s.multiDevice);
  curveMenu_->menuAction()->setEnabled(CurveMenuEnabled(s));
}

void TRecMgrMain::RefreshTexts() {
  QCoreApplication::setApplicationName(Tr(kProgramTitle));
  RetranslateActions();
  ShowDocStatus();
  Update_Actions();
  LayoutLabels();
  // The tree's notices are texts of the language too.
  if (AppState().MultiDeviceMode && tree_ && treeForm_) tree_->Update();
}

void TRecMgrMain::ShowDocStatus() {
  const TRecFile* file = activeDoc_ ? activeDoc_->Data() : nullptr;
  const std::array<std::string, 5> texts = DocStatusTexts(file);
  for (size_t i = 0; i < texts.size(); ++i) panels_[i]->setText(ToQ(texts[i]));
  const QString caption = ProgramCaption();
  bigFront_->setText(caption);
  bigBack_->setText(caption);
  setWindowTitle(file ? QString("%1 [%2]").arg(caption, ToQ(file->FileName())) : caption);
  LayoutLabels();
}

void TRecMgrMain::OverviewProgress(TRecDocMgr* aDoc, int aCode, int aValue) {
  switch (aCode) {
    case kProgressMaximum:
      overviewDoc_ = aDoc;
      overviewMax_ = aValue;
      overviewYields_ = false;
      aValue = 0;
      [[fallthrough]];
    case kProgressPosition: {
      // A notice given during the build (rows missing, files not reopened) stays.
      if (aDoc != overviewDoc_ || overviewYields_) break;
      const int percent =
          overviewMax_ > 0 ? static_cast<int>(std::clamp(100LL * aValue / overviewMax_, 0LL, 100LL)) : 0;
      const QString text = ToQ(Format(TranslateText("Building overview %d%%").c_str(), percent));
      // Only a change reaches the panel (the build reports far more often).
      if (text != overviewText_ || panels_[5]->text() != text) {
        overviewText_ = text;
        panels_[5]->setText(text);
      }
      break;
    }
    case kProgressFinished:
      if (aDoc != overviewDoc_) break;
      // Whatever the panel shows now instead stays.
      if (panels_[5]->text() == overviewText_) panels_[5]->setText(QString());
      overviewDoc_ = nullptr;
      overviewYields_ = false;
      overviewMax_ = 0;
      overviewText_.clear();
      break;
    default: break;
  }
}

void TRecMgrMain::Notify(const QString& text) {
  if (overviewDoc_) overviewYields_ = true;
  panels_[5]->setText(text);
  // The panel is narrow and cuts a long notice: the whole text on hovering.
  panels_[5]->setToolTip(text);
  AppLog(9302, "main", FromQ(text), lkInfo);
}

void TRecMgrMain::LayoutLabels() {
  if (!bigFront_) return;
  bigFront_->adjustSize();
  bigBack_->adjustSize();
  const QSize client = mdi_->viewport()->size();
  int left = client.width() - bigFront_->width() - 12;
  if (left <= 4) left = 4;
  // The viewport already ends above the status bar.
  int top = client.height() - bigFront_->height() - 12;
  if (top <= 4) top = 4;
  bigFront_->move(left, top);
  bigBack_->move(left + 1, top + 1);
}

bool TRecMgrMain::eventFilter(QObject* watched, QEvent* event) {
  // The main window's own F1 is its Help command; in any other window of the
  // program (a dialog, the event list) F1 opens the manual at that window's page,
  // in a help window of its own that its modality does not block.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* active = QApplication::activeWindow();
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && active && active != this &&
        !qobject_cast<THelpWindow*>(active) && watched->isWidgetType()) {
      if (!ShowManual(active, static_cast<QWidget*>(watched))) OpenHelp();
      return true;
    }
  }
  if (watched == mdi_->viewport()) {
    switch (event->type()) {
      case QEvent::Resize: LayoutLabels(); break;
      case QEvent::MouseButtonDblClick: PlaceEventWindow(); break;
      case QEvent::MouseButtonRelease: {
        // Ctrl+Alt with the middle button on the large caption shows or hides the
        // hidden RecSim item.
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::MiddleButton && me->modifiers() == (Qt::ControlModifier | Qt::AltModifier) &&
            bigFront_->geometry().contains(me->position().toPoint())) {
          recSimVisible_ = !recSimVisible_;
          Update_Actions();
        }
        break;
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TRecMgrMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayoutLabels();
  if (eventPlacePending_ && eventWindow_ && !eventWindow_->isVisible()) PlaceEventWindow();
}

void TRecMgrMain::changeEvent(QEvent* event) {
  // Activated by a click: the large labels step aside for 100 ms.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      QGuiApplication::mouseButtons() != Qt::NoButton) {
    bigFront_->hide();
    bigBack_->hide();
    QTimer::singleShot(100, this, [this] {
      bigBack_->show();
      bigFront_->show();
    });
  }
  QMainWindow::changeEvent(event);
}

void TRecMgrMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FirstShow();
}

void TRecMgrMain::FirstShow() {
  AppLog(0x2344, "QorMain", "main show", lkInfo);
  ShowDocStatus();
  ConfigureDeviceTree();
  if (!geometryRestored_) setWindowState(windowState() | Qt::WindowMaximized);
  // The file named on the command line opens after the last session's, in front.
  QMetaObject::invokeMethod(this, &TRecMgrMain::RestoreViews, Qt::QueuedConnection);
  QMetaObject::invokeMethod(this, &TRecMgrMain::HandleCommandLine, Qt::QueuedConnection);
}

void TRecMgrMain::HandleCommandLine() {
  if (firstArg_.isEmpty()) return;
  if (firstArg_ == "-s") {
    // The window may still become maximised after this (the window manager decides
    // when): the hidden event list follows the client area until it is first shown.
    eventPlacePending_ = true;
    PlaceEventWindow();
    return;
  }
  // A missing file is ignored; anything else that exists goes to the Open command,
  // which opens a file and tells why a folder or a pipe cannot be opened.
  OpenHistoryFile(firstArg_);
}

void TRecMgrMain::CloseBySignal() {
  if (!closingBySignal_) {
    closingBySignal_ = true;
    // Nobody is there to answer: stopping the recording asks nothing, and the real
    // data stays in its file as it is ("No" to saving a copy elsewhere).
    quietPrompts_ = std::make_unique<TScriptedPrompts>();
    quietPrompts_->SetDefaultAnswer(idNo);
    SetUserPrompts(quietPrompts_.get());
    // A dialog that code opens after the one it waited on was closed (a further
    // message, a dialog of its own) is closed the same way until the window is.
    // A signal that came while a message box of the start-up was open (before the
    // event loop ran) closed the window when nothing could quit yet: the loop is
    // ended once it runs.
    auto* sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [this] {
      CloseModalDialogs();
      if (isVisible())
        close();
      else
        QCoreApplication::quit();
    });
    sweep->start(50);
  }
  // An open message box or dialog would hold the close until someone answers it:
  // it is closed as its cancel first.
  CloseModalDialogs();
  close();
}

void TRecMgrMain::closeEvent(QCloseEvent* event) {
  if (IsOnline()) {
    // A termination signal stops the recording the orderly way without asking.
    if (!closingBySignal_ &&
        AppMessageBox(TranslateText("Online running, Stop and Quit?"), mbYesNo | mbIconQuestion) != idYes) {
      event->ignore();
      return;
    }
    tree_->SetPortsActive(false);
    FreeDigitView();
  }
  SaveSession();
  event->accept();
}

void TRecMgrMain::Shutdown() {
  if (tree_ && tree_->Modified()) {
    try {
      tree_->SaveToFile(TreeFile());
    } catch (const std::exception& e) {
      AppException("TRecMgrMain", e);
    }
  }
  // Let queued work (device events, view refreshes) finish before the tree goes.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 500) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents();
  }
  FreeTreeAndViews();
  AppLog(0x2345, "QorMain", "main destroy", lkInfo);
}

}  // namespace qor::ui
