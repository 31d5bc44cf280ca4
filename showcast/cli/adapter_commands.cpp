#include "showcast/cli/adapter_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "ipsetup/nic_records.h"
#include "sim/world_file.h"

namespace showcast::app {
namespace {

const char* FamilyName(std::int32_t code) {
  switch (code) {
    case NIC_VERSION_WIN9X:
      return "Windows 95/98";
    case NIC_VERSION_WIN2000:
      return "Windows 2000";
    case NIC_VERSION_WINXP:
      return "Windows XP (the NT family)";
    case NIC_VERSION_WINME:
      return "Windows ME";
    default:
      return "unknown";
  }
}

// Why the simulated PC cannot be read, when it is the one in use.
std::optional<std::string> WorldProblem() {
  const char* path = std::getenv("SHOWCAST_WORLD");
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::string error;
  if (sim::WorldFile(path).Load(error)) return std::nullopt;
  return "SHOWCAST_WORLD: " + error;
}

// The library's refusal on one line: its code, then the cause as far as it can be told.
int Refused(const char* what, const std::string& mac = {}) {
  char text[512] = {};
  const std::int32_t code = NIC_GetNicErrorCode();
  const bool systemText = NIC_GetErrorMessage(text, sizeof text) == 1;
  std::string cause;
  if (auto world = WorldProblem()) {
    cause = *world;
  } else if (code == ipsetup::kAdapterNotFound || code == ipsetup::kNoAdapterWithMac) {
    cause =
        mac.empty() ? std::string("the PC has no network adapter") : "no adapter has MAC " + mac;
  } else if (systemText && std::string_view(text).starts_with("(00000)")) {
    cause = "the system reported no error";
  } else {
    cause = "last system error " + std::string(systemText ? text : "unknown");
  }
  std::fprintf(stderr, "%s failed: code %d; %s\n", what, code, cause.c_str());
  return 1;
}

}  // namespace

int ListAdapters() {
  // The library falls back to a default family when it cannot read the simulated PC, so its
  // family line would mislead: the missing or broken world is told first.
  if (auto world = WorldProblem()) {
    std::fprintf(stderr, "reading the system family failed: %s\n", world->c_str());
    return 1;
  }
  std::int32_t version = 0;
  if (NIC_GetWindowsVersion(&version) != 1) return Refused("reading the system family");
  std::printf("system: %s (code %d)\n", FamilyName(version), version);
  // A refusal below goes to standard error: it must follow this line wherever both end up.
  std::fflush(stdout);
  std::uint32_t count = 0;
  NIC_GetNicIPAddressInfo(nullptr, 0, &count);
  std::vector<ipsetup::NicInfoRecord> records(std::max<std::uint32_t>(count, 1));
  // The list may grow between the two calls; what fits is still worth printing.
  if (NIC_GetNicIPAddressInfo(records.data(), static_cast<std::uint32_t>(records.size()), &count) !=
          1 &&
      NIC_GetNicErrorCode() != ipsetup::kMoreData) {
    return Refused("reading the adapters");
  }
  count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(records.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& record = records[i];
    const auto text = [](const auto& field) { return std::string(ipsetup::FieldText(field)); };
    const std::string address = text(record.address);
    const std::string gateway = text(record.gateway);
    const std::string server = text(record.dhcpServer);
    std::printf("%02X%02X%02X%02X%02X%02X  %-16s %s, gateway %s, %s%s\n", record.mac[0],
                record.mac[1], record.mac[2], record.mac[3], record.mac[4], record.mac[5],
                text(record.name).c_str(),
                address.empty() ? "no address" : (address + "/" + text(record.mask)).c_str(),
                gateway.empty() ? "none" : gateway.c_str(),
                record.dhcpEnabled.Get() != 0 ? "DHCP" : "fixed",
                server.empty() ? "" : (" from " + server).c_str());
  }
  return 0;
}

int ChangeAdapter(const AdapterChange& change) {
  const std::string& mac = change.mac;
  if (change.release) {
    return NIC_NicIpReleaseAddress(mac.c_str()) == 1 ? 0 : Refused("releasing the address", mac);
  }
  if (change.renew) {
    return NIC_NicIpRenewAddress(mac.c_str()) == 1 ? 0 : Refused("renewing the address", mac);
  }
  if (NIC_OpenConfigMgr() != 1) return Refused("opening the configuration");
  int result = 0;
  if (NIC_SpecifyNicAdapter(mac.c_str()) != 1) {
    result = Refused("selecting the adapter", mac);
  } else if (change.dhcp) {
    if (NIC_EnableDHCP() != 1) result = Refused("switching to DHCP");
  } else {
    if (!change.address.empty() &&
        NIC_EnableStaticIP(change.address.c_str(), change.mask.c_str()) != 1) {
      result = Refused("setting the address");
    }
    if (result == 0 && !change.gateway.empty() && NIC_SetGateways(change.gateway.c_str()) != 1) {
      result = Refused("setting the gateway");
    }
  }
  NIC_CloseConfigMgr();
  return result;
}

}  // namespace showcast::app
