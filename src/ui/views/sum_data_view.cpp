/*
 * Shows the accumulation record of an NHD document in a dialog: its time stamp above a list of
 * numbered flow and heat totals. Both constructors go through Build, which makes the widgets and
 * then does the first fill through DoDocChanged. That method fetches the record from the document
 * and hands it to ShowSumData. The list and the copied text share the same entry limit and number
 * format, so both show the same figures.
 */
#include "ui/views/sum_data_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/text.h"
#include "link/rec_tree.h"
#include "record/nhd_file.h"
#include "ui/platform/qt_text.h"
#include "ui/widgets/form_helpers.h"

namespace qor::ui {

namespace {

// Valid entries of the record: SumNum, but never past its 60 entries.
int EntryCount(const TSumData& aData) { return std::min<int>(aData.SumNum, 60); }

// A total with two decimals in the user's locale, without group separators.
QString Total(float v) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // 1234.5 becomes "1234.50", or "1234,50" where the locale has a decimal comma.
  return locale.toString(static_cast<double>(v), 'f', 2);
}

// Null when there is no record document or it is of another kind, so callers must test the result.
const TNhdFile* NhdDoc(const TDocForm& aForm) { return dynamic_cast<const TNhdFile*>(aForm.RecDoc()); }

}  // namespace

TSumDataView::TSumDataView(QWidget* parent) : TDocDialog(parent) { Build(); }

TSumDataView::TSumDataView(TRecDocMgr* aDoc, QWidget* parent) : TDocDialog(aDoc, parent) { Build(); }

void TSumDataView::Build() {
  setObjectName("TSumDataView");
  setWindowTitle(Tr("Accumulation Report"));
  auto* timeCaption = new QLabel(Tr("Time:"), this);
  cTime = new QLabel(this);
  cTime->setObjectName("cTime");
  QFont bold = cTime->font();
  bold.setBold(true);
  cTime->setFont(bold);
  cTime->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* top = new QHBoxLayout;
  top->addWidget(timeCaption);
  top->addWidget(cTime, 1);

  cList = new QTreeWidget(this);
  cList->setObjectName("cList");
  cList->setRootIsDecorated(false);
  cList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cList->setHeaderLabels({Tr("Index"), Tr("Flow"), Tr("Therm")});
  const int widths[] = {60, 100, 100};
  for (int i = 0; i < 3; ++i) {
    cList->setColumnWidth(i, widths[i]);
    // Numbers and their captions line up at the right.
    cList->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
  }
  cList->setMinimumSize(290, 300);

  cCopy = Button(this, N_("&Copy"), "cCopy");
  cOK = Button(this, N_("&OK"), "cOK");
  cOK->setDefault(true);
  // The record is looked up at each click, so the copy follows the document the form has then;
  // without an NHD document the clipboard is left as it was.
  connect(cCopy, &QPushButton::clicked, this, [this] {
    if (const TNhdFile* f = NhdDoc(*this)) CopyToClipboard(f->SumData());
  });
  connect(cOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(cList, 1);
  layout->addLayout(ButtonRow({cCopy, cOK}));
  // Must stay last: the fill writes to cTime and cList, which have to exist by now.
  DoDocChanged();
}

// Without an NHD document it returns early and leaves the caption, time and list unchanged.
void TSumDataView::DoDocChanged() {
  const TNhdFile* f = NhdDoc(*this);
  if (!f) return;
  // Online data: the caption names the port and the device.
  if (const TRecDevice* dev = FDocMgr->Device(); dev && dev->Parent())
    setWindowTitle(ToQ(Format("%s %s %s", dev->Parent()->Name().c_str(), dev->Name().c_str(),
                              TranslateText("Accumulation Report").c_str())));
  ShowSumData(f->SumData());
}

void TSumDataView::ShowSumData(const TSumData& aData) {
  const TSumData data = aData;
  cTime->setText(ToQ(TimeMarkToStr(data.SumTime)));
  cList->clear();
  QList<QTreeWidgetItem*> items;
  // A SumNum of 75 gives rows numbered 1 to 60; 0 gives an empty list.
  for (int i = 0; i < EntryCount(data); ++i) {
    auto* item = new QTreeWidgetItem({QString::number(i + 1), Total(data.Accums[i].Flow), Total(data.Accums[i].Therm)});
    for (int c = 0; c < 3; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  // The tree takes ownership of the items here; the clear() above deleted the previous ones.
  cList->addTopLevelItems(items);
}

QString TSumDataView::SumDataText(const TSumData& aData) {
  QStringList lines;
  for (int i = 0; i < EntryCount(aData); ++i)
    lines << QString::number(i + 1) + '\t' + Total(aData.Accums[i].Flow) + '\t' + Total(aData.Accums[i].Therm);
  // The separator goes only between lines: three entries have two breaks and none at the end, and
  // no entries give an empty text.
  return lines.join("\r\n");
}

void TSumDataView::CopyToClipboard(const TSumData& aData) { QApplication::clipboard()->setText(SumDataText(aData)); }

}  // namespace qor::ui
