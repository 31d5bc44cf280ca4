// The standard NDIS 802.11 requests as a driver answers them: their OIDs and the byte layouts of
// their buffers, shared by every backend that plays such a driver (the simulated card's and
// NetworkManager's).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace showcast::ndis {

inline constexpr std::uint32_t kOidGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kOidGenMediaConnectStatus = 0x00010114;
inline constexpr std::uint32_t kOidGenVendorDriverVersion = 0x00010116;
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t kOid80211Bssid = 0x0D010101;
inline constexpr std::uint32_t kOid80211Ssid = 0x0D010102;
inline constexpr std::uint32_t kOid80211InfrastructureMode = 0x0D010108;
inline constexpr std::uint32_t kOid80211AddWep = 0x0D010113;
inline constexpr std::uint32_t kOid80211Disassociate = 0x0D010115;
inline constexpr std::uint32_t kOid80211BssidListScan = 0x0D01011A;
inline constexpr std::uint32_t kOid80211WepStatus = 0x0D01011B;
inline constexpr std::uint32_t kOid80211Rssi = 0x0D010206;
inline constexpr std::uint32_t kOid80211Configuration = 0x0D010211;
inline constexpr std::uint32_t kOid80211BssidList = 0x0D010217;

// NDIS_802_11_SSID: a 32-bit length and 32 name bytes.
inline constexpr std::uint32_t kSsidRecordSize = 36;
inline constexpr std::uint32_t kMaxSsidLength = 32;
// NDIS_802_11_CONFIGURATION, the frequency-hopping part included.
inline constexpr std::uint32_t kConfigurationSize = 32;
// A BSSID list: a 32-bit item count, then the items.
inline constexpr std::uint32_t kListHeaderSize = 4;
// One NDIS_WLAN_BSSID item of a BSSID list, without information elements.
inline constexpr std::uint32_t kBssidItemSize = 104;

inline constexpr std::uint32_t kModeAdHoc = 0;
inline constexpr std::uint32_t kModeInfrastructure = 1;
inline constexpr std::uint32_t kModeAutomatic = 2;
inline constexpr std::uint32_t kWepEnabled = 0;
inline constexpr std::uint32_t kWepDisabled = 1;
inline constexpr std::uint32_t kMediaConnected = 0;
inline constexpr std::uint32_t kMediaDisconnected = 1;
// NDIS_802_11_NETWORK_TYPE of a BSSID item: 2.4 GHz direct sequence, 5 GHz OFDM.
inline constexpr std::uint32_t kNetworkTypeDs = 1;
inline constexpr std::uint32_t kNetworkTypeOfdm5 = 2;

inline void PutLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

inline std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

// NDIS_802_11_CONFIGURATION at `offset`: length, beacon period, ATIM window 0, DSConfig in kHz,
// the frequency-hopping part cleared.
inline void PutConfiguration(std::span<std::uint8_t> bytes, std::size_t offset,
                             std::uint32_t beaconPeriod, std::uint32_t dsConfigKhz) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kConfigurationSize,
              std::uint8_t{0});
  PutLe32(bytes, offset, kConfigurationSize);
  PutLe32(bytes, offset + 4, beaconPeriod);
  PutLe32(bytes, offset + 12, dsConfigKhz);
}

}  // namespace showcast::ndis
