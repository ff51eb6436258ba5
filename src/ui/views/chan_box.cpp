#include "ui/views/chan_box.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "doc/rec_doc_mgr.h"
#include "record/rec_chan.h"
#include "record/rec_file.h"
#include "ui/platform/qt_color.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

constexpr TColor kCream = 0xF0FBFF;
constexpr TColor kWhite = 0xFFFFFF;
// Texts that do not fit are drawn smaller, down to this size, before they are cut.
constexpr double kMinPointSize = 8.0;

// The face of the boxes, with the CJK faces a Linux desktop has in its place.
QFont BoxFont(int aPointSize) {
  QFont f;
  f.setFamilies({"Microsoft YaHei", QString::fromUtf8("微软雅黑"), "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  f.setPointSize(aPointSize);
  return f;
}

QRect ToQRect(const TBoxRect& r) { return QRect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())); }

// The outline of r as the boxes draw it: its right and bottom pixels are r's last.
void DrawFrame(QPainter& p, const TBoxRect& r) {
  if (r.Width() < 1 || r.Height() < 1) return;
  p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
}

QString FixedText(double aValue, int aDecimals) {
  std::string s;
  AppendFixed(s, aValue, std::clamp(aDecimals, 0, 15));
  return ToQ(s);
}

// The value-changed listener a value box installs on its channel; its type lets the
// box recognise its own listener when it leaves.
struct TValListener {
  TChanValBox* Box;
  void operator()(const std::string& aVal, bool aAlarm) const { Box->ValueChanged(aVal, aAlarm); }
};

}  // namespace

// ---- TChanBoxStyle ----

TChanBoxStyle::TChanBoxStyle() {
  Init(16);
  FFonts[cbiValue].Color = ToQColor(kWhite);
  FFonts[cbiValue].Font.setPointSize(48);
  FHeights[cbiValue] = QFontMetrics(FFonts[cbiValue].Font).height();
  FPen = QPen(ToQColor(kWhite));
}

void TChanBoxStyle::Init(int fontSize) {
  for (int i = 0; i < kChanBoxItems; ++i) SetFonts(static_cast<TChanBoxItem>(i), {BoxFont(fontSize), ToQColor(kCream)});
}

void TChanBoxStyle::SetFonts(TChanBoxItem aIndex, const TBoxFont& aValue) {
  FFonts[aIndex] = aValue;
  FHeights[aIndex] = QFontMetrics(aValue.Font).height();
}

// ---- TChanBox ----

TChanBox::TChanBox(QWidget* aParent, TChanBoxStyle* aStyle) : QWidget(aParent), FStyle(aStyle) {
  // The box paints every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TChanBox::SetBackColor(TColor aValue) {
  if (aValue == FBackColor) return;
  FBackColor = aValue;
  update();
}

void TChanBox::SetText(TChanBoxItem aItem, const QString& aText) {
  if (FTexts[aItem] == aText) return;
  FTexts[aItem] = aText;
  update();
}

bool TChanBox::ChanAlive() const {
  if (!FChan) return false;
  if (!FDoc) return true;
  const std::vector<TRecDocMgr*>& docs = DocList();
  if (std::find(docs.begin(), docs.end(), FDoc) == docs.end()) return false;
  const TRecFile* file = FDoc->Data();
  if (!file) return false;
  for (int i = 0; i < file->ChanCount(); ++i)
    if (file->GetRecChan(i) == FChan) return true;
  return false;
}

void TChanBox::DrawItem(QPainter& aCanvas, const TBoxRect& aRect, TChanBoxItem aItem, int aAlign) const {
  const QString& text = FTexts[aItem];
  if (text.isEmpty()) return;
  const TBoxRect r = aRect.Shrunk(2);
  if (r.Width() <= 0) return;
  const TBoxFont& bf = FStyle->GetFonts(aItem);
  QFont font = bf.Font;
  int height = FStyle->TextHeight(aItem);
  QString shown = text;
  QFontMetrics fm(font);
  const int wide = fm.horizontalAdvance(text);
  if (wide > r.Width()) {
    // Smaller first, so that a long value or name stays whole where it can.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(kMinPointSize, size * r.Width() / wide));
    fm = QFontMetrics(font);
    height = fm.height();
    // A value is never shortened with an ellipsis: it would read as another number.
    if (aItem != cbiValue) shown = fm.elidedText(text, Qt::ElideRight, r.Width());
  }
  // The line's own height, centred on the part's middle.
  const QRect line(r.Left, r.Top + (r.Height() - height) / 2, r.Width(), height);
  const Qt::Alignment align = aAlign == 0 ? Qt::AlignLeft : aAlign == 1 ? Qt::AlignHCenter : Qt::AlignRight;
  aCanvas.setFont(font);
  aCanvas.setPen(aItem == cbiValue && FAlarming ? QColor(Qt::red) : bf.Color);
  aCanvas.drawText(line, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// ---- TChanValBox ----

TChanValBox::TChanValBox(QWidget* aParent, TChanBoxStyle* aStyle) : TChanBox(aParent, aStyle) {
  resize(kDefaultWidth, kDefaultHeight);
}

TChanValBox::~TChanValBox() { Unhook(); }

void TChanValBox::Unhook() {
  if (!ChanAlive()) return;
  const auto* listener = FChan->OnValChanged().target<TValListener>();
  if (listener && listener->Box == this) FChan->SetOnValChanged(nullptr);
}

void TChanValBox::SetChan(TRecChan* aValue) {
  Unhook();
  TChanBox::SetChan(aValue);
  if (!aValue) return;
  aValue->SetOnValChanged(TValListener{this});
  FTexts[cbiName] = ToQ(aValue->ChName());
  FTexts[cbiUnit] = ToQ(aValue->ChUnit());
  update();
}

void TChanValBox::ValueChanged(const std::string& aVal, bool aAlarm) {
  const QString text = ToQ(aVal);
  // An unchanged value costs no repaint.
  if (text == FTexts[cbiValue] && aAlarm == FAlarming) return;
  FTexts[cbiValue] = text;
  FAlarming = aAlarm;
  update();
}

void TChanValBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(FBackColor));
  QPen pen = FStyle->Pen();
  if (FAlarming) pen.setColor(Qt::red);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const TBoxRect r = TBoxRect{0, 0, width(), height()}.Shrunk(1);
  DrawFrame(p, r);
  const int w = r.Width();
  const int h = r.Height();
  const int mid = r.Left + w / 2;
  DrawItem(p, {r.Left, r.Top + h / 4, r.Right, r.Bottom - h / 4}, cbiValue, 1);
  DrawItem(p, {r.Left, r.Top, mid, r.Top + h / 4}, cbiName, 0);
  DrawItem(p, {mid, r.Top, r.Right, r.Top + h / 4}, cbiDevice, 2);
  DrawItem(p, {mid, r.Bottom - h / 4, r.Right, r.Bottom}, cbiUnit, 2);
  DrawItem(p, {r.Left, r.Bottom - h / 4, mid, r.Bottom}, cbiSum, 0);
}

// ---- TChanBarBox ----

TChanBarBox::TChanBarBox(QWidget* aParent, TChanBoxStyle* aStyle) : TChanBox(aParent, aStyle) {
  resize(kDefaultWidth, kDefaultHeight);
}

void TChanBarBox::SetChan(TRecChan* aValue) {
  TChanBox::SetChan(aValue);
  if (!aValue) return;
  aValue->GetRange(FMin, FMax, false);
  // The scale's labels: the top with the range's decimals, the bottom with the low's.
  FTexts[cbiSum] = FixedText(FMax, aValue->U1Val(cifPtRange));
  FTexts[cbiDevice] = FixedText(FMin, aValue->U1Val(cifPtLow));
  FTexts[cbiName] = ToQ(aValue->ChName());
  FTexts[cbiUnit] = ToQ(aValue->ChUnit());
  update();
}

void TChanBarBox::SetValue(const TChPointU& aValue) {
  // The status counts too: a break that ends on the value it had keeps no "-.--".
  if (std::fabs(aValue.Value - FValue.Value) <= 1e-5 && aValue.status == FValue.status && !FTexts[cbiValue].isEmpty())
    return;
  FValue = aValue;
  FTexts[cbiValue] = FChan ? ToQ(FChan->PvToStr(aValue)) : QString::number(aValue.Value);
  FAlarming = (aValue.status & kAlarmMask) != 0;
  update();
}

TBoxRect TChanBarBox::BarRect() const {
  const TBoxRect r = TBoxRect{0, 0, width(), height()}.Shrunk(2);
  const int w = r.Width();
  TBoxRect b;
  b.Left = r.Left + w / 3;
  b.Right = b.Left + w / 3;
  b.Top = r.Top + FStyle->TextHeight(cbiSum) + 6;
  b.Bottom = r.Bottom - FStyle->TextHeight(cbiValue) - FStyle->TextHeight(cbiDevice) - 4;
  return b;
}

TBoxRect TChanBarBox::LevelRect() const {
  // A break has no value to show.
  if ((FValue.status & kBreakMask) || !std::isfinite(FValue.Value)) return {};
  const TBoxRect b = BarRect();
  const double lo = FMin;
  const double hi = std::fabs(FMax - FMin) < 1e-5 ? FMin + 1e-5 : FMax;
  TBoxRect level = b.Shrunk(1);
  const double top = std::round(b.Bottom - b.Height() * (FValue.Value - lo) / (hi - lo)) + 1;
  // Far above the scale the level is cut where no widget reaches.
  level.Top = static_cast<int>(std::clamp(top, -1e6, 1e6));
  if (level.Top >= level.Bottom) return {};
  return level;
}

void TChanBarBox::paintEvent(QPaintEvent*) {
  const int hValue = FStyle->TextHeight(cbiValue);
  const int hName = FStyle->TextHeight(cbiName);
  const int hMin = FStyle->TextHeight(cbiDevice);
  const int hUnit = FStyle->TextHeight(cbiUnit);
  const int hMax = FStyle->TextHeight(cbiSum);
  QPainter p(this);
  const QColor back = ToQColor(FBackColor);
  p.fillRect(rect(), back);
  p.setPen(FStyle->Pen());
  p.setBrush(Qt::NoBrush);
  const TBoxRect r = TBoxRect{0, 0, width(), height()}.Shrunk(2);
  DrawFrame(p, r);
  const int w = r.Width();
  const TBoxRect b = BarRect();
  if (const TBoxRect level = LevelRect(); !level.IsEmpty()) p.fillRect(ToQRect(level), ToQColor(kLevelColor));
  DrawFrame(p, b);
  // Nine ticks from the bar's right edge leftwards, the middle one twice as long.
  for (int k = 1; k <= 9; ++k) {
    const int y = b.Top + k * b.Height() / 10;
    const int len = k == 5 ? 20 : 10;
    p.drawLine(b.Right - 1, y, b.Right - len, y);
  }
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(back);
  DrawItem(p, {b.Left, r.Top + 4, b.Right, r.Top + hMax + 3}, cbiSum, 1);
  DrawItem(p, {r.Left, r.Bottom - hValue - 1 - hMin, r.Right, r.Bottom - hValue - 1}, cbiDevice, 1);
  DrawItem(p, {r.Left, r.Bottom - hValue, r.Right, r.Bottom}, cbiValue, 1);
  DrawItem(p, {r.Left + 4, r.Top + 4, r.Left + w / 3, r.Top + hName + 4}, cbiName, 0);
  DrawItem(p, {r.Left + 4, r.Top + hName + 4, r.Left + w / 3, r.Top + hName + hUnit + 4}, cbiUnit, 0);
}

// ---- layout ----

TBoxGrid LayoutBoxGrid(int aCount, int aClientW, int aClientH, int aScrollBarW, int aCellW, int aCellH) {
  TBoxGrid g;
  const int a = aClientW - (aScrollBarW + 4);
  g.Cols = std::max(1, a / std::max(1, aCellW));
  g.Rows = aCount > 0 ? (aCount + g.Cols - 1) / g.Cols : 0;
  // The columns balanced over the rows.
  if (g.Rows > 0) g.Cols = (aCount + g.Rows - 1) / g.Rows;
  g.BoxW = std::max(1, a / g.Cols - 2);
  g.BoxH = aCellH;
  // Boxes grow to fill the height when they all fit; otherwise the area scrolls.
  if (g.Rows > 0 && aClientH / g.Rows > aCellH) g.BoxH = aClientH / g.Rows - 4;
  return g;
}

TBoxScroll::TBoxScroll(QWidget* aParent, int aCellW, int aCellH, bool aRowWheel)
    : QScrollArea(aParent), inner_(new QWidget), cellW_(aCellW), cellH_(aCellH), rowWheel_(aRowWheel) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  inner_->setObjectName("BoxArea");
  setWidget(inner_);
}

TBoxGrid TBoxScroll::Layout(const std::vector<TChanBox*>& aBoxes) {
  const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  grid_ = LayoutBoxGrid(static_cast<int>(aBoxes.size()), width(), height(), sb, cellW_, cellH_);
  for (size_t i = 0; i < aBoxes.size(); ++i) {
    const int k = static_cast<int>(i);
    aBoxes[i]->setGeometry(grid_.Left(k), grid_.Top(k), grid_.BoxW, grid_.BoxH);
  }
  inner_->resize(std::max(1, grid_.Cols * (grid_.BoxW + 1)), std::max(1, grid_.Rows * (grid_.BoxH + 1)));
  return grid_;
}

void TBoxScroll::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (OnResized) OnResized();
}

void TBoxScroll::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const int delta = event->angleDelta().y();
  if (rowWheel_) {
    // One box row per notch, and only when there is something to scroll. A row is
    // the box and the pixel between two rows, so the rows stay where they were
    // however many notches go by.
    if (!bar->isVisible()) {
      event->ignore();
      return;
    }
    if (delta != 0) bar->setValue(bar->value() - (delta > 0 ? 1 : -1) * (grid_.BoxH + 1));
  } else {
    bar->setValue(std::clamp(bar->value() - delta, 0, bar->maximum()));
  }
  event->accept();
}

}  // namespace qor::ui
