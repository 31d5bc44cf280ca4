// The simulated ORiNOCO card: its stored configuration profiles, which one is active and which
// one the profile interface is editing, kept as the card's settings in the world; and the driver
// that answers the NDIS requests the card library sends it.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/world.h"

namespace showcast::sim::orinoco {

inline constexpr const char* kKind = "orinoco";
inline constexpr std::uint32_t kOid80211WepStatus = 0x0D01011B;
// The WEP status values the driver reports.
inline constexpr std::uint32_t kWepEnabled = 0;
inline constexpr std::uint32_t kWepDisabled = 1;
// Handles start here so that a value tells a handle (at or above) from a profile number (below).
inline constexpr std::uint32_t kFirstHandle = 0x100;
inline constexpr std::size_t kKeySlots = 4;

struct Profile {
  std::uint32_t handle = 0;
  std::string configName;
  std::string desiredSsid;
  std::uint32_t channel = 1;
  std::uint32_t portType = 1;
  std::uint32_t createIbss = 0;  // 0 join networks, 1 create an ad hoc network
  std::uint32_t pmEnabled = 0;
  bool encrypted = false;
  std::uint32_t keyIndex = 0;
  std::array<std::vector<std::uint8_t>, kKeySlots> keys;
};

struct CardState {
  std::vector<Profile> profiles;  // in profile number order (number 1 first)
  std::uint32_t activeHandle = 0;
  std::uint32_t currentHandle = 0;
  std::uint32_t nextHandle = kFirstHandle;
  std::uint32_t txRateMbps = 11;  // what the card reports as its current rate
};

// The card state its settings hold; missing members take their defaults.
CardState StateOf(const nlohmann::json& settings);
// The settings that hold `state`.
nlohmann::json SettingsOf(const CardState& state);
// Settings of a card storing `profiles` (handles assigned in order) with the first one active.
nlohmann::json MakeSettings(std::vector<Profile> profiles, std::uint32_t txRateMbps = 11);

// The profile with that handle, or that 1-based number when the value is below kFirstHandle;
// null when none.
Profile* FindProfile(CardState& state, std::uint32_t numberOrHandle);
// The 1-based number of the profile with `handle`; 0 when none.
std::uint32_t ProfileNumber(const CardState& state, std::uint32_t handle);

// Where the card stands after applying `profile`: joining a heard network by the radio rule with
// the profile's encryption and default key, or for an ad hoc profile that hears none, its own
// network (BSSID from the card's address).
Association AssociationFor(const Profile& profile, const World& world, const MacAddress& mac);

// The communications-quality class the card reports while associated with a network heard at
// `rssiDbm`: 5 excellent down to 1 poor, 2 for a link barely above the noise.
std::uint32_t QualityClass(std::int32_t rssiDbm);

// Adds the driver of cards of kind "orinoco" to the driver registry.
void RegisterOrinocoDriver();

}  // namespace showcast::sim::orinoco
