// The desktop program: one copy per machine; the main window starts by probing the PC (capture
// and card libraries, network cards, a gateway at the factory address), then runs until Exit.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display_presence.h"
#include "platform/message_queue.h"
#include "platform/named_objects.h"
#include "showcast/program_run.h"
#include "showcast/qt/main_window_view.h"
#include "showcast/qt/options_window.h"
#include "showcast/qt/qt_timers.h"
#include "showcast/qt/qt_tray.h"
#include "showcast/qt/queue_pump.h"
#include "showcast/qt/wait_pump.h"
#include "showcast/startup/program_libraries.h"
#include "showcast/startup/startup.h"
#include "showcast/window/busy_note_link.h"
#include "showcast/window/main_window.h"
#include "showcast/wizard/text_shell.h"
#include "showcast/wizard/text_view.h"
#include "showcast/wizard/wizard_loop.h"

namespace {

constexpr const char* kSingleInstanceMutex = "KRV20MUTEX";
// Other starts of the program find the running window under this name.
constexpr const char* kRunningWindowName = "KRV20 Client";

QWidget* hostWindow = nullptr;
showcast::app::qt::WaitPump* flowWaits = nullptr;

// SIGINT, SIGTERM and SIGHUP (the terminal or the session gone) reach the event loop through this
// pipe and leave by Exit's route; a second one while the program leaves ends it at once.
int leaveSignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t leaveSignalled = 0;

extern "C" void OnLeaveSignal(int signalNumber) {
  if (leaveSignalled != 0) _exit(128 + signalNumber);
  leaveSignalled = 1;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(leaveSignalPipe[1], &wake, 1);
}

void CatchLeaveSignals() {
  if (pipe2(leaveSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction leave {};
  leave.sa_handler = OnLeaveSignal;
  sigemptyset(&leave.sa_mask);
  sigaction(SIGINT, &leave, nullptr);
  sigaction(SIGTERM, &leave, nullptr);
  sigaction(SIGHUP, &leave, nullptr);
}

// `showcast --restore`: puts back what a run that ended without leaving left on the PC, with no
// window and no display needed; 0 when restored or nothing was left, 1 otherwise.
int RestoreOnly() {
  namespace app = showcast::app;
  namespace platform = showcast::platform;
  std::string problems;
  const app::ProgramSettings settings = app::ProgramSettingsFromEnvironment(problems);
  if (!problems.empty()) std::fputs(problems.c_str(), stderr);
  platform::RealClock clock;
  platform::MessageQueue queue;
  app::TextView view(stdout);
  app::NoTray tray;
  app::LoopTimers timers(clock);
  app::TextBusyNote busyNote(view);
  app::ProgramRun run({view, tray, timers, busyNote, queue, {}, {}, {}, [] {}}, settings,
                      "showcast");
  const app::RestoreOutcome outcome = run.RestoreLeftNetwork();
  switch (outcome.kind) {
    case app::RestoreOutcome::Kind::kNothing:
      std::printf("showcast: nothing to restore\n");
      return 0;
    case app::RestoreOutcome::Kind::kRestored:
      std::printf("%s\n", app::RestoreOutcomeLine(outcome).c_str());
      return 0;
    case app::RestoreOutcome::Kind::kUnreadable:
      std::fprintf(stderr, "%s\n", app::RestoreOutcomeLine(outcome).c_str());
      return 1;
  }
  return 1;
}

bool AskedToRestoreOnly(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--restore") return true;
  }
  return false;
}

}  // namespace

// What the card libraries ask of the program that loaded them: messages keep flowing while they
// wait for the card, and their message boxes appear over the main window.
extern "C" __attribute__((visibility("default"))) void ShowcastHostPump(std::uint32_t waitMs) {
  // A card library that waits inside a flow (the window disabled behind BusyNote) waits under the
  // flow's rules, so that no tray Exit or queued message starts another flow in the middle.
  if (flowWaits != nullptr && hostWindow != nullptr && !hostWindow->isEnabled()) {
    flowWaits->Wait(static_cast<int>(std::min<std::uint32_t>(waitMs, INT32_MAX)));
    return;
  }
  QDeadlineTimer deadline(static_cast<qint64>(waitMs));
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(
        QEventLoop::AllEvents, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
}

extern "C" __attribute__((visibility("default"))) void ShowcastHostMessageBox(const char* text,
                                                                              const char* caption) {
  QMessageBox::information(hostWindow, QString::fromLocal8Bit(caption),
                           QString::fromLocal8Bit(text));
}

// Answers --help and --version; nothing for any other command line, which goes on to Qt.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--version" || argument == "-v") {
      std::printf("showcast %s\n", SHOWCAST_VERSION);
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      std::printf(
          "Usage: showcast [--help] [--version] [--restore] [Qt options]\n"
          "Presents this PC's screen to a KRV20 gateway. One copy runs at a time; starting\n"
          "another brings the running window into view. --restore only puts back the network\n"
          "a run that ended without leaving left behind, and ends.\n\n"
          "Environment:\n%s",
          showcast::app::ProgramSettingsHelp().c_str());
      return 0;
    }
  }
  return std::nullopt;
}

int main(int argc, char* argv[]) {
  namespace app = showcast::app;
  namespace platform = showcast::platform;

  if (const std::optional<int> answered = AnswerWithoutWindow(argc, argv)) return *answered;

  // A second copy shows nothing of its own; it only brings the running window back into view,
  // since that one may be hidden or minimised with no tray icon to reach it.
  if (platform::NamedMutex::Exists(kSingleInstanceMutex)) {
    // The running copy keeps its journal and puts the network back itself when it leaves.
    if (AskedToRestoreOnly(argc, argv)) {
      std::fprintf(stderr, "showcast: another copy runs; it puts the network back as it leaves\n");
      return 1;
    }
    platform::named_window::Post(kRunningWindowName, {app::message::kShowRunningWindow, 0, 0});
    return 0;
  }
  std::string error;
  const std::unique_ptr<platform::NamedMutex> singleInstance =
      platform::NamedMutex::Create(kSingleInstanceMutex, error);
  if (!singleInstance) return 0;
  if (AskedToRestoreOnly(argc, argv)) return RestoreOnly();
  CatchLeaveSignals();
  if (const auto reason = platform::MissingDisplayReason(std::getenv)) {
    std::fprintf(stderr, "showcast: %s\n", reason->c_str());
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string applicationName = QCoreApplication::applicationName().toStdString();

  std::string problems;
  app::ProgramSettings settings = app::ProgramSettingsFromEnvironment(problems);
  if (!problems.empty()) std::fputs(problems.c_str(), stderr);

  platform::MessageQueue queue;
  const std::unique_ptr<platform::NamedWindowServer> runningWindow =
      platform::NamedWindowServer::Create(kRunningWindowName, error);
  if (!runningWindow) std::fprintf(stderr, "%s\n", error.c_str());
  app::qt::QtMainWindowView view;
  hostWindow = &view;
  app::MainWindow* controller = nullptr;
  // The flows' waits keep Qt's loop running; what could start another flow meanwhile is gated.
  app::qt::WaitPump waitPump(queue);
  flowWaits = &waitPump;
  app::qt::QtTray tray(
      queue, waitPump.Gate([&controller] { controller->OnCommand(app::command::kTrayExit); }));
  app::qt::QtTimers timers([&controller](int id) { controller->OnTimer(id); });
  app::NamedBusyNoteLink busyNote;

  app::ProgramRun run({view, tray, timers, busyNote, queue,
                       [] {
                         const QScreen* screen = QGuiApplication::primaryScreen();
                         return screen != nullptr ? screen->geometry().width() : 0;
                       },
                       QCoreApplication::applicationDirPath().toStdString(),
                       [&waitPump](int waitMs) { waitPump.Wait(waitMs); }},
                      settings, applicationName);
  app::MainWindow& mainWindow = run.window();
  controller = &mainWindow;
  view.Connect(mainWindow);
  app::qt::QueuePump pump(
      queue, waitPump.Gate([&mainWindow](const platform::Message& m) { mainWindow.OnMessage(m); }));

  if (runningWindow) {
    auto* notifier = new QSocketNotifier(runningWindow->fd(), QSocketNotifier::Read, &view);
    QObject::connect(notifier, &QSocketNotifier::activated, &view, [&runningWindow, &queue] {
      for (const platform::PostedMessage& posted : runningWindow->Receive()) {
        if (posted.number == app::message::kShowRunningWindow) {
          platform::PostMessage(queue, app::message::kShowRunningWindow, 0, 0);
        }
      }
    });
  }

  // A signal or the end of the desktop session leaves as Esc does, once the start is over and no
  // flow is waiting; until then it is kept and tried again.
  bool started = false;
  const auto leaveWhenPossible = [&started, &waitPump, &view, &mainWindow] {
    // A box waiting for its OK would hold the start or a flow for ever: it is taken as closed.
    if (QWidget* box = QApplication::activeModalWidget()) {
      box->close();
      return;
    }
    if (started && !waitPump.Waiting() && view.isEnabled()) mainWindow.OnCancel();
  };
  QTimer leaveRetry;
  leaveRetry.setInterval(100);
  QObject::connect(&leaveRetry, &QTimer::timeout, leaveWhenPossible);
  const auto askToLeave = [&leaveRetry, &leaveWhenPossible] {
    leaveRetry.start();
    leaveWhenPossible();
  };
  if (leaveSignalPipe[0] >= 0) {
    auto* signalNotifier = new QSocketNotifier(leaveSignalPipe[0], QSocketNotifier::Read, &view);
    QObject::connect(signalNotifier, &QSocketNotifier::activated, &view, [askToLeave] {
      char drained[16];
      while (read(leaveSignalPipe[0], drained, sizeof drained) > 0) {
      }
      askToLeave();
    });
  }
  QObject::connect(&application, &QGuiApplication::commitDataRequest, askToLeave);
  QObject::connect(&application, &QCoreApplication::aboutToQuit, [&started, &mainWindow] {
    if (started) mainWindow.OnCancel();
  });

  view.show();
  const app::StartupOutcome outcome = run.Start();
  if (outcome.fatalMessage) {
    // Nothing has been changed yet, so there is nothing to put back: the program simply ends.
    // The box shows the system's own text; the terminal also gets the loader's reason.
    const std::string& cause = run.ports().loadFailureCause();
    std::fprintf(stderr, "showcast: %s%s%s%s\n", outcome.fatalMessage->c_str(),
                 cause.empty() ? "" : "(", cause.c_str(), cause.empty() ? "" : ")");
    QMessageBox::information(&view, QString::fromStdString(applicationName),
                             QString::fromStdString(*outcome.fatalMessage));
    std::_Exit(1);
  }
  started = true;
  app::qt::OptionsWindow options(mainWindow.options(), &view);
  const int result = QApplication::exec();
  run.Shutdown();
  return result;
}
