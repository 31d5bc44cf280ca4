// A krv20-gateway a test starts on loopback, ready once it has printed its first line and stopped
// and reaped when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace showcast::testing {

class GatewayProcess {
 public:
  // Runs `binary` bound to 127.0.0.1 and advertising it, with `arguments` after that.
  GatewayProcess(const std::string& binary, const std::string& arguments) {
    int ready[2];
    // The test's own ends stay out of the programs it starts, which would hold them open.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ready[1], STDOUT_FILENO);
      const std::string command =
          "exec " + binary + " --bind 127.0.0.1 --address 127.0.0.1 " + arguments;
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // The emulator prints one line once it listens.
    pollfd waiting{ready[0], POLLIN, 0};
    char line[256];
    ready_ = pid_ > 0 && poll(&waiting, 1, 5000) == 1 && read(ready[0], line, sizeof line) > 0;
    output_ = ready[0];
  }
  ~GatewayProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool ready_ = false;
};

}  // namespace showcast::testing
