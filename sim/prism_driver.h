// The simulated PRISM chipset driver: the private requests of both command sets (which one it
// answers follows its driver version), the card's configuration records, its attribute table, the
// two scans, and applying the settings through the world's radio rule. The card's state lives in
// its settings in the world:
//   "portType" 1, "ssidHex" "", "channel" 6, "rateWord" 15, "cardMode" 1 (record 0xFCB0),
//   "authentication" 1 (record 0xFC2A), "wepType" 0, "keyType" 0, "defaultKey" 1,
//   "keySelect" 1, "keysHex" ["","","",""], "identityHex" (12 bytes), "cardState" 1,
//   "scanCapability" (absent: the capability query is not answered), "associatedSsidHex",
//   "channels" (the channels the card accepts, 1-14 when absent),
//   and for worlds that describe a misbehaving card: "failOids" [oid, ...] (each fails while
//   listed) and "scanTableLengthWord" (the length word the scan table reports).
#pragma once

#include <cstddef>
#include <cstdint>

namespace showcast::sim::prism {

inline constexpr const char* kKind = "prism";

// Private requests of the current command set.
inline constexpr std::uint32_t kOidRecordReadCurrent = 0xFF030001;
inline constexpr std::uint32_t kOidRecordWriteCurrent = 0xFF030002;
inline constexpr std::uint32_t kOidMibGetCurrent = 0xFF030007;
inline constexpr std::uint32_t kOidMibSetCurrent = 0xFF030008;
inline constexpr std::uint32_t kOidPortTypeGetCurrent = 0xFF030009;
inline constexpr std::uint32_t kOidPortTypeSetCurrent = 0xFF03000A;
inline constexpr std::uint32_t kOidRateGetCurrent = 0xFF03000F;
inline constexpr std::uint32_t kOidRateSetCurrent = 0xFF030010;
// Private requests of the legacy command set (one number for query and set).
inline constexpr std::uint32_t kOidRecordLegacy = 0xFF010181;
inline constexpr std::uint32_t kOidMibLegacy = 0xFF020191;
inline constexpr std::uint32_t kOidPortTypeLegacy = 0xFF010194;
inline constexpr std::uint32_t kOidRateLegacy = 0xFF02019D;
// Requests both command sets answer.
inline constexpr std::uint32_t kOidCardState = 0xFF010199;
inline constexpr std::uint32_t kOidBssid = 0xFF010195;
inline constexpr std::uint32_t kOidSignalLevel = 0xFF02019F;
inline constexpr std::uint32_t kOidLinkQuality = 0xFF02019E;
inline constexpr std::uint32_t kOidFirmwareVersion = 0xFF020196;
inline constexpr std::uint32_t kOidCommitSettings = 0xFF020198;
inline constexpr std::uint32_t kOidWepKeyType = 0xFF03000E;
inline constexpr std::uint32_t kOidCardIdentity = 0xFF030022;
inline constexpr std::uint32_t kOidScanList = 0xFF030024;
inline constexpr std::uint32_t kOidScanStart = 0xFF030025;
inline constexpr std::uint32_t kOidScanCapability = 0xFF030026;
inline constexpr std::uint32_t kOidGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kOidGenMediaConnectStatus = 0x00010114;
inline constexpr std::uint32_t kOidGenVendorDriverVersion = 0x00010116;
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;

// Configuration records.
inline constexpr std::uint16_t kRecordCurrentSsid = 0xFD41;
inline constexpr std::uint16_t kRecordScanResults = 0xFD88;
inline constexpr std::uint16_t kRecordCardMode = 0xFCB0;
inline constexpr std::uint16_t kRecordAuthentication = 0xFC2A;

// Attributes.
inline constexpr std::uint32_t kMibDesiredSsid = 0x01010109;
inline constexpr std::uint32_t kMibChannel = 0x04050101;
inline constexpr std::uint32_t kMibDefaultKey = 0x01050102;
inline constexpr std::uint32_t kMibKeySelect = 0x01030101;
inline constexpr std::uint32_t kMibKeyBytes = 0x01030102;
inline constexpr std::uint32_t kMibWepType = 0x01050101;

// Record and attribute buffer layouts.
inline constexpr std::size_t kRecordHeaderBytes = 4;  // length word, record number
inline constexpr std::size_t kMibDataOffset = 12;
inline constexpr std::size_t kMibDataBytes = 32;
inline constexpr std::size_t kScanRowOffset = 8;
inline constexpr std::size_t kScanRowBytes = 62;
inline constexpr std::size_t kBssidItemBytes = 104;

// Whether a driver of this version (bytes low to high: build, minor, major, fourth) answers the
// current command set.
bool AnswersCurrentSet(std::uint32_t driverVersion);

// Adds the driver of cards of kind "prism" to the driver registry.
void RegisterPrismDriver();

}  // namespace showcast::sim::prism
