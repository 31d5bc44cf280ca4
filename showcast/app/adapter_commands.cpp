/*
 * Prints the PC's network adapters and changes the IPv4 settings of one of them through the NIC_
 * calls, returning 0 on success and 1 on failure. Listing asks for the number of records first,
 * then fetches and prints them. Changing takes one of two routes: release and renew are single
 * calls on the MAC, while DHCP, a fixed address and a gateway need the configuration opened, the
 * adapter selected, the setting made and the configuration closed, in that order. Failed calls end
 * in one helper that prints the error code and text to stderr.
 */
#include "showcast/app/adapter_commands.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "ipsetup/nic_records.h"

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

int Refused(const char* what) {
  char text[512] = {};
  // Read before the message is fetched, so the number printed is the one the failed call left.
  const std::int32_t code = NIC_GetNicErrorCode();
  if (NIC_GetErrorMessage(text, sizeof text) != 1) text[0] = '\0';
  std::fprintf(stderr, "%s failed: code %d; last system error %s\n", what, code, text);
  return 1;
}

std::string MacText(const std::string& text) {
  std::string digits;
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
               [](char c) { return c != ':' && c != '-'; });
  return digits;
}

}  // namespace

int ListAdapters() {
  std::int32_t version = 0;
  if (NIC_GetWindowsVersion(&version) != 1) return Refused("reading the system family");
  std::printf("system: %s (code %d)\n", FamilyName(version), version);
  std::uint32_t count = 0;
  NIC_GetNicIPAddressInfo(nullptr, 0, &count);
  // At least one record, so the second call gets a real buffer even when the first counted no
  // adapters.
  std::vector<ipsetup::NicInfoRecord> records(std::max<std::uint32_t>(count, 1));
  // The list may grow between the two calls; what fits is still worth printing.
  if (NIC_GetNicIPAddressInfo(records.data(), static_cast<std::uint32_t>(records.size()), &count) != 1 &&
      NIC_GetNicErrorCode() != ipsetup::kMoreData) {
    return Refused("reading the adapters");
  }
  // After kMoreData the count may exceed the buffer; the smaller number keeps the loop inside the
  // vector.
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
  const std::string mac = MacText(change.mac);
  if (change.release) {
    return NIC_NicIpReleaseAddress(mac.c_str()) == 1 ? 0 : Refused("releasing the address");
  }
  if (change.renew) {
    return NIC_NicIpRenewAddress(mac.c_str()) == 1 ? 0 : Refused("renewing the address");
  }
  if (NIC_OpenConfigMgr() != 1) return Refused("opening the configuration");
  // From here a failure is kept in result instead of returned, so the configuration is closed on
  // each path.
  int result = 0;
  if (NIC_SpecifyNicAdapter(mac.c_str()) != 1) {
    result = Refused("selecting the adapter");
  } else if (change.dhcp) {
    if (NIC_EnableDHCP() != 1) result = Refused("switching to DHCP");
  } else {
    if (!change.address.empty() &&
        NIC_EnableStaticIP(change.address.c_str(), change.mask.c_str()) != 1) {
      result = Refused("setting the address");
    }
    // A gateway may be set without an address, but not after the address was refused.
    if (result == 0 && !change.gateway.empty() && NIC_SetGateways(change.gateway.c_str()) != 1) {
      result = Refused("setting the gateway");
    }
  }
  NIC_CloseConfigMgr();
  return result;
}

}  // namespace showcast::app
