/*
 * Lists the alarm events of a document's record file over a chosen time range, with totals per
 * channel, and jumps to an event in the trend view. Summarize checks the range, empties the tables
 * and starts a run; progress comes back through one callback and the end through another, which
 * fills the tables and the text for the clipboard. A cancel flag set before the run is stopped
 * tells that last step to leave the tables empty. The window belongs to its document and is reused
 * when asked for again.
 */
#include "ui/dialogs/alarm_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

// ---- the event table ------------------------------------------------------------------

namespace {
// The columns of AlarmEventCaptions.
enum { ecChannel, ecKind, ecStatus, ecStart, ecEnd, ecDuration, ecExtreme, ecOpen, ecCount };
}  // namespace

// The model keeps only a pointer to the file and formats cells from it on demand, so the file must
// stay alive while events are shown. The reset makes attached views drop their old rows.
void TAlarmEventModel::SetEvents(const TRecFile* aFile, std::vector<TAlarmEvent> aEvents) {
  beginResetModel();
  FFile = aFile;
  FEvents = std::move(aEvents);
  endResetModel();
}

// A valid parent means a cell is asked for children; a flat table has none.
int TAlarmEventModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FEvents.size());
}

int TAlarmEventModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ecCount; }

QVariant TAlarmEventModel::data(const QModelIndex& index, int role) const {
  if (!FFile || !index.isValid() || index.row() >= rowCount()) return {};
  // Right-aligns the duration and the extreme, the two neighbouring columns in this range; the
  // others keep the default alignment.
  if (role == Qt::TextAlignmentRole)
    return index.column() >= ecDuration && index.column() <= ecExtreme
               ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
               : QVariant();
  if (role != Qt::DisplayRole) return {};
  const auto cells = AlarmEventCells(*FFile, Event(index.row()));
  return ToQ(cells[static_cast<size_t>(index.column())]);
}

QVariant TAlarmEventModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ecCount) return {};
  return ToQ(AlarmEventCaptions()[static_cast<size_t>(section)]);
}

// Sorts in two stable passes, first by start time and channel, then by the chosen column, so ties
// keep the order of the first pass. Two events of channel 3 starting at 10:00 and 09:00 come out
// as 09:00, 10:00 in both directions.
void TAlarmEventModel::sort(int column, Qt::SortOrder order) {
  // Numbers and times as numbers; equal keys keep the order of their start times.
  auto key = [column](const TAlarmEvent& e) -> double {
    switch (column) {
      case ecChannel: return e.Chan;
      case ecKind: return e.Kind;
      case ecStatus: return e.Bits;
      case ecEnd: return e.End;
      case ecDuration: return e.Seconds();
      // A break is given a key far below real readings, so breaks gather at the top in ascending
      // order and at the bottom in descending order.
      case ecExtreme: return e.Kind == akBreak ? -1e300 : e.Extreme;
      case ecOpen: return e.Open ? 1 : 0;
      default: return e.Start;
    }
  };
  layoutAboutToBeChanged();
  std::stable_sort(FEvents.begin(), FEvents.end(), [](const TAlarmEvent& a, const TAlarmEvent& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Chan < b.Chan;
  });
  std::stable_sort(FEvents.begin(), FEvents.end(), [&](const TAlarmEvent& a, const TAlarmEvent& b) {
    // Descending order swaps the operands instead of negating the result, because equal keys must
    // compare false both ways for a valid sort.
    return order == Qt::AscendingOrder ? key(a) < key(b) : key(b) < key(a);
  });
  layoutChanged();
}

// ---- the window -----------------------------------------------------------------------

TAlarmSummary::TAlarmSummary(TRecDocMgr* aDoc, QWidget* parent) : TDocDialog(aDoc, parent) {
  setObjectName(kFormName);
  setWindowTitle(Tr(N_("Alarm Summary")));
  setModal(false);
  // A window of its own beside the frame, which never keeps the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* top = new QGridLayout;
  AddRangeRows(top, true);

  FModel = new TAlarmEventModel(this);
  cEvents = new QTableView(this);
  cEvents->setObjectName("cEvents");
  cEvents->setModel(FModel);
  cEvents->setSortingEnabled(true);
  // The header remembers this column and direction; Finished reads them back to sort each new
  // list.
  cEvents->sortByColumn(ecStart, Qt::AscendingOrder);
  cEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  cEvents->setSelectionMode(QAbstractItemView::SingleSelection);
  cEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cEvents->verticalHeader()->hide();
  // One line per event, however long a channel's name.
  cEvents->setWordWrap(false);
  cEvents->verticalHeader()->setDefaultSectionSize(cEvents->fontMetrics().height() + 6);
  cEvents->horizontalHeader()->setStretchLastSection(true);
  cEvents->setMinimumSize(880, 260);
  const int widths[ecCount] = {140, 60, 60, 170, 170, 100, 90, 60};
  for (int i = 0; i < ecCount; ++i) cEvents->setColumnWidth(i, widths[i]);
  connect(cEvents, &QTableView::clicked, this, &TAlarmSummary::EventClicked);
  connect(cEvents, &QTableView::activated, this, &TAlarmSummary::EventClicked);

  cTotals = new QTreeWidget(this);
  cTotals->setObjectName("cTotals");
  cTotals->setRootIsDecorated(false);
  cTotals->setMinimumHeight(120);
  QStringList captions;
  for (const auto& c : AlarmTotalCaptions()) captions << ToQ(c);
  cTotals->setHeaderLabels(captions);
  cTotals->setColumnWidth(0, 120);

  const TWorkerRow row = WorkerRow(
      this, {N_("&Summarize"), "cSummary"}, {N_("&Close"), "cClose"}, [this] { Summarize(); },
      [this] { CancelClick(); }, [this] { CopyClick(); });
  cProgress = row.progress;
  cCopy = row.copy;
  cSummary = row.run;
  cCancel = row.cancel;
  cClose = row.close;
  connect(cClose, &QPushButton::clicked, this, &QDialog::reject);
  QHBoxLayout* bottom = row.layout;

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  auto* events = new QLabel(Tr(N_("Events")), this);
  layout->addWidget(events);
  layout->addWidget(cEvents, 3);
  auto* totals = new QLabel(Tr(N_("Totals per channel")), this);
  layout->addWidget(totals);
  layout->addWidget(cTotals, 1);
  layout->addLayout(bottom);
  DoDocChanged();
}

TAlarmSummary::~TAlarmSummary() {
  // The run is stopped and joined before the tables it writes go.
  FRun.reset();
}

// Returns null without a document or its data. Otherwise the window registered under kFormName is
// brought to the front, or a new one is made and handed to the document, which takes ownership.
TAlarmSummary* TAlarmSummary::ShowFor(TRecDocMgr* aDoc) {
  if (!aDoc || !aDoc->Data()) return nullptr;
  auto* w = dynamic_cast<TAlarmSummary*>(aDoc->Form(kFormName));
  const bool fresh = !w;
  if (fresh) w = static_cast<TAlarmSummary*>(aDoc->SetForm(kFormName, std::make_unique<TAlarmSummary>(aDoc)));
  w->show();
  w->raise();
  w->activateWindow();
  // Only a new window starts a run by itself; one shown again keeps its range and results.
  if (fresh) w->Summarize();
  return w;
}

void TAlarmSummary::DoDocChanged() {
  // The whole file unless the user narrows it.
  ShowRange(nullptr);
  if (const TRecFile* f = RecDoc())
    setWindowTitle(ToQ(ExtractFileName(f->FileName()) + " - " + TranslateText(N_("Alarm Summary"))));
}

// Copy is left out because it depends on there being a result, not on whether a run is active.
void TAlarmSummary::SetRunning(bool on) {
  cSummary->setEnabled(!on);
  cCancel->setEnabled(on);
}

// Ignored while a run is active. A refused range returns before anything is cleared, so the
// previous result stays on screen.
void TAlarmSummary::Summarize() {
  TRecFile* f = RecDoc();
  if (!f || Running()) return;
  const TDateTime from = cStart.Get(), to = cEnd.Get();
  if (const TInputCheck c = CheckAlarmSummary(SpanOf(*f), from, to); !c.Ok) {
    Refused(c);
    return;
  }
  // From here the old result is gone, and copying stays off until a run finishes without cancel or
  // error.
  cCopy->setEnabled(false);
  FModel->SetEvents(f, {});
  cTotals->clear();
  FText.clear();
  cProgress->setValue(0);
  // Must be reset before the start, because Finished reads it and would throw away the new result
  // after an earlier cancel.
  FCancelled = false;
  // Created on first use and kept for later runs over the same file.
  if (!FRun) FRun = std::make_unique<TAlarmSummaryRun>(*f);
  try {
    FRun->Start(
        from, to, [this](int pct) { cProgress->setValue(pct); }, [this] { Finished(); });
  } catch (const std::exception& e) {
    MsgBox(e.what(), mbOK | mbIconError);
    return;
  }
  // Asks for the actual state instead of assuming that a run is active after the start.
  SetRunning(Running());
}

void TAlarmSummary::CancelClick() {
  if (!Running()) return;
  // Set before Stop so that Finished already sees the cancel, whenever it is called.
  FCancelled = true;
  FRun->Stop();
}

void TAlarmSummary::Finished() {
  SetRunning(false);
  const TRecFile* f = RecDoc();
  // Summarize has already emptied the tables, so only the progress bar needs resetting.
  if (FCancelled || !f) {
    cProgress->setValue(0);
    return;
  }
  if (!FRun->Error().empty()) {
    // A block that could not be read: no list that looks complete but is not.
    cProgress->setValue(0);
    MsgBox(FRun->Error(), mbOK | mbIconError);
    return;
  }
  const std::vector<TAlarmTotal> totals = FRun->Totals();
  // Built from the run's own events, so the copied text keeps the order of the run however the
  // table is sorted.
  FText = AlarmSummaryText(*f, FRun->Events(), totals, "\r\n");
  FModel->SetEvents(f, FRun->Events());
  const QHeaderView* h = cEvents->horizontalHeader();
  // The new events arrive in the order of the run; this applies the sorting the header currently
  // shows.
  FModel->sort(h->sortIndicatorSection(), h->sortIndicatorOrder());
  QList<QTreeWidgetItem*> items;
  // The position in the totals is the channel number passed on for the cells.
  for (size_t c = 0; c < totals.size(); ++c) {
    QStringList cells;
    for (const auto& cell : AlarmTotalCells(*f, static_cast<int>(c), totals[c])) cells << ToQ(cell);
    auto* item = new QTreeWidgetItem(cells);
    // Starts at 1 so that the first column stays left-aligned.
    for (int i = 1; i < item->columnCount(); ++i) item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  cTotals->addTopLevelItems(items);
  cProgress->setValue(100);
  cCopy->setEnabled(true);
}

// Reached by a click and by keyboard activation alike.
void TAlarmSummary::EventClicked(const QModelIndex& index) {
  TRecFile* f = RecDoc();
  if (!f || !FDocMgr || !index.isValid() || index.row() >= FModel->rowCount()) return;
  const TAlarmEvent& ev = FModel->Event(index.row());
  // As Goto does: the row at or before the time, in the trend view (shown first).
  if (!FDocMgr->ExistingView(cvkTrend)) FDocMgr->ShowView(cvkTrend);
  TChildView* v = FDocMgr->TrendView();
  if (!v) return;
  const int row = f->TimeToRow(ev.Start, t2rNear2Lo);
  // An empty text means the view can show the row; otherwise the text is the reason, and the view
  // stays where it is.
  if (const std::string why = v->RowOutside(row); !why.empty()) {
    MsgBox(why, mbOK | mbIconWarning);
    return;
  }
  v->SetRow(row);
}

void TAlarmSummary::CopyClick() {
  if (!FText.empty()) QApplication::clipboard()->setText(ToQ(FText));
}

void TAlarmSummary::reject() {
  // Closing during a run stops it; the window stays with its document for the next time.
  if (Running()) {
    // The same order as in CancelClick: the flag first, then the stop, so a closed window does not
    // fill with a partial result.
    FCancelled = true;
    FRun->Stop();
  }
  TDocDialog::reject();
}

}  // namespace qor::ui
