#include "ui/views/chan_info_box.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

#include "core/app_log.h"
#include "record/rec_file.h"
#include "ui/chart/chart.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

// Shows the panel image at its top-left corner.
class TPaintBox : public QWidget {
 public:
  TPaintBox(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.drawImage(0, 0, image_);
  }

 private:
  const QImage& image_;
};

QImage BlankPanel(int width, int height, const QColor& face) {
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  image.fill(face);
  return image;
}

}  // namespace

QString ChannelLineText(const QFontMetrics& fm, const QString& name, const QString& tail, int room) {
  // The value and unit are what the line is read for: a name too long for the
  // panel is shortened instead of them.
  return fm.elidedText(name, Qt::ElideRight, std::max(0, room - fm.horizontalAdvance(tail))) + tail;
}

TChanInfoBox::TChanInfoBox(QWidget* parent) : QScrollArea(parent) {
  setObjectName("TChanInfoBox");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  setBackgroundRole(QPalette::Button);
  FBmpPanel = BlankPanel(kPanelWidth, 2 * kLineHeight, palette().button().color());
  PaintBox1 = new TPaintBox(FBmpPanel, this);
  PaintBox1->resize(kPanelWidth, FBmpPanel.height());
  setWidget(PaintBox1);
  // Room for the panel and a vertical scroll bar beside it.
  setFixedWidth(kPanelWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  hide();
}

void TChanInfoBox::SetVisibleCount(int count) {
  count = std::max(0, count);
  if (count != FVisibleCount) SetPanelWidth(kPanelWidth);
  FVisibleCount = count;
}

void TChanInfoBox::SetMaxPanelWidth(int width) {
  FMaxPanelWidth = std::max<int>(kPanelWidth, width);
  if (FBmpPanel.width() > FMaxPanelWidth) SetPanelWidth(FMaxPanelWidth);
}

void TChanInfoBox::SetPanelWidth(int width) {
  if (width == FBmpPanel.width()) return;
  FBmpPanel = BlankPanel(width, FBmpPanel.height(), palette().button().color());
  PaintBox1->resize(width, PaintBox1->height());
  setFixedWidth(width + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TChanInfoBox::UpdateBmpPanel(TDateTime aX, TRecFile* aData, TChart* aCurve) {
  FX = aX;
  if (!aData || !aCurve || aCurve->SeriesCount() == 0) return;
  try {
    {
      // Wide enough for every name and value, within the allowed width; it only
      // grows while the same channels are listed, so moving the cursor never makes
      // the box jump back and forth.
      QFont font = this->font();
      font.setPixelSize(12);
      const QFontMetrics fm(font);
      const int row = aData->TimeToRow(aX, t2rCheckBreak);
      const bool missing = row < 0 || row >= aData->RowCount();
      int need = fm.horizontalAdvance(ToQ(aData->DeviceName())) + 8;
      const int columns = std::min(aData->ColCount(), aCurve->SeriesCount());
      for (int i = 0; i < columns; ++i) {
        if (!aCurve->Series(i)->Active()) continue;
        const TRecChan* chan = aData->GetRecChan(i);
        const std::string cell = missing ? "-.--" : aData->GetCellz(row, i);
        const QString line =
            ToQ((chan ? chan->ChName() : std::string()) + ": " + cell + " " + (chan ? chan->ChUnit() : std::string()));
        need = std::max(need, 56 + fm.horizontalAdvance(line) + 4);
      }
      const int width = std::clamp(need, kPanelWidth, FMaxPanelWidth);
      if (width > FBmpPanel.width()) SetPanelWidth(width);
    }
    FBmpPanel.fill(palette().button().color());
    QPainter p(&FBmpPanel);
    QFont font = this->font();
    font.setPixelSize(12);
    p.setFont(font);
    const int w = FBmpPanel.width();
    const QFontMetrics metrics(font);
    auto text = [&](int x, int y, const QString& s, Qt::Alignment align) {
      p.drawText(QRect(x, y, w - x, kLineHeight), align | Qt::AlignTop, s);
    };
    p.setPen(Qt::black);
    text(0, 1, ToQ(aData->DeviceName()), Qt::AlignHCenter);
    const int row = aData->TimeToRow(FX, t2rCheckBreak);
    text(0, 17, ToQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", FX)), Qt::AlignHCenter);
    const int columns = std::min(aData->ColCount(), aCurve->SeriesCount());
    int y = kLineHeight;  // advanced before each line: the first channel line is at 32
    for (int i = 0; i < columns; ++i) {
      const TChartSeries* curve = aCurve->Series(i);
      if (!curve->Active()) continue;
      y += kLineHeight;
      p.setPen(QColor(0x80, 0x80, 0x80));
      p.drawLine(0, y, w, y);
      p.fillRect(QRect(QPoint(2, y + 2), QPoint(14, y + 14)), curve->Color());
      p.setPen(curve->Color());
      text(16, y + 1, ToQ(aData->ChCode(i)), Qt::AlignLeft);
      const TRecChan* chan = aData->GetRecChan(i);
      // Beyond the last row is missing as well (the file may end before the cursor).
      const bool missing = row < 0 || row >= aData->RowCount();
      const std::string cell = missing ? "-.--" : aData->GetCellz(row, i);
      p.setPen(missing || aData->IsAlarm(row, i) ? Qt::red : Qt::black);
      const QString tail = ToQ(": " + cell + " " + (chan ? chan->ChUnit() : ""));
      text(56, y + 1, ChannelLineText(metrics, ToQ(chan ? chan->ChName() : std::string()), tail, w - 56),
           Qt::AlignLeft);
    }
  } catch (const std::exception& e) {
    AppLog(21833, "UpdateBmpPanel", e.what(), lkExcept);
  }
  PaintBox1->update();
}

void TChanInfoBox::AdjustH(int aMin, int aMax) {
  move(x(), aMin);
  const int h = (FVisibleCount + 2) * kLineHeight;
  const int boxHeight = std::max(0, std::min(h + 4, aMax - aMin));
  // The panel is checked too: with the box held at aMax a new channel count must
  // still resize the panel, or the lines beyond the old count could not be scrolled to.
  if (height() == boxHeight && PaintBox1->height() == h) return;
  PaintBox1->resize(FBmpPanel.width(), h);
  resize(width(), boxHeight);
  FBmpPanel = BlankPanel(FBmpPanel.width(), h, palette().button().color());
  AppLog(0, FromQ(objectName()), ".Canvas.FillRect", lkDebug);
}

void TChanInfoBox::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(std::clamp(bar->value() - event->angleDelta().y(), 0, bar->maximum()));
  event->accept();
}

}  // namespace qor::ui
