#include "ui/dialogs/range_dialogs.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

// ---- Range Setting ----------------------------------------------------------------------

TRangeSet::TRangeSet(QWidget* parent) : TDocDialog(parent) {
  FView = View();
  Build();
  DoDocChanged();
}

TRangeSet::TRangeSet(TRecDocMgr* aDoc, TChildView* aView, QWidget* parent, bool aApply)
    : TDocDialog(aDoc, parent), FApply(aApply) {
  FView = aView ? aView : View();
  Build();
  DoDocChanged();
}

void TRangeSet::Build() {
  setObjectName("TRangeSet");
  setWindowTitle(Tr("Range Setting"));
  auto* grid = new QGridLayout;
  AddRangeRows(grid, true);
  AddIntervalRow(grid, 3);

  const TOkCancel buttons =
      OkCancelButtons(this, [this] { OkClick(); }, {}, {N_("&OK"), "cOK"}, {N_("&Close"), "cClose"});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(buttons));
}

void TRangeSet::DoDocChanged() {
  if (!ShowRange(FView)) return;
  cInterval->setText(QString::number(FView ? FView->Interval() : 1));
}

void TRangeSet::OkClick() {
  TRecFile* f = RecDoc();
  if (!f) return reject();
  const TDateTime start = cStart.Get();
  TDateTime end = cEnd.Get();
  std::string intervalText = FromQ(cInterval->text());
  int interval = 1;
  // The grid and its report read their rows on demand: no cache limit for them.
  const bool cacheLimit = !FView || FView->Kind() != cvkGrid;
  const TInputCheck c = CheckRangeSetting(
      SpanOf(*f), start, end, intervalText, interval,
      [this](const std::string& question) { return MsgBox(question, mbYesNo | mbIconQuestion) == idYes; }, cacheLimit);
  // The end cut to the longest window, and the trimmed step, are shown as they apply.
  if (end != cEnd.Get()) cEnd.Set(end);
  cInterval->setText(ToQ(intervalText));
  if (!c.Ok) {
    Refused(c);
    return;
  }
  FStart = start;
  FEnd = end;
  FInterval = interval;
  if (FView && FApply) {
    // The step first: a view that rebuilds its rows for a new window (the grid)
    // then builds them with the new step at once.
    FView->SetInterval(interval);
    FView->SetTimeRange(start, end);
  }
  accept();
}

// ---- Goto -------------------------------------------------------------------------------

TGotoSet::TGotoSet(QWidget* parent) : TDocDialog(parent) {
  setObjectName("TGotoSet");
  setWindowTitle(Tr("Goto..."));
  auto* grid = new QGridLayout;
  cTime.Create(this, "cTime");
  grid->addWidget(cTime.Date, 0, 0);
  grid->addWidget(cTime.Time, 0, 1);
  const TOkCancel buttons =
      OkCancelButtons(this, [this] { GotoClick(); }, {}, {N_("&Goto"), "cGoto"}, {N_("&Close"), "cClose"});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(buttons));
  DoDocChanged();
}

void TGotoSet::DoDocChanged() {
  TRecFile* f = RecDoc();
  if (!f) return;
  TChildView* v = View();
  const int row = v ? v->GetRow() : 0;
  cTime.Set(f->RowCount() > 0 && row >= 0 && row < f->RowCount() ? f->RowTime(row) : f->StartTime());
}

QWidget* TGotoSet::FieldControl(TInputField aField) const { return aField == TInputField::None ? nullptr : cTime.Date; }

void TGotoSet::GotoClick() {
  TRecFile* f = RecDoc();
  if (!f) return reject();
  const TDateTime t = cTime.Get();
  if (const TInputCheck c = CheckGoto(SpanOf(*f), t); !c.Ok) {
    Refused(c);
    return;
  }
  if (TChildView* v = View()) {
    const int row = f->TimeToRow(t, t2rNear2Lo);
    // A view that shows a part of the file (the grid after Range Setting) says why
    // it cannot go there, instead of doing nothing.
    if (const std::string why = v->RowOutside(row); !why.empty()) {
      MsgBox(why, mbOK | mbIconWarning);
      return;
    }
    v->SetRow(row);
  }
  accept();
}

}  // namespace qor::ui
