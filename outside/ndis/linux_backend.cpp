// The machine as the library sees it with neither a simulated world nor a NetworkManager that
// manages a Wi-Fi device: the NT family and no adapters.
#include "outside/ndis/ndis_api.h"
#include "outside/ndis/ndis_backend.h"

namespace showcast::ndis {
namespace {

class LinuxBackend final : public NdisBackend {
 public:
  PlatformIdentity Platform() override { return {true, 5, 1}; }
  std::optional<AdapterInfo> AdapterForSubkey(std::string_view) override { return std::nullopt; }
  std::optional<AdapterInfo> AdapterAt(std::size_t) override { return std::nullopt; }
  std::optional<std::string> Open(std::string_view) override { return std::nullopt; }
  RequestOutcome Request(std::string_view, std::uint32_t, std::uint32_t,
                         std::span<std::uint8_t>) override {
    return {W32N_STATUS_NOT_SUPPORTED, 0, 0};
  }
};

}  // namespace

std::unique_ptr<NdisBackend> MakeLinuxBackend() {
  return std::make_unique<LinuxBackend>();
}

}  // namespace showcast::ndis
