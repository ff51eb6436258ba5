/*
 * Searches a document's values and overwrites those beyond a limit, from two dialogs. In the find
 * dialog FindClick starts a search unless one can go on, and FindNext steps FState and moves the
 * view to the match; a changed input or document resets that state. The replace dialog checks its
 * fields, asks for confirmation, changes the file and refreshes the views that exist.
 * RegisterFindSet has to run before a document can create its find dialog from this class.
 */
#include "ui/dialogs/find_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/datetime.h"
#include "core/prompts.h"
#include "doc/main_frame.h"
#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {

// The parent decides which buttons exclude one another: Qt groups radio buttons by parent widget,
// so buttons for separate choices need separate parents, as the two group boxes of the find dialog
// are.
QRadioButton* Radio(QWidget* parent, const char* text, const char* name) {
  auto* r = new QRadioButton(Tr(text), parent);
  r->setObjectName(name);
  return r;
}

// Selects the first entry, or none (-1) for an empty list; an earlier choice is lost. The box
// signals its index changes meanwhile, which TFindSet mutes with FFilling.
void FillChannels(QComboBox* box, const std::vector<std::string>& names) {
  box->clear();
  for (const auto& n : names) box->addItem(ToQ(n));
  box->setCurrentIndex(names.empty() ? -1 : 0);
}

}  // namespace

// ---- Find -------------------------------------------------------------------------------

TFindSet::TFindSet(TRecDocMgr* aDoc, QWidget* parent) : TDocDialog(aDoc, parent) {
  setObjectName("TFindSet");
  setWindowTitle(Tr("Find"));
  cValue = new QLineEdit("0", this);
  cValue->setObjectName("cValue");
  cTol = new QLineEdit("0.05", this);
  cTol->setObjectName("cTol");
  cChan = new QComboBox(this);
  cChan->setObjectName("cChan");
  cChan->setMinimumWidth(200);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(Tr("Find value:"), this), 0, 0);
  form->addWidget(cValue, 0, 1);
  form->addWidget(new QLabel(Tr("Tolerance:"), this), 1, 0);
  form->addWidget(cTol, 1, 1);
  form->addWidget(new QLabel(Tr("Channel:"), this), 2, 0);
  form->addWidget(cChan, 2, 1);

  auto* start = new QGroupBox(Tr("Start position"), this);
  cFromStart = Radio(start, N_("Start Time"), "cFromStart");
  cFromEnd = Radio(start, N_("End Time"), "cFromEnd");
  cFromCurrent = Radio(start, N_("Current Position"), "cFromCurrent");
  cFromStart->setChecked(true);
  auto* sl = new QVBoxLayout(start);
  for (QRadioButton* r : {cFromStart, cFromEnd, cFromCurrent}) sl->addWidget(r);
  auto* dir = new QGroupBox(Tr("Direction"), this);
  cDown = Radio(dir, N_("Down"), "cDown");
  cUp = Radio(dir, N_("Up"), "cUp");
  cDown->setChecked(true);
  auto* dl = new QVBoxLayout(dir);
  dl->addWidget(cDown);
  dl->addWidget(cUp);
  dl->addStretch();
  auto* groups = new QHBoxLayout;
  groups->addWidget(start);
  groups->addWidget(dir);

  const TOkCancel buttons = OkCancelButtons(this, [this] { FindClick(); }, {}, {N_("&Find"), "cFind"});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(groups);
  layout->addLayout(ButtonRow(buttons));

  // Any change of the inputs ends the search in progress.
  connect(cValue, &QLineEdit::textChanged, this, &TFindSet::InputChanged);
  connect(cTol, &QLineEdit::textChanged, this, &TFindSet::InputChanged);
  connect(cChan, &QComboBox::currentIndexChanged, this, &TFindSet::InputChanged);
  for (QRadioButton* r : {cFromStart, cFromEnd, cFromCurrent, cDown, cUp})
    connect(r, &QRadioButton::toggled, this, &TFindSet::InputChanged);
  // From the last row there is nothing further down, so choosing End Time switches to Up. The
  // other start positions leave the direction alone, and Down can still be chosen afterwards.
  connect(cFromEnd, &QRadioButton::toggled, this, [this](bool on) {
    if (on) cUp->setChecked(true);
  });
  // Needs the controls made above. Called from a constructor, it runs this class's version even if
  // a derived class overrides it.
  DoDocChanged();
}

// Without a document the box holds the single entry "All channels". FFilling keeps the refill from
// reaching InputChanged; the one Reset at the end covers it.
void TFindSet::DoDocChanged() {
  TRecFile* f = RecDoc();
  FFilling = true;
  FillChannels(cChan, f ? FindChannelList(*f) : std::vector<std::string>{TranslateText("All channels")});
  FFilling = false;
  FState.Reset();
}

void TFindSet::showEvent(QShowEvent* event) {
  DoDocChanged();
  TDocDialog::showEvent(event);
}

void TFindSet::InputChanged() {
  if (!FFilling) FState.Reset();
}

QWidget* TFindSet::FieldControl(TInputField aField) const {
  if (aField == TInputField::Value) return cValue;
  if (aField == TInputField::Tolerance) return cTol;
  return nullptr;
}

// The row count is read anew at each call, so the answer follows the file as it is now.
bool TFindSet::CanNext() const {
  const TRecFile* f = RecDoc();
  return f && FState.CanNext(f->RowCount());
}

// An empty channel box (index -1) is passed on as entry 0, and without a view the current position
// counts as row 0. Refused(c) is reached only for a failed check.
bool TFindSet::InitFind() {
  TRecFile* f = RecDoc();
  if (!f) return false;
  const TFindStart start = cFromEnd->isChecked()       ? fsEndTime
                           : cFromCurrent->isChecked() ? fsCurrentPosition
                                                       : fsStartTime;
  TChildView* v = View();
  const TInputCheck c = FState.InitFind(FromQ(cValue->text()), FromQ(cTol->text()), std::max(cChan->currentIndex(), 0),
                                        cDown->isChecked(), start, v ? v->GetRow() : 0, f->RowCount());
  return c.Ok || Refused(c);
}

// A negative row means no match. The actions are refreshed after either outcome, because the step
// just made can change what CanNext answers.
void TFindSet::FindNext() {
  TRecFile* f = RecDoc();
  if (!f) return;
  const int row = FState.FindNext(*f);
  if (row >= 0) {
    if (TChildView* v = View()) v->SetRow(row);
  } else {
    MsgBox(TFindState::NotFoundMessage(), mbOK | mbIconInformation);
  }
  MainFrame().UpdateActions();
}

// InitFind runs only when no search can go on. A second click with the same inputs therefore
// continues after the last match, while an edited tolerance has reset FState and the click starts
// anew.
void TFindSet::FindClick() {
  if (!CanNext() && !InitFind()) return;
  FindNext();
}

// Null without a document, and also when its find form is of another class.
TFindSet* DocFindSet(TRecDocMgr* aDoc) { return aDoc ? dynamic_cast<TFindSet*>(aDoc->FindSet()) : nullptr; }

// Asks for the existing dialog instead of FindSet(), so a mere query does not create one.
bool FindCanNext(const TRecDocMgr* aDoc) {
  const auto* find = aDoc ? dynamic_cast<const TFindSet*>(aDoc->ExistingFindSet()) : nullptr;
  return find && find->CanNext();
}

// The dialog is made without a parent widget, so the returned pointer is its only owner.
void RegisterFindSet() {
  SetFindSetFactory([](TRecDocMgr* doc) -> std::unique_ptr<TDocForm> { return std::make_unique<TFindSet>(doc); });
}

// ---- Replace ----------------------------------------------------------------------------

TReplaceSet::TReplaceSet(QWidget* parent) : TDocDialog(parent) {
  setObjectName("TReplaceSet");
  setWindowTitle(Tr("Find & Replace"));
  auto* grid = new QGridLayout;
  // The rows added below start at 3, so the range rows have to stay within 0 to 2.
  AddRangeRows(grid, false);
  cChan = new QComboBox(this);
  cChan->setObjectName("cChan");
  grid->addWidget(new QLabel(Tr("Channel:"), this), 3, 0);
  grid->addWidget(cChan, 3, 1, 1, 2);
  cValue = new QLineEdit(this);
  cValue->setObjectName("cValue");
  grid->addWidget(new QLabel(Tr("Value:"), this), 4, 0);
  grid->addWidget(cValue, 4, 1);
  cHigh = Radio(this, N_("High Replace"), "cHigh");
  cLow = Radio(this, N_("Low Replace"), "cLow");
  cHigh->setChecked(true);
  auto* kind = new QHBoxLayout;
  kind->addWidget(cHigh);
  kind->addWidget(cLow);
  kind->addStretch();
  grid->addLayout(kind, 5, 1, 1, 2);

  const TOkCancel buttons = OkCancelButtons(this, [this] { ReplaceClick(); }, {}, {N_("&Replace"), "cReplace"});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(buttons));
  DoDocChanged();
}

void TReplaceSet::DoDocChanged() {
  TRecFile* f = RecDoc();
  if (!f) return;
  cRecordRange->setText(ToQ(f->RecordRange()));
  cStart.Set(f->StartTime());
  cEnd.Set(f->EndTime());
  FillChannels(cChan, ChannelNames(*f));
}

// Renews the channel names and empties the value, but leaves the time range as last entered;
// DoDocChanged is what sets it back to the whole file.
void TReplaceSet::showEvent(QShowEvent* event) {
  if (TRecFile* f = RecDoc()) FillChannels(cChan, ChannelNames(*f));
  cValue->clear();
  TDocDialog::showEvent(event);
}

QWidget* TReplaceSet::FieldControl(TInputField aField) const {
  switch (aField) {
    case TInputField::StartTime: return cStart.Date;
    case TInputField::EndTime: return cEnd.Date;
    case TInputField::Value: return cValue;
    default: return nullptr;
  }
}

// aChan is a column number from 0 to ColCount() - 1; outside that, or without a document, nothing
// is written and 0 returned.
int TReplaceSet::Replace(int aChan, TDateTime aX1, TDateTime aX2, double aValue, bool aLo) {
  TRecFile* f = RecDoc();
  if (!f || aChan < 0 || aChan >= f->ColCount()) return 0;
  int count = 0;
  try {
    count = qor::Replace(*f, aChan, aX1, aX2, aValue, aLo);
  } catch (const std::exception& e) {
    // The rows written so far stay written; the views show them below.
    AppLog(21640, "TReplaceSet", e.what(), lkError);
    MsgBox(e.what(), mbOK | mbIconError);
  }
  // Every view of the document shows the file as it is now.
  if (count > 0) FDocMgr->RestartOverview();
  for (int k = cvkTrend; k < cvkUnknown; ++k)
    if (TChildView* v = FDocMgr->ExistingView(static_cast<TChildViewKind>(k))) v->UpdateView();
  MsgBox(ReplaceMessage(count), mbOK | mbIconInformation);
  return count;
}

void TReplaceSet::ReplaceClick() {
  TRecFile* f = RecDoc();
  if (!f) return reject();
  const TDateTime start = cStart.Get(), end = cEnd.Get();
  double value = 0;
  if (const TInputCheck c = CheckReplace(SpanOf(*f), start, end, FromQ(cValue->text()), value); !c.Ok) {
    Refused(c);
    return;
  }
  // The value is both the limit and the replacement, so %2 stands twice in the question: High
  // Replace with 10 turns 12 into 10 and leaves 8. One arg() call fills all places in a single
  // pass, so a channel name containing "%2" stays as it is.
  const bool lo = cLow->isChecked();
  const QString question =
      Tr(lo ? N_("Every value of channel %1 below %2 from %3 to %4 is overwritten with %2 in the file. Replace?")
            : N_("Every value of channel %1 above %2 from %3 to %4 is overwritten with %2 in the file. Replace?"))
          .arg(cChan->currentText(), cValue->text().trimmed(), ToQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", start)),
               ToQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", end)));
  // No is the default button, so a hasty Enter does not overwrite the file.
  if (MsgBox(FromQ(question), mbYesNo | mbIconQuestion | mbDefButton2) != idYes) return;
  Replace(cChan->currentIndex(), start, end, value, lo);
  accept();
}

}  // namespace qor::ui
