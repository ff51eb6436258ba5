// Bridges between the core's UTF-8 strings and Qt's QString, and the translated
// text of a source string as a QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/i18n.h"

namespace qor::ui {

inline QString ToQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string FromQ(const QString& s) { return s.toUtf8().toStdString(); }
// The translated text of an English source string.
inline QString Tr(std::string_view source) { return ToQ(TranslateText(source)); }

}  // namespace qor::ui
