// Two copies of the program: the second leaves at once and quietly while the first runs, asking
// the running one to come back into view.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_objects.h"

namespace {

using namespace std::chrono_literals;

pid_t StartShowcast() {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(SHOWCAST_PATH, SHOWCAST_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The exit status of `pid`, or nothing if it has not ended within `limit`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

bool Eventually(const auto& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

void UseOwnScope(const char* name) {
  const std::string scope = std::string(name) + std::to_string(getpid()) + "-";
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

TEST(SingleInstanceTest, SecondStartAsksTheRunningWindowToShowItselfAndEnds) {
  UseOwnScope("showcast-qt-second-");
  std::string error;
  const auto running = showcast::platform::NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_TRUE(running) << error;
  const auto runningWindow = showcast::platform::NamedWindowServer::Create("KRV20 Client", error);
  ASSERT_TRUE(runningWindow) << error;

  const pid_t second = StartShowcast();
  ASSERT_GT(second, 0);
  const std::optional<int> status = WaitFor(second, 10s);
  if (!status) kill(second, SIGKILL), waitpid(second, nullptr, 0);
  ASSERT_TRUE(status.has_value()) << "the second copy did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  std::vector<showcast::platform::PostedMessage> received;
  EXPECT_TRUE(Eventually(
      [&] {
        for (const auto& message : runningWindow->Receive()) received.push_back(message);
        return !received.empty();
      },
      2s));
  EXPECT_EQ(received, (std::vector<showcast::platform::PostedMessage>{{1310, 0, 0}}));
}

TEST(SingleInstanceTest, SecondCopyEndsAtOnceWithCodeZeroWhileTheFirstRuns) {
  const std::string scope = "showcast-qt-test-" + std::to_string(getpid()) + "-";
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The first copy runs its start: keep it on a virtual screen and every probe on loopback.
  setenv("SHOWCAST_SCREEN", "virtual:demo", 1);
  setenv("SHOWCAST_FACTORY_ADDRESS", "127.0.0.1", 1);
  setenv("SHOWCAST_BROADCAST", "127.255.255.255", 1);
  setenv("SHOWCAST_DISCOVERY_PORT", "39918", 1);
  setenv("SHOWCAST_BIND_PORT", "0", 1);
  unsetenv("SHOWCAST_WORLD");
  // Without a world the card libraries would ask the machine's NetworkManager.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/showcast-test-bus", 1);
  const std::string journal = "/tmp/" + scope + "restore-journal.json";
  setenv("SHOWCAST_RESTORE_JOURNAL", journal.c_str(), 1);
  ASSERT_FALSE(showcast::platform::NamedMutex::Exists("KRV20MUTEX"));

  const pid_t first = StartShowcast();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Eventually([] { return showcast::platform::NamedMutex::Exists("KRV20MUTEX"); }, 10s));

  const pid_t second = StartShowcast();
  ASSERT_GT(second, 0);
  const std::optional<int> secondStatus = WaitFor(second, 10s);
  if (!secondStatus) kill(second, SIGKILL), waitpid(second, nullptr, 0);
  ASSERT_TRUE(secondStatus.has_value()) << "the second copy did not end";
  EXPECT_TRUE(WIFEXITED(*secondStatus));
  EXPECT_EQ(WEXITSTATUS(*secondStatus), 0);

  // The first copy is still running and still holds the name.
  EXPECT_FALSE(WaitFor(first, 200ms).has_value());
  EXPECT_TRUE(showcast::platform::NamedMutex::Exists("KRV20MUTEX"));

  kill(first, SIGTERM);
  if (!WaitFor(first, 10s)) kill(first, SIGKILL), waitpid(first, nullptr, 0);
  EXPECT_TRUE(Eventually([] { return !showcast::platform::NamedMutex::Exists("KRV20MUTEX"); }, 5s));
  // SIGTERM left by Exit's route, which ends the journal.
  EXPECT_FALSE(std::filesystem::exists(journal));
  std::filesystem::remove(journal);
}

}  // namespace
