// Test helper: the worlds the air tests share. A PC whose wireless card is at the office, whose
// network has a DHCP server behind it, and the gateway "Room 12" on the air, which asks for the
// password "secret"; with the card a standard one on Windows XP or a PRISM card on any family.
#pragma once

#include <string>

#include "tests/air/air_wizard.h"

namespace showcast::sim::air::testing_air {

inline constexpr const char* kWirelessMac = "0002A5123456";
inline constexpr const char* kOffice = "00A0C5000001";
inline constexpr const char* kOfficeSsidHex = "4F6666696365";
inline constexpr const char* kOfficeKey = "0102030405";
inline constexpr const char* kGatewayMac = "00022D4F2A01";
inline constexpr const char* kRoom12 =
    R"({"name": "Room 12", "mac": "00022D4F2A01", "password": "secret"})";

enum class Family { k98, k2000, kXp };

// The office network as the card hears it, open or wanting WEP under the office key, and the air
// behind it: the office's subnet with its DHCP server, and the `gateways` (a JSON list's items).
inline std::string OfficeAndAir(bool wep, const std::string& gateways) {
  const std::string privacy =
      wep ? std::string(R"("privacy": true, "wepKey": ")") + kOfficeKey + "\", " : "";
  return R"(
  "networks": [
    {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, )" +
         privacy + R"("signal": 70}
  ],
  "air": {
    "networks": [
      {"bssid": "00A0C5000001", "subnet": "10.61.0.0/24",
       "dhcp": {"from": "10.61.0.100", "to": "10.61.0.150"}}
    ],
    "gateways": [)" +
         gateways + R"(]
  })";
}

// Windows XP with a standard card configured for `ssidHex` and associated with `bssid`, whose
// preferred networks are `preferred` (a JSON list). With `wep` the office wants WEP under the
// office key, and the card's driver holds that key with WEP on. `serviceRunning`: the wireless
// service runs, as it does by default.
inline std::string XpStandardCardWorld(const std::string& ssidHex, const std::string& bssid,
                                       const std::string& gateways, const std::string& preferred,
                                       bool wep, bool serviceRunning) {
  const std::string wepSettings =
      wep ? std::string(R"("wepStatus": 0, "wepKeyHex": ")") + kOfficeKey + "\""
          : std::string(R"("wepStatus": 1)");
  const std::string service = serviceRunning ? R"(
  "services": {"WZCSVC": "running"},)"
                                             : "";
  const std::string world = R"({
  "windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "registryFile": "registry.store",)" +
                            service +
                            R"(
  "adapters": [
    {"description": "Wireless LAN", "serviceName": "@WIRELESS@", "classSubkey": "0001",
     "mac": "0002A5123456",
     "card": {"kind": "standard",
              "settings": {"ssid": "@SSID@", "infrastructureMode": 1, @WEP@},
              "association": {"linkState": 5, "bssid": "@BSSID@", "channel": 6},
              "preferredNetworks": @PREFERRED@}}
  ],)" + OfficeAndAir(wep, gateways) +
                            "\n}";
  return Replaced(Replaced(Replaced(Replaced(world, "@SSID@", ssidHex), "@BSSID@", bssid),
                           "@PREFERRED@", preferred),
                  "@WEP@", wepSettings);
}

// Windows XP, with its wireless service running, and a standard card configured for `ssidHex` and
// associated with `bssid`, whose preferred networks are `preferred` (a JSON list).
inline std::string XpStandardWorld(const std::string& ssidHex, const std::string& bssid,
                                   const std::string& gateways,
                                   const std::string& preferred = "[]") {
  return XpStandardCardWorld(ssidHex, bssid, gateways, preferred, false, true);
}

// Windows 2000 with an ORiNOCO card whose one stored profile, active, is for the office network,
// where the card is.
inline std::string OrinocoWorld(const std::string& gateways = kRoom12) {
  return R"world({
  "windows": {"family": "2000", "major": 5, "minor": 0, "build": 2195},
  "registryFile": "registry.store",
  "adapters": [
    {"description": "ORiNOCO PC Card (5 volt)", "serviceName": "@WIRELESS@",
     "classSubkey": "0001", "mac": "0002A5123456",
     "card": {"kind": "orinoco",
              "settings": {"profiles": [{"handle": 256, "configName": "Office",
                                         "desiredSsid": "Office", "channel": 6, "portType": 1}],
                           "activeHandle": 256, "nextHandle": 257},
              "association": {"linkState": 5, "bssid": "00A0C5000001", "channel": 6}}}
  ],)world" +
         OfficeAndAir(false, gateways) + "\n}";
}

// A PRISM card configured for the office network, which wants WEP under the office key when
// `wep` (the test then gives the card that key through its library, so that the driver's registry
// holds it). `associated`: the card is at the office already, its settings as its library writes
// them back, so that every member can be compared after a run. On XP the wireless service runs
// and has the office (with its key) first on the card's preferred list.
inline std::string PrismWorld(Family family, bool wep, bool associated,
                              const std::string& gateways = kRoom12) {
  std::string windows;
  switch (family) {
    case Family::k98:
      windows = R"("windows": {"family": "95/98", "major": 4, "minor": 10, "build": 2222},)";
      break;
    case Family::k2000:
      windows = R"("windows": {"family": "2000", "major": 5, "minor": 0, "build": 2195},)";
      break;
    case Family::kXp:
      windows = R"("windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "services": {"WZCSVC": "running"},)";
      break;
  }
  const std::string settings =
      associated ? R"({"ssidHex": "4F6666696365", "associatedSsidHex": "4F6666696365",
                           "portType": 1, "channel": 6, "rateWord": 15, "scanCapability": 1037},
              "association": {"linkState": 5, "bssid": "00A0C5000001", "channel": 6})"
                 : R"({"ssidHex": "4F6666696365", "portType": 1, "channel": 6,
                           "scanCapability": 1037})";
  const std::string preferred =
      family != Family::kXp ? ""
      : wep ? std::string(R"(, "preferredNetworks": [{"ssid": "Office", "wepKey": ")") +
                  kOfficeKey + "\"}]"
            : R"(, "preferredNetworks": [{"ssid": "Office"}])";
  return "{\n  " + windows + R"(
  "registryFile": "registry.store",
  "adapters": [
    {"description": "PRISM Wireless LAN PC Card", "serviceName": "@WIRELESS@",
     "classSubkey": "0001", "mac": "0002A5123456",
     "card": {"kind": "prism", "driverVersion": 67365, "firmwareVersion": 17302284,
              "settings": )" +
         settings + preferred + R"(}}
  ],)" + OfficeAndAir(wep, gateways) +
         "\n}";
}

}  // namespace showcast::sim::air::testing_air
