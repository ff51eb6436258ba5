// Single-device operation against the simulated recorder: going online records
// "RealData" and rolls its trend; stopping asks whether to save the real data.
#include <QProcess>
#include <QTest>
#include <QThread>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "program_env.h"
#include "test_support.h"
#include "ui/chart/chart_series.h"
#include "ui/commands.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/range_bar.h"
#include "ui/views/trend_view.h"

using namespace qor;
using namespace qor::ui;

class OnlineTest : public QObject {
  Q_OBJECT
  test::TProgramTestEnv env_;
  QProcess sim_;

 private slots:
  void initTestCase() {
    env_.Start();
    // One UHD recorder on loopback TCP; it writes the link settings for us.
    sim_.start(QString::fromStdString(test::BuildDir() + "/tools/recsim/qor-recsim"),
               {"--recorder", "address=1,kind=uhd,channels=4,interval=1", "--tcp", "0", "--comset",
                QString::fromStdString(env_.home.File("qor.ini"))});
    QVERIFY2(sim_.waitForStarted(10000), qPrintable(sim_.errorString()));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += sim_.readAllStandardOutput()).contains("ready"), 20000);
    QVERIFY2(out.contains("comset"), out.constData());
  }

  void cleanupTestCase() {
    sim_.terminate();
    sim_.waitForFinished(10000);
    env_.Stop();
  }

  void GoingOnlineRecordsAndRolls() {
    AppState().MultiDeviceMode = false;
    env_.prompts.PushFileKind(2);
    env_.prompts.PushAnswer(idNo);  // "Do you want to save the real data?"
    TRecMgrMain w("");
    w.show();
    QTRY_VERIFY(w.SingleDevice() != nullptr);
    auto* dev = dynamic_cast<TQorDevice*>(w.SingleDevice());
    QVERIFY(dev);

    // Before going online there is nothing live to show, and the status bar says so.
    w.Action(TCmd::FileNew)->trigger();
    QCOMPARE(w.StatusText(5), QString("No real-time data yet: Online > Start Real-time Record first."));
    QVERIFY(!dev->RealDoc() || !dev->RealDoc()->ExistingView(cvkTrend));

    w.Action(TCmd::OnlineStart)->trigger();
    QVERIFY(w.IsOnline());
    QCOMPARE(env_.prompts.FileKindQuestions(), 1);
    // Going online shows the live trend at once: its document becomes the active one.
    QTRY_VERIFY_WITH_TIMEOUT(dev->RealDoc() && w.ActiveDoc() == dev->RealDoc(), 2000);
    QVERIFY(dev->RealDoc()->ExistingView(cvkTrend));
    // The GUI is busy for a few seconds right after the first sample (a window
    // opening, a first paint loading fonts): the save slots fall due meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(dev->SyncOk(), 30000);
    QThread::msleep(3500);
    // Rows arrive once a second.
    QTRY_VERIFY_WITH_TIMEOUT(dev->RealDoc() && dev->RealDoc()->Data() && dev->RealDoc()->Data()->RowCount() >= 6,
                             30000);
    QVERIFY(FileExists(ProgramDir() + "RealData"));
    // From the first row on, one row per interval (1 s), each with its slot's time:
    // no burst of rows at the start.
    {
      TRecFile* f = dev->RealDoc()->Data();
      for (int r = 1; r < 6; ++r) {
        const double gap = (f->RowTime(r) - f->RowTime(r - 1)) * kSecPerDay;
        QVERIFY2(gap > 0.75 && gap < 1.25,
                 qPrintable(QString("rows %1 and %2 are %3 s apart").arg(r - 1).arg(r).arg(gap)));
      }
    }

    // "Acquire Real-time Data" shows the device's document in its trend view.
    QTRY_VERIFY(w.Action(TCmd::FileNew)->isEnabled());
    w.Action(TCmd::FileNew)->trigger();
    TRecDocMgr* doc = dev->RealDoc();
    QCOMPARE(w.ActiveDoc(), doc);
    auto* trend = static_cast<TTrendView*>(doc->ExistingView(cvkTrend));
    QVERIFY(trend);
    QVERIFY(doc->IsRoll());
    QTRY_VERIFY_WITH_TIMEOUT(trend->CurveCount() == 4, 20000);
    // Rolling: the window follows the newest row.
    const int rows = doc->Data()->RowCount();
    QTRY_VERIFY_WITH_TIMEOUT(doc->Data()->RowCount() > rows + 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(trend->BarX()->PosHi(), doc->Data()->RowTime(doc->Data()->RowCount() - 1), 5000);
    QVERIFY(trend->Curve(0)->Count() > 0);
    QVERIFY(w.StatusText(1).endsWith(": 4"));

    const size_t asked = env_.prompts.Questions().size();
    w.Action(TCmd::OnlineStop)->trigger();
    QVERIFY(!w.IsOnline());
    bool askedToSave = false;
    for (size_t i = asked; i < env_.prompts.Questions().size(); ++i)
      askedToSave |= env_.prompts.Questions()[i].text == "Do you want to save the real data?";
    QVERIFY(askedToSave);
    QVERIFY(w.Action(TCmd::OnlineStart)->isEnabled());

    // A termination signal while online stops the recording without asking.
    env_.prompts.PushFileKind(2);
    w.Action(TCmd::OnlineStart)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dev->RealDoc()->Data()->RowCount() >= 2, 30000);
    const size_t before = env_.prompts.Questions().size();
    w.CloseBySignal();
    QVERIFY(!w.IsOnline());
    QVERIFY(!dev->Active());
    QCOMPARE(env_.prompts.Questions().size(), before);
    w.Shutdown();
  }
};

QTEST_MAIN(OnlineTest)
#include "online_test.moc"
