/*
 * Builds three independent dialogs, each laid out completely in its constructor. The settings
 * dialog fills its fields from the current settings when created, and only Apply writes them back,
 * to the ini file and the running state. The file kind dialog is run through a static call that
 * returns the chosen number. The about box only displays the program's title and version.
 */
#include "ui/dialogs/small_dialogs.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "ui/app_info.h"
#include "ui/icons.h"
#include "ui/platform/qt_prompts.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

// ---------------------------------------------------------------- TAppSet

TAppSet::TAppSet(QWidget* parent) : QDialog(parent) {
  setObjectName("TAppSet");
  setWindowTitle(Tr("Application Settings"));

  auto* pathLabel = new QLabel(Tr("&Data Path"), this);
  cPath_ = new QLineEdit(ToQ(GetDataPath()), this);
  cPath_->setObjectName("cPath");
  cPath_->setMinimumWidth(320);
  // The buddy makes the label's & shortcut move the focus to the field; a plain label cannot take
  // it.
  pathLabel->setBuddy(cPath_);
  auto* browse = new QToolButton(this);
  browse->setText("...");
  connect(browse, &QToolButton::clicked, this, &TAppSet::BrowseClick);

  auto* note = new QLabel(Tr("Note: Data Path is used to save device record file and application log."), this);
  note->setWordWrap(true);
  note->setFrameShape(QFrame::StyledPanel);
  note->setMargin(6);

  auto* cacheLabel = new QLabel(Tr("&Cache Record Count (K)"), this);
  cCache_ = new QSpinBox(this);
  cCache_->setObjectName("cCache");
  cCache_->setRange(1, 99);
  cCache_->setValue(AppState().CacheNum);
  cacheLabel->setBuddy(cCache_);
  auto* sizeLabel = new QLabel(Tr("&Max File Size (MB)"), this);
  cSize_ = new QSpinBox(this);
  cSize_->setObjectName("cSize");
  // The range must come before the value: a new QSpinBox accepts 0 to 99, so a stored 500 set
  // first would be cut to 99. A stored value outside 1 to 1000 is shown at the nearest limit, and
  // Apply then stores that limit.
  cSize_->setRange(1, 1000);
  cSize_->setValue(AppState().MaxFileSize);
  sizeLabel->setBuddy(cSize_);

  auto* grid = new QGridLayout;
  grid->addWidget(pathLabel, 0, 0);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(cPath_, 1);
  pathRow->addWidget(browse);
  grid->addLayout(pathRow, 0, 1);
  grid->addWidget(note, 1, 1);
  grid->addWidget(cacheLabel, 2, 0);
  grid->addWidget(cCache_, 2, 1, Qt::AlignLeft);
  grid->addWidget(sizeLabel, 3, 0);
  grid->addWidget(cSize_, 3, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  QPushButton* apply = Button(this, N_("&Apply"), "cApply");
  QPushButton* close = Button(this, N_("&Close"), "cClose");
  connect(apply, &QPushButton::clicked, this, &TAppSet::Apply);
  // Close does not call Apply, so edits made since the last Apply are dropped.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addSpacing(8);
  box->addLayout(ButtonRow({apply, close}));
}

// The folder in the field is handed over in `dir`, which also brings back the choice; the field
// changes only when the call returns true. The & is a shortcut mark for labels and would show up
// in a title, so it is removed.
void TAppSet::BrowseClick() {
  QString dir = cPath_->text();
  if (BrowseForFolder(this, Tr("&Data Path").remove('&'), dir))
    cPath_->setText(ToQ(IncludeTrailingPathDelimiter(FromQ(dir))));
}

// Stores all three settings or none: the path is checked before the first write, so a refused path
// returns false with the cache count and file size untouched too. The dialog stays open either
// way.
bool TAppSet::Apply() {
  // A data path must never be stored empty: every later file lookup starts there.
  std::string path = Trim(FromQ(cPath_->text()));
  if (path.empty()) {
    UserPrompts().MessageBox(TranslateText("Data Path can not be empty!"), FromQ(windowTitle()), mbOK | mbIconWarning);
    cPath_->selectAll();
    cPath_->setFocus();
    return false;
  }
  path = IncludeTrailingPathDelimiter(path);
  AppIni().WriteString("ExeSet", "DataPath", path);
  // Shows the path as stored, trimmed and with its closing delimiter.
  cPath_->setText(ToQ(path));
  AppIni().WriteInteger("ExeSet", "CacheNum", cCache_->value());
  // The two numbers go to the ini file for later runs and to AppState for the running program; the
  // path is written to the ini file only.
  AppState().CacheNum = cCache_->value();
  AppIni().WriteInteger("ExeSet", "MaxFileSize", cSize_->value());
  AppState().MaxFileSize = cSize_->value();
  return true;
}

// ---------------------------------------------------------------- TSelFileKind

TSelFileKind::TSelFileKind(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("TSelFileKind");
  setWindowTitle(Tr("Select Save File Type"));
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setObjectName("frame");

  auto* band = new QLabel(Tr("Select Save File Type"), frame);
  band->setObjectName("band");
  band->setAlignment(Qt::AlignCenter);
  // The style selects the label by its object name, so "band" must be the same here and in
  // setObjectName.
  band->setStyleSheet("QLabel#band { background: #1f4f9a; color: white; font-weight: bold; padding: 8px; }");
  QFont bandFont = band->font();
  bandFont.setPointSizeF(bandFont.pointSizeF() * 1.3);
  band->setFont(bandFont);
  // The window has no frame; this is the mouse user's way out (Esc is the other).
  auto* cancel = new QToolButton(frame);
  cancel->setObjectName("cCancel");
  cancel->setText(QString(QChar(0x2715)));
  cancel->setAutoRaise(true);
  cancel->setStyleSheet("QToolButton { color: white; border: none; padding: 0 8px; }");
  cancel->setToolTip(Tr("Cancel"));
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);

  // Makes one choice button. The click stores its number before accept() ends the dialog, so
  // FileKind() is already valid when exec() returns.
  auto makeButton = [this, frame](const char* name, const QString& kind, int value) {
    auto* b = new QToolButton(frame);
    b->setObjectName(name);
    // QIcon scales a picture down but not up, so it is requested larger than the 96 at which it is
    // shown.
    b->setIcon(QIcon(FileKindPicture(kind, 192)));
    b->setIconSize(QSize(96, 96));
    b->setText(kind);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(150, 140);
    QFont f = b->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    b->setFont(f);
    connect(b, &QToolButton::clicked, this, [this, value] {
      FFileKind = value;
      accept();
    });
    return b;
  };
  auto* row = new QHBoxLayout;
  row->setContentsMargins(24, 16, 24, 20);
  row->setSpacing(24);
  row->addWidget(makeButton("cNHD", "NHD", 1));
  row->addWidget(makeButton("cUHD", "UHD", 2));

  auto* inner = new QGridLayout(frame);
  // The margin of 1 keeps the contents off the frame's border line.
  inner->setContentsMargins(1, 1, 1, 1);
  inner->setSpacing(0);
  inner->addWidget(band, 0, 0);
  // Shares the band's cell, so the cross lies on the coloured strip. It is visible because it was
  // created after the band, and later siblings are stacked on top.
  inner->addWidget(cancel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  inner->addLayout(row, 1, 0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  // Gives the dialog its final size now, as SelectSaveFileKind centres it before it is shown.
  adjustSize();
}

// Runs the dialog and returns 1 for NHD, 2 for UHD or -1 when cancelled, so callers must test for
// -1 before using the result.
int TSelFileKind::SelectSaveFileKind(QWidget* parent) {
  TSelFileKind dlg(parent);
  if (parent) {
    const QPoint centre = parent->mapToGlobal(parent->rect().center());
    // move() sets the top left corner, so half the dialog's size is subtracted: for a parent
    // centred at 800, 500 and a dialog of 400 by 300, the corner goes to 601, 351.
    dlg.move(centre - dlg.rect().center());
  }
  return dlg.exec() == QDialog::Accepted ? dlg.FileKind() : -1;
}

// ---------------------------------------------------------------- TAboutBox

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("TAboutBox");
  const QString title = Tr(kProgramTitle);
  // The translated text must keep both %s, title first and version second, since the arguments are
  // matched by position.
  setWindowTitle(ToQ(Format(TranslateText("About %s %s").c_str(), FromQ(title).c_str(), kProgramVersion)));
  setWindowIcon(ProgramIcon());

  auto* banner = new QLabel(this);
  banner->setPixmap(AboutBanner(360, 72));
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  auto* product = new QLabel(title, this);
  product->setObjectName("ProductName");
  QFont big = product->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.6);
  product->setFont(big);
  auto* version = new QLabel(kProgramVersion, this);
  version->setObjectName("Version");

  QPushButton* ok = Button(this, N_("&OK"), "cOK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(product);
  texts->addWidget(version);
  texts->addStretch();
  auto* body = new QHBoxLayout;
  body->setContentsMargins(16, 12, 16, 0);
  body->addWidget(icon, 0, Qt::AlignTop);
  body->addSpacing(12);
  body->addLayout(texts, 1);
  QHBoxLayout* buttons = ButtonRow({ok});
  buttons->setContentsMargins(16, 0, 16, 12);
  auto* box = new QVBoxLayout(this);
  // No outer margins, so the banner reaches the window's edges; the body and button rows bring
  // their own.
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(banner);
  box->addLayout(body);
  box->addLayout(buttons);
  // Comes last because the size hint is computed from the finished layout; the user cannot resize
  // the box afterwards.
  setFixedSize(sizeHint());
}

}  // namespace qor::ui
