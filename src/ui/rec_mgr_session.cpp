// The main window's memory between runs and its drops: the File menu's recent
// files, and history files dropped on the window.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/session.h"
#include "core/text.h"
#include "ui/platform/qt_text.h"
#include "ui/rec_mgr_main.h"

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
  QAction* sep = new QAction(fileMenu_);
  sep->setSeparator(true);
  fileMenu_->insertAction(recentAnchor_, sep);
  recentActions_.push_back(sep);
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

}  // namespace qor::ui
