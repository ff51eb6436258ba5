// The grid view: lines by row step and time range, going to a row, selection and
// copying, alarm colours, live rows of an online document, the filter dialog and
// the data report (line limit, preview, PDF read back with pdftotext).
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "core/text.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/commands.h"
#include "ui/dialogs/filter_set.h"
#include "ui/dialogs/range_dialogs.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/grid_view.h"
#include "ui/views/report_printer.h"
#include "view_fixtures.h"

using namespace qor;
using namespace qor::ui;

namespace {

// A history document shown in its grid view with row step `step`.
using TShown = test::TShownView<TGridView>;
TShown Show(const std::string& file, int step = 1) {
  return test::ShowView<TGridView>(file, cvkGrid, 1000, 600,
                                   {{}, [step](TGridView* view) { view->SetInterval(step); }});
}

// Runs `act` on the next modal window once it is shown (a dialog's exec() blocks
// the test until `act` closes it). Waiting ends with the returned guard.
// A date and time picker pair of a dialog ("<name>Date", "<name>Time") set to t.
void SetPicker(QWidget* dlg, const char* name, TDateTime t) {
  const TDateTimeParts p = DecodeDateTime(t);
  dlg->findChild<QDateEdit*>(QString(name) + "Date")->setDate(QDate(p.year, p.month, p.day));
  dlg->findChild<QTimeEdit*>(QString(name) + "Time")->setTime(QTime(p.hour, p.minute, p.second));
}

// The main window shown with `file` open in its grid view; null when it did not open.
TGridView* OpenGrid(TRecMgrMain& w, const std::string& file) {
  w.show();
  w.OpenHistoryFile(QString::fromStdString(file));
  TRecDocMgr* doc = w.ActiveDoc();
  if (!doc) return nullptr;
  doc->ShowView(cvkGrid);
  return dynamic_cast<TGridView*>(doc->ExistingView(cvkGrid));
}

class TModalWait {
 public:
  // With aClass, only a modal window of that class is taken.
  explicit TModalWait(std::function<void(QWidget*)> act, const char* aClass = nullptr)
      : alive_(std::make_shared<bool>(true)) {
    auto alive = alive_;
    poll_ = std::make_shared<std::function<void()>>();
    // The pending timers hold the poll weakly, so it goes with this guard.
    std::weak_ptr<std::function<void()>> self = poll_;
    *poll_ = [act, self, alive, aClass] {
      if (!*alive) return;
      QWidget* w = QApplication::activeModalWidget();
      if (w && (!aClass || w->inherits(aClass))) {
        *alive = false;
        act(w);
        return;
      }
      QTimer::singleShot(20, [self] {
        if (auto p = self.lock()) (*p)();
      });
    };
    QTimer::singleShot(0, *poll_);
  }
  ~TModalWait() { *alive_ = false; }
  TModalWait(const TModalWait&) = delete;
  TModalWait& operator=(const TModalWait&) = delete;

 private:
  std::shared_ptr<bool> alive_;
  std::shared_ptr<std::function<void()>> poll_;
};

// The rows the grid's lines show, in line order.
std::vector<int> ShownRows(TGridView* v) {
  std::vector<int> rows;
  for (int i = 0; i < v->LineCount(); ++i) rows.push_back(v->Model()->RowOfLine(i));
  return rows;
}

std::string RunPdfToText(const std::string& pdf) {
  std::string out;
  FILE* p = popen(("pdftotext -layout '" + pdf + "' - 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

class GridViewTest : public QObject {
  Q_OBJECT
  test::TViewTestEnv env_;

  size_t Asked() const { return env_.prompts.Questions().size(); }
  std::string LastMessage() const {
    const auto& asked = env_.prompts.Questions();
    return asked.empty() ? "" : asked.back().text;
  }

 private slots:
  void initTestCase() { env_.Start<TGridView>(cvkGrid); }
  void cleanupTestCase() {
    TGridView::SetRangeChooser(nullptr);
    env_.Stop();
  }
  void init() {
    AppState().CacheNum = 8;
    TGridView::SetRangeChooser(nullptr);
    SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
      return kind == cvkGrid ? new TGridView(doc) : nullptr;
    });
  }

  void ColumnsAndCells() {
    const std::string file = env_.Sample("cells.NHD", hfkNHD, 5, 50);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    TGridModel* m = s.view->Model();
    QCOMPARE(m->columnCount(), 7);
    QCOMPARE(m->HeaderText(0), QString("Index"));
    QCOMPARE(m->HeaderText(1), QString("Time"));
    for (int c = 0; c < 5; ++c) {
      const TRecChan* ch = f->GetRecChan(c);
      QCOMPARE(m->HeaderText(c + 2), QString::fromStdString(ch->ChName() + "(" + ch->ChUnit() + ")"));
    }
    QCOMPARE(s.view->Grid()->horizontalHeader()->sectionSize(0), 60);
    QCOMPARE(s.view->Grid()->horizontalHeader()->sectionSize(1), 140);
    QVERIFY(s.view->Grid()->horizontalHeader()->sectionSize(2) >= 70);
    QCOMPARE(s.view->LineCount(), 50);
    QCOMPARE(m->CellText(7, 0), QString("7"));
    for (int c = 0; c < 5; ++c) QCOMPARE(m->CellText(7, c + 2), QString::fromStdString(f->GetCellz(7, c)));
    // Outside the lines and columns nothing is read.
    QCOMPARE(m->CellText(50, 2), QString());
    QCOMPARE(m->CellText(0, 7), QString());
    delete s.view;
  }

  void MidnightShowsTheDateAlone() {
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 1;
    spec.Rows = 3;
    spec.Interval = 60;
    spec.Start = EncodeDateTime(2026, 3, 1, 23, 59, 0);
    const std::string file = env_.dir.File("midnight.UHD");
    WriteSampleFile(file, spec);
    TShown s = Show(file);
    const QString before = s.view->Model()->CellText(0, 1);
    const QString midnight = s.view->Model()->CellText(1, 1);
    QVERIFY2(before.contains("59"), qPrintable(before));
    QVERIFY2(!midnight.contains(':'), qPrintable(midnight));
    QVERIFY(s.view->Model()->CellText(2, 1).contains(':'));
    delete s.view;
  }

  void StepThreeOnTenRows() {
    const std::string file = env_.Sample("ten.NHD", hfkNHD, 2, 10);
    TShown s = Show(file, 3);
    // The grid's own build: RowCount div n lines.
    QCOMPARE(ShownRows(s.view), (std::vector<int>{0, 3, 6}));
    QCOMPARE(s.view->Model()->CellText(2, 0), QString("2"));
    // The filter dialog with step 3: up to the file's last row.
    TModalWait wait([](QWidget* w) {
      auto* dlg = qobject_cast<TFilterSet*>(w);
      QVERIFY(dlg);
      QCOMPARE(dlg->Edit()->text(), QString("3"));
      dlg->Edit()->setText("3");
      dlg->OkClick();
    });
    s.view->FilterClick();
    QCOMPARE(ShownRows(s.view), (std::vector<int>{0, 3, 6, 9}));
    QCOMPARE(s.view->Model()->CellText(3, 1), s.view->Model()->TimeText(9));
    QCOMPARE(s.view->Interval(), 3);
    // A cancelled filter changes nothing.
    TModalWait wait1([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    s.view->FilterClick();
    QCOMPARE(s.view->LineCount(), 4);
    delete s.view;
  }

  void FilterDialogRefusesWhatIsNoStep_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-2";
    QTest::newRow("letter") << "x";
    QTest::newRow("empty") << "";
  }
  void FilterDialogRefusesWhatIsNoStep() {
    QFETCH(QString, text);
    const size_t asked = Asked();
    bool stayedOpen = false;
    TModalWait wait2([&, text](QWidget* w) {
      auto* dlg = qobject_cast<TFilterSet*>(w);
      QVERIFY(dlg);
      dlg->Edit()->setText(text);
      dlg->OkClick();
      stayedOpen = dlg->isVisible() && dlg->result() != QDialog::Accepted;
      QCOMPARE(dlg->Edit()->selectedText(), text);
      dlg->reject();
    });
    int step = 5;
    QVERIFY(!ExecFilterSet(step));
    QVERIFY(stayedOpen);
    QCOMPARE(step, 5);
    QCOMPARE(Asked(), asked + 1);
    QCOMPARE(LastMessage(), std::string("Please enter an integer greater than zero"));
    QCOMPARE(env_.prompts.Questions().back().caption, std::string("QOR"));
  }

  void FilterDialogTakesAStep() {
    TModalWait wait3([](QWidget* w) {
      auto* dlg = qobject_cast<TFilterSet*>(w);
      QVERIFY(dlg);
      QCOMPARE(dlg->windowTitle(), QString("Filter"));
      dlg->Edit()->setText("3");
      dlg->findChild<QPushButton*>("cOK")->click();
    });
    int step = 1;
    QVERIFY(ExecFilterSet(step));
    QCOMPARE(step, 3);
    TModalWait wait4([](QWidget* w) { w->findChild<QPushButton*>("cCancel")->click(); });
    QVERIFY(!ExecFilterSet(step));
    QCOMPARE(step, 3);
  }

  void SetRowWithARange() {
    const std::string file = env_.Sample("range.UHD", hfkUHD, 3, 200);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    s.view->SetTimeRange(f->RowTime(40), f->RowTime(120));
    QCOMPARE(s.view->RowLo(), 40);
    QCOMPARE(s.view->RowHi(), 120);
    QCOMPARE(s.view->LineCount(), 81);
    s.view->SetRow(57);
    QCOMPARE(s.view->Grid()->currentIndex().row(), 17);
    QCOMPARE(s.view->GetRow(), 57);
    QVERIFY(s.view->Grid()->selectionModel()->isRowSelected(17, QModelIndex()));
    // Going to another row deselects the line selected last.
    s.view->SetRow(90);
    QCOMPARE(s.view->GetRow(), 90);
    QVERIFY(!s.view->Grid()->selectionModel()->isRowSelected(17, QModelIndex()));
    QVERIFY(s.view->Grid()->selectionModel()->isRowSelected(50, QModelIndex()));
    // A row before the range has no line: nothing is selected.
    s.view->SetRow(10);
    QVERIFY(!s.view->Grid()->selectionModel()->hasSelection());
    // With step 4 (as the range dialog sets it) line 5 shows row 60.
    s.view->SetInterval(4);
    QCOMPARE(s.view->LineCount(), 81 / 4);
    s.view->SetRow(60);
    QCOMPARE(s.view->Grid()->currentIndex().row(), 5);
    QCOMPARE(s.view->GetRow(), 60);
    // The selected lines' times are the selected range.
    s.view->SetRow(80);
    s.view->Grid()->selectionModel()->select(s.view->Model()->index(2, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    TDateTime x1 = 0, x2 = 0;
    QVERIFY(s.view->GetSelectRange(x1, x2));
    QCOMPARE(x1, f->RowTime(48));
    QCOMPARE(x2, f->RowTime(80));
    // Nothing selected: the whole file.
    s.view->Grid()->clearSelection();
    QVERIFY(s.view->GetSelectRange(x1, x2));
    QCOMPARE(x1, f->StartTime());
    QCOMPARE(x2, f->EndTime());
    delete s.view;
  }

  void CopyWithoutSelectionIsTheHeaderLine() {
    const std::string file = env_.Sample("copy0.NHD", hfkNHD, 3, 20);
    TShown s = Show(file);
    QGuiApplication::clipboard()->setText("old");
    s.view->Copy();
    const QString header = QGuiApplication::clipboard()->text();
    QStringList titles = {"Index", "Time"};
    for (int c = 0; c < 3; ++c) titles << s.view->Model()->HeaderText(c + 2);
    QCOMPARE(header, titles.join('\t') + '\n');
    delete s.view;
  }

  void CopyCarriesTextWithoutColours() {
    const std::string file = env_.Sample("alarms.NHD", hfkNHD, 6, 400);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    TGridModel* m = s.view->Model();
    // A line with a cell in alarm and one without any.
    int alarmRow = -1, alarmCol = -1;
    for (int r = 0; r < f->RowCount() && alarmRow < 0; ++r)
      for (int c = 0; c < 6; ++c)
        if (f->IsAlarm(r, c)) {
          alarmRow = r;
          alarmCol = c;
          break;
        }
    QVERIFY(alarmRow >= 0);
    QCOMPARE(m->data(m->index(alarmRow, alarmCol + 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(m->data(m->index(alarmRow, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    int quietCol = -1;
    for (int c = 0; c < 6; ++c)
      if (!f->IsAlarm(alarmRow, c)) quietCol = c;
    if (quietCol >= 0)
      QCOMPARE(m->data(m->index(alarmRow, quietCol + 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    // Lines selected out of order (and overlapping) come in grid order, once each.
    auto* sel = s.view->Grid()->selectionModel();
    sel->select(m->index(alarmRow, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(QItemSelection(m->index(1, 0), m->index(2, 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    s.view->Copy();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(!mime->hasHtml());
    const QStringList lines = mime->text().split('\n', Qt::SkipEmptyParts);
    const std::set<int> chosen = {1, 2, alarmRow};
    const std::vector<int> expected(chosen.begin(), chosen.end());
    QCOMPARE(lines.size(), qsizetype(expected.size() + 1));
    for (size_t i = 0; i < expected.size(); ++i) {
      const int r = expected[i];
      QStringList fields = {QString::number(r), m->TimeText(r)};
      for (int c = 0; c < 6; ++c) fields << QString::fromStdString(f->GetCellz(r, c));
      QCOMPARE(lines[static_cast<int>(i) + 1], fields.join('\t'));
    }
    // Select All selects every line.
    s.view->SelectAll();
    QCOMPARE(s.view->Grid()->selectionModel()->selectedRows().size(), qsizetype(400));
    delete s.view;
  }

  void MouseAndKeysSelectLines() {
    const std::string file = env_.Sample("mouse.NHD", hfkNHD, 3, 100);
    TShown s = Show(file);
    TGridTable* g = s.view->Grid();
    QItemSelectionModel* sel = g->selectionModel();
    auto selected = [sel, &s] {
      std::vector<int> lines;
      for (int i = 0; i < s.view->LineCount(); ++i)
        if (sel->isRowSelected(i, QModelIndex())) lines.push_back(i);
      return lines;
    };
    auto click = [g](int line, Qt::KeyboardModifiers mods = Qt::NoModifier) {
      QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, QPoint(20, line * g->lineHeight() + g->lineHeight() / 2));
    };
    QVERIFY(g->viewport()->height() > 10 * g->lineHeight());
    click(2);
    QCOMPARE(selected(), (std::vector<int>{2}));
    QCOMPARE(s.view->GetRow(), 2);
    click(5, Qt::ShiftModifier);
    QCOMPARE(selected(), (std::vector<int>{2, 3, 4, 5}));
    click(8, Qt::ControlModifier);
    QCOMPARE(selected(), (std::vector<int>{2, 3, 4, 5, 8}));
    click(3, Qt::ControlModifier);
    QCOMPARE(selected(), (std::vector<int>{2, 4, 5, 8}));
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(selected(), (std::vector<int>{4}));
    QTest::keyClick(g, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(g, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(selected(), (std::vector<int>{4, 5, 6}));
    QTest::keyClick(g, Qt::Key_End);
    QCOMPARE(s.view->GetRow(), 99);
    QCOMPARE(g->topLine() + g->viewport()->height() / g->lineHeight() - 1, 99);  // scrolled into sight
    // Ctrl+C in the list copies the header line and the selected line.
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), qsizetype(2));
    QVERIFY(lines[1].startsWith("99\t"));
    QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(int(selected().size()), 100);
    delete s.view;
  }

  void LiveRowsAppearAndRoll() {
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 3;
    spec.Rows = 30;
    TSampleGenerator gen(spec);
    test::TOneDeviceTree tree;
    TRecDevice* dev = tree.dev;
    auto* doc = test::NewLiveDoc(env_.dir.File("RealData"), hfkUHD, gen, spec.Channels, dev);
    TRecFile* f = doc->Data();
    doc->SetIsRoll(true);
    auto* view = test::ShowDocView<TGridView>(doc, cvkGrid, 800, 400);
    QCOMPARE(view->LineCount(), 0);
    TDataBlock row(spec.Channels, 1);
    for (int r = 0; r < spec.Rows; ++r) {
      gen.FillRow(r, row.ChRow(0));
      f->WriteRow(r, row);
      doc->WriteRow(r, row);
      QCOMPARE(view->LineCount(), r + 1);
      QCOMPARE(view->Grid()->currentIndex().row(), r);  // rolling: the newest line is focused
    }
    QCOMPARE(view->Model()->CellText(29, 2), QString::fromStdString(f->GetCellz(29, 0)));
    QCOMPARE(view->RowHi(), 29);
    // Not rolling: the focus stays.
    doc->SetIsRoll(false);
    view->SetRow(5);
    gen.FillRow(30, row.ChRow(0));
    f->WriteRow(30, row);
    doc->WriteRow(30, row);
    QCOMPARE(view->LineCount(), 31);
    QCOMPARE(view->GetRow(), 5);
    // Step 2 with the range starting at row 3: lines stop at the file's last row.
    view->SetTimeRange(f->RowTime(3), f->RowTime(20));
    view->SetInterval(2);
    gen.FillRow(31, row.ChRow(0));
    f->WriteRow(31, row);
    doc->WriteRow(31, row);
    QCOMPARE(view->LineCount(), 15);  // rows 3, 5, ..., 31
    QCOMPARE(view->Model()->RowOfLine(14), 31);
    delete doc;
  }

  void ReportLineLimit() {
    struct TCase {
      const char* name;
      int rows;
      int step;
      bool rangeDialog;
    };
    const TCase cases[] = {{"1350 lines", 1350, 1, false},
                           {"1351 lines", 1351, 1, true},
                           {"2700 rows at step 2", 2700, 2, false},
                           {"2702 rows at step 2", 2702, 2, true}};
    for (const TCase& c : cases) {
      const std::string file = env_.Sample(std::string("limit") + std::to_string(c.rows) + ".UHD", hfkUHD, 2, c.rows);
      TShown s = Show(file, c.step);
      int chooserCalls = 0;
      TGridView::SetRangeChooser([&](TGridView*, TDateTime&, TDateTime&, int&) {
        ++chooserCalls;
        return false;  // cancelled: nothing printed
      });
      bool previewShown = false;
      TModalWait wait5([&](QWidget* w) {
        previewShown = qobject_cast<QPrintPreviewDialog*>(w) != nullptr;
        qobject_cast<QDialog*>(w)->reject();
      });
      const size_t asked = Asked();
      s.view->Print(false);
      QVERIFY2(previewShown != c.rangeDialog, c.name);
      QVERIFY2(chooserCalls == (c.rangeDialog ? 1 : 0), c.name);
      QVERIFY2(Asked() == asked, c.name);
      delete s.view;
    }
  }

  void ReportRangeNarrowedOrRefused() {
    const std::string file = env_.Sample("narrow.UHD", hfkUHD, 2, 3000);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    // The range dialog confirms a range that is still too long: "Pages is too more!".
    TGridView::SetRangeChooser([f](TGridView*, TDateTime& lo, TDateTime& hi, int&) {
      lo = f->StartTime();
      hi = f->EndTime();
      return true;
    });
    size_t asked = Asked();
    s.view->Print(true);
    QCOMPARE(Asked(), asked + 1);
    QCOMPARE(LastMessage(), std::string("Pages is too more!"));
    QCOMPARE(env_.prompts.Questions().back().caption, std::string("QOR"));
    // A range narrowed to 500 lines goes on to the preview; the range is the
    // report's alone, the grid keeps all its rows.
    TGridView::SetRangeChooser([f](TGridView*, TDateTime& lo, TDateTime& hi, int&) {
      lo = f->RowTime(1000);
      hi = f->RowTime(1499);
      return true;
    });
    QString caption;
    TModalWait wait6([&](QWidget* w) {
      caption = w->windowTitle();
      QVERIFY(qobject_cast<QPrintPreviewDialog*>(w));
      qobject_cast<QDialog*>(w)->reject();
    });
    asked = Asked();
    s.view->Print(true);
    QCOMPARE(Asked(), asked);
    QVERIFY(!caption.isEmpty());
    QCOMPARE(s.view->LineCount(), 3000);
    QCOMPARE(s.view->RowLo(), 0);
    QVERIFY(!s.view->windowTitle().contains("["));
    delete s.view;
  }

  void MainWindowNarrowsAnOverlongReportInTheRangeDialog() {
    TRecMgrMain w("");
    TGridView* grid = OpenGrid(w, env_.Sample("main1351.NHD", hfkNHD, 2, 1351));
    QVERIFY(grid);
    QCOMPARE(grid->LineCount(), 1351);
    // Closed: nothing is printed.
    QString seen;
    {
      TModalWait wait([&](QWidget* m) {
        seen = m->metaObject()->className();
        m->findChild<QPushButton*>("cClose")->click();
      });
      const size_t asked = Asked();
      w.Action(TCmd::FilePreview)->trigger();
      QCOMPARE(seen, QString("qor::ui::TRangeSet"));
      QCOMPARE(Asked(), asked);
    }
    // OK with the whole range: still 1351 lines, "Pages is too more!".
    {
      TModalWait wait([](QWidget* m) { m->findChild<QPushButton*>("cOK")->click(); });
      w.Action(TCmd::FilePrint)->trigger();
      QCOMPARE(LastMessage(), std::string("Pages is too more!"));
    }
    // A row step of 2 from the dialog: 675 lines go to the preview.
    {
      QString preview;
      TModalWait wait(
          [](QWidget* m) {
            m->findChild<QLineEdit*>("cInterval")->setText("2");
            m->findChild<QPushButton*>("cOK")->click();
          },
          "qor::ui::TRangeSet");
      TModalWait next(
          [&](QWidget* p) {
            preview = p->metaObject()->className();
            qobject_cast<QDialog*>(p)->reject();
          },
          "QPrintPreviewDialog");
      w.Action(TCmd::FilePreview)->trigger();
      // The step is the report's: the grid keeps its lines.
      QCOMPARE(grid->Interval(), 1);
      QCOMPARE(grid->LineCount(), 1351);
      QCOMPARE(preview, QString("QPrintPreviewDialog"));
    }
  }

  // The grid narrowed by Range Setting says so in its caption, takes the whole
  // file back (more rows than the block cache holds), and Goto outside its rows
  // says why.
  void ANarrowedGridSaysSoAndTakesTheWholeFileBack() {
    AppState().CacheNum = 2;  // 2048 rows in the cache
    TRecMgrMain w("");
    TGridView* grid = OpenGrid(w, env_.Sample("whole.NHD", hfkNHD, 2, 6000));
    QVERIFY(grid);
    TRecDocMgr* doc = w.ActiveDoc();
    TRecFile* f = doc->Data();
    const QString base = grid->windowTitle();
    QVERIFY(!base.contains("["));
    grid->SetTimeRange(f->RowTime(100), f->RowTime(199));  // as Range Setting applies it
    QCOMPARE(grid->LineCount(), 100);
    QCOMPARE(grid->windowTitle(), base + " [rows of " + QString::fromStdString(FormatRecTime(f->RowTime(100))) +
                                      " to " + QString::fromStdString(FormatRecTime(f->RowTime(199))) + "]");
    // Goto a time outside the rows shown.
    {
      TModalWait wait([&](QWidget* m) {
        auto* g = qobject_cast<TGotoSet*>(m);
        QVERIFY(g);
        SetPicker(g, "cTime", f->RowTime(3000));
        m->findChild<QPushButton*>("cGoto")->click();
        QVERIFY(m->isVisible());
        m->findChild<QPushButton*>("cClose")->click();
      });
      const size_t asked = Asked();
      w.Action(TCmd::EditGoto)->trigger();
      QCOMPARE(Asked(), asked + 1);
      QCOMPARE(LastMessage(), "The Data List shows the rows of " + FormatRecTime(f->RowTime(100)) + " to " +
                                  FormatRecTime(f->RowTime(199)) + " only; Range Setting shows others.");
    }
    // Range Setting back to the whole file, three times what the cache holds.
    {
      TRangeSet dlg(doc, grid);
      SetPicker(&dlg, "cStart", f->StartTime());
      SetPicker(&dlg, "cEnd", f->EndTime());
      const size_t asked = Asked();
      dlg.findChild<QPushButton*>("cOK")->click();
      QCOMPARE(Asked(), asked);
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    QCOMPARE(grid->LineCount(), 6000);
    QCOMPARE(grid->windowTitle(), base);
    w.Shutdown();
    AppState().CacheNum = 8;
  }

  void ReportAsPdf() {
    const std::string file = env_.Sample("report.NHD", hfkNHD, 16, 300);
    TShown s = Show(file);
    TRecFile* f = s.doc->Data();
    const TReportTable t = s.view->ReportTable();
    QCOMPARE(t.Title, f->DeviceName() + " Data Report");
    QVERIFY(t.PrintTime.rfind("Print Time:", 0) == 0);
    QCOMPARE(t.LineCount(), 300);
    QCOMPARE(int(t.Columns.size()), 18);
    const std::string pdf = env_.dir.File("report.pdf");
    QVERIFY(WriteReportPdf(t, QString::fromStdString(pdf)));
    const std::string text = RunPdfToText(pdf);
    QVERIFY2(text.find(t.Title) != std::string::npos, text.substr(0, 400).c_str());
    QVERIFY(text.find(t.PrintTime) != std::string::npos);
    // The first and the last row: index, time and every channel's value in order,
    // gathered from the lines of that time on each page of channel columns.
    for (int row : {0, 299}) {
      const std::string time = FormatDateTime("yyyy-mm-dd hh:nn:ss", f->RowTime(row));
      std::vector<std::string> values;
      std::istringstream lines(text);
      int found = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line.find(time) == std::string::npos || line.find("Time Range:") != std::string::npos) continue;
        ++found;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        QVERIFY(w.size() >= 3);
        QCOMPARE(w[0], std::to_string(row));
        QCOMPARE(w[1] + " " + w[2], time);
        values.insert(values.end(), w.begin() + 3, w.end());
      }
      QVERIFY(found >= 1);
      std::vector<std::string> expected;
      for (int c = 0; c < 16; ++c) expected.push_back(f->GetCellz(row, c));
      QCOMPARE(values, expected);
    }
    // Every page repeats the header line and carries its number.
    const int pages = Count(text, "\f") + (text.empty() || text.back() == '\f' ? 0 : 1);
    QVERIFY(pages > 1);
    QCOMPARE(Count(text, "Index"), pages);
    QCOMPARE(Count(text, t.Title), pages);
    QVERIFY(text.find(Format("Page 1 of %d", pages)) != std::string::npos);
    QVERIFY(text.find(Format("Page %d of %d", pages, pages)) != std::string::npos);
    delete s.view;
  }
};

QTEST_MAIN(GridViewTest)
#include "grid_view_test.moc"
