#include "ipsetup/linux/settings.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace showcast::iplinux {
namespace {

enum class Field { kNetlinkTimeout, kDhcpClient, kDhcpTimeout, kLeaseDir, kSysfsNetDir };

struct Declaration {
  const char* variable;
  const char* description;
  Field field;
};

// A new setting needs an entry here, a Field value and a case in SettingsFromEnvironment; without
// the case its text would be reported as not valid.
constexpr std::array<Declaration, 5> kDeclarations = {{
    {"SHOWCAST_NETLINK_TIMEOUT_MS", "how long one kernel netlink answer may take",
     Field::kNetlinkTimeout},
    {"SHOWCAST_DHCP_CLIENT", "the dhcpcd program that obtains, releases and renews leases",
     Field::kDhcpClient},
    {"SHOWCAST_DHCP_TIMEOUT_MS", "how long one run of the DHCP client may take",
     Field::kDhcpTimeout},
    {"SHOWCAST_DHCP_LEASE_DIR", "where the DHCP client keeps its leases", Field::kLeaseDir},
    {"SHOWCAST_SYSFS_NET_DIR", "where the network interfaces show whether they are wireless",
     Field::kSysfsNetDir},
}};

// The end check refuses trailing text and from_chars reports overflow, so "2000" gives 2000 while
// "2000ms", "0" and "-5" leave `value` alone.
bool ParsePositive(std::string_view text, int& value) {
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed <= 0) return false;
  value = parsed;
  return true;
}

// A path must be absolute so the library never depends on the caller's working folder.
bool ParsePath(std::string_view text, std::string& value) {
  if (text.empty() || text.front() != '/') return false;
  value = text;
  return true;
}

}  // namespace

const char* WorldOfCards() {
  const char* world = std::getenv("SHOWCAST_WORLD");
  return world != nullptr && *world != '\0' ? world : nullptr;
}

const char* WorldOfAddresses() {
  const char* world = WorldOfCards();
  if (world == nullptr) return nullptr;
  const char* ip = std::getenv("SHOWCAST_IP");
  if (ip != nullptr && std::string_view(ip) == "linux") return nullptr;
  return world;
}

IpLinuxSettings SettingsFromEnvironment(std::string& problems) {
  IpLinuxSettings settings;
  problems.clear();
  for (const Declaration& declaration : kDeclarations) {
    const char* text = std::getenv(declaration.variable);
    // An unset variable is skipped silently, but one set to empty text reaches its parser and is
    // reported.
    if (text == nullptr) continue;
    bool ok = false;
    switch (declaration.field) {
      case Field::kNetlinkTimeout:
        ok = ParsePositive(text, settings.netlinkTimeoutMs);
        break;
      case Field::kDhcpClient:
        ok = ParsePath(text, settings.dhcpClientPath);
        break;
      case Field::kDhcpTimeout:
        ok = ParsePositive(text, settings.dhcpTimeoutMs);
        break;
      case Field::kLeaseDir:
        ok = ParsePath(text, settings.dhcpLeaseDir);
        break;
      case Field::kSysfsNetDir:
        ok = ParsePath(text, settings.sysfsNetDir);
        break;
    }
    if (!ok) {
      problems +=
          std::string(declaration.variable) + "=\"" + text + "\" is not valid; the default stays\n";
    }
  }
  return settings;
}

}  // namespace showcast::iplinux
