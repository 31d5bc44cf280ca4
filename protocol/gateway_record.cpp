/*
 * Collects stream bytes until 16 make a record, which Take() hands out once.
 */
#include "protocol/gateway_record.h"

#include <algorithm>
#include <cstring>

namespace showcast::protocol {

std::size_t RecordAssembler::Feed(std::span<const std::uint8_t> bytes) {
  // A complete record not yet taken leaves no room, so Feed returns 0 until Take().
  const std::size_t take = std::min(bytes.size(), kGatewayRecordBytes - have_);
  std::memcpy(record_.data() + have_, bytes.data(), take);
  have_ += take;
  return take;
}

std::optional<GatewayRecord> RecordAssembler::Take() {
  if (have_ < kGatewayRecordBytes) return std::nullopt;
  have_ = 0;
  return record_;
}

}  // namespace showcast::protocol
