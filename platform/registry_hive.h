// The registry's tree in memory: keys found by case-insensitive paths below the roots, values in
// creation order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace showcast::platform {

// Windows refuses keys nested deeper than this; the bound also keeps recursion over the tree short.
inline constexpr std::size_t kMaxKeyDepth = 512;

struct RegistryKey {
  std::string name;
  std::vector<RegistryValue> values;
  std::vector<RegistryKey> subkeys;
};

// Whether two names are equal ignoring ASCII case.
bool RegistryNamesEqual(std::string_view left, std::string_view right);

// The names along a key path, the root first; nothing when the path is not below one of the roots,
// has an empty name or is nested too deep.
std::optional<std::vector<std::string_view>> SplitKeyPath(std::string_view keyPath);

// The value with that name in the key; nullptr when there is none.
const RegistryValue* FindValue(const RegistryKey& key, std::string_view name);
// Replaces the value of the same name in its place, or appends it; false when it was already
// stored with the same type and bytes.
bool PutValue(RegistryKey& key, RegistryValue value);
// Removes the named value; false when there was none.
bool RemoveValue(RegistryKey& key, std::string_view name);
// The subkey with that name; nullptr when there is none.
const RegistryKey* FindSubKey(const RegistryKey& key, std::string_view name);

class RegistryHive {
 public:
  // Both roots, empty.
  RegistryHive();

  // The roots in their fixed order.
  std::vector<RegistryKey>& Roots() { return roots_; }
  const std::vector<RegistryKey>& Roots() const { return roots_; }

  // The key at the path; nullptr when it is missing or the path is not below a root.
  const RegistryKey* Find(std::string_view keyPath) const;
  RegistryKey* Find(std::string_view keyPath);
  // The key at the path, created with any missing key above it (`created` tells whether any
  // was); nullptr when the path is not below a root.
  RegistryKey* FindOrCreate(std::string_view keyPath, bool& created);
  // Removes the key and everything below it; false when it is missing or a root.
  bool Remove(std::string_view keyPath);

 private:
  RegistryKey* FindRoot(std::string_view name);

  std::vector<RegistryKey> roots_;
};

}  // namespace showcast::platform
