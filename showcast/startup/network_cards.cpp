#include "showcast/startup/network_cards.h"

#include <algorithm>

namespace showcast::app {

std::vector<ipsetup::NicInfoRecord> ReadNetworkCards() {
  std::uint32_t count = 0;
  NIC_GetNicIPAddressInfo(nullptr, 0, &count);
  if (NIC_GetNicErrorCode() != ipsetup::kMoreData || count == 0) return {};
  std::vector<ipsetup::NicInfoRecord> records(count);
  if (NIC_GetNicIPAddressInfo(records.data(), count, &count) == 0) return {};
  records.resize(std::min<std::size_t>(count, records.size()));
  return records;
}

}  // namespace showcast::app
