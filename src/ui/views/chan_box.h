// Channel boxes: self-drawn boxes that show one channel's live value, the value
// boxes of the digit view and the bar gauges of the bar view, with the style they
// share and the grid layout both views give their boxes.
#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "link/rec_tree.h"
#include "record/rec_types.h"

namespace qor {
class TRecChan;
class TRecDocMgr;
}  // namespace qor

namespace qor::ui {

// The five text slots of a box, in this order.
enum TChanBoxItem : int { cbiValue = 0, cbiName = 1, cbiDevice = 2, cbiUnit = 3, cbiSum = 4 };
constexpr int kChanBoxItems = 5;

// A text slot's font with its colour.
struct TBoxFont {
  QFont Font;
  QColor Color;
};

// The frame pen and the five fonts of a view's boxes.
class TChanBoxStyle {
 public:
  // Fonts of 16 points in cream, the value font white and 48 points, a white pen.
  TChanBoxStyle();

  // Five fonts of the given size (points), cream.
  void Init(int fontSize);
  const QPen& Pen() const { return FPen; }
  void SetPen(const QPen& aPen) { FPen = aPen; }
  const TBoxFont& GetFonts(TChanBoxItem aIndex) const { return FFonts[aIndex]; }
  void SetFonts(TChanBoxItem aIndex, const TBoxFont& aValue);
  const TBoxFont& ValueFont() const { return FFonts[cbiValue]; }
  void SetValueFont(const TBoxFont& aValue) { SetFonts(cbiValue, aValue); }
  // The height of one line in the slot's font (measured when the font is set).
  int TextHeight(TChanBoxItem aIndex) const { return FHeights[aIndex]; }

 private:
  QPen FPen;
  std::array<TBoxFont, kChanBoxItems> FFonts;
  std::array<int, kChanBoxItems> FHeights{};
};

// A rectangle as the boxes compute it: right and bottom lie just outside.
struct TBoxRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  TBoxRect Shrunk(int d) const { return {Left + d, Top + d, Right - d, Bottom - d}; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TBoxRect&) const = default;
};

// The base of both box kinds: a light-weight widget that paints itself.
class TChanBox : public QWidget {
  Q_OBJECT
 public:
  TChanBox(QWidget* aParent, TChanBoxStyle* aStyle);

  TChanBoxStyle* Style() const { return FStyle; }
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor aValue);
  bool Alarming() const { return FAlarming; }
  TRecChan* Chan() const { return FChan; }
  virtual void SetChan(TRecChan* aValue) { FChan = aValue; }
  TRecDocMgr* Doc() const { return FDoc; }
  void SetDoc(TRecDocMgr* aValue) { FDoc = aValue; }
  const QString& Text(TChanBoxItem aItem) const { return FTexts[aItem]; }
  void SetText(TChanBoxItem aItem, const QString& aText);
  // Whether the channel still exists: with a document, the channel must be one of
  // its file's channels and the document one that exists; without, the owner vouches.
  bool ChanAlive() const;

 protected:
  // One text in its part of the box, 2 pixels inside it, on one line, aligned left
  // (0), centred (1) or right (2) and centred vertically. The value is red while
  // alarming and drawn smaller when it would not fit; other texts are elided.
  void DrawItem(QPainter& aCanvas, const TBoxRect& aRect, TChanBoxItem aItem, int aAlign) const;

  TChanBoxStyle* FStyle;
  TRecChan* FChan = nullptr;
  std::array<QString, kChanBoxItems> FTexts;
  TColor FBackColor = clSilver;
  bool FAlarming = false;
  TRecDocMgr* FDoc = nullptr;
};

// A large value with the channel's name, unit and device: the digit view's box.
// It follows the channel's value-changed event.
class TChanValBox : public TChanBox {
  Q_OBJECT
 public:
  static constexpr int kDefaultWidth = 296;
  static constexpr int kDefaultHeight = 153;

  TChanValBox(QWidget* aParent, TChanBoxStyle* aStyle);
  // Leaves the channel's value-changed event when it still holds it.
  ~TChanValBox() override;

  int SortId() const { return FSortId; }
  void SetSortId(int aValue) { FSortId = aValue; }
  // Takes the channel's value-changed event, its name and its unit.
  void SetChan(TRecChan* aValue) override;
  // The channel's value-changed event: the new text and alarm state, repainted.
  void ValueChanged(const std::string& aVal, bool aAlarm);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Unhook();
  int FSortId = 0;
};

// A vertical bar between the channel's scale bottom and top: the bar view's box.
class TChanBarBox : public TChanBox {
  Q_OBJECT
 public:
  static constexpr int kDefaultWidth = 194;
  static constexpr int kDefaultHeight = 293;
  // The level's colour ($00BBGGRR).
  static constexpr TColor kLevelColor = 0x884466;

  TChanBarBox(QWidget* aParent, TChanBoxStyle* aStyle);

  double Min() const { return FMin; }
  double Max() const { return FMax; }
  const TChPointU& Value() const { return FValue; }
  // Takes the channel's scale (not reordered) with its labels, name and unit.
  void SetChan(TRecChan* aValue) override;
  // Shows a new value; one equal to the shown one within 1e-5 with the same status
  // is not repainted.
  void SetValue(const TChPointU& aValue);

  // The geometry of the bar for the box's present size and fonts.
  TBoxRect BarRect() const;
  // The filled part of the bar: empty below the scale bottom and for a break; above
  // the scale top it reaches past the bar's top edge.
  TBoxRect LevelRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double FMax = 0;
  double FMin = 0;
  TChPointU FValue{0, 0};
};

// The grid of n boxes in a client area: columns balanced over the rows, boxes as
// wide as the columns allow and stretched to the height when they all fit.
struct TBoxGrid {
  int Cols = 1;
  int Rows = 0;
  int BoxW = 0;
  int BoxH = 0;
  // Box i's place.
  int Left(int i) const { return (BoxW + 1) * (i % Cols); }
  int Top(int i) const { return (BoxH + 1) * (i / Cols); }
};
// aCellW and aCellH: the nominal cell size; aScrollBarW: the width of a vertical
// scroll bar, always kept free.
TBoxGrid LayoutBoxGrid(int aCount, int aClientW, int aClientH, int aScrollBarW, int aCellW, int aCellH);

// The scrolling area of a box view: lays out its boxes whenever it is resized.
class TBoxScroll : public QScrollArea {
  Q_OBJECT
 public:
  // aRowWheel: a wheel notch scrolls one box row (digit view) instead of the
  // wheel's pixels (bar view).
  TBoxScroll(QWidget* aParent, int aCellW, int aCellH, bool aRowWheel);

  // The widget the boxes belong to.
  QWidget* Inner() const { return inner_; }
  // Places the boxes in this order; returns the grid used.
  TBoxGrid Layout(const std::vector<TChanBox*>& aBoxes);
  const TBoxGrid& Grid() const { return grid_; }
  std::function<void()> OnResized;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QWidget* inner_;
  int cellW_;
  int cellH_;
  bool rowWheel_;
  TBoxGrid grid_;
};

}  // namespace qor::ui
