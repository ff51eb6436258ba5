// The grid view: a document's rows as a table, one line per shown row with its
// index, its time and one cell per channel, cells in alarm in red. The table is
// virtual: the model knows only its line count, the shown range and the row step,
// and reads each visible cell through the record file's block cache, so a file of
// any length opens at the cost of its column set-up. Lines can be thinned to every
// n-th row ("Filter Data(&T)"), narrowed to a time range, copied as tab-separated
// text and printed as a data report.
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "doc/data_report.h"
#include "record/rec_file.h"
#include "ui/views/grid_table.h"
#include "ui/views/view_form.h"

class QMenu;

namespace qor::ui {

// Line i shows row RowLo + i * Step; cells are asked for on demand.
class TGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // A new file, range, step and line count: a full reset.
  void Reset(TRecFile* aFile, int aRowLo, int aStep, int aLines);
  // The line count changes while the range start and step stay (live rows).
  void SetLineCount(int aLines);
  // Another range start and step with a new line count; the columns stay.
  void SetRange(int aRowLo, int aStep, int aLines);

  int Lines() const { return lines_; }
  int RowOfLine(int aLine) const { return rowLo_ + aLine * step_; }
  TRecFile* File() const { return file_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The texts a line shows (and Copy puts on the clipboard).
  QString TimeText(int aRow) const;
  QString CellText(int aLine, int aCol) const;
  QString HeaderText(int aCol) const;

 private:
  TRecFile* file_ = nullptr;
  int rowLo_ = 0;
  int step_ = 1;
  int lines_ = 0;
  int cols_ = 0;
  QStringList headers_;
};

class TGridView : public TViewForm {
  Q_OBJECT
 public:
  explicit TGridView(TRecDocMgr* aDocMgr);
  ~TGridView() override;

  int GetRow() override;
  void SetRow(int aValue) override;
  void WriteRow(int aRow, const TDataBlock& aData) override;
  void UpdateView() override;
  void Copy() override;
  void Print(bool aPreview) override;
  void SetTimeRange(TDateTime aX1, TDateTime aX2) override;
  bool GetSelectRange(TDateTime& aX1, TDateTime& aX2) override;
  std::string RowOutside(int aRow) override;
  // A new row step from the range dialog: the lines of the shown range again.
  void SetInterval(int aValue) override;

  void DataToGrid(TRecFile* aFile);
  void SelectAll();
  // "Filter Data(&T)": asks for the row step; lines from the range start to the
  // file's last row.
  void FilterClick();
  // The step chosen in the filter dialog applied as its OK does.
  void ApplyFilter(int aStep);

  // The report of the shown range's lines, as the preview shows it.
  TReportTable ReportTable();

  // Shows the range dialog so that an overlong report can be narrowed: the report's
  // window and step (the grid keeps its own); false when cancelled. Set by the main
  // window; without it an overlong report is refused at once.
  using TRangeChooser = std::function<bool(TGridView* aView, TDateTime& aLo, TDateTime& aHi, int& aStep)>;
  static void SetRangeChooser(TRangeChooser aChooser);

  // For the main window and tests.
  TGridTable* Grid() const { return Grid_; }
  TGridModel* Model() const { return model_; }
  QMenu* PopupMenu() const { return miHL145; }
  QAction* FilterItem() const { return FFilter; }
  int RowLo() const { return FRowLo; }
  int RowHi() const { return FRowHi; }
  int LineCount() const { return model_->Lines(); }
  // The text Copy puts on the clipboard; empty when the selection is refused.
  QString SelectionText(bool* aRefused = nullptr);

 private:
  TRecFile* Data() const;
  void BuildPopupMenu();
  void SetLines(int aLines);
  void SetupColumns();
  // The caption names the rows shown when they are not the whole file.
  void ShowRangeInCaption();
  // The selected lines as sorted, disjoint [first, last] ranges.
  std::vector<std::pair<int, int>> SelectedLines() const;

  TGridTable* Grid_ = nullptr;
  TGridModel* model_ = nullptr;
  QMenu* miHL145 = nullptr;
  QAction* FFilter = nullptr;
  int FRow = 0;
  int FRowLo = 0;
  int FRowHi = -1;
  int FLastSel = -1;
};

}  // namespace qor::ui
