// The registry in place of the Windows one: keys below the usual roots, typed values kept byte for
// byte, persisted in one file that every change rewrites atomically. Several copies of this code
// (each card library links its own) and several processes may use one file at once: every call
// sees the latest saved state and every change is saved before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::platform {

// Value types with the numbers Windows gives them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// The roots a key path may start with.
inline constexpr std::string_view kHkeyLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kHkeyDynData = "HKEY_DYN_DATA";

struct RegistryValue {
  std::string name;  // as first stored; "" is the key's default value
  std::uint32_t type = kRegBinary;
  std::vector<std::uint8_t> data;  // exactly the bytes stored (a REG_SZ keeps or lacks its 0)
};

// Key paths are a root and subkey names joined by single backslashes, such as
// "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet"; names compare case-insensitively (ASCII) and
// keep the case they were created with. Enumeration follows creation order, which stays stable
// across saves and loads.
class RegistryStore {
 public:
  // The store kept in `filePath`, empty while the file does not exist (the first change writes
  // it); nothing with the reason in `error` when the file cannot be read or is not a store.
  static std::unique_ptr<RegistryStore> Open(const std::string& filePath, std::string& error);
  // The store this process uses, at the file ChooseRegistryFile() picks: a world's registry file
  // must exist already; the others get their directories created.
  static std::unique_ptr<RegistryStore> OpenDefault(std::string& error);

  virtual ~RegistryStore() = default;

  // Whether the key exists; the roots always do.
  virtual bool KeyExists(std::string_view keyPath) = 0;
  // Creates the key and any missing key above it; false for a path outside the roots or when
  // the store cannot be saved.
  virtual bool CreateKey(std::string_view keyPath) = 0;
  // The name of the subkey at `index` in enumeration order; nothing past the last or for a
  // missing key.
  virtual std::optional<std::string> SubKeyAt(std::string_view keyPath, std::size_t index) = 0;
  // The value at `index` in enumeration order; nothing past the last or for a missing key.
  virtual std::optional<RegistryValue> ValueAt(std::string_view keyPath, std::size_t index) = 0;
  // The named value; nothing when the key or the value is missing.
  virtual std::optional<RegistryValue> GetValue(std::string_view keyPath,
                                                std::string_view name) = 0;
  // Stores the value, replacing one of the same name (which keeps its place in the order) and
  // creating missing keys; false when the path is outside the roots, the type unknown or the
  // store cannot be saved.
  virtual bool SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data) = 0;
  // Removes the named value; false when it did not exist.
  virtual bool DeleteValue(std::string_view keyPath, std::string_view name) = 0;
  // Removes the key with everything below it; false when it did not exist or is a root.
  virtual bool DeleteKey(std::string_view keyPath) = 0;
  // Why the last call that returned false or nothing did so; empty when no reason is known.
  virtual std::string LastError() { return {}; }
};

// $SHOWCAST_REGISTRY when set, else $XDG_STATE_HOME/showcast/registry.json, else
// ~/.local/state/showcast/registry.json.
std::string DefaultRegistryPath();

}  // namespace showcast::platform
