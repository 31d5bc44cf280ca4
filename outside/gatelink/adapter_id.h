// The adapter identifier the program passes: 6 MAC bytes on the 9x family, the service name
// elsewhere, told apart only by trying.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outside/gatelink/net_status.h"

namespace showcast::gatelink {

struct AdapterId {
  std::optional<MacBytes> mac;  // set when the identifier may be a MAC
  std::string name;             // the identifier read as text, up to its first zero byte
};

// The readings of `idLength` bytes at `bytes`; never reads past them.
AdapterId DecodeAdapterId(const void* bytes, std::int32_t idLength);

// The settings of the adapter `id` names: by MAC first, then by name; nothing when neither fits.
std::optional<NetStatus> FindNetStatus(NetStatusSource& source, const AdapterId& id);

}  // namespace showcast::gatelink
