// The wireless card library the program talks to, loaded by file name at run time: which file
// serves the card is only known once the adapters have been probed, and each card maker ships its
// own library with the same entry points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cardlib/wlan_records.h"

namespace showcast::app {

// Entry points bound by name; an entry the library lacks stays null and is never called.
struct AdapterFunctionTable {
  std::int32_t (*openAdapter)(void*) = nullptr;     // WLAN_Open_Adapter
  std::int32_t (*getInfo)(void*) = nullptr;         // WLAN_Get_Info
  std::int32_t (*getWepInfo)(void*) = nullptr;      // WLAN_Get_WEP_Info
  std::int32_t (*getVersionInfo)(void*) = nullptr;  // WLAN_Get_Version_Info
  std::int32_t (*terminateLucent)() = nullptr;      // TerminateLucent (ORiNOCO only)
  std::int32_t (*setConfig)(void*) = nullptr;       // WLAN_Set_Config
  std::int32_t (*closeAdapter)() = nullptr;         // WLAN_Close_Adapter
  std::int32_t (*setWepConfig)(void*) = nullptr;    // WLAN_Set_WEP_Config
  // WLAN_Read_Setting_From_DriverRegistry
  std::int32_t (*readSettingFromDriverRegistry)(void*) = nullptr;
  // WLAN_Get_Site_Survey
  std::int32_t (*getSiteSurvey)(void*, std::uint32_t*, std::uint8_t) = nullptr;
  std::int32_t (*startSiteSurvey)() = nullptr;  // WLAN_Start_Site_Survey
  std::int32_t (*stopSiteSurvey)() = nullptr;   // WLAN_Stop_Site_Survey
  std::int32_t (*getMacInfo)(void*) = nullptr;  // WLAN_Get_Mac_Info
};

inline constexpr const char* kPrismCardFile = "libPrismCard.so";
inline constexpr const char* kWzcCardFile = "libWzcCard.so";
inline constexpr const char* kKestrelCardFile = "libKestrelCard.so";
inline constexpr const char* kOrinocoCardFile = "libOrinocoCard.so";

// Owns the loaded card library; unloads it on destruction.
class AdapterLibrary {
 public:
  AdapterLibrary() = default;
  AdapterLibrary(const AdapterLibrary&) = delete;
  AdapterLibrary& operator=(const AdapterLibrary&) = delete;
  ~AdapterLibrary();

  // Unloads any library loaded before and clears every entry, then loads `fileName` (through the
  // normal search path, or from the set directory) and binds the open, info, WEP info and version
  // info entries; "Load library <fileName> fail ! " when the file cannot be loaded.
  std::optional<std::string> Load(const std::string& fileName);
  // Binds the remaining entries of the loaded library; TerminateLucent only when `orinoco`.
  void LookUpRemainingEntries(bool orinoco);
  // Unloads the library, if one is loaded, and clears every entry.
  void Unload();
  // Why the last Load failed, as the system's loader told it; empty after a load that worked.
  const std::string& loadError() const { return loadError_; }
  // Whether a library is loaded.
  bool loaded() const { return handle_ != nullptr; }
  // The bound entries; null where the library lacks one or none is loaded.
  const AdapterFunctionTable& entries() const { return entries_; }
  // Where Load looks for files; empty means the normal search path.
  void SetDirectory(std::string directory) { directory_ = std::move(directory); }

  // WLAN_Open_Adapter; 0 when the entry is missing.
  std::int32_t OpenAdapter(cardlib::AdapterDescriptor& descriptor);
  // WLAN_Get_Info; 0 when the entry is missing.
  std::int32_t GetInfo(cardlib::NetworkRecord& network);
  // WLAN_Get_WEP_Info; 0 when the entry is missing.
  std::int32_t GetWepInfo(cardlib::WepRecord& wep);
  // WLAN_Get_Version_Info; 0 when the entry is missing.
  std::int32_t GetVersionInfo(cardlib::VersionRecord& version);
  // WLAN_Get_Mac_Info; 0 when the entry is missing.
  std::int32_t GetMacInfo(cardlib::MacRecord& mac);

 private:
  void* handle_ = nullptr;
  AdapterFunctionTable entries_;
  std::string directory_;
  std::string loadError_;
};

}  // namespace showcast::app
