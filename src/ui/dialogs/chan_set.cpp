/*
 * Lets the user tick which channels of a document are shown. The table model copies the visibility
 * of the channels into its own list of check marks, and the check boxes, Show All and Hide All
 * change only that copy. OK writes the marks back to the channels, refreshes the views and closes;
 * closing in another way drops the copy and leaves the channels as they were.
 */
#include "ui/dialogs/chan_set.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "record/rec_file.h"
#include "ui/platform/qt_text.h"
#include "ui/views/view_host.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

// One line per channel, asked for on demand: a check box and the channel's name.
class TChanSetModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Takes a new file, or nullptr for an empty table. The reset pair around the change makes the
  // view drop its old rows and indexes and ask for everything again.
  void Reset(TRecFile* aFile) {
    beginResetModel();
    file_ = aFile;
    checks_.clear();
    const int n = aFile ? aFile->ColCount() : 0;
    for (int i = 0; i < n; ++i) {
      const TRecChan* chan = aFile->GetRecChan(i);
      // A column without a channel object still gets a line, unchecked, so that line numbers and
      // column numbers stay equal.
      checks_.push_back(chan && chan->Visible());
    }
    endResetModel();
  }
  void SetAll(bool aValue) {
    std::fill(checks_.begin(), checks_.end(), aValue);
    // With no lines the last index would be row -1, so nothing is reported then.
    if (!checks_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
  }
  bool Checked(int aLine) const { return aLine >= 0 && aLine < int(checks_.size()) && checks_[size_t(aLine)]; }
  void SetChecked(int aLine, bool aValue) {
    if (aLine < 0 || aLine >= int(checks_.size())) return;
    checks_[size_t(aLine)] = aValue;
    emit dataChanged(index(aLine, 0), index(aLine, 0), {Qt::CheckStateRole});
  }

  // The table is flat: a valid parent is a cell, and cells have no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(checks_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || !file_) return {};
    if (index.column() == 0 && role == Qt::CheckStateRole) return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (index.column() == 1 && role == Qt::DisplayRole) {
      const TRecChan* chan = file_->GetRecChan(index.row());
      return chan ? ToQ(chan->ChName()) : QVariant();
    }
    return {};
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // Only a full check counts; a partial state is stored as unchecked.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? Tr("Select") : Tr("Channel");
  }

 private:
  // Borrowed, not owned. Names are read through it whenever the view paints, so Reset must follow
  // a change of document.
  TRecFile* file_ = nullptr;
  std::vector<bool> checks_;
};

TChanSet::TChanSet(QWidget* parent) : TDocDialog(parent) { Build(); }

TChanSet::TChanSet(TRecDocMgr* aDoc, QWidget* parent) : TDocDialog(aDoc, parent) { Build(); }

void TChanSet::Build() {
  setObjectName("TChanSet");
  setWindowTitle(Tr("Channel Hide"));
  FModel = new TChanSetModel(this);
  PropGrid_ = new QTableView(this);
  PropGrid_->setObjectName("PropGrid");
  PropGrid_->setModel(FModel);
  PropGrid_->verticalHeader()->hide();
  PropGrid_->horizontalHeader()->setStretchLastSection(true);
  PropGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  PropGrid_->setMinimumSize(300, 360);

  QPushButton* showAll = Button(this, N_("&Show All"), "cShowAll");
  QPushButton* hideAll = Button(this, N_("&Hide All"), "cHideAll");
  connect(showAll, &QPushButton::clicked, this, &TChanSet::ShowAllClick);
  connect(hideAll, &QPushButton::clicked, this, &TChanSet::HideAllClick);
  auto* box = new QVBoxLayout(this);
  box->addWidget(PropGrid_);
  box->addLayout(ButtonRow(OkCancelButtons(this, [this] { OkClick(); }), {showAll, hideAll}));
  // Comes last because it uses both the model and the table made above.
  DoDocChanged();
}

void TChanSet::DoDocChanged() {
  FModel->Reset(RecDoc());
  PropGrid_->resizeColumnToContents(0);
}

bool TChanSet::Checked(int aLine) const { return FModel->Checked(aLine); }
void TChanSet::SetChecked(int aLine, bool aValue) { FModel->SetChecked(aLine, aValue); }
void TChanSet::ShowAllClick() { FModel->SetAll(true); }
void TChanSet::HideAllClick() { FModel->SetAll(false); }

// Writes line i to channel i. The views are updated once, after the last channel, so they never
// rebuild on a half-applied set.
void TChanSet::OkClick() {
  if (TRecFile* f = RecDoc()) {
    for (int i = 0; i < f->ColCount(); ++i)
      if (TRecChan* chan = f->GetRecChan(i)) chan->SetVisible(FModel->Checked(i));
  }
  UpdateAllViews();
  accept();
}

}  // namespace qor::ui
