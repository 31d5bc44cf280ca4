/*
 * Converts an ORiNOCO card's state between the JSON settings in the world and the CardState
 * struct, and works out what the card joins. StateOf reads settings into a detached copy, so a
 * change to it reaches the world after SettingsOf has written it back. Handles identify profiles
 * for good, while profile numbers are positions in the vector. The driver rebuilds the state for
 * each WEP status query and looks up the active profile in it.
 */
#include "sim/orinoco_card.h"

#include <algorithm>
#include <cstdio>

#include "outside/ndis/ndis_api.h"
#include "sim/radio.h"
#include "sim/sim_driver.h"

namespace showcast::sim::orinoco {
namespace {

using nlohmann::json;

// Decodes two digits at a time: "0A1F" gives 0x0A, 0x1F. An odd last digit is ignored, and a pair
// that does not begin with a number makes stoul throw.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Profile ProfileOf(const json& object) {
  Profile profile;
  profile.handle = object.value("handle", 0u);
  profile.configName = object.value("configName", std::string());
  profile.desiredSsid = object.value("desiredSsid", std::string());
  profile.channel = object.value("channel", 1u);
  profile.portType = object.value("portType", 1u);
  profile.createIbss = object.value("createIbss", 0u);
  profile.pmEnabled = object.value("pmEnabled", 0u);
  profile.encrypted = object.value("encrypted", false);
  profile.keyIndex = object.value("keyIndex", 0u);
  const json keys = object.value("keys", json::array());
  // Keys beyond kKeySlots are ignored, and slots the settings do not list stay empty.
  for (std::size_t slot = 0; slot < kKeySlots && slot < keys.size(); ++slot) {
    profile.keys[slot] = Bytes(keys[slot].get<std::string>());
  }
  return profile;
}

json JsonOf(const Profile& profile) {
  json keys = json::array();
  for (const auto& key : profile.keys) keys.push_back(HexText(key));
  return {{"handle", profile.handle},           {"configName", profile.configName},
          {"desiredSsid", profile.desiredSsid}, {"channel", profile.channel},
          {"portType", profile.portType},       {"createIbss", profile.createIbss},
          {"pmEnabled", profile.pmEnabled},     {"encrypted", profile.encrypted},
          {"keyIndex", profile.keyIndex},       {"keys", keys}};
}

// Answers the one request the card library sends the driver: whether WEP is in force for the
// active profile.
class OrinocoDriver final : public SimDriver {
 public:
  DriverReply Answer(const DriverRequest& request, CardAccess& access) override {
    if (request.requestType != W32N_REQUEST_QUERY || request.oid != kOid80211WepStatus) {
      return {W32N_STATUS_NOT_SUPPORTED, 0, 0};
    }
    // A buffer under 4 bytes is left untouched and the reply names the 4 bytes needed.
    if (request.buffer.size() < 4) return {W32N_STATUS_BUFFER_TOO_SHORT, 0, 4};
    CardState state = StateOf(access.card.settings);
    const Profile* active = FindProfile(state, state.activeHandle);
    // No active profile, for example activeHandle 0, counts as WEP off.
    const std::uint32_t status =
        active != nullptr && active->encrypted ? kWepEnabled : kWepDisabled;
    // Least significant byte first, whatever the host's own byte order.
    for (std::size_t i = 0; i < 4; ++i)
      request.buffer[i] = static_cast<std::uint8_t>(status >> (8 * i));
    return {W32N_STATUS_SUCCESS, 4, 0};
  }
};

}  // namespace

CardState StateOf(const json& settings) {
  CardState state;
  if (!settings.is_object()) return state;
  for (const auto& object : settings.value("profiles", json::array())) {
    state.profiles.push_back(ProfileOf(object));
  }
  state.activeHandle = settings.value("activeHandle", 0u);
  // Without a stored value, editing starts on the active profile.
  state.currentHandle = settings.value("currentHandle", state.activeHandle);
  // Raised to at least kFirstHandle, so a new handle cannot be mistaken for a profile number: a
  // stored 5 becomes 0x100.
  state.nextHandle = std::max(settings.value("nextHandle", kFirstHandle), kFirstHandle);
  state.txRateMbps = settings.value("txRateMbps", 11u);
  return state;
}

json SettingsOf(const CardState& state) {
  json profiles = json::array();
  for (const auto& profile : state.profiles) profiles.push_back(JsonOf(profile));
  return {{"profiles", profiles},
          {"activeHandle", state.activeHandle},
          {"currentHandle", state.currentHandle},
          {"nextHandle", state.nextHandle},
          {"txRateMbps", state.txRateMbps}};
}

json MakeSettings(std::vector<Profile> profiles, std::uint32_t txRateMbps) {
  CardState state;
  state.txRateMbps = txRateMbps;
  for (auto& profile : profiles) {
    // Overwrites whatever handle the caller set. Two profiles get 0x100 and 0x101, leaving
    // nextHandle at 0x102.
    profile.handle = state.nextHandle++;
    state.profiles.push_back(std::move(profile));
  }
  if (!state.profiles.empty()) state.activeHandle = state.currentHandle = state.profiles[0].handle;
  return SettingsOf(state);
}

// With two profiles, 2 selects profiles[1] and 0x101 is searched for as a handle. The pointer
// leads into state.profiles, so adding or removing profiles can invalidate it.
Profile* FindProfile(CardState& state, std::uint32_t numberOrHandle) {
  if (numberOrHandle < kFirstHandle) {
    if (numberOrHandle == 0 || numberOrHandle > state.profiles.size()) return nullptr;
    return &state.profiles[numberOrHandle - 1];
  }
  auto it = std::find_if(state.profiles.begin(), state.profiles.end(),
                         [&](const Profile& profile) { return profile.handle == numberOrHandle; });
  return it == state.profiles.end() ? nullptr : &*it;
}

std::uint32_t ProfileNumber(const CardState& state, std::uint32_t handle) {
  for (std::size_t i = 0; i < state.profiles.size(); ++i) {
    if (state.profiles[i].handle == handle) return static_cast<std::uint32_t>(i + 1);
  }
  return 0;
}

Association AssociationFor(const Profile& profile, const World& world, const MacAddress& mac) {
  const bool adHoc = profile.createIbss != 0;
  CardConfig config;
  config.ssid = profile.desiredSsid;
  config.infrastructure = !adHoc;
  config.channel = static_cast<std::uint8_t>(profile.channel);
  config.wepEnabled = profile.encrypted;
  // An index outside the slots leaves the key empty instead of reading past the array.
  if (profile.keyIndex < kKeySlots) config.wepKey = profile.keys[profile.keyIndex];
  Association association = Associate(world.networks, config);
  // Link state 5 means connected. The card's own network is started just for an ad hoc profile
  // that names an SSID and found nothing to join.
  if (association.linkState == 5 || !adHoc || profile.desiredSsid.empty()) return association;
  // Nobody answers: the card starts the ad hoc network itself, under a locally administered BSSID.
  association.linkState = 5;
  association.bssid = mac;
  // Sets the locally administered bit and clears the multicast bit: a first byte of 0x00 becomes
  // 0x02.
  association.bssid[0] = static_cast<std::uint8_t>((mac[0] | 0x02) & 0xFE);
  association.channel = static_cast<std::uint8_t>(profile.channel);
  return association;
}

// Bounds are inclusive and tested from the strongest down: -65 gives 4 and -66 gives 3. The
// classes do not fall steadily, since -90 gives 1 and -91 gives 2.
std::uint32_t QualityClass(std::int32_t rssiDbm) {
  if (rssiDbm >= -50) return 5;
  if (rssiDbm >= -65) return 4;
  if (rssiDbm >= -80) return 3;
  if (rssiDbm >= -90) return 1;
  return 2;
}

void RegisterOrinocoDriver() {
  DriverRegistry::Instance().Add(kKind, [] { return std::make_unique<OrinocoDriver>(); });
}

}  // namespace showcast::sim::orinoco
