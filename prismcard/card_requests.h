// The PRISM chipset's requests as the card library sends them: configuration records, attributes,
// port type, rate and the commit, each through the command set the driver answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cardlib/ndis_access.h"

namespace showcast::prismcard {

inline constexpr std::uint32_t kOidCardState = 0xFF010199;
inline constexpr std::uint32_t kOidBssid = 0xFF010195;
inline constexpr std::uint32_t kOidSignalLevel = 0xFF02019F;
inline constexpr std::uint32_t kOidLinkQuality = 0xFF02019E;
inline constexpr std::uint32_t kOidFirmwareVersion = 0xFF020196;
inline constexpr std::uint32_t kOidWepKeyType = 0xFF03000E;
inline constexpr std::uint32_t kOidCardIdentity = 0xFF030022;
inline constexpr std::uint32_t kOidScanList = 0xFF030024;
inline constexpr std::uint32_t kOidScanStart = 0xFF030025;
inline constexpr std::uint32_t kOidScanCapability = 0xFF030026;
inline constexpr std::uint32_t kOidGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kOidGenMediaConnectStatus = 0x00010114;

inline constexpr std::uint16_t kRecordCurrentSsid = 0xFD41;
inline constexpr std::uint16_t kRecordScanResults = 0xFD88;
inline constexpr std::uint16_t kRecordCardMode = 0xFCB0;
inline constexpr std::uint16_t kRecordAuthentication = 0xFC2A;

inline constexpr std::uint32_t kMibDesiredSsid = 0x01010109;
inline constexpr std::uint32_t kMibChannel = 0x04050101;
inline constexpr std::uint32_t kMibDefaultKey = 0x01050102;
inline constexpr std::uint32_t kMibKeySelect = 0x01030101;
inline constexpr std::uint32_t kMibKeyBytes = 0x01030102;
inline constexpr std::uint32_t kMibWepType = 0x01050101;

inline constexpr std::size_t kRecordBufferBytes = 504;
inline constexpr std::size_t kScanCapabilityNewer = 1037;

// Reads a configuration record into `buffer` (length word preset to the buffer's size); the
// driver fills the length word and the data from offset 4.
bool RecordRead(cardlib::AdapterContext& context, std::uint16_t record,
                std::span<std::uint8_t> buffer);
// Writes one 16-bit value into a configuration record.
bool RecordWriteWord(cardlib::AdapterContext& context, std::uint16_t record, std::uint16_t value);
// The first data byte of an attribute.
std::optional<std::uint8_t> MibGetByte(cardlib::AdapterContext& context, std::uint32_t attribute);
// Sets an attribute's data (at most 32 bytes).
bool MibSet(cardlib::AdapterContext& context, std::uint32_t attribute,
            std::span<const std::uint8_t> data);
bool MibSetByte(cardlib::AdapterContext& context, std::uint32_t attribute, std::uint8_t value);
// Queries the port type into `value`, which keeps its preset when the query fails.
bool PortTypeGet(cardlib::AdapterContext& context, std::uint8_t& value);
bool PortTypeSet(cardlib::AdapterContext& context, std::uint8_t value);
// The card's rate word.
std::optional<std::uint16_t> RateGet(cardlib::AdapterContext& context);
bool RateSet(cardlib::AdapterContext& context, std::uint16_t rateWord);
// The card applies its settings.
bool CommitSettings(cardlib::AdapterContext& context);
// A 32-bit query that must deliver all 4 bytes.
std::optional<std::uint32_t> QueryNumber(cardlib::AdapterContext& context, std::uint32_t oid);
// Queries the card state's first byte into `value`, which keeps its preset on failure.
bool CardStateGet(cardlib::AdapterContext& context, std::uint8_t& value);

// The rate word for a txRate index; indexes above 4 ask for automatic, as 4 does.
std::uint16_t RateWordFor(std::uint8_t txRate);
// The txRate index a rate word reads back as.
std::uint8_t TxRateFor(std::uint32_t rateWord);

}  // namespace showcast::prismcard
