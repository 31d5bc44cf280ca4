#include "showcast/cli/wizard_command.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/named_objects.h"
#include "showcast/program_run.h"
#include "showcast/wizard/text_shell.h"
#include "showcast/wizard/text_view.h"
#include "showcast/wizard/wizard_loop.h"
#include "showcast/wizard/wizard_script.h"

namespace showcast::cli {

namespace {

volatile std::sig_atomic_t wizardLeaving = 0;

// The first SIGINT, SIGTERM or SIGHUP (the terminal or the session gone) makes the wizard leave by
// Exit's route, which puts the network back; a second one while it leaves ends it at once.
extern "C" void OnWizardSignal(int signalNumber) {
  if (wizardLeaving != 0) _exit(128 + signalNumber);
  wizardLeaving = 1;
}

}  // namespace

// The whole program behind a text view: the start, then the window's controller driven by the
// commands of a script or of standard input.
int Wizard(const std::string& scriptPath, bool answerYes, bool withTray) {
  std::unique_ptr<app::LineSource> lines;
  if (scriptPath.empty()) {
    lines = std::make_unique<app::DescriptorLines>(STDIN_FILENO);
  } else {
    std::string error;
    std::optional<std::vector<std::string>> script = app::ReadScriptFile(scriptPath, error);
    if (!script) {
      std::fprintf(stderr, "showcast-cli: %s\n", error.c_str());
      return app::kWizardBadScript;
    }
    // A script is checked whole before the start changes anything on the PC.
    bool valid = true;
    for (std::size_t i = 0; i < script->size(); ++i) {
      const app::ParsedLine parsed = app::ParseWizardLine((*script)[i], static_cast<int>(i + 1));
      if (!parsed.command && !parsed.error.empty()) {
        std::printf("script error: %s\n", parsed.error.c_str());
        valid = false;
      }
    }
    if (!valid) return app::kWizardBadScript;
    lines = std::make_unique<app::ScriptLines>(std::move(*script));
  }

  // Refused settings would leave the system's own addresses in place, which reach beyond this
  // machine: the run does not start on them.
  std::string problems;
  app::ProgramSettings settings = app::ProgramSettingsFromEnvironment(problems);
  if (!problems.empty()) {
    std::fprintf(stderr, "showcast-cli: %s", problems.c_str());
    return app::kWizardBadScript;
  }
  struct sigaction leave {};
  leave.sa_handler = OnWizardSignal;
  sigemptyset(&leave.sa_mask);
  sigaction(SIGINT, &leave, nullptr);
  sigaction(SIGTERM, &leave, nullptr);
  sigaction(SIGHUP, &leave, nullptr);
  std::string error;
  const std::unique_ptr<platform::NamedMutex> singleInstance =
      platform::NamedMutex::Create("KRV20MUTEX", error);
  if (!singleInstance) {
    std::fprintf(stderr, "showcast-cli: another copy of the program runs (%s)\n", error.c_str());
    return app::kWizardAlreadyRunning;
  }

  platform::RealClock clock;
  platform::MessageQueue queue;
  app::TextView view(stdout);
  view.SetQuestionAnswer(answerYes);
  app::NoTray noTray;
  app::TextTray textTray(view);
  app::TrayPort& tray = withTray ? static_cast<app::TrayPort&>(textTray) : noTray;
  app::LoopTimers timers(clock);
  app::TextBusyNote busyNote(view);
  const std::string applicationName = "showcast";
  app::ProgramRun run(
      {view, tray, timers, busyNote, queue, {}, {}, {}, [&busyNote] { busyNote.Start(); }},
      settings, applicationName);
  app::MainWindow& window = run.window();
  view.SetLampSource([&window] {
    return app::LampFlags{window.readyLampOn(), window.notReadyLampOn()};
  });
  const app::StartupOutcome outcome = run.Start();
  if (outcome.fatalMessage) {
    view.ShowMessage(*outcome.fatalMessage, applicationName, app::MessageIcon::kInformation);
    const std::string& cause = run.ports().loadFailureCause();
    if (!cause.empty()) std::fprintf(stderr, "showcast-cli: %s\n", cause.c_str());
    return app::kWizardStartFailed;
  }
  app::WizardLoop loop(window, view, timers, queue, clock);
  loop.StopWhen([] { return wizardLeaving != 0; });
  const int result = loop.Run(*lines);
  run.Shutdown();
  return result;
}

}  // namespace showcast::cli
