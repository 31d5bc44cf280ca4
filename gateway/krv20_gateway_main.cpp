// krv20-gateway: a software gateway that answers discovery and rebuilds the screens clients stream.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

#include "gateway/gateway_loop.h"
#include "gateway/gateway_options.h"

namespace {

using showcast::gateway::GatewayLoop;

constexpr const char* kProgram = "krv20-gateway: ";
// Bad options exit with 2, a gateway that cannot start with 1.
constexpr int kUsageError = 2;

std::atomic<GatewayLoop*> runningLoop{nullptr};

extern "C" void OnStopSignal(int) {
  runningLoop.load()->RequestStop();
}
extern "C" void OnSaveSignal(int) {
  runningLoop.load()->RequestScreenSave();
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// SIGINT and SIGTERM stop the loop, SIGUSR1 saves the screen, for as long as the loop lives.
class SignalRoute {
 public:
  explicit SignalRoute(GatewayLoop& loop) {
    runningLoop.store(&loop);
    Handle(SIGINT, OnStopSignal);
    Handle(SIGTERM, OnStopSignal);
    Handle(SIGUSR1, OnSaveSignal);
  }
  ~SignalRoute() {
    Handle(SIGINT, SIG_DFL);
    Handle(SIGTERM, SIG_DFL);
    Handle(SIGUSR1, SIG_DFL);
    runningLoop.store(nullptr);
  }
  SignalRoute(const SignalRoute&) = delete;
  SignalRoute& operator=(const SignalRoute&) = delete;
};

// Scripts wait for whole lines, so every line leaves at once.
void PrintLine(std::ostream& out, const std::string& line) {
  out << kProgram << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Software KRV20 gateway: answers discovery, accepts one presenter at a time, "
      "rebuilds the streamed screen and writes it as PNG."};
  showcast::gateway::GatewayOptions options;
  showcast::gateway::AddGatewayOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::cerr << kProgram << error.what() << '\n';
    return kUsageError;
  }
  if (const std::string problem = CheckGatewayOptions(options); !problem.empty()) {
    std::cerr << kProgram << problem << '\n';
    return kUsageError;
  }

  showcast::gateway::GatewayLog log;
  if (!options.quiet) log.event = [](const std::string& line) { PrintLine(std::cout, line); };
  log.problem = [](const std::string& line) { PrintLine(std::cerr, line); };
  try {
    GatewayLoop loop(options, log);
    const SignalRoute route(loop);
    PrintLine(std::cout, loop.ListeningText());
    if (const std::string settings = loop.SettingsText(); !settings.empty() && !options.quiet) {
      PrintLine(std::cout, settings);
    }
    loop.Run();
  } catch (const std::exception& error) {
    std::cerr << kProgram << error.what() << '\n';
    return 1;
  }
  return 0;
}
