#include "gateway/network_move.h"

#include <utility>

#include "platform/printable_text.h"

namespace showcast::gateway {
namespace {

// The low two bits of the channel-and-mode code: 1 ad hoc, 2 infrastructure.
constexpr std::int32_t kModeBits = 3;
constexpr std::int32_t kInfrastructure = 2;

}  // namespace

AdvertiseOnlyMove::AdvertiseOnlyMove(Advertise advertise, LogLine log)
    : advertise_(std::move(advertise)), log_(std::move(log)) {}

std::string AdvertiseOnlyMove::MoveTo(const GatewaySettings& settings) {
  advertise_(settings.address);
  if (log_) log_("now advertising " + settings.address + "; " + DescribeSettings(settings));
  return {};
}

std::string DescribeSettings(const GatewaySettings& settings) {
  std::string text = "address " + settings.address + " mask " + settings.mask + ", ";
  if ((settings.channelModeCode & kModeBits) != kInfrastructure) {
    return text + "keeps its own radio network";
  }
  // The SSID comes from the client: control bytes must not break the log's lines.
  text += "joins '" + platform::ControlsReplaced(settings.ssid) + "' on channel " +
          std::to_string(settings.channelModeCode >> 2) + ", ";
  if (settings.wepKey.empty()) return text + "no WEP";
  return text + "WEP key of " + std::to_string(settings.wepKey.size()) + " bytes";
}

}  // namespace showcast::gateway
