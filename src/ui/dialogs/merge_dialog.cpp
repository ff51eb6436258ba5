#include "ui/dialogs/merge_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "record/rec_file.h"
#include "ui/platform/qt_prompts.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {
constexpr int kLogMergeFile = 21651;
}

TMergeFile::TMergeFile(QWidget* parent) : TDocDialog(parent) {
  setObjectName("TMergeFile");
  setWindowTitle(Tr("Merge History File"));
  auto* grid = new QGridLayout;
  cSrcDir = new QLineEdit(this);
  cSrcDir->setObjectName("cSrcDir");
  cSrcDir->setMinimumWidth(360);
  cSelDir = new QPushButton("...", this);
  cSelDir->setObjectName("cSelDir");
  cSelDir->setFixedWidth(32);
  auto* srcLabel = new QLabel(Tr("&Source Directory"), this);
  srcLabel->setBuddy(cSrcDir);
  grid->addWidget(srcLabel, 0, 0);
  grid->addWidget(cSrcDir, 0, 1, 1, 2);
  grid->addWidget(cSelDir, 0, 3);

  auto* range = new QGroupBox(this);
  cMergeAll = new QRadioButton(Tr("Merge all history files"), range);
  cMergeAll->setObjectName("cMergeAll");
  cMergeBefore = new QRadioButton(Tr("Merge history files before Refer Time"), range);
  cMergeBefore->setObjectName("cMergeBefore");
  cMergeAfter = new QRadioButton(Tr("Merge history files after Refer Time"), range);
  cMergeAfter->setObjectName("cMergeAfter");
  cMergeAll->setChecked(true);
  cRefer.Create(range, "cRefer");
  auto* rl = new QGridLayout(range);
  rl->addWidget(cMergeAll, 0, 0, 1, 3);
  rl->addWidget(cMergeBefore, 1, 0, 1, 3);
  rl->addWidget(cMergeAfter, 2, 0, 1, 3);
  rl->addWidget(new QLabel(Tr("Refer Time"), range), 3, 0);
  rl->addWidget(cRefer.Date, 3, 1);
  rl->addWidget(cRefer.Time, 3, 2);
  rl->setColumnStretch(3, 1);
  grid->addWidget(range, 1, 0, 1, 4);

  cDestFile = new QLineEdit(this);
  cDestFile->setObjectName("cDestFile");
  auto* destLabel = new QLabel(Tr("&Destation File Name"), this);
  destLabel->setBuddy(cDestFile);
  grid->addWidget(destLabel, 2, 0);
  grid->addWidget(cDestFile, 2, 1, 1, 3);
  cType = new QComboBox(this);
  cType->setObjectName("cType");
  cType->addItems({"NHD", "UHD"});
  auto* typeLabel = new QLabel(Tr("File &Type"), this);
  typeLabel->setBuddy(cType);
  grid->addWidget(typeLabel, 3, 0);
  grid->addWidget(cType, 3, 1);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  cMerge = Button(this, N_("&Merge"), "cMerge");
  cMerge->setDefault(true);
  cCancel = Button(this, N_("&Cancel"), "cCancel");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(ProgressBar1);
  layout->addLayout(ButtonRow({cMerge, cCancel}));

  connect(cSelDir, &QPushButton::clicked, this, &TMergeFile::SelDirClick);
  connect(cType, &QComboBox::currentIndexChanged, this, &TMergeFile::TypeChanged);
  for (QRadioButton* r : {cMergeAll, cMergeBefore, cMergeAfter})
    connect(r, &QRadioButton::clicked, this, &TMergeFile::RangeClicked);
  connect(cMerge, &QPushButton::clicked, this, &TMergeFile::MergeClick);
  connect(cCancel, &QPushButton::clicked, this, &TMergeFile::reject);

  // Opening: the history folder of the settings, or the active history document's
  // folder, file and kind.
  const std::string hisDir = AppIni().ReadString("ExeSet", "HisDir", "");
  cSrcDir->setText(ToQ(hisDir));
  cDestFile->setText(
      ToQ((hisDir.empty() ? std::string() : IncludeTrailingPathDelimiter(hisDir)) + "HisDataMerged" + FExt));
  cRefer.Set(Now());
  int type = 1;  // "UHD"
  if (FDocMgr && FDocMgr->Data() && !FDocMgr->IsReal()) {
    FData = FDocMgr->Data();
    const std::string name = FData->FileName();
    cSrcDir->setText(ToQ(ExtractFileDir(name)));
    cDestFile->setText(ToQ(ChangeFileExt(name, "") + "Merged" + FExt));
    cRefer.Set(FData->StartTime());
    // The document's own kind: its file always takes part and is the base of the
    // checks, so the files merged with it are of its kind.
    type = FData->Kind() == hfkNHD ? 0 : 1;
  }
  cType->setCurrentIndex(type);
  TypeChanged();
}

TRecFile* TMergeFile::GetOpenedRecFile(const std::string& aFileName) const {
  TRecDocMgr* doc = FindDoc(aFileName);
  return doc ? doc->Data() : nullptr;
}

void TMergeFile::SelDirClick() {
  QString dir = ToQ(GetDataPath());
  if (BrowseForFolder(this, Tr("Source Directory"), dir)) cSrcDir->setText(dir);
}

void TMergeFile::TypeChanged() {
  FExt = cType->currentIndex() == 0 ? ".NHD" : ".UHD";
  const std::string dest = FromQ(cDestFile->text());
  if (!dest.empty()) cDestFile->setText(ToQ(ChangeFileExt(dest, FExt)));
}

void TMergeFile::RangeClicked() {
  if (cMergeAll->isChecked()) {
    FRange = mrAll;
  } else if (cMergeBefore->isChecked()) {
    FRange = mrBefore;
    if (FData) cRefer.Set(FData->EndTime());
  } else {
    FRange = mrAfter;
    if (FData) cRefer.Set(FData->StartTime());
  }
}

void TMergeFile::MergeClick() {
  if (FRunning) return;
  const std::string srcDir = FromQ(cSrcDir->text().trimmed());
  std::string dest = FromQ(cDestFile->text().trimmed());
  // A bare file name goes into the source folder, as the default name does.
  if (!dest.empty() && dest.find('/') == std::string::npos && !srcDir.empty())
    dest = IncludeTrailingPathDelimiter(srcDir) + dest;
  if (FileExists(dest)) {
    MsgBox(TranslateText("Destation file is found, please rename it again!"), mbOK | mbIconWarning);
    cDestFile->selectAll();
    cDestFile->setFocus();
    return;
  }
  std::unique_ptr<TRecFileMerge> merge;
  if (FExt == ".UHD")
    merge = std::make_unique<TUhdFileMerge>(UserPrompts(), FromQ(windowTitle()));
  else
    merge = std::make_unique<TNhdFileMerge>(UserPrompts(), FromQ(windowTitle()));
  merge->SetOnGetOpend([this](const std::string& name) { return GetOpenedRecFile(name); });
  merge->SetRange(FRange);
  merge->SetReferTime(cRefer.Get());
  merge->SetOnStopQuery([this] {
    // Asked between steps and after every piece of rows: the window stays alive and
    // Cancel can be pressed while the rows are copied.
    QCoreApplication::processEvents();
    return FCancel;
  });
  // A file of the other kind cannot be the base of this kind's rows.
  TRecFile* data = FData && FData->Kind() == (FExt == ".NHD" ? hfkNHD : hfkUHD) ? FData : nullptr;
  FRunning = true;
  FCancel = false;
  cMerge->setEnabled(false);
  bool ok = false, failed = false;
  try {
    ok = merge->MergeSrcFiles([this](int pct) { ProgressBar1->setValue(pct); }, FExt, data, srcDir, dest);
  } catch (const std::exception& e) {
    AppLog(kLogMergeFile, "TMergeFile", std::string("Merge failed: ") + e.what(), lkError);
    MsgBox(e.what(), mbOK | mbIconError);
    failed = true;
  }
  FRunning = false;
  cMerge->setEnabled(true);
  if (merge->Stopped()) {
    QDialog::reject();
    return;
  }
  if (ok) {
    accept();
    return;
  }
  // Refused with its reason, or failed: the dialog stays as the user left it (folder,
  // range, reference time, name and kind), so that the one wrong choice can be
  // corrected and the merge run again.
  if (merge->LastMessage().empty() && !failed) {
    // No file lies on the chosen side of the reference time: the merge has no
    // message of its own for that.
    MsgBox(TranslateText("No history file lies in the range of the Refer Time!"), mbOK | mbIconWarning);
    cRefer.Date->setFocus();
  } else if (FileExists(dest)) {
    cDestFile->selectAll();
    cDestFile->setFocus();
  }
}

void TMergeFile::reject() {
  // During a merge Cancel (and the window's close button) stop it; the dialog closes
  // once the merge has cleaned up.
  if (FRunning) {
    FCancel = true;
    return;
  }
  TDocDialog::reject();
}

}  // namespace qor::ui
