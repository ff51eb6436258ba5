// The main window's commands: what each action does when triggered (the effects
// bound to the command set), the Open command and the other File commands, and the
// Window menu. The rules that enable them live in ui/commands.
#include "ui/rec_mgr_main.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/session.h"
#include "core/text.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "ui/data_tools.h"
#include "ui/dialogs/his_data.h"
#include "ui/dialogs/port_dialogs.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/dialogs/view_set_dialog.h"
#include "ui/help.h"
#include "ui/platform/qt_prompts.h"
#include "ui/platform/qt_text.h"
#include "ui/views/grid_view.h"
#include "ui/views/trend_view.h"
#include "ui/views/view_form.h"

namespace qor::ui {

namespace {
constexpr std::pair<TCmd, TChildViewKind> kViewCommands[] = {
    {TCmd::ViewTrend, cvkTrend}, {TCmd::ViewDataGrid, cvkGrid}, {TCmd::ViewPolar, cvkPolar}, {TCmd::ViewBar, cvkChBar}};
}  // namespace

void TRecMgrMain::BindEffects() {
  auto on = [this](TCmd c, std::function<void()> fn) { effects_[static_cast<size_t>(c)] = std::move(fn); };
  on(TCmd::FileExit, [this] { close(); });
  on(TCmd::FileOpen, [this] { FileOpenClick(); });
  on(TCmd::FileNew, [this] { FileNewClick(); });
  on(TCmd::FileSave, [this] { FileSaveClick(); });
  on(TCmd::FileClose, [this] {
    if (QMdiSubWindow* w = mdi_->activeSubWindow()) w->close();
  });
  on(TCmd::FilePrint, [this] {
    if (TViewForm* v = ActiveView()) v->Print(false);
  });
  on(TCmd::FilePreview, [this] {
    if (TViewForm* v = ActiveView()) v->Print(true);
  });
  on(TCmd::EditCopy, [this] {
    if (TViewForm* v = ActiveView()) v->Copy();
  });
  on(TCmd::EditSelectAll, [this] {
    if (auto* grid = qobject_cast<TGridView*>(mdi_->activeSubWindow())) grid->SelectAll();
  });
  on(TCmd::OnlineRoll, [this] {
    if (activeDoc_) activeDoc_->SetIsRoll(!activeDoc_->IsRoll());
  });
  on(TCmd::OnlineStart, [this] { OnlineStart(); });
  auto trend = [this, &on](TCmd c, const std::function<void(TTrendView*)>& fn) {
    on(c, [this, fn] {
      if (TTrendView* t = ActiveTrend()) fn(t);
    });
  };
  trend(TCmd::CurveSetting, [](TTrendView* t) { t->ToggleCurveSetting(); });
  trend(TCmd::CurveShowAll, [](TTrendView* t) { t->SetAllCurveVisible(true); });
  trend(TCmd::CurveHideAll, [](TTrendView* t) { t->SetAllCurveVisible(false); });
  trend(TCmd::CurvePriorX, [](TTrendView* t) { t->SetGroupCurveVisible(true); });
  trend(TCmd::CurveNextX, [](TTrendView* t) { t->SetGroupCurveVisible(false); });
  on(TCmd::OnlineStop, [this] { OnlineStop(); });
  on(TCmd::ViewDigit, [this] { ShowDigitView(); });
  on(TCmd::ViewTooBar, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  on(TCmd::ViewStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  on(TCmd::ToolAppSet, [this] { ShowModalDialog<TAppSet>(); });
  on(TCmd::ToolComSet, [this] { ShowModalDialog<TComSet>(); });
  on(TCmd::ToolViewSet, [this] {
    TViewSet dlg([] { UpdateAllViews(); }, ChartCfg(), this);
    ExecCentred(dlg);
    if (activeDoc_ && activeDoc_->ActiveView()) activeDoc_->ActiveView()->UpdateView();
  });
  on(TCmd::HelpAbout, [this] { ShowModalDialog<TAboutBox>(); });
  on(TCmd::FileHis, [this] {
    THisData dlg(this);
    if (auto* dev = dynamic_cast<TQorDevice*>(singleDevice_); dev && !dev->Active() && dlg.SetDevice(dev))
      ExecCentred(dlg);
  });
  on(TCmd::HelpContent, [this] { OpenHelp(); });
  on(TCmd::RunSingle, [this] { SetRunMode(false); });
  on(TCmd::RunMulti, [this] { SetRunMode(true); });
  on(TCmd::LangChinese, [] { SwitchLanguage("zh_CN"); });
  on(TCmd::LangEnglish, [] { SwitchLanguage("en"); });
  on(TCmd::WindowCascade, [this] { CascadeSubWindows(); });
  on(TCmd::WindowTileHorz, [this] { TileSubWindows(true); });
  on(TCmd::WindowTileVert, [this] { TileSubWindows(false); });
  on(TCmd::WindowMinimizeAll, [this] {
    for (QMdiSubWindow* w : mdi_->subWindowList()) w->showMinimized();
  });
  on(TCmd::WindowArrangeAll, [this] { ArrangeMinimized(); });
  for (auto [cmd, kind] : kViewCommands) on(cmd, [this, kind = kind] { ShowActiveView(kind); });
  BindDataToolCommands(*this, on);
}

bool TRecMgrMain::HasEffect(TCmd cmd) const {
  // A view command exists once its view class does.
  for (auto [viewCmd, kind] : kViewCommands)
    if (viewCmd == cmd && !HasViewClass(kind)) return false;
  return bool(effects_[static_cast<size_t>(cmd)]);
}

void TRecMgrMain::ShowActiveView(int aKind) {
  if (activeDoc_) activeDoc_->ShowView(static_cast<TChildViewKind>(aKind));
}

TTrendView* TRecMgrMain::ActiveTrend() const { return qobject_cast<TTrendView*>(mdi_->activeSubWindow()); }

TViewForm* TRecMgrMain::ActiveView() const { return qobject_cast<TViewForm*>(mdi_->activeSubWindow()); }

void TRecMgrMain::FileOpenClick() {
  const std::string dir = AppIni().ReadString("ExeSet", "OpenDir", GetDataPath());
  const QString name =
      AskOpenFileName(this, QString(), ToQ(dir), VclFilterToQt(Tr("History files (*.NHD,*.UHD)|*.NHD;*.UHD")));
  if (name.isEmpty()) return;
  OpenHistoryFile(name);
  AppIni().WriteString("ExeSet", "OpenDir", IncludeTrailingPathDelimiter(ExtractFileDir(FromQ(name))));
}

// The views go first (the last one frees the document with its file object and
// channels, which they point to); the file then opens as a new document.
void TRecMgrMain::ReopenDoc(TRecDocMgr* aDoc) {
  if (!aDoc || !aDoc->Data() || aDoc->IsReal() || aDoc->Device()) return;
  const QString name = ToQ(aDoc->Data()->FileName());
  std::vector<QPointer<QMdiSubWindow>> windows;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (auto* view = dynamic_cast<TViewForm*>(w); view && view->DocMgr() == aDoc) windows.emplace_back(w);
  }
  for (auto& w : windows) delete w.data();
  OpenHistoryFile(name);
}

void TRecMgrMain::OpenHistoryFile(const QString& aFileName) {
  int64_t tick = 0;
  StartTick(tick);
  const std::string name = FromQ(aFileName);
  // A folder, a pipe or a device is no history file: said at once, and never opened
  // (reading a pipe would wait for a writer).
  switch (PathKind(name)) {
    case pkMissing: return;
    case pkFolder:
      AppMessageBox(Format(TranslateText("%s is a folder, not a history file.").c_str(), name.c_str()),
                    mbOK | mbIconError);
      return;
    case pkOther:
      AppMessageBox(
          Format(TranslateText(
                     "%s is not a regular file (a pipe, a socket or a device): it cannot be opened as a history file.")
                     .c_str(),
                 name.c_str()),
          mbOK | mbIconError);
      return;
    case pkFile: break;
  }
  // The same file (canonical paths compared exactly) is brought to the front.
  if (TRecDocMgr* doc = FindDoc(name)) {
    if (TChildView* view = doc->ExistingView(cvkTrend)) {
      view->BringToFront();
    } else {
      doc->ShowView(cvkTrend);
    }
    if (!restoring_ && doc->Data() && !doc->IsReal()) NoteRecentFile(AppIni(), doc->Data()->FileName());
    return;
  }
  // A document lives while one of its views does: it is freed here when the file
  // cannot be read, and later with its last view. A header that cannot be read (an
  // impossible row count, a bad time mark) is logged as any exception is and told
  // with the reason: the user asked for this file. The document whose view stays in
  // front then stays the active one, so its commands stay enabled.
  TRecDocMgr* const previous = activeDoc_;
  std::unique_ptr<TRecDocMgr> doc;
  std::string error;
  try {
    doc = std::make_unique<TRecDocMgr>(name, hfkAuto, true);
    SetActiveDoc(doc.get());
    if (doc->Data()) doc->Data()->LoadFileInfo(true);
  } catch (const std::exception& e) {
    AppException("TRecMgrMain", e);
    error = e.what();
  }
  if (!doc || !doc->Data() || !error.empty()) {
    doc.reset();
    SetActiveDoc(previous);
    AppMessageBox(TranslateText("open file error!") + name + (error.empty() ? "" : "\n" + error), mbOK);
    return;
  }
  TChildView* view = doc->TrendView();
  if (!view) return;                   // without a trend view class the document frees itself with `doc`
  TRecDocMgr* opened = doc.release();  // the document list holds it from here on
  opened->ShowView(cvkTrend);
  ShowDocStatus();
  Update_Actions();
  if (!restoring_) NoteRecentFile(AppIni(), opened->Data()->FileName());
  // Rows its header counts but the file lacks are left out; the status bar says so once.
  if (opened->Data()->MissingRows() > 0) Notify(ToQ(opened->Data()->MissingRowsText()));
  AppLog(18, "TRecMgrMain", "Open elapsed " + std::to_string(static_cast<long long>(ElapsedMs(tick))), lkDebug);
}

void TRecMgrMain::FileNewClick() {
  auto* dev = dynamic_cast<TQorDevice*>(singleDevice_);
  // Said in the status bar when there is nothing to show yet.
  if (!dev) {
    Notify(Tr("No recorder is set up: Tool > Comm Setting... first."));
    return;
  }
  if (!dev->RealDoc() || !dev->RealDoc()->Data() || (!IsOnline() && dev->RealDoc()->Data()->RowCount() == 0)) {
    Notify(Tr("No real-time data yet: Online > Start Real-time Record first."));
    return;
  }
  ShowLiveTrend();
}

void TRecMgrMain::ShowLiveTrend() {
  auto* dev = dynamic_cast<TQorDevice*>(singleDevice_);
  if (!dev || !dev->RealDoc()) return;
  TRecDocMgr* doc = dev->RealDoc();
  SetActiveDoc(doc);
  doc->ShowView(cvkTrend);
}

void TRecMgrMain::FileSaveClick() {
  auto* dev = dynamic_cast<TQorDevice*>(singleDevice_);
  if (!dev || !dev->CanSave() || !dev->RealDoc() || !dev->RealDoc()->Data()) return;
  const QString ext = ToQ(dev->FileExt());
  const std::string filter =
      Format(TranslateText("History files (*%s)|*%s").c_str(), dev->FileExt().c_str(), dev->FileExt().c_str());
  const QString chosen = AskSaveFileName(this, QString(), ToQ(dev->SuggestedSaveName()), VclFilterToQt(ToQ(filter)));
  if (chosen.isEmpty()) return;
  std::string error;
  if (!dev->SaveRealDataAs(ChangeFileExt(FromQ(chosen), FromQ(ext)), error)) AppMessageBox(error, mbOK | mbIconError);
}

int TRecMgrMain::ExecCentred(QDialog& dlg) {
  UseDialogFrame(dlg);
  dlg.adjustSize();
  dlg.move(mapToGlobal(rect().center()) - dlg.rect().center());
  return dlg.exec();
}

void TRecMgrMain::SetRunMode(bool multiDevice) {
  if (multiDevice == AppState().MultiDeviceMode) return;
  AppState().MultiDeviceMode = multiDevice;
  AppIni().WriteBool("ExeSet", "Mode", multiDevice);
  Update_Actions();
  AppMessageBox(TranslateText("Run mode changed, please restart this program!"), mbOK | mbIconInformation);
}

void TRecMgrMain::FillWindowMenu() {
  for (QAction* a : windowListActions_) {
    windowMenu_->removeAction(a);
    a->deleteLater();
  }
  windowListActions_.clear();
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  if (windows.isEmpty()) return;
  windowListActions_.push_back(windowMenu_->addSeparator());
  int n = 0;
  for (QMdiSubWindow* w : windows) {
    ++n;
    const QString text =
        n < 10 ? QString("&%1 %2").arg(n).arg(w->windowTitle()) : QString("%1 %2").arg(n).arg(w->windowTitle());
    QAction* a = windowMenu_->addAction(text);
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, p = QPointer<QMdiSubWindow>(w)] {
      if (!p) return;
      if (p->isMinimized()) p->showNormal();
      mdi_->setActiveSubWindow(p);
    });
    windowListActions_.push_back(a);
  }
}

namespace {
QSize CascadeSize(QSize area) {
  // Qt's own cascade makes windows of a few hundred pixels in which a polar chart
  // cannot be read: each window takes two thirds of the area, at least 640 x 420
  // (never more than the area).
  auto side = [](int room, int least) { return std::min(room, std::max(least, room * 2 / 3)); };
  return {side(area.width(), TRecMgrMain::kCascadeMinWidth), side(area.height(), TRecMgrMain::kCascadeMinHeight)};
}
}  // namespace

void TRecMgrMain::CascadeSubWindows() {
  std::vector<QMdiSubWindow*> open;
  // Back to front: the window in front stays in front.
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::StackingOrder))
    if (!w->isMinimized()) open.push_back(w);
  if (open.empty()) return;
  QMdiSubWindow* const front = mdi_->activeSubWindow();
  const QRect area = mdi_->viewport()->rect();
  const QSize size = CascadeSize(area.size());
  // Each window one title bar lower and to the right; past the area's edge the
  // steps begin again at the top left.
  const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, open.front()));
  const int steps =
      1 + std::max(0, std::min((area.width() - size.width()) / step, (area.height() - size.height()) / step));
  int i = 0;
  for (QMdiSubWindow* w : open) {
    if (w->isMaximized()) w->showNormal();
    const int k = i++ % steps;
    w->setGeometry(QRect(QPoint(k * step, k * step), size));
    w->raise();
  }
  if (front && !front->isMinimized()) mdi_->setActiveSubWindow(front);
}

void TRecMgrMain::TileSubWindows(bool horizontally) {
  std::vector<QMdiSubWindow*> open;
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (!w->isMinimized()) open.push_back(w);
  if (open.empty()) return;
  const QRect area = mdi_->viewport()->rect();
  const int n = static_cast<int>(open.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = open[static_cast<size_t>(i)];
    if (w->isMaximized()) w->showNormal();
    // Horizontally: one above the other across the whole width; vertically: side by side.
    const QRect r =
        horizontally
            ? QRect(0, area.height() * i / n, area.width(), area.height() * (i + 1) / n - area.height() * i / n)
            : QRect(area.width() * i / n, 0, area.width() * (i + 1) / n - area.width() * i / n, area.height());
    w->setGeometry(r);
  }
}

void TRecMgrMain::ArrangeMinimized() {
  int x = 0;
  const int bottom = mdi_->viewport()->height();
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (!w->isMinimized()) continue;
    const QSize size = w->size();
    w->move(x, bottom - size.height());
    x += size.width();
  }
}

void TRecMgrMain::OpenHelp() {
  // The manual in the language of the user interface, at the page of the view in front.
  if (!ShowManual(this, mdi_->activeSubWindow())) {
    const std::string shown = ManualFolders().front() + CurrentLanguage() + "/index.html";
    AppMessageBox(Format(TranslateText("Cannot open the help file %s").c_str(), shown.c_str()), mbOK | mbIconWarning);
  }
}

void TRecMgrMain::SetEventWindow(QWidget* window) {
  eventWindow_ = window;
  auto on = [this](TCmd c, std::function<void()> fn) { effects_[static_cast<size_t>(c)] = std::move(fn); };
  on(TCmd::ViewEvent, [this] {
    if (!eventWindow_) return;
    eventPlacePending_ = false;
    eventWindow_->setVisible(!eventWindow_->isVisible());
  });
  on(TCmd::RecSim, [this] { PlaceEventWindow(); });
  Update_Actions();
}

void TRecMgrMain::PlaceEventWindow() {
  if (!eventWindow_) return;
  const QRect client = mdi_->geometry();
  const QPoint topRight = mapToGlobal(QPoint(client.right(), 0));
  eventWindow_->move(topRight.x() - eventWindow_->frameGeometry().width() + 1, 120);
}

}  // namespace qor::ui
