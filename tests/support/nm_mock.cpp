/*
 * Runs a private dbus-daemon and a mock NetworkManager as child processes and steers the mock over
 * one GDBus connection. Construction goes in a fixed order: a temporary folder, the bus, whose
 * printed address serves both connection_ and the mock's environment, then the mock, which counts
 * as started once it owns NetworkManager's bus name. A step that fails leaves its reason in
 * error_, which ok() reads, and the steps after it are skipped. The knobs pack their arguments
 * into a GVariant and go through Call, which turns a D-Bus error into a test failure. The queries
 * parse a fresh JSON snapshot from State each time, so their results do not follow later changes.
 */
#include "tests/support/nm_mock.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace showcast::testing {
namespace {

constexpr const char* kNmName = "org.freedesktop.NetworkManager";
constexpr const char* kMockPath = "/org/freedesktop";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
// Bounds the wait for the bus and the wait for the mock separately, not the constructor as a
// whole.
constexpr auto kStartBound = std::chrono::seconds(15);
// In milliseconds. A knob or query held up by a SetDelay longer than this fails its test with a
// timeout.
constexpr int kCallTimeoutMs = 10'000;

// Forks and runs `arguments` with its standard output to `outFd` (or the log) and standard
// error to the log. Everything the child needs is made before the fork: the test's process has
// GDBus threads, so the child calls nothing but dup2 and exec.
pid_t Spawn(const std::vector<std::string>& arguments, int outFd, const std::string& logPath,
            const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> environment = extraEnvironment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    // The name keeps its '=', so only a whole name matches: "PATH=" is not a prefix of "PATHS=x".
    // An inherited variable that an extra one overrides is left out, so the child does not see two
    // values for it.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced |= extra.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // These pointers reach into the strings of `environment`, so it must be complete by now: another
  // push_back could move the strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || devNull < 0) {
    if (log >= 0) close(log);
    if (devNull >= 0) close(devNull);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // A test that crashes takes the bus and the mock with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The copies dup2 makes do not carry close-on-exec, so the child keeps these three descriptors
    // while the originals close at execve.
    dup2(devNull, STDIN_FILENO);
    dup2(outFd >= 0 ? outFd : log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers that the
    // child copied from the test's process.
    _exit(127);
  }
  // The parent needs neither descriptor, whether or not the fork worked; `outFd` stays the
  // caller's to close.
  close(log);
  close(devNull);
  return pid;
}

// SIGTERM, then SIGKILL when it has not ended within a second.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // 100 waits of 10 ms make up the second. Each waitpid also reaps the child if it has ended.
  for (int wait = 0; wait < 100; ++wait) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // Forgetting the pid makes a second Stop do nothing, as when the destructor follows
      // StopNetworkManager, and keeps a signal from reaching a process that got the same number
      // later.
      pid = -1;
      return;
    }
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// True also for a pid that never started. A child found ended is reaped here, so the caller must
// then set its pid to -1 and not signal it again.
bool Exited(pid_t pid) {
  return pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid;
}

// An SSID may hold bytes that are not valid UTF-8, which a D-Bus string cannot carry, so it
// travels as an array of bytes. The result is a floating reference that the enclosing
// g_variant_new takes over through "@ay".
GVariant* Bytes(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// Access points and connections differ only in their word for WPA2: "wpa2" for the first,
// "wpa-psk" for the second.
const char* SecurityName(MockSecurity security, bool forConnection) {
  switch (security) {
    case MockSecurity::kOpen:
      return "open";
    case MockSecurity::kWep:
      return "wep";
    case MockSecurity::kWpa2:
      return forConnection ? "wpa-psk" : "wpa2";
  }
  return "open";
}

// The JSON state gives an SSID as a list of byte values: [75, 82, 86] becomes "KRV".
std::string SsidText(const nlohmann::json& bytes) {
  std::string ssid;
  for (const auto& byte : bytes) ssid.push_back(static_cast<char>(byte.get<int>()));
  return ssid;
}

}  // namespace

NmMock::NmMock() {
  // mkdtemp writes the real name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/showcast-nm-mock-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    error_ = "cannot make a temporary folder";
    return;
  }
  folder_ = folder;
  if (StartBus()) StartMock();
}

NmMock::~NmMock() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // The mock is a client of the bus, so it is stopped before the bus is.
  Stop(mockPid_);
  Stop(busPid_);
  // Without a call to UseForThisProcess the environment was not touched and stays as it is. With
  // one, an empty savedAddress_ means the variable was unset before, so it is unset again.
  if (addressSet_) {
    if (savedAddress_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  if (!folder_.empty()) {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool NmMock::StartBus() {
  const std::string config = folder_ + "/bus.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon reads it.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration"
         " 1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
         "busconfig.dtd\">\n"
         "<busconfig>\n  <type>system</type>\n"
         "  <listen>unix:path="
      << folder_
      << "/bus</listen>\n  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
         "    <allow send_destination=\"*\"/>\n"
         "    <allow receive_sender=\"*\"/>\n"
         "  </policy>\n</busconfig>\n";
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    return false;
  }
  busPid_ =
      Spawn({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=1"},
            pipeFds[1], folder_ + "/bus.log", {});
  // With the parent's write end closed, a daemon that dies brings end of file to the read below,
  // which ends the wait early.
  close(pipeFds[1]);
  std::string line;
  const auto end = std::chrono::steady_clock::now() + kStartBound;
  // The address may arrive in pieces, so chunks are gathered until a newline. Each poll lasts at
  // most 100 ms, so that the deadline is checked again.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd waiting{pipeFds[0], POLLIN, 0};
    if (poll(&waiting, 1, 100) != 1) continue;
    char chunk[512];
    const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    line.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  if (line.find('\n') == std::string::npos) {
    error_ = "the private dbus-daemon gave no address" + OutputTail();
    return false;
  }
  address_ = line.substr(0, line.find('\n'));
  GError* error = nullptr;
  // GDBus opens a plain peer connection unless told that a message bus is at the other end; the
  // second flag makes it register there and get a unique name.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    error_ = std::string("cannot reach the private bus: ") + error->message;
    g_error_free(error);
    return false;
  }
  return true;
}

bool NmMock::StartMock() {
  // `--system` makes dbusmock use the system bus, which the variable set here points at the
  // private one. Only the child's environment gets it.
  mockPid_ = Spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", NM_MOCK_SCRIPT},
                   -1, folder_ + "/mock.log", {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
  const auto end = std::chrono::steady_clock::now() + kStartBound;
  while (std::chrono::steady_clock::now() < end) {
    // No GError is asked for: a failed call just counts as "not owned yet" and is tried again
    // until the deadline.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kNmName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return true;
    if (Exited(mockPid_)) {
      // Exited has reaped the child, so the destructor must not signal this pid.
      mockPid_ = -1;
      error_ = "the mock NetworkManager ended at start" + OutputTail();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "the mock NetworkManager did not take its name in time" + OutputTail();
  return false;
}

std::string NmMock::OutputTail() const {
  std::string tail;
  for (const char* name : {"/bus.log", "/mock.log"}) {
    std::ifstream file(folder_ + name);
    std::stringstream text;
    text << file.rdbuf();
    std::string all = text.str();
    // Keeps the end, where the reason for a failure usually is: of 3000 bytes, the last 2000.
    if (all.size() > 2000) all = all.substr(all.size() - 2000);
    if (!all.empty()) tail += std::string("\n") + name + ":\n" + all;
  }
  return tail;
}

void NmMock::UseForThisProcess() {
  // Only the first call saves the old value; a second would save the private bus's own address and
  // the destructor would restore that.
  if (!addressSet_) {
    const char* previous = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (previous != nullptr) savedAddress_ = previous;
    addressSet_ = true;
  }
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

GVariant* NmMock::Call(const char* method, GVariant* parameters, const char* replyType) {
  if (connection_ == nullptr) {
    // Call takes over floating `parameters` on both paths. The D-Bus call below consumes them;
    // here nothing does, so the reference is sunk and dropped to free them.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    ADD_FAILURE() << "the mock NetworkManager is not running: " << error_;
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, kNmName, kMockPath, kMockInterface, method, parameters,
      G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << "mock NetworkManager " << method << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

std::string NmMock::PathCall(const char* method, GVariant* parameters) {
  GVariant* reply = Call(method, parameters, "(s)");
  if (reply == nullptr) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&s)", &path);
  // "&s" lends a pointer into `reply`, so the text is copied before the reply is released.
  std::string result = path;
  g_variant_unref(reply);
  return result;
}

std::string NmMock::AddWifiDevice(const std::string& interface, const std::string& mac,
                                  bool managed) {
  return PathCall("AddTestWifiDevice",
                  g_variant_new("(ssb)", interface.c_str(), mac.c_str(), managed));
}

// The format must match the arguments in order and type, as the compiler cannot check them: "@ay"
// takes the ready-made GVariant from Bytes, "y" the strength, "u" the frequency and "b" the ad hoc
// flag.
std::string NmMock::AddAccessPoint(const std::string& devicePath, const MockAccessPoint& ap) {
  return PathCall("AddTestAccessPoint",
                  g_variant_new("(s@aysyusb)", devicePath.c_str(), Bytes(ap.ssid), ap.bssid.c_str(),
                                ap.strengthPercent, ap.frequencyMhz,
                                SecurityName(ap.security, false), ap.adhoc));
}

std::string NmMock::AddConnection(const MockSavedConnection& connection) {
  return PathCall("AddTestConnection",
                  g_variant_new("(ss@ayssb)", connection.uuid.c_str(), connection.id.c_str(),
                                Bytes(connection.ssid), SecurityName(connection.security, true),
                                connection.secret.c_str(), connection.adhoc));
}

void NmMock::SetDhcpLease(const std::string& ssid, const MockLease& lease) {
  GVariant* reply = Call("SetTestDhcpLease",
                         g_variant_new("(@aysuss)", Bytes(ssid), lease.address.c_str(),
                                       lease.prefix, lease.gateway.c_str(), lease.server.c_str()),
                         "()");
  // Even an empty "()" answer is a GVariant that the caller owns.
  if (reply != nullptr) g_variant_unref(reply);
}

void NmMock::SetWireless(bool enabled, bool hardwareEnabled) {
  GVariant* reply = Call("SetTestWireless", g_variant_new("(bb)", enabled, hardwareEnabled), "()");
  if (reply != nullptr) g_variant_unref(reply);
}

void NmMock::RefuseChanges(bool refuse) {
  GVariant* reply = Call("SetTestRefuseChanges", g_variant_new("(b)", refuse), "()");
  if (reply != nullptr) g_variant_unref(reply);
}

void NmMock::SetDelay(const std::string& method, double seconds) {
  GVariant* reply = Call("SetTestDelay", g_variant_new("(sd)", method.c_str(), seconds), "()");
  if (reply != nullptr) g_variant_unref(reply);
}

void NmMock::StopNetworkManager() {
  Stop(mockPid_);
}

std::string NmMock::State() {
  GVariant* reply = Call("GetTestState", nullptr, "(s)");
  // Call has already failed the test. An empty object still parses, so Connections gives an empty
  // list, and Device and ConnectionByUuid give nullopt.
  if (reply == nullptr) return "{}";
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  std::string result = text;
  g_variant_unref(reply);
  return result;
}

std::vector<MockConnection> NmMock::Connections() {
  const nlohmann::json state = nlohmann::json::parse(State());
  std::vector<MockConnection> connections;
  for (const auto& item : state.value("connections", nlohmann::json::array())) {
    MockConnection connection;
    // at() throws when a key is missing, so a state that lacks one of these fields does not pass
    // for a default value.
    connection.path = item.at("path");
    connection.uuid = item.at("uuid");
    connection.id = item.at("id");
    connection.ssid = SsidText(item.at("ssid"));
    connection.mode = item.at("mode");
    connection.channel = item.at("channel");
    connection.band = item.at("band");
    connection.autoconnect = item.at("autoconnect");
    connection.isVolatile = item.at("volatile");
    connection.keyMgmt = item.at("keyMgmt");
    connection.wepKey = item.at("wepKey");
    connection.wepKeyIndex = item.at("wepKeyIndex");
    connection.wepKeyType = item.at("wepKeyType");
    connection.ipv4Method = item.at("ipv4").value("method", "");
    connections.push_back(connection);
  }
  return connections;
}

std::optional<MockConnection> NmMock::ConnectionByUuid(const std::string& uuid) {
  for (const MockConnection& connection : Connections()) {
    if (connection.uuid == uuid) return connection;
  }
  return std::nullopt;
}

// nullopt stands both for a path the mock does not list and for a state that could not be fetched;
// the second also fails the test.
std::optional<MockDeviceState> NmMock::Device(const std::string& path) {
  const nlohmann::json state = nlohmann::json::parse(State());
  for (const auto& item : state.value("devices", nlohmann::json::array())) {
    if (item.at("path") != path) continue;
    MockDeviceState device;
    device.interface = item.at("interface");
    device.state = item.at("state");
    device.activeUuid = item.at("activeUuid");
    device.appliedMethod = item.at("appliedMethod");
    for (const auto& address : item.at("appliedAddresses")) {
      device.appliedAddresses.emplace_back(address.at(0), address.at(1));
    }
    device.appliedGateway = item.at("appliedGateway");
    return device;
  }
  return std::nullopt;
}

}  // namespace showcast::testing
