/*
 * Finds a named configuration by asking the client API for profiles and the driver's registry for
 * a matching subkey, then reads or changes one flag character in that subkey's text. Both the read
 * and the write go through the same key lookup, so a configuration needs a profile and a registry
 * entry to count.
 */
#include "orinococard/config_registry.h"

#include <cstring>
#include <vector>

namespace showcast::orinococard {
namespace {

constexpr const char* kDriverKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\ORiNOCO\\Driver";
// Zero-based, so the text needs at least 10 characters to hold the flag.
constexpr std::size_t kFlagPosition = 9;

// A REG_SZ value as the driver's 256-byte buffers receive it.
std::optional<std::string> ReadText(platform::RegistryStore& registry, const std::string& key,
                                    const char* name) {
  auto value = registry.GetValue(key, name);
  if (!value || value->type != platform::kRegSz) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(value->data.data());
  // At most 255 bytes are kept, and strnlen copes with data stored without a terminator: 300 bytes
  // with no zero give 255 characters.
  const std::size_t limit = std::min(value->data.size(), kConfigTextSize - 1);
  return std::string(bytes, strnlen(bytes, limit));
}

}  // namespace

std::string ConfigName(const ClientApi& api, std::uint32_t numberOrHandle) {
  char name[kConfigTextSize] = {};
  std::uint32_t size = sizeof name;
  if (api.WLConfigNameGet(numberOrHandle, name, &size) != WL_SUCCESS) return {};
  return std::string(name, strnlen(name, sizeof name));
}

// Handle 0 ends the walk. Matching is by prefix, so "Home" also finds "Home Office" if that comes
// first.
std::optional<std::uint32_t> ProfileHandleNamed(const ClientApi& api, const std::string& name) {
  if (name.empty()) return std::nullopt;
  api.WLInitializeProfiles();
  std::uint32_t handle = 0;
  if (api.WLFirstProfileHandleGet(&handle) != WL_SUCCESS) return std::nullopt;
  while (handle != 0) {
    if (ConfigName(api, handle).starts_with(name)) return handle;
    std::uint32_t next = 0;
    if (api.WLNextProfileHandleGet(handle, &next) != WL_SUCCESS) return std::nullopt;
    handle = next;
  }
  return std::nullopt;
}

// Unlike the profile lookup, the subkey's ConfigName must equal the name in full; a subkey without
// that text never matches. The loop ends when SubKeyAt runs out.
std::optional<std::string> ConfigurationKey(const ClientApi& api, platform::RegistryStore& registry,
                                            const std::string& name) {
  if (!ProfileHandleNamed(api, name)) return std::nullopt;
  for (std::size_t index = 0;; ++index) {
    auto subkey = registry.SubKeyAt(kDriverKey, index);
    if (!subkey) return std::nullopt;
    const std::string key = std::string(kDriverKey) + "\\" + *subkey;
    if (ReadText(registry, key, "ConfigName") == name) return key;
  }
}

bool EncryptionOn(const ClientApi& api, platform::RegistryStore& registry,
                  const std::string& name) {
  auto key = ConfigurationKey(api, registry, name);
  if (!key) return false;
  auto text = ReadText(registry, *key, "Encryption");
  return text && text->size() > kFlagPosition && (*text)[kFlagPosition] == 'E';
}

bool SetEncryption(const ClientApi& api, platform::RegistryStore& registry, const std::string& name,
                   bool on) {
  auto key = ConfigurationKey(api, registry, name);
  if (!key) return false;
  auto text = ReadText(registry, *key, "Encryption");
  // A shorter text has no flag to change; writing one in would invent the rest of the text.
  if (!text || text->size() <= kFlagPosition) return false;
  (*text)[kFlagPosition] = on ? 'E' : '5';
  std::vector<std::uint8_t> bytes(text->begin(), text->end());
  // ReadText dropped the terminating zero, and a REG_SZ value is stored with one.
  bytes.push_back(0);
  return registry.SetValue(*key, "Encryption", platform::kRegSz, bytes);
}

}  // namespace showcast::orinococard
