#include "echo_lab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace showcast::echoprobe::testing_lab {

bool RunCommand(const std::vector<std::string>& argv, int timeoutMs) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

std::string LabUnavailableReason() {
  if (geteuid() != 0) return "network namespaces need root";
  if (!RunCommand({"ip", "netns", "list"})) return "ip netns (iproute2) is not available";
  return {};
}

EchoLab::EchoLab() {
  // The process id keeps parallel test processes apart: process 4321 gets ecp-cl-4321 and
  // ecp-pr-4321. Two labs alive in one process would clash.
  const std::string tag = std::to_string(getpid());
  clientNamespace_ = "ecp-cl-" + tag;
  peerNamespace_ = "ecp-pr-" + tag;
}

EchoLab::~EchoLab() {
  for (auto name = created_.rbegin(); name != created_.rend(); ++name)
    RunCommand({"ip", "netns", "del", *name});
}

bool EchoLab::Build(const std::string& clientAddress, const std::vector<std::string>& peerAddresses,
                    std::string& error) {
  for (const std::string& name : {clientNamespace_, peerNamespace_}) {
    if (!RunCommand({"ip", "netns", "add", name})) {
      error = "cannot create namespace " + name;
      return false;
    }
    created_.push_back(name);
  }
  std::vector<std::vector<std::string>> steps = {
      {"ip", "-n", clientNamespace_, "link", "set", "lo", "up"},
      {"ip", "-n", peerNamespace_, "link", "set", "lo", "up"},
      {"ip", "-n", clientNamespace_, "link", "add", "ecp0", "type", "veth", "peer", "name", "ecp1",
       "netns", peerNamespace_},
      {"ip", "-n", clientNamespace_, "addr", "add", clientAddress, "dev", "ecp0"},
      {"ip", "-n", clientNamespace_, "link", "set", "ecp0", "up"},
      {"ip", "-n", peerNamespace_, "link", "set", "ecp1", "up"},
  };
  for (const std::string& address : peerAddresses) {
    steps.push_back({"ip", "-n", peerNamespace_, "addr", "add", address, "dev", "ecp1"});
  }
  for (const auto& step : steps) {
    if (!RunCommand(step)) {
      error = "lab step failed: " + step[3] + " " + step[4];
      return false;
    }
  }
  return true;
}

namespace {

// /proc/sys/net shows the namespace of the thread that opens it, so a helper thread enters first.
bool WriteProcSysIn(const std::string& name, const std::string& key, const std::string& value) {
  bool written = false;
  std::thread writer([&] {
    // Declared before the file, so the file is closed before the thread goes back to its first
    // namespace.
    NamespaceEntry entry;
    std::string error;
    if (!entry.Enter(name, error)) return;
    std::ofstream file("/proc/sys/" + key);
    file << value << '\n';
    // Pushes the buffered value to the kernel now, so that a refused write shows in good(); a
    // failed open leaves the stream bad as well.
    file.flush();
    written = file.good();
  });
  writer.join();
  return written;
}

}  // namespace

bool EchoLab::SetClientSysctl(const std::string& key, const std::string& value) const {
  return WriteProcSysIn(clientNamespace_, key, value);
}

bool EchoLab::SetPeerSysctl(const std::string& key, const std::string& value) const {
  return WriteProcSysIn(peerNamespace_, key, value);
}

NamespaceEntry::~NamespaceEntry() {
  // Negative means that Enter was not called or could not open the thread's own namespace, so
  // there is nothing to return to.
  if (original_ < 0) return;
  setns(original_, CLONE_NEWNET);
  close(original_);
}

bool NamespaceEntry::Enter(const std::string& name, std::string& error) {
  // Kept open even when entering fails; the destructor then restores the namespace the thread is
  // already in and closes the descriptor.
  original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = original_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (!entered) error = std::string("cannot enter namespace ") + name + ": " + std::strerror(errno);
  if (target >= 0) close(target);
  return entered;
}

}  // namespace showcast::echoprobe::testing_lab
