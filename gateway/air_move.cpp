/*
 * Applies new settings in a fixed order: the mask is checked, the interface takes the address
 * through the ip command, the world file records or drops the joined network, and only then is the
 * address advertised and the move logged. Each step runs only if the one before it succeeded. When
 * setting the address or updating the world fails, the address read at the start is put back. An
 * empty result means the move was made, and any other text gives the reason it was not.
 */
#include "gateway/air_move.h"

#include <arpa/inet.h>

#include <bit>
#include <cstdio>
#include <utility>

#include "sim/air/system_commands.h"
#include "sim/world_file.h"

namespace showcast::gateway {
namespace {

// The low two bits of channelModeCode hold the mode and the bits above them the channel: 26 is 6 *
// 4 + 2, so channel 6 with a network to join.
constexpr std::int32_t kModeBits = 3;
constexpr std::int32_t kInfrastructure = 2;

// The prefix length of a contiguous dotted mask; nothing for another text.
std::optional<int> PrefixLength(const std::string& mask) {
  in_addr parsed{};
  if (inet_pton(AF_INET, mask.c_str(), &parsed) != 1) return std::nullopt;
  const std::uint32_t bits = ntohl(parsed.s_addr);
  const int length = std::popcount(bits);
  if (bits != (length == 0 ? 0 : ~std::uint32_t{0} << (32 - length))) return std::nullopt;
  return length;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Two digits and the terminating zero that snprintf writes.
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// The interface's first IPv4 address with its prefix length, "a.b.c.d/n"; empty for none.
std::string CurrentAddress(const std::string& interface) {
  const auto shown = sim::air::RunCommand({"ip", "-4", "-o", "addr", "show", "dev", interface});
  const auto at = shown.output.find(" inet ");
  if (!shown.ok || at == std::string::npos) return {};
  // Skips the six characters of " inet ", so the text taken runs from the address to the next
  // space.
  const auto start = at + 6;
  return shown.output.substr(start, shown.output.find(' ', start) - start);
}

}  // namespace

AirMove::AirMove(AirPlace place, AdvertiseOnlyMove::Advertise advertise, LogLine log)
    : place_(std::move(place)), advertise_(std::move(advertise)), log_(std::move(log)) {}

std::string AirMove::MoveTo(const GatewaySettings& settings) {
  const auto prefixLength = PrefixLength(settings.mask);
  // Refused before anything has changed, so there is nothing to put back.
  if (!prefixLength || *prefixLength == 0 || *prefixLength > 30) {
    return "the mask " + settings.mask + " is not one an interface can take";
  }
  const std::string& interface = place_.interface;
  // The flush comes first so that the old address does not stay beside the new one. An empty cidr
  // only flushes, which restores an interface that had no address.
  const auto setAddress = [&](const std::string& cidr) {
    return sim::air::RunCommand({"ip", "-4", "addr", "flush", "dev", interface}).ok &&
           (cidr.empty() || sim::air::RunCommand({"ip", "addr", "add", cidr, "dev", interface}).ok);
  };
  // Must be read before setAddress flushes it, or there would be nothing to go back to.
  const std::string before = CurrentAddress(interface);
  if (!setAddress(settings.address + "/" + std::to_string(*prefixLength))) {
    setAddress(before);
    return interface + " does not take the address " + settings.address;
  }
  // The radio last, as the gateway's answer goes out right after this returns: the air's keeper
  // moves the link as soon as the world says so, and the answer must leave on the old network.
  const bool joins = (settings.channelModeCode & kModeBits) == kInfrastructure;
  std::string error;
  const bool recorded =
      sim::WorldFile(place_.worldPath)
          .Update(
              [&](sim::World& world) {
                // Indexing creates missing keys as null, so a world without gateways fails the
                // array test instead of being read out of range.
                nlohmann::json& gateways = world.others["air"]["gateways"];
                if (!gateways.is_array() || place_.gatewayIndex >= gateways.size()) {
                  return false;
                }
                nlohmann::json& gateway = gateways[place_.gatewayIndex];
                if (joins) {
                  gateway["joined"] = {{"ssid", settings.ssid},
                                       {"channel", settings.channelModeCode >> 2},
                                       {"wepKey", Hex(settings.wepKey)}};
                } else {
                  gateway.erase("joined");
                }
                return true;
              },
              error);
  if (!recorded) {
    setAddress(before);
    return error.empty() ? "the world has no gateway " + std::to_string(place_.gatewayIndex)
                         : error;
  }
  advertise_(settings.address);
  if (log_) log_("moved: " + DescribeSettings(settings));
  return {};
}

}  // namespace showcast::gateway
