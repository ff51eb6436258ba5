/*
 * Lists the recordings held by a device, lets the user tick them and narrow the time span to read
 * from each, and downloads them into a folder. The engine keeps the list and the spans: the dialog
 * passes each edit to it and then shows what it kept, and the engine reports back through the
 * On... methods. SetDevice creates the engine, and the list is first requested once the dialog is
 * shown. DownloadClick locks the controls and OnFinished or OnEnded frees them. filling_ marks the
 * dialog's own writes, so they are not taken for the user's.
 */
#include "ui/dialogs/his_data.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <type_traits>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "record/rec_types.h"
#include "ui/platform/qt_prompts.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/view_helpers.h"

namespace qor::ui {

namespace {

// The order has to match the captions set in Retranslate. colIndex also carries the tick box, and
// colCount, being last, gives the number of columns.
enum TColumn { colIndex, colStart, colEnd, colReadStart, colReadEnd, colSaveTo, colCount };

QDate DateOf(TDateTime dt) {
  const TDateTimeParts p = DecodeDateTime(dt);
  return QDate(p.year, p.month, p.day);
}

// Keeps whole seconds only, so a picker can't give back the milliseconds of a file's time;
// StartChanged and EndChanged allow for that.
QTime TimeOf(TDateTime dt) {
  const TDateTimeParts p = DecodeDateTime(dt);
  return QTime(p.hour, p.minute, p.second);
}

// Date and time pickers change their value when the user has finished a field,
// not at every key, so a half-typed year is never pulled into the file's range.
template <class TEdit>
TEdit* MakePicker(QWidget* parent, const char* name, const char* format) {
  auto* e = new TEdit(parent);
  e->setObjectName(name);
  e->setDisplayFormat(format);
  e->setKeyboardTracking(false);
  if constexpr (std::is_same_v<TEdit, QDateEdit>) e->setCalendarPopup(true);
  // Room for the whole text beside the arrows, whatever the font.
  e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QString(format)) + 48);
  return e;
}

}  // namespace

// NOLINTNEXTLINE(readability-function-size): the dialog's controls, made and laid out in reading order
THisData::THisData(QWidget* parent) : QDialog(parent) {
  setObjectName("THisData");
  cList = new QTreeWidget(this);
  cList->setObjectName("cList");
  cList->setColumnCount(colCount);
  cList->setRootIsDecorated(false);
  cList->setUniformRowHeights(true);
  cList->setAllColumnsShowFocus(true);
  cList->setSelectionMode(QAbstractItemView::SingleSelection);
  cList->setMinimumHeight(180);
  QHeaderView* header = cList->header();
  header->setStretchLastSection(true);
  header->setSectionResizeMode(QHeaderView::Interactive);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  lblStart = new QLabel(pnlBottom);
  cStartDate = MakePicker<QDateEdit>(pnlBottom, "cStartDate", "yyyy-MM-dd");
  cStartTime = MakePicker<QTimeEdit>(pnlBottom, "cStartTime", "HH:mm:ss");
  btnToStart = new QPushButton("|<-", pnlBottom);
  btnToStart->setObjectName("btnToStart");
  lblEnd = new QLabel(pnlBottom);
  cEndDate = MakePicker<QDateEdit>(pnlBottom, "cEndDate", "yyyy-MM-dd");
  cEndTime = MakePicker<QTimeEdit>(pnlBottom, "cEndTime", "HH:mm:ss");
  btnToEnd = new QPushButton("->|", pnlBottom);
  btnToEnd->setObjectName("btnToEnd");
  btnRename = new QPushButton(pnlBottom);
  btnRename->setObjectName("btnRename");
  auto* panel = new QGridLayout(pnlBottom);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->addWidget(lblStart, 0, 0);
  panel->addWidget(cStartDate, 0, 1);
  panel->addWidget(cStartTime, 0, 2);
  panel->addWidget(btnToStart, 0, 3);
  panel->addWidget(lblEnd, 1, 0);
  panel->addWidget(cEndDate, 1, 1);
  panel->addWidget(cEndTime, 1, 2);
  panel->addWidget(btnToEnd, 1, 3);
  panel->setColumnStretch(4, 1);
  panel->addWidget(btnRename, 0, 5);
  // Stays disabled until RowSelected finds a row, because the panel edits the selected file.
  pnlBottom->setEnabled(false);

  lblFolder = new QLabel(this);
  cFolder = new QLineEdit(this);
  cFolder->setObjectName("cFolder");
  // Read-only, so that a new folder comes through FolderClick, which also tells the engine.
  cFolder->setReadOnly(true);
  btnFolder = new QPushButton("...", this);
  btnFolder->setObjectName("btnFolder");
  btnFolder->setFixedWidth(btnFolder->fontMetrics().horizontalAdvance("...") + 24);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(lblFolder);
  folderRow->addWidget(cFolder, 1);
  folderRow->addWidget(btnFolder);

  cBar = new QProgressBar(this);
  cBar->setObjectName("cBar");
  cBar->setRange(0, 1000);
  cBar->setValue(0);
  cBar->setTextVisible(false);
  cHint = new QLabel(this);
  cHint->setObjectName("cHint");
  cHint->setTextInteractionFlags(Qt::TextSelectableByMouse);

  btnSelectAll = new QPushButton(this);
  btnSelectAll->setObjectName("btnSelectAll");
  btnUpdate = new QPushButton(this);
  btnUpdate->setObjectName("btnUpdate");
  btnDownload = new QPushButton(this);
  btnDownload->setObjectName("btnDownload");
  // This button's state doubles as the busy mark: reject() asks before closing while it is
  // disabled, which includes the time before a list has arrived. Whatever enables or disables it
  // also decides about that question.
  btnDownload->setEnabled(false);
  btnClose = new QPushButton(this);
  btnClose->setObjectName("btnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnSelectAll, btnUpdate, btnDownload, btnClose}) {
    // Push buttons in a QDialog are auto-default, and Enter typed in a field could otherwise press
    // one of these four.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }

  auto* box = new QVBoxLayout(this);
  box->addWidget(cList, 1);
  box->addWidget(pnlBottom);
  box->addLayout(folderRow);
  box->addWidget(cBar);
  box->addWidget(cHint);
  box->addLayout(buttons);

  connect(cList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { ToggleRow(cList->indexOfTopLevelItem(item)); });
  connect(cList, &QTreeWidget::itemSelectionChanged, this, &THisData::RowSelected);
  // Qt sends itemChanged for changes made by code as well; without the filling_ test those would
  // go back to the engine as clicks.
  connect(cList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // A click on the tick box itself ticks the file as the double click does.
    if (filling_ || column != colIndex || !engine_) return;
    const int row = cList->indexOfTopLevelItem(item);
    engine_->SetChecked(row, item->checkState(colIndex) == Qt::Checked);
    btnDownload->setEnabled(true);
  });
  // A time being typed is kept within the file once it is whole: when its field is
  // left or the download starts. Moving between the sections of a field already
  // reports a value, and the file's limits applied to the first digits of a time
  // would make the rest of it land anywhere.
  for (QDateTimeEdit* e : {static_cast<QDateTimeEdit*>(cStartDate), static_cast<QDateTimeEdit*>(cStartTime)}) {
    connect(e, &QDateTimeEdit::dateTimeChanged, this, [this, e] {
      if (!e->hasFocus()) StartChanged();
    });
    connect(e, &QDateTimeEdit::editingFinished, this, &THisData::StartChanged);
  }
  for (QDateTimeEdit* e : {static_cast<QDateTimeEdit*>(cEndDate), static_cast<QDateTimeEdit*>(cEndTime)}) {
    connect(e, &QDateTimeEdit::dateTimeChanged, this, [this, e] {
      if (!e->hasFocus()) EndChanged();
    });
    connect(e, &QDateTimeEdit::editingFinished, this, &THisData::EndChanged);
  }
  // Takes the start from the engine's own entry and not from the pickers, so the part below a
  // second is kept. ShowRow then brings list and pickers up to date.
  connect(btnToStart, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow();
    if (row < 0 || !engine_) return;
    engine_->SetReadBegin(row, engine_->Files()[static_cast<size_t>(row)].FileBegin);
    ShowRow(row);
  });
  connect(btnToEnd, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow();
    if (row < 0 || !engine_) return;
    engine_->SetReadEnd(row, engine_->Files()[static_cast<size_t>(row)].FileEnd);
    ShowRow(row);
  });
  connect(btnFolder, &QPushButton::clicked, this, &THisData::FolderClick);
  connect(btnRename, &QPushButton::clicked, this, &THisData::RenameClick);
  connect(btnSelectAll, &QPushButton::clicked, this, &THisData::SelectAllClick);
  connect(btnUpdate, &QPushButton::clicked, this, &THisData::UpdateClick);
  connect(btnDownload, &QPushButton::clicked, this, &THisData::DownloadClick);
  connect(btnClose, &QPushButton::clicked, this, &THisData::reject);

  // The folder as the engine will read it, until a device is set.
  std::string dir = AppIni().ReadString("ExeSet", "HisDir", GetDataPath());
  // An empty setting falls back to the data path too.
  cFolder->setText(ToQ(dir.empty() ? GetDataPath() : dir));
  Retranslate();
  // Queued, so the captions change from the dialog's own event loop, and Qt drops the call if the
  // dialog is destroyed before it runs.
  languageListener_ = AddLanguageListener(
      [this](const std::string&) { QMetaObject::invokeMethod(this, &THisData::Retranslate, Qt::QueuedConnection); });
  resize(860, 520);
}

// The listener goes first, since its callback holds this dialog. The engine is destroyed here
// explicitly, while the widgets it may still report to exist; they go only after this body has
// ended.
THisData::~THisData() {
  RemoveLanguageListener(languageListener_);
  // The device leaves history mode, its port closes and its own progress window
  // comes back.
  engine_.reset();
}

// Runs at construction and after each language change, and sets the column widths again, so widths
// dragged by the user are lost. The index column is at least 70 wide: a caption of 20 gives 20 +
// 48 = 68, which is raised to 70.
void THisData::Retranslate() {
  setWindowTitle(Tr("History Data"));
  cList->setHeaderLabels(
      {Tr("Index"), Tr("Start Time"), Tr("End Time"), Tr("Start Read"), Tr("End Read"), Tr("Save To")});
  // Wide enough for "yyyy-mm-dd hh:nn:ss" and for the caption in either language.
  const QFontMetrics fm = cList->fontMetrics();
  const int timeWidth = fm.horizontalAdvance("0000-00-00 00:00:00") + 24;
  cList->setColumnWidth(colIndex, std::max(fm.horizontalAdvance(Tr("Index")) + 48, 70));
  for (int c : {colStart, colEnd, colReadStart, colReadEnd}) cList->setColumnWidth(c, timeWidth);
  lblStart->setText(Tr("Start Read"));
  lblEnd->setText(Tr("End Read"));
  lblFolder->setText(Tr("History Folder"));
  btnRename->setText(Tr("&Rename"));
  btnSelectAll->setText(Tr("Select All"));
  btnUpdate->setText(Tr("&Update"));
  btnDownload->setText(Tr("&Download"));
  btnClose->setText(Tr("&Close"));
  btnToStart->setToolTip(Tr("Start Time"));
  btnToEnd->setToolTip(Tr("End Time"));
}

// The former engine is destroyed before a new one is made, so two never exist side by side. A null
// device just detaches the dialog and returns false. If the engine can't be made, FDevice is
// cleared as well, so device and engine are either both set or both null.
bool THisData::SetDevice(TQorDevice* aDevice) {
  engine_.reset();
  FDevice = aDevice;
  if (!aDevice) return false;
  try {
    engine_ = std::make_unique<THisDownload>(aDevice, this);
  } catch (const std::exception& e) {
    AppLog(26699, aDevice->Name(), e.what(), lkError);
    AppMessageBox(e.what(), mbOK | mbIconError);
    FDevice = nullptr;
    return false;
  }
  cFolder->setText(ToQ(engine_->HisDir()));
  // A dialog already shown requests the list now; otherwise showEvent does so.
  if (shown_) UpdateClick();
  return true;
}

// Only the first showing requests the list. shown_ is not reset, so a dialog hidden and shown
// again keeps its rows and ticks.
void THisData::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (engine_) UpdateClick();
}

void THisData::UpdateClick() {
  if (engine_) engine_->Update();
}

// ---- progress ----

void THisData::OnProgress(int aMsg, int aVal) {
  // The maximum is kept at 1 or more, because a QProgressBar with the range 0 to 0 turns into a
  // busy indicator. The position is clamped, as the bar ignores values outside its range: with a
  // maximum of 500, a reported 620 shows as 500.
  switch (aMsg) {
    case pgMax: cBar->setMaximum(std::max(aVal, 1)); break;
    case pgPos: cBar->setValue(std::clamp(aVal, cBar->minimum(), cBar->maximum())); break;
    case pgShow:
      // A value of 1 opens the dialog and any other closes it. The base class's reject() is named
      // explicitly to pass by the question in THisData::reject().
      if (aVal == 1) {
        if (!isVisible()) show();
      } else if (isVisible()) {
        // The acquisition has stopped on its own: nothing is left to ask.
        QDialog::reject();
      }
      break;
    default: break;
  }
}

// Tries 0 and 1 are shown in black, later ones in red; OnError passes 2 to get the red.
void THisData::OnHint(int aTryNum, const std::string& aText) {
  cHint->setStyleSheet(aTryNum < 2 ? "color: black;" : "color: red;");
  cHint->setText(ToQ(aText));
}

void THisData::OnFileList() { FillList(); }

// Scrolls to the file now being read. An index without a row gives a null item and is ignored.
void THisData::OnFileStart(int aIndex, const std::string&) {
  if (QTreeWidgetItem* item = cList->topLevelItem(aIndex)) cList->scrollToItem(item);
}

// Takes back the lock set by DownloadClick, so further files can be ticked and fetched.
void THisData::OnFinished() {
  btnDownload->setEnabled(true);
  btnUpdate->setEnabled(true);
  SetEnabledAfterList();
}

// Unlike after OnFinished, Download comes back only if the engine has files to offer.
void THisData::OnEnded() {
  const bool any = engine_ && !engine_->Files().empty();
  btnDownload->setEnabled(any);
  btnSelectAll->setEnabled(any);
  btnUpdate->setEnabled(true);
  SetEnabledAfterList();
}

void THisData::OnError(const std::string& aText) {
  // The text is in the event list already; the download cannot go on.
  OnHint(2, aText);
  if (engine_) engine_->Stop();
}

// The panel depends on the selection as well as on the list being enabled, so it is worked out
// again here: RowSelected leaves it disabled while the list is locked.
void THisData::SetEnabledAfterList() {
  cList->setEnabled(true);
  btnSelectAll->setEnabled(true);
  pnlBottom->setEnabled(SelectedRow() >= 0);
}

// ---- the list ----

void THisData::FillList() {
  // Row i of the list is entry i of the engine's files, and the other methods use the row number
  // as the engine's index. Sorting or filtering the rows would break that. The number shown is i +
  // 1.
  filling_ = true;
  cList->clear();
  const std::vector<TDevFileInfo> files = engine_ ? engine_->Files() : std::vector<TDevFileInfo>{};
  QList<QTreeWidgetItem*> items;
  for (size_t i = 0; i < files.size(); ++i) {
    const TDevFileInfo& f = files[i];
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setText(colIndex, QString::number(i + 1));
    item->setCheckState(colIndex, f.Checked ? Qt::Checked : Qt::Unchecked);
    item->setText(colStart, ToQ(FormatRecTime(f.FileBegin)));
    item->setText(colEnd, ToQ(FormatRecTime(f.FileEnd)));
    item->setText(colReadStart, ToQ(FormatRecTime(f.ReadBegin)));
    item->setText(colReadEnd, ToQ(FormatRecTime(f.ReadEnd)));
    item->setText(colSaveTo, ToQ(f.SaveFile));
    items << item;
  }
  cList->addTopLevelItems(items);
  filling_ = false;
  // Clearing the list dropped the selection, so this disables the panel until a row is picked
  // again.
  RowSelected();
}

// The list allows one selected row at most; -1 means none.
int THisData::SelectedRow() const {
  const QList<QTreeWidgetItem*> sel = cList->selectedItems();
  return sel.isEmpty() ? -1 : cList->indexOfTopLevelItem(sel.first());
}

void THisData::RowSelected() {
  const int row = SelectedRow();
  pnlBottom->setEnabled(row >= 0 && cList->isEnabled());
  if (row >= 0) ShowRow(row);
}

// Shows what the engine holds for the row, so it is called after each edit to replace the entered
// value with the one kept. It ends with filling_ false and must therefore not be called inside
// another section that relies on filling_ being set.
void THisData::ShowRow(int aRow) {
  if (!engine_) return;
  const std::vector<TDevFileInfo> files = engine_->Files();
  if (aRow < 0 || aRow >= static_cast<int>(files.size())) return;
  const TDevFileInfo& f = files[static_cast<size_t>(aRow)];
  filling_ = true;
  if (QTreeWidgetItem* item = cList->topLevelItem(aRow)) {
    item->setText(colReadStart, ToQ(FormatRecTime(f.ReadBegin)));
    item->setText(colReadEnd, ToQ(FormatRecTime(f.ReadEnd)));
    item->setText(colSaveTo, ToQ(f.SaveFile));
  }
  // The pickers belong to the selected row; RenameClick refreshes the other rows through here too.
  // filling_ is still set, because after setDate the pickers hold the new date with the old time,
  // and StartChanged would send that mixture to the engine.
  if (aRow == SelectedRow()) {
    cStartDate->setDate(DateOf(f.ReadBegin));
    cStartTime->setTime(TimeOf(f.ReadBegin));
    cEndDate->setDate(DateOf(f.ReadEnd));
    cEndTime->setTime(TimeOf(f.ReadEnd));
  }
  filling_ = false;
}

// The comparison is made on the formatted texts, which have whole seconds. With a start of
// 10:00:00.250 the pickers show 10:00:00, the texts agree and the engine keeps its .250; storing
// the picker's value would move the start. ShowRow runs in either case and puts the pickers back
// to the engine's time.
void THisData::StartChanged() {
  const int row = SelectedRow();
  if (filling_ || row < 0 || !engine_) return;
  const TDateTime value = PickerDateTime(cStartDate, cStartTime);
  // A field left unchanged keeps the file's own time (which may hold milliseconds).
  const std::vector<TDevFileInfo> files = engine_->Files();
  if (row < static_cast<int>(files.size()) &&
      FormatRecTime(value) != FormatRecTime(files[static_cast<size_t>(row)].ReadBegin))
    engine_->SetReadBegin(row, value);
  ShowRow(row);
}

// Works as StartChanged does for the end: an untouched end of 11:59:59.700 is not cut to 11:59:59.
void THisData::EndChanged() {
  const int row = SelectedRow();
  if (filling_ || row < 0 || !engine_) return;
  const TDateTime value = PickerDateTime(cEndDate, cEndTime);
  const std::vector<TDevFileInfo> files = engine_->Files();
  if (row < static_cast<int>(files.size()) &&
      FormatRecTime(value) != FormatRecTime(files[static_cast<size_t>(row)].ReadEnd))
    engine_->SetReadEnd(row, value);
  ShowRow(row);
}

// filling_ is set around the change of the box, so the itemChanged handler stays quiet and the
// engine is told once. A row of -1 gives a null item and does nothing.
void THisData::ToggleRow(int aRow) {
  QTreeWidgetItem* item = cList->topLevelItem(aRow);
  if (!item || !engine_) return;
  const bool ticked = item->checkState(colIndex) != Qt::Checked;
  filling_ = true;
  item->setCheckState(colIndex, ticked ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
  engine_->SetChecked(aRow, ticked);
  btnDownload->setEnabled(true);
}

void THisData::SelectAllClick() {
  if (!engine_) return;
  engine_->SelectAll();
  // The engine has ticked its files already, so the boxes follow without reporting each row back.
  filling_ = true;
  for (int i = 0; i < cList->topLevelItemCount(); ++i) cList->topLevelItem(i)->setCheckState(colIndex, Qt::Checked);
  filling_ = false;
  btnDownload->setEnabled(cList->topLevelItemCount() > 0);
}

// ---- names and folder ----

void THisData::RenameClick() {
  if (!engine_) return;
  std::string name;
  for (;;) {
    std::string value = "HisData";
    if (!UserPrompts().InputQuery(FromQ(windowTitle()), TranslateText("Please input new name"), value)) return;
    // A name with nothing left after cleaning brings the question up again; only Cancel leaves the
    // loop without a name.
    name = THisDownload::CleanSaveName(value);
    if (!name.empty()) break;
  }
  const bool all = AppMessageBox(TranslateText("Apply to all as prefix?"), mbYesNo | mbIconQuestion) == idYes;
  engine_->ApplySaveName(name, all, SelectedRow());
  // Every row is shown again, since a prefix for all can change each Save To.
  for (int i = 0; i < cList->topLevelItemCount(); ++i) ShowRow(i);
}

void THisData::FolderClick() {
  QString dir = ToQ(GetDataPath());
  if (!BrowseForFolder(this, lblFolder->text(), dir)) return;
  // The engine and the field get the same path, ended by a delimiter. Cancelling the choice leaves
  // both as they were.
  const std::string chosen = IncludeTrailingPathDelimiter(FromQ(dir));
  if (engine_) engine_->SetHisDir(chosen);
  cFolder->setText(ToQ(chosen));
}

// ---- download and close ----

void THisData::DownloadClick() {
  if (!engine_ || engine_->Files().empty()) return;
  // A time still being typed (the button pressed by its accelerator) goes into its
  // file's range before the download reads the ranges.
  CommitTypedTime(cStartDate);
  CommitTypedTime(cStartTime);
  CommitTypedTime(cEndDate);
  CommitTypedTime(cEndTime);
  // An accelerator leaves the focus in the field, so editingFinished has not come and the change
  // handlers have skipped the focused field. This has to precede disabling the panel, as a
  // disabled field loses the focus and these tests would fail.
  if (cStartDate->hasFocus() || cStartTime->hasFocus()) StartChanged();
  if (cEndDate->hasFocus() || cEndTime->hasFocus()) EndChanged();
  // Locked before Download() is called: with nothing ticked OnFinished arrives during that call,
  // and locking afterwards would undo its release and leave the dialog disabled.
  btnUpdate->setEnabled(false);
  btnDownload->setEnabled(false);
  btnSelectAll->setEnabled(false);
  cList->setEnabled(false);
  pnlBottom->setEnabled(false);
  // Nothing ticked ends at once (OnFinished); otherwise the files follow one another.
  engine_->Download();
}

// Close, Escape and the window's close button all end up here. While Download is disabled the user
// has to confirm; any answer but Yes keeps the dialog open. After Yes a running engine is stopped,
// otherwise the device is sent qeHisEnded, and the dialog closes without waiting for either.
void THisData::reject() {
  if (!btnDownload->isEnabled()) {
    if (AppMessageBox(TranslateText("Do you want to stop downloading?"), mbYesNo | mbIconQuestion) != idYes) return;
    // The download ends at the next reply; the unfinished file is removed.
    if (engine_ && engine_->Running())
      engine_->Stop(true);
    else if (FDevice)
      FDevice->ExecEvt(qeHisEnded);
  }
  QDialog::reject();
}

}  // namespace qor::ui
