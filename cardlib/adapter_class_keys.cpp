#include "cardlib/adapter_class_keys.h"

#include <algorithm>
#include <cstring>

#include "outside/ndis/ndis_api.h"

namespace showcast::cardlib {
namespace {

constexpr std::string_view kDriverDesc = "DriverDesc";

// Registry names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

std::string TextOf(const char (&field)[W32N_TEXT_SIZE]) {
  return std::string(field, strnlen(field, sizeof field));
}

platform::RegistryValue DescriptionValue(const ListedAdapter& adapter) {
  platform::RegistryValue value;
  value.name = kDriverDesc;
  value.type = platform::kRegSz;
  value.data.assign(adapter.description.begin(), adapter.description.end());
  value.data.push_back(0);
  return value;
}

}  // namespace

std::vector<ListedAdapter> AdaptersKnownByServiceName() {
  std::vector<ListedAdapter> adapters;
  W32N_AdapterRegistryInfo info{};
  for (std::int32_t more = W32N_GetFirstAdapterRegistryInfo(&info); more == 0;
       more = W32N_GetNextAdapterRegistryInfo(&info)) {
    ListedAdapter adapter{TextOf(info.serviceName), TextOf(info.description)};
    W32N_AdapterRegistryInfo bySubkey{};
    if (W32N_GetAdapterRegistryInfo(&bySubkey, adapter.serviceName.c_str()) == 0 &&
        TextOf(bySubkey.serviceName) == adapter.serviceName) {
      adapters.push_back(std::move(adapter));
    }
  }
  return adapters;
}

AdapterClassKeys::AdapterClassKeys(platform::RegistryStore& file, std::string classKeyPath,
                                   std::vector<ListedAdapter> adapters)
    : file_(file), classKeyPath_(std::move(classKeyPath)), adapters_(std::move(adapters)) {}

std::vector<std::string> AdapterClassKeys::FileSubkeys() {
  std::vector<std::string> subkeys;
  while (auto subkey = file_.SubKeyAt(classKeyPath_, subkeys.size())) {
    subkeys.push_back(std::move(*subkey));
  }
  return subkeys;
}

std::vector<const ListedAdapter*> AdapterClassKeys::AddedAdapters() {
  const auto subkeys = FileSubkeys();
  std::vector<const ListedAdapter*> added;
  for (const auto& adapter : adapters_) {
    const bool present = std::any_of(subkeys.begin(), subkeys.end(), [&](const std::string& key) {
      return SameName(key, adapter.serviceName);
    });
    const bool twice = std::any_of(added.begin(), added.end(), [&](const ListedAdapter* other) {
      return SameName(other->serviceName, adapter.serviceName);
    });
    if (!present && !twice) added.push_back(&adapter);
  }
  return added;
}

const ListedAdapter* AdapterClassKeys::AddedAt(std::string_view keyPath) {
  if (keyPath.size() <= classKeyPath_.size() + 1 ||
      !SameName(keyPath.substr(0, classKeyPath_.size()), classKeyPath_) ||
      keyPath[classKeyPath_.size()] != '\\') {
    return nullptr;
  }
  const std::string_view subkey = keyPath.substr(classKeyPath_.size() + 1);
  for (const ListedAdapter* adapter : AddedAdapters()) {
    if (SameName(adapter->serviceName, subkey)) return adapter;
  }
  return nullptr;
}

bool AdapterClassKeys::KeyExists(std::string_view keyPath) {
  if (file_.KeyExists(keyPath)) return true;
  if (SameName(keyPath, classKeyPath_)) return !AddedAdapters().empty();
  return AddedAt(keyPath) != nullptr;
}

bool AdapterClassKeys::CreateKey(std::string_view keyPath) {
  return file_.CreateKey(keyPath);
}

std::optional<std::string> AdapterClassKeys::SubKeyAt(std::string_view keyPath, std::size_t index) {
  if (!SameName(keyPath, classKeyPath_)) return file_.SubKeyAt(keyPath, index);
  const std::size_t own = FileSubkeys().size();
  if (index < own) return file_.SubKeyAt(keyPath, index);
  const auto added = AddedAdapters();
  if (index - own >= added.size()) return std::nullopt;
  return added[index - own]->serviceName;
}

std::optional<platform::RegistryValue> AdapterClassKeys::ValueAt(std::string_view keyPath,
                                                                 std::size_t index) {
  const ListedAdapter* adapter = AddedAt(keyPath);
  if (adapter == nullptr) return file_.ValueAt(keyPath, index);
  if (index != 0) return std::nullopt;
  return DescriptionValue(*adapter);
}

std::optional<platform::RegistryValue> AdapterClassKeys::GetValue(std::string_view keyPath,
                                                                  std::string_view name) {
  const ListedAdapter* adapter = AddedAt(keyPath);
  if (adapter == nullptr) return file_.GetValue(keyPath, name);
  if (!SameName(name, kDriverDesc)) return std::nullopt;
  return DescriptionValue(*adapter);
}

bool AdapterClassKeys::SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                                std::span<const std::uint8_t> data) {
  return file_.SetValue(keyPath, name, type, data);
}

bool AdapterClassKeys::DeleteValue(std::string_view keyPath, std::string_view name) {
  return file_.DeleteValue(keyPath, name);
}

bool AdapterClassKeys::DeleteKey(std::string_view keyPath) {
  return file_.DeleteKey(keyPath);
}

std::string AdapterClassKeys::LastError() {
  return file_.LastError();
}

}  // namespace showcast::cardlib
