// The digit view and the bar view against simulated recorders in multi-device
// operation: the digit view comes with the recording and goes with it, shows a box
// per channel of every sampling device in port and device order with each file's
// newest values, and a device's bar view follows its rows.
#include <QMdiArea>
#include <QTest>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "program_env.h"
#include "record/rec_chan.h"
#include "record/rec_file.h"
#include "sim_config.h"
#include "sim_server.h"
#include "test_support.h"
#include "ui/commands.h"
#include "ui/platform/qt_text.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/bar_view.h"
#include "ui/views/dev_tree_form.h"
#include "ui/views/digit_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

std::unique_ptr<recsim::TSimServer> Sim(std::initializer_list<const char*> specs) {
  std::vector<recsim::TSimRecorderCfg> cfgs;
  for (const char* s : specs) cfgs.push_back(recsim::ParseRecorderSpec(s));
  return std::make_unique<recsim::TSimServer>(std::move(cfgs));
}

int Rows(const TQorDevice* d) { return d->RealDoc() && d->RealDoc()->Data() ? d->RealDoc()->Data()->RowCount() : 0; }

}  // namespace

class DigitViewTest : public QObject {
  Q_OBJECT
  test::TProgramTestEnv env_;

 private slots:
  void initTestCase() { env_.Start(true); }

  void cleanupTestCase() { env_.Stop(); }

  void LiveBoxesOfEveryDevice() {
    auto simA = Sim({"address=1,kind=uhd,channels=4,interval=1"});
    const int portA = simA->ListenTcp("127.0.0.1", 0);
    auto simB = Sim({"address=1,kind=nhd1,channels=3,interval=1", "address=2,kind=uhd,channels=2,interval=1"});
    const int portB = simB->ListenTcp("127.0.0.1", 0);

    TRecMgrMain w("");
    w.resize(1400, 900);
    w.show();
    QTRY_VERIFY(w.TreeForm() != nullptr);
    TRecTree* tree = w.DeviceTree();
    auto addPort = [&](int tcpPort) {
      TRecPort* p = tree->AddPort(tree->PortCls().Create(tree));
      p->SetUseTcp(true);
      p->DevHost = "127.0.0.1";
      p->DevPort = tcpPort;
      return p;
    };
    auto addDev = [&](TRecPort* p, int addr, const char* name) {
      TRecDevice* d = tree->AddDevice(p, tree->getDeviceCls(dkQOR).Create(p));
      d->SetAddr(addr);
      d->SetName(name);
      return dynamic_cast<TQorDevice*>(d);
    };
    TRecPort* p0 = addPort(portA);
    TRecPort* p1 = addPort(portB);
    // Whichever device starts sampling first, the boxes follow the tree's order.
    std::vector<TQorDevice*> devs = {addDev(p0, 1, "Boiler"), addDev(p1, 1, "Kiln"), addDev(p1, 2, "Dryer")};
    for (TQorDevice* d : devs) QVERIFY(d);
    const int channels[] = {4, 3, 2};

    QVERIFY(!w.DigitView());
    QVERIFY(!w.Action(TCmd::ViewDigit)->isEnabled());
    QVERIFY(w.Action(TCmd::ViewDigit)->isVisible());

    env_.prompts.PushFileKind(2);
    w.Action(TCmd::OnlineStart)->trigger();
    QVERIFY(w.IsOnline());
    QPointer<TDigitView> view = w.DigitView();
    QVERIFY(view);
    QCOMPARE(tree->ChList(), static_cast<IChListWindow*>(view.data()));
    // It comes up in front, maximised.
    QCOMPARE(w.MdiArea()->activeSubWindow(), view.data());
    QVERIFY(view->isMaximized());
    QVERIFY(w.Action(TCmd::ViewDigit)->isEnabled());

    // A box per channel of every device, once each has saved a few rows.
    for (TQorDevice* d : devs) QTRY_VERIFY_WITH_TIMEOUT(Rows(d) >= 3, 60000);
    QCOMPARE(view->Boxes().size(), size_t(4 + 3 + 2));
    size_t at = 0;
    for (size_t k = 0; k < devs.size(); ++k) {
      TRecFile* f = devs[k]->RealDoc()->Data();
      const int last = f->RowCount() - 1;
      for (int c = 0; c < channels[k]; ++c, ++at) {
        TChanValBox* box = view->Boxes()[at];
        QCOMPARE(box->Text(cbiDevice), ToQ(devs[k]->Name()));
        QCOMPARE(box->Text(cbiName), ToQ(f->GetRecChan(c)->ChName()));
        QCOMPARE(box->Text(cbiUnit), ToQ(f->GetRecChan(c)->ChUnit()));
        // The newest row of its own device's file.
        QCOMPARE(box->Text(cbiValue), ToQ(f->GetCellz(last, c)));
        QCOMPARE(box->isVisible(), true);
      }
    }

    // Closing only hides it; Digit View brings it back.
    view->close();
    QVERIFY(view);
    QVERIFY(!view->isVisible());
    QVERIFY(!w.MdiArea()->subWindowList().contains(view.data()));
    w.Action(TCmd::ViewDigit)->trigger();
    QVERIFY(view->isVisible());
    QCOMPARE(w.MdiArea()->activeSubWindow(), view.data());

    // A device's bar view, opened on its document, follows its new rows.
    w.TreeForm()->SetFocusNode(devs[1]);
    QCOMPARE(w.ActiveDoc(), devs[1]->RealDoc());
    QVERIFY(w.Action(TCmd::ViewBar)->isEnabled());
    w.Action(TCmd::ViewBar)->trigger();
    auto* bars = qobject_cast<TBarView*>(w.MdiArea()->activeSubWindow());
    QVERIFY(bars);
    QCOMPARE(bars->ChanNum(), 3);
    // "port device Bar View" in multi-device operation.
    QCOMPARE(bars->windowTitle(), ToQ(p1->Name() + " Kiln Bar View"));
    const int from = Rows(devs[1]);
    QTRY_VERIFY_WITH_TIMEOUT(Rows(devs[1]) >= from + 2, 30000);
    TRecFile* kiln = devs[1]->RealDoc()->Data();
    for (int c = 0; c < 3; ++c) QCOMPARE(bars->Bar(c)->Text(cbiValue), ToQ(kiln->GetCellz(kiln->RowCount() - 1, c)));

    // Stopping frees the digit view; the next start has a new one.
    w.Action(TCmd::OnlineStop)->trigger();
    QVERIFY(!w.IsOnline());
    QVERIFY(!view);
    QVERIFY(!w.DigitView());
    QVERIFY(tree->ChList() == nullptr);
    // The bar view of the stopped device shows no bars.
    QCOMPARE(bars->ChanNum(), 0);

    env_.prompts.PushFileKind(2);
    w.Action(TCmd::OnlineStart)->trigger();
    QVERIFY(w.DigitView());
    QTRY_VERIFY_WITH_TIMEOUT(w.DigitView()->Boxes().size() == size_t(9), 60000);
    w.Action(TCmd::OnlineStop)->trigger();
    QVERIFY(!w.DigitView());
    w.Shutdown();
  }

  void CancelledStartLeavesNoDigitView() {
    TRecMgrMain w("");
    w.show();
    QTRY_VERIFY(w.TreeForm() != nullptr);
    TRecTree* tree = w.DeviceTree();
    if (tree->Count() == 0) tree->AddPort(tree->PortCls().Create(tree));
    // The file-kind question dismissed.
    env_.prompts.PushFileKind(0);
    w.Action(TCmd::OnlineStart)->trigger();
    QVERIFY(!w.IsOnline());
    QVERIFY(!w.DigitView());
    QVERIFY(tree->ChList() == nullptr);
    w.Shutdown();
  }
};

QTEST_MAIN(DigitViewTest)
#include "digit_view_test.moc"
