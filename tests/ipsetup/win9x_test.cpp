// The library on a simulated Windows 98 PC: no configuration session, the TCP/IP settings found
// through the registry's device entries and bindings, and device states from the device entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipsetup/nic_records.h"
#include "sim/registry_layout.h"
#include "sim/world_file.h"
#include "tests/ipsetup/ipsetup_library.h"
#include "tests/sim/world_env.h"

namespace showcast::testing {
namespace {

using ipsetup::NicDeviceRecord;
using sim::Win9xAdapterLayout;

// The bytes of a value as stored; nothing when it is missing.
std::optional<std::string> StoredBytes(platform::RegistryStore& store, const std::string& key,
                                       const std::string& name) {
  // The bytes are returned unchanged, including any terminating zero, so a test can tell whether
  // one was stored.
  auto value = store.GetValue(key, name);
  if (!value) return std::nullopt;
  return std::string(value->data.begin(), value->data.end());
}

constexpr sim::MacAddress kWiredMac{0x00, 0x60, 0x08, 0x01, 0x02, 0x03};
constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x44, 0x55, 0x66};

const Win9xAdapterLayout kWired{
    "0000",       "PCI\\VEN_10B7&DEV_9050", 0, true, "0000", "192.168.1.10", "255.255.255.0",
    "192.168.1.1"};
// Zeros in all three settings are how this family marks an adapter on DHCP; the status test
// expects flag 1 for it.
const Win9xAdapterLayout kWireless{
    "0001", "PCMCIA\\PRISM-WLAN", 0, true, "0001", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
// A device that fails to start and has no TCP/IP binding.
const Win9xAdapterLayout kBroken{"0002", "ISAPNP\\ABC1234", 10, false, "", "", "", ""};

// Keeps two stores side by side: the world file with the adapters and the registry store with
// their settings. Tests compare them to see which one a call has changed.
class Win9xWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::WorldBuilder builder;
    // The order matters: SavedAdapter takes positions 0 to 2, and these match the subkeys "0000"
    // to "0002" of the layouts written below.
    builder.Family(sim::WindowsFamily::kWin9x)
        .Adapter(sim::MakeWiredAdapter("0000", "EL90X", "3Com EtherLink XL", kWiredMac))
        .Adapter(
            sim::MakeWirelessAdapter("0001", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism"))
        .Adapter(sim::MakeWiredAdapter("0002", "ABC", "ABC ISA Adapter", {0, 1, 2, 3, 4, 5}));
    // Gives the world the same address as the wired layout in the registry, so a later difference
    // shows that only one of the two was changed.
    builder.Built().adapters[0].ip.address = "192.168.1.10";
    worldPath_ = WriteProcessWorld(builder);
    ASSERT_FALSE(worldPath_.empty());
    std::string error;
    // The store lies in the world's folder, so it is opened after the world has been written
    // there.
    store_ = platform::RegistryStore::Open((WorldFolder() / "registry.store").string(), error);
    ASSERT_TRUE(store_) << error;
    for (const auto& layout : {kWired, kWireless, kBroken}) {
      ASSERT_TRUE(sim::WriteWin9xLayout(*store_, layout));
    }
  }

  // Loads the file again at each call, so the result is what was last saved. A world that fails to
  // load records a failure and gives an empty adapter.
  sim::NetworkAdapter SavedAdapter(std::size_t position) const {
    std::string error;
    auto world = sim::WorldFile(worldPath_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? world->adapters.at(position) : sim::NetworkAdapter{};
  }

  std::optional<std::string> Setting(const Win9xAdapterLayout& layout, const char* name) {
    return StoredBytes(*store_, sim::Win9xTcpIpSettingsKey(layout), name);
  }

  // Fills in the key alone and leaves the rest zero. That is enough for the 9x calls, which find
  // the adapter by its key without an open device list.
  static NicDeviceRecord RecordFor(const char* adapterKey) {
    NicDeviceRecord record{};
    std::strcpy(record.adapterKey, adapterKey);
    return record;
  }

  const IpSetupLibrary& nic = IpSetup();
  std::string worldPath_;
  std::unique_ptr<platform::RegistryStore> store_;
};

TEST_F(Win9xWorldTest, ConfigurationSessionIsNotAvailable) {
  // The calls run in the order written, as a session would use them, and each one has to fail,
  // closing included.
  const std::pair<const char*, std::int32_t> calls[] = {
      {"OpenConfigMgr", nic.OpenConfigMgr()},
      {"SpecifyNicAdapter", nic.SpecifyNicAdapter("006008010203")},
      {"EnableDHCP", nic.EnableDHCP()},
      {"EnableStaticIP", nic.EnableStaticIP("10.0.0.1", "255.0.0.0")},
      {"SetGateways", nic.SetGateways("10.0.0.254")},
      {"CloseConfigMgr", nic.CloseConfigMgr()}};
  for (const auto& [name, result] : calls) EXPECT_EQ(result, 0) << name;
  // Repeated singly because the list above leaves just the last call's code to read.
  EXPECT_EQ(nic.OpenConfigMgr(), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 516);
  EXPECT_EQ(nic.EnableStaticIP("10.0.0.1", "255.0.0.0"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 516);
  EXPECT_EQ(SavedAdapter(0).ip.address, "192.168.1.10");
}

TEST_F(Win9xWorldTest, AdapterRecordsRepeatTheDescriptionAsTheName) {
  ipsetup::NicInfoRecord records[3];
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetNicIPAddressInfo(records, 3, &count), 1);
  // All three adapters are listed, even the one whose registry layout has no TCP/IP binding. A
  // capacity equal to the count is enough for success.
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(records[1].name, "PRISM Wireless LAN");
}

TEST_F(Win9xWorldTest, DhcpStatusFollowsTheBindingsSettings) {
  struct Case {
    const char* key;
    std::int32_t result;
    std::int32_t code;
    std::uint32_t flag;
  };
  // Flag 0 is a static address and 1 is DHCP; "NET" in capitals shows that the key is matched
  // without regard to case. An adapter without a binding and a key that does not exist both give
  // 528, and the flag keeps its marker value 9.
  const Case cases[] = {{"Net\\0000", 1, 1, 0},
                        {"NET\\0001", 1, 1, 1},
                        {"Net\\0002", 0, 528, 9},
                        {"Net\\0009", 0, 528, 9}};
  for (const Case& c : cases) {
    std::uint32_t flag = 9;
    EXPECT_EQ(nic.GetDHCPStatusforMe(c.key, &flag), c.result) << c.key;
    EXPECT_EQ(nic.GetNicErrorCode(), c.code) << c.key;
    EXPECT_EQ(flag, c.flag) << c.key;
  }
  EXPECT_EQ(nic.GetDHCPStatusforMe("Net\\0000", nullptr), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 3);
}

TEST_F(Win9xWorldTest, DhcpOnAnAdapterAlreadyOnDhcpWritesNothing) {
  const NicDeviceRecord wireless = RecordFor("Net\\0001");
  // Kept as raw bytes, so even rewriting the same text without its terminator would be noticed.
  const auto before = Setting(kWireless, "IPMask");
  EXPECT_EQ(nic.EnableDHCP9x(&wireless), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 523);
  EXPECT_EQ(Setting(kWireless, "IPMask"), before);

  // For an adapter without a TCP/IP binding the two calls differ: switching to DHCP gives 523, the
  // same code as DHCP already on, while setting an address gives 530.
  const NicDeviceRecord unbound = RecordFor("Net\\0002");
  EXPECT_EQ(nic.EnableDHCP9x(&unbound), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 523);
  EXPECT_EQ(nic.EnableStaticIP9x(&unbound, "10.0.0.1", "255.0.0.0", "10.0.0.254"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 530);
}

TEST_F(Win9xWorldTest, DhcpThenStaticRoundTripTakesEffectOnRestart) {
  const NicDeviceRecord wired = RecordFor("Net\\0000");
  ASSERT_EQ(nic.EnableDHCP9x(&wired), 1);
  for (const char* name : {"IPAddress", "IPMask", "DefaultGateway"}) {
    EXPECT_EQ(Setting(kWired, name).value_or("").substr(0, 7), "0.0.0.0") << name;
  }
  std::uint32_t flag = 0;
  ASSERT_EQ(nic.GetDHCPStatusforMe("Net\\0000", &flag), 1);
  EXPECT_EQ(flag, 1u);

  ASSERT_EQ(nic.EnableStaticIP9x(&wired, "172.16.5.9", "255.255.0.0", "172.16.0.1"), 1);
  EXPECT_EQ(Setting(kWired, "IPAddress"), "172.16.5.9") << "stored without a terminator";
  EXPECT_EQ(Setting(kWired, "IPMask"), "255.255.0.0");
  EXPECT_EQ(Setting(kWired, "DefaultGateway"), "172.16.0.1");
  EXPECT_EQ(SavedAdapter(0).ip.address, "192.168.1.10") << "the registry only, until a restart";

  ASSERT_EQ(nic.OpenDeviceMgr(), 1);
  NicDeviceRecord records[3];
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetActiveNICs(records, 3, &count), 1);
  // PropertyChange restarts the device, and that is when the registry settings reach the world. It
  // needs an open device list and a record from it, unlike the calls that wrote the settings.
  EXPECT_EQ(nic.PropertyChange(&records[0]), 1);
  EXPECT_EQ(nic.CloseDeviceMgr(), 1);
  const sim::NetworkAdapter applied = SavedAdapter(0);
  // No call set this flag directly; it follows from the static address now in the registry.
  EXPECT_FALSE(applied.ip.dhcpEnabled);
  EXPECT_EQ(applied.ip.address, "172.16.5.9");
  EXPECT_EQ(applied.ip.mask, "255.255.0.0");
  EXPECT_EQ(applied.ip.gateway, "172.16.0.1");
}

class Win9xDeviceTest : public Win9xWorldTest {
 protected:
  // The layouts must be in the registry before the records are read, because the states come from
  // the device entries.
  void SetUp() override {
    Win9xWorldTest::SetUp();
    ASSERT_EQ(nic.OpenDeviceMgr(), 1);
    std::uint32_t count = 0;
    ASSERT_EQ(nic.GetActiveNICs(records_, 3, &count), 1);
    ASSERT_EQ(count, 3u);
  }
  void TearDown() override { EXPECT_EQ(nic.CloseDeviceMgr(), 1); }

  std::uint8_t Problem(const Win9xAdapterLayout& layout) {
    auto bytes = StoredBytes(
        *store_,
        std::string(platform::kHkeyDynData) + "\\Config Manager\\Enum\\C29A" + layout.classSubkey,
        "Problem");
    // The low byte comes first and is enough for the small numbers used here. A missing value
    // gives 0xFF, so it cannot pass for 0, which means a working device.
    return bytes && !bytes->empty() ? static_cast<std::uint8_t>((*bytes)[0]) : 0xFF;
  }

  NicDeviceRecord records_[3]{};
};

TEST_F(Win9xDeviceTest, RecordsCarryDriverKeysAndStates) {
  EXPECT_STREQ(records_[0].adapterKey, "Net\\0000");
  EXPECT_STREQ(records_[2].description, "ABC ISA Adapter");
  EXPECT_EQ(records_[0].state.Get(), 1u);
  EXPECT_EQ(records_[1].state.Get(), 1u);
  // The layout gives this device problem 10, and any state other than working is reported as 0.
  EXPECT_EQ(records_[2].state.Get(), 0u) << "a device with a problem does not work";
  EXPECT_EQ(records_[2].deviceIndex.Get(), 2u);
}

TEST_F(Win9xDeviceTest, DisablingAndEnablingUpdateRecordRegistryAndWorld) {
  ASSERT_EQ(nic.ChangeNicStatus(&records_[1], 0), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 1);
  EXPECT_EQ(records_[1].state.Get(), 0u);
  // Checks for some problem number and not a particular one; what counts is that the entry no
  // longer reads as working.
  EXPECT_NE(Problem(kWireless), 0);
  EXPECT_FALSE(SavedAdapter(1).deviceEnabled);

  NicDeviceRecord fresh = records_[1];
  // Makes the copy stale on purpose. The query reads the device entry again, so both the output
  // value and the copy's own state come back as 0.
  fresh.state.Set(1);
  std::uint32_t state = 9;
  ASSERT_EQ(nic.AdapterIsDisable(&fresh, &state), 1);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(fresh.state.Get(), 0u);

  // The record already says 0, so this returns success with code 10, which separates "nothing to
  // do" from the code 1 of a real change.
  EXPECT_EQ(nic.ChangeNicStatus(&records_[1], 0), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 10) << "already disabled";

  ASSERT_EQ(nic.ChangeNicStatus(&records_[1], 1), 1);
  EXPECT_EQ(records_[1].state.Get(), 1u);
  EXPECT_EQ(Problem(kWireless), 0);
  EXPECT_TRUE(SavedAdapter(1).deviceEnabled);
}

TEST_F(Win9xDeviceTest, EnablingAFailingDeviceReportsNoChange) {
  // The device keeps problem 10 after the attempt, so the call fails with 12 and the record stays
  // at 0 instead of taking the requested state.
  EXPECT_EQ(nic.ChangeNicStatus(&records_[2], 1), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 12);
  EXPECT_EQ(records_[2].state.Get(), 0u);
  EXPECT_EQ(Problem(kBroken), 10);
}

TEST_F(Win9xDeviceTest, MacIsFoundByDescriptionWithoutRegardToCase) {
  std::uint8_t mac[7];
  // Changing the description while the key stays the same shows which field is used: another case
  // still finds the MAC, but an unknown name fails with 13 even though the key is valid.
  std::strcpy(records_[1].description, "prism wireless lan");
  ASSERT_EQ(nic.GetMACAddress(&records_[1], mac), 1);
  EXPECT_EQ(std::memcmp(mac, kWirelessMac.data(), 6), 0);
  EXPECT_EQ(mac[6], 0);
  std::strcpy(records_[1].description, "Xircom");
  EXPECT_EQ(nic.GetMACAddress(&records_[1], mac), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 13);
}

// A Windows ME world as the start-up check meets it: no layout written by hand, only the world's
// adapters, whose registry places the world builder lays out from their IP settings.
TEST(WinMeWorldLayout, SettingsAndDeviceStatesComeFromTheWorld) {
  sim::WorldBuilder builder;
  auto wired = sim::MakeWiredAdapter("0000", "EL90X", "3Com EtherLink XL", kWiredMac);
  wired.ip.address = "192.168.1.10";
  wired.ip.mask = "255.255.255.0";
  wired.ip.gateway = "192.168.1.1";
  auto wireless =
      sim::MakeWirelessAdapter("0001", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
  wireless.ip.dhcpEnabled = true;
  auto disabled = sim::MakeWiredAdapter("0002", "ABC", "ABC ISA Adapter", {0, 1, 2, 3, 4, 5});
  disabled.deviceEnabled = false;
  // Turning TCP/IP off is what leaves this adapter without a binding, so its DHCP status query
  // below fails and the flag stays 9.
  disabled.ip.ipEnabled = false;
  builder.Family(sim::WindowsFamily::kWinMe).Adapter(wired).Adapter(wireless).Adapter(disabled);
  ASSERT_FALSE(WriteProcessWorld(builder).empty());
  const IpSetupLibrary& nic = IpSetup();

  const struct {
    const char* key;
    std::int32_t result;
    std::uint32_t flag;
  } cases[] = {{"Net\\0000", 1, 0}, {"Net\\0001", 1, 1}, {"Net\\0002", 0, 9}};
  for (const auto& c : cases) {
    std::uint32_t flag = 9;
    EXPECT_EQ(nic.GetDHCPStatusforMe(c.key, &flag), c.result) << c.key;
    EXPECT_EQ(flag, c.flag) << c.key;
  }

  ASSERT_EQ(nic.OpenDeviceMgr(), 1);
  NicDeviceRecord records[3]{};
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetActiveNICs(records, 3, &count), 1);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(records[0].state.Get(), 1u);
  EXPECT_EQ(records[1].state.Get(), 1u);
  EXPECT_EQ(records[2].state.Get(), 0u) << "the disabled device";
  // Moves the wireless adapter from DHCP to a static address. The first call changes the registry
  // and the second applies it to the world, so they must run in this order before the address is
  // read back.
  ASSERT_EQ(nic.EnableStaticIP9x(&records[1], "10.1.2.3", "255.0.0.0", "10.0.0.1"), 1);
  ASSERT_EQ(nic.PropertyChange(&records[1]), 1);
  EXPECT_EQ(nic.CloseDeviceMgr(), 1);
  char address[16] = {};
  char mask[16] = {};
  ASSERT_EQ(nic.GetNicIPAddress(kWirelessMac.data(), address, mask), 1);
  EXPECT_STREQ(address, "10.1.2.3");
  // Reset to 9 so that the 0 expected below must have been written by the call. The device list is
  // closed by now, and the status query does not need it.
  std::uint32_t flag = 9;
  EXPECT_EQ(nic.GetDHCPStatusforMe("Net\\0001", &flag), 1);
  EXPECT_EQ(flag, 0u);
}

}  // namespace
}  // namespace showcast::testing
