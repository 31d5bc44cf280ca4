// Test helper: a private Xvfb for tests that need a real X display, and a way to offer its
// outputs one more mode as a monitor with several modes would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace showcast::testing {

inline std::optional<std::string> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// A private Xvfb on a display number it picks itself, so parallel runs cannot collide; gone when
// this object is.
class XvfbServer {
 public:
  // Starts the Xvfb found on the PATH; nothing when there is none or it did not come up.
  static std::unique_ptr<XvfbServer> Start(std::chrono::milliseconds timeout,
                                           const std::string& screen = "1024x768x24") {
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    return xvfb ? Start(*xvfb, timeout, screen) : nullptr;
  }

  // Starts Xvfb with one screen of `screen` (width x height x depth); nothing if it did not come
  // up within `timeout`.
  static std::unique_ptr<XvfbServer> Start(const std::string& xvfb,
                                           std::chrono::milliseconds timeout,
                                           const std::string& screen = "1024x768x24") {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must survive exec: Xvfb reports its display number through it once it
    // accepts connections.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    // No reset when the last client goes: a test's modes and sizes outlive the programs it runs.
    std::vector<std::string> args = {xvfb,       "-displayfd", "3", "-nolisten", "tcp",
                                     "-noreset", "-screen",    "0", screen};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devNull >= 0) close(devNull);
    close(pipeFds[1]);
    if (spawned != 0) {
      close(pipeFds[0]);
      return nullptr;
    }
    auto server = std::unique_ptr<XvfbServer>(new XvfbServer(pid));
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{pipeFds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[16];
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (number.empty() || number.back() != '\n') return nullptr;
    number.pop_back();
    server->display_ = ":" + number;
    return server;
  }

  ~XvfbServer() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // It ignored the request to stop; a test must not leave a server behind.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  const std::string& Display() const { return display_; }

 private:
  explicit XvfbServer(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  std::string display_;
};

// Offers one more size on every output of the server at `display`, as a monitor with several modes
// would; false when the server does not let clients define modes.
inline bool AddModeToEveryOutput(const std::string& display, std::uint16_t widthPx,
                                 std::uint16_t heightPx) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  bool added = false;
  if (!xcb_connection_has_error(connection)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::string name = std::to_string(widthPx) + "x" + std::to_string(heightPx);
    // 60 Hz timings: the dot clock is htotal * vtotal * 60.
    const auto htotal = static_cast<std::uint16_t>(widthPx + 160);
    const auto vtotal = static_cast<std::uint16_t>(heightPx + 30);
    xcb_randr_mode_info_t info{};
    info.width = widthPx;
    info.height = heightPx;
    info.htotal = htotal;
    info.vtotal = vtotal;
    info.hsync_start = static_cast<std::uint16_t>(widthPx + 40);
    info.hsync_end = static_cast<std::uint16_t>(widthPx + 80);
    info.vsync_start = static_cast<std::uint16_t>(heightPx + 3);
    info.vsync_end = static_cast<std::uint16_t>(heightPx + 6);
    info.dot_clock = static_cast<std::uint32_t>(htotal) * vtotal * 60;
    info.name_len = static_cast<std::uint16_t>(name.size());
    auto* created = xcb_randr_create_mode_reply(
        connection,
        xcb_randr_create_mode(connection, root, info, static_cast<std::uint32_t>(name.size()),
                              name.data()),
        nullptr);
    auto* res = xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
    if (created && res) {
      added = true;
      const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res);
      for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(res); ++i) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_randr_add_output_mode_checked(connection, outputs[i], created->mode));
        added = added && error == nullptr;
        std::free(error);
      }
    }
    std::free(created);
    std::free(res);
  }
  xcb_disconnect(connection);
  return added;
}

}  // namespace showcast::testing
