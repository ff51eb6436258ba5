#include "ui/platform/qt_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>

#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {

// The window a prompt belongs to: the active one, but never a tool window (the event
// list), over which a box would stand at the edge of the screen, away from the main
// window it concerns.
QWidget* PromptOwner() {
  QWidget* w = QApplication::activeWindow();
  while (w && w->windowType() == Qt::Tool && w->parentWidget()) w = w->parentWidget()->window();
  return w;
}

}  // namespace

int TQtPrompts::MessageBox(const std::string& text, const std::string& caption, int flags) {
  QMessageBox box(PromptOwner());
  box.setWindowTitle(ToQ(caption));
  box.setText(ToQ(text));
  switch (flags & 0xF0) {
    case mbIconError: box.setIcon(QMessageBox::Critical); break;
    case mbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case mbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case mbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button {
    QMessageBox::StandardButton qt;
    int code;
    const char* text;
  };
  std::vector<Button> buttons;
  switch (flags & 0x0F) {
    case mbOKCancel:
      buttons = {{QMessageBox::Ok, idOK, N_("OK")}, {QMessageBox::Cancel, idCancel, N_("Cancel")}};
      break;
    case mbYesNoCancel:
      buttons = {{QMessageBox::Yes, idYes, N_("&Yes")},
                 {QMessageBox::No, idNo, N_("&No")},
                 {QMessageBox::Cancel, idCancel, N_("Cancel")}};
      break;
    case mbYesNo: buttons = {{QMessageBox::Yes, idYes, N_("&Yes")}, {QMessageBox::No, idNo, N_("&No")}}; break;
    default: buttons = {{QMessageBox::Ok, idOK, N_("OK")}}; break;
  }
  QMessageBox::StandardButtons all;
  for (const auto& b : buttons) all |= b.qt;
  box.setStandardButtons(all);
  for (const auto& b : buttons) box.button(b.qt)->setText(Tr(b.text));
  const size_t def = (flags & mbDefButton2) && buttons.size() > 1 ? 1 : 0;
  box.setDefaultButton(buttons[def].qt);
  // Escape, the close button and a termination signal answer as the last button:
  // OK, No or Cancel.
  box.setEscapeButton(buttons.back().qt);
  // The window manager draws the caption in the title bar, beside its buttons, and
  // cuts it to the box's width ("Q…" for a short question): the box is made wide
  // enough for its caption and those buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int titleButtons = 3 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 40;
    const int wanted = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + titleButtons;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  const int pressed = box.exec();
  for (const auto& b : buttons)
    if (pressed == b.qt) return b.code;
  return buttons.size() > 1 ? idCancel : idOK;
}

void CloseModalDialogs() {
  // Each round hides one dialog; the bound only guards against one that will not go.
  for (int round = 0; round < 100; ++round) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->escapeButton()) {
      box->escapeButton()->click();
    } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
      dlg->reject();
    } else {
      w->close();
    }
    if (QApplication::activeModalWidget() == w) w->hide();
  }
}

bool TQtPrompts::PromptSaveFile(const std::string& caption, const std::string& filter, std::string& fileName) {
  const QString chosen = AskSaveFileName(PromptOwner(), ToQ(caption), ToQ(fileName), VclFilterToQt(ToQ(filter)));
  if (chosen.isEmpty()) return false;
  fileName = FromQ(chosen);
  return true;
}

bool TQtPrompts::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  QString v = ToQ(value);
  if (!InputQueryDlg(ToQ(caption), ToQ(prompt), v)) return false;
  value = FromQ(v);
  return true;
}

int TQtPrompts::SelectSaveFileKind(int current) { return fileKindDialog_ ? fileKindDialog_(current) : current; }

namespace {

QString AskFileName(QWidget* parent, const QString& caption, const QString& aPath, const QString& filter, bool save) {
  QFileDialog dlg(parent, caption, QString(), filter);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QFileInfo info(aPath);
  if (aPath.isEmpty() || info.isDir()) {
    dlg.setDirectory(aPath);
  } else {
    dlg.setDirectory(info.absolutePath());
    dlg.selectFile(info.fileName());
  }
  // Name, size, type and date shown whole.
  dlg.resize(880, 540);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front();
}

}  // namespace

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& aPath, const QString& filter) {
  return AskFileName(parent, caption, aPath, filter, false);
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& aPath, const QString& filter) {
  return AskFileName(parent, caption, aPath, filter, true);
}

void UseDialogFrame(QDialog& dlg) {
  if (dlg.windowFlags() & Qt::FramelessWindowHint) return;
  dlg.setWindowFlags((dlg.windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)) |
                     Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint);
  // A fixed size as well: some window managers (openbox) keep the maximise button
  // whatever the hints say, but drop it for a window that cannot be resized. A
  // dialog whose contents should grow with it sets the property kResizableDialog.
  if (!dlg.property(kResizableDialog).toBool()) {
    dlg.adjustSize();
    dlg.setFixedSize(dlg.size());
  }
}

bool InputQueryDlg(const QString& caption, const QString& prompt, QString& value) {
  QDialog dlg(PromptOwner());
  dlg.setWindowTitle(caption);
  QFont font("Tahoma");
  font.setPointSize(9);
  dlg.setFont(font);
  const QFontMetrics fm(font);
  const int width = std::max(300, fm.horizontalAdvance(prompt) + 10);
  auto* label = new QLabel(prompt, &dlg);
  label->move(8, 8);
  label->adjustSize();
  auto* edit = new QLineEdit(value, &dlg);
  edit->setMaxLength(255);
  edit->setGeometry(8, label->geometry().bottom() + 1 + 5, width - 16, edit->sizeHint().height());
  edit->selectAll();
  const int buttonsTop = edit->geometry().bottom() + 1 + 15;
  const TOkCancel buttons = OkCancelButtons(&dlg);
  buttons.ok->setGeometry(width / 2 - 95, buttonsTop, 75, 25);
  buttons.cancel->setGeometry(width / 2 + 20, buttonsTop, 75, 25);
  dlg.setFixedSize(width, buttonsTop + 25 + 13);
  UseDialogFrame(dlg);
  if (QScreen* screen = dlg.screen()) dlg.move(screen->geometry().center() - dlg.rect().center());
  edit->setFocus();
  if (dlg.exec() != QDialog::Accepted) return false;
  value = edit->text();
  return true;
}

QString VclFilterToQt(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      patterns << p;
      if (p.toLower() != p) patterns << p.toLower();
    }
    // Qt shows the patterns after the description; one that names them itself
    // ("History files (*.NHD,*.UHD)", "Excel file(*.xls)") would show them twice.
    QString description = parts[i].trimmed();
    if (const qsizetype open = description.lastIndexOf('('); open > 0 && description.endsWith(')'))
      description = description.left(open).trimmed();
    out << QString("%1 (%2)").arg(description, patterns.join(' '));
  }
  return out.isEmpty() ? filter : out.join(";;");
}

bool BrowseForFolder(QWidget* owner, const QString& title, QString& dir) {
  const QString chosen = QFileDialog::getExistingDirectory(owner, title, dir, QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  dir = chosen;
  return true;
}

}  // namespace qor::ui
