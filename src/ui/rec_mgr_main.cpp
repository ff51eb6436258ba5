#include "ui/rec_mgr_main.h"

#include <pthread.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "ui/qt_text.h"

namespace qor::ui {

namespace {
constexpr const char* kProgramTitle = N_("QOR");
constexpr const char* kVersion = "2.2.0";
constexpr std::array<int, 6> kPanelWidths = {180, 100, 360, 120, 130, 120};
}  // namespace

QString TRecMgrMain::ProgramCaption() { return QString("%1 %2").arg(Tr(kProgramTitle), kVersion); }

TRecMgrMain::TRecMgrMain(QString firstArg, QWidget* parent) : QMainWindow(parent), firstArg_(std::move(firstArg)) {
  setObjectName("TRecMgrMain");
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

  for (size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setFixedWidth(kPanelWidths[i]);
    statusBar()->addWidget(panels_[i]);
  }
  BuildMenus();

  pthread_setname_np(pthread_self(), "QOR.Main");
  // The record cache size and the real-data limit are read once, here.
  AppState().CacheNum = AppIni().ReadInteger("ExeSet", "CacheNum", AppState().CacheNum);
  AppState().MaxFileSize = AppIni().ReadInteger("ExeSet", "MaxFileSize", AppState().MaxFileSize);
  setMinimumSize(700, 400);
  QMetaObject::invokeMethod(this, &TRecMgrMain::RefreshTexts, Qt::QueuedConnection);
  AppState().MultiDeviceMode = AppIni().ReadBool("ExeSet", "Mode", false);

  languageListener_ = AddLanguageListener([this](const std::string&) {
    QMetaObject::invokeMethod(this, &TRecMgrMain::RefreshTexts, Qt::QueuedConnection);
  });
  RefreshTexts();
}

TRecMgrMain::~TRecMgrMain() { RemoveLanguageListener(languageListener_); }

QAction* TRecMgrMain::MakeAction(QMenu* menu, const char* source) {
  auto* action = new QAction(Tr(source), this);
  translated_.emplace_back(action, source);
  menu->addAction(action);
  return action;
}

QMenu* TRecMgrMain::MakeMenu(QMenu* parent, const char* source) {
  QMenu* menu = parent ? parent->addMenu(Tr(source)) : menuBar()->addMenu(Tr(source));
  translated_.emplace_back(menu->menuAction(), source);
  return menu;
}

void TRecMgrMain::BuildMenus() {
  QMenu* file = MakeMenu(nullptr, "&File");
  languageMenu_ = MakeMenu(file, "Language");
  chineseAction_ = MakeAction(languageMenu_, "&Chinese");
  englishAction_ = MakeAction(languageMenu_, "&English");
  for (QAction* a : {chineseAction_, englishAction_}) a->setCheckable(true);
  connect(chineseAction_, &QAction::triggered, this, [] { SwitchLanguage("zh_CN"); });
  connect(englishAction_, &QAction::triggered, this, [] { SwitchLanguage("en"); });
  // The language is chosen in the application settings; the submenu stays hidden.
  languageMenu_->menuAction()->setVisible(false);
  file->addSeparator();
  QAction* exit = MakeAction(file, "E&xit");
  connect(exit, &QAction::triggered, this, &QWidget::close);
}

void TRecMgrMain::RefreshTexts() {
  QCoreApplication::setApplicationName(Tr(kProgramTitle));
  for (auto& [object, source] : translated_) {
    if (auto* action = qobject_cast<QAction*>(object)) action->setText(Tr(source));
  }
  const bool chinese = CurrentLanguage() == "zh_CN";
  chineseAction_->setChecked(chinese);
  englishAction_->setChecked(!chinese);
  ShowDocStatus();
  LayoutLabels();
}

void TRecMgrMain::ShowDocStatus() {
  static const std::array<const char*, 5> labels = {N_("Instrument:"), N_("Channel num:"), N_("Record time range:"),
                                                    N_("Record Interval:"), N_("Total time:")};
  for (size_t i = 0; i < labels.size(); ++i) panels_[i]->setText(Tr(labels[i]));
  const QString caption = ProgramCaption();
  setWindowTitle(caption);
  bigFront_->setText(caption);
  bigBack_->setText(caption);
  LayoutLabels();
}

void TRecMgrMain::Notify(const QString& text) {
  panels_[5]->setText(text);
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
  if (watched == mdi_->viewport() && event->type() == QEvent::Resize) LayoutLabels();
  return QMainWindow::eventFilter(watched, event);
}

void TRecMgrMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayoutLabels();
}

void TRecMgrMain::changeEvent(QEvent* event) {
  // Activated by a click: the large labels step aside for 100 ms.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && QGuiApplication::mouseButtons() != Qt::NoButton) {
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
  // The device tree's port and device classes are chosen here for the run mode;
  // they arrive with the device tree.
  setWindowState(windowState() | Qt::WindowMaximized);
  QMetaObject::invokeMethod(this, &TRecMgrMain::HandleCommandLine, Qt::QueuedConnection);
}

void TRecMgrMain::HandleCommandLine() {
  if (firstArg_.isEmpty()) return;
  if (firstArg_ == "-s") return;  // "-s" places the event list window once that window exists
  if (QFileInfo(firstArg_).isFile()) AppLog(0x9301, "QorMain", "open " + FromQ(firstArg_), lkUser);
}

bool TRecMgrMain::IsOnline() const { return false; }

void TRecMgrMain::CloseBySignal() {
  closingBySignal_ = true;
  close();
}

void TRecMgrMain::closeEvent(QCloseEvent* event) {
  if (IsOnline() && !closingBySignal_) {
    if (AppMessageBox(TranslateText("Online running, Stop and Quit?"), mbYesNo | mbIconQuestion) != idYes) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void TRecMgrMain::Shutdown() {
  // Let queued work (device events, view refreshes) finish before the tree goes.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 500) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents();
  }
  AppLog(0x2345, "QorMain", "main destroy", lkInfo);
}

}  // namespace qor::ui
