/*
 * Decodes the card's raw little-endian scan table into survey entries. The length word at the
 * front claims a number of rows, which is cut to those that fit in the bytes given; each
 * fixed-size row is then checked and copied field by field. A skipped row uses no entry, so the
 * results lie without gaps and the returned count is their number.
 */
#include "prismcard/scan_table.h"

#include <algorithm>
#include <cstring>

namespace showcast::prismcard {
namespace {

constexpr std::size_t kScanRowOffset = 8;
constexpr std::size_t kScanRowBytes = 62;
constexpr std::uint8_t kOlderReservedByte = 3;

std::uint32_t Le16At(const std::uint8_t* bytes) {
  return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8;
}

}  // namespace

std::uint32_t SurveyFromScanTable(std::span<const std::uint8_t> table,
                                  cardlib::SurveyEntry* entries, std::uint32_t capacity) {
  if (table.size() < kScanRowOffset) return 0;
  const std::uint32_t lengthWord = Le16At(table.data());
  // The length counts 16-bit words: 31 make one 62-byte row, and 3 do not belong to rows. 65 thus
  // claims (65 - 3) / 31 = 2 rows; below 3 the unsigned subtraction would wrap.
  const std::size_t claimed = lengthWord < 3 ? 0 : (lengthWord - 3) / 31;
  const std::size_t rows = std::min(claimed, (table.size() - kScanRowOffset) / kScanRowBytes);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < rows && count < capacity; ++i) {
    const std::uint8_t* row = table.data() + kScanRowOffset + i * kScanRowBytes;
    const std::uint32_t signal = Le16At(row + 4);
    const std::uint32_t ssidLength = Le16At(row + 16);
    if (signal == 0 || ssidLength > cardlib::kSsidSize) continue;
    const std::uint32_t capability = Le16At(row + 14);
    cardlib::SurveyEntry& entry = entries[count++];
    entry.channel = row[0];
    std::memset(entry.ssid, 0, sizeof entry.ssid);
    std::memcpy(entry.ssid, row + 18, ssidLength);
    entry.ssidLength = static_cast<std::uint8_t>(ssidLength);
    std::memcpy(entry.bssid, row + 6, sizeof entry.bssid);
    entry.signal = static_cast<std::uint8_t>(signal);
    // In the 802.11 capability field bit 4 is privacy, bit 0 an access point's network and bit 1
    // an ad hoc one; infrastructure below needs bit 0 set and bit 1 clear.
    entry.privacy = (capability & 0x10) != 0 ? 1 : 0;
    entry.reserved = kOlderReservedByte;
    entry.beaconInterval.Set(Le16At(row + 12));
    entry.infrastructure = (capability & 0x03) == 0x01 ? 1 : 0;
  }
  return count;
}

}  // namespace showcast::prismcard
