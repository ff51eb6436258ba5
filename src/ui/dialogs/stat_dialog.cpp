/*
 * Collects a time window, two limits and the wanted columns, has a TStatisticRun compute them over
 * the document's file, and lists the result in a tree that can be copied as text. StatisticClick
 * checks the input and starts the run; progress and completion come back through callbacks, and
 * Finished either resets the bar or lets ShowReport build the table. FCancelled is set before a
 * run is stopped, because Finished reads it to tell a stopped run from a complete one. FReport
 * holds what is shown and copied.
 */
#include "ui/dialogs/stat_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "core/text.h"
#include "link/rec_tree.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

TStatData::TStatData(QWidget* parent) : TDocDialog(parent) {
  setObjectName("TStatData");
  setWindowTitle(Tr("Statistic Data"));
  auto* top = new QGridLayout;
  AddRangeRows(top, true);

  auto check = [this](const char* text, const char* name) {
    auto* c = new QCheckBox(Tr(text), this);
    c->setObjectName(name);
    return c;
  };
  cMin = check(N_("Min Value"), "cMin");
  cMax = check(N_("Max Value"), "cMax");
  cAvg = check(N_("Avg Value"), "cAvg");
  cLo = check(N_("Lo Limit(s)"), "cLo");
  cHi = check(N_("Hi Limit(s)"), "cHi");
  cLoValue = new QLineEdit(this);
  cLoValue->setObjectName("cLoValue");
  cHiValue = new QLineEdit(this);
  cHiValue->setObjectName("cHiValue");
  // The row step: the view's, kept out of sight.
  cInterval = new QLineEdit(this);
  cInterval->setObjectName("cInterval");
  cInterval->hide();
  auto* boxes = new QGridLayout;
  boxes->addWidget(cMin, 0, 0);
  boxes->addWidget(cMax, 0, 1);
  boxes->addWidget(cAvg, 0, 2);
  boxes->addWidget(cLo, 1, 0);
  boxes->addWidget(cLoValue, 1, 1);
  boxes->addWidget(cHi, 2, 0);
  boxes->addWidget(cHiValue, 2, 1);
  boxes->setColumnStretch(3, 1);

  cReport = new QTreeWidget(this);
  cReport->setObjectName("cReport");
  cReport->setRootIsDecorated(false);
  cReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cReport->setMinimumSize(560, 240);
  cReport->setHeaderLabels({Tr("Index"), Tr("Channel"), Tr("Min Value"), Tr("Max Value"), Tr("Avg Value")});
  // These captions and widths stand until the first report; ShowReport then replaces them with the
  // report's own.
  const int widths[] = {50, 100, 90, 90, 90};
  for (int i = 0; i < 5; ++i) cReport->setColumnWidth(i, widths[i]);

  const TWorkerRow row = WorkerRow(
      this, {N_("&Statistic"), "cStatistic"}, {N_("&OK"), "cOK"}, [this] { StatisticClick(); },
      [this] { CancelClick(); }, [this] { CopyClick(); });
  cProgress = row.progress;
  cCopy = row.copy;
  cStatistic = row.run;
  cCancel = row.cancel;
  cOK = row.close;
  connect(cOK, &QPushButton::clicked, this, &QDialog::accept);
  QHBoxLayout* bottom = row.layout;

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(boxes);
  layout->addWidget(cReport, 1);
  layout->addLayout(bottom);
  // Comes last because it fills controls created above. Called from a constructor, the virtual
  // call resolves to this class's version.
  DoDocChanged();
}

TStatData::~TStatData() {
  // The run is stopped and joined before the tables it writes go.
  FRun.reset();
}

void TStatData::DoDocChanged() {
  TChildView* v = View();
  if (!ShowRange(v)) return;
  // Without a view the step falls back to 1, so every row counts.
  cInterval->setText(QString::number(v ? v->Interval() : 1));
  // Online data: the caption names the port and the device.
  if (const TRecDevice* dev = FDocMgr->Device(); dev && dev->Parent())
    setWindowTitle(ToQ(Format("%s %s %s", dev->Parent()->Name().c_str(), dev->Name().c_str(),
                              TranslateText("Statistic Data").c_str())));
}

QWidget* TStatData::FieldControl(TInputField aField) const {
  switch (aField) {
    // The constructor hides this edit, so a problem with the step yields no control unless
    // something has made the edit visible.
    case TInputField::Interval: return cInterval->isVisible() ? cInterval : nullptr;
    case TInputField::LoLimit: return cLoValue;
    case TInputField::HiLimit: return cHiValue;
    default: return TDocDialog::FieldControl(aField);
  }
}

// Cancel is enabled exactly when Statistic and OK are not, so a second run cannot be started, nor
// the dialog accepted, from the buttons during a run.
void TStatData::SetRunning(bool on) {
  cStatistic->setEnabled(!on);
  cCancel->setEnabled(on);
  cOK->setEnabled(!on);
}

void TStatData::StatisticClick() {
  TRecFile* f = RecDoc();
  if (!f || Running()) return;
  TStatisticInput in;
  in.StepText = FromQ(cInterval->text());
  in.Start = cStart.Get();
  in.End = cEnd.Get();
  in.LoTicked = cLo->isChecked();
  in.LoText = FromQ(cLoValue->text());
  in.HiTicked = cHi->isChecked();
  in.HiText = FromQ(cHiValue->text());
  int step = 1;
  // The check also fills step, FLoLimit and FHiLimit for the run. It comes before anything is
  // cleared, so refused input leaves the previous report on screen.
  if (const TInputCheck c = CheckStatistic(SpanOf(*f), in, step, FLoLimit, FHiLimit); !c.Ok) {
    Refused(c);
    return;
  }
  FShown.clear();
  // The table fixes the column order: ticking Avg before Min still gives Min, then Avg.
  const std::pair<QCheckBox*, TStatColumn> columns[] = {
      {cMin, scMin}, {cMax, scMax}, {cAvg, scAvg}, {cLo, scLoTime}, {cHi, scHiTime}};
  for (auto [box, col] : columns)
    if (box->isChecked()) FShown.push_back(col);
  // Copy stays off until ShowReport has a finished table, so a cancelled or failed run leaves
  // nothing to copy.
  cCopy->setEnabled(false);
  cReport->clear();
  FReport = {};
  cProgress->setValue(0);
  // Reset before Start, since a flag left over from an earlier cancel would make Finished drop the
  // new result.
  FCancelled = false;
  if (!FRun) FRun = std::make_unique<TStatisticRun>(*f);
  try {
    FRun->Start(
        in.Start, in.End, step, FLoLimit, FHiLimit, [this](int pct) { cProgress->setValue(pct); },
        [this] { Finished(); });
  } catch (const std::exception& e) {
    // The buttons have not been switched yet, so they still show the idle state.
    MsgBox(e.what(), mbOK | mbIconError);
    return;
  }
  // Asks the run instead of passing true: if it has already ended, the buttons must stay idle, or
  // Cancel would remain enabled with nothing to stop.
  SetRunning(Running());
}

void TStatData::CancelClick() {
  if (!Running()) return;
  // Set before Stop, so that a completion call arriving from the stop already sees it.
  FCancelled = true;
  FRun->Stop();
}

void TStatData::Finished() {
  SetRunning(false);
  if (FCancelled) {
    cProgress->setValue(0);
    return;
  }
  if (!FRun->Error().empty()) {
    // A block that could not be read: no report that looks complete but is not.
    cProgress->setValue(0);
    MsgBox(FRun->Error(), mbOK | mbIconError);
    return;
  }
  ShowReport();
}

void TStatData::ShowReport() {
  const TRecFile* f = RecDoc();
  if (!f) return;
  // FShown was captured when the run started, so boxes ticked since then do not change the
  // columns.
  FReport = MakeStatReport(*f, FRun->Data(), FShown);
  cReport->clear();
  cReport->setColumnCount(static_cast<int>(FReport.Captions.size()));
  QStringList captions;
  for (const auto& c : FReport.Captions) captions << ToQ(c);
  cReport->setHeaderLabels(captions);
  for (size_t i = 0; i < FReport.Widths.size(); ++i) cReport->setColumnWidth(static_cast<int>(i), FReport.Widths[i]);
  QList<QTreeWidgetItem*> items;
  for (const auto& row : FReport.Rows) {
    QStringList cells;
    for (const auto& c : row) cells << ToQ(c);
    auto* item = new QTreeWidgetItem(cells);
    // The first two columns, index and channel, keep the default alignment; the values after them
    // are right-aligned.
    for (int c = 2; c < item->columnCount(); ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  cReport->addTopLevelItems(items);
  cProgress->setValue(100);
  cCopy->setEnabled(true);
}

void TStatData::CopyClick() {
  // Empty captions mean there is no report, as StatisticClick resets FReport at the start of a
  // run.
  if (!FReport.Captions.empty()) QApplication::clipboard()->setText(ToQ(FReport.ToText()));
}

void TStatData::reject() {
  // Closing during a run stops it first; nothing reaches a closed dialog.
  if (Running()) {
    FCancelled = true;
    FRun->Stop();
  }
  TDocDialog::reject();
}

}  // namespace qor::ui
