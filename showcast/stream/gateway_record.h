// The fixed 16-byte records a gateway sends on the session, and the client's reading of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace showcast::stream {

inline constexpr std::size_t kGatewayRecordBytes = 16;
inline constexpr std::size_t kRecordTypeOffset = 12;
inline constexpr std::size_t kRecordArgumentOffset = 13;

enum class RecordType : std::uint8_t {
  Ready = 1,
  Refresh = 2,
  Accepted = 3,
  InfoRequest = 4,
  PasswordRefused = 5,
  QueueRank = 6,
};

using GatewayRecord = std::array<std::uint8_t, kGatewayRecordBytes>;

// Rebuilds whole records from a byte stream that TCP may cut anywhere.
class RecordAssembler {
 public:
  // Takes the bytes of one receive call; returns how many of them were used (all, or up to the
  // end of a record that became complete, which Take() then yields).
  std::size_t Feed(std::span<const std::uint8_t> bytes);
  // The completed record, once; nothing while a record is still partial.
  std::optional<GatewayRecord> Take();
  // Bytes of a partial record held so far.
  std::size_t Pending() const { return have_; }

 private:
  GatewayRecord record_{};
  std::size_t have_ = 0;
};

}  // namespace showcast::stream
