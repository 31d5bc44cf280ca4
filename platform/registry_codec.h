// The registry file's text: the tree as indented JSON, strings readable where they are plain
// ASCII and every other byte sequence in hex, so that each value reads back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_hive.h"

namespace showcast::platform {

// The hive as file text; nothing with the reason in `error` when a name cannot be written.
std::optional<std::string> EncodeHive(const RegistryHive& hive, std::string& error);
// The hive the file text describes; false with the reason in `error` when it is not a store.
bool DecodeHive(std::string_view text, RegistryHive& hive, std::string& error);

// The name a value type has in files and listings ("REG_SZ"); empty for an unknown type.
std::string_view RegistryTypeName(std::uint32_t type);
// The type with that name, ignoring case; nothing for an unknown name.
std::optional<std::uint32_t> RegistryTypeFromName(std::string_view name);

}  // namespace showcast::platform
