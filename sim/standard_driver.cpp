/*
 * Answers NDIS queries and sets for a simulated card that uses the standard 802.11 requests.
 * Answer sends each request to Query or Set; queries read the card's JSON settings, its stored
 * association and the heard networks, while sets change the settings and mark the access as
 * changed so that they are saved. Setting a name or the WEP status runs Join, which applies the
 * radio rule, and later queries report the association it left. A scan request stores a snapshot
 * of the heard networks, and the list query reads that snapshot, so a scan has to come first.
 */
#include "sim/standard_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "outside/ndis/ndis_api.h"
#include "sim/radio.h"

namespace showcast::sim {
namespace {

using ndis::GetLe32;
using ndis::kConfigurationSize;
using ndis::kListHeaderSize;
using ndis::kMaxSsidLength;
using ndis::kMediaConnected;
using ndis::kMediaDisconnected;
using ndis::kModeAdHoc;
using ndis::kModeAutomatic;
using ndis::kModeInfrastructure;
using ndis::kNetworkTypeDs;
using ndis::kNetworkTypeOfdm5;
using ndis::kSsidRecordSize;
using ndis::kWepDisabled;
using ndis::kWepEnabled;
using ndis::PutLe32;
using nlohmann::json;

// NDIS counts link speed in units of 100 bit/s, so this is 11 Mbit/s.
constexpr std::uint32_t kDefaultLinkSpeed = 110000;
constexpr std::int32_t kNoiseFloorDbm = -100;
constexpr std::uint32_t kBeaconPeriodDefault = 100;

DriverReply Done(std::uint32_t bytes) {
  return {W32N_STATUS_SUCCESS, bytes, 0};
}

DriverReply Failed(std::uint32_t status) {
  return {status, 0, 0};
}

// Reports no bytes done and the size required, so the caller can retry with a larger buffer.
DriverReply TooShort(std::uint32_t needed) {
  return {W32N_STATUS_BUFFER_TOO_SHORT, 0, needed};
}

std::string HexOf(std::string_view bytes) {
  std::string text;
  char digits[3];
  for (char byte : bytes) {
    // Without the cast, a byte such as 0xE9 would be sign-extended where char is signed, print as
    // FFFFFFE9 and be cut to "FF" by the three-byte buffer.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
    text += digits;
  }
  return text;
}

// Reverses HexOf, two digits per byte; an odd last digit is ignored, so "41420" gives "AB". The
// text must be hexadecimal, because std::stoul throws on a pair it cannot read.
std::string BytesOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ConfiguredSsid(const json& settings) {
  return BytesOfHex(settings.value("ssid", std::string{}));
}

std::uint32_t InfrastructureMode(const json& settings) {
  return settings.value("infrastructureMode", kModeInfrastructure);
}

bool Associated(const WirelessCard& card) {
  return card.association.linkState == 5;
}

// Looks the joined network up again by BSSID in the world's current list. The result can be null
// while the card still counts as associated, when that network is no longer in the list, so
// callers need a fallback.
const HeardNetwork* AssociatedNetwork(const CardAccess& access) {
  if (!Associated(access.card)) return nullptr;
  for (const auto& network : access.world.networks) {
    if (network.bssid == access.card.association.bssid) return &network;
  }
  return nullptr;
}

void PutConfiguration(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t beaconPeriod,
                      std::uint8_t channel) {
  ndis::PutConfiguration(bytes, offset, beaconPeriod, ChannelFrequencyKhz(channel));
}

// Joins by the radio's rule; automatic mode prefers an access point and falls back to ad hoc.
// The driver looks for an ad hoc network on every channel, so no channel narrows the search.
Association Join(const CardAccess& access, const std::string& ssid) {
  const json& settings = access.card.settings;
  // CardConfig holds only views of the SSID and key, so this string must stay alive until the last
  // Associate call.
  const std::string keyBytes = BytesOfHex(settings.value("wepKeyHex", std::string{}));
  CardConfig card;
  card.ssid = ssid;
  card.wepEnabled = settings.value("wepStatus", kWepDisabled) == kWepEnabled;
  card.wepKey = std::span(reinterpret_cast<const std::uint8_t*>(keyBytes.data()), keyBytes.size());
  const std::uint32_t mode = InfrastructureMode(settings);
  card.infrastructure = mode != kModeAdHoc;
  const Association first = Associate(access.world.networks, card);
  // Automatic mode reaches the second search only when no infrastructure network could be joined,
  // so a weak access point still wins over a strong ad hoc network.
  if (mode != kModeAutomatic || first.linkState == 5) return first;
  card.infrastructure = false;
  return Associate(access.world.networks, card);
}

// The SSID is kept as hex because it may hold arbitrary bytes, which JSON text cannot carry.
// PutBssidItem reads these same names back, so the two must change together.
json ScanEntry(const HeardNetwork& network) {
  return {{"ssid", HexOf(network.ssid)},
          {"bssid", MacText(network.bssid)},
          {"channel", network.channel},
          {"infrastructure", network.infrastructure},
          {"privacy", network.privacy},
          {"rssi", RssiDbm(network)},
          {"beaconInterval", network.beaconInterval}};
}

// Fills one fixed-size list item from a ScanEntry object, with a default for each missing field.
// The item is cleared first so that gaps and the unused end of the SSID field read as zero rather
// than as the caller's old bytes.
void PutBssidItem(std::span<std::uint8_t> item, const json& entry) {
  std::fill(item.begin(), item.end(), std::uint8_t{0});
  PutLe32(item, 0, kBssidItemSize);
  const auto mac = ParseMac(entry.value("bssid", std::string{})).value_or(MacAddress{});
  std::copy(mac.begin(), mac.end(), item.begin() + 4);
  const std::string ssid = BytesOfHex(entry.value("ssid", std::string{}));
  const auto ssidLength = std::min<std::size_t>(ssid.size(), kMaxSsidLength);
  PutLe32(item, 12, static_cast<std::uint32_t>(ssidLength));
  std::memcpy(item.data() + 16, ssid.data(), ssidLength);
  PutLe32(item, 48, entry.value("privacy", false) ? 1 : 0);
  // The signed dBm value is stored as its two's complement word: -60 becomes 0xFFFFFFC4.
  PutLe32(item, 52, static_cast<std::uint32_t>(entry.value("rssi", kNoiseFloorDbm)));
  const auto channel = entry.value("channel", std::uint8_t{1});
  // Channels above 14 lie in the 5 GHz band and are reported as OFDM; the rest count as direct
  // sequence.
  PutLe32(item, 56, channel > 14 ? kNetworkTypeOfdm5 : kNetworkTypeDs);
  PutConfiguration(item, 60, entry.value("beaconInterval", std::uint16_t{kBeaconPeriodDefault}),
                   channel);
  PutLe32(item, 92, entry.value("infrastructure", true) ? kModeInfrastructure : kModeAdHoc);
}

DriverReply QueryWord(std::span<std::uint8_t> buffer, std::uint32_t value) {
  if (buffer.size() < 4) return TooShort(4);
  PutLe32(buffer, 0, value);
  return Done(4);
}

DriverReply QueryBssidList(std::span<std::uint8_t> buffer, const json& settings) {
  const json results = settings.value("scanResults", json::array());
  // The whole list must fit: a short buffer gets no partial list, only the size needed for the
  // header plus one item per result.
  const auto needed = kListHeaderSize + static_cast<std::uint32_t>(results.size()) * kBssidItemSize;
  if (buffer.size() < needed) return TooShort(needed);
  PutLe32(buffer, 0, static_cast<std::uint32_t>(results.size()));
  std::size_t offset = kListHeaderSize;
  for (const auto& entry : results) {
    PutBssidItem(buffer.subspan(offset, kBssidItemSize), entry);
    offset += kBssidItemSize;
  }
  return Done(needed);
}

DriverReply Query(std::uint32_t oid, std::span<std::uint8_t> buffer, CardAccess& access) {
  const json& settings = access.card.settings;
  const bool associated = Associated(access.card);
  switch (oid) {
    case kOidGenLinkSpeed:
      // A card without an association reports speed 0, whatever linkSpeed is configured.
      return QueryWord(buffer, associated ? settings.value("linkSpeed", kDefaultLinkSpeed) : 0);
    case kOidGenMediaConnectStatus:
      return QueryWord(buffer, associated ? kMediaConnected : kMediaDisconnected);
    case kOidGenVendorDriverVersion:
      return QueryWord(buffer, access.card.driverVersion);
    case kOid8023CurrentAddress:
      if (buffer.size() < access.adapter.mac.size()) return TooShort(6);
      std::copy(access.adapter.mac.begin(), access.adapter.mac.end(), buffer.begin());
      return Done(6);
    case kOid80211Bssid:
      // The association is checked before the buffer, so an unassociated card answers with failure
      // even when the buffer is too short.
      if (!associated) return Failed(W32N_STATUS_FAILURE);
      if (buffer.size() < 6) return TooShort(6);
      std::copy(access.card.association.bssid.begin(), access.card.association.bssid.end(),
                buffer.begin());
      return Done(6);
    case kOid80211Ssid: {
      if (buffer.size() < kSsidRecordSize) return TooShort(kSsidRecordSize);
      // This is the configured name, reported whether or not the card has joined a network.
      const std::string ssid = ConfiguredSsid(settings);
      std::fill_n(buffer.begin(), kSsidRecordSize, std::uint8_t{0});
      PutLe32(buffer, 0, static_cast<std::uint32_t>(ssid.size()));
      std::memcpy(buffer.data() + 4, ssid.data(), ssid.size());
      return Done(kSsidRecordSize);
    }
    case kOid80211InfrastructureMode:
      return QueryWord(buffer, InfrastructureMode(settings));
    case kOid80211WepStatus:
      return QueryWord(buffer, settings.value("wepStatus", kWepDisabled));
    case kOid80211Rssi: {
      const HeardNetwork* network = AssociatedNetwork(access);
      const std::int32_t rssi = network != nullptr ? RssiDbm(*network) : kNoiseFloorDbm;
      return QueryWord(buffer, static_cast<std::uint32_t>(rssi));
    }
    case kOid80211Configuration: {
      if (buffer.size() < kConfigurationSize) return TooShort(kConfigurationSize);
      const HeardNetwork* network = AssociatedNetwork(access);
      std::fill_n(buffer.begin(), kConfigurationSize, std::uint8_t{0});
      // The two values fall back separately: the beacon period needs the network to be in the
      // world's list still, while the channel comes from the stored association and uses
      // idleChannel only when the card is not associated.
      PutConfiguration(buffer, 0,
                       network != nullptr ? network->beaconInterval : kBeaconPeriodDefault,
                       associated ? access.card.association.channel
                                  : settings.value("idleChannel", std::uint8_t{1}));
      return Done(kConfigurationSize);
    }
    case kOid80211BssidList:
      return QueryBssidList(buffer, settings);
    default:
      return Failed(W32N_STATUS_NOT_SUPPORTED);
  }
}

DriverReply SetSsid(std::span<std::uint8_t> buffer, CardAccess& access) {
  // Sets report a short buffer as an invalid length, where queries answer that the buffer is too
  // short; both give the size needed.
  if (buffer.size() < kSsidRecordSize) return {W32N_STATUS_INVALID_LENGTH, 0, kSsidRecordSize};
  const std::uint32_t length = GetLe32(buffer, 0);
  if (length > kMaxSsidLength) return Failed(W32N_STATUS_INVALID_DATA);
  const std::string ssid(reinterpret_cast<const char*>(buffer.data() + 4), length);
  access.card.settings["ssid"] = HexOf(ssid);
  // The set succeeds even when no network matches: the name stays configured and the association
  // simply records that none was reached.
  access.card.association = Join(access, ssid);
  access.changed = true;
  return Done(kSsidRecordSize);
}

DriverReply Set(std::uint32_t oid, std::span<std::uint8_t> buffer, CardAccess& access) {
  switch (oid) {
    case kOid80211Ssid:
      return SetSsid(buffer, access);
    case kOid80211InfrastructureMode: {
      if (buffer.size() < 4) return {W32N_STATUS_INVALID_LENGTH, 0, 4};
      const std::uint32_t mode = GetLe32(buffer, 0);
      if (mode > kModeAutomatic) return Failed(W32N_STATUS_INVALID_DATA);
      // A new mode drops the card off its network until a name is set again.
      access.card.settings["infrastructureMode"] = mode;
      access.card.association = Association{};
      access.changed = true;
      return Done(4);
    }
    case kOid80211WepStatus: {
      if (buffer.size() < 4) return {W32N_STATUS_INVALID_LENGTH, 0, 4};
      const std::uint32_t status = GetLe32(buffer, 0);
      if (status > kWepDisabled) return Failed(W32N_STATUS_INVALID_DATA);
      // This must be stored before Join, which reads wepStatus from the settings; otherwise the
      // search would use the old privacy setting.
      access.card.settings["wepStatus"] = status;
      // The card leaves its network and looks for its configured one again under the new
      // privacy setting.
      if (access.card.settings.contains("ssid")) {
        // Join runs only once a name has been configured; before that the association is left as
        // it is.
        access.card.association = Join(access, ConfiguredSsid(access.card.settings));
      }
      access.changed = true;
      return Done(4);
    }
    case kOid80211BssidListScan: {
      // Each scan replaces the previous results with the networks heard now, including ones the
      // card could not join. Results are ready at once, so a list query may follow directly.
      json results = json::array();
      for (const auto& network : access.world.networks) results.push_back(ScanEntry(network));
      access.card.settings["scanResults"] = std::move(results);
      access.changed = true;
      return Done(0);
    }
    default:
      return Failed(W32N_STATUS_NOT_SUPPORTED);
  }
}

}  // namespace

// Maps a channel to its centre frequency in kHz. Channel 14 breaks the 5 MHz spacing and needs its
// own case; channel 6 gives (2407 + 30) * 1000 = 2437000, and channel 36 gives (5000 + 180) * 1000
// = 5180000.
std::uint32_t ChannelFrequencyKhz(std::uint8_t channel) {
  if (channel == 14) return 2484000;
  if (channel <= 14) return (2407 + 5 * static_cast<std::uint32_t>(channel)) * 1000;
  return (5000 + 5 * static_cast<std::uint32_t>(channel)) * 1000;
}

DriverReply StandardDriver::Answer(const DriverRequest& request, CardAccess& access) {
  // A request type other than set is treated as a query.
  if (request.requestType == W32N_REQUEST_SET) return Set(request.oid, request.buffer, access);
  return Query(request.oid, request.buffer, access);
}

}  // namespace showcast::sim
