/*
 * Stateless conversions from raw driver numbers to the fields of the card library's records.
 * SurveyFromBssidList cuts a little-endian list into 104-byte items and hands each to FillEntry,
 * which uses the same channel and signal conversions as a live status query. Figures out of range
 * are clamped or replaced by a fallback value, so no conversion here reports an error.
 */
#include "wzccard/radio_figures.h"

#include <algorithm>
#include <cstring>

namespace showcast::wzccard {
namespace {

constexpr std::uint32_t kListHeaderSize = 4;
constexpr std::uint32_t kItemSize = 104;
constexpr std::uint32_t kChannel14Mhz = 2484;
constexpr std::uint32_t kBand24BaseMhz = 2407;
constexpr std::uint32_t kBand5BaseMhz = 5000;
constexpr std::int32_t kSurveyRssiOffset = 95;

// Builds the value from the highest byte down, so the result does not depend on host byte order.
// The caller must guarantee four readable bytes at `offset`.
std::uint32_t Le32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

// `item` must span a whole 104-byte item, since the fixed offsets reach byte 95 without a check.
void FillEntry(std::span<const std::uint8_t> item, cardlib::SurveyEntry& entry) {
  std::memcpy(entry.bssid, item.data() + 4, sizeof entry.bssid);
  std::memset(entry.ssid, 0, sizeof entry.ssid);
  std::memcpy(entry.ssid, item.data() + 16, sizeof entry.ssid);
  // A length past the field would make the caller read beyond the SSID bytes.
  entry.ssidLength =
      static_cast<std::uint8_t>(std::min<std::uint32_t>(Le32At(item, 12), cardlib::kSsidSize));
  entry.channel = ChannelFromDsConfig(Le32At(item, 72));
  entry.signal = SignalFromRssi(static_cast<std::int32_t>(Le32At(item, 52)), kSurveyRssiOffset);
  entry.privacy = static_cast<std::uint8_t>(Le32At(item, 48));
  entry.beaconInterval.Set(Le32At(item, 64) & 0xFFFF);
  entry.infrastructure = Le32At(item, 92) == 1 ? 1 : 0;
  entry.reserved = 0;
}

}  // namespace

std::uint8_t ChannelFromDsConfig(std::uint32_t dsConfigKhz) {
  const std::uint32_t mhz = dsConfigKhz / 1000;
  // Tested first because channel 14 is off the 5 MHz grid: (2484 - 2407) / 5 would give 15.
  if (mhz == kChannel14Mhz) return 14;
  if (mhz > kBand24BaseMhz && mhz < kChannel14Mhz) {
    // For example, 2437 MHz gives 30 / 5 = channel 6.
    return static_cast<std::uint8_t>((mhz - kBand24BaseMhz) / 5);
  }
  // The upper bound of 6275 MHz keeps the quotient within a byte; 5180 MHz gives 36.
  if (mhz > kBand5BaseMhz && mhz <= kBand5BaseMhz + 5 * 255) {
    return static_cast<std::uint8_t>((mhz - kBand5BaseMhz) / 5);
  }
  return 0;
}

void NormaliseNetwork(cardlib::NetworkRecord& network) {
  if (network.infrastructure > 1) network.infrastructure = 1;
  if (network.channel < 36 || network.channel > 64) network.channel = 52;
  // Clearing the low two bits turns 38 into 36, and cannot leave 36-64 because both ends are
  // multiples of 4.
  network.channel &= static_cast<std::uint8_t>(~0x03u);
}

std::uint8_t TxRateFromLinkSpeed(std::int32_t linkSpeed) {
  switch (linkSpeed) {
    case 10:
      return 0;
    case 20:
      return 1;
    case 55:
      return 2;
    case 110:
      return 3;
    default:
      return kTxRateNone;
  }
}

std::uint8_t SignalFromRssi(std::int32_t rssiDbm, std::int32_t offset) {
  // Only a reading outside the byte is held at its edge: wrapped, the weakest signal would read
  // as the strongest.
  // The sum is taken wide: a driver's garbage figure near the int limits must not overflow.
  const std::int64_t shifted = std::int64_t{rssiDbm} + offset;
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(shifted, 0, 255));
}

std::uint32_t SurveyFromBssidList(std::span<const std::uint8_t> list, std::uint32_t bytesDelivered,
                                  cardlib::SurveyEntry* entries, std::uint32_t capacity) {
  // Capping at the span's size keeps every later subspan inside the buffer, even if the driver
  // claims more bytes than it was given.
  const auto bytes = static_cast<std::uint32_t>(std::min<std::size_t>(bytesDelivered, list.size()));
  if (bytes < kListHeaderSize) return 0;
  // The count comes from the byte length alone, and division drops a cut-off last item: 254 bytes
  // hold 2 items, with 42 bytes ignored.
  const std::uint32_t items = (bytes - kListHeaderSize) / kItemSize;
  const std::uint32_t written = std::min(items, capacity);
  for (std::uint32_t i = 0; i < written; ++i) {
    FillEntry(list.subspan(kListHeaderSize + i * kItemSize, kItemSize), entries[i]);
  }
  return written;
}

}  // namespace showcast::wzccard
