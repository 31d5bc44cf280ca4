// The adapter settings over NetworkManager for the Wi-Fi devices it manages and another source
// for the others, both fakes, looked up as the library's call looks them up: by the identifier's
// MAC reading first, then by its name.
#include "outside/gatelink/nm_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/gatelink/adapter_id.h"
#include "tests/support/fake_nm_client.h"

namespace showcast::gatelink {
namespace {

using testing::ConnectedWifiDevice;
using testing::FakeNetworkManager;
using testing::FakeNmClient;

struct KernelAdapter {
  std::string name;
  MacBytes mac;
  NetStatus status;
};

// The kernel's side: its adapters and whether they can be read.
struct KernelWorld {
  bool readable = true;
  std::vector<KernelAdapter> adapters;
};

class FakeKernelSource final : public NetStatusSource {
 public:
  explicit FakeKernelSource(KernelWorld& world) : world_(world) {}

  bool Readable() override { return world_.readable; }
  std::optional<NetStatus> ByMac(const MacBytes& mac) override {
    for (const auto& adapter : world_.adapters) {
      if (adapter.mac == mac) return adapter.status;
    }
    return std::nullopt;
  }
  std::optional<NetStatus> ByName(std::string_view name) override {
    for (const auto& adapter : world_.adapters) {
      if (adapter.name == name) return adapter.status;
    }
    return std::nullopt;
  }

 private:
  KernelWorld& world_;
};

constexpr MacBytes kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};
constexpr MacBytes kCardMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr MacBytes kOtherCardMac{0x00, 0x0F, 0xB5, 0x0A, 0x0B, 0x0C};
const std::string kCardPath = "/org/freedesktop/NetworkManager/Devices/3";

class GateLinkNmSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kernel's view of the card lags NetworkManager's; NetworkManager's counts.
    kernel_.adapters = {{"eth0", kWiredMac, {"192.168.100.200", "255.255.255.0"}},
                        {"wlan0", kCardMac, {"169.254.3.3", "255.255.0.0"}},
                        {"wlan1", kOtherCardMac, {"172.16.0.9", "255.255.0.0"}}};
    nm_.devices = {ConnectedWifiDevice(kCardPath, "wlan0", kCardMac, true),
                   ConnectedWifiDevice("/org/freedesktop/NetworkManager/Devices/5", "wlan1",
                                       kOtherCardMac, false)};
    nm_.ipv4[kCardPath] = {"10.0.0.5", "255.0.0.0", "10.0.0.1", true, "10.0.0.1"};
  }

  std::optional<NetStatus> Find(const std::string& idBytes) {
    NmSource source(std::make_unique<FakeNmClient>(nm_),
                    std::make_unique<FakeKernelSource>(kernel_));
    return FindNetStatus(
        source, DecodeAdapterId(idBytes.data(), static_cast<std::int32_t>(idBytes.size())));
  }

  static std::string Bytes(const MacBytes& mac) { return {mac.begin(), mac.end()}; }

  FakeNetworkManager nm_;
  KernelWorld kernel_;
};

TEST_F(GateLinkNmSourceTest, AManagedDeviceReportsWhatItRunsAndEveryOtherAdapterTheKernels) {
  struct Case {
    std::string id;
    std::string address;
    std::string mask;
  };
  for (const Case& c : std::vector<Case>{{"wlan0", "10.0.0.5", "255.0.0.0"},
                                         {Bytes(kCardMac), "10.0.0.5", "255.0.0.0"},
                                         {"eth0", "192.168.100.200", "255.255.255.0"},
                                         {Bytes(kWiredMac), "192.168.100.200", "255.255.255.0"},
                                         {"wlan1", "172.16.0.9", "255.255.0.0"},
                                         {Bytes(kOtherCardMac), "172.16.0.9", "255.255.0.0"}}) {
    const auto status = Find(c.id);
    ASSERT_TRUE(status) << c.id;
    EXPECT_EQ(status->address, c.address) << c.id;
    EXPECT_EQ(status->mask, c.mask) << c.id;
  }
  EXPECT_FALSE(Find("wlan5"));
}

TEST_F(GateLinkNmSourceTest, AManagedDeviceRunningNothingHasNoAddressWhateverTheKernelStillShows) {
  nm_.ipv4.erase(kCardPath);
  for (const std::string& id : {std::string("wlan0"), Bytes(kCardMac)}) {
    const auto status = Find(id);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->address, "");
  }
}

TEST_F(GateLinkNmSourceTest, ReadableWhileEitherSideIs) {
  kernel_.readable = false;
  NmSource source(std::make_unique<FakeNmClient>(nm_), std::make_unique<FakeKernelSource>(kernel_));
  EXPECT_TRUE(source.Readable());
  nm_.devices[0].managed = false;
  EXPECT_FALSE(source.Readable());
}

TEST_F(GateLinkNmSourceTest, TheChoiceNamesTheManagedDevicesOrWhyNone) {
  const auto notRunning =
      ChooseLinuxSource(std::make_unique<FakeKernelSource>(kernel_),
                        [](nm::Outcome& outcome) -> std::unique_ptr<nm::Client> {
                          outcome = {nm::Refusal::kNotRunning, ""};
                          return nullptr;
                        });
  EXPECT_EQ(notRunning.line, "GateLink: rtnetlink (NetworkManager is not running)");
  EXPECT_EQ(dynamic_cast<NmSource*>(notRunning.source.get()), nullptr);

  const auto running = ChooseLinuxSource(std::make_unique<FakeKernelSource>(kernel_),
                                         [&](nm::Outcome&) -> std::unique_ptr<nm::Client> {
                                           return std::make_unique<FakeNmClient>(nm_);
                                         });
  EXPECT_EQ(running.line, "GateLink: NetworkManager for wlan0, rtnetlink for the other adapters");
  ASSERT_NE(dynamic_cast<NmSource*>(running.source.get()), nullptr);
  EXPECT_EQ(running.source->ByName("wlan0")->address, "10.0.0.5");
}

}  // namespace
}  // namespace showcast::gatelink
