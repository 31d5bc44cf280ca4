// The byte records the card libraries and their callers exchange: packed, little-endian,
// caller-owned. Multi-byte numbers are kept as bytes so no access can be unaligned or byte-swapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace showcast::cardlib {

// A little-endian unsigned number stored as N bytes.
template <std::size_t N>
struct LeUint {
  // A byte array has alignment 1, so a number can sit at an odd offset without padding around it.
  std::array<std::uint8_t, N> bytes{};

  // The stored number.
  constexpr std::uint64_t Get() const {
    std::uint64_t value = 0;
    // Starts at the highest byte: for 2C 01 the value goes from 0x01 to 0x012C, which is 300.
    // Testing before the decrement ends the loop at index 0 despite the unsigned counter.
    for (std::size_t i = N; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
  }
  // Stores the low N bytes of `value`.
  constexpr void Set(std::uint64_t value) {
    // Higher bits are dropped silently: Le16 given 0x12345 stores 45 23. N must not exceed 8, as
    // shifting a 64-bit value by 64 or more is undefined.
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};
using Le16 = LeUint<2>;
using Le32 = LeUint<4>;

// Several records are built from this size, so changing it moves their offsets and breaks the
// assertions below.
inline constexpr std::size_t kTextFieldSize = 260;
inline constexpr std::size_t kSsidSize = 32;
inline constexpr std::size_t kMacSize = 6;

inline constexpr std::uint8_t kLinkConnected = 5;
inline constexpr std::uint8_t kLinkNotConnected = 6;
inline constexpr std::uint8_t kLinkUnknown = 255;

struct AdapterDescriptor {
  char description[kTextFieldSize];
  char auxText[kTextFieldSize];
  char serviceName[kTextFieldSize];
  char registryKey[kTextFieldSize];
};

// The 32 ssid bytes leave no room for a terminator at full length, so the text must be read with
// ssidLength and not as a C string.
struct NetworkRecord {
  std::uint8_t infrastructure;
  std::uint8_t channel;
  std::uint8_t ssid[kSsidSize];
  std::uint8_t ssidLength;
  std::uint8_t txRate;
  std::uint8_t powerSave;
  std::uint8_t cardMode;
  Le16 fragThreshold;
  Le16 rtsThreshold;
  std::uint8_t bssid[kMacSize];
  std::uint8_t linkState;
  std::uint8_t signal;
  std::uint8_t quality;
  std::uint8_t reserved[16];
};

inline constexpr std::size_t kWepKeySlots = 4;
inline constexpr std::size_t kWepKeySlotSize = 13;

// The key slots take 4 x 13 = 52 bytes, from offset 5 up to keyText at 57; its 260 bytes then put
// keyTextUsed at 317.
struct WepRecord {
  std::uint8_t keyIndex;
  std::uint8_t keyFlag;
  Le16 authMode;
  std::uint8_t wepMode;
  std::uint8_t keys[kWepKeySlots][kWepKeySlotSize];
  char keyText[kTextFieldSize];
  std::uint8_t keyTextUsed;
};

// beaconInterval lies at odd offset 43. A plain 16-bit integer would normally be padded to 44 and
// enlarge the entry.
struct SurveyEntry {
  std::uint8_t channel;
  std::uint8_t ssid[kSsidSize];
  std::uint8_t ssidLength;
  std::uint8_t bssid[kMacSize];
  std::uint8_t signal;
  std::uint8_t privacy;
  std::uint8_t reserved;
  Le16 beaconInterval;
  std::uint8_t infrastructure;
};

// Three driver bytes put the 16-bit fourth part at offset 3, and the firmware numbers follow at 5,
// giving 3 + 2 + 8 = 13 bytes.
struct VersionRecord {
  std::uint8_t driver[3];
  Le16 driverFourth;
  Le16 firmware[4];  // in the order the caller compares them
};

struct MacRecord {
  std::uint8_t mac[kMacSize];
  std::uint8_t identity[12];
};

// Embeds the network and WEP records whole, so growing either one also changes this record's size.
struct SettingsRecord {
  char profileName[kTextFieldSize];
  char profileSelectedName[kTextFieldSize];
  char networkSelectedName[kTextFieldSize];
  NetworkRecord network;
  WepRecord wep;
};

// These checks pin the byte layout shared with callers, and the sizes repeat the constants in
// wlan_api.h, so both must change together. The offset checks also catch reordered fields that
// leave the total size unchanged.
static_assert(sizeof(AdapterDescriptor) == 1040);
static_assert(offsetof(AdapterDescriptor, auxText) == 260);
static_assert(offsetof(AdapterDescriptor, serviceName) == 520);
static_assert(offsetof(AdapterDescriptor, registryKey) == 780);

static_assert(sizeof(NetworkRecord) == 67);
static_assert(offsetof(NetworkRecord, channel) == 1);
static_assert(offsetof(NetworkRecord, ssid) == 2);
static_assert(offsetof(NetworkRecord, ssidLength) == 34);
static_assert(offsetof(NetworkRecord, txRate) == 35);
static_assert(offsetof(NetworkRecord, powerSave) == 36);
static_assert(offsetof(NetworkRecord, cardMode) == 37);
static_assert(offsetof(NetworkRecord, fragThreshold) == 38);
static_assert(offsetof(NetworkRecord, rtsThreshold) == 40);
static_assert(offsetof(NetworkRecord, bssid) == 42);
static_assert(offsetof(NetworkRecord, linkState) == 48);
static_assert(offsetof(NetworkRecord, signal) == 49);
static_assert(offsetof(NetworkRecord, quality) == 50);
static_assert(offsetof(NetworkRecord, reserved) == 51);

static_assert(sizeof(WepRecord) == 318);
static_assert(offsetof(WepRecord, keyFlag) == 1);
static_assert(offsetof(WepRecord, authMode) == 2);
static_assert(offsetof(WepRecord, wepMode) == 4);
static_assert(offsetof(WepRecord, keys) == 5);
static_assert(offsetof(WepRecord, keyText) == 57);
static_assert(offsetof(WepRecord, keyTextUsed) == 317);

static_assert(sizeof(SurveyEntry) == 46);
static_assert(offsetof(SurveyEntry, ssid) == 1);
static_assert(offsetof(SurveyEntry, ssidLength) == 33);
static_assert(offsetof(SurveyEntry, bssid) == 34);
static_assert(offsetof(SurveyEntry, signal) == 40);
static_assert(offsetof(SurveyEntry, privacy) == 41);
static_assert(offsetof(SurveyEntry, reserved) == 42);
static_assert(offsetof(SurveyEntry, beaconInterval) == 43);
static_assert(offsetof(SurveyEntry, infrastructure) == 45);

static_assert(sizeof(VersionRecord) == 13);
static_assert(offsetof(VersionRecord, driverFourth) == 3);
static_assert(offsetof(VersionRecord, firmware) == 5);

static_assert(sizeof(MacRecord) == 18);
static_assert(offsetof(MacRecord, identity) == 6);

// Three names of 260 bytes put network at 780; its 67 bytes put wep at 847, and 318 more end the
// record at 1165.
static_assert(sizeof(SettingsRecord) == 1165);
static_assert(offsetof(SettingsRecord, profileSelectedName) == 260);
static_assert(offsetof(SettingsRecord, networkSelectedName) == 520);
static_assert(offsetof(SettingsRecord, network) == 780);
static_assert(offsetof(SettingsRecord, wep) == 847);

}  // namespace showcast::cardlib
