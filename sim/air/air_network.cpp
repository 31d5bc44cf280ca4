/*
 * Builds, changes, describes and removes a layout's namespaces by running the `ip` tool, dnsmasq
 * and the gateway emulator as child processes. BringUp clears what is left under the prefix, then
 * makes the namespaces, the networks, the gateways and the PC links, in an order where later steps
 * find the bridges and namespaces they attach to. Servers are waited for, so success means that
 * they reported ready. Nothing is remembered between calls: TearDown goes by namespace names,
 * while CurrentBridge and StatusText ask the system and read the lease files.
 */
#include "sim/air/air_network.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/air/system_commands.h"

namespace showcast::sim::air {
namespace {

using Clock = std::chrono::steady_clock;

// How long a gateway emulator is given to bind its sockets.
constexpr int kGatewayStartMs = 5000;

std::string ColonMac(const MacAddress& mac) {
  // Six pairs of digits and five colons make 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

// For 24 the ones are shifted left by 8, giving 0xffffff00, which is 255.255.255.0. Length 0 is
// handled apart because shifting a 32-bit value by 32 is undefined.
std::string MaskText(int prefixLength) {
  return AddressText(prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixLength));
}

// Runs `ip` with the arguments; false with the command and its output in `error`.
bool Ip(const std::vector<std::string>& arguments, std::string& error) {
  // The arguments go as a list, one element each, and are joined with spaces only for the error
  // text, such as "ip netns add sca-pc: " and the tool's output. `error` is left alone on success,
  // so calls can be chained with && and the first failure's reason stays.
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const CommandResult result = RunCommand(argv);
  if (result.ok) return true;
  std::string line;
  for (const std::string& part : argv) line += (line.empty() ? "" : " ") + part;
  error = line + ": " + result.output;
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return false;
}

// A file that does not exist yet counts as not containing the text, which lets a caller poll a log
// before its writer has created it.
bool FileContains(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str().find(text) != std::string::npos;
}

// A DHCP server on one interface of a namespace; waits until it serves.
bool StartDhcpServer(const std::string& netns, const std::string& interface, const Subnet& subnet,
                     const std::string& stateDir, std::string& error) {
  // Every gateway's interface has the same name, so the namespace is what keeps their files apart.
  // StatusText puts the lease file's name together from the same parts; change both together.
  const std::string log = stateDir + "/dnsmasq-" + netns + "-" + interface + ".log";
  // The empty configuration and the options against hosts and resolver files keep the machine's
  // own settings out, and port 0 turns DNS off, leaving DHCP alone. Binding to the one interface
  // keeps the server to this network. It stays in the foreground so that the process started here
  // remains the server.
  const std::vector<std::string> argv = {
      "ip",
      "netns",
      "exec",
      netns,
      "dnsmasq",
      "--keep-in-foreground",
      "--conf-file=/dev/null",
      "--port=0",
      "--no-resolv",
      "--no-hosts",
      "--pid-file=",
      "--bind-interfaces",
      "--interface=" + interface,
      "--dhcp-range=" + AddressText(subnet.dhcpFrom) + "," + AddressText(subnet.dhcpTo) + "," +
          MaskText(subnet.prefixLength) + ",1h",
      "--dhcp-option=option:router," + AddressText(subnet.router),
      "--dhcp-leasefile=" + stateDir + "/leases-" + netns + "-" + interface,
      "--log-dhcp",
      "--log-facility=" + log};
  if (StartBackground(argv, stateDir + "/dnsmasq-" + netns + "-" + interface + ".out", error) < 0) {
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // dnsmasq logs this text when it has set up its address range. The log must not hold the line
  // from an earlier run, which Up ensures by deleting the state folder first. After a timeout the
  // process is left to BringUp, whose TearDown ends what runs in the namespaces.
  while (Clock::now() < deadline) {
    if (FileContains(log, "DHCP, IP range")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "dnsmasq on " + interface + " in " + netns + " did not start serving; see " + log;
  return false;
}

bool MakeBridge(const AirLayout& layout, const std::string& bridge, std::string& error) {
  return Ip({"-n", layout.airNetns, "link", "add", bridge, "type", "bridge"}, error) &&
         Ip({"-n", layout.airNetns, "link", "set", bridge, "up"}, error);
}

bool MakeNamespace(const std::string& netns, std::string& error) {
  // A new namespace starts with its loopback interface down, and programs inside could not reach
  // their own addresses without it.
  return Ip({"netns", "add", netns}, error) && Ip({"-n", netns, "link", "set", "lo", "up"}, error);
}

// Three cases: without a subnet the network is a bare bridge; with one, the bridge itself carries
// the router's address; and a DHCP server is added unless dhcpFrom is 0. The address comes before
// the server, which needs one on its interface that matches the range.
bool BringUpLan(const AirLayout& layout, const RadioLan& lan, const AirPaths& paths,
                std::string& error) {
  if (!MakeBridge(layout, lan.bridge, error)) return false;
  if (!lan.subnet) return true;
  const Subnet& subnet = *lan.subnet;
  if (!Ip({"-n", layout.airNetns, "addr", "add",
           AddressText(subnet.router) + "/" + std::to_string(subnet.prefixLength), "dev",
           lan.bridge},
          error)) {
    return false;
  }
  return subnet.dhcpFrom == 0 ||
         StartDhcpServer(layout.airNetns, lan.bridge, subnet, paths.stateDir, error);
}

bool BringUpGateway(const AirLayout& layout, const Gateway& gateway, const AirPaths& paths,
                    std::string& error) {
  // The name can be the same for all gateways because each has a namespace of its own. StatusText
  // uses it as well, for the addresses and the lease files.
  const std::string inside = "gw0";
  // The chain stops at the first step that fails. The veth's far end is created directly in the
  // gateway's namespace, gets its MAC before it comes up, and has its address before the DHCP
  // server starts on it. The air end begins on the gateway's own bridge, so a new gateway is on
  // its own network.
  if (!MakeNamespace(gateway.netns, error) || !MakeBridge(layout, gateway.bridge, error) ||
      !Ip({"-n", layout.airNetns, "link", "add", gateway.airEnd, "type", "veth", "peer", "name",
           inside, "netns", gateway.netns},
          error) ||
      !Ip({"-n", gateway.netns, "link", "set", inside, "address", ColonMac(gateway.mac)}, error) ||
      !Ip({"-n", gateway.netns, "addr", "add",
           AddressText(gateway.subnet.router) + "/" + std::to_string(gateway.subnet.prefixLength),
           "dev", inside},
          error) ||
      !Ip({"-n", gateway.netns, "link", "set", inside, "up"}, error) ||
      !Ip({"-n", layout.airNetns, "link", "set", gateway.airEnd, "master", gateway.bridge, "up"},
          error) ||
      !StartDhcpServer(gateway.netns, inside, gateway.subnet, paths.stateDir, error)) {
    return false;
  }
  // Widths 1280 and 1920 become "1280,1920".
  std::string modes;
  for (const int width : gateway.modes) modes += (modes.empty() ? "" : ",") + std::to_string(width);
  std::vector<std::string> argv = {"ip",
                                   "netns",
                                   "exec",
                                   gateway.netns,
                                   paths.gatewayBinary,
                                   "--name",
                                   gateway.name,
                                   "--mac",
                                   MacText(gateway.mac),
                                   "--modes",
                                   modes,
                                   "--png",
                                   paths.stateDir + "/" + gateway.netns + ".png",
                                   "--air-world",
                                   paths.worldPath,
                                   "--air-gateway",
                                   std::to_string(gateway.index),
                                   "--air-interface",
                                   inside};
  // Without a password the option is left out altogether instead of being passed with an empty
  // value.
  if (!gateway.password.empty()) {
    argv.push_back("--password");
    argv.push_back(gateway.password);
  }
  // Tells the emulator which descriptor to report on once it is ready; StartAwaitingReady waits
  // for that up to kGatewayStartMs and gives a negative result on failure.
  argv.push_back("--ready-fd");
  argv.push_back(std::to_string(kReadyFd));
  const std::string log = paths.stateDir + "/" + gateway.netns + ".log";
  std::string why;
  if (StartAwaitingReady(argv, log, kGatewayStartMs, why) >= 0) return true;
  error = "the gateway " + gateway.name + " in " + gateway.netns + " did not start (" + log +
          "): " + why;
  return false;
}

// The PC end is created in the PC's namespace under the adapter's name and given its MAC before it
// comes up. A wireless link gets no bridge and so starts without carrier. A wired one joins the
// wired bridge at once, which BringUp must have made by then.
bool BringUpPcLink(const AirLayout& layout, const PcLink& link, std::string& error) {
  if (!Ip({"-n", layout.airNetns, "link", "add", link.airEnd, "type", "veth", "peer", "name",
           link.name, "netns", layout.pcNetns},
          error) ||
      !Ip({"-n", layout.pcNetns, "link", "set", link.name, "address", ColonMac(link.mac)}, error) ||
      !Ip({"-n", layout.pcNetns, "link", "set", link.name, "up"}, error)) {
    return false;
  }
  return Attach(layout, link.airEnd, link.wireless ? std::string() : layout.wiredBridge, error);
}

}  // namespace

std::vector<std::string> NamespacesWithPrefix(const std::string& prefix) {
  std::vector<std::string> names;
  const CommandResult listed = RunCommand({"ip", "netns", "list"});
  std::istringstream lines(listed.output);
  std::string line;
  while (std::getline(lines, line)) {
    // `ip netns list` may add an id, as in "sca-pc (id: 0)", so the name ends at the first space,
    // or at the line's end if there is none.
    const std::string name = line.substr(0, line.find(' '));
    // Matches only at the start of the name, and with the hyphen, so the prefix sca does not pick
    // up scab-pc.
    if (name.rfind(prefix + "-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Processes are ended before the delete because a namespace lives on while a process is inside it,
// even after its name is gone, and then it could no longer be found by prefix. With no matching
// namespace this does nothing.
void TearDown(const std::string& prefix) {
  for (const std::string& netns : NamespacesWithPrefix(prefix)) {
    const CommandResult pids = RunCommand({"ip", "netns", "pids", netns});
    std::istringstream lines(pids.output);
    std::string pid;
    while (std::getline(lines, pid)) {
      if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) {
        StopProcess(static_cast<pid_t>(std::stol(pid)));
      }
    }
    RunCommand({"ip", "netns", "delete", netns});
  }
}

bool BringUp(const AirLayout& layout, const AirPaths& paths, std::string& error) {
  TearDown(layout.prefix);
  // A folder that is already there is fine. Only the last level is made here; Up has created the
  // whole path beforehand.
  mkdir(paths.stateDir.c_str(), 0700);
  bool ok = MakeNamespace(layout.airNetns, error) && MakeNamespace(layout.pcNetns, error);
  // Once `ok` is false, the && here and in the loops below skips the remaining work, so `error`
  // keeps the first failure's reason.
  for (const RadioLan& lan : layout.lans) ok = ok && BringUpLan(layout, lan, paths, error);
  const bool anyWired =
      std::ranges::any_of(layout.pcLinks, [](const PcLink& l) { return !l.wireless; });
  if (ok && anyWired) {
    // Reuses the radio network's path for the wired one: BringUpLan looks only at the bridge and
    // the subnet, so the blank BSSID and the made-up SSID have no effect.
    ok = BringUpLan(layout, RadioLan{{}, "wired", layout.wiredBridge, layout.wiredSubnet}, paths,
                    error);
  }
  for (const Gateway& gateway : layout.gateways) {
    ok = ok && BringUpGateway(layout, gateway, paths, error);
  }
  for (const PcLink& link : layout.pcLinks) ok = ok && BringUpPcLink(layout, link, error);
  if (!ok) TearDown(layout.prefix);
  return ok;
}

bool Attach(const AirLayout& layout, const std::string& airEnd, const std::string& bridge,
            std::string& error) {
  if (bridge.empty()) {
    // Also used on a link that is on no bridge yet, as BringUpPcLink does with a fresh wireless
    // one.
    return Ip({"-n", layout.airNetns, "link", "set", airEnd, "nomaster", "down"}, error);
  }
  return Ip({"-n", layout.airNetns, "link", "set", airEnd, "master", bridge, "up"}, error);
}

// In "... master br0 state UP" the search finds " master ", 8 characters long, and the name runs
// from there to the next space, giving br0. A link that does not exist gives the same empty result
// as one without a bridge.
std::string CurrentBridge(const AirLayout& layout, const std::string& airEnd) {
  const CommandResult shown =
      RunCommand({"ip", "-n", layout.airNetns, "-o", "link", "show", "dev", airEnd});
  const auto at = shown.output.find(" master ");
  if (!shown.ok || at == std::string::npos) return {};
  const auto start = at + 8;
  return shown.output.substr(start, shown.output.find(' ', start) - start);
}

std::string StatusText(const AirLayout& layout, const AirPaths& paths) {
  std::ostringstream out;
  const auto addresses = [](const std::string& netns, const std::string& interface) {
    const CommandResult shown =
        RunCommand({"ip", "-n", netns, "-o", "-4", "addr", "show", "dev", interface});
    std::string list;
    std::istringstream lines(shown.output);
    std::string line;
    while (std::getline(lines, line)) {
      const auto at = line.find(" inet ");
      if (at == std::string::npos) continue;
      const auto start = at + 6;
      list += (list.empty() ? "" : " ") + line.substr(start, line.find(' ', start) - start);
    }
    return list.empty() ? std::string("no address") : list;
  };
  out << "world " << paths.worldPath << "\n";
  for (const PcLink& link : layout.pcLinks) {
    const std::string bridge = CurrentBridge(layout, link.airEnd);
    out << "adapter " << link.name << " " << MacText(link.mac) << " "
        << (link.wireless ? "wireless" : "wired") << ": "
        << (bridge.empty() ? std::string("on no network") : "on " + bridge) << ", "
        << addresses(layout.pcNetns, link.name) << "\n";
  }
  for (const Gateway& gateway : layout.gateways) {
    const std::string bridge = CurrentBridge(layout, gateway.airEnd);
    out << "gateway " << gateway.name << " " << MacText(gateway.mac) << " (" << gateway.ssid
        << "): " << (bridge.empty() ? std::string("on no network") : "on " + bridge) << ", "
        << addresses(gateway.netns, "gw0") << "\n";
  }
  // The wired network and the gateways' own are not among `lans`, so they show up only through the
  // links above and the leases below.
  for (const RadioLan& lan : layout.lans) {
    out << "network " << lan.bridge << " " << lan.ssid << " " << MacText(lan.bssid);
    if (lan.subnet) {
      out << ": router " << AddressText(lan.subnet->router) << "/" << lan.subnet->prefixLength;
    }
    out << "\n";
  }
  // Pairs the bridge to show with the file its DHCP server writes. A gateway's server runs in the
  // gateway's namespace, so its file is named after that and gw0, but the lease is shown under the
  // gateway's bridge.
  std::vector<std::pair<std::string, std::string>> leaseFiles;
  for (const RadioLan& lan : layout.lans) {
    leaseFiles.emplace_back(lan.bridge,
                            paths.stateDir + "/leases-" + layout.airNetns + "-" + lan.bridge);
  }
  leaseFiles.emplace_back(layout.wiredBridge,
                          paths.stateDir + "/leases-" + layout.airNetns + "-" + layout.wiredBridge);
  for (const Gateway& gateway : layout.gateways) {
    leaseFiles.emplace_back(gateway.bridge, paths.stateDir + "/leases-" + gateway.netns + "-gw0");
  }
  for (const auto& [where, file] : leaseFiles) {
    // A network without a DHCP server, or a wired bridge that was never made, has no file; the
    // stream then yields no lines and nothing is printed for it.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      // dnsmasq: expiry time, MAC, address, host name, client id.
      std::istringstream fields(line);
      std::string expiry, mac, address;
      fields >> expiry >> mac >> address;
      out << "lease " << where << ": " << address << " to " << mac << "\n";
    }
  }
  return out.str();
}

}  // namespace showcast::sim::air
