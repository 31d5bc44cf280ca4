// The library's records as byte-exact structs, and the error codes its functions leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipsetup/ipsetup_api.h"

namespace showcast::ipsetup {

// Every code a function may leave for NIC_GetNicErrorCode.
enum NicCode : std::int32_t {
  // Success is 1 rather than 0, so a code has to be compared with this name and not tested as zero
  // or non-zero.
  kSuccess = 1,
  kMoreData = 2,
  kNullArgument = 3,
  kDeviceListOpenFailed = 4,
  kDeviceListAlreadyOpen = 5,
  kDeviceListCloseFailed = 6,
  kDeviceListNotOpen = 7,
  kNoActiveAdapter = 8,
  kDeviceEntryUnreadable = 9,
  kAlreadyInState = 10,
  kStateChangeFailed = 11,
  kStateUnchanged = 12,
  kNoAdapterNamed = 13,
  kAdapterListUnreadable = 256,
  kNoAdapterWithMac = 257,
  kReleaseFailed = 258,
  kRenewFailed = 259,
  kComInitFailed = 512,
  kComSecurityFailed = 513,
  kLocatorFailed = 514,
  kConnectFailed = 515,
  kNotAvailable = 516,
  kNotConnected = 517,
  kAdapterQueryFailed = 518,
  kAdapterNotFound = 519,
  kAdapterPathUnreadable = 520,
  kTooManyParameters = 521,
  kMethodFailed = 522,
  kDhcpAlreadyEnabled = 523,
  kNoAdapterSelected = 527,
  kDhcpStatusUnreadable = 528,
  kDhcp9xWriteFailed = 529,
  kStatic9xWriteFailed = 530,
  kRestartFailed = 531,
};

inline constexpr std::size_t kDescriptionSize = 260;
inline constexpr std::size_t kAddressTextSize = 15;

// A little-endian 32-bit field at any alignment.
struct Le32 {
  // Single bytes keep the alignment at 1, so a record can hold this field at an odd offset such as
  // 565 without padding.
  std::uint8_t bytes[4];

  // Each byte is widened before its shift, so a top byte of 0x80 or more cannot run into the sign
  // bit of an int. Bytes 0B 02 00 00 give 523.
  constexpr std::uint32_t Get() const {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }
  // The lowest byte goes first whatever the host's byte order.
  constexpr void Set(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

// All members are built from bytes, so there is no padding: 520 + 3 × 15 + 4 + 15 + 6 = 590 bytes.
struct NicInfoRecord {
  char description[kDescriptionSize];
  char name[kDescriptionSize];
  char address[kAddressTextSize];
  char mask[kAddressTextSize];
  char gateway[kAddressTextSize];
  Le32 dhcpEnabled;
  char dhcpServer[kAddressTextSize];
  std::uint8_t mac[6];
};
static_assert(sizeof(NicInfoRecord) == NIC_INFO_RECORD_SIZE);
static_assert(offsetof(NicInfoRecord, name) == 260);
static_assert(offsetof(NicInfoRecord, address) == 520);
static_assert(offsetof(NicInfoRecord, mask) == 535);
static_assert(offsetof(NicInfoRecord, gateway) == 550);
static_assert(offsetof(NicInfoRecord, dhcpEnabled) == 565);
static_assert(offsetof(NicInfoRecord, dhcpServer) == 569);
static_assert(offsetof(NicInfoRecord, mac) == 584);

struct NicDeviceRecord {
  char description[kDescriptionSize];
  char adapterKey[kDescriptionSize];
  Le32 state;
  Le32 deviceIndex;
};
static_assert(sizeof(NicDeviceRecord) == NIC_DEVICE_RECORD_SIZE);
static_assert(offsetof(NicDeviceRecord, adapterKey) == 260);
static_assert(offsetof(NicDeviceRecord, state) == 520);
static_assert(offsetof(NicDeviceRecord, deviceIndex) == 524);

// Copies `text` into a text field, zero-terminated and cut to fit.
template <std::size_t N>
void PutTerminated(char (&field)[N], std::string_view text) {
  // A text of exactly N characters is cut as well, because the terminator needs the last byte: a
  // 260-byte field takes 259 characters. Bytes behind the terminator keep their old content.
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  text.copy(field, length);
  field[length] = '\0';
}

// Copies an address text into a 15-byte field: zero-terminated only when shorter.
void PutAddress(char (&field)[kAddressTextSize], std::string_view text);

// The text of a field that may lack its terminator.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  // The view points into the field itself, so it must not outlive the record.
  return {field, length};
}

}  // namespace showcast::ipsetup
