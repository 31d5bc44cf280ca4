// The NIC_* functions over NetworkManager for the devices it manages and a kernel backend for the
// others, both fakes: which of the two each adapter's read and change reaches, the adapter list
// they make together, and the error codes of refusals and wrong selections.
#include "ipsetup/nm_backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "ipsetup/nic_records.h"
#include "tests/support/fake_nm_client.h"

namespace showcast::ipsetup {

// The backend the NIC_* functions of this test program reach: the test's own.
IpBackend* testBackend = nullptr;

// Dereferences without a check, so a NIC_* call that needs the backend is valid only while a test
// has set testBackend, between MakeBackend and the end of TearDown.
IpBackend& ProcessBackend() {
  return *testBackend;
}

namespace {

using testing::ConnectedWifiDevice;
using testing::FakeNetworkManager;
using testing::FakeNmClient;

// The kernel's side: its adapter list and every change asked of it.
struct KernelWorld {
  // The fake backend reads this through a reference, so an edit made in the middle of a test shows
  // in the next call.
  std::vector<AdapterInfo> adapters;
  // One text per accepted change, in call order, such as "release 2" or "dhcp eth0"; tests compare
  // these to see which side was asked.
  std::vector<std::string> calls;
};

// Stands in for the kernel side that NmBackend falls back to. Reads answer from the KernelWorld;
// changes are only logged and leave the adapter list as it was. The 9x and device list methods
// give fixed answers.
class FakeKernelBackend final : public IpBackend {
 public:
  explicit FakeKernelBackend(KernelWorld& world) : world_(world) {}

  VersionNumbers Version() override { return {5, 1}; }
  // Loopback counts as an interface without being an adapter.
  std::uint32_t InterfaceCount() override {
    // With the fixture's three adapters this gives 4; the dongle, which only NetworkManager knows,
    // makes it the 5 that the listing test expects.
    return static_cast<std::uint32_t>(world_.adapters.size() + 1);
  }
  AdapterList Adapters() override {
    // An empty list is reported as kNoData and not as a successful list of none.
    return {world_.adapters.empty() ? ListStatus::kNoData : ListStatus::kOk, world_.adapters};
  }
  std::optional<std::vector<std::uint32_t>> InterfaceIndexes() override {
    // Index 1 stands for loopback, so the fixture yields 1, 2, 3 and 5, as many entries as
    // InterfaceCount reports.
    std::vector<std::uint32_t> indexes{1};
    for (const auto& adapter : world_.adapters) indexes.push_back(adapter.interfaceIndex);
    return indexes;
  }
  bool ReleaseAddress(std::uint32_t index) override {
    // The log names the interface index, not the adapter, so a test also proves that the MAC was
    // turned into the right index.
    return Log("release " + std::to_string(index));
  }
  bool RenewAddress(std::uint32_t index) override { return Log("renew " + std::to_string(index)); }
  SessionCode OpenConfiguration() override { return kSuccess; }
  // Dropping the selection here makes a method called in a later session fail until an adapter is
  // selected again.
  void CloseConfiguration() override { selected_ = nullptr; }
  SelectOutcome SelectAdapter(const MacBytes& mac) override {
    // Cleared before the search, so a MAC that matches nothing leaves no earlier adapter selected.
    selected_ = nullptr;
    for (auto& adapter : world_.adapters) {
      // Keeps a pointer into the world's vector; adding or removing adapters while one is selected
      // could leave it dangling.
      if (adapter.mac == mac) selected_ = &adapter;
    }
    return selected_ != nullptr ? SelectOutcome::kSelected : SelectOutcome::kNotFound;
  }
  std::optional<bool> SelectedDhcpEnabled() override {
    // No value means that the state could not be read, which differs from a readable "DHCP is
    // off".
    if (selected_ == nullptr) return std::nullopt;
    return selected_->dhcpEnabled;
  }
  // The && stops before Log when nothing is selected, so the call fails and leaves no trace. The
  // adapter's dhcpEnabled is not updated either way.
  bool EnableDhcp() override { return selected_ != nullptr && Log("dhcp " + selected_->name); }
  bool EnableStatic(const std::string& address, const std::string& mask) override {
    return selected_ != nullptr && Log("static " + selected_->name + " " + address + " " + mask);
  }
  bool SetGateway(const std::string& gateway) override {
    return selected_ != nullptr && Log("gateway " + selected_->name + " " + gateway);
  }
  // The 9x calls fail with their own write codes, so one that strayed here could not pass as a
  // success.
  std::int32_t EnableDhcp9x(const std::string&) override { return kDhcp9xWriteFailed; }
  std::int32_t EnableStatic9x(const std::string&, const std::string&, const std::string&,
                              const std::string&) override {
    return kStatic9xWriteFailed;
  }
  std::optional<bool> DhcpStatus9x(const std::string&) override { return std::nullopt; }
  bool OpenDeviceList() override { return true; }
  bool CloseDeviceList() override { return true; }
  std::vector<DeviceInfo> Devices() override { return {}; }
  std::optional<DeviceState> ReadDeviceState(std::uint32_t) override { return std::nullopt; }
  bool SetDeviceEnabled(std::uint32_t, bool) override { return false; }
  bool RestartDevice(std::uint32_t) override { return false; }

 private:
  // Returns true so that a change can be logged and reported as done in a single expression.
  bool Log(const std::string& call) {
    world_.calls.push_back(call);
    return true;
  }

  KernelWorld& world_;
  // Null while no adapter is selected; otherwise it points into world_.adapters and owns nothing.
  AdapterInfo* selected_ = nullptr;
};

// Each MAC that a test selects by has a text form below: the same six bytes as twelve hex digits
// without separators.
constexpr MacBytes kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};
constexpr MacBytes kCardMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr MacBytes kDongleMac{0x00, 0x0F, 0xB5, 0x01, 0x02, 0x03};
constexpr MacBytes kOtherCardMac{0x00, 0x0F, 0xB5, 0x0A, 0x0B, 0x0C};
// Belongs to no device in SetUp; the index test brings it in as a newcomer.
constexpr MacBytes kNewDongleMac{0x00, 0x0F, 0xB5, 0x09, 0x09, 0x09};
constexpr const char* kWiredText = "0090D1AABBCC";
constexpr const char* kCardText = "00022d112233";  // either case names an adapter
constexpr const char* kDongleText = "000FB5010203";
constexpr const char* kOtherCardText = "000FB50A0B0C";
const std::string kCardPath = "/org/freedesktop/NetworkManager/Devices/3";
const std::string kDonglePath = "/org/freedesktop/NetworkManager/Devices/4";
const std::string kOtherCardPath = "/org/freedesktop/NetworkManager/Devices/5";

// A PC with a wired adapter and a wireless card in the kernel's list, NetworkManager managing the
// card and a USB dongle the kernel does not list, and knowing a second card it does not manage.
class IpSetupNmBackendTest : public ::testing::Test {
 protected:
  // Builds the overlap the tests rely on: wlan0 is on both sides and managed, wlan1 is on both
  // sides but unmanaged, eth0 is known only to the kernel and the dongle only to NetworkManager.
  void SetUp() override {
    kernel_.adapters = {
        {"eth0", "eth0", "192.168.100.200", "255.255.255.0", "192.168.100.254", false, "",
         kWiredMac, 2},
        // The kernel's view of the card lags NetworkManager's; NetworkManager's counts.
        {"wlan0", "wlan0", "169.254.3.3", "255.255.0.0", "", false, "", kCardMac, 3},
        {"wlan1", "wlan1", "172.16.0.9", "255.255.0.0", "", false, "", kOtherCardMac, 5},
    };
    // The last argument says whether NetworkManager manages the device; tests reach these by
    // position, 0 for the card and 1 for the dongle.
    nm_.devices = {ConnectedWifiDevice(kCardPath, "wlan0", kCardMac, true),
                   ConnectedWifiDevice(kDonglePath, "wlx000fb5010203", kDongleMac, true),
                   ConnectedWifiDevice(kOtherCardPath, "wlan1", kOtherCardMac, false)};
    // The card runs on DHCP, so enabling DHCP on it is refused until it gets a fixed address. The
    // dongle has a fixed address and no gateway.
    nm_.ipv4[kCardPath] = {"10.0.0.5", "255.0.0.0", "10.0.0.1", true, "10.0.0.1"};
    nm_.ipv4[kDonglePath] = {"192.168.7.20", "255.255.255.0", "", false, ""};
    MakeBackend();
  }

  // The session is the library's for the whole process: each test's backend gets its own.
  void TearDown() override {
    // The close has to come before the pointer is cleared, because ProcessBackend would otherwise
    // dereference null if the close reaches the backend.
    NIC_CloseConfigMgr();
    testBackend = nullptr;
  }

  // Both fakes work on the fixture's own nm_ and kernel_, so tests can change either world after
  // the backend is built and read the calls back from it.
  void MakeBackend() {
    backend_ = std::make_unique<NmBackend>(std::make_unique<FakeNmClient>(nm_),
                                           std::make_unique<FakeKernelBackend>(kernel_));
    testBackend = backend_.get();
  }

  // Room for 8 records is more than any test here lists; on success count holds the number filled
  // in, and the vector is cut to that.
  std::vector<NicInfoRecord> Records() {
    std::vector<NicInfoRecord> records(8);
    std::uint32_t count = 0;
    EXPECT_EQ(NIC_GetNicIPAddressInfo(records.data(), 8, &count), 1);
    records.resize(count);
    return records;
  }

  // Opening again while a session is open succeeds, so tests may call this twice in a row. A
  // failed ASSERT leaves only this helper, not the calling test.
  void Select(const char* macText) {
    ASSERT_EQ(NIC_OpenConfigMgr(), 1);
    ASSERT_EQ(NIC_SpecifyNicAdapter(macText), 1) << NIC_GetNicErrorCode();
  }

  // Clears only the two logs; settings changed so far and the current selection stay, so the next
  // check sees just the calls of its own step.
  void ForgetCalls() {
    nm_.calls.clear();
    kernel_.calls.clear();
  }

  // Declared before backend_, so both worlds outlive the fakes that refer to them when the fixture
  // is destroyed.
  FakeNetworkManager nm_;
  KernelWorld kernel_;
  std::unique_ptr<NmBackend> backend_;
};

// The order is part of the check: the kernel's three adapters come first in their own order, then
// the device that only NetworkManager knows.
TEST_F(IpSetupNmBackendTest, ListsTheKernelsAdaptersWithNetworkManagersSettingsForTheManagedOnes) {
  const auto records = Records();
  ASSERT_EQ(records.size(), 4U);
  EXPECT_EQ(FieldText(records[0].name), "eth0");
  EXPECT_EQ(FieldText(records[0].address), "192.168.100.200");
  EXPECT_EQ(FieldText(records[0].gateway), "192.168.100.254");

  EXPECT_EQ(FieldText(records[1].name), "wlan0");
  EXPECT_EQ(FieldText(records[1].address), "10.0.0.5");
  EXPECT_EQ(FieldText(records[1].mask), "255.0.0.0");
  EXPECT_EQ(FieldText(records[1].gateway), "10.0.0.1");
  EXPECT_EQ(records[1].dhcpEnabled.Get(), 1U);
  EXPECT_EQ(FieldText(records[1].dhcpServer), "10.0.0.1");

  EXPECT_EQ(FieldText(records[2].name), "wlan1") << "an unmanaged card stays the kernel's";
  EXPECT_EQ(FieldText(records[2].address), "172.16.0.9");

  // With no kernel entry to describe the dongle, its description is the interface name
  // NetworkManager gives.
  EXPECT_EQ(FieldText(records[3].description), "wlx000fb5010203");
  EXPECT_EQ(FieldText(records[3].address), "192.168.7.20");
  EXPECT_EQ(records[3].dhcpEnabled.Get(), 0U);
  EXPECT_EQ(std::memcmp(records[3].mac, kDongleMac.data(), 6), 0);

  std::uint32_t count = 0;
  // Asking with no buffer is how a caller learns the size: the call returns 0 with kMoreData but
  // still sets count. The count takes in loopback, so it is one more than the 4 records listed.
  EXPECT_EQ(NIC_GetNicIPAddressInfo(nullptr, 0, &count), 0);
  EXPECT_EQ(NIC_GetNicErrorCode(), kMoreData);
  EXPECT_EQ(count, 5U) << "loopback, the kernel's three and the dongle";
}

TEST_F(IpSetupNmBackendTest,
       AManagedDeviceRunningNothingHasNoAddressAndAManagedOneRenamedPairsByMac) {
  nm_.ipv4.erase(kCardPath);
  // The names now differ on the two sides, wlan7 against wlan9, so only the shared MAC can pair
  // them. Pairing by name would list the dongle twice and give 5 records.
  nm_.devices[1].interface = "wlan7";  // the dongle under a name the kernel has not yet seen
  kernel_.adapters.push_back({"wlan9", "wlan9", "", "", "", false, "", kDongleMac, 9});
  const auto records = Records();
  ASSERT_EQ(records.size(), 4U) << "the dongle pairs with the kernel's entry of its MAC";
  EXPECT_EQ(FieldText(records[1].address), "");
  EXPECT_EQ(records[1].dhcpEnabled.Get(), 0U);
  // A paired entry takes its name from the kernel and its address from NetworkManager.
  EXPECT_EQ(FieldText(records[3].name), "wlan9");
  EXPECT_EQ(FieldText(records[3].address), "192.168.7.20");
}

TEST_F(IpSetupNmBackendTest, EachAdaptersChangesGoToWhoeverConfiguresIt) {
  Select(kCardText);
  ASSERT_EQ(NIC_EnableStaticIP("192.168.1.10", "255.255.255.0"), 1);
  ASSERT_EQ(NIC_SetGateways("192.168.1.253"), 1);
  ASSERT_EQ(NIC_CloseConfigMgr(), 1);
  // Changes go out under the device's object path, one call for each method and in the order they
  // were made.
  EXPECT_EQ(nm_.calls,
            (std::vector<std::string>{"static " + kCardPath + " 192.168.1.10 255.255.255.0",
                                      "gateway " + kCardPath + " 192.168.1.253"}));
  EXPECT_TRUE(kernel_.calls.empty());

  ForgetCalls();
  Select(kCardText);
  // The card began on DHCP, and the change made in the earlier session turned that off in
  // NetworkManager's world. The check for DHCP already enabled therefore reads the current state,
  // not the one at start.
  EXPECT_EQ(NIC_EnableDHCP(), 1) << "the fixed address just applied is not DHCP";
  EXPECT_EQ(nm_.calls, (std::vector<std::string>{"dhcp " + kCardPath}));

  // Two different ways to be the kernel's: NetworkManager does not know eth0 at all, while it
  // knows wlan1 but does not manage it.
  for (const char* kernelsOwn : {kWiredText, kOtherCardText}) {
    ForgetCalls();
    Select(kernelsOwn);
    ASSERT_EQ(NIC_EnableStaticIP("192.168.1.11", "255.255.255.0"), 1);
    // Passes the check for DHCP already enabled because both adapters start with DHCP off and the
    // fake does not record the change.
    ASSERT_EQ(NIC_EnableDHCP(), 1);
    ASSERT_EQ(NIC_CloseConfigMgr(), 1);
    EXPECT_TRUE(nm_.calls.empty()) << kernelsOwn;
    ASSERT_EQ(kernel_.calls.size(), 2U) << kernelsOwn;
  }

  ForgetCalls();
  Select(kDongleText);
  ASSERT_EQ(NIC_EnableStaticIP("192.168.7.21", "255.255.255.0"), 1);
  EXPECT_EQ(nm_.calls,
            (std::vector<std::string>{"static " + kDonglePath + " 192.168.7.21 255.255.255.0"}));
  EXPECT_TRUE(kernel_.calls.empty());
}

TEST_F(IpSetupNmBackendTest, RefusalsAndWrongSelectionsFailWithTheirCodesAndChangeNothing) {
  // DHCP already on, and a device whose state cannot be read, leave 523 and ask nothing.
  Select(kCardText);
  // SetUp left the card on DHCP, so the call is refused before either side is asked.
  EXPECT_EQ(NIC_EnableDHCP(), 0);
  EXPECT_EQ(NIC_GetNicErrorCode(), kDhcpAlreadyEnabled);
  // The adapter stays selected while its settings vanish, so the state can no longer be read; that
  // ends in the same code.
  nm_.ipv4.erase(kCardPath);
  EXPECT_EQ(NIC_EnableDHCP(), 0);
  EXPECT_EQ(NIC_GetNicErrorCode(), kDhcpAlreadyEnabled);
  EXPECT_TRUE(nm_.calls.empty());

  // A refusal is a failed method, with the system error nearest its cause.
  Select(kDongleText);
  // The fake logs a call before it refuses it, which is why the three calls below still count at
  // the end of the test.
  nm_.refuseChanges = {nm::Refusal::kNotAuthorised, "not authorized"};
  // The unary plus turns each captureless lambda into a plain function pointer, giving the braced
  // list a single element type to deduce.
  for (const auto& call :
       {+[] { return NIC_EnableStaticIP("192.168.7.99", "255.255.255.0"); },
        +[] { return NIC_SetGateways("192.168.7.1"); }, +[] { return NIC_EnableDHCP(); }}) {
    // Cleared so that a value left over from earlier work cannot supply the expected error number.
    errno = 0;
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(NIC_GetNicErrorCode(), kMethodFailed);
    char message[256];
    ASSERT_EQ(NIC_GetErrorMessage(message, sizeof message), 1);
    // The first eight characters are the five-digit error number in brackets and a space; 13 is
    // EACCES on Linux, matching the missing authorisation.
    EXPECT_EQ(std::string(message).substr(0, 8), "(00013) ") << message;
  }
  EXPECT_EQ(nm_.ipv4[kDonglePath].address, "192.168.7.20");
  EXPECT_EQ(nm_.ipv4[kDonglePath].dhcp, false);

  // No adapter with the MAC, or two managed devices sharing it, select nothing: 519, then 527.
  nm_.refuseChanges = {};
  // A second managed device with the card's MAC makes that MAC ambiguous, so selecting by it has
  // to fail rather than pick one of the two.
  nm_.devices.push_back(
      ConnectedWifiDevice("/org/freedesktop/NetworkManager/Devices/6", "wlan3", kCardMac, true));
  for (const char* unusable : {"001122334455", kCardText}) {
    // A failed selection also drops the dongle selected earlier. Otherwise the next call would
    // change the dongle instead of failing with kNoAdapterSelected.
    EXPECT_EQ(NIC_SpecifyNicAdapter(unusable), 0) << unusable;
    EXPECT_EQ(NIC_GetNicErrorCode(), kAdapterNotFound) << unusable;
    EXPECT_EQ(NIC_EnableStaticIP("10.0.0.9", "255.0.0.0"), 0);
    EXPECT_EQ(NIC_GetNicErrorCode(), kNoAdapterSelected);
  }
  EXPECT_EQ(nm_.calls.size(), 3U) << "only the three refused changes were asked";
  EXPECT_TRUE(kernel_.calls.empty());
  ASSERT_EQ(NIC_CloseConfigMgr(), 1);
}

// The library still remembers that an adapter was once selected, but the backend let go of it when
// the session closed. The call therefore gets past the selection check and fails as a method, with
// kMethodFailed and not kNoAdapterSelected.
TEST_F(IpSetupNmBackendTest, AMethodAfterANewSessionWithoutANewSelectionReachesNoDevice) {
  Select(kDongleText);
  ASSERT_EQ(NIC_CloseConfigMgr(), 1);
  ASSERT_EQ(NIC_OpenConfigMgr(), 1);
  EXPECT_EQ(NIC_EnableStaticIP("192.168.7.99", "255.255.255.0"), 0);
  EXPECT_EQ(NIC_GetNicErrorCode(), kMethodFailed);
  EXPECT_TRUE(nm_.calls.empty());
  EXPECT_TRUE(kernel_.calls.empty());
  ASSERT_EQ(NIC_CloseConfigMgr(), 1);
}

// One release or renew command with the state it meets, the result and code it gives, and the
// exact calls each side should have logged.
struct AddressCommandCase {
  // Becomes the suffix of the test's name, so it must be unique in the list and made of letters,
  // digits or underscores.
  const char* name;
  const char* mac;
  bool renew;
  // Takes away the card's active connection, which makes the command fail before NetworkManager is
  // asked, so both call lists stay empty.
  bool cardRunsNothing;
  // NetworkManager is asked and refuses, so the call still appears in nmCalls although the result
  // is 0.
  bool refused;
  std::int32_t result;
  std::int32_t code;
  std::vector<std::string> nmCalls;
  std::vector<std::string> kernelCalls;
};

class IpSetupNmAddressCommandTest : public IpSetupNmBackendTest,
                                    public ::testing::WithParamInterface<AddressCommandCase> {};

// No session is opened here: these commands take the adapter's MAC text directly and need no
// selection.
TEST_P(IpSetupNmAddressCommandTest, ReachesOnlyTheAdaptersOwnConnectionOrLease) {
  const AddressCommandCase& c = GetParam();
  // Only the active connection goes; the card's address settings stay in place, so the failure
  // comes from having no connection to act on.
  if (c.cardRunsNothing) nm_.devices[0].activeConnectionUuid.clear();
  if (c.refused) nm_.refuseChanges = {nm::Refusal::kTimedOut, ""};
  // Both functions have the same signature, so one pointer serves both and the checks below are
  // shared.
  const auto command = c.renew ? NIC_NicIpRenewAddress : NIC_NicIpReleaseAddress;
  EXPECT_EQ(command(c.mac), c.result);
  EXPECT_EQ(NIC_GetNicErrorCode(), c.code);
  EXPECT_EQ(nm_.calls, c.nmCalls);
  EXPECT_EQ(kernel_.calls, c.kernelCalls);
}

// The three flags are, in order, renew, cardRunsNothing and refused. Kernel calls name the
// interface index, so eth0 gives "release 2" and wlan1 gives "renew 5", while NetworkManager's
// calls name the device path.
INSTANTIATE_TEST_SUITE_P(
    Commands, IpSetupNmAddressCommandTest,
    ::testing::Values(
        AddressCommandCase{"ReleaseOfTheManagedCard",
                           kCardText,
                           false,
                           false,
                           false,
                           1,
                           kSuccess,
                           {"release " + kCardPath},
                           {}},
        AddressCommandCase{"RenewOfTheManagedCard",
                           kCardText,
                           true,
                           false,
                           false,
                           1,
                           kSuccess,
                           {"renew " + kCardPath},
                           {}},
        AddressCommandCase{"RenewOfTheDongleTheKernelLacks",
                           kDongleText,
                           true,
                           false,
                           false,
                           1,
                           kSuccess,
                           {"renew " + kDonglePath},
                           {}},
        AddressCommandCase{"ReleaseOfTheWiredAdapter",
                           kWiredText,
                           false,
                           false,
                           false,
                           1,
                           kSuccess,
                           {},
                           {"release 2"}},
        AddressCommandCase{"RenewOfTheUnmanagedCard",
                           kOtherCardText,
                           true,
                           false,
                           false,
                           1,
                           kSuccess,
                           {},
                           {"renew 5"}},
        AddressCommandCase{"ReleaseOfACardRunningNothing",
                           kCardText,
                           false,
                           true,
                           false,
                           0,
                           kReleaseFailed,
                           {},
                           {}},
        AddressCommandCase{
            "RenewOfACardRunningNothing", kCardText, true, true, false, 0, kRenewFailed, {}, {}},
        AddressCommandCase{"RefusedRelease",
                           kCardText,
                           false,
                           false,
                           true,
                           0,
                           kReleaseFailed,
                           {"release " + kCardPath},
                           {}},
        AddressCommandCase{"RefusedRenew",
                           kDongleText,
                           true,
                           false,
                           true,
                           0,
                           kRenewFailed,
                           {"renew " + kDonglePath},
                           {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(IpSetupNmBackendTest, ADeviceTheKernelLacksKeepsAnIndexNoKernelInterfaceCanHave) {
  const auto before = backend_->InterfaceIndexes();
  ASSERT_TRUE(before);
  // Loopback and the kernel's three give 1, 2, 3 and 5; the dongle is the fifth.
  ASSERT_EQ(before->size(), 5U);
  // Devices the kernel lacks come after its own, so the last index is the dongle's.
  const std::uint32_t dongleIndex = before->back();
  // Linux interface indexes are positive signed 32-bit numbers, at most 0x7FFFFFFF, so a value
  // with the top bit set cannot collide with one.
  EXPECT_GE(dongleIndex, 0x80000000U);

  // Another device the kernel lacks comes before it and the card goes: the dongle's index stays.
  nm_.devices.erase(nm_.devices.begin());
  // Put at the front so that the newcomer comes before the dongle; an index made from the position
  // in the list would now move to the wrong device.
  nm_.devices.insert(nm_.devices.begin(),
                     ConnectedWifiDevice("/org/freedesktop/NetworkManager/Devices/9", "wlx9",
                                         kNewDongleMac, true));
  const auto after = backend_->InterfaceIndexes();
  ASSERT_TRUE(after);
  // The card is gone only from NetworkManager, so the kernel still lists it: 1, 2, 3 and 5, then
  // the newcomer at [4] and the dongle at [5].
  ASSERT_EQ(after->size(), 6U);
  EXPECT_EQ((*after)[5], dongleIndex);
  EXPECT_NE((*after)[4], dongleIndex);
  // The command has to reach the dongle's own path, not the newcomer that now stands before it.
  EXPECT_EQ(NIC_NicIpReleaseAddress(kDongleText), 1);
  EXPECT_EQ(nm_.calls, (std::vector<std::string>{"release " + kDonglePath}));
}

// Checks the choice between the plain kernel backend and NmBackend, along with the line that tells
// which was chosen and why. It needs a client and at least one managed device to choose NmBackend.
TEST(IpSetupBackendChoice, NetworkManagerServesTheDevicesItManagesWhenItRunsAndManagesAny) {
  struct Case {
    // A default outcome counts as success, so cases that start with {} do get a client.
    nm::Outcome connectOutcome;  // why no client, when it gives none
    std::vector<bool> managed;   // the Wi-Fi devices NetworkManager knows, managed or not
    bool perDevice;
    std::string line;
  };
  const std::vector<Case> cases{
      {{nm::Refusal::kNotRunning, ""},
       {},
       false,
       "IpSetup: rtnetlink and dhcpcd (NetworkManager is not running)"},
      {{nm::Refusal::kTimedOut, ""},
       {},
       false,
       "IpSetup: rtnetlink and dhcpcd (NetworkManager did not answer in time)"},
      {{},
       {false},
       false,
       "IpSetup: rtnetlink and dhcpcd (NetworkManager manages no Wi-Fi device)"},
      {{},
       {true},
       true,
       "IpSetup: NetworkManager for wlan0, rtnetlink and dhcpcd for the other devices"},
      {{},
       {true, false, true, true},
       true,
       "IpSetup: NetworkManager for wlan0, wlan2 and wlan3, rtnetlink and dhcpcd for the other "
       "devices"},
  };
  for (const Case& c : cases) {
    FakeNetworkManager world;
    for (std::size_t i = 0; i < c.managed.size(); ++i) {
      // Names follow the position, so {true, false, true, true} manages wlan0, wlan2 and wlan3,
      // and the line must skip wlan1. All the devices share one MAC, which does not matter to this
      // choice.
      world.devices.push_back(ConnectedWifiDevice(
          "/d/" + std::to_string(i), "wlan" + std::to_string(i), kCardMac, c.managed[i]));
    }
    KernelWorld kernel;
    auto kernels = std::make_unique<FakeKernelBackend>(kernel);
    // Taken before ownership moves into the choice, so that the returned backend can be compared
    // with the object passed in.
    const IpBackend* kernelsItself = kernels.get();
    const bool answers = c.connectOutcome.ok();
    const auto choice = ChooseLinuxBackend(
        std::move(kernels), [&](nm::Outcome& outcome) -> std::unique_ptr<nm::Client> {
          // The outcome is set in both cases, since it carries the reason that ends up in the line
          // when no client is returned.
          outcome = c.connectOutcome;
          if (!answers) return nullptr;
          return std::make_unique<FakeNmClient>(world);
        });
    EXPECT_EQ(choice.line, c.line);
    EXPECT_EQ(dynamic_cast<NmBackend*>(choice.backend.get()) != nullptr, c.perDevice) << c.line;
    if (!c.perDevice) {
      // Without a managed device the kernel backend must come back as the same object, not wrapped
      // in another.
      EXPECT_EQ(choice.backend.get(), kernelsItself) << c.line;
    }
  }
}

}  // namespace
}  // namespace showcast::ipsetup
