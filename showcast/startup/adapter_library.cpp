/*
 * Loads one card library at a time with the system's dynamic loader and forwards calls to it
 * through a table of function pointers. Binding runs in two steps: Load fills the four entries
 * needed to identify a card, and LookUpRemainingEntries fills the others once that library has
 * been chosen. The wrappers at the end check their pointer first, so a missing entry gives the
 * same 0 as a call that returned 0. Loading another library or unloading makes pointers taken from
 * the table earlier unusable.
 */
#include "showcast/startup/adapter_library.h"

#include <dlfcn.h>

#include <type_traits>

#include "cardlib/wlan_api.h"

namespace showcast::app {
namespace {

// The table's entry types are the exported ones, so a library built from the shared header
// matches what the program calls.
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::openAdapter), decltype(&::WLAN_Open_Adapter)>);
static_assert(std::is_same_v<decltype(AdapterFunctionTable::getInfo), decltype(&::WLAN_Get_Info)>);
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::getWepInfo), decltype(&::WLAN_Get_WEP_Info)>);
static_assert(std::is_same_v<decltype(AdapterFunctionTable::getVersionInfo),
                             decltype(&::WLAN_Get_Version_Info)>);
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::terminateLucent), decltype(&::TerminateLucent)>);
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::setConfig), decltype(&::WLAN_Set_Config)>);
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::closeAdapter), decltype(&::WLAN_Close_Adapter)>);
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::setWepConfig), decltype(&::WLAN_Set_WEP_Config)>);
static_assert(std::is_same_v<decltype(AdapterFunctionTable::readSettingFromDriverRegistry),
                             decltype(&::WLAN_Read_Setting_From_DriverRegistry)>);
static_assert(std::is_same_v<decltype(AdapterFunctionTable::getSiteSurvey),
                             decltype(&::WLAN_Get_Site_Survey)>);
static_assert(std::is_same_v<decltype(AdapterFunctionTable::startSiteSurvey),
                             decltype(&::WLAN_Start_Site_Survey)>);
static_assert(std::is_same_v<decltype(AdapterFunctionTable::stopSiteSurvey),
                             decltype(&::WLAN_Stop_Site_Survey)>);
static_assert(
    std::is_same_v<decltype(AdapterFunctionTable::getMacInfo), decltype(&::WLAN_Get_Mac_Info)>);

// Fn is deduced from the table member, so the compiler cannot tell whether `name` belongs to
// `entry`; each pair must be matched by hand.
template <typename Fn>
void Bind(void* handle, Fn& entry, const char* name) {
  // dlsym gives null for a name the library lacks, which leaves the entry null.
  entry = reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

AdapterLibrary::~AdapterLibrary() {
  Unload();
}

std::optional<std::string> AdapterLibrary::Load(const std::string& fileName) {
  Unload();
  // With directory "cards", "libWzcCard.so" becomes "cards/libWzcCard.so"; a bare name without a
  // slash makes dlopen use its search path.
  const std::string path = directory_.empty() ? fileName : directory_ + "/" + fileName;
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the names, which the card libraries share, out of later libraries' symbol lookup.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* cause = ::dlerror();
    // dlerror may return null, which a std::string must not be assigned from.
    loadError_ = cause != nullptr ? cause : "";
    return "Load library " + fileName + " fail ! ";
  }
  loadError_.clear();
  Bind(handle_, entries_.openAdapter, "WLAN_Open_Adapter");
  Bind(handle_, entries_.getInfo, "WLAN_Get_Info");
  Bind(handle_, entries_.getWepInfo, "WLAN_Get_WEP_Info");
  Bind(handle_, entries_.getVersionInfo, "WLAN_Get_Version_Info");
  return std::nullopt;
}

void AdapterLibrary::LookUpRemainingEntries(bool orinoco) {
  // On Linux a null handle means RTLD_DEFAULT to dlsym, which would search the program's global
  // symbols instead of a card library.
  if (handle_ == nullptr) return;
  if (orinoco) Bind(handle_, entries_.terminateLucent, "TerminateLucent");
  Bind(handle_, entries_.setConfig, "WLAN_Set_Config");
  Bind(handle_, entries_.closeAdapter, "WLAN_Close_Adapter");
  Bind(handle_, entries_.setWepConfig, "WLAN_Set_WEP_Config");
  Bind(handle_, entries_.readSettingFromDriverRegistry, "WLAN_Read_Setting_From_DriverRegistry");
  Bind(handle_, entries_.getSiteSurvey, "WLAN_Get_Site_Survey");
  Bind(handle_, entries_.startSiteSurvey, "WLAN_Start_Site_Survey");
  Bind(handle_, entries_.stopSiteSurvey, "WLAN_Stop_Site_Survey");
  Bind(handle_, entries_.getMacInfo, "WLAN_Get_Mac_Info");
}

void AdapterLibrary::Unload() {
  // Cleared before the library goes, so that no entry points into unmapped code.
  entries_ = AdapterFunctionTable{};
  if (handle_ == nullptr) return;
  ::dlclose(handle_);
  handle_ = nullptr;
}

std::int32_t AdapterLibrary::OpenAdapter(cardlib::AdapterDescriptor& descriptor) {
  return entries_.openAdapter != nullptr ? entries_.openAdapter(&descriptor) : 0;
}

std::int32_t AdapterLibrary::GetInfo(cardlib::NetworkRecord& network) {
  return entries_.getInfo != nullptr ? entries_.getInfo(&network) : 0;
}

std::int32_t AdapterLibrary::GetWepInfo(cardlib::WepRecord& wep) {
  return entries_.getWepInfo != nullptr ? entries_.getWepInfo(&wep) : 0;
}

std::int32_t AdapterLibrary::GetVersionInfo(cardlib::VersionRecord& version) {
  return entries_.getVersionInfo != nullptr ? entries_.getVersionInfo(&version) : 0;
}

std::int32_t AdapterLibrary::GetMacInfo(cardlib::MacRecord& mac) {
  // Gives 0 until LookUpRemainingEntries has run, since Load does not bind this entry.
  return entries_.getMacInfo != nullptr ? entries_.getMacInfo(&mac) : 0;
}

}  // namespace showcast::app
