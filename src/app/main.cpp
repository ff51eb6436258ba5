// qor: the desktop program. Start-up and shutdown run in a fixed order: settings,
// log and language first; one instance per user; the main window; the event loop;
// then the window's shutdown steps and the log's last entry.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "doc/qor_cfg.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/platform/qt_main_thread.h"
#include "ui/platform/qt_prompts.h"
#include "ui/platform/qt_text.h"
#include "ui/platform/single_instance.h"
#include "ui/qor_application.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/sys_event.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char c = 1;
  (void)!::write(g_signalPipe[1], &c, 1);
}

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: qor [--home DIR] [FILE | -s]\n"
               "Data tool for paperless chart recorders: NHD and UHD history files as trend,\n"
               "grid, polar and bar views; live recording and history download over Modbus.\n"
               "\n"
               "  FILE        a history file (.NHD, .UHD) to open\n"
               "  -s          allow a further instance\n"
               "  --home DIR  use DIR as the program folder (settings, data, RealData)\n"
               "  --help      show this help and exit\n"
               "  --version   show the version and exit\n");
}

}  // namespace

// NOLINTNEXTLINE(readability-function-size): the start-up steps in their order
int main(int argc, char** argv) {
  using namespace qor;
  std::string home;
  std::vector<char*> qtArgs = {argv[0]};
  std::string firstArg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      home = a.substr(7);
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("qor (QOR) %s\n", QOR_VERSION);
      return 0;
    } else {
      if (firstArg.empty()) firstArg = a;
      qtArgs.push_back(argv[i]);
    }
  }
  if (!home.empty() && !ForceDirectories(home)) {
    std::fprintf(stderr, "qor: cannot create the folder %s\n", home.c_str());
    return 1;
  }
  SetProgramLocation(argv[0], home);
  // The settings and data folders are made only now that the program runs (not
  // for --help); without them the program still starts and says so.
  if (!CreateProgramFolders()) std::fprintf(stderr, "qor: cannot create the settings and data folders\n");

  // Module start: log and settings file, then the language. A data folder that
  // cannot hold the log is told in a window once there can be one.
  std::optional<ELogFolder> logFailure;
  try {
    CreateAppLog();
  } catch (const ELogFolder& e) {
    logFailure = e;
    std::fprintf(stderr, "qor: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qor: %s\n", e.what());
    return 1;
  }
  InitTranslation();

  int qtArgc = static_cast<int>(qtArgs.size());
  qtArgs.push_back(nullptr);
  ui::TQtSystemLocale qtSystemLocale(CurrentLanguage());
  ui::TQorApplication app(qtArgc, qtArgs.data());
  qtSystemLocale.Restore();
  // Qt adopts the system locale; numbers in files and settings always use '.'.
  std::setlocale(LC_NUMERIC, "C");
  app.ApplyQtLanguage(CurrentLanguage());
  const int qtLanguageListener = AddLanguageListener([&app](const std::string& lang) { app.ApplyQtLanguage(lang); });
  if (logFailure && !ui::ChooseLogFolder(*logFailure)) {
    RemoveLanguageListener(qtLanguageListener);
    return 1;
  }

  ui::TSingleInstance instance("{81C72F98198C}");
  // A later start hands its file to the running instance, which opens it.
  if (firstArg != "-s" && instance.CheckSingleInstance(QString::fromLocal8Bit(firstArg.c_str()))) {
    FreeAppLog();
    return 0;
  }

  // The curve colours and the chart configuration live for the whole run; the
  // configuration is written back at its end.
  LoadCurveColors();
  CreateChartCfg();

  ui::TQtMainThread mainThread;
  SetMainThread(&mainThread);
  ui::TQtPrompts prompts;
  SetUserPrompts(&prompts);

  auto window = std::make_unique<ui::TRecMgrMain>(QString::fromStdString(firstArg));
  // The event list, hidden until Event View shows it; it lives as long as the main
  // window, which frees it.
  window->SetEventWindow(new ui::TSysEvent(window.get()));
  // Going online asks for the real-data file kind over the main window.
  prompts.SetFileKindDialog([w = window.get()](int) { return ui::TSelFileKind::SelectSaveFileKind(w); });
  QObject::connect(&instance, &ui::TSingleInstance::ActivateRequested, window.get(), [w = window.get()] {
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
  });
  QObject::connect(&instance, &ui::TSingleInstance::OpenRequested, window.get(),
                   [w = window.get()](const QString& fileName) { w->OpenHistoryFile(fileName); });

  // SIGTERM and SIGINT close the window the orderly way, so nothing is lost.
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, window.get(), [w = window.get()] {
      char c;
      (void)!::read(g_signalPipe[0], &c, 1);
      AppLog(0x2346, "QorMain", "termination signal", lkInfo);
      w->CloseBySignal();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }

  // As it was left last time, else maximised.
  if (window->GeometryRestored())
    window->show();
  else
    window->showMaximized();
  const int rc = app.exec();
  window->Shutdown();
  window.reset();
  signalNotifier.reset();
  RemoveLanguageListener(qtLanguageListener);
  SetUserPrompts(nullptr);
  SetMainThread(nullptr);
  FreeChartCfg();
  FreeAppLog();
  return rc;
}
