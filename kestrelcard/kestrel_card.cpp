// The Atmel card library: the WLAN_* entry points the program calls, over the Atmel card of the
// simulated PC named by $SHOWCAST_WORLD. The card's settings live in the world as
//   { "ssid", "infrastructure", "channel", "txRate", "powerSave",
//     "wepMode", "keyIndex", "authMode", "keys": [ 4 × 13 key bytes as hex ] }
// and the card's driver version (its top byte the major number, 0 for the old drivers) and
// firmware version fill the version record.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "cardlib/wlan_records.h"
#include "sim/radio.h"
#include "sim/world_file.h"

#pragma GCC visibility push(default)
#include "cardlib/wlan_api.h"
#pragma GCC visibility pop

namespace {

namespace cardlib = showcast::cardlib;
namespace sim = showcast::sim;

constexpr const char* kAtmelKind = "atmel";
// With 4 slots of 13 bytes this is 52 bytes, or 104 hexadecimal digits in the world.
constexpr std::size_t kKeyBytes = cardlib::kWepKeySlots * cardlib::kWepKeySlotSize;

// One flag for the whole process, set by WLAN_Open_Adapter and cleared by WLAN_Close_Adapter. No
// adapter pointer is kept, because each call finds the card again in a fresh load.
bool adapterOpen = false;

// Runs `operation` on the world's Atmel adapter under the world's lock; false when there is none
// or the operation failed. The world is saved when the operation sets `changed`.
bool WithAdapter(
    const std::function<bool(sim::World&, sim::NetworkAdapter&, bool& changed)>& operation) {
  const char* path = std::getenv("SHOWCAST_WORLD");
  if (path == nullptr || *path == '\0') return false;
  // The operation's result travels out through `ok`, because the lambda's own return value tells
  // Update whether to save. It stays false when no matching card is reached.
  bool ok = false;
  std::string error;
  sim::WorldFile(path).Update(
      [&](sim::World& world) {
        for (auto& adapter : world.adapters) {
          if (!adapter.card || adapter.card->kind != kAtmelKind) continue;
          bool changed = false;
          // The first matching card is used, and the return below ends the search.
          ok = operation(world, adapter, changed);
          return changed;
        }
        return false;
      },
      error);
  return ok;
}

bool WithOpenAdapter(
    const std::function<bool(sim::World&, sim::NetworkAdapter&, bool& changed)>& operation) {
  // With the adapter closed, the world is not even loaded.
  return adapterOpen && WithAdapter(operation);
}

// `field` must have room for kTextFieldSize bytes. Longer text is cut one byte short of that, so
// the zeros written first leave a terminator.
void CopyText(char* field, const std::string& text) {
  std::memset(field, 0, cardlib::kTextFieldSize);
  // At most the field's size less one: its last zero stays the terminator.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(field, text.data(), std::min(text.size(), cardlib::kTextFieldSize - 1));
}

std::string Ssid(const nlohmann::json& settings) {
  return settings.value("ssid", std::string());
}

// The bytes of a hexadecimal text; a pair that is not hexadecimal reads as 0, so a damaged key in
// the world is a wrong key rather than an exception across the library's C boundary.
void FromHex(const std::string& text, std::uint8_t* bytes, std::size_t count) {
  // The loop ends after `count` bytes or when no whole pair is left, so "0A1" gives the single
  // byte 0x0A. Bytes the text does not reach keep the caller's values.
  for (std::size_t i = 0; i < count && 2 * i + 1 < text.size(); ++i) {
    const char* pair = text.data() + 2 * i;
    std::uint8_t value = 0;
    const auto [end, failure] = std::from_chars(pair, pair + 2, value, 16);
    // from_chars accepts a leading part, so `end` has to be checked too: "1G" parses as 1 but
    // stops after one character, and the byte becomes 0.
    bytes[i] = failure == std::errc{} && end == pair + 2 ? value : 0;
  }
}

// Joins by the radio's rule with what the card is set to: its network, and with WEP on, the key
// in the default slot at the length the WEP mode gives.
void Associate(sim::World& world, sim::WirelessCard& card) {
  const auto& settings = card.settings;
  const std::string ssid = Ssid(settings);
  const std::uint8_t wepMode = settings.value("wepMode", std::uint8_t{0});
  // The index is capped at the last slot, so a stored 9 picks slot 3 instead of reading past the
  // array.
  const std::size_t slot =
      std::min<std::size_t>(settings.value("keyIndex", std::size_t{0}), cardlib::kWepKeySlots - 1);
  std::uint8_t keys[cardlib::kWepKeySlots][cardlib::kWepKeySlotSize]{};
  // The slots lie one after another, so the text fills them as a single run with slot 0 first.
  FromHex(settings.value("keys", std::string()), &keys[0][0], kKeyBytes);
  sim::CardConfig config;
  config.ssid = ssid;
  config.infrastructure = settings.value("infrastructure", 1) != 0;
  config.channel = settings.value("channel", std::uint8_t{1});
  config.wepEnabled = wepMode != 0;
  // Mode 1 uses the first 5 bytes of the slot, the 40-bit WEP key length; other values use all 13,
  // the 104-bit length. The span refers to the local `keys`, so `config` must not outlive this
  // function.
  config.wepKey = std::span<const std::uint8_t>(keys[slot], wepMode == 1 ? 5 : 13);
  card.association = sim::Associate(world.networks, config);
}

// The card's strength figure, 0-100: two points per dB above its -100 dBm floor.
std::uint8_t SignalPercent(std::int32_t rssiDbm) {
  // -70 dBm gives 60, -50 dBm or more gives 100, and -100 dBm or less gives 0. Clamping comes
  // before the cast, which would otherwise wrap values outside a byte.
  return static_cast<std::uint8_t>(std::clamp(2 * (rssiDbm + 100), 0, 100));
}

const sim::HeardNetwork* Joined(const sim::World& world, const sim::WirelessCard& card) {
  // Other link states give null, as does a BSSID that is not among the world's networks;
  // WLAN_Get_Info then leaves signal and quality at 0.
  if (card.association.linkState != 5) return nullptr;
  for (const auto& network : world.networks) {
    if (network.bssid == card.association.bssid) return &network;
  }
  return nullptr;
}

// Writes two upper-case digits per byte, high half first, so 0x0A becomes "0A" and FromHex can
// read it back.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

extern "C" {

int32_t WLAN_Open_Adapter(void* adapterDescriptor) {
  if (adapterDescriptor == nullptr) return 0;
  auto& descriptor = *static_cast<cardlib::AdapterDescriptor*>(adapterDescriptor);
  // The flag takes the result of this attempt, so a failed call also closes an adapter that was
  // open before.
  adapterOpen = WithAdapter([&](sim::World&, sim::NetworkAdapter& adapter, bool&) {
    CopyText(descriptor.description, adapter.description);
    CopyText(descriptor.auxText, adapter.auxText);
    CopyText(descriptor.serviceName, adapter.serviceName);
    return true;
  });
  return adapterOpen ? 1 : 0;
}

int32_t WLAN_Close_Adapter(void) {
  // Closing succeeds even when nothing was open, and the card's settings and association stay in
  // the world.
  adapterOpen = false;
  return 1;
}

int32_t WLAN_Get_Info(void* networkRecord) {
  if (networkRecord == nullptr) return 0;
  return WithOpenAdapter([&](sim::World& world, sim::NetworkAdapter& adapter, bool&) {
    // Clearing happens after the adapter is found, so a call that fails before this point leaves
    // the caller's record untouched.
    std::memset(networkRecord, 0, WLAN_NETWORK_RECORD_SIZE);
    auto& record = *static_cast<cardlib::NetworkRecord*>(networkRecord);
    // WithAdapter skips adapters without a card, so the dereference has a value here.
    const auto& card = *adapter.card;
    const std::string ssid = Ssid(card.settings);
    record.infrastructure =
        static_cast<std::uint8_t>(card.settings.value("infrastructure", 1) != 0);
    record.channel = card.settings.value("channel", std::uint8_t{1});
    // The length is capped before it is narrowed to a byte. A full-length SSID has no terminator,
    // so readers must go by ssidLength.
    record.ssidLength = static_cast<std::uint8_t>(std::min(ssid.size(), cardlib::kSsidSize));
    std::memcpy(record.ssid, ssid.data(), record.ssidLength);
    // The defaults fill in for a card that was not configured yet: infrastructure on, channel 1,
    // rate 4 and power saving 0.
    record.txRate = card.settings.value("txRate", std::uint8_t{4});
    record.powerSave = card.settings.value("powerSave", std::uint8_t{0});
    std::memcpy(record.bssid, card.association.bssid.data(), cardlib::kMacSize);
    record.linkState = card.association.linkState;
    if (const sim::HeardNetwork* joined = Joined(world, card)) {
      record.signal = record.quality = SignalPercent(sim::RssiDbm(*joined));
    }
    return true;
  })
             ? 1
             : 0;
}

int32_t WLAN_Set_Config(void* networkRecord) {
  if (networkRecord == nullptr) return 0;
  const auto& record = *static_cast<const cardlib::NetworkRecord*>(networkRecord);
  // The length comes from the caller, and a larger one would make the copy below read past the
  // SSID field.
  if (record.ssidLength > cardlib::kSsidSize) return 0;
  return WithOpenAdapter([&](sim::World& world, sim::NetworkAdapter& adapter, bool& changed) {
    auto& settings = adapter.card->settings;
    // The explicit length keeps zero bytes inside the SSID and needs no terminator in the record.
    settings["ssid"] = std::string(reinterpret_cast<const char*>(record.ssid), record.ssidLength);
    settings["infrastructure"] = record.infrastructure != 0 ? 1 : 0;
    settings["channel"] = record.channel;
    settings["txRate"] = record.txRate;
    settings["powerSave"] = record.powerSave;
    // This must follow the assignments, since Associate reads the card's settings and not the
    // record. WEP settings stored earlier apply to the join.
    Associate(world, *adapter.card);
    // The settings are saved and the call returns 1 whether or not a network was joined; the link
    // state tells that.
    changed = true;
    return true;
  })
             ? 1
             : 0;
}

int32_t WLAN_Get_WEP_Info(void* wepRecord) {
  if (wepRecord == nullptr) return 0;
  return WithOpenAdapter([&](sim::World&, sim::NetworkAdapter& adapter, bool&) {
    std::memset(wepRecord, 0, WLAN_WEP_RECORD_SIZE);
    auto& record = *static_cast<cardlib::WepRecord*>(wepRecord);
    const auto& settings = adapter.card->settings;
    record.keyIndex = settings.value("keyIndex", std::uint8_t{0});
    record.authMode.Set(settings.value("authMode", 0u));
    record.wepMode = settings.value("wepMode", std::uint8_t{0});
    FromHex(settings.value("keys", std::string()), &record.keys[0][0], kKeyBytes);
    return true;
  })
             ? 1
             : 0;
}

int32_t WLAN_Set_WEP_Config(void* wepRecord) {
  if (wepRecord == nullptr) return 0;
  const auto& record = *static_cast<const cardlib::WepRecord*>(wepRecord);
  // All limits are checked before anything is stored, so a refused record changes nothing. Key
  // indexes 0 to 3 and modes 0 to 2 pass.
  if (record.keyIndex >= cardlib::kWepKeySlots || record.wepMode > 2 || record.authMode.Get() > 2) {
    return 0;
  }
  return WithOpenAdapter([&](sim::World& world, sim::NetworkAdapter& adapter, bool& changed) {
    auto& settings = adapter.card->settings;
    settings["keyIndex"] = record.keyIndex;
    settings["authMode"] = record.authMode.Get();
    settings["wepMode"] = record.wepMode;
    // All four slots are stored, not just the default one, so a later change of keyIndex finds its
    // key.
    settings["keys"] = Hex(&record.keys[0][0], kKeyBytes);
    // The card rejoins its network under the new keys, as it does after any configuration.
    if (settings.contains("ssid")) Associate(world, *adapter.card);
    changed = true;
    return true;
  })
             ? 1
             : 0;
}

int32_t WLAN_Get_Site_Survey(void* surveyEntries, uint32_t* count, uint8_t /*freshScan*/) {
  if (surveyEntries == nullptr || count == nullptr) return 0;
  auto* entries = static_cast<cardlib::SurveyEntry*>(surveyEntries);
  // On entry `count` holds the room in the caller's array, and on return the number of entries
  // filled, so it is read before it is overwritten.
  const std::uint32_t capacity = *count;
  std::uint32_t written = 0;
  const bool ok = WithOpenAdapter([&](sim::World& world, sim::NetworkAdapter&, bool&) {
    for (const auto& network : world.networks) {
      // With room for 2 and three networks in the world, the first two are returned and the call
      // succeeds. Room for 0 succeeds with no entries.
      if (written == capacity) break;
      auto& entry = entries[written++];
      // Each entry is cleared just before it is filled, so array elements beyond the returned
      // count keep their old content.
      std::memset(static_cast<void*>(&entry), 0, WLAN_SURVEY_ENTRY_SIZE);
      entry.channel = network.channel;
      entry.ssidLength =
          static_cast<std::uint8_t>(std::min(network.ssid.size(), cardlib::kSsidSize));
      std::memcpy(entry.ssid, network.ssid.data(), entry.ssidLength);
      std::memcpy(entry.bssid, network.bssid.data(), cardlib::kMacSize);
      entry.signal = SignalPercent(sim::RssiDbm(network));
      entry.privacy = network.privacy ? 1 : 0;
      entry.beaconInterval.Set(network.beaconInterval);
      entry.infrastructure = network.infrastructure ? 1 : 0;
    }
    return true;
  });
  *count = ok ? written : 0;
  return ok ? 1 : 0;
}

int32_t WLAN_Get_Version_Info(void* versionRecord) {
  if (versionRecord == nullptr) return 0;
  return WithOpenAdapter([&](sim::World&, sim::NetworkAdapter& adapter, bool&) {
    auto& record = *static_cast<cardlib::VersionRecord*>(versionRecord);
    const std::uint32_t driver = adapter.card->driverVersion;
    const std::uint32_t firmware = adapter.card->firmwareVersion;
    for (std::size_t i = 0; i < 3; ++i) {
      // The top three bytes go out highest first: 0x03010205 gives 3, 1, 2, and the remaining 5
      // goes into driverFourth.
      record.driver[i] = static_cast<std::uint8_t>(driver >> (24 - 8 * i));
    }
    record.driverFourth.Set(driver & 0xFF);
    // Each firmware byte gets a wider field of its own, highest first, so 0x04010203 becomes 4, 1,
    // 2, 3.
    for (std::size_t i = 0; i < 4; ++i) record.firmware[i].Set((firmware >> (24 - 8 * i)) & 0xFF);
    return true;
  })
             ? 1
             : 0;
}

int32_t WLAN_Get_Mac_Info(void* macRecord) {
  if (macRecord == nullptr) return 0;
  return WithOpenAdapter([&](sim::World&, sim::NetworkAdapter& adapter, bool&) {
    // The address is copied as raw bytes, not text, so the caller's buffer needs room for kMacSize
    // bytes.
    std::memcpy(macRecord, adapter.mac.data(), cardlib::kMacSize);
    return true;
  })
             ? 1
             : 0;
}

}  // extern "C"
