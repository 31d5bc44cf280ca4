// What the window program tells at a terminal: --help and --version even while another copy
// runs, one line when there is no display to show a window on, and why a search found nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/named_objects.h"
#include "tests/support/command_output.h"

namespace {

using showcast::testing::ToolRun;

// Runs the program with only the variables given, besides its own named-object scope; the
// command line is built from our own fixed texts only.
ToolRun RunShowcast(const std::string& environment, const std::string& arguments) {
  const std::string command = "env -i PATH=/usr/bin:/bin SHOWCAST_NAMED_OBJECT_SCOPE=" +
                              std::string(std::getenv("SHOWCAST_NAMED_OBJECT_SCOPE")) + " " +
                              environment + " " SHOWCAST_PATH " " + arguments;
  return showcast::testing::RunCommand(command);
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutAWindowWhileAnotherCopyRuns) {
  const std::string scope = "showcast-cmdline-" + std::to_string(getpid()) + "-";
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
  std::string error;
  // A running copy would make any other start end quietly: these answers come before that.
  const auto running = showcast::platform::NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_TRUE(running) << error;

  for (const char* version : {"--version", "-v"}) {
    const ToolRun run = RunShowcast("", version);
    EXPECT_EQ(run.exitCode, 0) << version;
    EXPECT_EQ(run.out, "showcast 1.0.2.8\n") << version;
  }
  const ToolRun help = RunShowcast("", "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.find("Usage: showcast"), 0u) << help.out;
  for (const char* variable : {"SHOWCAST_FACTORY_ADDRESS", "SHOWCAST_BROADCAST",
                               "SHOWCAST_PING_TIMEOUT_MS", "SHOWCAST_WIRELESS_SERVICE"}) {
    EXPECT_NE(help.out.find(variable), std::string::npos) << variable;
  }
}

TEST(CommandLineTest, WithoutADisplayItSaysSoOnOneLine) {
  const std::string scope = "showcast-nodisplay-" + std::to_string(getpid()) + "-";
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
  struct Case {
    const char* environment;
    const char* line;
  };
  const Case cases[] = {
      {"", "showcast: no display: set DISPLAY or WAYLAND_DISPLAY"},
      {"QT_QPA_PLATFORM=xcb", "showcast: QT_QPA_PLATFORM=xcb needs DISPLAY"},
      {"QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=",
       "showcast: QT_QPA_PLATFORM=wayland needs "
       "WAYLAND_DISPLAY"},
      {"QT_QPA_PLATFORM=xcb:foo=1 WAYLAND_DISPLAY=wayland-9",
       "showcast: QT_QPA_PLATFORM=xcb needs DISPLAY"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunShowcast(c.environment, "");
    EXPECT_EQ(run.exitCode, 1) << c.environment << "\n" << run.out;
    EXPECT_EQ(run.out.find(c.line), 0u) << c.environment << "\n" << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}

// Another program on the discovery port: the search finds nothing and the terminal is told why.
TEST(CommandLineTest, SearchOnAPortAnotherProgramHoldsSaysSo) {
  const std::string scope = "showcast-heldport-" + std::to_string(getpid()) + "-";
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
  const int held = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  getsockname(held, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string heldPort = std::to_string(ntohs(address.sin_port));
  // The start pings the factory address and searches only when it answers: all on loopback.
  const std::string log = ::testing::TempDir() + "/showcast-heldport-" + std::to_string(getpid());
  const std::string command =
      "QT_QPA_PLATFORM=offscreen SHOWCAST_SCREEN=virtual:demo SHOWCAST_FACTORY_ADDRESS=127.0.0.1 "
      "SHOWCAST_BROADCAST=127.0.0.1 SHOWCAST_DISCOVERY_PORT=39916 SHOWCAST_RESTORE_JOURNAL=" +
      log + ".journal SHOWCAST_BIND_PORT=" + heldPort + " exec " SHOWCAST_PATH " 2>" + log;
  const pid_t program = fork();
  if (program == 0) {
    unsetenv("SHOWCAST_WORLD");
    // Without a world the card libraries would ask the machine's NetworkManager.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/showcast-test-bus", 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(program, 0);
  const std::string expected =
      "showcast: No KRV available: cannot use UDP port " + heldPort + ": Address already in use";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && text.find(expected) == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream file(log);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  kill(program, SIGTERM);
  waitpid(program, nullptr, 0);
  close(held);
  std::remove(log.c_str());
  std::remove((log + ".journal").c_str());
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

}  // namespace
