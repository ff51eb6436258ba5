/*
 * Lists the rows of a recorded file, or every FInterval-th of them, and copies, prints and selects
 * from that list. FRowLo, FRowHi and FInterval say which rows are shown; TGridModel turns a line
 * number into a row and reads the cell from the file only when it is asked for. SetTimeRange,
 * SetInterval and ApplyFilter change these values and pass through SetLines, while DataToGrid
 * starts again with the whole file. WriteRow lets the list grow during recording. Reading the file
 * can throw, so the cell, caption and print code catches it and goes on without the value.
 */
#include "ui/views/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "core/text.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "ui/commands.h"
#include "ui/dialogs/filter_set.h"
#include "ui/icons.h"
#include "ui/platform/qt_text.h"
#include "ui/views/report_printer.h"
#include "ui/views/view_host.h"

namespace qor::ui {

namespace {

// Column widths in pixels: index, time, channel. A channel column is widened to
// show its whole header, up to kMaxChanWidth; the user may resize every column.
constexpr int kIndexWidth = 60;
constexpr int kTimeWidth = 140;
constexpr int kChanWidth = 70;
constexpr int kMaxChanWidth = 200;

// A copy larger than this many cells is refused: its text would take gigabytes.
constexpr int64_t kMaxCopyCells = 20'000'000;
// Copies of more lines than this show their progress and can be cancelled.
constexpr int kCopyProgressLines = 20'000;

// One chooser is shared by all grid views. Being a local static, it exists from its first use,
// whatever the order in which other statics are set up.
TGridView::TRangeChooser& RangeChooser() {
  static TGridView::TRangeChooser chooser;
  return chooser;
}

// The system's short date and long time formats; ISO when the system has no
// locale of its own (the "C" locale's formats are not meant for people).
struct TTimeFormats {
  QLocale locale;
  QString date;
  QString time;
  TTimeFormats() {
    locale = QLocale::system();
    if (locale.language() == QLocale::C) {
      date = "yyyy-MM-dd";
      time = "HH:mm:ss";
      return;
    }
    date = locale.dateFormat(QLocale::ShortFormat);
    // The long time format without its time zone.
    time = locale.timeFormat(QLocale::LongFormat).remove('t').trimmed();
  }
};

// Read from the system once, at the first time cell shown, and kept from then on: asking the
// locale again for each cell would slow down painting.
const TTimeFormats& TimeFormats() {
  static const TTimeFormats formats;
  return formats;
}

}  // namespace

// ---------------------------------------------------------------- model

void TGridModel::Reset(TRecFile* aFile, int aRowLo, int aStep, int aLines) {
  beginResetModel();
  file_ = aFile;
  rowLo_ = aRowLo;
  step_ = std::max(1, aStep);
  lines_ = std::max(0, aLines);
  // Index and time come before the file's own columns, so file column c is model column c + 2.
  cols_ = file_ ? 2 + file_->ColCount() : 0;
  headers_.clear();
  if (file_) {
    headers_ << Tr("Index") << Tr("Time");
    // The titles are kept here, so drawing or copying the header does not go back to the file.
    for (int c = 0; c < file_->ColCount(); ++c) headers_ << ToQ(ChannelColumnTitle(*file_, c));
  }
  endResetModel();
}

void TGridModel::SetLineCount(int aLines) {
  aLines = std::max(0, aLines);
  if (aLines > lines_) {
    beginInsertRows(QModelIndex(), lines_, aLines - 1);
    lines_ = aLines;
    endInsertRows();
  } else if (aLines < lines_) {
    beginRemoveRows(QModelIndex(), aLines, lines_ - 1);
    lines_ = aLines;
    endRemoveRows();
  }
}

void TGridModel::SetRange(int aRowLo, int aStep, int aLines) {
  rowLo_ = aRowLo;
  step_ = std::max(1, aStep);
  SetLineCount(aLines);
  // The lines that stay show other rows now.
  if (lines_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(lines_ - 1, cols_ - 1));
}

int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lines_; }

int TGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QString TGridModel::TimeText(int aRow) const {
  const TDateTimeParts p = DecodeDateTime(file_->RowTime(aRow));
  const TTimeFormats& f = TimeFormats();
  QString date = f.locale.toString(QDate(p.year, p.month, p.day), f.date);
  // Only an exact midnight is shown as a bare date. Half a second past it still gets its time,
  // although the format may not show the fraction.
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0) return date;
  return date + ' ' + f.locale.toString(QTime(p.hour, p.minute, p.second), f.time);
}

QString TGridModel::CellText(int aLine, int aCol) const {
  // Out-of-range cells give an empty text, so callers such as SelectionText need no checks of
  // their own.
  if (!file_ || aLine < 0 || aLine >= lines_ || aCol < 0 || aCol >= cols_) return QString();
  const int row = RowOfLine(aLine);
  // A block that cannot be read (a damaged or shortened file) shows empty cells.
  try {
    // The index column shows the line number counted from 0, not the row in the file.
    if (aCol == 0) return QString::number(aLine);
    if (aCol == 1) return TimeText(row);
    return ToQ(file_->GetCellz(row, aCol - 2));
  } catch (const std::exception&) {
    return QString();
  }
}

QString TGridModel::HeaderText(int aCol) const {
  return aCol >= 0 && aCol < headers_.size() ? headers_[aCol] : QString();
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !file_) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::ForegroundRole:
      if (index.column() >= 2) {
        // An exception must not leave data(), which Qt calls while painting; a row that cannot be
        // read is drawn in black like one without alarm.
        try {
          if (file_->IsAlarm(RowOfLine(index.row()), index.column() - 2)) return QColor(Qt::red);
        } catch (const std::exception&) {
        }
      }
      return QColor(Qt::black);
    case Qt::TextAlignmentRole:
      return index.column() == 1 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    default: return QVariant();
  }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return HeaderText(section);
  return QVariant();
}

// ---------------------------------------------------------------- view

void TGridView::SetRangeChooser(TRangeChooser aChooser) { RangeChooser() = std::move(aChooser); }

TGridView::TGridView(TRecDocMgr* aDocMgr) : TViewForm(aDocMgr, "TGridView") {
  SetName("GridView");
  SetFormCaption(N_("Grid View"));
  setWindowIcon(CommandIcon(TCmd::ViewDataGrid));
  FKind = cvkGrid;

  model_ = new TGridModel(this);
  Grid_ = new TGridTable(this);
  Grid_->setObjectName("Grid");
  // Has to come before the connection to selectionModel() below, because setModel creates that
  // object.
  Grid_->setModel(model_);
  Grid_->OnCopy = [this] { Copy(); };
  Grid_->OnSelectAll = [this] { SelectAll(); };
  setWidget(Grid_);

  // The line added to the selection last is the focused one.
  connect(Grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { FLastSel = current.isValid() ? current.row() : -1; });
  BuildPopupMenu();
  Grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area Qt gives this position in viewport coordinates, so it is the viewport that
  // maps it to the screen.
  connect(Grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { miHL145->popup(Grid_->viewport()->mapToGlobal(pos)); });
}

TGridView::~TGridView() = default;

TRecFile* TGridView::Data() const { return FDocMgr ? FDocMgr->Data() : nullptr; }

void TGridView::BuildPopupMenu() {
  miHL145 = new QMenu(this);
  miHL145->setObjectName("miHL145");
  IViewHost* main = ViewHost();
  // With a main window the menu shares its actions, so a change to an action shows here too.
  // Without one only the commands that this view can carry out alone are offered.
  if (main) {
    for (TCmd c : {TCmd::EditCopy, TCmd::EditSelectAll}) miHL145->addAction(main->Action(c));
    miHL145->addSeparator();
    for (TCmd c : {TCmd::FileExport, TCmd::EditRangeSet, TCmd::ViewSumData, TCmd::ViewFileInfo})
      miHL145->addAction(main->Action(c));
  } else {
    Translated(miHL145->addAction(QString(), this, &TGridView::Copy), N_("&Copy"));
    Translated(miHL145->addAction(QString(), this, &TGridView::SelectAll), N_("Select All"));
  }
  miHL145->addSeparator();
  FFilter = Translated(miHL145->addAction(QString(), this, &TGridView::FilterClick), N_("Filter Data(&T)"));
}

void TGridView::UpdateView() { DataToGrid(Data()); }

// Shows the whole file again: a time range set before is dropped and the column widths go back to
// their defaults. Without a file the range is 0 to -1, which means empty throughout this class.
void TGridView::DataToGrid(TRecFile* aFile) {
  QApplication::setOverrideCursor(Qt::BusyCursor);
  int64_t tick0 = 0;
  StartTick(tick0);
  FRowLo = 0;
  FRowHi = aFile ? aFile->RowCount() - 1 : -1;
  FLastSel = -1;
  const int n = std::max(1, FInterval);
  // A line is counted only for a full step of rows: 105 rows at a step of 10 give 10 lines.
  model_->Reset(aFile, FRowLo, n, aFile ? aFile->RowCount() / n : 0);
  SetupColumns();
  ShowRangeInCaption();
  ViewLog(50, "DataToGrid elapsed " + FormatFixed(ElapsedMs(tick0), 0), lkDebug);
  QApplication::restoreOverrideCursor();
}

void TGridView::SetupColumns() {
  QHeaderView* h = Grid_->horizontalHeader();
  const QFontMetrics fm(h->font());
  for (int c = 0; c < model_->columnCount(); ++c) {
    int w = c == 0 ? kIndexWidth : c == 1 ? kTimeWidth : kChanWidth;
    // The 12 pixels are added to the text width before the limits apply: a title of 90 pixels
    // gives 102, one of 30 gives 70, and one of 250 is cut to 200.
    if (c >= 2) w = std::clamp(fm.horizontalAdvance(model_->HeaderText(c)) + 12, w, kMaxChanWidth);
    h->resizeSection(c, w);
  }
}

// Callers set FRowLo and FInterval first, as both are read here. The selection goes because its
// line numbers would stand for other rows after the change.
void TGridView::SetLines(int aLines) {
  Grid_->selectionModel()->clear();
  FLastSel = -1;
  // Another file may have other columns, so the model is rebuilt and the columns are sized anew.
  if (model_->File() != Data()) {
    model_->Reset(Data(), FRowLo, std::max(1, FInterval), aLines);
    SetupColumns();
    return;
  }
  // Column widths stay as the user left them.
  model_->SetRange(FRowLo, std::max(1, FInterval), aLines);
}

void TGridView::SetTimeRange(TDateTime aX1, TDateTime aX2) {
  TRecFile* f = Data();
  if (!f) return;
  // The start values describe an empty range. The result is then cut to the file's rows, since
  // FRowLo and FRowHi are later used to read row times.
  int lo = 0, hi = -1;
  f->RangeTimeToRow(aX1, aX2, lo, hi);
  FRowLo = std::max(0, lo);
  FRowHi = std::min(hi, f->RowCount() - 1);
  SetLines(GridLineCount(FRowLo, FRowHi, std::max(1, FInterval)));
  ShowRangeInCaption();
}

void TGridView::ShowRangeInCaption() {
  TRecFile* f = Data();
  std::string caption = Caption();
  // The range is named only when it leaves out rows of the file. An empty range shows "-" for both
  // ends, as there is no row to take a time from.
  if (f && f->RowCount() > 0 && (FRowLo > 0 || FRowHi < f->RowCount() - 1)) {
    try {
      const std::string lo = FRowHi >= FRowLo ? FormatRecTime(f->RowTime(FRowLo)) : std::string("-");
      const std::string hi = FRowHi >= FRowLo ? FormatRecTime(f->RowTime(FRowHi)) : std::string("-");
      caption += " [" + Format(TranslateText("rows of %s to %s").c_str(), lo.c_str(), hi.c_str()) + "]";
    } catch (const std::exception& e) {
      ViewLog(53, e.what(), lkError);
    }
  }
  setWindowTitle(ToQ(caption));
}

// An empty result means the row lies in the shown range or there is no file. Otherwise the text is
// a message for the user, or the read error when the times of the range cannot be fetched.
std::string TGridView::RowOutside(int aRow) {
  TRecFile* f = Data();
  if (!f || (aRow >= FRowLo && aRow <= FRowHi)) return {};
  try {
    const std::string lo = FRowHi >= FRowLo ? FormatRecTime(f->RowTime(FRowLo)) : std::string("-");
    const std::string hi = FRowHi >= FRowLo ? FormatRecTime(f->RowTime(FRowHi)) : std::string("-");
    return Format(TranslateText("The Data List shows the rows of %s to %s only; Range Setting shows others.").c_str(),
                  lo.c_str(), hi.c_str());
  } catch (const std::exception& e) {
    return e.what();
  }
}

void TGridView::SetInterval(int aValue) {
  if (aValue < 1 || aValue == FInterval) return;
  TViewForm::SetInterval(aValue);
  // The row range stays as it is; only the number of lines taken from it changes.
  SetLines(GridLineCount(FRowLo, FRowHi, aValue));
}

void TGridView::FilterClick() {
  int step = std::max(1, FInterval);
  if (ExecFilterSet(step, ViewHost() ? ViewHost()->HostWindow() : nullptr)) ApplyFilter(step);
}

void TGridView::ApplyFilter(int aStep) {
  TRecFile* f = Data();
  if (aStep < 1 || !f) return;
  FInterval = aStep;
  // One line for each row FRowLo, FRowLo + n, ... up to the file's last row.
  const int last = f->RowCount() - 1;
  // The filter keeps the start of the range but moves its end to the last row of the file, even if
  // SetTimeRange had set an earlier one.
  FRowHi = last;
  // The first row counts as a line too: with 28 rows, FRowLo 5 and a step of 10 this is (27 - 5) /
  // 10 + 1 = 3 lines, for rows 5, 15 and 25.
  const int lines = last < FRowLo ? 0 : (last - FRowLo) / aStep + 1;
  SetLines(lines);
  ShowRangeInCaption();
}

int TGridView::GetRow() {
  const QModelIndex current = Grid_->currentIndex();
  if (current.isValid()) return model_->RowOfLine(current.row());
  // Nothing focused: the first line in sight, the row a user is looking at.
  const QModelIndex top = Grid_->indexAt(QPoint(0, 0));
  if (top.isValid()) return model_->RowOfLine(top.row());
  // No lines at all: the start of the range is the best answer left.
  return FRowLo;
}

// Takes back the mark it set last, then selects and centres the line for the given row. A row
// outside the list only loses the old mark and does not scroll.
void TGridView::SetRow(int aValue) {
  QItemSelectionModel* sel = Grid_->selectionModel();
  if (FLastSel >= 0 && FLastSel < model_->Lines())
    sel->select(model_->index(FLastSel, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  FLastSel = -1;
  const int n = std::max(1, FInterval);
  if (aValue < FRowLo) return;
  const int64_t line = (static_cast<int64_t>(aValue) - FRowLo) / n;
  if (line >= model_->Lines()) return;
  const QModelIndex idx = model_->index(static_cast<int>(line), 0);
  // Select without Clear leaves other lines selected by the user alone.
  sel->setCurrentIndex(idx, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Needed besides the currentRowChanged handler: if the line was the focused one already, Qt
  // sends no signal and FLastSel would stay -1.
  FLastSel = static_cast<int>(line);
  Grid_->scrollTo(idx, TGridTable::PositionAtCenter);
}

// Neither the row nor its data is used: the line count is worked out from the file's current row
// count, so one call also takes in several new rows.
void TGridView::WriteRow(int aRow, const TDataBlock& aData) {
  (void)aRow;
  (void)aData;
  TRecFile* f = Data();
  if (!f) return;
  // A changed file or number of columns makes the headers and widths out of date, so everything is
  // loaded again.
  if (model_->File() != f || model_->columnCount() != 2 + f->ColCount()) {
    DataToGrid(f);
    return;
  }
  const int n = std::max(1, FInterval);
  const int rows = f->RowCount();
  int lines = rows / n;
  // No line beyond the file's last row when the range starts after row 0.
  const int fit = rows - 1 < FRowLo ? 0 : (rows - 1 - FRowLo) / n + 1;
  lines = std::min(lines, fit);
  model_->SetLineCount(lines);
  // The report prints what the grid shows.
  FRowHi = FRowLo + lines * n - 1;
  if (FDocMgr && FDocMgr->IsRoll() && lines > 0) {
    const QModelIndex last = model_->index(lines - 1, 0);
    // NoUpdate moves the focus to the newest line without touching what the user has selected.
    Grid_->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    Grid_->scrollTo(last, TGridTable::PositionAtBottom);
  }
}

void TGridView::SelectAll() { Grid_->selectAll(); }

// Gives the selected lines in rising order, each line once. Qt keeps ranges in the order they were
// made and may split them: 5-7, 1-3 and 4-4 come out as the single range 1-7. GetSelectRange
// relies on the order and SelectionText on the count.
std::vector<std::pair<int, int>> TGridView::SelectedLines() const {
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& r : Grid_->selectionModel()->selection()) ranges.emplace_back(r.top(), r.bottom());
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (auto r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

bool TGridView::GetSelectRange(TDateTime& aX1, TDateTime& aX2) {
  // The base class fills in its range first; it stands when no line is selected.
  TChildView::GetSelectRange(aX1, aX2);
  TRecFile* f = Data();
  const auto lines = SelectedLines();
  if (!f || lines.empty()) return true;
  try {
    aX1 = f->RowTime(model_->RowOfLine(lines.front().first));
    // The result spans from the first to the last selected line, so unselected lines between them
    // fall inside it.
    aX2 = f->RowTime(model_->RowOfLine(lines.back().second));
  } catch (const std::exception& e) {
    ViewLog(51, e.what(), lkError);
  }
  return true;
}

// Builds tab-separated text with the column titles as its first line; with nothing selected that
// line is all there is. aRefused tells a refused or cancelled copy from a finished one, and the
// text is empty then.
QString TGridView::SelectionText(bool* aRefused) {
  if (aRefused) *aRefused = false;
  const int cols = model_->columnCount();
  QString text;
  for (int c = 0; c < cols; ++c) {
    if (c) text += '\t';
    text += model_->HeaderText(c);
  }
  text += '\n';
  const auto ranges = SelectedLines();
  int64_t total = 0;
  for (auto r : ranges) total += r.second - r.first + 1;
  // Checked before any cell is read. With 12 columns the limit is 20,000,000 / 12 = 1,666,666
  // lines; counting at least one column avoids a division by zero.
  if (total * std::max(cols, 1) > kMaxCopyCells) {
    const int64_t most = kMaxCopyCells / std::max(cols, 1);
    AppMessageBox(
        Format(TranslateText("Too many lines to copy: %lld are selected, at most %lld can be copied.").c_str(),
               static_cast<long long>(total), static_cast<long long>(most)),
        mbOK | mbIconWarning);
    if (aRefused) *aRefused = true;
    return QString();
  }
  std::unique_ptr<QProgressDialog> progress;
  if (total > kCopyProgressLines) {
    progress = std::make_unique<QProgressDialog>(Tr("Copying lines..."), Tr("&Cancel"), 0, 1000, this);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(300);
  }
  int64_t done = 0;
  for (auto [first, last] : ranges) {
    for (int line = first; line <= last; ++line) {
      for (int c = 0; c < cols; ++c) {
        if (c) text += '\t';
        text += model_->CellText(line, c);
      }
      text += '\n';
      // done advances only when there is a progress window. It is updated every 2000 lines, in
      // thousandths: 2000 of 50,000 lines set it to 40. Handling events here lets the click on
      // Cancel arrive.
      if (progress && ++done % 2000 == 0) {
        progress->setValue(static_cast<int>(done * 1000 / total));
        QCoreApplication::processEvents();
        if (progress->wasCanceled()) {
          if (aRefused) *aRefused = true;
          return QString();
        }
      }
    }
  }
  return text;
}

void TGridView::Copy() {
  bool refused = false;
  const QString text = SelectionText(&refused);
  // After a refusal or a cancel the clipboard keeps what it held.
  if (!refused) QGuiApplication::clipboard()->setText(text);
}

TReportTable TGridView::ReportTable() {
  TRecFile* f = Data();
  if (!f) return {};
  return FillReport(*f, FRowLo, FRowHi, std::max(1, FInterval), Now());
}

void TGridView::Print(bool aPreview) {
  (void)aPreview;  // the report is always shown in its preview first
  TRecFile* f = Data();
  if (!f) return;
  // The report prints the grid's rows, or a window chosen for it alone when they
  // are too many: the grid keeps its own range either way.
  int rowLo = FRowLo, rowHi = FRowHi, step = std::max(1, FInterval);
  // Works on local copies of range and step, so whatever the chooser returns leaves the grid
  // unchanged.
  if (GridLineCount(rowLo, rowHi, step) > kReportMaxLines) {
    TDateTime lo = 0, hi = 0;
    // Cancelled means nothing is printed.
    if (RangeChooser() && !RangeChooser()(this, lo, hi, step)) return;
    if (RangeChooser()) {
      step = std::max(1, step);
      f->RangeTimeToRow(lo, hi, rowLo, rowHi);
    }
    // Checked again because the chosen window may still be too long; without a chooser this is
    // where an oversized report ends.
    if (GridLineCount(rowLo, rowHi, step) > kReportMaxLines) {
      AppMessageBox(TranslateText("Pages is too more!"), mbOK);
      return;
    }
  }
  TReportTable table;
  try {
    table = FillReport(*f, rowLo, rowHi, step, Now());
  } catch (const std::exception& e) {
    // A block that cannot be read (a damaged or shortened file): said, nothing printed.
    ViewLog(52, e.what(), lkError);
    AppMessageBox(e.what(), mbOK | mbIconError);
    return;
  }
  QString prefix;
  // Port and device name go in front only when the document has a device that hangs under a port;
  // otherwise the prefix stays empty.
  if (FDocMgr && FDocMgr->Device() && FDocMgr->Device()->Parent())
    prefix = ToQ(FDocMgr->Device()->Parent()->Name() + " " + FDocMgr->Device()->Name() + " ");
  ShowReportPreview(table, ViewHost() ? ViewHost()->HostWindow() : this, prefix);
}

}  // namespace qor::ui
