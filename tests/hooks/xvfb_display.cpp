/*
 * Runs an Xvfb server as a child process for the lifetime of one object. Start walks a range of
 * display numbers, passes over those that look taken, spawns a server and polls until a client can
 * connect, moving on if that server exits or stays unreachable. The destructor stops the child and
 * reaps it.
 */
#include "xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace showcast::test_display {
namespace {

using namespace std::chrono_literals;

constexpr int kFirstDisplay = 90;
constexpr int kLastDisplay = 140;
constexpr auto kStartTimeout = 10s;
constexpr auto kStopTimeout = 5s;
constexpr auto kPollInterval = 20ms;

// Either file is enough, so a lock left behind by a dead server also rules its number out. Another
// server can still take the number after this check; WaitUntilUp notices that when the child
// exits.
bool DisplayInUse(int number) {
  const std::string n = std::to_string(number);
  return access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0 ||
         access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) == 0;
}

pid_t Spawn(const std::string& name) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Accepts connects and leaves at once, and without -noreset a server resets when its last client
  // goes.
  std::vector<std::string> args = {"Xvfb",        name,        "-screen", "0",
                                   "1024x768x24", "-nolisten", "tcp",     "-noreset"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and
  // outlive the spawn call.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, with 0 for success.
  return error == 0 ? pid : -1;
}

bool Accepts(const std::string& name) {
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

// True once the server accepts connections; false if it exited (another server won the
// number) or did not come up in time, in which case it has been reaped.
bool WaitUntilUp(pid_t pid, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Looked at before Accepts, because a rival server on the same number would accept the
    // connection although this child has exited.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    if (Accepts(name)) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

bool XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // Empty entries, as in "/usr/bin::/bin", are passed over.
    if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::unique_ptr<XvfbDisplay> XvfbDisplay::Start() {
  for (int number = kFirstDisplay; number <= kLastDisplay; ++number) {
    if (DisplayInUse(number)) continue;
    const std::string name = ":" + std::to_string(number);
    const pid_t pid = Spawn(name);
    // A failed spawn ends the search, while a server that did not come up only costs its number.
    if (pid < 0) return nullptr;
    // The constructor is private, so make_unique cannot be used here.
    if (WaitUntilUp(pid, name)) return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, name));
  }
  return nullptr;
}

// Xvfb shuts down cleanly on SIGTERM; SIGKILL only if it has not gone within the bound.
XvfbDisplay::~XvfbDisplay() {
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(kPollInterval);
  }
  // SIGKILL cannot be ignored, so the blocking wait that follows ends and leaves no zombie.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace showcast::test_display
