// The libnm client against the mock NetworkManager on a private bus: what it reads, the joins and
// address changes it makes, and every refusal it names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/network_manager/nm_client.h"
#include "tests/support/nm_mock.h"

namespace showcast::nm {
namespace {

using testing::MockAccessPoint;
using testing::MockLease;
using testing::MockSavedConnection;
using testing::MockSecurity;
using testing::NmMock;

// Milliseconds handed to Connect as the bound of the client. The tests with no NetworkManager also
// use it as their time limit, so a refusal there has to come back sooner than the bound runs out.
constexpr int kBoundMs = 3000;
// The byte form of the address text SetUp gives wlan0. Change the two together.
const MacBytes kWlan0Mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
// The byte form of the address SetUp gives the Office access point, which a join of that network
// has to report.
const MacBytes kOfficeBssid{0x02, 0x00, 0x00, 0x00, 0x01, 0x01};

// An empty key makes the join an open one. Nothing is checked here, so the refusal test can build
// settings with a bad name, key or index through the same helper.
JoinSettings Join(const std::string& ssid, std::vector<std::uint8_t> wepKey = {},
                  std::uint32_t wepKeyIndex = 0) {
  JoinSettings settings;
  settings.ssid = ssid;
  settings.wepKey = std::move(wepKey);
  settings.wepKeyIndex = wepKeyIndex;
  return settings;
}

// Channel 0 leaves the channel open: the connection made from it carries neither a channel nor a
// band.
JoinSettings AdhocJoin(const std::string& ssid, std::uint32_t channel) {
  JoinSettings settings = Join(ssid);
  settings.adhoc = true;
  settings.channel = channel;
  return settings;
}

// Each test gets its own mock with a managed wlan0, an unmanaged wlan1, two networks in reach of
// wlan0 and one saved connection. Tests that expect one connection at their end rely on that last
// number to show that a refused call added nothing.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a mock that
    // did not start or a null client_.
    ASSERT_TRUE(mock_.ok()) << mock_.error();
    // This has to come before Connect, or the client would look for NetworkManager on another bus
    // than the mock's.
    mock_.UseForThisProcess();
    wlan0_ = mock_.AddWifiDevice("wlan0", "02:00:00:00:00:01");
    wlan1_ = mock_.AddWifiDevice("wlan1", "02:00:00:00:00:09", false);
    mock_.AddAccessPoint(wlan0_, {.ssid = "Office",
                                  .bssid = "02:00:00:00:01:01",
                                  .strengthPercent = 80,
                                  .frequencyMhz = 2412,
                                  .security = MockSecurity::kWep});
    mock_.AddAccessPoint(wlan0_, {.ssid = "KRV20", .bssid = "02:00:00:00:01:02"});
    // Leases belong to a network name and hold address, prefix length, gateway and DHCP server.
    // The two differ in each of these, so a test can tell which network an address came from.
    mock_.SetDhcpLease("KRV20", {"127.0.0.66", 8, "127.0.0.1", "127.0.0.2"});
    mock_.SetDhcpLease("Office", {"127.0.10.5", 24, "127.0.10.1", "127.0.10.2"});
    // The secret is ten hex digits, which make a five byte key. Tests write this uuid out when
    // they activate or look up the saved connection.
    office_ = mock_.AddConnection({.uuid = "5a1e0000-0000-4000-8000-000000000001",
                                   .id = "Office",
                                   .ssid = "Office",
                                   .security = MockSecurity::kWep,
                                   .secret = "0102030405"});
    // The mock is filled before the client connects, so the client's first look already finds the
    // devices, networks and connection.
    client_ = Connect(outcome_, kBoundMs);
    ASSERT_NE(client_, nullptr) << DescribeRefusal(outcome_);
  }

  // The client goes while the mock still runs. Member order would give the same, since client_ is
  // declared last and so destroyed first.
  void TearDown() override { client_.reset(); }

  // Asks the client anew on each call, so the result is the state after the change a test has just
  // made. A path the client doesn't list gives nullopt.
  std::optional<WifiDevice> DeviceAt(const std::string& path) {
    for (const WifiDevice& device : client_->WifiDevices()) {
      if (device.path == path) return device;
    }
    return std::nullopt;
  }

  NmMock mock_;
  std::string wlan0_;
  std::string wlan1_;
  std::string office_;
  Outcome outcome_;
  std::unique_ptr<Client> client_;
};

TEST_F(ClientTest, ReadsTheWifiDevicesManagedOrNot) {
  EXPECT_EQ(client_->Version(), "1.42.4");
  EXPECT_TRUE(client_->WirelessEnabled());
  // The checks below go by index, so they also hold the client to listing devices in the order
  // SetUp added them.
  const std::vector<WifiDevice> devices = client_->WifiDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].path, wlan0_);
  EXPECT_EQ(devices[0].interface, "wlan0");
  EXPECT_EQ(devices[0].mac, kWlan0Mac);
  // Both devices must be listed, whether managed or not. Callers have to look at this flag,
  // because a join on wlan1 is refused.
  EXPECT_TRUE(devices[0].managed);
  EXPECT_FALSE(devices[0].activated);
  // A device that runs nothing has an empty uuid and no BSSID, not the values of some earlier
  // connection.
  EXPECT_EQ(devices[0].activeConnectionUuid, "");
  EXPECT_FALSE(devices[0].activeBssid.has_value());
  EXPECT_EQ(devices[1].interface, "wlan1");
  EXPECT_FALSE(devices[1].managed);
}

TEST_F(ClientTest, ReadsEveryFieldOfTheAccessPoints) {
  mock_.AddAccessPoint(wlan0_, {.ssid = "Home",
                                .bssid = "02:00:00:00:01:03",
                                .strengthPercent = 40,
                                .frequencyMhz = 5180,
                                .security = MockSecurity::kWpa2});
  // The name holds a zero byte, so its length of 6 is given. Built from the bare literal the
  // string would end at "Ad", and the test could not show that SSIDs are read by length.
  mock_.AddAccessPoint(wlan0_, {.ssid = std::string("Ad\0hoc", 6),
                                .bssid = "02:00:00:00:01:04",
                                .strengthPercent = 20,
                                .frequencyMhz = 2437,
                                .adhoc = true});
  struct Expected {
    std::string ssid;
    // The test addresses differ in their last byte only, so the loop builds the whole address from
    // this one.
    std::uint8_t lastBssidByte;
    std::uint8_t strength;
    std::uint32_t frequency;
    Security security;
    bool privacy;
    bool infrastructure;
  };
  // The rows follow the order of adding, the two from SetUp first. KRV20 sets no strength or
  // frequency there, so its 70 and 2437 are the mock's defaults. Home is WPA2 and is reported as
  // kWpa.
  const Expected expected[] = {
      {"Office", 0x01, 80, 2412, Security::kWep, true, true},
      {"KRV20", 0x02, 70, 2437, Security::kOpen, false, true},
      {"Home", 0x03, 40, 5180, Security::kWpa, true, true},
      {std::string("Ad\0hoc", 6), 0x04, 20, 2437, Security::kOpen, false, false},
  };
  const std::vector<AccessPoint> points = client_->AccessPoints(wlan0_);
  ASSERT_EQ(points.size(), std::size(expected));
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(expected[i].ssid);
    EXPECT_EQ(points[i].ssid, expected[i].ssid);
    // The parentheses are needed: braces don't shield commas from the preprocessor, which would
    // split the list into several macro arguments.
    EXPECT_EQ(points[i].bssid, (MacBytes{0x02, 0, 0, 0, 0x01, expected[i].lastBssidByte}));
    EXPECT_EQ(points[i].strengthPercent, expected[i].strength);
    EXPECT_EQ(points[i].frequencyMhz, expected[i].frequency);
    EXPECT_EQ(points[i].security, expected[i].security);
    EXPECT_EQ(points[i].privacy, expected[i].privacy);
    EXPECT_EQ(points[i].infrastructure, expected[i].infrastructure);
    EXPECT_EQ(points[i].maxBitrateKbps, 54000u);
  }
  // A path that names no device gives an empty list, since this call has no Outcome to carry a
  // refusal.
  EXPECT_TRUE(client_->AccessPoints("/org/freedesktop/NetworkManager/Devices/99").empty());
  EXPECT_TRUE(client_->RequestScan(wlan0_).ok());
}

// One join and the connection it should leave in the mock. The fields after settings are the
// expected ones. An empty text means that the setting is absent, and wepKey is the key as lower
// case hex, two digits for each byte.
struct JoinCase {
  const char* name;
  JoinSettings settings;
  const char* mode;
  const char* keyMgmt;
  const char* wepKey;
  std::uint32_t channel;
  const char* band;
};

// Takes the mock and client from ClientTest and adds a JoinCase, so each case starts with a fresh
// mock and cannot see the connection of the case before.
class JoinTest : public ClientTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinTest, MakesAVolatileConnectionAndStartsIt) {
  const JoinCase& join = GetParam();
  std::string uuid;
  // The uuid is an output. It is the only handle on the new connection, and the checks below use
  // it to find that connection in the mock.
  const Outcome joined = client_->JoinVolatile(wlan0_, join.settings, uuid);
  ASSERT_TRUE(joined.ok()) << DescribeRefusal(joined);
  const auto made = mock_.ConnectionByUuid(uuid);
  ASSERT_TRUE(made.has_value());
  // Volatile and without autoconnect: the connection lives no longer than its use, and
  // NetworkManager doesn't start it by itself.
  EXPECT_TRUE(made->isVolatile);
  EXPECT_FALSE(made->autoconnect);
  EXPECT_EQ(made->id, "Showcast " + join.settings.ssid);
  EXPECT_EQ(made->ssid, join.settings.ssid);
  EXPECT_EQ(made->mode, join.mode);
  EXPECT_EQ(made->keyMgmt, join.keyMgmt);
  EXPECT_EQ(made->wepKey, join.wepKey);
  EXPECT_EQ(made->wepKeyIndex, join.settings.wepKeyIndex);
  EXPECT_EQ(made->channel, join.channel);
  EXPECT_EQ(made->band, join.band);
  EXPECT_EQ(made->ipv4Method, "auto");
  // The mock is asked first, then the client. There is no wait in between, so a join may return
  // success only when the client itself already reports the device as activated.
  EXPECT_EQ(mock_.Device(wlan0_)->activeUuid, uuid);
  const auto device = DeviceAt(wlan0_);
  ASSERT_TRUE(device.has_value());
  EXPECT_TRUE(device->activated);
  EXPECT_EQ(device->activeConnectionUuid, uuid);
}

// A WEP key shows up as key management "none", while an open network has no key management at all.
// The 13 characters of "secretkey1234" become 26 hex digits, beginning 73 65 63. For ad-hoc joins
// the channel picks the band: 6 gives "bg", 36 gives "a", and 0 leaves both unset.
INSTANTIATE_TEST_SUITE_P(
    Networks, JoinTest,
    ::testing::Values(
        JoinCase{"Open", Join("KRV20"), "infrastructure", "", "", 0, ""},
        JoinCase{"Wep40", Join("Office", {0x01, 0x02, 0x03, 0x04, 0xfe}), "infrastructure", "none",
                 "01020304fe", 0, ""},
        JoinCase{
            "Wep104AtIndex2",
            Join("Office", {'s', 'e', 'c', 'r', 'e', 't', 'k', 'e', 'y', '1', '2', '3', '4'}, 2),
            "infrastructure", "none", "7365637265746b657931323334", 0, ""},
        JoinCase{"AdhocOnChannel6", AdhocJoin("KRV20", 6), "adhoc", "", "", 6, "bg"},
        JoinCase{"AdhocOnChannel36", AdhocJoin("KRV20", 36), "adhoc", "", "", 36, "a"},
        JoinCase{"AdhocAnyChannel", AdhocJoin("KRV20", 0), "adhoc", "", "", 0, ""}),
    [](const ::testing::TestParamInfo<JoinCase>& param) { return param.param.name; });

TEST_F(ClientTest, AJoinNamesTheAccessPointOfItsNetwork) {
  std::string uuid;
  ASSERT_TRUE(client_->JoinVolatile(wlan0_, Join("Office", {1, 2, 3, 4, 5}), uuid).ok());
  const auto device = DeviceAt(wlan0_);
  ASSERT_TRUE(device.has_value());
  // The join settings hold a name and no address, so the client has to find the BSSID from the
  // access point the device ended up on.
  EXPECT_EQ(device->activeBssid, kOfficeBssid);
}

TEST_F(ClientTest, RefusesJoinSettingsThatCannotMakeAConnection) {
  // In turn: no name, a name of 33 bytes where an SSID holds at most 32, a key of 6 bytes where
  // WEP takes 5 or 13, and key index 4 where the four keys are numbered 0 to 3.
  const JoinSettings invalid[] = {
      Join(""),
      Join(std::string(33, 'x')),
      Join("KRV20", {1, 2, 3, 4, 5, 6}),
      Join("KRV20", {1, 2, 3, 4, 5}, 4),
  };
  for (const JoinSettings& settings : invalid) {
    std::string uuid;
    const Outcome outcome = client_->JoinVolatile(wlan0_, settings, uuid);
    EXPECT_EQ(outcome.refusal, Refusal::kFailed) << settings.ssid;
    EXPECT_FALSE(outcome.detail.empty());
    // A refused join leaves the output empty, so a caller can't mistake an old or half-made uuid
    // for a running connection.
    EXPECT_EQ(uuid, "");
  }
  // The one left is the saved connection from SetUp, so none of the refused settings reached
  // NetworkManager as a connection.
  EXPECT_EQ(mock_.Connections().size(), 1u);
}

// A device runs one connection at a time. Starting the saved one pushes the joined one off, and
// being volatile it then disappears from the mock, while the saved one stays.
TEST_F(ClientTest, ActivatingTheSavedConnectionEndsTheVolatileOne) {
  std::string uuid;
  ASSERT_TRUE(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).ok());
  const Outcome activated = client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001");
  ASSERT_TRUE(activated.ok()) << DescribeRefusal(activated);
  EXPECT_FALSE(mock_.ConnectionByUuid(uuid).has_value());
  EXPECT_TRUE(mock_.ConnectionByUuid("5a1e0000-0000-4000-8000-000000000001").has_value());
  EXPECT_EQ(mock_.Device(wlan0_)->activeUuid, "5a1e0000-0000-4000-8000-000000000001");
  EXPECT_EQ(DeviceAt(wlan0_)->activeConnectionUuid, "5a1e0000-0000-4000-8000-000000000001");

  // A uuid that no connection has gets a refusal of its own, apart from the general kFailed.
  EXPECT_EQ(client_->Activate(wlan0_, "00000000-0000-4000-8000-00000000dead").refusal,
            Refusal::kNoSuchConnection);
}

// A volatile connection is lost once its device leaves it. Activating the uuid that already runs
// must therefore succeed without taking the device down first, or there would be nothing left to
// start.
TEST_F(ClientTest, ActivatingWhatTheDeviceRunsKeepsItsVolatileConnection) {
  std::string uuid;
  ASSERT_TRUE(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).ok());
  const Outcome again = client_->Activate(wlan0_, uuid);
  ASSERT_TRUE(again.ok()) << DescribeRefusal(again);
  EXPECT_TRUE(mock_.ConnectionByUuid(uuid).has_value());
  EXPECT_EQ(DeviceAt(wlan0_)->activeConnectionUuid, uuid);
}

TEST_F(ClientTest, DisconnectLeavesTheNetworkAndItsVolatileConnection) {
  std::string uuid;
  ASSERT_TRUE(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).ok());
  const Outcome left = client_->Disconnect(wlan0_);
  ASSERT_TRUE(left.ok()) << DescribeRefusal(left);
  EXPECT_EQ(mock_.Device(wlan0_)->activeUuid, "");
  // Nothing deletes the connection by name here. It goes because the device no longer runs it.
  EXPECT_FALSE(mock_.ConnectionByUuid(uuid).has_value());
  const auto device = DeviceAt(wlan0_);
  EXPECT_FALSE(device->activated);
  EXPECT_EQ(device->activeConnectionUuid, "");
  // After a disconnect there is no reading at all. That differs from ReleaseAddress, after which
  // the device still runs and gives a reading with an empty address.
  EXPECT_FALSE(client_->DeviceIpv4(wlan0_).has_value());
}

// Adds a WPA2 and an open ad-hoc connection next to the saved WEP one, then joins a network, so
// the list covers each security kind and both saved and volatile connections.
TEST_F(ClientTest, ListsTheWifiConnectionsWithTheirSecurity) {
  mock_.AddConnection({.uuid = "5a1e0000-0000-4000-8000-000000000002",
                       .id = "Home",
                       .ssid = "Home",
                       .security = MockSecurity::kWpa2,
                       .secret = "a passphrase"});
  mock_.AddConnection({.uuid = "5a1e0000-0000-4000-8000-000000000003",
                       .id = "Cafe",
                       .ssid = "Cafe",
                       .security = MockSecurity::kOpen,
                       .secret = "",
                       .adhoc = true});
  std::string uuid;
  ASSERT_TRUE(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).ok());
  const std::vector<WifiConnection> connections = client_->WifiConnections();
  // One from SetUp, two added above and one made by the join. The indices below rely on the list
  // keeping that order.
  ASSERT_EQ(connections.size(), 4u);
  EXPECT_EQ(connections[0].id, "Office");
  EXPECT_EQ(connections[0].ssid, "Office");
  EXPECT_EQ(connections[0].security, Security::kWep);
  EXPECT_FALSE(connections[0].isVolatile);
  EXPECT_EQ(connections[1].security, Security::kWpa);
  EXPECT_EQ(connections[2].security, Security::kOpen);
  EXPECT_TRUE(connections[2].adhoc);
  EXPECT_EQ(connections[3].uuid, uuid);
  EXPECT_TRUE(connections[3].isVolatile);
}

TEST_F(ClientTest, ReadsTheWepKeyThroughTheSecretsCall) {
  struct Case {
    const char* uuid;
    MockSecurity security;
    const char* secret;
    std::vector<std::uint8_t> key;
  };
  // The length of the text decides how it is read. "0A0b0C0d0E" has ten hex digits in mixed case
  // and gives the bytes 10 to 14. "abcde" has five characters and is taken as it stands, though
  // each is also a hex digit. 26 digits give 13 bytes. A WPA2 or open connection succeeds with an
  // empty key, so its passphrase is never handed out as a WEP key.
  const Case cases[] = {
      {"5a1e0000-0000-4000-8000-000000000010",
       MockSecurity::kWep,
       "0A0b0C0d0E",
       {10, 11, 12, 13, 14}},
      {"5a1e0000-0000-4000-8000-000000000011",
       MockSecurity::kWep,
       "abcde",
       {'a', 'b', 'c', 'd', 'e'}},
      {"5a1e0000-0000-4000-8000-000000000012",
       MockSecurity::kWep,
       "000102030405060708090a0b0c",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"5a1e0000-0000-4000-8000-000000000013", MockSecurity::kWpa2, "a passphrase", {}},
      {"5a1e0000-0000-4000-8000-000000000014", MockSecurity::kOpen, "", {}},
  };
  // All connections are added before the first read and share one SSID, so the right key can only
  // be found by uuid.
  for (const Case& c : cases) {
    mock_.AddConnection(
        {.uuid = c.uuid, .id = c.uuid, .ssid = "Net", .security = c.security, .secret = c.secret});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret);
    // The outputs start with values no case expects. A call that succeeds without writing them,
    // for instance on an open network, would then fail the checks below.
    std::vector<std::uint8_t> key{0xff};
    std::uint32_t index = 9;
    const Outcome outcome = client_->WepKey(c.uuid, key, index);
    ASSERT_TRUE(outcome.ok()) << DescribeRefusal(outcome);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(index, 0u);
  }
  std::vector<std::uint8_t> key;
  std::uint32_t index = 0;
  EXPECT_EQ(client_->WepKey("00000000-0000-4000-8000-00000000dead", key, index).refusal,
            Refusal::kNoSuchConnection);
}

TEST_F(ClientTest, ReadsTheAddressesTheNetworksDhcpGave) {
  // Before a join the device has no connection and so no reading, not a reading with empty texts.
  EXPECT_FALSE(client_->DeviceIpv4(wlan0_).has_value());
  std::string uuid;
  ASSERT_TRUE(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).ok());
  const auto ipv4 = client_->DeviceIpv4(wlan0_);
  ASSERT_TRUE(ipv4.has_value());
  EXPECT_EQ(ipv4->address, "127.0.0.66");
  // The lease says prefix 8, and the client turns it into a dotted mask: eight one bits are
  // 255.0.0.0.
  EXPECT_EQ(ipv4->mask, "255.0.0.0");
  EXPECT_EQ(ipv4->gateway, "127.0.0.1");
  EXPECT_TRUE(ipv4->dhcp);
  EXPECT_EQ(ipv4->dhcpServer, "127.0.0.2");
}

// Takes one running device through static address, gateway, release, renew and back to DHCP. After
// each stage it compares what was applied in the mock with what the client reads, and at the end
// it looks at the saved connection. The steps build on each other, so their order matters.
TEST_F(ClientTest, AddressChangesAreReappliedAndNeverSaved) {
  ASSERT_TRUE(client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001").ok());

  Outcome changed = client_->ApplyStaticAddress(wlan0_, "127.0.20.9", "255.255.255.0");
  ASSERT_TRUE(changed.ok()) << DescribeRefusal(changed);
  // The gateway is set on top of the static address. The checks below want both, so this call must
  // carry over the address applied just before.
  ASSERT_TRUE(client_->ApplyGateway(wlan0_, "127.0.20.1").ok());
  auto device = mock_.Device(wlan0_);
  EXPECT_EQ(device->appliedMethod, "manual");
  EXPECT_EQ(device->appliedAddresses,
            (std::vector<std::pair<std::string, std::uint32_t>>{{"127.0.20.9", 24}}));
  EXPECT_EQ(device->appliedGateway, "127.0.20.1");
  auto ipv4 = client_->DeviceIpv4(wlan0_);
  EXPECT_EQ(ipv4->address, "127.0.20.9");
  EXPECT_EQ(ipv4->mask, "255.255.255.0");
  EXPECT_EQ(ipv4->gateway, "127.0.20.1");
  EXPECT_FALSE(ipv4->dhcp);

  // Release switches IPv4 off and drops the address and gateway, but the connection stays up, so
  // the client still returns a reading.
  ASSERT_TRUE(client_->ReleaseAddress(wlan0_).ok());
  device = mock_.Device(wlan0_);
  EXPECT_EQ(device->appliedMethod, "disabled");
  EXPECT_TRUE(device->appliedAddresses.empty());
  EXPECT_EQ(device->appliedGateway, "");
  EXPECT_EQ(client_->DeviceIpv4(wlan0_)->address, "");

  ASSERT_TRUE(client_->RenewAddress(wlan0_).ok());
  EXPECT_EQ(mock_.Device(wlan0_)->appliedMethod, "auto");
  ipv4 = client_->DeviceIpv4(wlan0_);
  EXPECT_EQ(ipv4->address, "127.0.10.5");
  EXPECT_TRUE(ipv4->dhcp);

  // Puts a static address back first, so that ApplyDhcp has something to clear. Left in place, the
  // old address would stay on the device beside the leased one.
  ASSERT_TRUE(client_->ApplyStaticAddress(wlan0_, "127.0.20.9", "255.255.255.0").ok());
  ASSERT_TRUE(client_->ApplyDhcp(wlan0_).ok());
  device = mock_.Device(wlan0_);
  EXPECT_EQ(device->appliedMethod, "auto");
  EXPECT_TRUE(device->appliedAddresses.empty());
  EXPECT_EQ(client_->DeviceIpv4(wlan0_)->address, "127.0.10.5");

  // The changes went to the device's running settings only. The saved connection is still an
  // ordinary one with method "auto".
  const auto saved = mock_.ConnectionByUuid("5a1e0000-0000-4000-8000-000000000001");
  EXPECT_EQ(saved->ipv4Method, "auto");
  EXPECT_FALSE(saved->isVolatile);
}

TEST_F(ClientTest, RefusesAddressTextsAndADeviceThatRunsNothing) {
  // Asked before any activation: with no running connection there are no settings to change, so
  // the call fails.
  EXPECT_EQ(client_->ApplyDhcp(wlan0_).refusal, Refusal::kFailed);
  ASSERT_TRUE(client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001").ok());
  // 300 is more than one part of an address can hold.
  EXPECT_EQ(client_->ApplyStaticAddress(wlan0_, "127.0.20.300", "255.255.255.0").refusal,
            Refusal::kFailed);
  // The one bits of this mask have a gap, so no prefix length stands for it.
  EXPECT_EQ(client_->ApplyStaticAddress(wlan0_, "127.0.20.9", "255.0.255.0").refusal,
            Refusal::kFailed);
  EXPECT_EQ(client_->ApplyGateway(wlan0_, "gateway").refusal, Refusal::kFailed);
  // The method is still the one from the activation, so the refused texts changed nothing on the
  // device.
  EXPECT_EQ(mock_.Device(wlan0_)->appliedMethod, "auto");
}

TEST_F(ClientTest, EveryChangeMeetsThePolkitRefusal) {
  EXPECT_TRUE(client_->ChangePermission().ok());
  mock_.RefuseChanges(true);
  const Outcome permission = client_->ChangePermission();
  EXPECT_EQ(permission.refusal, Refusal::kNotAuthorised);
  // The detail has to name the missing permission, so that a user can be told which one to grant.
  EXPECT_NE(permission.detail.find("network-control"), std::string::npos) << permission.detail;

  std::string uuid;
  EXPECT_EQ(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).refusal, Refusal::kNotAuthorised);
  EXPECT_EQ(client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001").refusal,
            Refusal::kNotAuthorised);
  // A scan counts as a change here and is refused like the others.
  EXPECT_EQ(client_->RequestScan(wlan0_).refusal, Refusal::kNotAuthorised);
  // The refusal is lifted for one activation. Without a running connection ApplyDhcp would fail
  // with kFailed, and the test could not tell the missing permission from an idle device.
  mock_.RefuseChanges(false);
  ASSERT_TRUE(client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001").ok());
  mock_.RefuseChanges(true);
  EXPECT_EQ(client_->ApplyDhcp(wlan0_).refusal, Refusal::kNotAuthorised);
  EXPECT_EQ(client_->ReleaseAddress(wlan0_).refusal, Refusal::kNotAuthorised);
  EXPECT_EQ(client_->Disconnect(wlan0_).refusal, Refusal::kNotAuthorised);
  // The refused disconnect left the saved connection running.
  EXPECT_EQ(mock_.Device(wlan0_)->activeUuid, "5a1e0000-0000-4000-8000-000000000001");
}

TEST_F(ClientTest, AnUnmanagedDeviceIsNamedAsSuch) {
  std::string uuid;
  const Outcome joined = client_->JoinVolatile(wlan1_, Join("KRV20"), uuid);
  EXPECT_EQ(joined.refusal, Refusal::kUnmanaged);
  // The detail is the interface name, not the object path the caller passed in.
  EXPECT_EQ(joined.detail, "wlan1");
  EXPECT_EQ(client_->Activate(wlan1_, "5a1e0000-0000-4000-8000-000000000001").refusal,
            Refusal::kUnmanaged);
  // wlan1 also runs nothing, which on a managed device gives kFailed. Being unmanaged has to be
  // found first.
  EXPECT_EQ(client_->ApplyDhcp(wlan1_).refusal, Refusal::kUnmanaged);
  EXPECT_EQ(client_->JoinVolatile("/org/freedesktop/NetworkManager/Devices/99", Join("KRV20"), uuid)
                .refusal,
            Refusal::kNoSuchDevice);
  EXPECT_EQ(mock_.Connections().size(), 1u);
}

TEST_F(ClientTest, WifiSwitchedOffIsTheRefusalBeforeAJoin) {
  // Each pair is the software switch, then the hardware switch. Either one being off is enough to
  // refuse, and the caller sees the same kRadioOff for both.
  const std::pair<bool, bool> offs[] = {{false, true}, {true, false}};
  for (const auto& [enabled, hardware] : offs) {
    mock_.SetWireless(enabled, hardware);
    EXPECT_FALSE(client_->WirelessEnabled());
    std::string uuid;
    EXPECT_EQ(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).refusal, Refusal::kRadioOff);
    EXPECT_EQ(client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001").refusal,
              Refusal::kRadioOff);
  }
  EXPECT_EQ(mock_.Connections().size(), 1u);
  // The same client must see the radio come back, so it can't keep the state it read when it
  // connected.
  mock_.SetWireless(true, true);
  EXPECT_TRUE(client_->WirelessEnabled());
}

TEST_F(ClientTest, ASlowMethodTimesOutWithinItsBound) {
  // A client of its own with a bound of 300 ms. The fixture's client would wait up to 3000 ms, too
  // long for the limits checked below.
  const auto quickClient = [] {
    Outcome outcome;
    return Connect(outcome, 300);
  };
  auto client = quickClient();
  ASSERT_NE(client, nullptr);
  mock_.SetDelay("GetPermissions", 2);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->ChangePermission().refusal, Refusal::kTimedOut);
  // The limit is well above the 300 ms bound, which leaves room for a busy machine but still shows
  // that the bound ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  // The mock takes this knob once it has answered the slow call.
  mock_.SetDelay("AddAndActivateConnection2", 2);
  std::string uuid;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->JoinVolatile(wlan0_, Join("KRV20"), uuid).refusal, Refusal::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // The caller gets no uuid from a join that timed out, even if NetworkManager finishes it later.
  EXPECT_EQ(uuid, "");
}

TEST_F(ClientTest, TwoThreadsShareOneClient) {
  ASSERT_TRUE(client_->Activate(wlan0_, "5a1e0000-0000-4000-8000-000000000001").ok());
  // The threads only count what went wrong, and the one check runs on the test's own thread after
  // both have ended.
  std::atomic<int> wrong{0};
  // Reads the address while the other thread scans and lists devices. Each reading has to be the
  // whole Office lease address, never missing or half updated.
  auto reader = [&] {
    for (int i = 0; i < 20; ++i) {
      const auto ipv4 = client_->DeviceIpv4(wlan0_);
      if (!ipv4 || ipv4->address != "127.0.10.5") ++wrong;
    }
  };
  auto changer = [&] {
    for (int i = 0; i < 20; ++i) {
      if (!client_->RequestScan(wlan0_).ok() || client_->WifiDevices().size() != 2) ++wrong;
    }
  };
  std::thread first(reader);
  std::thread second(changer);
  // Both threads have to end before the count is read and before the fixture drops the client,
  // which the lambdas use by reference.
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ClientTest, ANetworkManagerThatLeavesIsNotRunning) {
  // The client is already connected when the service leaves, so it has to notice the loss by
  // itself on the next call.
  mock_.StopNetworkManager();
  const auto start = std::chrono::steady_clock::now();
  std::string uuid;
  EXPECT_EQ(client_->JoinVolatile(wlan0_, Join("KRV20"), uuid).refusal, Refusal::kNotRunning);
  EXPECT_EQ(client_->ApplyDhcp(wlan0_).refusal, Refusal::kNotRunning);
  EXPECT_EQ(client_->ChangePermission().refusal, Refusal::kNotRunning);
  // The device list has no Outcome, so a stopped NetworkManager shows as an empty list.
  EXPECT_TRUE(client_->WifiDevices().empty());
  // One bound covers all four calls together, so they have to see that the service is gone and not
  // wait for a reply to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
}

TEST(ConnectTest, NoNetworkManagerOnTheBusIsNotRunning) {
  // A mock of its own, not the fixture, since ClientTest needs a Connect that succeeds and this
  // one must fail.
  NmMock mock;
  ASSERT_TRUE(mock.ok()) << mock.error();
  mock.UseForThisProcess();
  mock.StopNetworkManager();
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(outcome, kBoundMs), nullptr);
  EXPECT_EQ(outcome.refusal, Refusal::kNotRunning);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
}

TEST(ConnectTest, NoSystemBusIsNotRunning) {
  NmMock mock;
  ASSERT_TRUE(mock.ok()) << mock.error();
  // The order matters: this points the process at the mock's bus, and the bad address set next has
  // to replace it.
  mock.UseForThisProcess();
  // The mock puts the variable back when it ends.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/showcast-test-bus", 1);
  Outcome outcome;
  EXPECT_EQ(Connect(outcome, kBoundMs), nullptr);
  EXPECT_EQ(outcome.refusal, Refusal::kNotRunning);
  // The reason is kNotRunning as for a missing service, so the detail is what can tell the user
  // more.
  EXPECT_FALSE(outcome.detail.empty());
}

}  // namespace
}  // namespace showcast::nm
