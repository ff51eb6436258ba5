#include "ui/doc_status.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "core/i18n.h"
#include "core/text.h"
#include "record/rec_file.h"

namespace qor::ui {

std::string FormatTotalTime(TDateTime aStart, TDateTime aEnd) {
  // Times carry milliseconds; the small allowance keeps a whole second that the
  // day fraction cannot hold exactly from reading one less.
  const double span = (aEnd - aStart) * kSecPerDay;
  const long long secs = span > 0 ? static_cast<long long>(std::floor(span + 0.0005)) : 0;
  return Format("%lldH%lldM%lldS", secs / 3600, secs % 3600 / 60, secs % 60);
}

std::array<std::string, 5> DocStatusTexts(const TRecFile* aFile) {
  std::array<std::string, 5> t = {TranslateText("Instrument:"), TranslateText("Channel num:"),
                                  TranslateText("Record time range:"), TranslateText("Record Interval:"),
                                  TranslateText("Total time:")};
  if (!aFile) return t;
  // A label ending in a plain colon (English) is followed by a space before its
  // value; a full-width colon (Chinese) already leaves room.
  for (std::string& label : t)
    if (!label.empty() && label.back() == ':') label += ' ';
  t[0] += GetAnsiField(aFile->UnitInfo().ProductName);
  t[1] += std::to_string(aFile->ColCount());
  t[2] += aFile->RecordRange();
  t[3] += std::to_string(aFile->UnitInfo().RecInterval);
  t[4] += FormatTotalTime(aFile->StartTime(), aFile->EndTime());
  return t;
}

TStatusPanel::TStatusPanel(int aWidth, QWidget* parent) : QLabel(parent), FWidth(aWidth) {
  setTextFormat(Qt::PlainText);
}

QSize TStatusPanel::sizeHint() const {
  const QSize h = QLabel::sizeHint();
  return {std::max(FWidth, h.width()), h.height()};
}

QSize TStatusPanel::minimumSizeHint() const {
  // Narrow windows squeeze the panels; their texts are shortened, never overlapped.
  return {std::min(FWidth, 40), QLabel::minimumSizeHint().height()};
}

void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = contentsRect().adjusted(2, 0, -2, 0);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  setToolTip(shown == text() ? QString() : text());
  style()->drawItemText(&p, r, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace qor::ui
