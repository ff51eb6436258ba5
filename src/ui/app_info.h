// The program's title (a translatable text) and version, shown in captions.
#pragma once

#include "core/i18n.h"

namespace qor::ui {

inline constexpr const char* kProgramTitle = N_("QOR");
inline constexpr const char* kProgramVersion = "2.2.0";

}  // namespace qor::ui
