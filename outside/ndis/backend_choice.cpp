#include "outside/ndis/backend_choice.h"

#include <vector>

#include "outside/ndis/nm_backend.h"
#include "sim/ndis_sim_backend.h"

namespace showcast::ndis {
namespace {

constexpr const char* kPrefix = "NDIS requests: ";
constexpr const char* kNoWorld = "SHOWCAST_WORLD is not set";

std::string Listed(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? "Wi-Fi device " : "Wi-Fi devices ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text;
}

BackendChoice NoAdapter(const std::string& why) {
  return {BackendKind::kNoAdapter,
          std::string(kPrefix) + "no adapter (" + kNoWorld + "; " + why + ")", MakeLinuxBackend()};
}

}  // namespace

BackendChoice ChooseBackend(const char* world, const NmConnector& connect) {
  if (world != nullptr && *world != '\0') {
    return {BackendKind::kSimulated,
            std::string(kPrefix) + "simulated PC " + world + " (SHOWCAST_WORLD is set)",
            sim::MakeSimNdisBackend(world)};
  }
  nm::Outcome outcome;
  auto client = connect(outcome);
  if (!client) {
    if (outcome.ok()) outcome.refusal = nm::Refusal::kNotRunning;
    return NoAdapter(nm::DescribeRefusal(outcome));
  }
  std::vector<std::string> managed;
  std::vector<std::string> unmanaged;
  for (const auto& device : client->WifiDevices()) {
    (device.managed ? managed : unmanaged).push_back(device.interface);
  }
  const std::string version = "NetworkManager " + client->Version();
  if (managed.empty()) {
    return NoAdapter(unmanaged.empty() ? version + " has no Wi-Fi device"
                                       : version + " does not manage " + Listed(unmanaged));
  }
  std::string line =
      std::string(kPrefix) + version + " with " + Listed(managed) + " (" + kNoWorld + ")";
  return {BackendKind::kNetworkManager, std::move(line), MakeNmBackend(std::move(client))};
}

}  // namespace showcast::ndis
