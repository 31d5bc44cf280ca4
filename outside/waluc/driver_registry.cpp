/*
 * Keeps one text record per wireless configuration in a registry store. Records are found by their
 * stored name, not by subkey name, so reading, storing and removing all start from the scan in
 * ConfigurationKey. Nothing is cached, and each call sees the store as it is then.
 */
#include "outside/waluc/driver_registry.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace showcast::waluc {
namespace {

// Stops at the first NUL, or at the end of the data when there is none.
std::string Text(const platform::RegistryValue& value) {
  const auto* bytes = reinterpret_cast<const char*>(value.data.data());
  return std::string(bytes, strnlen(bytes, value.data.size()));
}

std::optional<std::string> TextValue(platform::RegistryStore& registry, const std::string& key,
                                     const char* name) {
  auto value = registry.GetValue(key, name);
  if (!value || value->type != platform::kRegSz) return std::nullopt;
  return Text(*value);
}

bool SetText(platform::RegistryStore& registry, const std::string& key, const char* name,
             const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The terminator is part of the stored data: "abc" takes 4 bytes.
  bytes.push_back(0);
  return registry.SetValue(key, name, platform::kRegSz, bytes);
}

// "LLLLLLLL:F:K": the four key lengths as two hex digits each, the flag at position 9, the
// default key's number.
std::string EncryptionText(const sim::orinoco::Profile& profile) {
  std::string text;
  char digits[3];
  // Only lengths are recorded, not key bytes. One 5-byte key in the first slot, encryption on and
  // default key 0 give "05000000:E:0".
  for (const auto& key : profile.keys) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(key.size() & 0xFF));
    text += digits;
  }
  text += ':';
  text += profile.encrypted ? kEncryptionOn : kEncryptionOff;
  text += ':';
  text += static_cast<char>('0' + (profile.keyIndex & 3));
  return text;
}

}  // namespace

std::optional<std::string> ConfigurationKey(platform::RegistryStore& registry,
                                            const std::string& configName) {
  for (std::size_t index = 0;; ++index) {
    auto subkey = registry.SubKeyAt(kDriverKey, index);
    if (!subkey) return std::nullopt;
    const std::string key = std::string(kDriverKey) + "\\" + *subkey;
    // A subkey without a text name yields nothing, which equals no string, so it is skipped; the
    // first match wins.
    if (TextValue(registry, key, "ConfigName") == configName) return key;
  }
}

bool EnsureConfiguration(platform::RegistryStore& registry, const sim::orinoco::Profile& profile) {
  if (ConfigurationKey(registry, profile.configName)) return true;
  // The subkey count is only a first guess. If 0000 was deleted from 0000 to 0002, the count is 2,
  // 0002 is taken, and 0003 is used.
  std::size_t count = 0;
  while (registry.SubKeyAt(kDriverKey, count)) ++count;
  for (;; ++count) {
    char subkey[16];
    std::snprintf(subkey, sizeof subkey, "%04zu", count);
    const std::string key = std::string(kDriverKey) + "\\" + subkey;
    if (registry.KeyExists(key)) continue;
    return SetText(registry, key, "ConfigName", profile.configName) &&
           SetText(registry, key, "Encryption", EncryptionText(profile));
  }
}

std::optional<bool> StoredEncryption(platform::RegistryStore& registry,
                                     const std::string& configName) {
  auto key = ConfigurationKey(registry, configName);
  if (!key) return std::nullopt;
  auto text = TextValue(registry, *key, "Encryption");
  // The flag is the tenth character, so shorter text has none to read.
  if (!text || text->size() <= kEncryptionFlagPosition) return std::nullopt;
  const char flag = (*text)[kEncryptionFlagPosition];
  if (flag == kEncryptionOn) return true;
  if (flag == kEncryptionOff) return false;
  return std::nullopt;
}

bool StoreEncryption(platform::RegistryStore& registry, const sim::orinoco::Profile& profile) {
  // An existing record is left alone by this call, so the text is written again below.
  if (!EnsureConfiguration(registry, profile)) return false;
  auto key = ConfigurationKey(registry, profile.configName);
  return key && SetText(registry, *key, "Encryption", EncryptionText(profile));
}

bool RemoveConfiguration(platform::RegistryStore& registry, const std::string& configName) {
  auto key = ConfigurationKey(registry, configName);
  return key && registry.DeleteKey(*key);
}

}  // namespace showcast::waluc
