// TViewSet, the "Display Setting" dialog: the trend view's axis formats, grid,
// background and curve colours (section "ViewSet") and the four rulers and eight
// reference lines of the chart configuration. Ruler and line edits accumulate in the
// configuration while the dialog is open; OK writes everything, Cancel reloads the
// configuration from the settings file.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "doc/qor_cfg.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace qor::ui {

class TColorSwatch;

class TViewSet : public QDialog {
  Q_OBJECT
 public:
  // `updateAllViews` refreshes every open view after OK.
  TViewSet(std::function<void()> updateAllViews, TQorCfg& cfg = ChartCfg(), QWidget* parent = nullptr);

  void LoadSettings();
  void SaveSettings();
  void RulerToEdit(const TCfgRuler& aRuler);
  void EditToRuler(TCfgRuler& aRuler);
  void LineToEdit(const TCfgLine& aLine);
  void EditToLine(TCfgLine& aLine);
  void ColorToShape(const TCurveColors& aColors);
  void ShapeToColor(TCurveColors& aColors) const;

  int RulerNo() const { return FRulerNo; }
  int LineNo() const { return FLineNo; }

  // Asked for a new colour when a swatch is clicked (the system dialog by default).
  std::function<TColor(TColor)> PickColorFn;

  // The entries of the X axis format list, as stored in "X_Axis".
  static const std::array<const char*, 8> kXAxisFormats;

 public slots:
  void accept() override;
  void reject() override;

 private:
  void Build();
  QWidget* BuildAxisPage();
  QWidget* BuildRulerPage();
  QWidget* BuildColorPage();
  TColorSwatch* MakeSwatch(const char* name);
  void RulerNoChanged(int index);
  void LineNoChanged(int index);
  void UpdateYRangeEnabled();
  void DefaultClick();

  std::function<void()> FUpdateAllViews;
  TQorCfg& FCfg;
  int FRulerNo = 0;
  int FLineNo = 0;

  QComboBox* cXAxis;
  QSpinBox* cXEvery;
  QSpinBox* cXMinor;
  QRadioButton* cYValue;
  QRadioButton* cYPercent;
  QRadioButton* cYAuto;
  QRadioButton* cYFix;
  QLineEdit* cYMin;
  QLineEdit* cYMax;
  QSpinBox* cYEvery;
  QSpinBox* cYMinor;
  TColorSwatch* cGridColor;
  QCheckBox* cGridVisible;
  TColorSwatch* cBackColor;

  QComboBox* cRulerNo;
  QCheckBox* cRulerEnable;
  QCheckBox* cRulerRight;
  QLineEdit* cRulerMin;
  QLineEdit* cRulerMax;
  QCheckBox* cRulerInvert;
  QCheckBox* cRulerAutoScale;
  QLineEdit* cRulerScaleNum;
  QLineEdit* cRulerWidth;
  QComboBox* cLineNo;
  QCheckBox* cLineVisible;
  QLineEdit* cLineValue;
  QComboBox* cLineStyle;
  TColorSwatch* cLineColor;

  std::array<TColorSwatch*, kCurveColorCount> cColors{};
};

}  // namespace qor::ui
