// The main window's memory between runs and its drops: the File menu's recent
// files, the last session's geometry and history windows restored at start, and
// history files dropped on the window.
#include <QAction>
#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <set>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/session.h"
#include "core/text.h"
#include "doc/rec_doc_mgr.h"
#include "ui/platform/qt_text.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/view_form.h"

namespace qor::ui {

namespace {

// Menu texts: an ampersand of a file name is shown, not taken as the item's key.
QString MenuText(int n, const QString& name, const QFontMetrics& fm) {
  // A long path keeps its beginning and its file name.
  QString shown = fm.elidedText(name, Qt::ElideMiddle, 480);
  shown.replace('&', "&&");
  return n < 10 ? QString("&%1 %2").arg(n).arg(shown) : QString("1&0 %1").arg(shown);
}

// The local files of a drag; nothing when it carries none.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files << url.toLocalFile();
  return files;
}

}  // namespace

// ---- recent files -------------------------------------------------------------------

void TRecMgrMain::FillRecentFiles() {
  for (QAction* a : recentActions_) {
    fileMenu_->removeAction(a);
    // (Its own triggered signal may be what led here: freed once that returns.)
    a->setObjectName(QString());
    a->deleteLater();
  }
  recentActions_.clear();
  const std::vector<std::string> files = ReadRecentFiles(AppIni());
  if (files.empty()) return;
  const QFontMetrics fm(fileMenu_->font());
  // A group of its own between Close Window and Exit.
  auto separator = [this] {
    auto* sep = new QAction(fileMenu_);
    sep->setSeparator(true);
    fileMenu_->insertAction(recentAnchor_, sep);
    recentActions_.push_back(sep);
  };
  separator();
  int n = 0;
  for (const std::string& file : files) {
    const QString name = ToQ(file);
    auto* a = new QAction(MenuText(++n, name, fm), fileMenu_);
    a->setObjectName(QString("RecentFile%1").arg(n));
    a->setToolTip(name);
    a->setStatusTip(name);
    connect(a, &QAction::triggered, this, [this, name] { OpenRecentFile(name); });
    fileMenu_->insertAction(recentAnchor_, a);
    recentActions_.push_back(a);
  }
}

void TRecMgrMain::OpenRecentFile(const QString& aFileName) {
  const std::string name = FromQ(aFileName);
  if (PathKind(name) == pkMissing) {
    ForgetRecentFile(AppIni(), name);
    AppMessageBox(Format(TranslateText("%s no longer exists; it is taken off the recent files.").c_str(), name.c_str()),
                  mbOK | mbIconWarning);
    return;
  }
  OpenHistoryFile(aFileName);
}

// ---- drops --------------------------------------------------------------------------

void TRecMgrMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TRecMgrMain::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TRecMgrMain::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  // Each one as File > Open takes it: its kind read from the file; a folder, a pipe
  // or a file of no known kind is told and not opened.
  for (const QString& file : files) OpenHistoryFile(file);
}

// ---- the last session ---------------------------------------------------------------

void TRecMgrMain::RestoreGeometry() {
  if (!RestoreSessionOn(AppIni())) return;
  const std::string geometry = AppIni().ReadString(kSessionSection, "Geometry", "");
  const std::string state = AppIni().ReadString(kSessionSection, "State", "");
  if (!geometry.empty())
    geometryRestored_ = restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry)));
  if (!state.empty()) restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
}

void TRecMgrMain::SaveSession() {
  if (!RestoreSessionOn(AppIni())) return;
  TSession session;
  session.geometry = saveGeometry().toBase64().toStdString();
  session.state = saveState().toBase64().toStdString();
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::StackingOrder)) {
    auto* view = qobject_cast<TViewForm*>(w);
    TRecDocMgr* doc = view ? view->DocMgr() : nullptr;
    // Real data belongs to its recorder's next recording, not to this window.
    if (!doc || !doc->Data() || doc->IsReal() || doc->Device()) continue;
    const TChildViewKind kind = view->Kind();
    if (kind != cvkTrend && kind != cvkGrid && kind != cvkPolar) continue;
    TSessionView v;
    v.fileName = doc->Data()->FileName();
    v.kind = kind;
    v.maximized = view->isMaximized();
    const QRect r = view->geometry();
    v.x = r.x();
    v.y = r.y();
    v.width = r.width();
    v.height = r.height();
    // The grid shows its own range (the file, or what Range Setting chose).
    if (kind != cvkGrid) v.hasRange = view->GetSelectRange(v.lo, v.hi) && v.lo < v.hi;
    session.views.push_back(std::move(v));
  }
  WriteSession(AppIni(), session);
}

void TRecMgrMain::RestoreViews() {
  if (!RestoreSessionOn(AppIni())) return;
  const TSession session = ReadSession(AppIni());
  if (session.views.empty()) return;
  restoring_ = true;
  std::vector<std::string> gone;
  std::set<std::string> tried;
  // The documents opened here, each with the kinds of view it had.
  std::vector<std::pair<TRecDocMgr*, std::set<int>>> opened;
  QPointer<TViewForm> front;
  for (const TSessionView& v : session.views) {
    if (PathKind(v.fileName) != pkFile) {
      if (std::find(gone.begin(), gone.end(), v.fileName) == gone.end()) gone.push_back(v.fileName);
      continue;
    }
    TRecDocMgr* doc = FindDoc(v.fileName);
    if (!doc && tried.insert(v.fileName).second) {
      OpenHistoryFile(ToQ(v.fileName));
      doc = FindDoc(v.fileName);
      if (doc) opened.push_back({doc, {}});
    }
    auto mine = std::find_if(opened.begin(), opened.end(), [doc](const auto& o) { return o.first == doc; });
    if (!doc || mine == opened.end()) continue;
    mine->second.insert(v.kind);
    doc->ShowView(static_cast<TChildViewKind>(v.kind));
    auto* view = dynamic_cast<TViewForm*>(doc->ExistingView(static_cast<TChildViewKind>(v.kind)));
    if (!view) continue;
    if (v.hasRange) {
      // Within the file as it is now (it may have been cut or grown since).
      const TDateTime lo = std::max(v.lo, doc->Data()->StartTime());
      const TDateTime hi = std::min(v.hi, doc->Data()->EndTime());
      if (lo < hi) view->SetTimeRange(lo, hi);
    }
    if (!v.maximized) {
      view->showNormal();
      view->setGeometry(QRect(v.x, v.y, v.width, v.height));
    }
    front = view;
  }
  // The trend view every opened file starts with goes when the file had none.
  for (auto& [doc, kinds] : opened) {
    if (kinds.count(cvkTrend)) continue;
    if (auto* trend = dynamic_cast<QMdiSubWindow*>(doc->ExistingView(cvkTrend))) delete trend;
  }
  restoring_ = false;
  if (front) {
    mdi_->setActiveSubWindow(front);
    front->raise();
  }
  if (!gone.empty()) {
    std::string names;
    for (const std::string& g : gone) names += (names.empty() ? "" : ", ") + g;
    Notify(ToQ(Format(TranslateText("Not opened again, no longer there: %s").c_str(), names.c_str())));
  }
}

}  // namespace qor::ui
