// The library's Windows version code from the version numbers the system reports.
#pragma once

#include <cstdint>

#include "ipsetup/ip_backend.h"
#include "ipsetup/ipsetup_api.h"

namespace showcast::ipsetup {

constexpr std::int32_t VersionCode(VersionNumbers version) {
  if (version.major < 5) return version.minor <= 10 ? NIC_VERSION_WIN9X : NIC_VERSION_WINME;
  return version.minor == 1 ? NIC_VERSION_WINXP : NIC_VERSION_WIN2000;
}

// Whether the version code names the family whose adapters keep their settings in the registry.
constexpr bool IsWin9xFamily(std::int32_t versionCode) {
  return versionCode == NIC_VERSION_WIN9X || versionCode == NIC_VERSION_WINME;
}

}  // namespace showcast::ipsetup
