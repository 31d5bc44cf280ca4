// The network class key as the adapter lookup walks it on a PC whose registry file lacks it, such
// as a Linux PC: each adapter the NDIS request library knows by its service name appears as a
// subkey of that name holding its description, kept in memory and never written to the file.
#pragma once

#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace showcast::cardlib {

struct ListedAdapter {
  std::string serviceName;
  std::string description;
};

// The adapters the NDIS request library lists whose service name it also answers as a class key
// subkey. A simulated PC names its subkeys apart from its services, so it lists none here.
std::vector<ListedAdapter> AdaptersKnownByServiceName();

// A view of `file` in which the class key `classKeyPath` (with its root) gains, after the file's
// own subkeys, a subkey per adapter whose service name is not one of them already, holding the
// REG_SZ "DriverDesc" with its description. Everything else, every change included, is the file's.
class AdapterClassKeys final : public platform::RegistryStore {
 public:
  AdapterClassKeys(platform::RegistryStore& file, std::string classKeyPath,
                   std::vector<ListedAdapter> adapters);

  bool KeyExists(std::string_view keyPath) override;
  bool CreateKey(std::string_view keyPath) override;
  std::optional<std::string> SubKeyAt(std::string_view keyPath, std::size_t index) override;
  std::optional<platform::RegistryValue> ValueAt(std::string_view keyPath,
                                                 std::size_t index) override;
  std::optional<platform::RegistryValue> GetValue(std::string_view keyPath,
                                                  std::string_view name) override;
  bool SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  bool DeleteValue(std::string_view keyPath, std::string_view name) override;
  bool DeleteKey(std::string_view keyPath) override;
  std::string LastError() override;

 private:
  // The file's own subkeys of the class key, in order.
  std::vector<std::string> FileSubkeys();
  // The adapters the view adds now: those whose service name the file lacks as a subkey.
  std::vector<const ListedAdapter*> AddedAdapters();
  // The added adapter whose subkey `keyPath` is; none for any other key.
  const ListedAdapter* AddedAt(std::string_view keyPath);

  platform::RegistryStore& file_;
  std::string classKeyPath_;
  std::vector<ListedAdapter> adapters_;
};

}  // namespace showcast::cardlib
