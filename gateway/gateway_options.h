// Everything krv20-gateway can be told on its command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/air_move.h"
#include "gateway/discovery_reply.h"
#include "gateway/session_server.h"
#include "gateway/settings_wire.h"

namespace CLI {
class App;
}

namespace showcast::gateway {

struct GatewayOptions {
  std::string bindAddress = "0.0.0.0";
  // Where the discovery socket binds when not at bindAddress: a broadcast address such as
  // 127.255.255.255 hears that network's broadcasts and nothing from other interfaces.
  std::string discoveryBindAddress;
  std::uint16_t udpPort = kDefaultDiscoveryPort;  // 0: any free port
  std::uint16_t tcpPort = kDefaultSessionPort;    // 0: any free port
  // Gateway-settings requests, heard where discovery is and only while it is on.
  std::uint16_t settingsPort = kDefaultSettingsPort;  // 0: any free port
  bool discovery = true;
  bool sessions = true;
  // The address discovery replies advertise. Empty: bindAddress when it names one address, else
  // the local address each search arrived at.
  std::string advertisedAddress;
  // The address, session port and password flag are settled by the gateway, not taken from here.
  GatewayIdentity identity;
  SessionSettings session;
  std::size_t maxClients = 8;
  bool splitRecords = false;  // scripted: each record in two writes with a pause between
  std::string pngPath = "gateway-screen.png";
  bool quiet = false;
  // Where the program that started the gateway waits to hear that discovery and sessions are
  // bound: a line is written to this inherited descriptor, which is then closed. -1: nowhere.
  int readyFd = -1;
  // Inside the air world: accepted settings move the gateway there. Empty worldPath: outside.
  AirPlace air;
};

// Declares every option on `app`; values are checked and normalised as the app parses.
void AddGatewayOptions(CLI::App& app, GatewayOptions& options);

// What a single option cannot check: empty when the options work together, else why not.
std::string CheckGatewayOptions(const GatewayOptions& options);

}  // namespace showcast::gateway
