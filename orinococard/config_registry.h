// The one setting the client API does not report: whether a configuration encrypts, kept by the
// ORiNOCO driver in its registry as character 9 of the configuration's "Encryption" text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orinococard/client_api.h"
#include "platform/registry_store.h"

namespace showcast::orinococard {

inline constexpr std::size_t kConfigTextSize = 256;

// The configuration name of the profile with that number or handle; empty when unknown.
std::string ConfigName(const ClientApi& api, std::uint32_t numberOrHandle);

// The handle of the first profile whose configuration name begins with `name`; nothing for an
// empty name or when no profile matches.
std::optional<std::uint32_t> ProfileHandleNamed(const ClientApi& api, const std::string& name);

// The driver registry key of the configuration `name`, provided a profile carries it; nothing
// when either is missing.
std::optional<std::string> ConfigurationKey(const ClientApi& api, platform::RegistryStore& registry,
                                            const std::string& name);

// Whether the driver registry records encryption on for the configuration; false when it is
// missing or its flag is not "E".
bool EncryptionOn(const ClientApi& api, platform::RegistryStore& registry, const std::string& name);

// Sets only the flag character of the configuration's "Encryption" text; false (nothing written)
// when the configuration or a text long enough to hold the flag is missing.
bool SetEncryption(const ClientApi& api, platform::RegistryStore& registry, const std::string& name,
                   bool on);

}  // namespace showcast::orinococard
