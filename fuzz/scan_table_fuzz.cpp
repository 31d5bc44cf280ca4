// The scan results table is what the PRISM card hands back for its scan record. Whatever its
// bytes, each survey entry is copied from a row of its own that lies wholly inside the table, in
// row order, and the count never exceeds the caller's room, the rows the length word claims or
// the rows the table can hold.
//
// Input: one byte for the caller's capacity, then the table as the card's record read fills it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "cardlib/wlan_records.h"
#include "prismcard/scan_table.h"

namespace {

constexpr std::size_t kRowOffset = 8;
constexpr std::size_t kRowBytes = 62;
constexpr std::uint8_t kUntouched = 0xA5;

void Check(bool holds) {
  if (!holds) std::abort();
}

std::size_t Le16(const std::uint8_t* bytes) {
  return bytes[0] | static_cast<std::size_t>(bytes[1]) << 8;
}

// Whether `entry` is a copy of `row`'s channel, BSSID and SSID.
bool CameFrom(const showcast::cardlib::SurveyEntry& entry, const std::uint8_t* row) {
  const std::size_t ssidLength = Le16(row + 16);
  if (entry.channel != row[0] || entry.ssidLength != ssidLength) return false;
  if (std::memcmp(entry.bssid, row + 6, sizeof entry.bssid) != 0) return false;
  if (std::memcmp(entry.ssid, row + 18, ssidLength) != 0) return false;
  for (std::size_t i = ssidLength; i < sizeof entry.ssid; ++i) {
    if (entry.ssid[i] != 0) return false;
  }
  return (row[4] | row[5]) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t capacity = data[0] % 40;
  const std::span<const std::uint8_t> table(data + 1, size - 1);

  std::vector<showcast::cardlib::SurveyEntry> entries(capacity + 1);
  std::memset(entries.data(), kUntouched, entries.size() * sizeof entries[0]);
  const std::uint32_t count =
      showcast::prismcard::SurveyFromScanTable(table, entries.data(), capacity);

  Check(count <= capacity);
  if (count == 0) return 0;
  Check(table.size() >= kRowOffset);
  const std::size_t lengthWord = Le16(table.data());
  Check(lengthWord >= 3 && count <= (lengthWord - 3) / 31);
  const std::size_t rows = (table.size() - kRowOffset) / kRowBytes;
  Check(count <= rows);
  std::size_t row = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    while (row < rows && !CameFrom(entries[i], table.data() + kRowOffset + row * kRowBytes)) ++row;
    Check(row < rows);
    Check(entries[i].reserved == 3 && entries[i].privacy <= 1 && entries[i].infrastructure <= 1);
    ++row;
  }
  const auto* spare = reinterpret_cast<const std::uint8_t*>(entries.data() + count);
  for (std::size_t i = 0; i < (entries.size() - count) * sizeof entries[0]; ++i) {
    Check(spare[i] == kUntouched);
  }
  return 0;
}
