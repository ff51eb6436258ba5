// The shell's small dialogs: application settings, file-kind choice, about box.
#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "test_support.h"
#include "ui/dialogs/rec_comm.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/platform/qt_prompts.h"
#include "ui/widgets/view_helpers.h"
#include "ui_events.h"

using namespace qor;
using namespace qor::ui;

// Checks the shell's small windows by driving them as a user would: values and keys go into real
// widgets, then the results are read back from the settings store, the shared application state or
// the widgets. Prompts go to one scripted recorder, installed before the first test and removed
// after the last, and the settings file is emptied before each test or data row. Dialogs that
// block are answered by a callback that has to be registered before the blocking call. Tables with
// a _data suffix feed the test of the same name.
class SmallDialogsTest : public QObject {
  Q_OBJECT
  test::TempDir dir_;
  TScriptedPrompts prompts_;

 private slots:
  void initTestCase() {
    // Fixes the language because later checks compare English captions such as "Application
    // Settings".
    ApplyLanguage("en");
    // The recorder is a member of this object, so the global pointer has to be cleared again
    // before the object goes away.
    SetUserPrompts(&prompts_);
  }
  // Qt Test runs this before each test function and each data row. The old file is removed first,
  // so the reopened store starts without keys. The limits in AppState() are not reset here and
  // carry over from one test to the next.
  void init() {
    std::remove(dir_.File("qor.ini").c_str());
    ResetAppIni(dir_.File("qor.ini"));
  }
  void cleanupTestCase() { SetUserPrompts(nullptr); }

  // Both spellings must end in the same stored text: a missing separator is added, and one that is
  // already there is not doubled.
  void AppSetStoresThePathWithOneTrailingSeparator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("without") << "/srv/qor/data"
                             << "/srv/qor/data/";
    QTest::newRow("with") << "/srv/qor/data/"
                          << "/srv/qor/data/";
  }
  void AppSetStoresThePathWithOneTrailingSeparator() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TAppSet dlg;
    dlg.PathEdit()->setText(typed);
    dlg.CacheSpin()->setValue(12);
    dlg.SizeSpin()->setValue(250);
    QVERIFY(dlg.Apply());
    // The defaults given to the reads differ from the expected values, so a key that was not
    // written fails the comparison.
    QCOMPARE(QString::fromStdString(AppIni().ReadString("ExeSet", "DataPath", "")), stored);
    // The edit has to show the corrected path too, not the text as typed.
    QCOMPARE(dlg.PathEdit()->text(), stored);
    QCOMPARE(AppIni().ReadInteger("ExeSet", "CacheNum", 0), 12);
    QCOMPARE(AppIni().ReadInteger("ExeSet", "MaxFileSize", 0), 250);
    // The new limits take effect at once, without a restart.
    QCOMPARE(AppState().CacheNum.load(), 12);
    QCOMPARE(AppState().MaxFileSize.load(), 250);
  }

  void AppSetOpensWithTheCurrentValues() {
    // The dialog takes its two limits from AppState() but its path from the settings file. Both
    // are filled before construction, because the widgets are checked straight after it.
    AppState().CacheNum = 17;
    AppState().MaxFileSize = 321;
    AppIni().WriteString("ExeSet", "DataPath", "/data/x/");
    TAppSet dlg;
    QCOMPARE(dlg.PathEdit()->text(), QString("/data/x/"));
    QCOMPARE(dlg.CacheSpin()->value(), 17);
    QCOMPARE(dlg.SizeSpin()->value(), 321);
  }

  void AppSetRefusesAnEmptyPath() {
    // The recorder keeps questions from earlier tests, so the check is for one more than before,
    // not for a total of one.
    const size_t asked = prompts_.Questions().size();
    TAppSet dlg;
    // Blanks alone count as an empty path.
    dlg.PathEdit()->setText("   ");
    QVERIFY(!dlg.Apply());
    QCOMPARE(prompts_.Questions().size(), asked + 1);
    QCOMPARE(prompts_.Questions().back().caption, std::string("Application Settings"));
    // A refused Apply() must leave the store untouched. This relies on init() having removed any
    // DataPath left by an earlier test.
    QVERIFY(!AppIni().ValueExists("ExeSet", "DataPath"));
  }

  void AppSetSpinBoxesKeepTheirRanges_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    // A refused digit is not taken; a refused whole value leaves the old one (5).
    QTest::newRow("cache 0") << 0 << "0" << 5;
    // Typing goes 1, 10, and the last 0 would make 100, which is refused, so 10 remains. In the
    // same way 1001 stops at 100 in the size box.
    QTest::newRow("cache 100") << 0 << "100" << 10;
    QTest::newRow("size 0") << 1 << "0" << 5;
    QTest::newRow("size 1001") << 1 << "1001" << 100;
  }
  void AppSetSpinBoxesKeepTheirRanges() {
    QFETCH(int, which);
    QFETCH(QString, typed);
    QFETCH(int, value);
    TAppSet dlg;
    QSpinBox* spin = which == 0 ? dlg.CacheSpin() : dlg.SizeSpin();
    spin->setValue(5);
    // Selecting the 5 makes the first typed digit replace it; otherwise the digits would be joined
    // to it.
    spin->selectAll();
    QTest::keyClicks(spin, typed);
    // Commits the typed text, so that value() reflects it without the box losing focus.
    spin->interpretText();
    QCOMPARE(spin->value(), value);
  }

  // NHD gives 1 and UHD gives 2. Leaving through the button or through Escape gives the same -1,
  // so callers need only one test for a cancelled choice.
  void SelFileKindReturnsTheChosenKind_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("kind");
    QTest::newRow("NHD") << "cNHD" << 1;
    QTest::newRow("UHD") << "cUHD" << 2;
    QTest::newRow("cancel button") << "cCancel" << -1;
    QTest::newRow("Esc") << "" << -1;
  }
  void SelFileKindReturnsTheChosenKind() {
    QFETCH(QString, button);
    QFETCH(int, kind);
    // Registered first, because the call in the last line returns only once the dialog has been
    // closed from inside this callback.
    test::OnModal([button](QWidget* w) {
      QCOMPARE(w->objectName(), QString("TSelFileKind"));
      QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
      // The Esc row has no button name and closes the dialog from the keyboard instead.
      if (button.isEmpty()) {
        QTest::keyClick(w, Qt::Key_Escape);
      } else {
        auto* b = w->findChild<QToolButton*>(button);
        QVERIFY(b);
        b->click();
      }
    });
    QCOMPARE(TSelFileKind::SelectSaveFileKind(nullptr), kind);
  }

  void QtPromptsAskTheFileKindThroughTheDialog() {
    TQtPrompts qt;
    // The prompts object gets the dialog as a function, and this one ignores its argument. The 2
    // below can therefore only come from the UHD button.
    qt.SetFileKindDialog([](int) { return TSelFileKind::SelectSaveFileKind(nullptr); });
    test::OnModal([](QWidget* w) { w->findChild<QToolButton*>("cUHD")->click(); });
    QCOMPARE(qt.SelectSaveFileKind(-1), 2);
  }

  // A message box is as wide as its caption, so the title bar does not cut it to a
  // letter or two, however short its text.
  void MessageBoxIsWideEnoughForItsCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("program") << "QOR";
    QTest::newRow("long") << "Excel Export of the history file";
  }
  void MessageBoxIsWideEnoughForItsCaption() {
    QFETCH(QString, caption);
    TQtPrompts qt;
    // Filled by the callback while the box is still open, since the box is gone by the time
    // MessageBox() returns.
    int width = 0;
    test::OnModal([&](QWidget* w) {
      width = w->width();
      qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(qt.MessageBox("Go?", caption.toStdString(), mbOK), int(idOK));
    // The box must exceed the caption's text width by more than 60 pixels. With a text as short as
    // "Go?", the message alone would not make it wide enough for the long caption.
    QVERIFY2(width > QFontMetrics(QApplication::font()).horizontalAdvance(caption) + 60,
             qPrintable(QString("%1 px for \"%2\"").arg(width).arg(caption)));
  }

  void CommunicationWindowFollowsTheAcquisition() {
    QWidget owner;
    TRecComm comm(nullptr, &owner);
    // The acquisition side talks to the window only through this interface, so the test does the
    // same. Each check follows its call directly, without running the event loop, so a call made
    // on the window's own thread has to take effect before it returns.
    std::shared_ptr<IDevProgress> receiver = comm.Receiver();
    receiver->OnProgress(pgShow, 1);
    QVERIFY(comm.isVisible());
    QVERIFY(comm.isModal());
    receiver->OnProgress(pgMax, 4);
    receiver->OnProgress(pgPos, 3);
    QCOMPARE(comm.Bar()->maximum(), 4);
    QCOMPARE(comm.Bar()->value(), 3);
    receiver->OnHint(0, "Reading unit infomation");
    QCOMPARE(comm.Hint()->text(), QString("Reading unit infomation"));
    QVERIFY(comm.Hint()->styleSheet().contains("black"));
    // The text stays the same and only the first argument changes, from 0 to 2, which must turn
    // the hint from black to red.
    receiver->OnHint(2, "Reading unit infomation");
    QVERIFY(comm.Hint()->styleSheet().contains("red"));
    receiver->OnProgress(pgShow, 0);
    QVERIFY(!comm.isVisible());
  }

  void CommunicationReceiverOutlivesItsWindow() {
    // Declared outside the block so that this shared pointer keeps the receiver alive after the
    // window is destroyed. There is nothing to compare afterwards: the test passes if both calls
    // return normally.
    std::shared_ptr<IDevProgress> receiver;
    {
      TRecComm comm(nullptr, nullptr);
      receiver = comm.Receiver();
    }
    // Notifications still queued when the window went are dropped.
    receiver->OnProgress(pgShow, 1);
    receiver->OnHint(0, "x");
  }

  void PickerDateTimeTakesTheDateOfOneAndTheTimeOfTheOther() {
    QDateTimeEdit date(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 500)));
    QDateTimeEdit time(QDateTime(QDate(2001, 1, 1), QTime(9, 5, 3, 700)));
    // Only the day comes from the first picker and only hours, minutes and seconds from the
    // second. Its 700 ms are dropped, so the result ends in 3 s and 0 ms.
    QCOMPARE(PickerDateTime(&date, &time), EncodeDateTime(2026, 12, 14, 9, 5, 3, 0));
  }

  void IpEditTakesOnlyIPv4Addresses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("complete");
    QTest::newRow("address") << "192.168.1.10"
                             << "192.168.1.10" << true;
    QTest::newRow("partial") << "10.0."
                             << "10.0." << false;
    QTest::newRow("octet above 255") << "256.1.1.1"
                                     << "25.1.1.1" << true;
    QTest::newRow("letters") << "a1.2.3.4"
                             << "1.2.3.4" << true;
    QTest::newRow("fifth part") << "1.2.3.4.5"
                                << "1.2.3.45" << true;
  }
  void IpEditTakesOnlyIPv4Addresses() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, complete);
    TIpEdit edit;
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.Address(), shown);
    QCOMPARE(edit.IsComplete(), complete);
  }

  // The pattern list inside the label is replaced by one built from the part after the bar. A
  // pattern with capitals is given in both cases, *.NHD *.nhd, while *.xls is already lower case
  // and appears once. Several filters are joined with two semicolons, and text without a bar
  // passes through unchanged.
  void FileFiltersNameEachPatternOnce_data() {
    QTest::addColumn<QString>("vcl");
    QTest::addColumn<QString>("qt");
    QTest::newRow("open") << "History files (*.NHD,*.UHD)|*.NHD;*.UHD"
                          << "History files (*.NHD *.nhd *.UHD *.uhd)";
    QTest::newRow("Chinese") << QString::fromUtf8("历史文件 (*.NHD,*.UHD)|*.NHD;*.UHD")
                             << QString::fromUtf8("历史文件 (*.NHD *.nhd *.UHD *.uhd)");
    QTest::newRow("save") << "History files (*.UHD)|*.UHD"
                          << "History files (*.UHD *.uhd)";
    QTest::newRow("export") << "Excel file(*.xls)|*.xls"
                            << "Excel file (*.xls)";
    QTest::newRow("two filters") << "Text|*.txt|All files (*.*)|*.*"
                                 << "Text (*.txt);;All files (*.*)";
    QTest::newRow("no pair") << "*.NHD"
                             << "*.NHD";
  }
  void FileFiltersNameEachPatternOnce() {
    QFETCH(QString, vcl);
    QFETCH(QString, qt);
    QCOMPARE(VclFilterToQt(vcl), qt);
  }

  void AboutBoxShowsTitleAndVersion() {
    TAboutBox box;
    // The exact text includes the version, so this line has to change along with the program's
    // version number.
    QCOMPARE(box.windowTitle(), QString("About QOR 2.2.0"));
    QVERIFY(!box.windowIcon().isNull());
  }
};

QTEST_MAIN(SmallDialogsTest)
#include "small_dialogs_test.moc"
