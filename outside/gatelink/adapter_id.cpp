#include "outside/gatelink/adapter_id.h"

#include <algorithm>
#include <cstring>

namespace showcast::gatelink {

AdapterId DecodeAdapterId(const void* bytes, std::int32_t idLength) {
  AdapterId id;
  if (bytes == nullptr || idLength <= 0) return id;
  const auto* begin = static_cast<const char*>(bytes);
  const auto* end = begin + idLength;
  if (idLength == static_cast<std::int32_t>(MacBytes{}.size())) {
    MacBytes mac{};
    std::memcpy(mac.data(), begin, mac.size());
    id.mac = mac;
  }
  // The name need not be terminated; a zero byte inside the length ends it early.
  id.name.assign(begin, std::find(begin, end, '\0'));
  return id;
}

std::optional<NetStatus> FindNetStatus(NetStatusSource& source, const AdapterId& id) {
  if (id.mac) {
    if (auto status = source.ByMac(*id.mac)) return status;
  }
  if (id.name.empty()) return std::nullopt;
  return source.ByName(id.name);
}

}  // namespace showcast::gatelink
