/*
 * Reads the kernel's ARP table as text and collects the IPv4 addresses whose hardware address is
 * known. Reading and parsing are separate, so the parser works on any text of that layout. Lines
 * with too few fields or a malformed address are skipped.
 */
#include "outside/echoprobe/neighbour_table.h"

#include <net/if_arp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "outside/echoprobe/address_text.h"

namespace showcast::echoprobe {
namespace {

bool IsCompleteEntry(const std::string& flagsText, const std::string& hardwareText) {
  if (flagsText.size() < 3 || flagsText.compare(0, 2, "0x") != 0) return false;
  char* stop = nullptr;
  const unsigned long flags = std::strtoul(flagsText.c_str() + 2, &stop, 16);
  // ATF_COM is 0x02, so 0x2 and 0x6 pass and 0x0 fails; 0x2z fails because parsing stops before
  // its end.
  if (stop != flagsText.c_str() + flagsText.size() || (flags & ATF_COM) == 0) return false;
  // A hardware address of 00:00:00:00:00:00 holds only zeros and colons and counts as unresolved.
  return hardwareText.find_first_not_of("0:") != std::string::npos;
}

}  // namespace

std::unordered_set<std::uint32_t> ParseResolvedArpEntries(std::string_view text) {
  std::unordered_set<std::uint32_t> resolved;
  std::istringstream lines{std::string(text)};
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, hardwareType, flags, hardware;
    if (!(fields >> address >> hardwareType >> flags >> hardware)) continue;
    const auto parsed = ParseDottedAddress(address.c_str());
    if (parsed && IsCompleteEntry(flags, hardware)) resolved.insert(*parsed);
  }
  return resolved;
}

std::unordered_set<std::uint32_t> ProcArpTable::ResolvedAddresses() {
  // thread-self, not self: the caller may have moved only this thread into another namespace.
  std::ifstream file("/proc/thread-self/net/arp");
  std::stringstream contents;
  // When the file cannot be opened nothing is copied, and the result is an empty set.
  contents << file.rdbuf();
  return ParseResolvedArpEntries(contents.str());
}

}  // namespace showcast::echoprobe
