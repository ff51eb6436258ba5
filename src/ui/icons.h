// The program's pictures, drawn in code so that they scale and need no files: the
// main icon, the command images of menus and toolbar, the file-kind buttons and the
// about box banner.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "ui/commands.h"

namespace qor::ui {

QIcon ProgramIcon();
// The image of a command; an empty icon for commands shown as text only.
QIcon CommandIcon(TCmd cmd);
// A record file sheet labelled with its kind ("NHD", "UHD").
QPixmap FileKindPicture(const QString& kind, int size);
QPixmap AboutBanner(int width, int height);

}  // namespace qor::ui
