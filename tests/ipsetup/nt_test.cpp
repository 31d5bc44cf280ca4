// The library on a simulated Windows XP PC: the adapter list, the configuration session, the
// error text, the device functions and the address release and renewal, each change checked in
// the saved world.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "ipsetup/nic_records.h"
#include "sim/world_file.h"
#include "tests/ipsetup/ipsetup_library.h"
#include "tests/sim/world_env.h"

namespace showcast::testing {
namespace {

using namespace std::string_literals;
using ipsetup::NicDeviceRecord;
using ipsetup::NicInfoRecord;

// Selection, release and renewal take these bytes as twelve hex digits without separators, so this
// one is passed as "0090D1AABBCC". The tail of the expected interface identifier is built from the
// same digits, so changing a byte here means changing those literals too.
constexpr sim::MacAddress kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};
constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr sim::MacAddress kUnboundMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Writes a fresh three-adapter world before each test, so changes saved by one test do not reach
// the next. The three adapters cover a static address, a DHCP address and no TCP/IP.
class NtWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::WorldBuilder builder;
    auto wired = sim::MakeWiredAdapter("0001", "RTL8139", "Realtek RTL8139 Family", kWiredMac);
    // The address and the gateway are both 15 characters long, the longest dotted form. The record
    // test relies on that to show fields filled to the last byte.
    wired.ip.address = "192.168.100.200";
    wired.ip.mask = "255.255.255.0";
    wired.ip.gateway = "192.168.100.254";
    auto wireless =
        sim::MakeWirelessAdapter("0002", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
    wireless.ip = {true, true, "10.0.0.5", "255.0.0.0", "", "10.0.0.1", "10.0.0.5", "255.0.0.0"};
    auto unbound = sim::MakeWiredAdapter("0003", "IRDA", "Infrared Port", kUnboundMac);
    // Without TCP/IP this adapter drops out of the address list, which counts 2, but stays in the
    // device list, which counts 3.
    unbound.ip.ipEnabled = false;
    builder.Family(sim::WindowsFamily::kWinXp).Adapter(wired).Adapter(wireless).Adapter(unbound);
    worldPath_ = WriteProcessWorld(builder);
    ASSERT_FALSE(worldPath_.empty());
  }

  // Loads the world file again at each call, so a test sees what the library saved and not a copy
  // held in memory. An absent MAC records a failure and returns an empty adapter, which lets the
  // calling test run on.
  sim::NetworkAdapter SavedAdapter(const sim::MacAddress& mac) const {
    std::string error;
    auto world = sim::WorldFile(worldPath_).Load(error);
    EXPECT_TRUE(world) << error;
    for (const auto& adapter : world->adapters) {
      if (adapter.mac == mac) return adapter;
    }
    ADD_FAILURE() << "no adapter " << sim::MacText(mac);
    return {};
  }

  const IpSetupLibrary& nic = IpSetup();
  std::string worldPath_;
};

// --- adapter list ---------------------------------------------------------------------------

TEST_F(NtWorldTest, AdapterRecordsCarryTheReportedSettingsAtTheirOffsets) {
  NicInfoRecord records[4];
  // The fill pattern makes writes visible: a byte that still reads 0x5A afterwards was not touched
  // by the call.
  std::memset(records, 0x5A, sizeof records);
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetNicIPAddressInfo(records, 4, &count), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 1);
  ASSERT_EQ(count, 2u) << "the adapter without TCP/IP is not listed";

  // Raw offsets are used instead of member names because callers depend on the binary layout. The
  // fields follow one another without padding: 260 + 260 = 520 for the address, then 15 bytes each
  // for address, mask and gateway give 535, 550 and 565. The four-byte flag ends at 569, and
  // another 15 bytes lead to the MAC at 584.
  const auto* bytes = reinterpret_cast<const char*>(&records[0]);
  EXPECT_STREQ(bytes, "Realtek RTL8139 Family");
  EXPECT_EQ(std::string(bytes + 260), "{4D36E972-0000-0000-0000-0090D1AABBCC}");
  // A 15-character address fills its field; the mask follows with no terminator between.
  EXPECT_EQ(std::string(bytes + 520, 30), "192.168.100.200255.255.255.0\0\0"s);
  // The gateway also fills its 15 bytes, so the length is given explicitly; reading up to a
  // terminator would run on into the flag.
  EXPECT_EQ(std::string(bytes + 550, 15), "192.168.100.254");
  EXPECT_EQ(std::string(bytes + 565, 4), std::string("\0\0\0\0", 4));
  EXPECT_EQ(std::memcmp(bytes + 584, kWiredMac.data(), 6), 0);

  const auto* wireless = reinterpret_cast<const char*>(&records[1]);
  // The DHCP flag is stored low byte first, so 1 reads as 1, 0, 0, 0. The explicit length 4 keeps
  // the zero bytes in the comparison.
  EXPECT_EQ(std::string(wireless + 565, 4), std::string("\1\0\0\0", 4));
  EXPECT_STREQ(wireless + 569, "10.0.0.1");
  EXPECT_STREQ(wireless + 550, "") << "no gateway is an empty field";
  EXPECT_EQ(static_cast<unsigned char>(reinterpret_cast<const char*>(&records[2])[0]), 0x5A)
      << "records past the count stay untouched";
}

TEST_F(NtWorldTest, CountOnlyQuerySizesAnArrayThatHoldsEveryAdapter) {
  std::uint32_t count = 0;
  // A null array with capacity 0 asks for the count. The result is still 0, with code 2 for too
  // little room, so a caller has to look at the code to tell this from a real failure.
  EXPECT_EQ(nic.GetNicIPAddressInfo(nullptr, 0, &count), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 2);
  // The check is for at least 2 because the count is an upper bound for sizing the array. The
  // second call reports how many records were really filled.
  ASSERT_GE(count, 2u);
  std::vector<NicInfoRecord> records(count);
  std::uint32_t filled = 0;
  EXPECT_EQ(nic.GetNicIPAddressInfo(records.data(), count, &filled), 1);
  EXPECT_EQ(filled, 2u);

  // A missing count pointer gives code 3 and not 2, whether or not the array itself is usable.
  EXPECT_EQ(nic.GetNicIPAddressInfo(nullptr, 0, nullptr), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 3);
  EXPECT_EQ(nic.GetNicIPAddressInfo(records.data(), count, nullptr), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 3);
}

TEST_F(NtWorldTest, CapacityOneFillsOneRecordAndCountsBoth) {
  NicInfoRecord records[2];
  std::memset(records, 0x5A, sizeof records);
  std::uint32_t count = 0;
  // Too small an array is filled as far as it goes: the first record is written, the count gives
  // both adapters, and the second record keeps its 0x5A bytes.
  EXPECT_EQ(nic.GetNicIPAddressInfo(records, 1, &count), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 2);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(records[0].description, "Realtek RTL8139 Family");
  EXPECT_EQ(static_cast<unsigned char>(records[1].description[0]), 0x5A);
}

TEST_F(NtWorldTest, AddressOfAnAdapterByMacOrOfTheFirst) {
  char address[16] = "untouched";
  char mask[16] = "untouched";
  EXPECT_EQ(nic.GetNicIPAddress(kWirelessMac.data(), address, mask), 1);
  EXPECT_STREQ(address, "10.0.0.5");
  EXPECT_STREQ(mask, "255.0.0.0");
  // A null MAC asks for the first adapter in the list, here the wired one.
  EXPECT_EQ(nic.GetNicIPAddress(nullptr, address, mask), 1);
  EXPECT_STREQ(address, "192.168.100.200");
  EXPECT_STREQ(mask, "255.255.255.0");

  std::strcpy(address, "untouched");
  // The result is 1 even though no listed adapter matches, so success alone does not mean an
  // address was written. A caller has to preset the buffer and see whether it changed.
  EXPECT_EQ(nic.GetNicIPAddress(kUnboundMac.data(), address, mask), 1);
  EXPECT_STREQ(address, "untouched") << "an unknown MAC leaves the buffers alone";
}

// --- error text ------------------------------------------------------------------------------

TEST_F(NtWorldTest, ErrorTextNamesTheThreadsLastSystemError) {
  char text[256];
  // Set directly before the call, since any library call in between may change errno. The same is
  // done again before the later calls.
  errno = 5;
  ASSERT_EQ(nic.GetErrorMessage(text, sizeof text), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 1);
  // The system error number comes first, padded to five digits, followed by the system's text for
  // it.
  const std::string expected = std::string("(00005) ") + std::strerror(5);
  EXPECT_EQ(std::string(text), expected);

  // Exactly the text and its terminator fit; one byte less does not, and nothing is written.
  std::vector<char> exact(expected.size() + 1, 'x');
  errno = 5;
  EXPECT_EQ(nic.GetErrorMessage(exact.data(), static_cast<std::uint32_t>(exact.size())), 1);
  // One byte shorter than the text with its terminator. The x fill shows that a refused call
  // leaves no partial text behind.
  std::vector<char> short_(expected.size(), 'x');
  errno = 5;
  EXPECT_EQ(nic.GetErrorMessage(short_.data(), static_cast<std::uint32_t>(short_.size())), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 2);
  EXPECT_EQ(std::string(short_.begin(), short_.end()), std::string(short_.size(), 'x'));

  EXPECT_EQ(nic.GetErrorMessage(nullptr, 100), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 3);
}

// --- configuration session -------------------------------------------------------------------

class NtSessionTest : public NtWorldTest {
 protected:
  // The world has to be written before the session opens, so the base set-up runs first.
  void SetUp() override {
    NtWorldTest::SetUp();
    ASSERT_EQ(nic.OpenConfigMgr(), 1);
  }
  // Closing is checked as well, so a test built on this fixture must leave the session open when
  // it ends.
  void TearDown() override { EXPECT_EQ(nic.CloseConfigMgr(), 1); }
};

TEST_F(NtSessionTest, SelectsByMacTextInEitherCaseAndOnlyIpEnabledAdapters) {
  struct Case {
    const char* text;
    std::int32_t result;
    std::int32_t code;
  };
  // The first three texts match adapters with TCP/IP, in upper and lower case. The others all give
  // 519: an adapter without TCP/IP, a MAC that no adapter has, a text of ten digits, and one with
  // characters that are not hex.
  const Case cases[] = {{"0090D1AABBCC", 1, 1},   {"0090d1aabbcc", 1, 1},   {"00022d112233", 1, 1},
                        {"001122334455", 0, 519}, {"0090D1AABBCD", 0, 519}, {"0090D1AABB", 0, 519},
                        {"0090D1AABBZZ", 0, 519}};
  for (const Case& c : cases) {
    EXPECT_EQ(nic.SpecifyNicAdapter(c.text), c.result) << c.text;
    EXPECT_EQ(nic.GetNicErrorCode(), c.code) << c.text;
  }
  // The case list must end with a failure for this check to mean anything. The third text had
  // selected the wireless adapter, and the failures after it leave nothing selected, hence 527.
  EXPECT_EQ(nic.EnableStaticIP("10.9.9.9", "255.0.0.0"), 0) << "a failed selection clears it";
  EXPECT_EQ(nic.GetNicErrorCode(), 527);
}

TEST_F(NtSessionTest, DhcpAlreadyOnIsRefusedAndChangesNothing) {
  ASSERT_EQ(nic.SpecifyNicAdapter("00022D112233"), 1);
  std::string error;
  // The whole world is compared as text, so a change to any saved setting would show, not just one
  // to the DHCP flag.
  const std::string saved = sim::ToJson(*sim::WorldFile(worldPath_).Load(error)).dump();
  EXPECT_EQ(nic.EnableDHCP(), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 523);
  EXPECT_EQ(sim::ToJson(*sim::WorldFile(worldPath_).Load(error)).dump(), saved);
}

TEST_F(NtSessionTest, StaticAddressThenDhcpRoundTripIsSavedInTheWorld) {
  ASSERT_EQ(nic.SpecifyNicAdapter("00022d112233"), 1);
  // Address and gateway are set by separate calls, and both act on the adapter selected before
  // them. The selection also lasts until the switch back to DHCP further down.
  ASSERT_EQ(nic.EnableStaticIP("192.168.1.77", "255.255.255.0"), 1);
  ASSERT_EQ(nic.SetGateways("192.168.1.1"), 1);
  sim::NetworkAdapter saved = SavedAdapter(kWirelessMac);
  EXPECT_FALSE(saved.ip.dhcpEnabled);
  EXPECT_EQ(saved.ip.address, "192.168.1.77");
  EXPECT_EQ(saved.ip.mask, "255.255.255.0");
  EXPECT_EQ(saved.ip.gateway, "192.168.1.1");
  EXPECT_EQ(SavedAdapter(kWiredMac).ip.address, "192.168.100.200") << "other adapters untouched";

  ASSERT_EQ(nic.EnableDHCP(), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 1);
  // Reading the saved flag shows that the switch reached the world file. The repeated call is then
  // refused with 523, as for an adapter that started on DHCP.
  EXPECT_TRUE(SavedAdapter(kWirelessMac).ip.dhcpEnabled);
  EXPECT_EQ(nic.EnableDHCP(), 0) << "the second switch finds DHCP on";
  EXPECT_EQ(nic.GetNicErrorCode(), 523);
}

// --- devices ---------------------------------------------------------------------------------

class NtDeviceTest : public NtWorldTest {
 protected:
  // Opens the device list and reads its records once for the tests. The count of 3 includes the
  // adapter without TCP/IP, since devices are listed whether or not they have an address.
  void SetUp() override {
    NtWorldTest::SetUp();
    ASSERT_EQ(nic.OpenDeviceMgr(), 1);
    std::uint32_t count = 0;
    ASSERT_EQ(nic.GetActiveNICs(records_, 4, &count), 1);
    ASSERT_EQ(count, 3u);
  }
  void TearDown() override { EXPECT_EQ(nic.CloseDeviceMgr(), 1); }

  NicDeviceRecord records_[4]{};
};

TEST_F(NtDeviceTest, ListsAdaptersByInterfaceIdentifierAndIndex) {
  EXPECT_STREQ(records_[1].description, "PRISM Wireless LAN");
  EXPECT_STREQ(records_[1].adapterKey, "{4D36E972-0000-0000-0000-00022D112233}");
  // Device indexes start at 0, so the second record carries 1.
  EXPECT_EQ(records_[1].deviceIndex.Get(), 1u);
  // Opening a list that is already open fails with 5 but does not disturb it: the query below
  // still counts all three devices.
  EXPECT_EQ(nic.OpenDeviceMgr(), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 5);

  NicDeviceRecord none[1];
  std::uint32_t count = 0;
  EXPECT_EQ(nic.GetActiveNICs(none, 0, &count), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 2);
  EXPECT_EQ(count, 3u);
}

TEST_F(NtDeviceTest, StateIsNotReportedOnThisFamily) {
  // The value 77 is a marker. The call succeeds with code 1 yet leaves it alone, so a caller on
  // this family must not read the result as a state.
  std::uint32_t state = 77;
  EXPECT_EQ(nic.AdapterIsDisable(&records_[0], &state), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 1);
  EXPECT_EQ(state, 77u);
  NicDeviceRecord stranger = records_[0];
  // The copy differs from a listed record in its index alone. Since 40 is past the three devices,
  // the failure with 9 shows that the device is looked up by index.
  stranger.deviceIndex.Set(40);
  EXPECT_EQ(nic.AdapterIsDisable(&stranger, &state), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 9);
}

TEST_F(NtDeviceTest, StateChangeIsSavedAndAnUnneededOneCallsNothing) {
  // The state in the record decides whether there is anything to do. It is set by hand because
  // this family does not report it; asking for 1 when the record says 1 returns success with code
  // 10.
  records_[1].state.Set(1);
  EXPECT_EQ(nic.ChangeNicStatus(&records_[1], 1), 1);
  EXPECT_EQ(nic.GetNicErrorCode(), 10);
  EXPECT_TRUE(SavedAdapter(kWirelessMac).deviceEnabled);

  EXPECT_EQ(nic.ChangeNicStatus(&records_[1], 2), 1) << "anything but 1 disables";
  EXPECT_EQ(nic.GetNicErrorCode(), 1);
  // A successful change also updates the caller's record, to 0 here although 2 was passed. The
  // enabling call below depends on that, because with a stale 1 it would count as unneeded.
  EXPECT_EQ(records_[1].state.Get(), 0u);
  EXPECT_FALSE(SavedAdapter(kWirelessMac).deviceEnabled);

  EXPECT_EQ(nic.ChangeNicStatus(&records_[1], 1), 1);
  EXPECT_EQ(records_[1].state.Get(), 1u);
  EXPECT_TRUE(SavedAdapter(kWirelessMac).deviceEnabled);
}

TEST_F(NtDeviceTest, MacOfTheAdapterNamedByTheRecord) {
  // Seven bytes are needed for a six-byte MAC: the call writes a zero after it. The 0xEE fill
  // proves that the last byte was written.
  std::uint8_t mac[7];
  std::memset(mac, 0xEE, sizeof mac);
  ASSERT_EQ(nic.GetMACAddress(&records_[1], mac), 1);
  EXPECT_EQ(std::memcmp(mac, kWirelessMac.data(), 6), 0);
  EXPECT_EQ(mac[6], 0);

  NicDeviceRecord lowerCase = records_[1];
  // The identifier is matched without regard to case.
  for (char& c : lowerCase.adapterKey) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(nic.GetMACAddress(&lowerCase, mac), 1);

  NicDeviceRecord unknown = records_[1];
  std::strcpy(unknown.adapterKey, "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(nic.GetMACAddress(&unknown, mac), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 13);
}

// A device without a description gets no record, but beyond the capacity every device counts, so
// the count is enough for an array that holds them all.
TEST_F(NtWorldTest, DevicesBeyondTheCapacityAllCount) {
  // Replaces the fixture's world with one whose middle device has an empty description. This must
  // happen before the device list is opened.
  sim::WorldBuilder builder;
  builder.Family(sim::WindowsFamily::kWinXp)
      .Adapter(sim::MakeWiredAdapter("0001", "RTL8139", "Realtek RTL8139 Family", kWiredMac))
      .Adapter(sim::MakeWiredAdapter("0002", "NONAME", "", kUnboundMac))
      .Adapter(
          sim::MakeWirelessAdapter("0003", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism"));
  worldPath_ = WriteProcessWorld(builder);
  ASSERT_FALSE(worldPath_.empty());
  struct Case {
    std::uint32_t capacity;
    std::int32_t result;
    std::int32_t code;
    std::uint32_t count;
  };
  ASSERT_EQ(nic.OpenDeviceMgr(), 1);
  // With room for 4, the nameless device is skipped and the count is 2. With room for 1, the first
  // record is filled and both remaining devices are counted, giving 3. With no room, all three are
  // counted.
  for (const Case& c : {Case{4, 1, 1, 2}, Case{1, 0, 2, 3}, Case{0, 0, 2, 3}}) {
    SCOPED_TRACE(c.capacity);
    NicDeviceRecord records[4]{};
    std::uint32_t count = 99;
    EXPECT_EQ(nic.GetActiveNICs(records, c.capacity, &count), c.result);
    EXPECT_EQ(nic.GetNicErrorCode(), c.code);
    EXPECT_EQ(count, c.count);
    if (c.capacity > 0) {
      EXPECT_STREQ(records[0].description, "Realtek RTL8139 Family");
    }
  }
  EXPECT_EQ(nic.CloseDeviceMgr(), 1);
}

TEST_F(NtWorldTest, DeviceFunctionsNeedAnOpenListAndTheirArguments) {
  NicDeviceRecord record{};
  std::uint32_t value = 0;
  std::uint8_t mac[7];
  // A braced list is evaluated from left to right, so these calls run in the order written and the
  // error code read afterwards belongs to CloseDeviceMgr.
  const std::pair<const char*, std::int32_t> closed[] = {
      {"GetActiveNICs", nic.GetActiveNICs(&record, 1, &value)},
      {"AdapterIsDisable", nic.AdapterIsDisable(&record, &value)},
      {"ChangeNicStatus", nic.ChangeNicStatus(&record, 1)},
      {"PropertyChange", nic.PropertyChange(&record)},
      {"GetMACAddress", nic.GetMACAddress(&record, mac)},
      {"CloseDeviceMgr", nic.CloseDeviceMgr()}};
  for (const auto& [name, result] : closed) EXPECT_EQ(result, 0) << name;
  EXPECT_EQ(nic.GetNicErrorCode(), 7);
  EXPECT_EQ(nic.GetActiveNICs(&record, 1, &value), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 7);

  ASSERT_EQ(nic.OpenDeviceMgr(), 1);
  const std::pair<const char*, std::int32_t> nulls[] = {
      {"GetActiveNICs", nic.GetActiveNICs(nullptr, 1, &value)},
      {"GetActiveNICs count", nic.GetActiveNICs(&record, 1, nullptr)},
      {"AdapterIsDisable", nic.AdapterIsDisable(nullptr, &value)},
      {"ChangeNicStatus", nic.ChangeNicStatus(nullptr, 1)},
      {"PropertyChange", nic.PropertyChange(nullptr)},
      {"GetMACAddress", nic.GetMACAddress(&record, nullptr)}};
  for (const auto& [name, result] : nulls) EXPECT_EQ(result, 0) << name;
  // Called again on its own so that the code checked next is known to come from a null record.
  EXPECT_EQ(nic.PropertyChange(nullptr), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 3);
  EXPECT_EQ(nic.CloseDeviceMgr(), 1);
  // The list can be closed once per opening; a second close fails with 7, the same code as using a
  // list that was not opened.
  EXPECT_EQ(nic.CloseDeviceMgr(), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), 7);
}

// --- release and renewal ---------------------------------------------------------------------

TEST_F(NtWorldTest, ReleaseAndRenewFindTheAdapterByMacTextInEitherCase) {
  ASSERT_EQ(nic.NicIpReleaseAddress("00022d112233"), 1);
  EXPECT_EQ(SavedAdapter(kWirelessMac).ip.address, "0.0.0.0");
  ASSERT_EQ(nic.NicIpRenewAddress("00022D112233"), 1);
  EXPECT_EQ(SavedAdapter(kWirelessMac).ip.address, "10.0.0.5");

  struct Case {
    std::int32_t (*call)(const char*);
    const char* mac;
    std::int32_t code;
  };
  // The wired adapter has a static address, so release gives 258 and renewal 259. A MAC that
  // matches no adapter with TCP/IP gives 257 from either call, as does a text that is too short.
  const Case cases[] = {{nic.NicIpReleaseAddress, "0090D1AABBCC", 258},
                        {nic.NicIpRenewAddress, "0090D1AABBCC", 259},
                        {nic.NicIpReleaseAddress, "0090D1AABBCD", 257},
                        {nic.NicIpRenewAddress, "001122334455", 257},
                        {nic.NicIpRenewAddress, "0090", 257}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(c.mac), 0) << c.mac;
    EXPECT_EQ(nic.GetNicErrorCode(), c.code) << c.mac;
  }
  EXPECT_EQ(SavedAdapter(kWiredMac).ip.address, "192.168.100.200");
}

}  // namespace
}  // namespace showcast::testing
