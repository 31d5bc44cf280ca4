// krv20-gateway: a software gateway that answers discovery and rebuilds the screens clients stream.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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

// Tells the program that started the gateway that it serves. That program may have stopped
// listening; the gateway serves on all the same.
void ReportReady(int fd) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGPIPE, &ignore, &before);
  static constexpr char kLine[] = "ready\n";
  ssize_t written = -1;
  do {
    written = ::write(fd, kLine, sizeof kLine - 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0) PrintLine(std::cerr, "--ready-fd: " + std::string(std::strerror(errno)));
  sigaction(SIGPIPE, &before, nullptr);
  ::close(fd);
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
  if (options.readyFd >= 0 && ::fcntl(options.readyFd, F_GETFD) < 0) {
    std::cerr << kProgram << "--ready-fd " << options.readyFd
              << " is not an open file descriptor\n";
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
    if (options.readyFd >= 0) ReportReady(options.readyFd);
    loop.Run();
  } catch (const std::exception& error) {
    std::cerr << kProgram << error.what() << '\n';
    return 1;
  }
  return 0;
}
