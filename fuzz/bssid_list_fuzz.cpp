// The BSSID list is the standard driver's answer to the list query, as many bytes as it says it
// delivered. Whatever those bytes, each survey entry comes from its own whole item inside them,
// in order, and no more entries come out than the caller has room for or the bytes can hold.
//
// Input: one byte for the caller's capacity, one for how far the delivered count the driver
// reports strays from the bytes it actually wrote, then the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "cardlib/wlan_records.h"
#include "wzccard/radio_figures.h"

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kItemBytes = 104;
constexpr std::uint8_t kUntouched = 0xA5;

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t capacity = data[0] % 64;
  const std::span<const std::uint8_t> list(data + 2, size - 2);
  // Odd values claim more than was written, as a driver that reports its buffer's size does.
  const std::uint32_t stray = data[1];
  const auto delivered = static_cast<std::uint32_t>(
      (stray & 1) != 0 ? list.size() + stray * 97
                       : list.size() - std::min<std::size_t>(stray, list.size()));

  std::vector<showcast::cardlib::SurveyEntry> entries(capacity + 1);
  std::memset(entries.data(), kUntouched, entries.size() * sizeof entries[0]);
  const std::uint32_t count =
      showcast::wzccard::SurveyFromBssidList(list, delivered, entries.data(), capacity);

  const std::size_t readable = std::min<std::size_t>(delivered, list.size());
  Check(count <= capacity);
  Check(readable >= kHeaderBytes || count == 0);
  Check(count == 0 || kHeaderBytes + count * kItemBytes <= readable);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& entry = entries[i];
    const std::uint8_t* item = list.data() + kHeaderBytes + i * kItemBytes;
    Check(std::memcmp(entry.bssid, item + 4, sizeof entry.bssid) == 0);
    Check(std::memcmp(entry.ssid, item + 16, sizeof entry.ssid) == 0);
    Check(entry.ssidLength <= showcast::cardlib::kSsidSize);
    Check(entry.infrastructure <= 1);
    Check(entry.reserved == 0);
  }
  // The caller's array past the count is left as it was.
  const auto* spare = reinterpret_cast<const std::uint8_t*>(entries.data() + count);
  for (std::size_t i = 0; i < (entries.size() - count) * sizeof entries[0]; ++i) {
    Check(spare[i] == kUntouched);
  }
  return 0;
}
