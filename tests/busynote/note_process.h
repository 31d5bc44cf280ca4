// Runs the built note program in the test's own name scope and watches it from outside, as the
// main program would.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace showcast::busynote::testing {

class NoteProcess {
 public:
  explicit NoteProcess(std::vector<std::string> arguments = {}) {
    std::vector<std::string> all = {SHOWCAST_BUSYNOTE_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, SHOWCAST_BUSYNOTE_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
  }
  ~NoteProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  NoteProcess(const NoteProcess&) = delete;
  NoteProcess& operator=(const NoteProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The exit code once the program ended by itself within `bound`; nothing while it still runs
  // or when it was killed by a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!status_) {
      int status = 0;
      const pid_t ended = waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace showcast::busynote::testing
