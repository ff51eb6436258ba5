// The history download window against the simulated recorder (qor-recsim on
// loopback TCP): it lists the recorder's files, downloads two of them equal to
// their sources, a download stopped midway leaves no file under a final name, and
// a refused range ends the download with its reason in the event list.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "program_env.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/commands.h"
#include "ui/dialogs/his_data.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/sys_event.h"

using namespace qor;
using namespace qor::ui;

namespace {

bool HasEntry(const TSysEvent& ev, const std::string& text, TLogKind kind) {
  for (const TSysEventItem& it : ev.Model()->Items())
    if (it.Text == text && it.Kind == kind) return true;
  return false;
}

// The files of a folder other than those named (the temporary file of a download
// under way, or one left behind).
QStringList Others(const std::string& dir, const QStringList& named) {
  QStringList left = QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden);
  for (const QString& n : named) left.removeAll(n);
  return left;
}

}  // namespace

class HisDataTest : public QObject {
  Q_OBJECT
  test::TProgramTestEnv env_;
  test::ScopedTimeZone tz_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  QProcess sim_;
  std::string src_, down_;
  std::unique_ptr<TRecMgrMain> main_;
  TSysEvent* events_ = nullptr;
  TQorDevice* dev_ = nullptr;

  // A fresh dialog on the single device, with the recorder's list read.
  std::unique_ptr<THisData> Open() {
    auto dlg = std::make_unique<THisData>(main_.get());
    if (!dlg->SetDevice(dev_)) return nullptr;
    dlg->show();
    if (!QTest::qWaitFor([&] { return dlg->FileList()->topLevelItemCount() == 3; }, 30000)) return nullptr;
    dlg->Engine()->SetHisDir(down_, false);
    return dlg;
  }

  void DoubleClick(THisData& dlg, int row) {
    QTreeWidget* list = dlg.FileList();
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }

 private slots:
  void initTestCase() {
    env_.Start();
    AppState().MultiDeviceMode = false;
    // The recorder's history: two small files and a large one.
    src_ = env_.home.File("recorder");
    down_ = env_.home.File("down/");
    ForceDirectories(src_);
    TSampleSpec spec;
    spec.Channels = 4;
    spec.Start = EncodeDateTime(2026, 3, 2, 8, 0, 0);
    spec.Rows = 900;
    WriteSampleFile(src_ + "/A.NHD", spec);
    spec.Start += 1;
    spec.Rows = 1500;
    WriteSampleFile(src_ + "/B.NHD", spec);
    spec.Start += 1;
    spec.Rows = 40000;
    WriteSampleFile(src_ + "/C.NHD", spec);
    // Recorder 1 answers at once, recorder 2 (the same history) takes 40 ms a reply.
    const QString rec = QString("kind=nhd1,channels=4,interval=1,history=%1").arg(QString::fromStdString(src_));
    sim_.start(QString::fromStdString(test::BuildDir() + "/tools/recsim/qor-recsim"),
               {"--recorder", "address=1," + rec, "--recorder", "address=2,delay=40," + rec, "--tcp", "127.0.0.1:0",
                "--comset", QString::fromStdString(env_.home.File("qor.ini")), "--exit-with-parent"});
    QVERIFY2(sim_.waitForStarted(10000), qPrintable(sim_.errorString()));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += sim_.readAllStandardOutput()).contains("ready"), 20000);

    main_ = std::make_unique<TRecMgrMain>("");
    events_ = new TSysEvent(main_.get());
    main_->SetEventWindow(events_);
    main_->show();
    QTRY_VERIFY(main_->SingleDevice() != nullptr);
    dev_ = dynamic_cast<TQorDevice*>(main_->SingleDevice());
    QVERIFY(dev_);
  }

  void cleanupTestCase() {
    if (main_) main_->Shutdown();
    main_.reset();
    sim_.terminate();
    sim_.waitForFinished(10000);
    env_.Stop();
  }

  void TwoFilesAreDownloadedEqualToTheirSources() {
    AppIni().WriteInteger("ComSet", "Address", 1);
    const std::shared_ptr<IDevProgress> commWindow = dev_->Progress();
    QVERIFY(commWindow);
    std::unique_ptr<THisData> dlg = Open();
    QVERIFY(dlg);
    QCOMPARE(dev_->Progress() == commWindow, false);
    QTreeWidget* list = dlg->FileList();
    QCOMPARE(list->topLevelItem(0)->text(0), QString("1"));
    QCOMPARE(list->topLevelItem(0)->text(1), QString("2026-03-02 08:00:00"));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("2026-03-02 08:14:59"));
    QCOMPARE(list->topLevelItem(1)->text(5), QString("HistData1.NHD"));
    QVERIFY(!dlg->DownloadButton()->isEnabled());
    QVERIFY(!dlg->BottomPanel()->isEnabled());

    // A start typed before the file's first record is raised to it.
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(dlg->BottomPanel()->isEnabled());
    dlg->StartDate()->setDate(QDate(2025, 1, 1));
    QCOMPARE(list->topLevelItem(0)->text(3), QString("2026-03-02 08:00:00"));
    QCOMPARE(dlg->StartDate()->date(), QDate(2026, 3, 2));

    DoubleClick(*dlg, 0);
    DoubleClick(*dlg, 1);
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Checked);
    QCOMPARE(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
    QVERIFY(dlg->DownloadButton()->isEnabled());
    dlg->DownloadButton()->click();
    QVERIFY(!dlg->UpdateButton()->isEnabled());
    QVERIFY(!list->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(dlg->DownloadButton()->isEnabled(), 60000);
    QCOMPARE(dlg->Hint()->text(), QString("Download is finished"));
    QCOMPARE(dlg->Bar()->value(), 1000);
    QVERIFY(dlg->UpdateButton()->isEnabled() && list->isEnabled());
    for (const char* name : {"A", "B"}) {
      const std::string got = down_ + (name[0] == 'A' ? "HistData0.NHD" : "HistData1.NHD");
      const std::string source = src_ + "/" + name + ".NHD";
      QVERIFY2(FileExists(got), got.c_str());
      QVERIFY2(test::ReadFileBytes(got) == test::ReadFileBytes(source), name);
      std::unique_ptr<TRecFile> f = TRecFile::NewFile(got, true);
      QVERIFY(f);
      f->LoadFileInfo(true);
      QCOMPARE(f->RowCount(), name[0] == 'A' ? 900 : 1500);
      QCOMPARE(f->ColCount(), 4);
    }
    QVERIFY(!FileExists(down_ + "HistData2.NHD"));
    QCOMPARE(Others(down_, {"HistData0.NHD", "HistData1.NHD"}), QStringList());

    // Closing gives the device its own progress window back and leaves history mode.
    dlg->CloseButton()->click();
    QVERIFY(!dlg->isVisible());
    dlg.reset();
    QVERIFY(dev_->Progress() == commWindow);
    QVERIFY(!dev_->HistMode());
    QVERIFY(!dev_->Active());
  }

  void AStoppedDownloadLeavesNoFile() {
    AppIni().WriteInteger("ComSet", "Address", 2);
    std::unique_ptr<THisData> dlg = Open();
    QVERIFY(dlg);
    DoubleClick(*dlg, 2);
    dlg->DownloadButton()->click();
    const std::string final = down_ + "HistData2.NHD";
    // Well under way, then stopped by closing the window.
    QTRY_VERIFY_WITH_TIMEOUT(dlg->Bar()->value() > 150, 60000);
    // Written beside its name: the name appears only when the file is complete.
    QVERIFY(!FileExists(final));
    QCOMPARE(Others(down_, {"HistData0.NHD", "HistData1.NHD"}).size(), 1);
    env_.prompts.PushAnswer(idYes);
    const size_t asked = env_.prompts.Questions().size();
    dlg->CloseButton()->click();
    QCOMPARE(env_.prompts.Questions().size(), asked + 1);
    QCOMPARE(env_.prompts.Questions().back().text, std::string("Do you want to stop downloading?"));
    QVERIFY(!dlg->isVisible());
    // The reply still on its way is the last one taken: nothing is asked or written
    // any more, and the unfinished file is gone.
    QTRY_VERIFY_WITH_TIMEOUT(Others(down_, {"HistData0.NHD", "HistData1.NHD"}).isEmpty(), 10000);
    QTest::qWait(1000);
    QCOMPARE(dev_->Step(), int(qsStopped));
    QVERIFY(!FileExists(final));
    QCOMPARE(Others(down_, {"HistData0.NHD", "HistData1.NHD"}), QStringList());
    QTRY_VERIFY(HasEntry(*events_, "comm is end", lkInfo));
    dlg.reset();
    QVERIFY(!FileExists(final));
  }

  void ARefusedRangeEndsTheDownloadInTheEventList() {
    AppIni().WriteInteger("ComSet", "Address", 1);
    std::unique_ptr<THisData> dlg = Open();
    QVERIFY(dlg);
    QTreeWidget* list = dlg->FileList();
    // The start after the end; both stay within the file.
    list->setCurrentItem(list->topLevelItem(0));
    dlg->StartTime()->setTime(QTime(8, 10, 0));
    dlg->EndTime()->setTime(QTime(8, 5, 0));
    QCOMPARE(list->topLevelItem(0)->text(3), QString("2026-03-02 08:10:00"));
    QCOMPARE(list->topLevelItem(0)->text(4), QString("2026-03-02 08:05:00"));
    dlg->SelectAllClick();
    QVERIFY(dlg->DownloadButton()->isEnabled());
    env_.prompts.PushAnswer(idYes);  // HistData0.NHD exists: overwrite
    dlg->DownloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->DownloadButton()->isEnabled(), 30000);
    const std::string reason = "history record info: end time out of range!";
    QTRY_VERIFY(HasEntry(*events_, reason, lkError));
    QVERIFY(HasEntry(*events_, "comm is end", lkInfo));
    QCOMPARE(dlg->Hint()->text(), QString::fromStdString(reason));
    QVERIFY(dlg->SelectAllButton()->isEnabled() && dlg->UpdateButton()->isEnabled());
    // The complete file of the first test is still there, untouched; nothing else.
    QVERIFY(test::ReadFileBytes(down_ + "HistData0.NHD") == test::ReadFileBytes(src_ + "/A.NHD"));
    QCOMPARE(Others(down_, {"HistData0.NHD", "HistData1.NHD"}), QStringList());
  }

  // A time typed into a range field is the one the download uses, whether the
  // download is started with the mouse or from the keyboard (its accelerator, which
  // leaves the focus in the field).
  void ATypedRangeTimeIsTheOneDownloaded() {
    AppIni().WriteInteger("ComSet", "Address", 1);
    struct Case {
      const char* what;
      bool start;          // typed into the start field, else into the end field
      bool mouse;          // "&Download" clicked, else pressed by its accelerator
      const char* minute;  // typed over the minutes
      const char* begin;   // the downloaded file's first and last record
      const char* end;
      int rows;
    } cases[] = {
        {"start", true, false, "10", "2026-03-02 08:10:00", "2026-03-02 08:14:59", 300},
        {"end", false, false, "4", "2026-03-02 08:00:00", "2026-03-02 08:04:59", 300},
        {"start, clicked", true, true, "6", "2026-03-02 08:06:00", "2026-03-02 08:14:59", 540},
    };
    for (const Case& c : cases) {
      std::unique_ptr<THisData> dlg = Open();
      QVERIFY(dlg);
      QTreeWidget* list = dlg->FileList();
      DoubleClick(*dlg, 0);  // file A, 08:00:00 to 08:14:59, ticked and selected
      QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
      const std::string name = "Typed" + std::to_string(&c - cases);
      dlg->Engine()->ApplySaveName(name, false, 0);
      dlg->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
      QTimeEdit* field = c.start ? dlg->StartTime() : dlg->EndTime();
      field->setFocus();
      QTRY_VERIFY(field->hasFocus());
      field->setSelectedSection(QDateTimeEdit::MinuteSection);
      QTest::keyClicks(field, c.minute);
      if (c.mouse) {
        QTest::mouseClick(dlg->DownloadButton(), Qt::LeftButton);
      } else {
        const QKeySequence accel = QKeySequence::mnemonic(dlg->DownloadButton()->text());
        QVERIFY(!accel.isEmpty());
        QTest::keySequence(field, accel);
      }
      QTRY_COMPARE_WITH_TIMEOUT(dlg->Hint()->text(), QString("Download is finished"), 60000);
      const std::string got = down_ + name + ".NHD";
      QVERIFY2(FileExists(got), got.c_str());
      std::unique_ptr<TRecFile> f = TRecFile::NewFile(got, true);
      QVERIFY(f);
      f->LoadFileInfo(true);
      QVERIFY2(f->RowCount() == c.rows, c.what);
      QCOMPARE(FormatRecTime(f->StartTime()), std::string(c.begin));
      QCOMPARE(FormatRecTime(f->EndTime()), std::string(c.end));
      dlg->CloseButton()->click();
      dlg.reset();
    }
  }

  // A whole time typed over a range field is kept within the file once the field is
  // left, not at each keystroke or separator: a start before the file becomes the
  // file's start, an end after it the file's end, and a time inside the file is the
  // one typed even though its first digits, typed alone, lie outside.
  void ATimeTypedOutsideTheFileStopsAtItsNearEnd() {
    AppIni().WriteInteger("ComSet", "Address", 1);
    std::unique_ptr<THisData> dlg = Open();
    QVERIFY(dlg);
    QTreeWidget* list = dlg->FileList();
    list->setCurrentItem(list->topLevelItem(0));  // file A, 08:00:00 to 08:14:59
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    struct Case {
      bool start;
      const char* typed;
      const char* kept;  // the "Start Read" or "End Read" column afterwards
    } cases[] = {
        {true, "07:30:00", "2026-03-02 08:00:00"}, {false, "09:00:00", "2026-03-02 08:14:59"},
        {false, "081000", "2026-03-02 08:10:00"},  {true, "081230", "2026-03-02 08:12:30"},
        {true, "073000", "2026-03-02 08:00:00"},   {false, "235959", "2026-03-02 08:14:59"},
    };
    for (const Case& c : cases) {
      QTimeEdit* field = c.start ? dlg->StartTime() : dlg->EndTime();
      field->setFocus();
      QTRY_VERIFY(field->hasFocus());
      field->setSelectedSection(QDateTimeEdit::HourSection);
      QTest::keyClicks(field, c.typed);
      // Left for the list: the value is committed.
      list->setFocus();
      QTRY_VERIFY(!field->hasFocus());
      const int column = c.start ? 3 : 4;
      QCOMPARE(list->topLevelItem(0)->text(column), QString(c.kept));
      QCOMPARE(field->time().toString("HH:mm:ss"), QString(c.kept).mid(11));
      const TDevFileInfo f = dlg->Engine()->Files()[0];
      QCOMPARE(FormatRecTime(c.start ? f.ReadBegin : f.ReadEnd), std::string(c.kept));
    }
    env_.prompts.PushAnswer(idYes);  // "Do you want to stop downloading?": nothing was ticked
    dlg->CloseButton()->click();
  }

  void FileHisOpensTheDialogWhenOffline() {
    main_->Update_Actions();
    QVERIFY(main_->Action(TCmd::FileHis)->isEnabled());
    bool seen = false;
    int rows = -1;
    env_.prompts.PushAnswer(idYes);  // "Do you want to stop downloading?": nothing was ticked
    QTimer::singleShot(0, this, [&] {
      auto* dlg = qobject_cast<THisData*>(QApplication::activeModalWidget());
      seen = dlg != nullptr;
      if (!dlg) return;
      (void)QTest::qWaitFor([&] { return dlg->FileList()->topLevelItemCount() == 3; }, 30000);
      rows = dlg->FileList()->topLevelItemCount();
      dlg->CloseButton()->click();
    });
    main_->Action(TCmd::FileHis)->trigger();
    QVERIFY(seen);
    QCOMPARE(rows, 3);
    QVERIFY(!dev_->Active());
  }
};

QTEST_MAIN(HisDataTest)
#include "his_data_test.moc"
