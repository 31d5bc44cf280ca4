// Test helper run inside the PC's namespace: puts the PRISM card on an infrastructure network with
// WEP on under a key in slot 0, through the card library as the card's own utility would, so that
// the driver's registry holds the key the join flow reads back.
// Usage: set_card_wep SSID CHANNEL KEYHEX
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"

namespace {

template <typename Entry>
Entry Bound(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "no %s in the card library\n", name);
    std::exit(1);
  }
  return reinterpret_cast<Entry>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace showcast::cardlib;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SSID CHANNEL KEYHEX\n", argv[0]);
    return 2;
  }
  const std::string ssid = argv[1];
  const std::string hex = argv[3];
  if (ssid.empty() || ssid.size() > kSsidSize || (hex.size() != 10 && hex.size() != 26)) {
    std::fprintf(stderr, "an SSID of 1 to 32 bytes and a key of 10 or 26 hex digits\n");
    return 2;
  }
  void* library = dlopen(PRISMCARD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const auto open = Bound<decltype(&WLAN_Open_Adapter)>(library, "WLAN_Open_Adapter");
  const auto writeDriver = Bound<decltype(&WLAN_Write_Setting_To_DriverRegistry)>(
      library, "WLAN_Write_Setting_To_DriverRegistry");
  const auto setWep = Bound<decltype(&WLAN_Set_WEP_Config)>(library, "WLAN_Set_WEP_Config");
  const auto setConfig = Bound<decltype(&WLAN_Set_Config)>(library, "WLAN_Set_Config");

  AdapterDescriptor descriptor{};
  if (open(&descriptor) == 0) {
    std::fprintf(stderr, "no PRISM card opened\n");
    return 1;
  }
  SettingsRecord settings{};
  settings.network.infrastructure = 1;
  settings.network.channel = static_cast<std::uint8_t>(std::atoi(argv[2]));
  std::memcpy(settings.network.ssid, ssid.data(), ssid.size());
  settings.network.ssidLength = static_cast<std::uint8_t>(ssid.size());
  settings.network.txRate = 4;
  settings.wep.wepMode = hex.size() == 10 ? 1 : 2;
  settings.wep.keyIndex = 0;
  for (std::size_t i = 0; i < hex.size() / 2; ++i) {
    settings.wep.keys[0][i] =
        static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  const bool ok = writeDriver(&settings) != 0 && setWep(&settings.wep) != 0 &&
                  setConfig(&settings.network) != 0;
  std::printf("%s\n", ok ? "set" : "refused");
  return ok ? 0 : 1;
}
