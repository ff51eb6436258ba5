// One instance per name: a second check finds the first, which is asked to come to
// the front; after the first is gone, the name is free again.
#include <QSignalSpy>
#include <QTest>

#include "ui/single_instance.h"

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
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
