// The NDIS backend over NetworkManager, driven through the in-memory NetworkManager: the bytes of
// each standard request, what an SSID set asks NetworkManager for, and refusals.
#include "outside/ndis/nm_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "outside/ndis/ndis_api.h"
#include "tests/support/fake_nm_client.h"

namespace showcast::ndis {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kHomeUuid = "home-uuid";
constexpr const char* kDevicePath = "/org/freedesktop/NetworkManager/Devices/3";
const nm::MacBytes kDeviceMac{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const nm::MacBytes kHomeBssid{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const nm::MacBytes kGatewayBssid{0x00, 0x50, 0x18, 0xAA, 0xBB, 0xCC};

// Writes the lowest byte first by shifting, whatever the host's byte order: 0x00012A04 becomes 04
// 2A 01 00.
Bytes Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Reads from the highest byte down, since the loop tests i before lowering it and so runs through
// 3, 2, 1, 0. The bounds-checked at() throws if the record is too short.
std::uint32_t Le32At(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | bytes.at(offset + i);
  return value;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A 4-byte length followed by a 32-byte field padded with zeros, 36 bytes in all: "HomeNet" gives
// length 7 and 25 zeros. A longer name would be cut by the resize while its length stayed, so the
// test of a 33-byte SSID builds its record by hand.
Bytes SsidRecord(const std::string& ssid) {
  Bytes record = Le32(static_cast<std::uint32_t>(ssid.size()));
  record.insert(record.end(), ssid.begin(), ssid.end());
  record.resize(36, 0);
  return record;
}

// The first field counts the 12 header bytes plus the key, so a 13-byte key gives 25. The top bit
// of the index marks the transmit key, and the low bits number it: 0x80000002 is key 2, used for
// sending.
Bytes WepRecord(std::uint32_t index, const Bytes& key) {
  return Cat({Le32(12 + static_cast<std::uint32_t>(key.size())), Le32(index),
              Le32(static_cast<std::uint32_t>(key.size())), key});
}

// Four 4-byte fields and 16 zero bytes make the 32 that the first field states. The frequency in
// kHz sits at offset 12, where the tests read it back.
Bytes ConfigurationRecord(std::uint32_t dsConfigKhz) {
  return Cat({Le32(32), Le32(100), Le32(0), Le32(dsConfigKhz), Bytes(16, 0)});
}

struct Answer {
  RequestOutcome outcome;
  Bytes bytes;
};

// Each test shapes world_, sends requests through Query and Set, and then checks the returned
// bytes, the calls and joins the world recorded, and the notices. The backend is the only thing
// between the two sides.
class NmBackendTest : public ::testing::Test {
 protected:
  NmBackendTest() { ResetWorld(); }

  // wlan0 on the user's home network, wlan1 unmanaged, two access points heard; no backend yet.
  void ResetWorld() {
    world_ = testing::FakeNetworkManager{};
    // Dropping the backend also drops the mode, key, channel and start network it remembers, so
    // the next case begins fresh. notices_ is not cleared here, which lets a test check it over a
    // whole table.
    backend_.reset();
    nm::WifiDevice wlan0;
    wlan0.path = kDevicePath;
    wlan0.interface = "wlan0";
    wlan0.mac = kDeviceMac;
    wlan0.managed = true;
    wlan0.activated = true;
    wlan0.activeConnectionUuid = kHomeUuid;
    wlan0.bitrateKbps = 54000;
    wlan0.activeBssid = kHomeBssid;
    nm::WifiDevice wlan1;
    wlan1.path = "/org/freedesktop/NetworkManager/Devices/4";
    wlan1.interface = "wlan1";
    world_.devices = {wlan0, wlan1};
    // Saved as open although the access point below reports WPA. The WEP status query follows this
    // connection, as the test that changes its security shows.
    world_.connections = {{kHomeUuid, "Home", "HomeNet", false, nm::Security::kOpen, false}};
    nm::AccessPoint home;
    home.ssid = "HomeNet";
    home.bssid = kHomeBssid;
    home.strengthPercent = 70;
    // Channel 6 in the 2.4 GHz band. The gateway below is ad hoc on a 5 GHz frequency, so the pair
    // covers both bands and both network modes.
    home.frequencyMhz = 2437;
    home.privacy = true;
    home.security = nm::Security::kWpa;
    nm::AccessPoint gateway;
    gateway.ssid = "KRV20-Hall";
    gateway.bssid = kGatewayBssid;
    gateway.strengthPercent = 100;
    gateway.frequencyMhz = 5260;
    gateway.infrastructure = false;
    world_.accessPoints[kDevicePath] = {home, gateway};
  }

  // The backend is made on first use, so a test can first shape what it meets.
  NdisBackend& Backend() {
    if (!backend_) {
      // The client works on world_ itself, so a change a test makes later is seen by a backend
      // that already exists.
      backend_ = MakeNmBackend(std::make_unique<testing::FakeNmClient>(world_),
                               [this](const std::string& line) { notices_.push_back(line); });
    }
    return *backend_;
  }

  Answer Query(std::uint32_t oid, std::size_t size) {
    // The 0xEE filling shows which bytes the backend wrote and proves that a refused query left
    // the buffer alone.
    Answer answer{{}, Bytes(size, 0xEE)};
    answer.outcome = Backend().Request("wlan0", W32N_REQUEST_QUERY, oid, answer.bytes);
    return answer;
  }

  // Takes the bytes by value because Request works on a modifiable buffer, while the callers pass
  // temporaries.
  RequestOutcome Set(std::uint32_t oid, Bytes bytes) {
    return Backend().Request("wlan0", W32N_REQUEST_SET, oid, bytes);
  }

  std::string QueriedSsid() {
    const Answer answer = Query(kOid80211Ssid, 36);
    EXPECT_EQ(answer.outcome.status, W32N_STATUS_SUCCESS);
    const std::uint32_t length = Le32At(answer.bytes, 0);
    // Takes as many bytes as the length field says, so the zero padding of the record does not end
    // up in the name.
    return {answer.bytes.begin() + 4, answer.bytes.begin() + 4 + length};
  }

  // The reference points into the device list, so it must be fetched anew after ResetWorld
  // replaces that list.
  nm::WifiDevice& Wlan0() { return world_.devices[0]; }

  testing::FakeNetworkManager world_;
  std::vector<std::string> notices_;
  // Declared last so that it is destroyed first, while the world and the notice list it refers to
  // still exist.
  std::unique_ptr<NdisBackend> backend_;
};

TEST_F(NmBackendTest, ListsEachManagedWifiDeviceByItsInterfaceName) {
  EXPECT_TRUE(Backend().Platform().ntFamily);
  EXPECT_EQ(Backend().Platform().major, 5);
  EXPECT_EQ(Backend().Platform().minor, 1);
  const auto first = Backend().AdapterAt(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->description, "NetworkManager Wi-Fi device wlan0");
  EXPECT_EQ(first->serviceName, "wlan0");
  EXPECT_FALSE(Backend().AdapterAt(1)) << "wlan1 is not managed";
  ASSERT_TRUE(Backend().AdapterForSubkey("wlan0"));
  EXPECT_EQ(Backend().AdapterForSubkey("wlan0")->serviceName, "wlan0");
  EXPECT_FALSE(Backend().AdapterForSubkey("wlan1"));
  EXPECT_FALSE(Backend().AdapterForSubkey("0000"));
  EXPECT_EQ(Backend().Open("\\Device\\wlan0"), "wlan0");
  EXPECT_FALSE(Backend().Open("wlan0"));
  EXPECT_FALSE(Backend().Open("\\Device\\wlan1"));
  EXPECT_EQ(Backend().Request("wlan1", W32N_REQUEST_QUERY, kOidGenLinkSpeed, {}).status,
            W32N_STATUS_FAILURE);
}

struct QueryCase {
  const char* name;
  std::uint32_t oid;
  std::size_t size;
  Bytes expected;
};

// Values are converted from NetworkManager's units: 54000 kbit/s is 540000 steps of 100 bit/s, and
// 2437 MHz is 2437000 kHz. Version 1.42.4 is packed one part to a byte, with 42 as 0x2A, giving
// 0x00012A04. A strength of 70 % becomes -58 dBm.
TEST_F(NmBackendTest, AnswersEachQueryOfAConnectedDeviceInTheDriversLayout) {
  const Bytes mac(kDeviceMac.begin(), kDeviceMac.end());
  const Bytes bssid(kHomeBssid.begin(), kHomeBssid.end());
  const std::vector<QueryCase> cases = {
      {"link speed in 100 bit/s", kOidGenLinkSpeed, 4, Le32(540000)},
      {"media connected", kOidGenMediaConnectStatus, 4, Le32(0)},
      {"NetworkManager's version", kOidGenVendorDriverVersion, 4, Le32(0x00012A04)},
      {"MAC address", kOid8023CurrentAddress, 6, mac},
      {"BSSID of the access point", kOid80211Bssid, 6, bssid},
      {"SSID of the running connection", kOid80211Ssid, 36, SsidRecord("HomeNet")},
      {"infrastructure mode", kOid80211InfrastructureMode, 4, Le32(1)},
      {"WEP disabled on an open network", kOid80211WepStatus, 4, Le32(1)},
      {"RSSI of 70 %", kOid80211Rssi, 4, Le32(static_cast<std::uint32_t>(-58))},
      {"channel 6 in kHz", kOid80211Configuration, 32, ConfigurationRecord(2437000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Query(c.oid, c.size);
    EXPECT_EQ(answer.outcome.status, W32N_STATUS_SUCCESS);
    EXPECT_EQ(answer.outcome.bytesDone, c.expected.size());
    // The buffer is exactly as large as the answer, so a byte the backend failed to write would
    // still be 0xEE and show up here.
    EXPECT_EQ(answer.bytes, c.expected);
  }
}

TEST_F(NmBackendTest, ADeviceOnNoNetworkReportsNoLink) {
  // The fake keeps the link state, the connection and the access point in separate fields, so a
  // device on no network needs all three cleared.
  Wlan0().activated = false;
  Wlan0().activeConnectionUuid.clear();
  Wlan0().activeBssid.reset();
  // A nominal speed, the best of the networks it hears, lets the card library survey; one that
  // hears nothing has none.
  world_.accessPoints[kDevicePath][0].maxBitrateKbps = 54000;
  world_.accessPoints[kDevicePath][1].maxBitrateKbps = 11000;
  // The faster of 54000 and 11000 kbit/s counts, again in steps of 100 bit/s.
  EXPECT_EQ(Query(kOidGenLinkSpeed, 4).bytes, Le32(540000));
  world_.accessPoints[kDevicePath].clear();
  EXPECT_EQ(Query(kOidGenLinkSpeed, 4).bytes, Le32(0));
  EXPECT_EQ(Query(kOidGenMediaConnectStatus, 4).bytes, Le32(1));
  EXPECT_EQ(Query(kOid80211Bssid, 6).outcome.status, W32N_STATUS_FAILURE);
  // Unlike the BSSID, which fails without a link, the signal strength is still answered, with a
  // value that stands for no signal.
  EXPECT_EQ(Query(kOid80211Rssi, 4).bytes, Le32(static_cast<std::uint32_t>(kNoSignalDbm)));
  EXPECT_EQ(QueriedSsid(), "");
  const Answer configuration = Query(kOid80211Configuration, 32);
  EXPECT_EQ(configuration.outcome.status, W32N_STATUS_SUCCESS)
      << "the card library's test needs it";
  // The configuration query succeeds without a link, and a frequency of 0 says there is no
  // channel.
  EXPECT_EQ(Le32At(configuration.bytes, 12), 0u);
}

TEST_F(NmBackendTest, TheBssidListHoldsEveryAccessPointAsThe104ByteItems) {
  // Room for a 4-byte count and 101 items of 104 bytes: 4 + 101 * 104 = 10508. Two access points
  // use 212 of them.
  const Answer answer = Query(kOid80211BssidList, 10508);
  ASSERT_EQ(answer.outcome.status, W32N_STATUS_SUCCESS);
  ASSERT_EQ(answer.outcome.bytesDone, 4u + 2 * kBssidItemSize);
  EXPECT_EQ(Le32At(answer.bytes, 0), 2u);
  const Bytes home(answer.bytes.begin() + 4, answer.bytes.begin() + 4 + kBssidItemSize);
  const Bytes gateway(answer.bytes.begin() + 4 + kBssidItemSize,
                      answer.bytes.begin() + 4 + 2 * kBssidItemSize);
  EXPECT_EQ(Le32At(home, 0), kBssidItemSize);
  EXPECT_EQ(Bytes(home.begin() + 4, home.begin() + 10),
            Bytes(kHomeBssid.begin(), kHomeBssid.end()));
  // The address fills bytes 4 to 9 and the SSID record starts at 12, so its length is here and the
  // name follows at 16.
  EXPECT_EQ(Le32At(home, 12), 7u);
  EXPECT_EQ(std::string(home.begin() + 16, home.begin() + 23), "HomeNet");
  EXPECT_EQ(home[23], 0) << "the SSID field is cleared past the name";
  EXPECT_EQ(Le32At(home, 48), 1u) << "privacy";
  // The strength is negative dBm in an unsigned field, so it is cast back to signed before
  // comparing.
  EXPECT_EQ(static_cast<std::int32_t>(Le32At(home, 52)), -58);
  EXPECT_EQ(Le32At(home, 56), 1u) << "2.4 GHz direct sequence";
  // The item holds a whole 32-byte configuration record from offset 60. Its frequency is therefore
  // at 60 + 12 = 72, and the network mode follows the record at 92.
  EXPECT_EQ(Le32At(home, 60), 32u);
  EXPECT_EQ(Le32At(home, 72), 2437000u);
  EXPECT_EQ(Le32At(home, 92), 1u) << "infrastructure";
  EXPECT_EQ(Le32At(gateway, 12), 10u);
  EXPECT_EQ(Le32At(gateway, 48), 0u);
  EXPECT_EQ(static_cast<std::int32_t>(Le32At(gateway, 52)), -40);
  EXPECT_EQ(Le32At(gateway, 56), 2u) << "5 GHz OFDM";
  EXPECT_EQ(Le32At(gateway, 72), 5260000u);
  EXPECT_EQ(Le32At(gateway, 92), 0u) << "ad hoc";

  const Answer tooShort = Query(kOid80211BssidList, 100);
  EXPECT_EQ(tooShort.outcome.status, W32N_STATUS_BUFFER_TOO_SHORT);
  // The needed size covers the count and both items, 212 bytes, so a caller can retry with a
  // buffer that fits.
  EXPECT_EQ(tooShort.outcome.bytesNeeded, 4u + 2 * kBssidItemSize);
  EXPECT_EQ(tooShort.bytes, Bytes(100, 0xEE)) << "a short buffer is left alone";
}

TEST_F(NmBackendTest, AQueryIntoAShortBufferSaysHowManyBytesItNeeds) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{kOidGenLinkSpeed, 4},
                                                                      {kOid8023CurrentAddress, 6},
                                                                      {kOid80211Bssid, 6},
                                                                      {kOid80211Ssid, 36},
                                                                      {kOid80211Configuration, 32}};
  for (const auto& [oid, needed] : cases) {
    SCOPED_TRACE(oid);
    // One byte less than needed is already too short, and the size reported back is the full one,
    // not the missing part.
    const Answer answer = Query(oid, needed - 1);
    EXPECT_EQ(answer.outcome.status, W32N_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(answer.outcome.bytesNeeded, needed);
  }
  // An unknown request is refused as unsupported even with ample room, so a caller is not led to
  // retry with a larger buffer.
  EXPECT_EQ(Query(0x0D010999, 64).outcome.status, W32N_STATUS_NOT_SUPPORTED);
}

// The first fields are what the test sets before the SSID, and the last four are the join that
// must come out. In mode, 0 is ad hoc, 1 infrastructure and 2 automatic; a wepStatus of 0 means
// WEP on and 1 means off.
struct JoinCase {
  const char* name;
  std::uint32_t mode;
  std::uint32_t wepStatus;
  Bytes addWep;               // empty: no key given
  std::uint32_t dsConfigKhz;  // 0: no configuration set
  bool adhoc;
  std::uint32_t channel;
  Bytes wepKey;
  std::uint32_t wepKeyIndex;
};

// Mode, WEP and channel are only remembered when set; the SSID set turns them into one join. The
// channel comes from the frequency, 2462000 kHz being channel 11 and 5260000 kHz channel 52, and
// counts only for ad hoc. A key goes along only when WEP is on and the key is marked for transmit.
TEST_F(NmBackendTest, SettingAnotherSsidJoinsItAsAVolatileConnectionWithTheRememberedSettings) {
  const Bytes key5{0x11, 0x22, 0x33, 0x44, 0x55};
  const Bytes key13{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const std::vector<JoinCase> cases = {
      {"open infrastructure", 1, 1, {}, 0, false, 0, {}, 0},
      {"automatic mode joins as infrastructure", 2, 1, {}, 0, false, 0, {}, 0},
      {"WEP on with the transmit key", 1, 0, WepRecord(0x80000002u, key13), 0, false, 0, key13, 2},
      {"WEP on with a 5-byte key", 1, 0, WepRecord(0x80000000u, key5), 0, false, 0, key5, 0},
      {"WEP off keeps the key back", 1, 1, WepRecord(0x80000000u, key5), 0, false, 0, {}, 0},
      {"WEP on without a key", 1, 0, {}, 0, false, 0, {}, 0},
      {"a key not marked for transmit is not the one sent",
       1,
       0,
       WepRecord(1, key5),
       0,
       false,
       0,
       {},
       0},
      {"ad hoc on channel 11", 0, 1, {}, 2462000, true, 11, {}, 0},
      {"ad hoc without a channel", 0, 1, {}, 0, true, 0, {}, 0},
      {"ad hoc on 5 GHz channel 52", 0, 1, {}, 5260000, true, 52, {}, 0},
      {"infrastructure ignores the channel", 1, 1, {}, 2462000, false, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a new backend for each case, a key or channel from an earlier row would still be
    // remembered and slip into the next join.
    ResetWorld();
    EXPECT_EQ(Set(kOid80211InfrastructureMode, Le32(c.mode)).status, W32N_STATUS_SUCCESS);
    EXPECT_EQ(Set(kOid80211WepStatus, Le32(c.wepStatus)).status, W32N_STATUS_SUCCESS);
    if (!c.addWep.empty()) {
      // The key is accepted even where WEP is off or it is not the transmit key; such rows differ
      // only in the join, which then carries no key.
      EXPECT_EQ(Set(kOid80211AddWep, c.addWep).status, W32N_STATUS_SUCCESS);
    }
    if (c.dsConfigKhz != 0) {
      EXPECT_EQ(Set(kOid80211Configuration, ConfigurationRecord(c.dsConfigKhz)).status,
                W32N_STATUS_SUCCESS);
    }
    const RequestOutcome joined = Set(kOid80211Ssid, SsidRecord("KRV20-Hall"));
    EXPECT_EQ(joined.status, W32N_STATUS_SUCCESS);
    EXPECT_EQ(joined.bytesDone, 36u);
    ASSERT_EQ(world_.joins.size(), 1u);
    const nm::JoinSettings& join = world_.joins[0];
    EXPECT_EQ(join.ssid, "KRV20-Hall");
    EXPECT_EQ(join.adhoc, c.adhoc);
    EXPECT_EQ(join.channel, c.channel);
    EXPECT_EQ(join.wepKey, c.wepKey);
    EXPECT_EQ(join.wepKeyIndex, c.wepKeyIndex);
    EXPECT_EQ(QueriedSsid(), "KRV20-Hall");
    // The query returns the mode as it was set, so automatic stays 2 although the join itself went
    // out as infrastructure.
    EXPECT_EQ(Query(kOid80211InfrastructureMode, 4).bytes, Le32(c.mode));
  }
  // Checked after the loop because the list gathers notices over all rows, and a successful join
  // must give none.
  EXPECT_TRUE(notices_.empty());
}

TEST_F(NmBackendTest, TheStartNetworksSsidActivatesTheUsersOwnConnectionAgain) {
  ASSERT_EQ(Set(kOid80211Ssid, SsidRecord("KRV20-Hall")).status, W32N_STATUS_SUCCESS);
  // Makes sure the join really moved the device. Otherwise the return below would find it at home
  // already and have nothing to activate.
  ASSERT_NE(Wlan0().activeConnectionUuid, kHomeUuid);
  // Clears the record of the join, so the check below sees only what the return asked for.
  world_.calls.clear();
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("HomeNet")).status, W32N_STATUS_SUCCESS);
  EXPECT_EQ(world_.calls,
            std::vector<std::string>{std::string("activate ") + kDevicePath + " " + kHomeUuid});
  EXPECT_EQ(world_.joins.size(), 1u) << "no second volatile join";
  EXPECT_EQ(Wlan0().activeConnectionUuid, kHomeUuid);
  EXPECT_EQ(world_.connections.size(), 1u) << "the volatile connection went with the join";
}

TEST_F(NmBackendTest, TheNetworkTheDeviceRunsIsNotActivatedAgain) {
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("HomeNet")).status, W32N_STATUS_SUCCESS);
  EXPECT_TRUE(world_.calls.empty()) << "activating it again would drop the link";
  EXPECT_EQ(Wlan0().activeConnectionUuid, kHomeUuid);
}

// After a crash the device still runs the dead run's volatile join when the backend first meets
// it: the user's network comes back through the user's own connection, with its key.
TEST_F(NmBackendTest, AfterACrashTheUsersNetworkComesBackThroughItsSavedConnection) {
  // Has to be in place before the first request, because that request creates the backend, which
  // then meets the device already on this connection. The true at the end marks it as volatile,
  // unlike the home connection.
  world_.connections.push_back(
      {"left-behind", "Showcast KRV20-Hall", "KRV20-Hall", false, nm::Security::kOpen, true});
  Wlan0().activeConnectionUuid = "left-behind";
  EXPECT_EQ(QueriedSsid(), "KRV20-Hall");
  world_.calls.clear();
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("HomeNet")).status, W32N_STATUS_SUCCESS);
  // The backend never saw the device on HomeNet, so it must find the connection among the saved
  // ones by its SSID. Activating that keeps the user's key in use, which a new volatile join would
  // not have.
  EXPECT_EQ(world_.calls,
            std::vector<std::string>{std::string("activate ") + kDevicePath + " " + kHomeUuid});
  EXPECT_TRUE(world_.joins.empty()) << "no volatile join of the user's network";
  EXPECT_EQ(world_.connections.size(), 1u) << "the left-behind join went with its deactivation";
}

TEST_F(NmBackendTest, ADeviceThatStartedOnNoNetworkIsPutBackOffTheGatewaysNetwork) {
  Wlan0().activated = false;
  Wlan0().activeConnectionUuid.clear();
  Wlan0().activeBssid.reset();
  // An empty SSID means no network. For a device that has none it succeeds without asking
  // NetworkManager for anything, while after a join, as below, it disconnects.
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("")).status, W32N_STATUS_SUCCESS);
  EXPECT_TRUE(world_.calls.empty()) << "nothing to leave";
  ASSERT_EQ(Set(kOid80211Ssid, SsidRecord("KRV20-Hall")).status, W32N_STATUS_SUCCESS);
  world_.calls.clear();
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("")).status, W32N_STATUS_SUCCESS);
  EXPECT_EQ(world_.calls, std::vector<std::string>{std::string("disconnect ") + kDevicePath});
  EXPECT_FALSE(Wlan0().activated);
}

TEST_F(NmBackendTest, DisassociateDisconnectsAndAScanAsksNetworkManagerToScan) {
  // Scan and disassociate carry no data, so an empty buffer is valid for them.
  EXPECT_EQ(Set(kOid80211BssidListScan, {}).status, W32N_STATUS_SUCCESS);
  EXPECT_EQ(Set(kOid80211Disassociate, {}).status, W32N_STATUS_SUCCESS);
  EXPECT_EQ(world_.calls, (std::vector<std::string>{std::string("scan ") + kDevicePath,
                                                    std::string("disconnect ") + kDevicePath}));
  EXPECT_FALSE(Wlan0().activated);
}

// The connection is changed before the first query creates the backend, so the start values come
// from it: WEP gives status 0 and ad hoc gives mode 0.
TEST_F(NmBackendTest, TheStartConnectionsSecurityAndModeAreWhatTheQueriesFirstReport) {
  world_.connections[0].security = nm::Security::kWep;
  world_.connections[0].adhoc = true;
  EXPECT_EQ(Query(kOid80211WepStatus, 4).bytes, Le32(0));
  EXPECT_EQ(Query(kOid80211InfrastructureMode, 4).bytes, Le32(0));
}

// The notice field is only the middle of the expected text. The test puts the device prefix before
// it and the reason for the refusal after it.
struct RefusedCase {
  const char* name;
  std::uint32_t oid;
  Bytes bytes;
  const char* notice;
};

TEST_F(NmBackendTest, ARefusedChangeFailsTheRequestSaysWhyOnceAndChangesNothing) {
  // Joined before refusals are switched on, so that returning and leaving both call for a real
  // change. From the home network the return would need none and could not be refused.
  ASSERT_EQ(Set(kOid80211Ssid, SsidRecord("KRV20-Hall")).status, W32N_STATUS_SUCCESS);
  world_.refuseChanges = {nm::Refusal::kNotAuthorised, ""};
  const std::string why = "NetworkManager does not allow this user to change network connections";
  const std::vector<RefusedCase> cases = {
      {"join", kOid80211Ssid, SsidRecord("KRV20-Other"), "could not join \"KRV20-Other\": "},
      {"return", kOid80211Ssid, SsidRecord("HomeNet"), "could not return to \"HomeNet\": "},
      {"leave", kOid80211Ssid, SsidRecord(""), "could not disconnect from its network: "},
      {"disassociate", kOid80211Disassociate, {}, "could not disconnect from its network: "},
      {"scan", kOid80211BssidListScan, {}, "could not scan: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so the count below proves one notice per refused request.
    notices_.clear();
    EXPECT_EQ(Set(c.oid, c.bytes).status, W32N_STATUS_FAILURE);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], std::string("NDIS requests: wlan0 ") + c.notice + why);
    // The SSID of the earlier join is still reported, since a refused change must not overwrite
    // what the backend knows about the device.
    EXPECT_EQ(QueriedSsid(), "KRV20-Hall");
    EXPECT_EQ(world_.joins.size(), 1u);
    EXPECT_TRUE(Wlan0().activated);
  }
}

TEST_F(NmBackendTest, AnSsidLeftByAFailedJoinIsNotReportedAsTheLastOneSet) {
  Wlan0().activated = false;
  Wlan0().activeConnectionUuid.clear();
  ASSERT_EQ(Set(kOid80211Ssid, SsidRecord("HomeNet")).status, W32N_STATUS_SUCCESS);
  world_.refuseChanges = {nm::Refusal::kRadioOff, ""};
  // With no running connection to name the network, the SSID query falls back to the last one set.
  // That is where a failed join would show if it had been remembered too early.
  Wlan0().activeConnectionUuid.clear();
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("KRV20-Hall")).status, W32N_STATUS_FAILURE);
  EXPECT_EQ(QueriedSsid(), "HomeNet");
  EXPECT_EQ(notices_,
            std::vector<std::string>{
                "NDIS requests: wlan0 could not join \"KRV20-Hall\": Wi-Fi is switched off"});
}

TEST_F(NmBackendTest, ANoticeShowsTheBytesOfAnSsidThatAreNotPrintableAsHex) {
  world_.refuseChanges = {nm::Refusal::kFailed, ""};
  // The backslash itself is printable but is shown as \x5C as well, so an escape in a notice
  // cannot be confused with the same characters in a name. The printable [2J stays as it is.
  EXPECT_EQ(Set(kOid80211Ssid, SsidRecord("KRV\x1B[2J\\\xFF")).status, W32N_STATUS_FAILURE);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0],
            "NDIS requests: wlan0 could not join \"KRV\\x1B[2J\\x5C\\xFF\": NetworkManager refused "
            "the change");
}

TEST_F(NmBackendTest, MalformedSetsAreRejectedAndLeaveTheRememberedSettings) {
  const Bytes key5{0x11, 0x22, 0x33, 0x44, 0x55};
  // A valid key with WEP on is set first, so the join at the end can show whether a rejected
  // request changed anything.
  ASSERT_EQ(Set(kOid80211WepStatus, Le32(0)).status, W32N_STATUS_SUCCESS);
  ASSERT_EQ(Set(kOid80211AddWep, WepRecord(0x80000000u, key5)).status, W32N_STATUS_SUCCESS);
  // Several rows have the right size but contradict themselves: a length of 25 for a 13-byte key
  // with 5 bytes present, a length of 12 where 12 + 5 = 17 is needed, and a 36-byte SSID record
  // that claims 33 characters for a 32-byte field.
  const std::vector<std::pair<const char*, std::pair<std::uint32_t, Bytes>>> rejected = {
      {"mode 3", {kOid80211InfrastructureMode, Le32(3)}},
      {"short mode", {kOid80211InfrastructureMode, Bytes{1}}},
      {"WEP status 2", {kOid80211WepStatus, Le32(2)}},
      {"7-byte key", {kOid80211AddWep, WepRecord(0x80000000u, Bytes(7, 9))}},
      {"key index 4", {kOid80211AddWep, WepRecord(0x80000004u, Bytes(5, 9))}},
      {"key cut short", {kOid80211AddWep, Cat({Le32(25), Le32(0x80000000u), Le32(13), key5})}},
      {"length field short of the key", {kOid80211AddWep, Cat({Le32(12), Le32(0), Le32(5), key5})}},
      {"SSID of 33 bytes", {kOid80211Ssid, Cat({Le32(33), Bytes(32, 'x')})}},
      {"short SSID record", {kOid80211Ssid, Bytes(10, 0)}},
      {"short configuration", {kOid80211Configuration, Bytes(16, 0)}},
  };
  for (const auto& [name, request] : rejected) {
    SCOPED_TRACE(name);
    // Asks only that the status is not success, since which error each malformed record gets is
    // not fixed here.
    EXPECT_NE(Set(request.first, request.second).status, W32N_STATUS_SUCCESS);
  }
  EXPECT_TRUE(world_.joins.empty());
  ASSERT_EQ(Set(kOid80211Ssid, SsidRecord("KRV20-Hall")).status, W32N_STATUS_SUCCESS);
  ASSERT_EQ(world_.joins.size(), 1u);
  EXPECT_FALSE(world_.joins[0].adhoc);
  // The first key is still the one sent, so neither the bad keys nor the invalid WEP status took
  // effect. In the same way the join is still infrastructure after the two bad modes.
  EXPECT_EQ(world_.joins[0].wepKey, key5);
}

}  // namespace
}  // namespace showcast::ndis
