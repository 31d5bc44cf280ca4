/*
 * Implements lookups and changes on the tree of keys. A path is split into names and checked once,
 * then followed from its root one subkey list at a time, each a linear search that ignores ASCII
 * case. Keys are stored by value inside their parent's vector, so pointers handed out by Find and
 * FindOrCreate hold only until a list on the way to them changes.
 */
#include "platform/registry_hive.h"

#include <algorithm>

namespace showcast::platform {
namespace {

// Other bytes pass unchanged, so non-ASCII letters match only when their bytes are equal.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <typename Named>
auto FindNamed(std::vector<Named>& items, std::string_view name) {
  return std::find_if(items.begin(), items.end(),
                      [name](const Named& item) { return RegistryNamesEqual(item.name, name); });
}

}  // namespace

bool RegistryNamesEqual(std::string_view left, std::string_view right) {
  // Passing both ends makes names of different lengths unequal instead of reading past the shorter
  // one.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

// The names are views into `keyPath`, so its text must outlive the result.
std::optional<std::vector<std::string_view>> SplitKeyPath(std::string_view keyPath) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = keyPath.find('\\', start);
    // For the last name `end` is npos and the length is huge; substr cuts it to what is left.
    const std::string_view name = keyPath.substr(start, end - start);
    // Refuses an empty path, a doubled backslash and one at either end.
    if (name.empty() || names.size() == kMaxKeyDepth) return std::nullopt;
    names.push_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!RegistryNamesEqual(names.front(), kHkeyLocalMachine) &&
      !RegistryNamesEqual(names.front(), kHkeyDynData)) {
    return std::nullopt;
  }
  return names;
}

const RegistryValue* FindValue(const RegistryKey& key, std::string_view name) {
  const auto found = std::find_if(key.values.begin(), key.values.end(), [name](const auto& value) {
    return RegistryNamesEqual(value.name, name);
  });
  return found == key.values.end() ? nullptr : &*found;
}

bool PutValue(RegistryKey& key, RegistryValue value) {
  const auto found = FindNamed(key.values, value.name);
  if (found == key.values.end()) {
    key.values.push_back(std::move(value));
    return true;
  }
  // Leaving here reports that nothing changed. Otherwise type and data are replaced, while the
  // name keeps the spelling it was first stored with.
  if (found->type == value.type && found->data == value.data) return false;
  found->type = value.type;
  found->data = std::move(value.data);
  return true;
}

bool RemoveValue(RegistryKey& key, std::string_view name) {
  const auto found = FindNamed(key.values, name);
  if (found == key.values.end()) return false;
  key.values.erase(found);
  return true;
}

const RegistryKey* FindSubKey(const RegistryKey& key, std::string_view name) {
  const auto found = std::find_if(key.subkeys.begin(), key.subkeys.end(), [name](const auto& sub) {
    return RegistryNamesEqual(sub.name, name);
  });
  return found == key.subkeys.end() ? nullptr : &*found;
}

RegistryHive::RegistryHive() {
  roots_.push_back(RegistryKey{std::string(kHkeyLocalMachine), {}, {}});
  roots_.push_back(RegistryKey{std::string(kHkeyDynData), {}, {}});
}

RegistryKey* RegistryHive::FindRoot(std::string_view name) {
  const auto found = FindNamed(roots_, name);
  return found == roots_.end() ? nullptr : &*found;
}

const RegistryKey* RegistryHive::Find(std::string_view keyPath) const {
  // Dropping const is harmless because the other overload changes nothing; this way the walk
  // exists once.
  return const_cast<RegistryHive*>(this)->Find(keyPath);
}

RegistryKey* RegistryHive::Find(std::string_view keyPath) {
  const auto names = SplitKeyPath(keyPath);
  if (!names) return nullptr;
  RegistryKey* key = FindRoot(names->front());
  for (std::size_t i = 1; key != nullptr && i < names->size(); ++i) {
    const auto found = FindNamed(key->subkeys, (*names)[i]);
    key = found == key->subkeys.end() ? nullptr : &*found;
  }
  return key;
}

RegistryKey* RegistryHive::FindOrCreate(std::string_view keyPath, bool& created) {
  created = false;
  const auto names = SplitKeyPath(keyPath);
  if (!names) return nullptr;
  RegistryKey* key = FindRoot(names->front());
  for (std::size_t i = 1; i < names->size(); ++i) {
    const std::string_view name = (*names)[i];
    auto found = FindNamed(key->subkeys, name);
    if (found == key->subkeys.end()) {
      key->subkeys.push_back(RegistryKey{std::string(name), {}, {}});
      // push_back may move the whole list, so the iterator is taken afresh.
      found = std::prev(key->subkeys.end());
      created = true;
    }
    key = &*found;
  }
  return key;
}

bool RegistryHive::Remove(std::string_view keyPath) {
  const auto names = SplitKeyPath(keyPath);
  // A single name is a root, and roots stay.
  if (!names || names->size() < 2) return false;
  // Cutting at the last backslash gives the parent: A\B\C becomes A\B. Two or more names guarantee
  // there is one.
  RegistryKey* parent = Find(keyPath.substr(0, keyPath.rfind('\\')));
  if (parent == nullptr) return false;
  const auto doomed = FindNamed(parent->subkeys, names->back());
  if (doomed == parent->subkeys.end()) return false;
  parent->subkeys.erase(doomed);
  return true;
}

}  // namespace showcast::platform
