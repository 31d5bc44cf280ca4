// WzcCard's stored wireless profiles: the driver key's own values and its "Profiles" subkeys, all
// kept as texts, with WEP keys enciphered under the CardCfgId text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cardlib/wlan_records.h"
#include "platform/registry_store.h"

namespace showcast::wzccard {

// The Blowfish key text profile keys are read with; the CardCfgId setting until a profile names
// another.
struct CipherKey {
  std::string text;
  bool set = false;
};

// Where profiles live and how their numbers read. A 16-byte key keeps its first 13 bytes in its
// slot and its last 3 in the record's keyText (bytes 3i to 3i+2 for slot i), which WzcCard
// profiles do not otherwise use.
struct ProfileStore {
  platform::RegistryStore& registry;
  std::string driverKey;            // below HKEY_LOCAL_MACHINE
  bool numbersAsFirstByte = false;  // NT family other than version 5 stores numbers as a byte
  CipherKey& cipherKey;
};

// Fills the record from the driver key (source 1) or the profile key named in the record; false
// for an empty profile name with another source.
bool ReadSettings(ProfileStore& store, cardlib::SettingsRecord& record, std::uint32_t source);

// Stores the record in the driver key (target 1, with the selected names) or in its profile key,
// normalising the record's network part first; false for an empty profile name with another
// target or when the registry cannot be written.
bool WriteSettings(ProfileStore& store, cardlib::SettingsRecord& record, std::uint32_t target);

// The driver key's "ProfileList" text, empty when absent.
std::string ReadProfileList(ProfileStore& store);
// Stores the driver key's "ProfileList" text; whether it was written.
bool WriteProfileList(ProfileStore& store, std::string_view profileList);

}  // namespace showcast::wzccard
