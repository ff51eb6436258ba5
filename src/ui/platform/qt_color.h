// Colours ($00BBGGRR) and pen styles of the settings file and record headers, in Qt.
#pragma once

#include <QColor>
#include <Qt>

#include "doc/qor_cfg.h"

namespace qor::ui {

inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

inline Qt::PenStyle ToQtPenStyle(TPenStyle style) {
  switch (style) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psSolid: break;
  }
  return Qt::SolidLine;
}

}  // namespace qor::ui
