/*
 * Emulates a Prism card's driver at the level of raw NDIS requests. Each request first passes the
 * card's list of failing numbers, then the private command set chosen by driver version, and last
 * the requests both versions share. Handlers decode the caller's buffer in place and read or write
 * the card's JSON settings through Card, which flags changes so the backend can report them.
 * Setting an SSID, key, channel or port type merely stores it; the association changes when a
 * commit request runs the radio rule over the stored values.
 */
#include "sim/prism_driver.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "outside/ndis/ndis_api.h"
#include "sim/radio.h"
#include "sim/sim_driver.h"

namespace showcast::sim::prism {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kDefaultIdentity[12] = {0x50, 0x52, 0x49, 0x53, 0x4D, 0x02,
                                               0x00, 0x01, 0x08, 0x0C, 0x03, 0x00};
constexpr std::size_t kMaxSsidBytes = 32;
constexpr std::uint32_t kCapabilityEss = 0x01;
constexpr std::uint32_t kCapabilityIbss = 0x02;
constexpr std::uint32_t kCapabilityPrivacy = 0x10;
constexpr std::uint32_t kMediaConnected = 0;
constexpr std::uint32_t kMediaDisconnected = 1;

DriverReply Ok(std::size_t bytes) {
  return {W32N_STATUS_SUCCESS, static_cast<std::uint32_t>(bytes), 0};
}
DriverReply Status(std::uint32_t status) {
  return {status, 0, 0};
}

// Little-endian: 0x1234 is stored as 34 12, and bits above the low 16 are dropped. None of these
// four helpers checks bounds, so callers test the buffer size first.
void Put16(std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value) {
  buffer[offset] = static_cast<std::uint8_t>(value);
  buffer[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value) {
  Put16(buffer, offset, value & 0xFFFF);
  Put16(buffer, offset + 2, value >> 16);
}
std::uint32_t Get16(std::span<const std::uint8_t> buffer, std::size_t offset) {
  return buffer[offset] | static_cast<std::uint32_t>(buffer[offset + 1]) << 8;
}
std::uint32_t Get32(std::span<const std::uint8_t> buffer, std::size_t offset) {
  // The shift binds tighter than the OR, so the second half lands in the upper 16 bits: bytes 78
  // 56 34 12 read as 0x12345678.
  return Get16(buffer, offset) | Get16(buffer, offset + 2) << 16;
}

// "0102" gives two bytes, an odd last digit is ignored, and a pair that does not begin with a
// number makes stoul throw.
Bytes BytesOf(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The card's state as its settings hold it; every member has a default.
class Card {
 public:
  // Holds references into the loaded world, so setters alter it directly and a Card must not
  // outlive the access it was built from.
  explicit Card(CardAccess& access) : access_(access), settings_(access.card.settings) {}

  std::uint32_t Number(const char* name, std::uint32_t fallback) const {
    // The fallback covers a missing member. One of the wrong type throws, which the backend turns
    // into a failed request.
    return settings_.value(name, fallback);
  }
  void SetNumber(const char* name, std::uint32_t value) {
    settings_[name] = value;
    // Without this flag the backend would tell the world file that nothing changed.
    access_.changed = true;
  }
  Bytes HexBytes(const char* name) const { return BytesOf(settings_.value(name, std::string())); }
  void SetHexBytes(const char* name, std::span<const std::uint8_t> bytes) {
    settings_[name] = HexText(bytes);
    access_.changed = true;
  }
  // Slots count from 0 here, whereas the stored defaultKey and keySelect count from 1. A slot that
  // is not stored gives an empty key.
  Bytes Key(std::size_t slot) const {
    const json keys = settings_.value("keysHex", json::array());
    return slot < keys.size() ? BytesOf(keys[slot].get<std::string>()) : Bytes{};
  }
  void SetKey(std::size_t slot, std::span<const std::uint8_t> bytes) {
    // Creates the member when absent and pads it to four entries, so writing slot 2 first leaves
    // slots 0, 1 and 3 as empty strings.
    json& keys = settings_["keysHex"];
    if (!keys.is_array()) keys = json::array();
    while (keys.size() < 4) keys.push_back("");
    keys[slot] = HexText(bytes);
    access_.changed = true;
  }
  bool ChannelAccepted(std::uint32_t channel) const {
    // A "channels" list in the settings replaces the default range entirely: with [1, 6, 11],
    // channel 3 is refused.
    if (!settings_.contains("channels")) return channel >= 1 && channel <= 14;
    const json& channels = settings_.at("channels");
    return std::find(channels.begin(), channels.end(), channel) != channels.end();
  }
  // Lets a world make chosen request numbers fail, for queries and sets alike.
  bool Fails(std::uint32_t oid) const {
    const json fails = settings_.value("failOids", json::array());
    return std::find(fails.begin(), fails.end(), oid) != fails.end();
  }
  bool Connected() const { return access_.card.association.linkState == 5; }
  // The heard network the card is associated with, or null.
  const HeardNetwork* Joined() const {
    if (!Connected()) return nullptr;
    for (const auto& network : access_.world.networks) {
      // Matched by BSSID, because several networks may share an SSID. A connected card whose
      // network is no longer in the world also gives null.
      if (network.bssid == access_.card.association.bssid) return &network;
    }
    return nullptr;
  }
  Bytes CurrentSsid() const {
    // While connected this is the SSID of the last commit, so a newly set SSID does not show until
    // it is committed.
    return Connected() ? HexBytes("associatedSsidHex") : HexBytes("ssidHex");
  }
  std::uint32_t CurrentChannel() const {
    // As with the SSID, a connected card reports its association's channel and not the configured
    // one.
    return Connected() ? access_.card.association.channel : Number("channel", 6);
  }
  // Applies the configured settings: the radio rule decides what the card joins, with the
  // default key when the WEP type attribute switches WEP on.
  void Commit() {
    const std::uint32_t portType = Number("portType", 1);
    const Bytes ssid = HexBytes("ssidHex");
    // Port type 1 looks for infrastructure networks and 0 for ad hoc ones; higher types join
    // nothing, so the association is reset.
    if (portType <= 1) {
      const std::string name(ssid.begin(), ssid.end());
      // The stored number is 1-based. A stored 0 wraps to a huge slot, for which Key gives no
      // bytes.
      const Bytes key = Key(Number("defaultKey", 1) - 1);
      CardConfig config;
      config.ssid = name;
      config.infrastructure = portType == 1;
      config.channel = static_cast<std::uint8_t>(Number("channel", 6));
      config.wepEnabled = Number("wepType", 0) != 0;
      config.wepKey = key;
      access_.card.association = Associate(access_.world.networks, config);
    } else {
      access_.card.association = Association{};
    }
    // Recorded even when nothing was joined; CurrentSsid reads it only while the card is
    // connected.
    SetHexBytes("associatedSsidHex", ssid);
    access_.changed = true;
  }
  CardAccess& Access() { return access_; }

 private:
  CardAccess& access_;
  json& settings_;
};

// The chipset's comms-quality level 0-15: one step per 4 dB above its floor of -95 dBm.
std::uint8_t RawLevel(std::int32_t rssiDbm) {
  // -60 dBm gives 35 / 4 = 8; -35 dBm and stronger give 15. The clamp runs before the cast, so a
  // strength below the floor becomes 0 instead of wrapping round.
  return static_cast<std::uint8_t>(std::clamp((rssiDbm + 95) / 4, 0, 15));
}

// The scan table's signal word: the strength above the -100 dBm floor, 0 for a network not heard
// above it.
std::uint32_t ScanSignalWord(std::int32_t rssiDbm) {
  // -60 dBm gives 40, and -100 dBm or weaker gives 0.
  return static_cast<std::uint32_t>(std::clamp(rssiDbm + 100, 0, 255));
}

std::uint32_t LinkSpeedKbps(std::uint32_t rateWord) {
  // The highest rate bit in the word decides: 3 gives 2000, 7 gives 5500 and 15 gives 11000. Words
  // outside 1 to 7, 0 included, take the default.
  switch (rateWord) {
    case 1:
      return 1000;
    case 2:
    case 3:
      return 2000;
    case 4:
    case 5:
    case 6:
    case 7:
      return 5500;
    default:
      return 11000;
  }
}

// A row of the older scan table for one heard network.
void PutScanRow(std::span<std::uint8_t> row, const HeardNetwork& network) {
  // Cleared first, so the gaps between fields and the unused tail of the SSID read as zero. The
  // row must be at least 62 bytes long, as the last field is written at offset 60.
  std::fill(row.begin(), row.end(), 0);
  Put16(row, 0, network.channel);
  Put16(row, 2, 0);  // noise
  Put16(row, 4, ScanSignalWord(RssiDbm(network)));
  std::copy(network.bssid.begin(), network.bssid.end(), row.begin() + 6);
  Put16(row, 12, network.beaconInterval);
  std::uint32_t capability = network.infrastructure ? kCapabilityEss : kCapabilityIbss;
  if (network.privacy) capability |= kCapabilityPrivacy;
  Put16(row, 14, capability);
  // Cut to 32 bytes, the SSID ends at offset 50 at the latest, exactly where the rates begin.
  const std::size_t ssidLength = std::min(network.ssid.size(), kMaxSsidBytes);
  Put16(row, 16, static_cast<std::uint32_t>(ssidLength));
  std::copy_n(network.ssid.begin(), ssidLength, row.begin() + 18);
  constexpr std::uint8_t kRates[] = {0x82, 0x84, 0x8B, 0x96};
  std::copy(std::begin(kRates), std::end(kRates), row.begin() + 50);
  Put16(row, 60, 0x0F);
}

// One item of an NDIS 802.11 BSSID list.
void PutBssidItem(std::span<std::uint8_t> item, const MacAddress& bssid, std::string_view ssid,
                  bool privacy, std::int32_t rssi, std::uint32_t beaconPeriod,
                  std::uint32_t channel, bool infrastructure) {
  // Cleared first, so fields not set below read as zero. The item must hold at least 100 bytes,
  // since four rates go in at offset 96.
  std::fill(item.begin(), item.end(), 0);
  Put32(item, 0, kBssidItemBytes);
  std::copy(bssid.begin(), bssid.end(), item.begin() + 4);
  // The limit keeps the SSID within offsets 16 to 47, just short of the privacy field.
  const std::size_t ssidLength = std::min(ssid.size(), kMaxSsidBytes);
  Put32(item, 12, static_cast<std::uint32_t>(ssidLength));
  std::copy_n(ssid.begin(), ssidLength, item.begin() + 16);
  Put32(item, 48, privacy ? 1 : 0);
  // Negative dBm goes out as two's complement: -60 is stored as 0xFFFFFFC4.
  Put32(item, 52, static_cast<std::uint32_t>(rssi));
  Put32(item, 56, 1);  // direct sequence
  Put32(item, 60, 32);
  Put32(item, 64, beaconPeriod);
  // Centre frequency in kHz: channel 6 gives 2437000. A channel outside 1 to 14 gives 0.
  Put32(item, 72, channel >= 1 && channel <= 14 ? 2407000 + 5000 * channel : 0);
  Put32(item, 92, infrastructure ? 1 : 0);
  constexpr std::uint8_t kRates[] = {0x82, 0x84, 0x8B, 0x96};
  std::copy(std::begin(kRates), std::end(kRates), item.begin() + 96);
}

// Has no fields of its own; all that lasts between requests lives in the card's settings and
// association.
class PrismDriver final : public SimDriver {
 public:
  DriverReply Answer(const DriverRequest& request, CardAccess& access) override {
    Card card(access);
    // Checked before anything is decoded, so a number listed as failing has no effect on the card.
    if (card.Fails(request.oid)) return Status(W32N_STATUS_FAILURE);
    const bool current = AnswersCurrentSet(access.card.driverVersion);
    const bool query = request.requestType == W32N_REQUEST_QUERY;
    const auto buffer = request.buffer;
    // An empty optional means the number belongs to neither command set, and the request moves on
    // to CommonRequest.
    if (auto reply = CommandSetRequest(card, request.oid, query, current, buffer)) return *reply;
    return CommonRequest(card, request.oid, query, buffer);
  }

 private:
  // The requests whose numbers differ between the command sets; nothing for other numbers.
  std::optional<DriverReply> CommandSetRequest(Card& card, std::uint32_t oid, bool query,
                                               bool current, std::span<std::uint8_t> buffer) {
    // Both sets map their numbers to these operations, so one group of handlers serves either
    // driver version.
    enum class Operation { kNone, kRecord, kMib, kPortType, kRate };
    Operation operation = Operation::kNone;
    bool matchesKind = true;
    if (current) {
      switch (oid) {
        case kOidRecordReadCurrent:
        case kOidRecordWriteCurrent:
          operation = Operation::kRecord;
          // Current-set numbers work in one direction only. A query sent with the write number
          // compares true with false, so matchesKind is false and the request is refused below.
          matchesKind = query == (oid == kOidRecordReadCurrent);
          break;
        case kOidMibGetCurrent:
        case kOidMibSetCurrent:
          operation = Operation::kMib;
          matchesKind = query == (oid == kOidMibGetCurrent);
          break;
        case kOidPortTypeGetCurrent:
        case kOidPortTypeSetCurrent:
          operation = Operation::kPortType;
          matchesKind = query == (oid == kOidPortTypeGetCurrent);
          break;
        case kOidRateGetCurrent:
        case kOidRateSetCurrent:
          operation = Operation::kRate;
          matchesKind = query == (oid == kOidRateGetCurrent);
          break;
        default:
          break;
      }
    } else {
      // Legacy numbers serve both directions, so matchesKind stays true and the request type picks
      // reading or writing.
      switch (oid) {
        case kOidRecordLegacy:
          operation = Operation::kRecord;
          break;
        case kOidMibLegacy:
          operation = Operation::kMib;
          break;
        case kOidPortTypeLegacy:
          operation = Operation::kPortType;
          break;
        case kOidRateLegacy:
          operation = Operation::kRate;
          break;
        default:
          break;
      }
    }
    if (operation == Operation::kNone) {
      // A private number of the set this driver version does not answer is refused here; any other
      // number yields nothing and is left to CommonRequest.
      return IsPrivateOfEitherSet(oid) ? std::optional(Status(W32N_STATUS_NOT_SUPPORTED))
                                       : std::nullopt;
    }
    if (!matchesKind) return Status(W32N_STATUS_NOT_SUPPORTED);
    switch (operation) {
      case Operation::kRecord:
        return query ? ReadRecord(card, buffer) : WriteRecord(card, buffer);
      case Operation::kMib:
        return query ? MibGet(card, buffer) : MibSet(card, buffer);
      case Operation::kPortType:
        return PortType(card, query, buffer);
      case Operation::kRate:
        return Rate(card, query, buffer);
      case Operation::kNone:
        break;
    }
    return Status(W32N_STATUS_NOT_SUPPORTED);
  }

  // Has to list every number that either switch above handles, or one sent to the wrong driver
  // version would slip through to CommonRequest.
  static bool IsPrivateOfEitherSet(std::uint32_t oid) {
    constexpr std::uint32_t kNumbers[] = {
        kOidRecordReadCurrent,  kOidRecordWriteCurrent, kOidMibGetCurrent,  kOidMibSetCurrent,
        kOidPortTypeGetCurrent, kOidPortTypeSetCurrent, kOidRateGetCurrent, kOidRateSetCurrent,
        kOidRecordLegacy,       kOidMibLegacy,          kOidPortTypeLegacy, kOidRateLegacy};
    return std::find(std::begin(kNumbers), std::end(kNumbers), oid) != std::end(kNumbers);
  }

  // The buffer serves as request and answer: the caller puts the record number at offset 2, and
  // the answer fills in the length word at 0 and the data after the header, leaving the number in
  // place.
  static DriverReply ReadRecord(Card& card, std::span<std::uint8_t> buffer) {
    if (buffer.size() < kRecordHeaderBytes) return Status(W32N_STATUS_INVALID_LENGTH);
    const std::uint32_t record = Get16(buffer, 2);
    Bytes data;
    std::optional<std::uint32_t> lengthWord;
    switch (record) {
      case kRecordCurrentSsid: {
        const Bytes ssid = card.CurrentSsid();
        // One length byte, one zero byte, then the SSID padded with zeros to 32 bytes.
        data.assign(2 + kMaxSsidBytes, 0);
        data[0] = static_cast<std::uint8_t>(ssid.size());
        std::copy_n(ssid.begin(), std::min(ssid.size(), kMaxSsidBytes), data.begin() + 2);
        break;
      }
      case kRecordCardMode:
        data = {static_cast<std::uint8_t>(card.Number("cardMode", 1)),
                static_cast<std::uint8_t>(card.Number("cardMode", 1) >> 8)};
        break;
      case kRecordScanResults: {
        const auto& networks = card.Access().world.networks;
        // Counts the whole rows that fit; networks beyond that are left out without an error. A
        // buffer that ends before the first row gives 0 here and is refused by the size check
        // below.
        const std::size_t fit =
            buffer.size() < kScanRowOffset ? 0 : (buffer.size() - kScanRowOffset) / kScanRowBytes;
        const std::size_t rows = std::min(networks.size(), fit);
        // Row offsets count from the start of the buffer, while data starts after the header,
        // hence the subtraction.
        data.assign(kScanRowOffset - kRecordHeaderBytes + rows * kScanRowBytes, 0);
        for (std::size_t i = 0; i < rows; ++i) {
          PutScanRow(std::span(data).subspan(
                         kScanRowOffset - kRecordHeaderBytes + i * kScanRowBytes, kScanRowBytes),
                     networks[i]);
        }
        // A world can set the reported length word itself, independent of the rows actually
        // delivered.
        if (card.Access().card.settings.contains("scanTableLengthWord")) {
          lengthWord = card.Number("scanTableLengthWord", 0);
        }
        break;
      }
      default:
        return Status(W32N_STATUS_INVALID_DATA);
    }
    const std::size_t needed = kRecordHeaderBytes + data.size();
    if (needed > buffer.size())
      return {W32N_STATUS_BUFFER_TOO_SHORT, 0, static_cast<std::uint32_t>(needed)};
    // The length counts 16-bit words, the record number included and the length word itself not.
    // The SSID record's 34 data bytes give 1 + 17 = 18; an odd byte count is rounded up.
    Put16(buffer, 0, lengthWord.value_or(static_cast<std::uint32_t>(1 + (data.size() + 1) / 2)));
    std::copy(data.begin(), data.end(), buffer.begin() + kRecordHeaderBytes);
    return Ok(needed);
  }

  static DriverReply WriteRecord(Card& card, std::span<std::uint8_t> buffer) {
    // A length word of 2 is the least that covers the record number and one value word.
    if (buffer.size() < kRecordHeaderBytes + 2 || Get16(buffer, 0) < 2) {
      return Status(W32N_STATUS_INVALID_LENGTH);
    }
    const std::uint32_t value = Get16(buffer, kRecordHeaderBytes);
    switch (Get16(buffer, 2)) {
      case kRecordCardMode:
        if (value < 1 || value > 3) return Status(W32N_STATUS_INVALID_DATA);
        card.SetNumber("cardMode", value);
        break;
      case kRecordAuthentication:
        if (value < 1 || value > 3) return Status(W32N_STATUS_INVALID_DATA);
        card.SetNumber("authentication", value);
        break;
      default:
        return Status(W32N_STATUS_INVALID_DATA);
    }
    return Ok(buffer.size());
  }

  static DriverReply MibGet(Card& card, std::span<std::uint8_t> buffer) {
    // Room for the largest value is demanded up front, however short the one asked for turns out
    // to be.
    if (buffer.size() < kMibDataOffset + kMibDataBytes) return Status(W32N_STATUS_INVALID_LENGTH);
    Bytes data;
    switch (Get32(buffer, 0)) {
      case kMibDesiredSsid:
        // Gives the configured SSID, unlike the current-SSID record, while the channel below is
        // the association's when the card is connected.
        data = card.HexBytes("ssidHex");
        break;
      case kMibChannel:
        data = {static_cast<std::uint8_t>(card.CurrentChannel())};
        break;
      case kMibDefaultKey:
        data = {static_cast<std::uint8_t>(card.Number("defaultKey", 1))};
        break;
      case kMibKeySelect:
        data = {static_cast<std::uint8_t>(card.Number("keySelect", 1))};
        break;
      case kMibWepType:
        data = {static_cast<std::uint8_t>(card.Number("wepType", 0))};
        break;
      default:
        // Keys are write-only, as on the card.
        return Status(W32N_STATUS_INVALID_DATA);
    }
    data.resize(std::min(data.size(), kMibDataBytes));
    // The real length goes to offset 8, since the data area is not padded and bytes past the value
    // keep what the caller had there.
    Put32(buffer, 8, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), buffer.begin() + kMibDataOffset);
    return Ok(kMibDataOffset + data.size());
  }

  static DriverReply MibSet(Card& card, std::span<std::uint8_t> buffer) {
    // Just the fixed part is required here; the data may be shorter than the maximum as long as it
    // matches the length at offset 8.
    if (buffer.size() < kMibDataOffset) return Status(W32N_STATUS_INVALID_LENGTH);
    const std::uint32_t length = Get32(buffer, 8);
    // The length is limited before it is added to the offset, so a huge value is refused on its
    // own and cannot distort the sum.
    if (length > kMibDataBytes || kMibDataOffset + length > buffer.size()) {
      return Status(W32N_STATUS_INVALID_LENGTH);
    }
    const auto data = std::span<const std::uint8_t>(buffer).subspan(kMibDataOffset, length);
    // Empty data reads as 0 without touching data[0]; the cases that use this value also insist on
    // a length of 1.
    const std::uint32_t first = length > 0 ? data[0] : 0;
    switch (Get32(buffer, 0)) {
      case kMibDesiredSsid:
        // An empty SSID is accepted and stored as such.
        card.SetHexBytes("ssidHex", data);
        break;
      case kMibChannel:
        if (length != 1 || !card.ChannelAccepted(first)) return Status(W32N_STATUS_INVALID_DATA);
        card.SetNumber("channel", first);
        break;
      case kMibDefaultKey:
      case kMibKeySelect:
        if (length != 1 || first < 1 || first > 4) return Status(W32N_STATUS_INVALID_DATA);
        card.SetNumber(Get32(buffer, 0) == kMibDefaultKey ? "defaultKey" : "keySelect", first);
        break;
      case kMibKeyBytes:
        // The two WEP key sizes, 40 and 104 bits.
        if (length != 5 && length != 13) return Status(W32N_STATUS_INVALID_DATA);
        // The slot comes from an earlier kMibKeySelect, so a caller selects first and then writes
        // the bytes. Selecting 3 writes index 2; with no selection stored, index 0 is written.
        card.SetKey(card.Number("keySelect", 1) - 1, data);
        break;
      case kMibWepType:
        // Commit tells only zero from non-zero, so 2 and 6 both switch WEP on.
        if (length != 1 || (first != 0 && first != 2 && first != 6)) {
          return Status(W32N_STATUS_INVALID_DATA);
        }
        card.SetNumber("wepType", first);
        break;
      default:
        return Status(W32N_STATUS_INVALID_DATA);
    }
    return Ok(buffer.size());
  }

  static DriverReply PortType(Card& card, bool query, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return Status(W32N_STATUS_INVALID_LENGTH);
    if (query) {
      buffer[0] = static_cast<std::uint8_t>(card.Number("portType", 1));
      return Ok(1);
    }
    // Types 2 and 3 are stored too, although the next commit then leaves the card without an
    // association.
    if (buffer[0] > 3) return Status(W32N_STATUS_INVALID_DATA);
    card.SetNumber("portType", buffer[0]);
    return Ok(1);
  }

  static DriverReply Rate(Card& card, bool query, std::span<std::uint8_t> buffer) {
    if (buffer.size() < 2) return Status(W32N_STATUS_INVALID_LENGTH);
    if (query) {
      // A query clears and reports the whole buffer, however long, whereas a set consumes just the
      // two bytes of the word.
      std::fill(buffer.begin(), buffer.end(), 0);
      Put16(buffer, 0, card.Number("rateWord", 15));
      return Ok(buffer.size());
    }
    const std::uint32_t word = Get16(buffer, 0);
    if (word < 1 || word > 15) return Status(W32N_STATUS_INVALID_DATA);
    card.SetNumber("rateWord", word);
    return Ok(2);
  }

  // A query answer of fixed bytes, refused when the buffer is too short for it.
  static DriverReply Deliver(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
    // Nothing is written to a short buffer; the reply carries the size to retry with.
    if (buffer.size() < bytes.size()) {
      return {W32N_STATUS_BUFFER_TOO_SHORT, 0, static_cast<std::uint32_t>(bytes.size())};
    }
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return Ok(bytes.size());
  }
  static DriverReply DeliverNumber(std::span<std::uint8_t> buffer, std::uint32_t value,
                                   std::size_t bytes) {
    // Holds four bytes, so the count asked for must not exceed 4. A smaller count sends the low
    // bytes: 1 byte of 0x0102 is 0x02.
    std::uint8_t le[4];
    for (std::size_t i = 0; i < 4; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return Deliver(buffer, std::span<const std::uint8_t>(le, bytes));
  }

  static DriverReply CommonRequest(Card& card, std::uint32_t oid, bool query,
                                   std::span<std::uint8_t> buffer) {
    const WirelessCard& wireless = card.Access().card;
    // Every path in this block returns, so the switch after it sees queries alone.
    if (!query) {
      switch (oid) {
        case kOidCommitSettings:
          // The step that makes earlier SSID, key, channel and port type settings take effect.
          card.Commit();
          return Ok(0);
        case kOidWepKeyType:
          if (buffer.empty() || (buffer[0] != 0 && buffer[0] != 2 && buffer[0] != 6)) {
            return Status(W32N_STATUS_INVALID_DATA);
          }
          card.SetNumber("keyType", buffer[0]);
          return Ok(1);
        case kOidScanStart:
          // Nothing is scanned here, because the list is built from the world when asked for. The
          // threshold matches the one for kOidScanList, so the two requests are supported
          // together.
          return wireless.settings.value("scanCapability", 0u) >= 1037
                     ? Ok(0)
                     : Status(W32N_STATUS_NOT_SUPPORTED);
        default:
          return Status(W32N_STATUS_NOT_SUPPORTED);
      }
    }
    switch (oid) {
      case kOidCardState: {
        // The card's state; a 4-byte buffer gets the whole number.
        const std::uint32_t state = card.Number("cardState", 1);
        // A shorter buffer gets the low bytes, so this query is not refused for its size; an empty
        // buffer succeeds with 0 bytes.
        return DeliverNumber(buffer, state, std::min<std::size_t>(buffer.size(), 4));
      }
      case kOidBssid:
        return Deliver(buffer, wireless.association.bssid);
      case kOidSignalLevel:
      case kOidLinkQuality: {
        // Both requests give the same level, which is 0 when the card is not connected or its
        // network is missing from the world.
        const HeardNetwork* joined = card.Joined();
        return DeliverNumber(buffer, joined == nullptr ? 0 : RawLevel(RssiDbm(*joined)), 1);
      }
      case kOidFirmwareVersion:
        return DeliverNumber(buffer, wireless.firmwareVersion, 4);
      case kOidCardIdentity: {
        // An identity that is absent or does not decode to exactly 12 bytes is replaced by the
        // default, so the answer has a fixed size.
        Bytes identity = card.HexBytes("identityHex");
        if (identity.size() != 12)
          identity.assign(std::begin(kDefaultIdentity), std::end(kDefaultIdentity));
        return Deliver(buffer, identity);
      }
      case kOidScanCapability:
        // A missing setting means the request is unknown to the driver, while a stored 0 is
        // delivered as a number.
        if (!wireless.settings.contains("scanCapability")) return Status(W32N_STATUS_NOT_SUPPORTED);
        return DeliverNumber(buffer, card.Number("scanCapability", 0), 4);
      case kOidScanList:
        // Here a missing setting counts as 0 and is refused like any value below the threshold.
        if (card.Number("scanCapability", 0) < 1037) return Status(W32N_STATUS_NOT_SUPPORTED);
        return ScanList(card, buffer);
      case kOidGenLinkSpeed:
        return DeliverNumber(buffer, LinkSpeedKbps(card.Number("rateWord", 15)), 4);
      case kOidGenMediaConnectStatus:
        return DeliverNumber(buffer, card.Connected() ? kMediaConnected : kMediaDisconnected, 4);
      case kOidGenVendorDriverVersion:
        return DeliverNumber(buffer, wireless.driverVersion, 4);
      case kOid8023CurrentAddress:
        return Deliver(buffer, card.Access().adapter.mac);
      default:
        return Status(W32N_STATUS_NOT_SUPPORTED);
    }
  }

  // The heard networks, then an item for the card's own station, as the driver ends its list.
  static DriverReply ScanList(Card& card, std::span<std::uint8_t> buffer) {
    const auto& networks = card.Access().world.networks;
    // One more than the networks, for the card itself: three networks need 4 + 4 * kBssidItemBytes
    // bytes. Unlike the scan record, a list that does not fit is refused whole.
    const std::size_t items = networks.size() + 1;
    const std::size_t needed = 4 + items * kBssidItemBytes;
    if (buffer.size() < needed) {
      return {W32N_STATUS_BUFFER_TOO_SHORT, 0, static_cast<std::uint32_t>(needed)};
    }
    Put32(buffer, 0, static_cast<std::uint32_t>(items));
    for (std::size_t i = 0; i < networks.size(); ++i) {
      const HeardNetwork& network = networks[i];
      PutBssidItem(buffer.subspan(4 + i * kBssidItemBytes, kBssidItemBytes), network.bssid,
                   network.ssid, network.privacy, RssiDbm(network), network.beaconInterval,
                   network.channel, network.infrastructure);
    }
    // The card's own item has its MAC address as BSSID, no SSID, a strength of -100 dBm and a
    // beacon period of 0. It is present even when no network is heard.
    PutBssidItem(buffer.subspan(4 + networks.size() * kBssidItemBytes, kBssidItemBytes),
                 card.Access().adapter.mac, {}, false, -100, 0, card.CurrentChannel(), false);
    return Ok(needed);
  }
};

}  // namespace

bool AnswersCurrentSet(std::uint32_t driverVersion) {
  // Major and minor sit in the third and second lowest bytes; the other two are ignored.
  // 0x00010700 is 1.7 and answers the current set, 0x00010600 is 1.6 and answers the legacy one,
  // as does any major version other than 1 or 2.
  const std::uint32_t minor = (driverVersion >> 8) & 0xFF;
  const std::uint32_t major = (driverVersion >> 16) & 0xFF;
  return major == 2 || (major == 1 && minor == 7);
}

void RegisterPrismDriver() {
  DriverRegistry::Instance().Add(kKind, [] { return std::make_unique<PrismDriver>(); });
}

}  // namespace showcast::sim::prism
