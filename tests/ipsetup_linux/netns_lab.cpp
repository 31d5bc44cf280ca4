/*
 * Builds a throwaway network of two named namespaces joined by a veth pair, runs dnsmasq in the
 * server one, and takes everything down again. Short commands go through RunCommand, which spawns,
 * collects output and reaps; dnsmasq is spawned directly and its pid kept until StopDhcpServer.
 * Build has to succeed before neighbours, a DHCP server or a NamespaceEntry can be added. Entering
 * a namespace moves the calling thread alone, and programs started by that thread inherit it.
 */
#include "netns_lab.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace showcast::iplinux::testing_lab {
namespace {

using Clock = std::chrono::steady_clock;

// The client end's interface index leaves room below it, so a device that shares its MAC can come
// first in the kernel's lists, as a bridge built on a wireless adapter at boot may.
constexpr int kClientIndex = 40;

// Starts a program without waiting; the caller has to reap the returned pid, and -1 means that
// nothing was started. argv must not be empty. Both output streams go to outputFd, or are
// discarded when it is negative.
pid_t Spawn(const std::vector<std::string>& argv, int outputFd) {
  std::vector<char*> arguments;
  // The pointers borrow argv's strings, which outlive the spawn call; the cast is needed because
  // the interface takes non-const pointers that it does not write through.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    // The duplicates lose the close-on-exec flag, so the child keeps its output while the original
    // pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits at most `timeoutMs` for the child, then kills and reaps it; true with its status when it
// ended by itself.
bool Reap(pid_t pid, int timeoutMs, int& status) {
  // A timeout of 0 skips the loop and kills at once, so callers that want the status have to leave
  // some time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be ignored, so this blocking wait ends, and without it the child would stay a
  // zombie.
  waitpid(pid, &status, 0);
  return false;
}

// A file that does not exist yet reads as empty and gives false, which lets StartDhcpServer poll
// for a log that dnsmasq has still to create.
bool FileContains(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str().find(text) != std::string::npos;
}

// True when `word` stands in `text` on its own, not as the start of a longer interface name.
bool NamesWord(const std::string& text, const std::string& word) {
  // For ipc12, the text "dhcpcd ipc123" is no match, because the character after the hit is 3 and
  // not a space; the search then goes on one character further.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto end = at + word.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) return true;
  }
  return false;
}

}  // namespace

// True only for a program that ended by itself with status 0. Once it has started, output is
// filled on failure too, which is where error texts come from.
bool RunCommand(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t pid = Spawn(argv, pipeFds[1]);
  // The parent's copy of the write end has to go, or the read below would never see the end of the
  // output.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return false;
  }
  std::string captured;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto leftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (leftMs <= 0) break;
    pollfd ready{pipeFds[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(leftMs)) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    captured.append(buffer, static_cast<std::size_t>(got));
  }
  // Closing the read end first keeps a child that is still writing from blocking on a full pipe
  // while Reap waits for it.
  close(pipeFds[0]);
  int status = 0;
  // The output closed early or the time ran out; either way the child gets what is left of it.
  const auto leftMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The extra 100 ms lets a child that closed its output just before the deadline still exit by
  // itself; a wait of 0 would kill it.
  const bool ended = Reap(pid, static_cast<int>(std::max<long>(0, leftMs)) + 100, status);
  if (output) *output = captured;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Runs the commands that build part of a lab in order; the first that fails stops it, its output
// in `error`.
bool RunSteps(const std::vector<std::vector<std::string>>& steps, std::string& error) {
  // Nothing is rolled back here: deleting the namespaces in the destructor removes what the
  // earlier steps made.
  for (const auto& step : steps) {
    std::string output;
    if (!RunCommand(step, &output)) {
      error = "lab step failed: " + output;
      return false;
    }
  }
  return true;
}

}  // namespace

std::string LabUnavailableReason() {
  if (geteuid() != 0) return "network namespaces need root";
  if (!RunCommand({"ip", "netns", "list"})) return "ip netns (iproute2) is not available";
  return {};
}

// The process id keeps test processes that run side by side apart, but two labs alive in one
// process would share names. The prefixes are short because Linux limits an interface name to 15
// characters: ipc and a seven-digit id make 10.
NetnsLab::NetnsLab() {
  const std::string tag = std::to_string(getpid());
  clientNamespace_ = "scip-cl-" + tag;
  serverNamespace_ = "scip-sv-" + tag;
  clientInterface_ = "ipc" + tag;
  serverInterface_ = "ips" + tag;
  wiredInterface_ = "ipw" + tag;
  wiredPeer_ = "ipg" + tag;
  bridgeInterface_ = "ipb" + tag;
}

NetnsLab::~NetnsLab() {
  StopDhcpServer();
  // The DHCP client is stopped while its namespace still has a name. Its lease file lies in the
  // host's file system, which a network namespace does not separate, and could otherwise greet a
  // later lab whose process id repeats.
  if (!created_.empty()) {
    StopDhcpClient();
    std::filesystem::remove("/var/lib/dhcpcd/" + clientInterface_ + ".lease");
  }
  for (auto name = created_.rbegin(); name != created_.rend(); ++name)
    RunCommand({"ip", "netns", "del", *name});
  if (!workDir_.empty()) std::filesystem::remove_all(workDir_);
}

bool NetnsLab::Build(const std::string& clientMac, std::string& error) {
  for (const std::string& name : {clientNamespace_, serverNamespace_}) {
    if (!RunCommand({"ip", "netns", "add", name})) {
      error = "cannot create namespace " + name;
      return false;
    }
    // Recorded only after the add succeeded, so the destructor cleans up a half-built lab and
    // leaves alone a namespace this lab did not make.
    created_.push_back(name);
    RunCommand({"ip", "-n", name, "link", "set", "lo", "up"});
  }
  // The client end gets its index and MAC at creation and is left without an IPv4 address, which
  // each test or the DHCP client supplies.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "-n", clientNamespace_, "link", "add", clientInterface_, "index",
       std::to_string(kClientIndex), "address", clientMac, "type", "veth", "peer", "name",
       serverInterface_, "netns", serverNamespace_},
      {"ip", "-n", clientNamespace_, "link", "set", clientInterface_, "up"},
      {"ip", "-n", serverNamespace_, "addr", "add", "10.77.0.1/24", "dev", serverInterface_},
      {"ip", "-n", serverNamespace_, "link", "set", serverInterface_, "up"},
  };
  return RunSteps(steps, error);
}

bool NetnsLab::AddNeighbours(const std::string& clientMac, unsigned wiredMetric,
                             std::string& error) {
  // The wired address and link come before the default route, since the kernel refuses a gateway
  // it cannot reach. The bridge gets index 30, below the client end's 40, and the same MAC, so a
  // lookup by MAC that takes the first hit finds the wrong device.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "-n", clientNamespace_, "link", "add", wiredInterface_, "type", "veth", "peer", "name",
       wiredPeer_, "netns", serverNamespace_},
      {"ip", "-n", clientNamespace_, "addr", "add", "10.78.0.10/24", "dev", wiredInterface_},
      {"ip", "-n", clientNamespace_, "link", "set", wiredInterface_, "up"},
      {"ip", "-n", serverNamespace_, "addr", "add", "10.78.0.1/24", "dev", wiredPeer_},
      {"ip", "-n", serverNamespace_, "link", "set", wiredPeer_, "up"},
      {"ip", "-n", clientNamespace_, "route", "add", "default", "via", "10.78.0.1", "dev",
       wiredInterface_, "metric", std::to_string(wiredMetric)},
      {"ip", "-n", clientNamespace_, "link", "add", bridgeInterface_, "index",
       std::to_string(kClientIndex - 10), "address", clientMac, "type", "bridge"},
      {"ip", "-n", clientNamespace_, "addr", "add", "10.79.0.1/24", "dev", bridgeInterface_},
      {"ip", "-n", clientNamespace_, "link", "set", bridgeInterface_, "up"},
  };
  return RunSteps(steps, error);
}

namespace {

// iproute2 names a veth's peer namespace by looking through every named namespace; one that
// another test removes at that moment makes it print this line, which says nothing of the
// interface asked about.
std::string WithoutPeerLookupRace(const std::string& output) {
  // RunCommand captures error output together with normal output, so this line would otherwise
  // land in the compared text.
  static constexpr std::string_view kRace = "Error: Peer netns reference is invalid.\n";
  std::string kept = output;
  for (std::size_t at = kept.find(kRace); at != std::string::npos; at = kept.find(kRace)) {
    kept.erase(at, kRace.size());
  }
  return kept;
}

}  // namespace

std::string NetnsLab::InterfaceState(const std::string& name) const {
  std::string addresses;
  std::string routes;
  // Results are not checked: if a query fails, ip's message becomes part of the state and shows up
  // as a difference. The table all option below also covers routes outside the main table.
  ClientIp({"-4", "addr", "show", "dev", name}, &addresses);
  ClientIp({"-4", "route", "show", "table", "all", "dev", name}, &routes);
  return WithoutPeerLookupRace(addresses + routes);
}

void NetnsLab::StopDhcpClient() const {
  // Unlike ClientIp, this names no namespace, so it runs in the one the calling thread is in.
  RunCommand({"dhcpcd", "--ipv4only", "--exit", clientInterface_});
}

std::vector<std::string> NetnsLab::DhcpClientProcesses(int settleMs) const {
  // A client told to exit may need a moment, so the scan repeats every 50 ms until nothing is
  // found or the time is up; it runs at least once.
  const auto deadline = Clock::now() + std::chrono::milliseconds(settleMs);
  for (;;) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream file(entry.path() / "cmdline", std::ios::binary);
      std::string commandLine((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      // The kernel separates arguments with zero bytes; as spaces they suit NamesWord. Entries
      // that are no process, or have just ended, read as empty and do not match.
      std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
      if (commandLine.find("dhcpcd") != std::string::npos &&
          NamesWord(commandLine, clientInterface_)) {
        found.push_back(entry.path().filename().string() + ": " + commandLine);
      }
    }
    if (found.empty() || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool NetnsLab::ClientIp(const std::vector<std::string>& arguments, std::string* output) const {
  std::vector<std::string> argv = {"ip", "-n", clientNamespace_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, output);
}

bool NetnsLab::StartDhcpServer(std::string& error) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/ipsetup-lab-XXXXXX";
  if (!mkdtemp(pattern)) {
    error = "cannot make a work directory";
    return false;
  }
  workDir_ = pattern;
  const std::string log = workDir_ + "/dnsmasq.log";
  // Staying in the foreground keeps the stored pid valid for StopDhcpServer. The leased range .50
  // to .99 leaves out the server's .1 and the fixed addresses the tests use.
  dnsmasq_ =
      Spawn({"ip", "netns", "exec", serverNamespace_, "dnsmasq", "--keep-in-foreground",
             "--conf-file=/dev/null", "--port=0", "--no-resolv", "--no-hosts",
             "--pid-file=", "--bind-interfaces", "--interface=" + serverInterface_,
             "--dhcp-range=10.77.0.50,10.77.0.99,255.255.255.0,1h",
             "--dhcp-option=option:router,10.77.0.1", "--dhcp-leasefile=" + workDir_ + "/leases",
             "--log-dhcp", "--log-facility=" + log},
            -1);
  if (dnsmasq_ < 0) {
    error = "cannot start dnsmasq";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // Success waits for the log line about the range, so that a client does not ask before the
    // server is ready. If dnsmasq quits at once, that shows up here as the five seconds running
    // out.
    if (FileContains(log, "DHCP, IP range")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "dnsmasq did not start serving";
  return false;
}

void NetnsLab::StopDhcpServer() {
  if (dnsmasq_ < 0) return;
  kill(dnsmasq_, SIGTERM);
  int status = 0;
  Reap(dnsmasq_, 3000, status);
  // Resetting makes a second call do nothing, so the destructor cannot signal a process that has
  // since been given the same id.
  dnsmasq_ = -1;
}

NamespaceEntry::~NamespaceEntry() {
  if (original_ < 0) return;
  // setns acts on the calling thread, so this object has to be destroyed on the thread that called
  // Enter.
  setns(original_, CLONE_NEWNET);
  close(original_);
}

bool NamespaceEntry::Enter(const std::string& name, std::string& error) {
  // The way back is opened before the switch, and through thread-self, because self would give the
  // main thread's namespace.
  original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = original_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (!entered) error = std::string("cannot enter namespace ") + name + ": " + std::strerror(errno);
  if (target >= 0) close(target);
  return entered;
}

}  // namespace showcast::iplinux::testing_lab
