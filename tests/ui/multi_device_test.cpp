// Multi-device operation end to end: two ports, one over TCP and one serial over a
// pseudo-terminal, with two simulated recorders each, set up through the tree
// panel's dialogs, started and stopped from the main window; every device records
// its own real-data file, and the focused device's document becomes active.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "program_env.h"
#include "record/rec_file.h"
#include "sim_config.h"
#include "sim_server.h"
#include "test_support.h"
#include "ui/commands.h"
#include "ui/dialogs/file_info.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/dev_tree_form.h"
#include "ui/views/view_form.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;
using test::Child;

namespace {

std::unique_ptr<recsim::TSimServer> Sim(std::initializer_list<const char*> specs) {
  std::vector<recsim::TSimRecorderCfg> cfgs;
  for (const char* s : specs) cfgs.push_back(recsim::ParseRecorderSpec(s));
  return std::make_unique<recsim::TSimServer>(std::move(cfgs));
}

// The real-data files below one device's folder.
// The files a user sees: a file's hidden lock, kept while a device holds it, is not one.
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string()[0] != '.') names.push_back(e.path().string());
  return names;
}

}  // namespace

class MultiDeviceTest : public QObject {
  Q_OBJECT
  test::TProgramTestEnv env_;

 private slots:
  void initTestCase() { env_.Start(true); }

  void cleanupTestCase() { env_.Stop(); }

  void TwoPortsOfTwoDevicesRecordEachIntoItsOwnFile() {
    // Recorders of both kinds and different channel counts, so each file shows
    // whose rows it holds.
    auto tcpSim = Sim({"address=1,kind=uhd,channels=4,interval=1", "address=2,kind=nhd1,channels=3,interval=1"});
    const int tcpPort = tcpSim->ListenTcp("127.0.0.1", 0);
    auto rtuSim = Sim({"address=3,kind=nhd0,channels=2,interval=1", "address=4,kind=uhd,channels=5,interval=1"});
    const std::string pty = rtuSim->OpenPty();

    TRecMgrMain w("");
    w.show();
    QTRY_VERIFY(w.TreeForm() != nullptr);
    TDevTreeForm* form = w.TreeForm();
    TRecTree* tree = w.DeviceTree();
    QVERIFY(!w.Action(TCmd::ToolComSet)->isVisible());

    // The ports and devices, entered through the panel's dialogs.
    std::function<void(QDialog&)> fill;
    form->ExecDialog = [&](QDialog& d) {
      fill(d);
      Child<QPushButton>(&d, "cOK")->click();
      return d.result();
    };
    fill = [&](QDialog& d) {
      Child<QCheckBox>(&d, "cUseTcp")->setChecked(true);
      Child<QLineEdit>(&d, "cIpEdit")->setText("127.0.0.1");
      Child<QLineEdit>(&d, "cDevPort")->setText(QString::number(tcpPort));
      Child<QLineEdit>(&d, "cTimeout")->setText("1000");
    };
    form->AddPortClick();
    fill = [&](QDialog& d) {
      Child<QCheckBox>(&d, "cUseTcp")->setChecked(false);
      Child<QComboBox>(&d, "cComName")->setEditText(QString::fromStdString(pty));
      Child<QComboBox>(&d, "cBaudrate")->setCurrentText("115200");
    };
    form->AddPortClick();
    QCOMPARE(tree->Count(), 2);
    for (int p = 0; p < 2; ++p) {
      for (int addr : {1 + 2 * p, 2 + 2 * p}) {
        form->SetFocusNode(tree->Port(p));
        fill = [addr](QDialog& d) { Child<QLineEdit>(&d, "cAddr")->setText(QString::number(addr)); };
        form->AddDeviceClick();
      }
      QCOMPARE(tree->Port(p)->Count(), 2);
    }
    QVERIFY(tree->Modified());

    // Online: the tree is saved first, the file kind asked once for both ports.
    env_.prompts.PushFileKind(2);
    w.Action(TCmd::OnlineStart)->trigger();
    QVERIFY(w.IsOnline());
    QVERIFY(FileExists(env_.home.File("QorTree.xml")));
    QVERIFY(!tree->Modified());
    QCOMPARE(env_.prompts.FileKindQuestions(), 1);
    QCOMPARE(tree->Port(0)->Notice(), std::string("Port is opened."));
    // While online the panel adds, edits and deletes nothing.
    form->SetFocusNode(tree->Port(0));
    QVERIFY(!form->BuildContextMenu()->findChild<QAction*>("miAddDevice")->isEnabled());

    std::vector<TQorDevice*> devs;
    for (int p = 0; p < 2; ++p)
      for (int i = 0; i < 2; ++i) devs.push_back(dynamic_cast<TQorDevice*>(tree->Port(p)->Device(i)));
    auto rows = [](TQorDevice* d) {
      return d->RealDoc() && d->RealDoc()->Data() ? d->RealDoc()->Data()->RowCount() : 0;
    };
    // A few save intervals of every device.
    for (TQorDevice* d : devs) {
      QVERIFY(d);
      QTRY_VERIFY_WITH_TIMEOUT(rows(d) >= 4, 60000);
      QCOMPARE(d->State(), dsSample);
      QCOMPARE(d->Notice(), std::string("Device is Sampling."));
    }

    // Focusing a sampling device makes its real data the active document.
    for (TQorDevice* d : {devs[3], devs[0]}) {
      form->SetFocusNode(d);
      QCOMPARE(w.ActiveDoc(), d->RealDoc());
    }
    // Its trend view opens from the toolbar's Trend View.
    QVERIFY(w.Action(TCmd::ViewTrend)->isEnabled());

    w.Action(TCmd::OnlineStop)->trigger();
    QVERIFY(!w.IsOnline());
    QCOMPARE(tree->Port(1)->Notice(), std::string("Port is closed."));

    // Each device's folder holds one UHD file with its recorder's channels.
    const int channels[] = {4, 3, 2, 5};
    std::set<std::string> seen;
    for (size_t i = 0; i < devs.size(); ++i) {
      const std::string folder = GetDataPath() + devs[i]->Linker()->Name() + "/" + devs[i]->Name();
      const std::vector<std::string> files = FilesOf(folder);
      QCOMPARE(files.size(), size_t(1));
      QVERIFY(files[0].size() > 4 && files[0].substr(files[0].size() - 4) == ".UHD");
      QVERIFY(seen.insert(files[0]).second);
      auto f = TRecFile::NewFile(files[0], true);
      QVERIFY(f);
      f->LoadFileInfo(true);
      QVERIFY2(f->RowCount() >= 4, files[0].c_str());
      QCOMPARE(f->ColCount(), channels[i]);
    }
    w.Shutdown();
  }

  // Commands act on the device on screen: the active document is always that of the
  // view in front. Focusing a device in the tree (a click, or the right-click of its
  // menu) brings its open view to the front, or leaves another device's view in
  // front, and its document, alone.
  void TheTreeFocusKeepsTheActiveDocumentThatOfTheViewInFront() {
    std::remove(env_.home.File("QorTree.xml").c_str());
    auto sim = Sim({"address=1,kind=uhd,channels=4,interval=1", "address=2,kind=uhd,channels=3,interval=1"});
    const int tcpPort = sim->ListenTcp("127.0.0.1", 0);
    TRecMgrMain w("");
    w.show();
    QTRY_VERIFY(w.TreeForm() != nullptr);
    TDevTreeForm* form = w.TreeForm();
    TRecTree* tree = w.DeviceTree();
    QCOMPARE(tree->Count(), 0);
    std::function<void(QDialog&)> fill = [&](QDialog& d) {
      Child<QCheckBox>(&d, "cUseTcp")->setChecked(true);
      Child<QLineEdit>(&d, "cIpEdit")->setText("127.0.0.1");
      Child<QLineEdit>(&d, "cDevPort")->setText(QString::number(tcpPort));
    };
    form->ExecDialog = [&](QDialog& d) {
      fill(d);
      Child<QPushButton>(&d, "cOK")->click();
      return d.result();
    };
    form->AddPortClick();
    for (int addr : {1, 2}) {
      form->SetFocusNode(tree->Port(0));
      fill = [addr](QDialog& d) { Child<QLineEdit>(&d, "cAddr")->setText(QString::number(addr)); };
      form->AddDeviceClick();
    }
    env_.prompts.PushFileKind(2);
    w.Action(TCmd::OnlineStart)->trigger();
    QVERIFY(w.IsOnline());
    auto* a = dynamic_cast<TQorDevice*>(tree->Port(0)->Device(0));
    auto* b = dynamic_cast<TQorDevice*>(tree->Port(0)->Device(1));
    QVERIFY(a && b);
    for (TQorDevice* d : {a, b}) QTRY_VERIFY_WITH_TIMEOUT(d->State() == dsSample && d->RealDoc(), 60000);
    TRecDocMgr* docA = a->RealDoc();
    TRecDocMgr* docB = b->RealDoc();

    auto front = [&]() -> TRecDocMgr* {
      auto* v = qobject_cast<TViewForm*>(w.MdiArea()->activeSubWindow());
      return v ? v->DocMgr() : nullptr;
    };
    // Caption, status bar and a data tool name the document in front.
    auto showsDocOf = [&](TRecDocMgr* doc) {
      const QString file = QString::fromStdString(doc->Data()->FileName());
      TFileInfo info(&w);
      return w.ActiveDoc() == doc && w.windowTitle().startsWith("QOR 2.2.0 [" + file + "]") &&
             w.StatusText(1).endsWith(QString::number(doc->Data()->ColCount())) && info.DocMgr() == doc;
    };
    // The digit view in front: the focused device's data becomes the active document
    // and Trend View shows it.
    QVERIFY(front() == nullptr);
    form->SetFocusNode(a);
    QVERIFY(showsDocOf(docA));
    w.Action(TCmd::ViewTrend)->trigger();
    QCOMPARE(front(), docA);

    // Another device without a view of its own: its trend is not on screen, so the
    // one in front stays the active document.
    form->SetFocusNode(b);
    QCOMPARE(front(), docA);
    QVERIFY(showsDocOf(docA));

    // With the digit view in front again, a click on the device (focused already)
    // makes its data active, and Trend View shows it; from then on a click on either
    // device in the tree brings that device's view to the front, and the caption and
    // commands follow.
    const QRect itemB = form->visualItemRect(static_cast<QTreeWidgetItem*>(b->ViewNode()));
    QVERIFY(itemB.isValid());
    w.ShowDigitView();
    QVERIFY(front() == nullptr);
    QTest::mouseClick(form->viewport(), Qt::LeftButton, {}, itemB.center());
    QVERIFY(showsDocOf(docB));
    w.Action(TCmd::ViewTrend)->trigger();
    QCOMPARE(front(), docB);
    form->SetFocusNode(a);
    QCOMPARE(front(), docA);
    QVERIFY(showsDocOf(docA));
    QTest::mouseClick(form->viewport(), Qt::LeftButton, {}, itemB.center());
    QCOMPARE(front(), docB);
    QVERIFY(showsDocOf(docB));
    // The port's node changes nothing.
    form->SetFocusNode(tree->Port(0));
    QCOMPARE(front(), docB);
    QVERIFY(showsDocOf(docB));

    w.Action(TCmd::OnlineStop)->trigger();
    w.Shutdown();
  }
};

QTEST_MAIN(MultiDeviceTest)
#include "multi_device_test.moc"
