// Which backend the NDIS request library takes, and the line that says why.
#include "outside/ndis/backend_choice.h"

#include <gtest/gtest.h>

#include "tests/support/fake_nm_client.h"

namespace showcast::ndis {
namespace {

nm::WifiDevice Device(const std::string& interface, bool managed) {
  nm::WifiDevice device;
  device.path = "/org/freedesktop/NetworkManager/Devices/" + interface;
  device.interface = interface;
  device.managed = managed;
  return device;
}

// One row of the table: what the chooser meets, then the backend kind and the exact line it must
// give. A null world means the variable is unset, and running false makes the connector below
// fail.
struct ChoiceCase {
  const char* name;
  const char* world;
  bool running;
  std::vector<nm::WifiDevice> devices;
  BackendKind kind;
  const char* line;
};

TEST(BackendChoiceTest, TakesTheWorldThenNetworkManagersWifiDevicesThenNoAdapter) {
  const std::vector<ChoiceCase> cases = {
      {"a world",
       "/tmp/pc/world.json",
       true,
       {Device("wlan0", true)},
       BackendKind::kSimulated,
       "NDIS requests: simulated PC /tmp/pc/world.json (SHOWCAST_WORLD is set)"},
      {"one managed device",
       nullptr,
       true,
       {Device("wlan0", true), Device("wlan1", false)},
       BackendKind::kNetworkManager,
       "NDIS requests: NetworkManager 1.42.4 with Wi-Fi device wlan0 (SHOWCAST_WORLD is not set)"},
      {"an empty world is none",
       "",
       true,
       {Device("wlp2s0", true), Device("wlan1", true)},
       BackendKind::kNetworkManager,
       "NDIS requests: NetworkManager 1.42.4 with Wi-Fi devices wlp2s0, wlan1 (SHOWCAST_WORLD is "
       "not set)"},
      {"no NetworkManager",
       nullptr,
       false,
       {},
       BackendKind::kNoAdapter,
       "NDIS requests: no adapter (SHOWCAST_WORLD is not set; NetworkManager is not running)"},
      {"only unmanaged devices",
       nullptr,
       true,
       {Device("wlan1", false)},
       BackendKind::kNoAdapter,
       "NDIS requests: no adapter (SHOWCAST_WORLD is not set; NetworkManager 1.42.4 does not "
       "manage Wi-Fi device wlan1)"},
      {"no Wi-Fi device",
       nullptr,
       true,
       {},
       BackendKind::kNoAdapter,
       "NDIS requests: no adapter (SHOWCAST_WORLD is not set; NetworkManager 1.42.4 has no Wi-Fi "
       "device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeNetworkManager world;
    world.devices = c.devices;
    int connects = 0;
    // The connector is passed in as a function, so the test can count how often the chooser
    // reaches for NetworkManager and can make that fail.
    const BackendChoice choice =
        ChooseBackend(c.world, [&](nm::Outcome& outcome) -> std::unique_ptr<nm::Client> {
          ++connects;
          if (!c.running) {
            // A failed connect returns no client and puts the reason in the outcome, from which
            // the chooser builds the text in brackets.
            outcome = {nm::Refusal::kNotRunning, ""};
            return nullptr;
          }
          return std::make_unique<testing::FakeNmClient>(world);
        });
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.line, c.line);
    // Even the choice of no adapter comes with a backend object, one that lists nothing, so
    // callers need no null check.
    ASSERT_NE(choice.backend, nullptr);
    // A set world decides the matter before NetworkManager is contacted. An empty one counts as
    // unset, so that row expects one connect like the others.
    EXPECT_EQ(connects, c.kind == BackendKind::kSimulated ? 0 : 1);
    if (c.kind == BackendKind::kNetworkManager) {
      ASSERT_TRUE(choice.backend->AdapterAt(0));
      // Holds because each NetworkManager row lists a managed device first. A row that began with
      // an unmanaged one would need another expected name here, as the backend skips those.
      EXPECT_EQ(choice.backend->AdapterAt(0)->serviceName, c.devices[0].interface);
    } else if (c.kind == BackendKind::kNoAdapter) {
      EXPECT_FALSE(choice.backend->AdapterAt(0));
    }
  }
}

// The table covers only a NetworkManager that is not running. Here a different refusal must bring
// its own wording into the line, still with the no-adapter backend.
TEST(BackendChoiceTest, AnyOtherReasonNetworkManagerCouldNotBeReachedIsNamed) {
  const BackendChoice choice = ChooseBackend(nullptr, [](nm::Outcome& outcome) {
    outcome = {nm::Refusal::kTimedOut, ""};
    return std::unique_ptr<nm::Client>{};
  });
  EXPECT_EQ(choice.kind, BackendKind::kNoAdapter);
  EXPECT_EQ(choice.line,
            "NDIS requests: no adapter (SHOWCAST_WORLD is not set; NetworkManager did not answer "
            "in time)");
}

}  // namespace
}  // namespace showcast::ndis
