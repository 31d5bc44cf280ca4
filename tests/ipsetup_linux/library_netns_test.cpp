// libIpSetup.so on Linux as the program reaches it, loaded by file name, against a real kernel: a
// veth pair between two namespaces made here, dnsmasq as the DHCP server in one of them, and the
// library's calls made from the other.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ipsetup/nic_records.h"
#include "netns_lab.h"
#include "tests/ipsetup/ipsetup_library.h"
#include "tests/support/no_network_manager.h"

namespace showcast::testing {
namespace {

using iplinux::testing_lab::NamespaceEntry;
using iplinux::testing_lab::NetnsLab;
using ipsetup::FieldText;
using ipsetup::NicDeviceRecord;
using ipsetup::NicInfoRecord;

// The veth's MAC has three spellings: these bytes, the colon text for the ip command, and
// 027700000001 in the library's text calls. They must change together.
constexpr std::uint8_t kClientMac[6] = {0x02, 0x77, 0x00, 0x00, 0x00, 0x01};
constexpr const char* kClientMacText = "02:77:00:00:00:01";

// Each test runs with its thread inside a fresh client namespace, so the library sees the veth and
// not the host's adapters. Results are read back through the ip command, so a library that merely
// reports what it was asked to do still fails.
class LibraryNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("SHOWCAST_WORLD");
    HideNetworkManager();
  }

  void SetUp() override {
    const std::string unavailable = iplinux::testing_lab::LabUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    std::string error;
    ASSERT_TRUE(lab_.Build(kClientMacText, error)) << error;
    // Enter opens the namespace by the name Build gave it, so this order is fixed.
    ASSERT_TRUE(inside_.Enter(lab_.clientNamespace(), error)) << error;
  }

  void TearDown() override {
    if (lab_.clientInterface().empty()) return;
    // The library keeps its session and device list for the process; a failed check may have left
    // them open for the next test.
    nic.CloseDeviceMgr();
    nic.CloseConfigMgr();
    lab_.StopDhcpClient();
    // Comparing with an empty list makes a failure print the process id and command line of the
    // client left behind.
    EXPECT_EQ(lab_.DhcpClientProcesses(), std::vector<std::string>{})
        << "no DHCP client may outlive the test";
  }

  std::vector<std::string> AddressesSeen() const {
    std::string output;
    EXPECT_TRUE(
        lab_.ClientIp({"-j", "-4", "addr", "show", "dev", lab_.clientInterface()}, &output));
    std::vector<std::string> seen;
    for (const auto& link : nlohmann::json::parse(output)) {
      for (const auto& info : link.value("addr_info", nlohmann::json::array())) {
        seen.push_back(info.at("local").get<std::string>() + "/" +
                       std::to_string(info.at("prefixlen").get<int>()));
      }
    }
    return seen;
  }

  // Takes the first default route whatever its interface, which is enough while the veth alone has
  // a gateway. Beside a wired neighbour, DefaultGatewayOf is the one to ask.
  std::string DefaultGatewaySeen() const {
    std::string output;
    EXPECT_TRUE(lab_.ClientIp({"-j", "-4", "route", "show", "default"}, &output));
    const auto routes = nlohmann::json::parse(output);
    return routes.empty() ? "" : routes.at(0).value("gateway", "");
  }

  // The gateway of the main table's default route through `device`, or empty.
  std::string DefaultGatewayOf(const std::string& device) const {
    std::string output;
    EXPECT_TRUE(lab_.ClientIp({"-j", "-4", "route", "show", "default", "dev", device}, &output));
    const auto routes = nlohmann::json::parse(output);
    return routes.empty() ? "" : routes.at(0).value("gateway", "");
  }

  // The record of the managed adapter among all the namespace's adapters.
  NicInfoRecord TheClientRecord() const {
    std::vector<NicInfoRecord> records(8);
    std::uint32_t count = 0;
    EXPECT_EQ(nic.GetNicIPAddressInfo(records.data(), 8, &count), 1);
    // The loop stops at the room as well as at count, because count can exceed the room: the query
    // with no room reports 2.
    for (std::uint32_t i = 0; i < count && i < records.size(); ++i) {
      if (FieldText(records[i].name) == lab_.clientInterface()) return records[i];
    }
    ADD_FAILURE() << "no record for " << lab_.clientInterface();
    return {};
  }

  bool KernelSaysUp() const {
    std::string output;
    EXPECT_TRUE(lab_.ClientIp({"-j", "link", "show", "dev", lab_.clientInterface()}, &output));
    // The whole name has to match: UP is the administrative switch, while LOWER_UP tells of the
    // carrier and does not count.
    const auto flags = nlohmann::json::parse(output).at(0).at("flags");
    return std::find(flags.begin(), flags.end(), "UP") != flags.end();
  }

  NicInfoRecord TheRecord() const {
    std::vector<NicInfoRecord> records(4);
    std::uint32_t count = 0;
    EXPECT_EQ(nic.GetNicIPAddressInfo(records.data(), 4, &count), 1);
    EXPECT_EQ(count, 1u) << "the client namespace holds one adapter besides loopback";
    return records.front();
  }

  const IpSetupLibrary& nic = IpSetup();
  // Members are destroyed in reverse order, so inside_ takes the thread back to its original
  // namespace before lab_ deletes the namespaces. Keep lab_ declared first.
  NetnsLab lab_;
  NamespaceEntry inside_;
};

TEST_F(LibraryNetnsTest, RecordsReportTheVethAsTheTestSetItUp) {
  // The address brings the on-link route to its /24; without it the kernel refuses a default route
  // through a gateway it cannot reach.
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  ASSERT_TRUE(lab_.ClientIp({"route", "add", "default", "via", "10.77.0.1"}));

  std::int32_t version = 0;
  EXPECT_EQ(nic.GetWindowsVersion(&version), 1);
  EXPECT_EQ(version, 3) << "Linux answers as the NT family";

  const NicInfoRecord record = TheRecord();
  EXPECT_EQ(FieldText(record.description), lab_.clientInterface());
  EXPECT_EQ(FieldText(record.name), lab_.clientInterface());
  EXPECT_EQ(FieldText(record.address), "10.77.0.10");
  EXPECT_EQ(FieldText(record.mask), "255.255.255.0");
  EXPECT_EQ(FieldText(record.gateway), "10.77.0.1");
  EXPECT_EQ(record.dhcpEnabled.Get(), 0u);
  EXPECT_EQ(0, std::memcmp(record.mac, kClientMac, 6));

  std::uint32_t count = 0;
  // Without a buffer the call returns 0 yet still fills count, so the return value alone does not
  // mean that count is unusable.
  EXPECT_EQ(nic.GetNicIPAddressInfo(nullptr, 0, &count), 0);
  EXPECT_EQ(count, 2u) << "the count-only query counts loopback too";

  char address[16] = {};
  char mask[16] = {};
  EXPECT_EQ(nic.GetNicIPAddress(kClientMac, address, mask), 1);
  EXPECT_STREQ(address, "10.77.0.10");
  EXPECT_STREQ(mask, "255.255.255.0");
}

TEST_F(LibraryNetnsTest, SessionSwitchesBetweenFixedAddressAndDhcpForReal) {
  std::string error;
  ASSERT_TRUE(lab_.StartDhcpServer(error)) << error;
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));

  // Three refusals are told apart before a setting is touched: no session, a MAC that ends in 02
  // where the veth's ends in 01, and a session with no adapter selected. The failed selection must
  // not count as one.
  EXPECT_EQ(nic.EnableStaticIP("10.77.0.20", "255.255.255.0"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kNotAvailable) << "no session yet";
  ASSERT_EQ(nic.OpenConfigMgr(), 1);
  EXPECT_EQ(nic.SpecifyNicAdapter("027700000002"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kAdapterNotFound);
  EXPECT_EQ(nic.EnableStaticIP("10.77.0.20", "255.255.255.0"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kNoAdapterSelected);
  ASSERT_EQ(nic.SpecifyNicAdapter("027700000001"), 1);

  // The /25 mask differs from the /24 set above, so the kernel's list proves both that the mask
  // was applied and that the old .10 address is gone. A /25 at .20 spans .0 to .127, which keeps
  // the gateway .1 on-link.
  ASSERT_EQ(nic.EnableStaticIP("10.77.0.20", "255.255.255.128"), 1);
  ASSERT_EQ(nic.SetGateways("10.77.0.1"), 1);
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{"10.77.0.20/25"});
  EXPECT_EQ(DefaultGatewaySeen(), "10.77.0.1");
  // 300 does not fit an octet; the refused call must leave the earlier address in place.
  EXPECT_EQ(nic.EnableStaticIP("10.77.0.300", "255.255.255.0"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kMethodFailed);
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{"10.77.0.20/25"});

  ASSERT_EQ(nic.EnableDHCP(), 1) << nic.GetNicErrorCode();
  NicInfoRecord record = TheRecord();
  // The server leases .50 to .99 with a 24-bit mask, so the lease cannot be the fixed .20. The
  // last octet is the server's choice and is therefore taken from the record.
  const std::string leased(FieldText(record.address));
  EXPECT_TRUE(leased.starts_with("10.77.0.")) << leased;
  EXPECT_NE(leased, "10.77.0.20");
  EXPECT_EQ(record.dhcpEnabled.Get(), 1u);
  EXPECT_EQ(FieldText(record.dhcpServer), "10.77.0.1");
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{leased + "/24"});
  EXPECT_EQ(nic.EnableDHCP(), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kDhcpAlreadyEnabled);

  EXPECT_EQ(nic.NicIpReleaseAddress("027700000001"), 1) << nic.GetNicErrorCode();
  // Releasing drops the address but does not leave DHCP mode: the renewal below works without
  // another EnableDHCP.
  EXPECT_TRUE(AddressesSeen().empty());
  EXPECT_EQ(nic.NicIpRenewAddress("027700000001"), 1) << nic.GetNicErrorCode();
  record = TheRecord();
  EXPECT_TRUE(FieldText(record.address).starts_with("10.77.0.")) << FieldText(record.address);
  EXPECT_EQ(record.dhcpEnabled.Get(), 1u);

  ASSERT_EQ(nic.EnableStaticIP("10.77.0.30", "255.255.255.0"), 1);
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{"10.77.0.30/24"});
  EXPECT_EQ(nic.NicIpRenewAddress("027700000001"), 0) << "a fixed address has no lease";
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kRenewFailed);
  EXPECT_EQ(nic.CloseConfigMgr(), 1);
  // Closing the session undoes nothing; the fixed address stays.
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{"10.77.0.30/24"});
}

TEST_F(LibraryNetnsTest, DeviceFunctionsSwitchAndRestartTheLink) {
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  ASSERT_TRUE(lab_.ClientIp({"route", "add", "default", "via", "10.77.0.1"}));
  ASSERT_EQ(nic.OpenDeviceMgr(), 1);
  NicDeviceRecord devices[2] = {};
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetActiveNICs(devices, 2, &count), 1);
  ASSERT_EQ(count, 1u);
  NicDeviceRecord& device = devices[0];
  EXPECT_EQ(FieldText(device.adapterKey), lab_.clientInterface());

  // The 0xFF filling makes it visible that the call writes a seventh byte, a zero after the MAC.
  std::uint8_t mac[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(nic.GetMACAddress(&device, mac), 1);
  EXPECT_EQ(0, std::memcmp(mac, kClientMac, 6));
  EXPECT_EQ(mac[6], 0);

  // The NT family reports no device state: the caller's record says what it believes.
  device.state.Set(1);
  // 7 is a marker: the call succeeds yet must leave the caller's variable alone.
  std::uint32_t state = 7;
  EXPECT_EQ(nic.AdapterIsDisable(&device, &state), 1);
  EXPECT_EQ(state, 7u);
  ASSERT_EQ(nic.ChangeNicStatus(&device, 0), 1) << nic.GetNicErrorCode();
  EXPECT_FALSE(KernelSaysUp());
  EXPECT_EQ(device.state.Get(), 0u);
  ASSERT_EQ(nic.ChangeNicStatus(&device, 1), 1) << nic.GetNicErrorCode();
  EXPECT_TRUE(KernelSaysUp());
  // The kernel drops an interface's IPv4 routes when its link goes down, so the default route is
  // set again before the restart; replace works whether or not one is present.
  ASSERT_TRUE(lab_.ClientIp({"route", "replace", "default", "via", "10.77.0.1"}));

  ASSERT_EQ(nic.PropertyChange(&device), 1) << nic.GetNicErrorCode();
  EXPECT_TRUE(KernelSaysUp());
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{"10.77.0.10/24"});
  EXPECT_EQ(DefaultGatewaySeen(), "10.77.0.1") << "a restart keeps the fixed gateway";

  device.deviceIndex.Set(5);
  EXPECT_EQ(nic.AdapterIsDisable(&device, &state), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kDeviceEntryUnreadable);
  EXPECT_EQ(nic.CloseDeviceMgr(), 1);
}

// The PC's other interfaces beside the managed one, with the wired default route's metric below or
// equal to (0) and above (100) what a gateway set on the managed adapter would get by itself.
class TwoInterfaceNetnsTest : public LibraryNetnsTest,
                              public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    LibraryNetnsTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so both are
    // checked before the lab is used.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(lab_.AddNeighbours(kClientMacText, GetParam(), error)) << error;
    ASSERT_TRUE(lab_.StartDhcpServer(error)) << error;
    // The baseline is taken after the neighbours and the DHCP server are up and before the test
    // calls the library. It stays empty when set-up stops earlier, and TearDown then prints
    // nothing.
    before_ = Neighbours();
    std::cout << "before, metric " << GetParam() << ":\n" << before_;
  }

  void TearDown() override {
    if (!before_.empty()) std::cout << "after, metric " << GetParam() << ":\n" << Neighbours();
    LibraryNetnsTest::TearDown();
  }

  std::string Neighbours() const {
    return lab_.InterfaceState(lab_.wiredInterface()) + lab_.InterfaceState(lab_.bridgeInterface());
  }

  // Where the namespace sends traffic for the world; asking sends nothing.
  std::string WorldRouteDevice() const {
    // The destination lies in a range reserved for documentation and in none of the lab's subnets,
    // so the default routes decide. A failed query returns text that is no interface name, so the
    // caller's comparison fails and shows ip's message.
    std::string output;
    if (!lab_.ClientIp({"-j", "route", "get", "198.51.100.7"}, &output))
      return "no route: " + output;
    return nlohmann::json::parse(output).at(0).value("dev", "");
  }

  std::string before_;
};

TEST_P(TwoInterfaceNetnsTest, EveryCallLeavesTheOtherInterfacesByteForByte) {
  ASSERT_TRUE(lab_.ClientIp({"addr", "add", "10.77.0.10/24", "dev", lab_.clientInterface()}));
  const std::string wired = lab_.wiredInterface();
  // These are EXPECT checks, so a step that disturbs a neighbour or draws the world's traffic off
  // the wired interface is named, and the later steps still run.
  auto unchanged = [&](const char* step) {
    EXPECT_EQ(Neighbours(), before_) << "after " << step;
    EXPECT_EQ(WorldRouteDevice(), wired) << "after " << step;
  };

  std::vector<NicInfoRecord> records(8);
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetNicIPAddressInfo(records.data(), 8, &count), 1);
  unchanged("NIC_GetNicIPAddressInfo");
  ASSERT_EQ(nic.OpenConfigMgr(), 1);
  ASSERT_EQ(nic.SpecifyNicAdapter("027700000001"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_SpecifyNicAdapter");

  // With the wired route at metric 100, a gateway added here at metric 0 would win the world's
  // traffic. With the wired route at 0, the new one must neither replace it nor come before it.
  ASSERT_EQ(nic.SetGateways("10.77.0.1"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_SetGateways");
  EXPECT_EQ(DefaultGatewayOf(lab_.clientInterface()), "10.77.0.1");
  ASSERT_EQ(nic.SetGateways("10.77.0.2"), 1) << nic.GetNicErrorCode();
  unchanged("a second NIC_SetGateways");
  EXPECT_EQ(DefaultGatewayOf(lab_.clientInterface()), "10.77.0.2");

  ASSERT_EQ(nic.EnableStaticIP("10.77.0.20", "255.255.255.0"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_EnableStaticIP");
  EXPECT_EQ(AddressesSeen(), std::vector<std::string>{"10.77.0.20/24"});
  EXPECT_EQ(DefaultGatewayOf(lab_.clientInterface()), "10.77.0.2")
      << "a fixed address keeps the gateway";

  ASSERT_EQ(nic.EnableDHCP(), 1) << nic.GetNicErrorCode();
  unchanged("NIC_EnableDHCP");
  EXPECT_TRUE(FieldText(TheClientRecord().address).starts_with("10.77.0."));
  ASSERT_EQ(nic.NicIpReleaseAddress("027700000001"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_NicIpReleaseAddress");
  ASSERT_EQ(nic.NicIpRenewAddress("027700000001"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_NicIpRenewAddress");
  ASSERT_EQ(nic.EnableStaticIP("10.77.0.30", "255.255.255.0"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_EnableStaticIP after DHCP");
  ASSERT_EQ(nic.SetGateways("10.77.0.1"), 1) << nic.GetNicErrorCode();
  unchanged("NIC_SetGateways after DHCP");
  EXPECT_EQ(nic.CloseConfigMgr(), 1);

  ASSERT_EQ(nic.OpenDeviceMgr(), 1);
  NicDeviceRecord devices[4] = {};
  ASSERT_EQ(nic.GetActiveNICs(devices, 4, &count), 1);
  NicDeviceRecord* managed = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The match is by interface name because the bridge has the same MAC and a lower interface
    // index, so neither the MAC nor the first place identifies the managed adapter.
    if (FieldText(devices[i].adapterKey) == lab_.clientInterface()) managed = &devices[i];
  }
  ASSERT_NE(managed, nullptr);
  ASSERT_EQ(nic.ChangeNicStatus(managed, 0), 1) << nic.GetNicErrorCode();
  unchanged("NIC_ChangeNicStatus off");
  ASSERT_EQ(nic.ChangeNicStatus(managed, 1), 1) << nic.GetNicErrorCode();
  unchanged("NIC_ChangeNicStatus on");
  // Switching the link off drops its routes, so the test adds a default route again. append puts
  // it behind the wired one at the same metric, where add would be refused as a duplicate and
  // replace would overwrite the wired route.
  ASSERT_TRUE(lab_.ClientIp({"route", "append", "default", "via", "10.77.0.1", "dev",
                             lab_.clientInterface(), "metric", std::to_string(GetParam())}));
  ASSERT_EQ(nic.PropertyChange(managed), 1) << nic.GetNicErrorCode();
  EXPECT_EQ(Neighbours(), before_) << "after NIC_PropertyChange";
  EXPECT_EQ(DefaultGatewayOf(lab_.clientInterface()), "10.77.0.1")
      << "a restart keeps the fixed gateway";
  EXPECT_EQ(nic.CloseDeviceMgr(), 1);
}

// The two runs are named /0 and /1 after their place in this list, not after the metric, which the
// printed lines show.
INSTANTIATE_TEST_SUITE_P(WiredMetric, TwoInterfaceNetnsTest, ::testing::Values(0u, 100u));

}  // namespace
}  // namespace showcast::testing
