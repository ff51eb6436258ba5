// One instance per name: a second check finds the first, which is asked to come to
// the front; after the first is gone, the name is free again.
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/platform/single_instance.h"

using qor::ui::TSingleInstance;

class SingleInstanceTest : public QObject {
  Q_OBJECT
 private slots:
  void SecondInstanceIsRefusedAndFirstActivated() {
    const QString name = QString("qor-test-%1").arg(QCoreApplication::applicationPid());
    auto first = std::make_unique<TSingleInstance>(name);
    QVERIFY(!first->CheckSingleInstance());
    QSignalSpy activated(first.get(), &TSingleInstance::ActivateRequested);

    TSingleInstance second(name);
    QVERIFY(second.CheckSingleInstance());
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 5000);

    first.reset();
    TSingleInstance third(name);
    QVERIFY(!third.CheckSingleInstance());
  }

  // Opening a handed-over file may show a message box (a damaged file): its event
  // loop runs while the later instance has already hung up. The hand-over must not
  // touch the finished connection afterwards, and further hand-overs still arrive.
  void HandOverSurvivesAModalLoopInTheOpen() {
    const QString name = QString("qor-test-modal-%1").arg(QCoreApplication::applicationPid());
    TSingleInstance first(name);
    QVERIFY(!first.CheckSingleInstance());
    QStringList opened;
    connect(&first, &TSingleInstance::OpenRequested, this, [&opened](const QString& file) {
      opened << file;
      QEventLoop modal;  // what QMessageBox::exec runs
      QTimer::singleShot(300, &modal, &QEventLoop::quit);
      modal.exec();
    });
    for (const char* file : {"/data/zero.NHD", "/data/folder.NHD", "/data/short.NHD"}) {
      TSingleInstance later(name);
      QVERIFY(later.CheckSingleInstance(QString::fromLatin1(file)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 3, 10000);
    QCOMPARE(opened, QStringList({"/data/zero.NHD", "/data/folder.NHD", "/data/short.NHD"}));
  }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
