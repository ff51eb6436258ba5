// The log is required at start-up. A data folder that cannot hold it (a path that
// leads through a file, a share gone read-only) is told in a message box that names
// the folder and the system's reason, with the Application Settings to choose
// another folder, where the log is then made, or Quit.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/app_log.h"
#include "core/paths.h"
#include "test_support.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/qor_application.h"

using namespace qor;

namespace {

// Answers the modal windows as they come up, one step per window; a step returns
// false while the window in front is not yet the one it expects.
class TModalScript {
 public:
  using TStep = std::function<bool(QWidget*)>;
  explicit TModalScript(std::vector<TStep> aSteps) : steps_(std::move(aSteps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || next_ >= steps_.size()) return;
      if (steps_[next_](w)) ++next_;
    });
    timer_.start(50);
  }
  bool Done() const { return next_ == steps_.size(); }

 private:
  std::vector<TStep> steps_;
  size_t next_ = 0;
  QTimer timer_;
};

// The box about the log: its text is checked against aFolder and aReason, then
// aButton ("cSettings" or "cQuit") is clicked.
TModalScript::TStep AnswerLogBox(const std::string& aFolder, const std::string& aReason, const char* aButton,
                                 std::vector<QString>& aTexts) {
  return [=, &aTexts](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || box->objectName() != "LogFolderBox") return false;
    aTexts.push_back(box->text());
    if (!box->text().contains(QString::fromStdString(aFolder)) ||
        !box->text().contains(QString::fromStdString(aReason)))
      qWarning("unexpected text: %s", qPrintable(box->text()));
    QPushButton* button = box->findChild<QPushButton*>(aButton);
    if (!button) return false;
    button->click();
    return true;
  };
}

// The Application Settings: aPath as the data folder, Apply, Close.
TModalScript::TStep ChooseFolder(const std::string& aPath) {
  return [=](QWidget* w) {
    auto* dialog = qobject_cast<ui::TAppSet*>(w);
    if (!dialog) return false;
    dialog->PathEdit()->setText(QString::fromStdString(aPath));
    dialog->findChild<QPushButton*>("cApply")->click();
    dialog->findChild<QPushButton*>("cClose")->click();
    return true;
  };
}

}  // namespace

class LogFolderTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    ResetAppIni(dir_->File("qor.ini"));
    test::WriteFileBytes(dir_->File("a-file"), "not a folder");
  }
  void cleanup() {
    FreeAppLog();
    dir_.reset();
  }

  // A data folder below a file: told, another chosen, and the log is made there.
  void AnotherFolderChosenInTheSettingsTakesTheLog() {
    const std::string bad = dir_->File("a-file/Data/");
    AppIni().WriteString("ExeSet", "DataPath", bad);
    AppIni().WriteInteger("ExeSet", "CacheNum", 20);
    std::optional<ELogFolder> failure;
    try {
      CreateAppLog();
    } catch (const ELogFolder& e) {
      failure = e;
    }
    QVERIFY(failure.has_value());
    QCOMPARE(QString::fromStdString(failure->DataPath()), QString::fromStdString(bad));
    QCOMPARE(QString::fromStdString(failure->Reason()), QString::fromStdString(std::strerror(ENOTDIR)));

    const std::string good = dir_->File("good/");
    std::vector<QString> texts;
    TModalScript script({AnswerLogBox(bad, failure->Reason(), "cSettings", texts), ChooseFolder(good)});
    QVERIFY(ui::ChooseLogFolder(*failure));
    QVERIFY(script.Done());
    QCOMPARE(texts.size(), size_t{1});
    QVERIFY2(texts[0].contains(QString::fromStdString(bad)), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(QString::fromStdString(failure->Reason())), qPrintable(texts[0]));
    QVERIFY(AppLogFile() != nullptr);
    const QString logName = QString::fromStdString(AppLogFile()->FileName());
    QVERIFY2(logName.startsWith(QString::fromStdString(good + "Log/")), qPrintable(logName));
    QCOMPARE(QString::fromStdString(AppIni().ReadString("ExeSet", "DataPath", "")), QString::fromStdString(good));
    // The settings dialog stored the other settings as they were in the file.
    QCOMPARE(AppIni().ReadInteger("ExeSet", "CacheNum", 0), 20);
  }

  // A chosen folder that cannot hold the log either is told again, with its own
  // reason; Quit ends the start without a log.
  void AFolderThatFailsAgainIsToldAgainAndQuitEnds() {
    const std::string bad = dir_->File("a-file/Data/");
    AppIni().WriteString("ExeSet", "DataPath", bad);
    const ELogFolder failure(bad, std::strerror(ENOTDIR));
    // A file where the folder should be.
    const std::string other = dir_->File("a-file/");
    std::vector<QString> texts;
    TModalScript script({AnswerLogBox(bad, failure.Reason(), "cSettings", texts), ChooseFolder(other),
                         AnswerLogBox(other, std::strerror(ENOTDIR), "cQuit", texts)});
    QVERIFY(!ui::ChooseLogFolder(failure));
    QVERIFY(script.Done());
    QCOMPARE(texts.size(), size_t{2});
    QVERIFY2(texts[1].contains(QString::fromStdString(other)), qPrintable(texts[1]));
    QVERIFY(AppLogFile() == nullptr);
  }

 private:
  std::unique_ptr<test::TempDir> dir_;
};

QTEST_MAIN(LogFolderTest)
#include "log_folder_test.moc"
