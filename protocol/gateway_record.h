// The fixed 16-byte records that are all a gateway ever writes on a session: building them, and
// reading them back whole from a byte stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace showcast::protocol {

inline constexpr std::size_t kGatewayRecordBytes = 16;
inline constexpr std::size_t kRecordTypeOffset = 12;
inline constexpr std::size_t kRecordArgumentOffset = 13;

using GatewayRecord = std::array<std::uint8_t, kGatewayRecordBytes>;

enum class RecordType : std::uint8_t {
  Ready = 1,            // the last frame was taken; send the next
  RefreshRequest = 2,   // send a full picture next
  Accepted = 3,         // the presentation starts, or a mode change was accepted
  InfoRequest = 4,      // send the info message
  PasswordRefused = 5,  // the info message carried the wrong password
  QueueRank = 6,        // argument: place among the clients waiting to present, 1 = next
};

// Takes a raw type byte so that a scripted gateway can send types no client knows; clients
// read only bytes 12 and 13, every other byte is zero.
constexpr GatewayRecord BuildGatewayRecord(std::uint8_t type, std::int8_t argument = 0) {
  GatewayRecord record{};
  record[kRecordTypeOffset] = type;
  record[kRecordArgumentOffset] = static_cast<std::uint8_t>(argument);
  return record;
}

constexpr GatewayRecord BuildGatewayRecord(RecordType type, std::int8_t argument = 0) {
  return BuildGatewayRecord(static_cast<std::uint8_t>(type), argument);
}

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

}  // namespace showcast::protocol
