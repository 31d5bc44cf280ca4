// The adapter layer against a real kernel: a veth pair between two namespaces made here, dnsmasq
// as the DHCP server in one of them, and the code under test running in the other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ipsetup/linux/adapters.h"
#include "ipsetup/linux/configuration.h"
#include "ipsetup/linux/devices.h"
#include "ipsetup/linux/dhcp_client.h"
#include "netns_lab.h"

namespace showcast::iplinux {

// GoogleTest finds this through argument-dependent lookup and uses it when a comparison of error
// values fails, so the message names the number.
void PrintTo(IpError error, std::ostream* out) {
  *out << "IpError " << static_cast<int>(error);
}

namespace {

using testing_lab::NamespaceEntry;
using testing_lab::NetnsLab;

constexpr MacAddress kClientMac = {0x02, 0x77, 0x00, 0x00, 0x00, 0x01};
constexpr const char* kClientMacText = "02:77:00:00:00:01";

// One IPv4 address as the kernel holds it, kept apart from AdapterInfo so that tests can set the
// code's report against the kernel's.
struct AddressSeen {
  std::string address;
  int prefixLength = 0;
  bool dynamic = false;
};

// Calls the adapter functions directly, with the test thread inside the lab's client namespace.
// The pattern throughout is to change something through one side, the code or `ip`, and to read it
// back through the other.
class NetnsSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = testing_lab::LabUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    std::string error;
    ASSERT_TRUE(lab_.Build(kClientMacText, error)) << error;
    // From here on the functions under test see the lab's interfaces; before this line they would
    // see the host's.
    ASSERT_TRUE(inside_.Enter(lab_.clientNamespace(), error)) << error;
  }

  void TearDown() override {
    if (lab_.clientInterface().empty()) return;
    lab_.StopDhcpClient();
    EXPECT_EQ(lab_.DhcpClientProcesses(), std::vector<std::string>{})
        << "no DHCP client may outlive the test";
    // Removed after the client has gone, so it can't write the file again. A lease left on disk
    // would outlast the namespace, as the file system is shared.
    std::filesystem::remove(settings_.dhcpLeaseDir + "/" + lab_.clientInterface() + ".lease");
  }

  // The IPv4 addresses of the client end as `ip -j addr` reports them.
  std::vector<AddressSeen> AddressesSeen() const {
    std::string output;
    EXPECT_TRUE(lab_.ClientIp({"-j", "-4", "addr", "show", "dev", lab_.clientInterface()}, &output))
        << output;
    std::vector<AddressSeen> seen;
    for (const auto& link : nlohmann::json::parse(output)) {
      for (const auto& info : link.value("addr_info", nlohmann::json::array())) {
        // `ip` prints the "dynamic" key just for addresses with a limited lifetime, such as leased
        // ones, so its presence is the answer.
        seen.push_back({info.at("local").get<std::string>(), info.at("prefixlen").get<int>(),
                        info.contains("dynamic")});
      }
    }
    return seen;
  }

  // The main table's default routes as `ip -j route` reports them: "gateway dev" each, and with
  // `withMetric` " metric N".
  std::vector<std::string> DefaultRoutesSeen(bool withMetric = false) const {
    std::string output;
    EXPECT_TRUE(lab_.ClientIp({"-j", "-4", "route", "show", "default"}, &output)) << output;
    std::vector<std::string> seen;
    for (const auto& route : nlohmann::json::parse(output)) {
      seen.push_back(route.value("gateway", "") + " " + route.value("dev", ""));
      // `ip` leaves the metric out when it is zero, hence the default of 0.
      if (withMetric) seen.back() += " metric " + std::to_string(route.value("metric", 0));
    }
    return seen;
  }

  // Waits up to `timeoutMs` for the adapter to hold a leased address.
  bool LeaseArrives(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      // Polls through the code under test, not through `ip`, so it also covers how a lease that
      // arrives in the background gets reported.
      if (TheAdapter().dhcpEnabled) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // Fits tests with a single adapter besides loopback; with neighbours or a twin device the size
  // check fails. An empty list yields a default record, so callers don't read from an empty
  // vector.
  AdapterInfo TheAdapter() {
    std::vector<AdapterInfo> adapters;
    const IpStatus status = ListAdapters(settings_, adapters);
    EXPECT_TRUE(status.ok()) << status.detail;
    EXPECT_EQ(adapters.size(), 1u) << "the client namespace holds one adapter besides loopback";
    return adapters.empty() ? AdapterInfo{} : adapters.front();
  }

  NetnsLab lab_;
  // Declared after lab_ and so destroyed before it: the thread leaves the namespace before it is
  // deleted.
  NamespaceEntry inside_;
  // GoogleTest makes a new fixture for each test, so a changed timeout or path stays within the
  // test that sets it.
  IpLinuxSettings settings_;
};

TEST_F(NetnsSystemTest, AdapterListReportsTheVethAsTheKernelHasIt) {
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  // A second address in another subnet: the report has room for one, and the checks below expect
  // the first.
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.88.0.5/16", "dev", lab_.clientInterface()}));
  ASSERT_TRUE(lab_.ClientIp({"route", "add", "default", "via", "10.77.0.1"}));

  const AdapterInfo adapter = TheAdapter();
  EXPECT_EQ(adapter.name, lab_.clientInterface());
  EXPECT_EQ(adapter.description, lab_.clientInterface());
  EXPECT_EQ(adapter.mac, kClientMac);
  EXPECT_EQ(adapter.address, "10.77.0.10");
  EXPECT_EQ(adapter.mask, "255.255.255.0");
  EXPECT_EQ(adapter.gateway, "10.77.0.1");
  EXPECT_FALSE(adapter.dhcpEnabled);
  // No DHCP is in use, so the server field has to be empty and not some placeholder.
  EXPECT_EQ(adapter.dhcpServer, "");
  EXPECT_TRUE(adapter.up);

  int count = 0;
  ASSERT_TRUE(CountInterfaces(settings_, count).ok());
  EXPECT_EQ(count, 2) << "loopback counts among the interfaces though it is no adapter";
}

// Replacement is checked by comparing complete lists, so an address or route left over beside the
// new one fails the test.
TEST_F(NetnsSystemTest, StaticAddressReplacesEveryAddressAndGatewayReplacesTheDefaultRoute) {
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  // This one shares its subnet with the first, which makes it a secondary address to the kernel,
  // while the next has a subnet of its own. Clearing the adapter has to cope with both kinds.
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.11/24", "dev", lab_.clientInterface()}));
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.88.0.5/16", "dev", lab_.clientInterface()}));

  IpStatus status = ApplyStaticAddress(settings_, kClientMac, "10.77.0.20", "255.255.255.128");
  ASSERT_TRUE(status.ok()) << status.detail;
  const std::vector<AddressSeen> seen = AddressesSeen();
  // Fatal, because the lines below index the first element.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].address, "10.77.0.20");
  EXPECT_EQ(seen[0].prefixLength, 25);
  EXPECT_FALSE(seen[0].dynamic);

  status = SetDefaultGateway(settings_, kClientMac, "10.77.0.1");
  ASSERT_TRUE(status.ok()) << status.detail;
  // Set twice, as a second default route could otherwise slip in beside the first.
  status = SetDefaultGateway(settings_, kClientMac, "10.77.0.2");
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(DefaultRoutesSeen(), std::vector<std::string>{"10.77.0.2 " + lab_.clientInterface()});

  const AdapterInfo adapter = TheAdapter();
  EXPECT_EQ(adapter.address, "10.77.0.20");
  EXPECT_EQ(adapter.mask, "255.255.255.128");
  EXPECT_EQ(adapter.gateway, "10.77.0.2");
  EXPECT_FALSE(adapter.dhcpEnabled);
}

// Linux prefers the route with the lowest metric, so the managed adapter's gateway must get one
// above the wired route's or it would draw the machine's traffic to itself.
TEST_F(NetnsSystemTest, GatewayNeverOutranksAnotherInterfacesDefaultRoute) {
  std::string error;
  ASSERT_TRUE(lab_.AddNeighbours(kClientMacText, 0, error)) << error;
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  const std::string& wired = lab_.wiredInterface();
  // Pairs a wired default route with the metric the managed route must then have, which is one
  // more: 0 gives 1, 100 gives 101 and 50 gives 51.
  struct Case {
    std::vector<std::string> wiredRoute;  // after "route replace default"
    std::string managedMetric;
  };
  const std::vector<Case> cases = {
      {{"via", "10.78.0.1", "dev", wired, "metric", "0"}, "1"},
      {{"via", "10.78.0.1", "dev", wired, "metric", "100"}, "101"},
      {{"dev", wired, "metric", "50"}, "51"},  // a point-to-point link's route, without gateway
  };
  for (const Case& c : cases) {
    // Deleted and added again because routes that differ in metric exist side by side; a plain
    // "replace" with a new metric would leave the previous case's route in place.
    std::vector<std::string> replace = {"route", "del", "default", "dev", wired};
    ASSERT_TRUE(lab_.ClientIp(replace));
    replace = {"route", "add", "default"};
    replace.insert(replace.end(), c.wiredRoute.begin(), c.wiredRoute.end());
    ASSERT_TRUE(lab_.ClientIp(replace));
    // Taken after the wired route is in its form for this case, so any later difference comes from
    // the calls under test.
    const std::string before = lab_.InterfaceState(wired);

    IpStatus status = SetDefaultGateway(settings_, kClientMac, "10.77.0.1");
    ASSERT_TRUE(status.ok()) << status.detail;
    // The second call must reckon from the wired route and not from its own first one, so the
    // metric stays at one above instead of creeping up.
    status = SetDefaultGateway(settings_, kClientMac, "10.77.0.2");
    ASSERT_TRUE(status.ok()) << status.detail;
    EXPECT_EQ(lab_.InterfaceState(wired), before) << c.managedMetric;
    std::string output;
    ASSERT_TRUE(
        lab_.ClientIp({"-4", "route", "show", "default", "dev", lab_.clientInterface()}, &output));
    // The whole output is compared, with the trailing space that `ip` prints, so a second route on
    // this device would fail the check too.
    EXPECT_EQ(output, "default via 10.77.0.2 proto static metric " + c.managedMetric + " \n");
    // The kernel's own route lookup has the last word on which device wins; nothing is sent.
    ASSERT_TRUE(lab_.ClientIp({"-j", "route", "get", "198.51.100.7"}, &output)) << output;
    EXPECT_EQ(nlohmann::json::parse(output).at(0).value("dev", ""), wired) << c.managedMetric;
    // Clears the managed route so that the next case starts without one.
    ASSERT_TRUE(lab_.ClientIp({"route", "del", "default", "dev", lab_.clientInterface()}));
  }
}

TEST_F(NetnsSystemTest, FixedAddressKeepsTheFixedGatewayWhileItStaysReachable) {
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  // The unusual metric 50 shows whether the route is kept as it was or merely made anew with a
  // default value.
  ASSERT_TRUE(lab_.ClientIp({"route", "add", "default", "via", "10.77.0.1", "metric", "50"}));
  const std::vector<std::string> before = DefaultRoutesSeen(true);
  ASSERT_EQ(before, std::vector<std::string>{"10.77.0.1 " + lab_.clientInterface() + " metric 50"});

  IpStatus status = ApplyStaticAddress(settings_, kClientMac, "10.77.0.20", "255.255.255.0");
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(DefaultRoutesSeen(true), before)
      << "a new address on the same subnet keeps the gateway as it was";
  // Applying the address the adapter already has must not cost it the route.
  status = ApplyStaticAddress(settings_, kClientMac, "10.77.0.20", "255.255.255.0");
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(DefaultRoutesSeen(true), before) << "the same address again";

  status = ApplyStaticAddress(settings_, kClientMac, "10.88.0.5", "255.255.0.0");
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_TRUE(DefaultRoutesSeen().empty()) << "a gateway outside the new subnet cannot stay";
}

// One call that must be refused, with the error it should give; `name` labels the row in a failure
// message.
struct RefusedChange {
  const char* name;
  MacAddress mac;
  const char* address;
  const char* mask;
  IpError expected;
};

// The cases run one after another on the same adapter, and the state is checked once at the end,
// so a change made by any of them shows up there.
TEST_F(NetnsSystemTest, RefusedChangesLeaveTheAdapterAlone) {
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  const MacAddress otherMac = {0x02, 0x77, 0x00, 0x00, 0x00, 0x02};
  const std::vector<RefusedChange> cases = {
      {"unknown MAC", otherMac, "10.77.0.20", "255.255.255.0", IpError::kNoSuchAdapter},
      {"short address", kClientMac, "10.77.0", "255.255.255.0", IpError::kBadArgument},
      {"address out of range", kClientMac, "10.77.0.256", "255.255.255.0", IpError::kBadArgument},
      {"mask with a gap", kClientMac, "10.77.0.20", "255.0.255.0", IpError::kBadArgument},
      {"mask not dotted", kClientMac, "10.77.0.20", "24", IpError::kBadArgument},
  };
  for (const RefusedChange& change : cases) {
    EXPECT_EQ(ApplyStaticAddress(settings_, change.mac, change.address, change.mask).error,
              change.expected)
        << change.name;
  }
  EXPECT_EQ(SetDefaultGateway(settings_, otherMac, "10.77.0.1").error, IpError::kNoSuchAdapter);
  EXPECT_EQ(SetDefaultGateway(settings_, kClientMac, "10.77.0.").error, IpError::kBadArgument);
  // EnableDhcp needs a place for its result, but the value doesn't matter here, as the MAC is
  // refused.
  LeaseWait wait = LeaseWait::kPending;
  EXPECT_EQ(EnableDhcp(settings_, otherMac, wait).error, IpError::kNoSuchAdapter);
  EXPECT_EQ(ReleaseDhcp(settings_, otherMac).error, IpError::kNoSuchAdapter);
  EXPECT_EQ(RenewDhcp(settings_, otherMac).error, IpError::kNoSuchAdapter);

  const std::vector<AddressSeen> seen = AddressesSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].address, "10.77.0.10");
  EXPECT_TRUE(DefaultRoutesSeen().empty());
}

// Tells whether an address comes from the pool that the lab's dnsmasq serves. Text that is no IPv4
// address, such as the empty string of an adapter without one, is outside it.
bool InLeaseRange(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  const std::uint32_t host = ntohl(parsed.s_addr);
  return host >= 0x0A4D0032u && host <= 0x0A4D0063u;  // 10.77.0.50 .. 10.77.0.99
}

// Goes through the life of a lease in one test, because release, renewal and the return to a fixed
// address each need the state before them. Around each step the code's report is held against what
// the kernel lists.
TEST_F(NetnsSystemTest, DhcpLeaseReleaseRenewAndBackToStatic) {
  std::string error;
  ASSERT_TRUE(lab_.StartDhcpServer(error)) << error;
  ASSERT_TRUE(ApplyStaticAddress(settings_, kClientMac, "10.77.0.20", "255.255.255.0").ok());
  // The fixed gateway is .2 while the server announces .1, so the check after EnableDhcp can tell
  // which of the two is in force.
  ASSERT_TRUE(SetDefaultGateway(settings_, kClientMac, "10.77.0.2").ok());

  // Starts as the opposite of the expected result, so the check proves that the call set it.
  LeaseWait wait = LeaseWait::kPending;
  IpStatus status = EnableDhcp(settings_, kClientMac, wait);
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(wait, LeaseWait::kLeased);
  AdapterInfo adapter = TheAdapter();
  EXPECT_TRUE(InLeaseRange(adapter.address)) << adapter.address;
  EXPECT_EQ(adapter.mask, "255.255.255.0");
  EXPECT_EQ(adapter.gateway, "10.77.0.1") << "the leased router, not the former fixed gateway";
  EXPECT_TRUE(adapter.dhcpEnabled);
  EXPECT_EQ(adapter.dhcpServer, "10.77.0.1");
  std::vector<AddressSeen> seen = AddressesSeen();
  ASSERT_EQ(seen.size(), 1u) << "the fixed address must be gone";
  // The kernel marks the address as limited in time, which a copy configured as a fixed address
  // would not be.
  EXPECT_TRUE(seen[0].dynamic);
  EXPECT_EQ(DefaultRoutesSeen(), std::vector<std::string>{"10.77.0.1 " + lab_.clientInterface()});

  status = ReleaseDhcp(settings_, kClientMac);
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_TRUE(AddressesSeen().empty());
  // The adapter is still listed after the release, just without an address.
  EXPECT_EQ(TheAdapter().address, "");

  // Renewal works with no lease at hand, because releasing is not the same as switching to a fixed
  // address.
  status = RenewDhcp(settings_, kClientMac);
  ASSERT_TRUE(status.ok()) << status.detail;
  adapter = TheAdapter();
  EXPECT_TRUE(InLeaseRange(adapter.address)) << adapter.address;
  EXPECT_TRUE(adapter.dhcpEnabled);

  // A renewal while the client runs asks it to rebind; enabling again keeps the lease in place.
  status = RenewDhcp(settings_, kClientMac);
  ASSERT_TRUE(status.ok()) << status.detail;
  status = EnableDhcp(settings_, kClientMac, wait);
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(wait, LeaseWait::kLeased);
  seen = AddressesSeen();
  ASSERT_EQ(seen.size(), 1u);
  // `adapter` was read before the rebind and the second enabling, so equal addresses mean that
  // neither cost the lease.
  EXPECT_EQ(seen[0].address, adapter.address);
  EXPECT_EQ(TheAdapter().gateway, "10.77.0.1");

  status = ApplyStaticAddress(settings_, kClientMac, "10.77.0.30", "255.255.255.0");
  ASSERT_TRUE(status.ok()) << status.detail;
  // Read right after the switch: a client that was still running could add its leased address
  // again beside the fixed one.
  seen = AddressesSeen();
  ASSERT_EQ(seen.size(), 1u) << "the stopped DHCP client must not have put its lease back";
  EXPECT_EQ(seen[0].address, "10.77.0.30");
  EXPECT_FALSE(TheAdapter().dhcpEnabled);
  EXPECT_EQ(ReleaseDhcp(settings_, kClientMac).error, IpError::kDhcpClientFailed)
      << "no client runs to release anything";
  // Unlike the release, this refusal names the cause: the adapter has a fixed address, so there's
  // no lease to renew. The last check makes sure that neither refusal touched it.
  EXPECT_EQ(RenewDhcp(settings_, kClientMac).error, IpError::kFixedAddress);
  seen = AddressesSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].address, "10.77.0.30");
}

// Finding no server is not an error: the call succeeds, reports the lease as pending and leaves
// the client running, so that a server appearing later is still found.
TEST_F(NetnsSystemTest, DhcpStaysOnWhenTheFirstAttemptFindsNoServer) {
  // Shortened so that the wait for a lease that can't come ends soon; with the 5000 ms allowance
  // below, the bound is 6500 ms.
  settings_.dhcpTimeoutMs = 1500;
  // Again the opposite of the expected value.
  LeaseWait wait = LeaseWait::kLeased;
  const auto started = std::chrono::steady_clock::now();
  IpStatus status = EnableDhcp(settings_, kClientMac, wait);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(wait, LeaseWait::kPending);
  // The lease wait plus the most the client's start command may take.
  EXPECT_LT(waited, std::chrono::milliseconds(settings_.dhcpTimeoutMs + 5000))
      << "the call itself stays bounded";
  EXPECT_TRUE(AddressesSeen().empty());
  // Here the missing server is an error, since the caller asked for a lease now and got none.
  EXPECT_EQ(RenewDhcp(settings_, kClientMac).error, IpError::kDhcpTimeout) << "still no server";
  // With a settle time of 0 there's one scan and no waiting for the process to go, as it is meant
  // to be there.
  EXPECT_FALSE(lab_.DhcpClientProcesses(0).empty()) << "the client goes on asking";

  std::string error;
  ASSERT_TRUE(lab_.StartDhcpServer(error)) << error;
  // The limit is generous because a DHCP client lengthens the pauses between its requests, and the
  // server may start in the middle of a long one.
  ASSERT_TRUE(LeaseArrives(40000)) << "the client that kept asking got its lease";
  EXPECT_EQ(TheAdapter().dhcpServer, "10.77.0.1");
  EXPECT_EQ(DefaultRoutesSeen(), std::vector<std::string>{"10.77.0.1 " + lab_.clientInterface()});

  status = ReleaseDhcp(settings_, kClientMac);
  ASSERT_TRUE(status.ok()) << status.detail;
  EXPECT_TRUE(AddressesSeen().empty());
}

TEST_F(NetnsSystemTest, MissingDhcpClientIsAnErrorValue) {
  // The failure to start the program has to come back as a status carrying the system's ENOENT,
  // not as an exception or a timeout.
  settings_.dhcpClientPath = "/nonexistent/dhcpcd";
  LeaseWait wait = LeaseWait::kPending;
  const IpStatus status = EnableDhcp(settings_, kClientMac, wait);
  EXPECT_EQ(status.error, IpError::kDhcpClientFailed);
  EXPECT_EQ(status.systemError, ENOENT);
  // Run with the same broken path, so the fixed address can't depend on starting the client.
  EXPECT_TRUE(ApplyStaticAddress(settings_, kClientMac, "10.77.0.20", "255.255.255.0").ok())
      << "a fixed address needs no DHCP client";
}

TEST_F(NetnsSystemTest, DevicesGoDownAndUpAndReportWhetherTheyChanged) {
  std::vector<Link> devices;
  ASSERT_TRUE(ListDevices(settings_, devices).ok());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].mac, kClientMac);
  ASSERT_TRUE(devices[0].up);
  // Devices are switched by interface index, not by name or MAC.
  const int index = devices[0].index;

  // Reads the administrative flag from the kernel, so a switch is confirmed by something other
  // than the code that made it.
  auto kernelSaysUp = [&] {
    std::string output;
    EXPECT_TRUE(lab_.ClientIp({"-j", "link", "show", "dev", lab_.clientInterface()}, &output));
    const auto flags = nlohmann::json::parse(output).at(0).at("flags");
    return std::find(flags.begin(), flags.end(), "UP") != flags.end();
  };

  // Each state is asked for twice, starting from a link that is up. The first request changes it
  // and the second finds it done, which is a success with a different result, not an error.
  const std::vector<std::pair<bool, LinkChange>> steps = {{false, LinkChange::kChanged},
                                                          {false, LinkChange::kAlreadyInState},
                                                          {true, LinkChange::kChanged},
                                                          {true, LinkChange::kAlreadyInState}};
  for (const auto& [up, expected] : steps) {
    LinkChange change{};
    const IpStatus status = SetDeviceUp(settings_, index, up, change);
    ASSERT_TRUE(status.ok()) << status.detail;
    EXPECT_EQ(change, expected) << "up=" << up;
    EXPECT_EQ(kernelSaysUp(), up);
    // Listed anew each time, since `devices` is a snapshot that doesn't follow the link.
    ASSERT_TRUE(ListDevices(settings_, devices).ok());
    EXPECT_EQ(devices.at(0).up, up);
  }

  LinkChange change{};
  // The client end has index 40, so 1040 belongs to nothing in this namespace.
  EXPECT_EQ(SetDeviceUp(settings_, index + 1000, false, change).error, IpError::kNoSuchAdapter);
  // Loopback has index 1 in each network namespace, so the index exists and must still be refused.
  EXPECT_EQ(SetDeviceUp(settings_, 1, false, change).error, IpError::kNoSuchAdapter)
      << "loopback is not a network device";
}

// A bridge or macvlan often carries the MAC of the device below it, so the MAC alone doesn't
// settle which one is meant. The test adds such devices first and then a real rival.
TEST_F(NetnsSystemTest, TheDeviceItselfIsChosenAmongDevicesSharingItsMac) {
  const std::string& managed = lab_.clientInterface();
  const std::string bridge = "ipb" + std::to_string(getpid());
  const std::string macvlan = "ipm" + std::to_string(getpid());
  const std::string twin = "ipt" + std::to_string(getpid());
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"link", "add", bridge, "index", "30", "address", kClientMacText, "type", "bridge"},
           {"link", "add", "link", managed, "name", macvlan, "address", kClientMacText, "type",
            "macvlan"},
       }) {
    std::string output;
    ASSERT_TRUE(lab_.ClientIp(step, &output)) << output;
  }
  ASSERT_TRUE(ApplyStaticAddress(settings_, kClientMac, "10.77.0.20", "255.255.255.0").ok());
  EXPECT_EQ(AddressesSeen().size(), 1u) << "the address went to " << managed;
  for (const std::string& upper : {bridge, macvlan}) {
    std::string output;
    ASSERT_TRUE(lab_.ClientIp({"-4", "addr", "show", "dev", upper}, &output));
    // With "-4", `ip` prints nothing for a device that has no IPv4 address.
    EXPECT_EQ(output, "") << upper << " must stay untouched";
  }

  // A second plain device with the same MAC leaves the choice open unless one of them is wireless.
  std::string output;
  ASSERT_TRUE(lab_.ClientIp(
      {"link", "add", twin, "address", kClientMacText, "type", "veth", "peer", "name", twin + "p"},
      &output))
      << output;
  Link chosen;
  // With two equal candidates the lookup has to report the ambiguity; picking one could
  // reconfigure the wrong device.
  EXPECT_EQ(FindAdapter(settings_, kClientMac, chosen).error, IpError::kAmbiguousAdapter);
  EXPECT_EQ(SetDefaultGateway(settings_, kClientMac, "10.77.0.1").error,
            IpError::kAmbiguousAdapter);
  EXPECT_TRUE(DefaultRoutesSeen().empty());

  const std::filesystem::path sysfs =
      std::filesystem::path(::testing::TempDir()) / ("ipsetup-net-" + managed);
  std::filesystem::create_directories(sysfs / managed / "wireless");
  std::filesystem::create_directories(sysfs / twin);
  settings_.sysfsNetDir = sysfs.string();
  IpStatus status = FindAdapter(settings_, kClientMac, chosen);
  EXPECT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(chosen.name, managed);
  // The same call that was refused above now succeeds, which shows that the choice made by
  // FindAdapter carries over to the functions that change things.
  status = SetDefaultGateway(settings_, kClientMac, "10.77.0.1");
  EXPECT_TRUE(status.ok()) << status.detail;
  EXPECT_EQ(DefaultRoutesSeen(), std::vector<std::string>{"10.77.0.1 " + managed});
  std::filesystem::remove_all(sysfs);
}

}  // namespace
}  // namespace showcast::iplinux
