// A program of the build run by a test with extra variables, its standard input and output piped,
// so the test types into it and reads what it prints as it comes; killed when the test ends.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace showcast::testing {

class PipedProgram {
 public:
  // `arguments` starts with the program's path; standard error goes with standard output.
  PipedProgram(const std::vector<std::string>& environment,
               const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    // The test's own ends stay out of the programs it starts, which would hold them open.
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      dup2(output[1], STDERR_FILENO);
      for (const std::string& variable : environment) putenv(strdup(variable.c_str()));
      std::vector<char*> argv;
      for (const std::string& argument : arguments) argv.push_back(strdup(argument.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  ~PipedProgram() {
    CloseInput();
    if (pid_ > 0 && !reaped_) Kill();
    if (output_ >= 0) close(output_);
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  void Write(const std::string& lines) {
    ASSERT_EQ(write(input_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  // The end of its input, as a user ending a terminal session gives it.
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Reads until `text` has come after what earlier calls found, or the time is up; whether it came.
  bool ReadUntil(const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(text, seen_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    seen_ = out_.find(text, seen_) + text.size();
    return true;
  }
  void Signal(int signalNumber) const { kill(pid_, signalNumber); }
  // Ends the program at once, as a crash would.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  // Reads to the end of its output and waits 10 s at most for it to exit, then kills it; its exit
  // code, -1 when it did not exit by itself.
  int Finish() {
    while (ReadSome(90'000)) {
    }
    int status = 0;
    bool ended = false;
    for (int wait = 0; wait < 1000 && !ended; ++wait) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) usleep(10'000);
    }
    if (!ended) {
      Kill();
      return -1;
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return out_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd waiting{output_, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) != 1) return false;
    char chunk[1024];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) return false;
    out_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  std::string out_;
  std::size_t seen_ = 0;
};

}  // namespace showcast::testing
