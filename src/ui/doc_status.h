// The texts of the main window's document status panels.
#pragma once

#include <array>
#include <string>

#include "core/datetime.h"

namespace qor {
class TRecFile;
}

namespace qor::ui {

// "%dH%dM%dS" of the whole seconds from aStart to aEnd.
std::string FormatTotalTime(TDateTime aStart, TDateTime aEnd);

// Panels 0 to 4: the translated labels, each followed (with a file) by the product
// name, the channel count, the record range, the record interval and the total time.
std::array<std::string, 5> DocStatusTexts(const TRecFile* aFile);

}  // namespace qor::ui
