// The connection port over an in-memory NetworkManager: which device is the card's, the checks
// before a change, the secrets call, and the way back onto the start connection that leaves
// nothing of the join behind.
#include "showcast/startup/nm_connections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/fake_nm_client.h"

namespace showcast::app {
namespace {

using showcast::testing::CaseName;
using showcast::testing::ConnectedWifiDevice;
using showcast::testing::FakeNetworkManager;
using showcast::testing::FakeNmClient;
using showcast::testing::JoinVolatileForTest;

// The card's address in this file. Card() uses it by default, and tests pass {} instead when the
// card should be found by its interface alone.
constexpr nm::MacBytes kCardMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The fake records calls as text with this path in it, so the expected "activate" and "disconnect"
// entries are built from it.
constexpr const char* kDevice = "/org/freedesktop/NetworkManager/Devices/3";

// A laptop whose wlan0 runs the office's WEP connection, beside a second Wi-Fi device.
class NmConnectionsTest : public ::testing::Test {
 protected:
  // The card's device is second on purpose: code that simply took the first Wi-Fi device would
  // report uuid-wlan1 and fail. CardDevice() and the tests that edit connections[1] rely on this
  // order.
  NmConnectionsTest() {
    world_.devices = {ConnectedWifiDevice("/org/freedesktop/NetworkManager/Devices/2", "wlan1",
                                          {0x02, 0, 0, 0, 0, 0x09}, true),
                      ConnectedWifiDevice(kDevice, "wlan0", kCardMac, true)};
    world_.connections = {{"uuid-wlan1", "Cafe", "Cafe", false, nm::Security::kOpen, false},
                          {"uuid-wlan0", "Office", "OfficeNet", false, nm::Security::kWep, false}};
    // The key is the five characters themselves, not hex digits, and ReadWepKey is expected to
    // hand back exactly these bytes.
    world_.wepKeys["uuid-wlan0"] = {'1', '2', '3', '4', '5'};
  }

  // Builds the port on first use and keeps it, so calls within a test share one port and whatever
  // client it holds. The connector reads connectOutcome_ each time it runs, so a test may change
  // the outcome later, but that has no effect while the port still holds a client.
  NmConnections& Connections() {
    if (!connections_) {
      connections_ = std::make_unique<NmConnections>([this](nm::Outcome& outcome) {
        // Counts attempts, including those that end in a refusal.
        ++connects_;
        outcome = connectOutcome_;
        return outcome.ok() ? std::make_unique<FakeNmClient>(world_)
                            : std::unique_ptr<FakeNmClient>();
      });
    }
    return *connections_;
  }

  static join::WirelessDevice Card(const std::string& interface = "wlan0",
                                   nm::MacBytes mac = kCardMac) {
    return {mac, interface};
  }

  // Refers into world_.devices, so a change made through it is what the port sees at its next
  // question.
  nm::WifiDevice& CardDevice() { return world_.devices[1]; }

  // Puts the card on a volatile connection, as a join does, which makes three connections in the
  // world. It adds nothing to world_.calls, so the tests can compare that list with PutBack's
  // calls alone.
  void JoinGateway() { ASSERT_FALSE(JoinVolatileForTest(world_, kDevice, "KRV20-Room1").empty()); }

  FakeNetworkManager world_;
  // Left as it is, this counts as success, so only the tests about a missing NetworkManager set
  // it.
  nm::Outcome connectOutcome_;
  int connects_ = 0;
  std::unique_ptr<NmConnections> connections_;
};

struct DeviceCase {
  const char* name;
  std::string interface;
  nm::MacBytes mac;
  std::string uuid;  // "" for none found
};

// The MAC decides first and the interface name is the fallback. With "wlan1" and the card's MAC
// the answer is uuid-wlan0, while an all-zero MAC with "wlan0" still finds the card by name. When
// neither fits, there is no start connection.
class FindsTheCardsDevice : public NmConnectionsTest,
                            public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(FindsTheCardsDevice, ByMacOrInterface) {
  const DeviceCase& c = GetParam();
  const auto start = Connections().ReadStartConnection(Card(c.interface, c.mac));
  if (c.uuid.empty()) {
    EXPECT_FALSE(start);
    return;
  }
  ASSERT_TRUE(start);
  EXPECT_EQ(start->uuid, c.uuid);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, FindsTheCardsDevice,
    ::testing::Values(DeviceCase{"MacAndInterface", "wlan0", kCardMac, "uuid-wlan0"},
                      DeviceCase{"MacOnly", "", kCardMac, "uuid-wlan0"},
                      DeviceCase{"InterfaceOnlyWithAnUnknownMac", "wlan0", {}, "uuid-wlan0"},
                      DeviceCase{"MacBeatsAnotherDevicesInterface", "wlan1", kCardMac,
                                 "uuid-wlan0"},
                      DeviceCase{"Neither", "wlan7", {0x02, 0, 0, 0, 0, 0x01}, ""}),
    CaseName);

TEST_F(NmConnectionsTest, StartConnectionHasTheNameTheInterfaceAndTheSecurity) {
  // The card is given without an interface, yet the result says "wlan0": the name is taken from
  // the device that was found, not from the question.
  const auto start = Connections().ReadStartConnection(Card("", kCardMac));
  ASSERT_TRUE(start);
  EXPECT_EQ(*start,
            (join::StartConnection{"uuid-wlan0", "Office", "wlan0", join::OwnSecurity::kWep}));
  // Changed after the first read, through the same port, so the second read has to fetch the
  // connection again instead of repeating its earlier answer.
  world_.connections[1].security = nm::Security::kWpa;
  world_.connections[1].id.clear();
  const auto wpa = Connections().ReadStartConnection(Card());
  ASSERT_TRUE(wpa);
  EXPECT_EQ(wpa->security, join::OwnSecurity::kWpa);
  EXPECT_EQ(wpa->name, "OfficeNet") << "a connection without a name is named by its network";
  EXPECT_TRUE(world_.calls.empty()) << "reading changes nothing";
}

TEST_F(NmConnectionsTest, NoStartConnectionWhenTheDeviceRunsNoneOrNetworkManagerIsNotThere) {
  CardDevice().activeConnectionUuid.clear();
  EXPECT_FALSE(Connections().ReadStartConnection(Card()));
  connectOutcome_ = {nm::Refusal::kNotRunning, {}};
  // The first read left the port holding a client, and a port with a client does not connect
  // again. Without a new port the kNotRunning outcome would never be met.
  connections_.reset();
  EXPECT_FALSE(Connections().ReadStartConnection(Card()));
}

// One obstacle to a change and the text that names it. An empty why means the change may go ahead.
struct ChangeCase {
  const char* name;
  nm::Refusal connect;
  bool managed;
  bool wirelessEnabled;
  nm::Outcome permission;
  std::string interface;
  std::string why;
};

class MayChange : public NmConnectionsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MayChange, NamesTheFirstThingInTheWay) {
  const ChangeCase& c = GetParam();
  connectOutcome_ = {c.connect, {}};
  CardDevice().managed = c.managed;
  world_.wirelessEnabled = c.wirelessEnabled;
  world_.permission = c.permission;
  // The MAC is left at zero so that the interface alone picks the device. That is how "wlan9"
  // comes to stand for a device that has gone.
  EXPECT_EQ(Connections().WhyNoChange(Card(c.interface, {})), c.why);
  EXPECT_TRUE(world_.calls.empty());
}

// Each case after Allowed differs from it in one respect only, so the expected text can be traced
// to that single obstacle.
INSTANTIATE_TEST_SUITE_P(
    Startup, MayChange,
    ::testing::Values(
        ChangeCase{"Allowed", nm::Refusal::kNone, true, true, {}, "wlan0", ""},
        ChangeCase{"NotRunning",
                   nm::Refusal::kNotRunning,
                   true,
                   true,
                   {},
                   "wlan0",
                   "NetworkManager is not running"},
        ChangeCase{"DeviceGone",
                   nm::Refusal::kNone,
                   true,
                   true,
                   {},
                   "wlan9",
                   "the wireless device is no longer there (wlan9)"},
        ChangeCase{"Unmanaged",
                   nm::Refusal::kNone,
                   false,
                   true,
                   {},
                   "wlan0",
                   "NetworkManager does not manage the wireless device (wlan0)"},
        ChangeCase{
            "RadioOff", nm::Refusal::kNone, true, false, {}, "wlan0", "Wi-Fi is switched off"},
        ChangeCase{"NotAuthorised",
                   nm::Refusal::kNone,
                   true,
                   true,
                   {nm::Refusal::kNotAuthorised, {}},
                   "wlan0",
                   "NetworkManager does not allow this user to change network connections"}),
    CaseName);

TEST_F(NmConnectionsTest, NetworkManagerStartedLaterIsFoundAtTheNextQuestion) {
  connectOutcome_ = {nm::Refusal::kNotRunning, {}};
  EXPECT_EQ(Connections().WhyNoChange(Card()), "NetworkManager is not running");
  connectOutcome_ = {};
  EXPECT_EQ(Connections().WhyNoChange(Card()), "");
  EXPECT_EQ(Connections().WhyNoChange(Card()), "");
  // Three questions make two attempts: the first is refused, the second gets a client, and the
  // third uses that client again. A refusal is therefore not remembered, but a working client is.
  EXPECT_EQ(connects_, 2) << "one client once there is one";
}

TEST_F(NmConnectionsTest, WepKeyComesThroughTheSecretsCallForThatConnectionOnly) {
  std::vector<std::uint8_t> key;
  const join::StartConnection office{"uuid-wlan0", "Office", "wlan0", join::OwnSecurity::kWep};
  EXPECT_EQ(Connections().ReadWepKey(office, key), "");
  EXPECT_EQ(key, (std::vector<std::uint8_t>{'1', '2', '3', '4', '5'}));
  // Exactly one entry, for the uuid asked about. The connection on wlan1 is never queried for
  // secrets.
  EXPECT_EQ(world_.calls, std::vector<std::string>{"secrets uuid-wlan0"});
  const join::StartConnection gone{"gone-uuid", "Gone", "wlan0", join::OwnSecurity::kWep};
  // An empty text means the key was read; otherwise the text is the reason, here with the uuid
  // that could not be found.
  EXPECT_EQ(Connections().ReadWepKey(gone, key),
            "NetworkManager no longer knows the connection (gone-uuid)");
}

TEST_F(NmConnectionsTest, PutBackActivatesTheStartConnectionAndTheVolatileOneGoes) {
  JoinGateway();
  const auto start = join::StartConnection{"uuid-wlan0", "Office", "wlan0", {}};
  EXPECT_EQ(Connections().PutBack(start, Card()), "");
  // Activating the start connection is the only call. No disconnect or delete is needed, because
  // the volatile connection disappears once the device leaves it, which the count of two below
  // confirms.
  EXPECT_EQ(world_.calls,
            std::vector<std::string>{"activate " + std::string(kDevice) + " uuid-wlan0"});
  EXPECT_EQ(CardDevice().activeConnectionUuid, "uuid-wlan0");
  EXPECT_EQ(world_.connections.size(), 2u) << "only the user's connections are left";

  // Emptied so that the second PutBack is judged alone. The device already runs uuid-wlan0, so
  // activating it again would only interrupt the user.
  world_.calls.clear();
  EXPECT_EQ(Connections().PutBack(start, Card()), "");
  EXPECT_TRUE(world_.calls.empty()) << "a device on its start connection is left alone";
}

TEST_F(NmConnectionsTest, AStartConnectionNoLongerThereIsNamedAndTheJoinsOneStillGoes) {
  JoinGateway();
  // Removes uuid-wlan0, the second entry. That leaves uuid-wlan1 and the joined connection, so one
  // remains once the joined one has gone.
  world_.connections.erase(world_.connections.begin() + 1);
  const auto start = join::StartConnection{"uuid-wlan0", "Office", "wlan0", {}};
  EXPECT_EQ(Connections().PutBack(start, Card()),
            "NetworkManager no longer knows the connection (uuid-wlan0)");
  // With nothing to go back to, PutBack still takes the device off the joined connection. It
  // reports the missing one and leaves the device without any connection.
  EXPECT_EQ(world_.calls.back(), "disconnect " + std::string(kDevice));
  EXPECT_EQ(world_.connections.size(), 1u);
  EXPECT_TRUE(CardDevice().activeConnectionUuid.empty());
}

TEST_F(NmConnectionsTest, ARefusalToActivateIsNamed) {
  JoinGateway();
  // Set after the join, so the refusal meets only the way back.
  world_.refuseChanges = {nm::Refusal::kNotAuthorised, {}};
  EXPECT_EQ(
      Connections().PutBack(join::StartConnection{"uuid-wlan0", "Office", "wlan0", {}}, Card()),
      "NetworkManager does not allow this user to change network connections");
}

TEST_F(NmConnectionsTest, WithoutAStartConnectionOnlyAVolatileOneIsDisconnected) {
  // The device runs uuid-wlan0, which is not volatile, so with no start connection given PutBack
  // leaves it alone.
  EXPECT_EQ(Connections().PutBack(std::nullopt, Card()), "");
  EXPECT_TRUE(world_.calls.empty()) << "the user's own connection keeps running";
  JoinGateway();
  EXPECT_EQ(Connections().PutBack(std::nullopt, Card()), "");
  // The only difference from the first call is that the device now runs a volatile connection.
  // That is what PutBack goes by when it has no start connection to return to.
  EXPECT_EQ(world_.calls, std::vector<std::string>{"disconnect " + std::string(kDevice)});
  EXPECT_EQ(world_.connections.size(), 2u);
}

}  // namespace
}  // namespace showcast::app
