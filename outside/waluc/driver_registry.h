// The ORiNOCO driver's registry entries: one subkey per configuration below
// "SOFTWARE\ORiNOCO\Driver" with its "ConfigName" and an "Encryption" text whose character 9 says
// whether the configuration encrypts ("E") or not ("5").
#pragma once

#include <optional>
#include <string>

#include "platform/registry_store.h"
#include "sim/orinoco_card.h"

namespace showcast::waluc {

inline constexpr const char* kDriverKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\ORiNOCO\\Driver";
inline constexpr std::size_t kEncryptionFlagPosition = 9;
inline constexpr char kEncryptionOn = 'E';
inline constexpr char kEncryptionOff = '5';

// The full key of the configuration named exactly `configName`; nothing when none is stored.
std::optional<std::string> ConfigurationKey(platform::RegistryStore& registry,
                                            const std::string& configName);
// Creates the profile's configuration subkey when none carries its name; false when the store
// cannot be written.
bool EnsureConfiguration(platform::RegistryStore& registry, const sim::orinoco::Profile& profile);
// The encryption the profile's configuration records; nothing when it is missing or its flag is
// neither on nor off.
std::optional<bool> StoredEncryption(platform::RegistryStore& registry,
                                     const std::string& configName);
// Records the profile's encryption, key lengths and default key in its configuration.
bool StoreEncryption(platform::RegistryStore& registry, const sim::orinoco::Profile& profile);
// Removes the configuration named `configName`; false when none was stored.
bool RemoveConfiguration(platform::RegistryStore& registry, const std::string& configName);

}  // namespace showcast::waluc
