// The program run as a user runs it: started on its own program folder, stopped
// with SIGTERM, it leaves a log whose last entry is the orderly shutdown's.
#include <signal.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString QorBinary() { return QString::fromLocal8Bit(qgetenv("QOR_BUILD_DIR")) + "/qor"; }

QString ReadLog(const QString& home, QString* fileName) {
  QDirIterator it(home + "/Data/Log", {"qor*.log"}, QDir::Files, QDirIterator::Subdirectories);
  if (!it.hasNext()) return {};
  *fileName = it.next();
  QFile f(*fileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
    return "<no byte-order mark>";
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

bool WriteFile(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Kills a program a failed check left running.
struct Reaper {
  QProcess& p;
  ~Reaper() {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(5000);
    }
  }
};

void StartAndWaitForLog(QProcess& p, const QStringList& args) {
  // The programs of this test meet only each other: their instance lock and socket
  // live in a runtime folder of their own, not beside a qor someone else runs.
  static QTemporaryDir runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("TMPDIR", runtime.path());
  p.setProcessEnvironment(env);
  p.start(QorBinary(), args);
  QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void SigtermLeavesAnOrderlyLog() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess qor;
    Reaper reaper{qor};
    StartAndWaitForLog(qor, {"--home", home.path(), "-s"});
    QString logName;
    // Started when its main window has handled the command line.
    QTRY_VERIFY_WITH_TIMEOUT(ReadLog(home.path(), &logName).contains("QorMain main show"), 20000);
    ::kill(static_cast<pid_t>(qor.processId()), SIGTERM);
    QVERIFY(qor.waitForFinished(20000));
    QCOMPARE(qor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(qor.exitCode(), 0);

    const QString log = ReadLog(home.path(), &logName);
    // Data/Log/<yyyymm>/qor<ddhhmm>.log, in UTC.
    QVERIFY2(QRegularExpression("/Data/Log/\\d{6}/qor\\d{6}\\.log$").match(logName).hasMatch(), qPrintable(logName));
    const QString month = QDateTime::currentDateTimeUtc().toString("yyyyMM");
    QVERIFY2(logName.contains("/Log/" + month + "/"), qPrintable(logName));
    const QStringList lines = log.split("\r\n", Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    const QRegularExpression layout(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \d{5,} [0-9A-F]{4,} \S+ .*$)");
    for (const QString& line : lines) QVERIFY2(layout.match(line).hasMatch(), qPrintable(line));
    QVERIFY2(lines.last().endsWith(" 2345 QorMain main destroy"), qPrintable(lines.last()));
  }

  // A termination signal while a message box waits for an answer: the box closes as
  // its cancel and the program ends in order (it used to stay until someone clicked
  // OK, and a service manager's SIGKILL then skipped the shutdown).
  void SigtermClosesAnOpenMessageBox() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Multi-device operation with a tree file that is no XML: loading it at start
    // tells so in a message box.
    QVERIFY(WriteFile(home.path() + "/qor.ini", "[ExeSet]\r\nMode=1\r\n"));
    QVERIFY(WriteFile(home.path() + "/QorTree.xml", "<QorTree fileid="));
    QFile tree(home.path() + "/QorTree.xml");
    QProcess qor;
    Reaper reaper{qor};
    qor.setWorkingDirectory(home.path());
    StartAndWaitForLog(qor, {"--home", home.path(), "-s"});
    QString logName;
    QTRY_VERIFY_WITH_TIMEOUT(ReadLog(home.path(), &logName).contains(" 5469 QorTree.xml "), 20000);
    QTest::qWait(1000);  // the box is up
    QCOMPARE(qor.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(qor.processId()), SIGTERM);
    QVERIFY2(qor.waitForFinished(20000), "still running with its message box");
    QCOMPARE(qor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(qor.exitCode(), 0);
    const QStringList lines = ReadLog(home.path(), &logName).split("\r\n", Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().endsWith(" 2345 QorMain main destroy"), qPrintable(lines.last()));
    // The unread tree file was not modified, so it is left as it was.
    QVERIFY(tree.open(QIODevice::ReadOnly));
    QCOMPARE(tree.readAll(), QByteArray("<QorTree fileid="));
  }

  // A data folder that cannot hold the log (here it lies below a file): the program
  // says so in a window and waits for the user's answer, instead of ending at once
  // with nothing on the screen and a line on stderr only.
  void ADataFolderThatCannotHoldTheLogIsToldInAWindow() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(WriteFile(home.path() + "/a-file", "not a folder"));
    QVERIFY(
        WriteFile(home.path() + "/qor.ini", ("[ExeSet]\r\nDataPath=" + home.path() + "/a-file/Data/\r\n").toUtf8()));
    QProcess qor;
    Reaper reaper{qor};
    StartAndWaitForLog(qor, {"--home", home.path(), "-s"});
    // Told on stderr too, then the box waits.
    QByteArray err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += qor.readAllStandardError()).contains("a-file/Data/: "), err.constData(), 20000);
    // Three seconds later it still waits (it used to end at once).
    qor.waitForFinished(3000);
    QCOMPARE(qor.state(), QProcess::Running);
  }

  void SecondStartEndsAndLeavesTheFirstRunning() {
    QTemporaryDir home1, home2;
    QProcess first;
    Reaper reaper{first};
    StartAndWaitForLog(first, {"--home", home1.path()});
    QString logName;
    QTRY_VERIFY_WITH_TIMEOUT(ReadLog(home1.path(), &logName).contains("QorMain main show"), 20000);

    QProcess second;
    Reaper reaper2{second};
    StartAndWaitForLog(second, {"--home", home2.path()});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    // The second start never reached the main window: no shutdown entry of its own.
    QVERIFY(!ReadLog(home2.path(), &logName).contains("main destroy"));
    QCOMPARE(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(20000));
    QVERIFY(ReadLog(home1.path(), &logName).contains("main destroy"));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
