// What the NDIS request library needs from the machine it runs on: the platform's identity, its
// network adapters and their drivers. One backend is chosen when the library is first used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace showcast::ndis {

struct PlatformIdentity {
  bool ntFamily = false;
  std::int32_t major = 0;
  std::int32_t minor = 0;
};

struct AdapterInfo {
  std::string description;
  std::string auxText;
  std::string serviceName;
};

struct RequestOutcome {
  std::uint32_t status = 0;  // 0 success, else an NDIS status
  std::uint32_t bytesDone = 0;
  std::uint32_t bytesNeeded = 0;
};

class NdisBackend {
 public:
  virtual ~NdisBackend() = default;
  // The platform family and version the machine reports.
  virtual PlatformIdentity Platform() = 0;
  // The adapter whose network class subkey is `subkeyName`; nothing when no adapter has it.
  virtual std::optional<AdapterInfo> AdapterForSubkey(std::string_view subkeyName) = 0;
  // The adapter at `index` in the machine's adapter list; nothing past the last.
  virtual std::optional<AdapterInfo> AdapterAt(std::size_t index) = 0;
  // The service name of the adapter that `deviceName` opens; nothing when it opens none.
  virtual std::optional<std::string> Open(std::string_view deviceName) = 0;
  // Passes one query (requestType 0) or set (1) to the driver of the adapter `serviceName`.
  virtual RequestOutcome Request(std::string_view serviceName, std::uint32_t requestType,
                                 std::uint32_t oid, std::span<std::uint8_t> buffer) = 0;
};

// The backend for a machine with neither a simulated world nor a Wi-Fi device NetworkManager
// manages: the NT family, no adapters.
std::unique_ptr<NdisBackend> MakeLinuxBackend();

}  // namespace showcast::ndis
