// showcast-air: a world file's radio networks, PC and gateways as network namespaces, with the
// PC's wireless links following its card's association.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/atomic_file.h"
#include "sim/air/air_keeper.h"
#include "sim/air/air_layout.h"
#include "sim/air/air_network.h"
#include "sim/air/system_commands.h"
#include "sim/world_file.h"

namespace {

using namespace showcast::sim;
using namespace showcast::sim::air;
namespace fs = std::filesystem;

// Starts every message Fail prints, so its lines can be told apart from those of a command run
// through exec.
constexpr const char* kProgram = "showcast-air: ";

// Filled by CLI11 and shared by all the subcommands. `world` is set just for up and keep; status
// and exec learn the path from the state folder, so they need no more than the prefix or the
// folder that up was given.
struct Options {
  std::string world;
  std::string prefix = "sca";
  std::string stateDir;
  std::string gatewayBinary = SHOWCAST_AIR_GATEWAY_BINARY;
  std::vector<std::string> command;
};

std::string StateDir(const Options& options) {
  return options.stateDir.empty() ? "/run/showcast-air/" + options.prefix : options.stateDir;
}

// A missing file reads as an empty string, and callers count on that: no keeper.pid means no
// keeper to stop, no world file means no air world is up, and an absent keeper.log means the
// keeper has not reported yet. Trailing newlines go because WriteText adds one.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  while (!content.empty() && content.back() == '\n') content.pop_back();
  return content;
}

// The state folder's own files: replaced whole, and never through a link planted there.
bool WriteText(const std::string& path, const std::string& text) {
  std::string error;
  return showcast::platform::ReplaceFileAtomically(path, text + "\n", {}, error);
}

// Returns the exit status 1, so that a command can print its reason and end in one return
// statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s%s\n", kProgram, message.c_str());
  return 1;
}

// Reads the file afresh on each call, so that a caller sees what was written to it since the last
// one. On failure the reason in `error` begins with the world's path.
std::optional<AirLayout> LoadLayout(const std::string& worldPath, const std::string& prefix,
                                    std::string& error) {
  std::ifstream in(worldPath);
  if (!in) {
    error = worldPath + ": cannot be read";
    return std::nullopt;
  }
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, checked
  // next, instead of a throw.
  const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded()) {
    error = worldPath + ": not JSON";
    return std::nullopt;
  }
  auto layout = LayoutFromWorld(document, prefix, error);
  if (!layout) error = worldPath + ": " + error;
  return layout;
}

void StopKeeper(const std::string& stateDir) {
  const std::string pid = ReadText(stateDir + "/keeper.pid");
  if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) {
    StopProcess(static_cast<pid_t>(std::stol(pid)));
  }
}

// The keeper is stopped by itself because it runs outside the namespaces, where TearDown does not
// look for processes. The state folder goes after that, as keeper.pid is in it. With nothing up,
// each step finds nothing to do and the result is 0.
int Down(const Options& options) {
  const std::string stateDir = StateDir(options);
  StopKeeper(stateDir);
  TearDown(options.prefix);
  std::error_code ignored;
  fs::remove_all(stateDir, ignored);
  // TearDown reports no result, so success is judged by whether a namespace with the prefix is
  // still listed.
  const auto left = NamespacesWithPrefix(options.prefix);
  if (!left.empty()) return Fail("could not remove the namespace " + left.front());
  return 0;
}

int Up(const Options& options) {
  if (geteuid() != 0) return Fail("needs root: it makes network namespaces");
  // The path is stored and handed to the keeper and the gateway emulators, and later commands may
  // run from another folder, so a relative one would not do.
  const std::string worldPath = fs::absolute(options.world).string();
  std::string error;
  auto layout = LoadLayout(worldPath, options.prefix, error);
  if (!layout) return Fail(error);
  // The gateways' own networks must be on the PC's air for its card to find them.
  if (!WorldFile(worldPath).Update([&](World& world) { return AddGatewayNetworks(*layout, world); },
                                   error)) {
    return Fail(error);
  }
  // The update above may have added networks to the file, so the layout is built again from what
  // the file holds now.
  layout = LoadLayout(worldPath, options.prefix, error);
  if (!layout) return Fail(error);
  const std::string stateDir = StateDir(options);
  // Clears an earlier air world with this prefix. It also deletes the state folder, so it has to
  // come before the folder is made.
  Down(options);
  std::error_code made;
  fs::create_directories(stateDir, made);
  if (made) return Fail("cannot make " + stateDir + ": " + made.message());
  const AirPaths paths{stateDir, worldPath, options.gatewayBinary};
  if (!BringUp(*layout, paths, error)) {
    Down(options);
    return Fail(error);
  }
  // Status and Exec find the world file through this note, and take its absence to mean that
  // nothing is up.
  WriteText(stateDir + "/world", worldPath);
  const std::string keeperLog = stateDir + "/keeper.log";
  // Runs this same program again as the hidden keep command, with its output going to the log that
  // is polled below.
  const pid_t keeper = StartBackground(
      {"/proc/self/exe", "keep", worldPath, "--prefix", options.prefix, "--state-dir", stateDir},
      keeperLog, error);
  if (keeper < 0) {
    Down(options);
    return Fail(error);
  }
  // Written before the wait, because Down finds the keeper through this file if the wait runs out
  // of time.
  WriteText(stateDir + "/keeper.pid", std::to_string(keeper));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The keeper counts as started once its log holds "keeping ". The log is read every 20 ms for at
  // most 5 seconds, so up does not return while the links are still unattended.
  while (ReadText(keeperLog).find("keeping ") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Down(options);
      return Fail("the link keeper did not start; see " + keeperLog);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fputs(StatusText(*layout, paths).c_str(), stdout);
  return 0;
}

// Stays in the foreground for as long as Keeper::Run does and passes its result on as the exit
// status; up is what puts it in the background.
int Keep(const Options& options) {
  std::string error;
  auto layout = LoadLayout(options.world, options.prefix, error);
  if (!layout) return Fail(error);
  return Keeper(std::move(*layout), options.world).Run();
}

int Status(const Options& options) {
  const std::string stateDir = StateDir(options);
  const std::string worldPath = ReadText(stateDir + "/world");
  if (worldPath.empty()) return Fail("no air world is up with the prefix " + options.prefix);
  std::string error;
  auto layout = LoadLayout(worldPath, options.prefix, error);
  if (!layout) return Fail(error);
  std::fputs(StatusText(*layout, {stateDir, worldPath, options.gatewayBinary}).c_str(), stdout);
  const std::string pid = ReadText(stateDir + "/keeper.pid");
  // Signal 0 delivers nothing and only asks whether the process can be signalled. The answer is
  // also the exit status, so a script can test for a running keeper.
  const bool keeping = !pid.empty() && kill(static_cast<pid_t>(std::stol(pid)), 0) == 0;
  std::printf("link keeper: %s\n", keeping ? ("running, process " + pid).c_str() : "not running");
  return keeping ? 0 : 1;
}

// Enters the PC's namespace as `ip netns exec` does, and beyond it gives the DHCP client folders
// of the air world's own: dhcpcd keeps its pid files, control sockets and leases per interface
// name, and the host's or another air world's interface of the same name must not meet them.
int EnterPc(const Options& options, const std::string& stateDir) {
  // With the default prefix this is sca-pc, opened under /run/netns, where `ip netns add` leaves a
  // handle for each namespace.
  const std::string netns = options.prefix + "-pc";
  const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
    return Fail("cannot enter " + netns + ": " + std::strerror(errno));
  }
  close(fd);
  // Making the whole mount tree private keeps the /sys and dhcpcd mounts below from spreading to
  // the host, so this must come before them.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Fail(std::string("cannot make a mount namespace: ") + std::strerror(errno));
  }
  // The interfaces under /sys/class/net must be this namespace's.
  umount2("/sys", MNT_DETACH);
  // A sysfs mount shows the interfaces of the network namespace its mounter is in, so this works
  // only after setns.
  if (mount(netns.c_str(), "/sys", "sysfs", 0, nullptr) != 0) {
    return Fail(std::string("cannot mount /sys: ") + std::strerror(errno));
  }
  // The folders lie in the state folder, for instance /run/showcast-air/sca/pc/run-dhcpcd. Each
  // exec makes its own mount namespace but binds the same folders, so leases and pid files carry
  // over from one exec to the next until Down removes them.
  for (const auto& [inside, own] :
       {std::pair<std::string, std::string>{"/run/dhcpcd", "/pc/run-dhcpcd"},
        {"/var/lib/dhcpcd", "/pc/lib-dhcpcd"}}) {
    // Errors in making the folders are not checked here, since the bind mount fails and is
    // reported if either folder is missing.
    std::error_code ignored;
    fs::create_directories(stateDir + own, ignored);
    fs::create_directories(inside, ignored);
    if (mount((stateDir + own).c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return Fail("cannot give the PC its own " + inside + ": " + std::strerror(errno));
    }
  }
  return 0;
}

int Exec(const Options& options) {
  const std::string stateDir = StateDir(options);
  const std::string worldPath = ReadText(stateDir + "/world");
  if (worldPath.empty()) return Fail("no air world is up with the prefix " + options.prefix);
  // From here on the process is in the PC's namespace and stays there; the world path had to be
  // read first to know that an air world is up.
  if (const int failed = EnterPc(options, stateDir); failed != 0) return failed;
  // The card libraries read the world; addresses, DHCP, pings and broadcasts are the kernel's,
  // on whatever network the card's link sits on.
  setenv("SHOWCAST_WORLD", worldPath.c_str(), 1);
  setenv("SHOWCAST_IP", "linux", 1);
  std::vector<std::string> argv = options.command;
  // execvp wants a null-terminated array of writable strings. The pointers lead into `argv`, which
  // must not change after they are taken.
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  execvp(pointers[0], pointers.data());
  // Reached only when execvp failed: on success the command has replaced this process, and its
  // exit status becomes that of exec.
  return Fail("cannot run " + argv[0] + ": " + std::strerror(errno));
}

}  // namespace

// The throws the analysis sees below are nlohmann::json's, which a parse with exceptions off never
// raises.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  CLI::App app{"A world file's radio networks, PC and gateways as network namespaces (root)."};
  app.require_subcommand(1);
  Options options;
  // Binds the same two fields for each subcommand, so the prefix and folder mean the same
  // everywhere.
  const auto common = [&options](CLI::App* command) {
    command->add_option("--prefix", options.prefix, "start of the namespaces' names")
        ->capture_default_str();
    command->add_option("--state-dir", options.stateDir,
                        "where leases, logs and the keeper's process id go; default "
                        "/run/showcast-air/PREFIX");
  };
  CLI::App* up =
      app.add_subcommand("up", "Make the air world of WORLD and keep its links in step.");
  up->add_option("world", options.world, "the world file")->required()->check(CLI::ExistingFile);
  up->add_option("--gateway-binary", options.gatewayBinary, "the gateway emulator to run")
      ->capture_default_str();
  common(up);
  CLI::App* down = app.add_subcommand("down", "Remove everything the air world made.");
  common(down);
  CLI::App* status = app.add_subcommand(
      "status", "Which network each adapter and gateway is on, addresses, leases.");
  common(status);
  CLI::App* exec =
      app.add_subcommand("exec", "Run a command in the PC's namespace: exec -- CMD...");
  exec->add_option("command", options.command, "the command and its arguments")->required();
  common(exec);
  CLI::App* keep = app.add_subcommand("keep", "Keep the links in step with WORLD (run by up).");
  keep->add_option("world", options.world, "the world file")->required();
  common(keep);
  // An empty group name hides the command from the help text.
  keep->group("");
  // Returns from main by itself after a usage error or a request for help.
  CLI11_PARSE(app, argc, argv);
  if (up->parsed()) return Up(options);
  if (down->parsed()) return Down(options);
  if (status->parsed()) return Status(options);
  if (exec->parsed()) return Exec(options);
  // Exactly one subcommand is required, so when the four above were not parsed it was keep.
  return Keep(options);
}
