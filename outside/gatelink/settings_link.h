// Where and how long the gateway-settings call talks: taken from the environment on each call, so
// that a deployment or a test can point it elsewhere without a build.
#pragma once

#include <cstdint>
#include <string>

namespace showcast::gatelink {

struct SettingsLink {
  std::string broadcast = "255.255.255.255";  // SHOWCAST_BROADCAST
  std::uint16_t port = 14672;                 // SHOWCAST_SETTINGS_PORT
  int timeoutMs = 3000;                       // SHOWCAST_SETTINGS_TIMEOUT_MS: the whole call
};

// The link the environment asks for. A refused variable keeps its default and is named in
// `problems`, one line each.
SettingsLink SettingsLinkFromEnvironment(std::string& problems);

}  // namespace showcast::gatelink
