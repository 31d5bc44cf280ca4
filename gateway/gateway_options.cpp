#include "gateway/gateway_options.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/mac_text.h"
#include "protocol/frame_format.h"

namespace showcast::gateway {
namespace {

// The widths name the modes on the command line: 800x600, 1024x768, 1280x1024.
DisplayModes ModesFromWidths(const std::vector<int>& widths) {
  // Order and repeats in the list make no difference, since each width is simply searched for.
  const auto has = [&](int width) {
    return std::find(widths.begin(), widths.end(), width) != widths.end();
  };
  // The flags fill DisplayModes by position, so they must stay in its order: widths 1280,800 give
  // true, false, true.
  return {has(800), has(1024), has(1280)};
}

CLI::Validator Ipv4Text() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // The parsed address is thrown away and the option keeps its text. inet_pton wants four
        // decimal parts, so "localhost" and "10.1" are both refused.
        in_addr parsed{};
        if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
          return "'" + text + "' is not a dotted IPv4 address";
        }
        return {};
      },
      "IPv4", "IPv4");
}

// Unlike the other validators here, this one rewrites the text to the canonical form. It must be
// attached with transform, because CLI11's check does not keep a validator's edits.
CLI::Validator MacText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::optional<std::string> mac = platform::CanonicalMac(text);
        if (!mac) return "'" + text + "' is not a MAC address, such as 00:12:34:56:78:AB";
        text = *mac;
        return {};
      },
      "MAC", "MAC");
}

// The limit is inclusive and counts bytes, not characters, so a letter that takes two bytes in
// UTF-8 counts twice. The validator holds its own copy of the limit because it outlives this call.
CLI::Validator AtMostBytes(std::size_t limit) {
  return CLI::Validator(
      [limit](std::string& text) -> std::string {
        if (text.size() <= limit) return {};
        return "longer than " + std::to_string(limit) + " bytes";
      },
      "at most " + std::to_string(limit) + " bytes", "LENGTH");
}

}  // namespace

void AddGatewayOptions(CLI::App& app, GatewayOptions& options) {
  app.add_option("--bind", options.bindAddress, "IPv4 address both sockets bind to")
      ->capture_default_str()
      ->check(Ipv4Text());
  app.add_option("--discovery-bind", options.discoveryBindAddress,
                 "IPv4 address the discovery socket binds to instead of --bind")
      ->check(Ipv4Text());
  app.add_option("--udp-port", options.udpPort, "discovery port; 0 picks a free one")
      ->capture_default_str();
  app.add_option("--tcp-port", options.tcpPort, "session port; 0 picks a free one")
      ->capture_default_str();
  app.add_option("--air-world", options.air.worldPath,
                 "inside the air world: its world file, where accepted settings move the gateway");
  app.add_option("--air-gateway", options.air.gatewayIndex,
                 "inside the air world: this gateway's place in the world's air.gateways")
      ->capture_default_str();
  app.add_option("--air-interface", options.air.interface,
                 "inside the air world: the interface that takes the new address")
      ->capture_default_str();
  app.add_option("--settings-port", options.settingsPort,
                 "port of the gateway-settings exchange, bound beside discovery; 0 picks a "
                 "free one")
      ->capture_default_str();
  app.add_flag_callback(
      "--no-discovery", [&options] { options.discovery = false; }, "answer no discovery requests");
  app.add_flag_callback(
      "--no-session", [&options] { options.sessions = false; }, "accept no sessions");

  GatewayIdentity& identity = options.identity;
  app.add_option("--address", options.advertisedAddress,
                 "address put in discovery replies; by default --bind's address, or with "
                 "0.0.0.0 the address each search arrived at")
      ->check(Ipv4Text());
  app.add_flag("--address-newline", identity.addressNewline,
               "end the address text in replies with a newline byte");
  app.add_option("--name", identity.name, "gateway name put in discovery replies")
      ->capture_default_str()
      ->check(AtMostBytes(kMaxGatewayNameBytes));
  app.add_option(
         "--mac", identity.macHex,
         "MAC address put in discovery replies: 12 hex digits, or six pairs joined by : or -")
      ->capture_default_str()
      ->transform(MacText());
  app.add_option_function<std::vector<int>>(
         "--modes",
         [&identity](const std::vector<int>& widths) { identity.modes = ModesFromWidths(widths); },
         "display modes offered, by width: 800 (800x600), 1024 (1024x768), 1280 (1280x1024)")
      ->delimiter(',')
      ->check(CLI::IsMember({800, 1024, 1280}))
      ->default_str("800,1024");

  SessionSettings& session = options.session;
  app.add_option("--password", session.password,
                 "password clients must send, and that seals new network settings; empty for "
                 "none")
      ->check(AtMostBytes(protocol::kPasswordFieldBytes));
  app.add_option("--max-clients", options.maxClients,
                 "connections served at once; more are closed at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 128));
  app.add_option("--idle-timeout-ms", session.idleTimeoutMs,
                 "end a session when its client sends no whole message this long")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--info-timeout-ms", session.infoTimeoutMs,
                 "end a session whose info message is not whole this long after connecting")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--message-timeout-ms", session.messageTimeoutMs,
                 "end a session whose message, once begun, is not whole this long plus its "
                 "length at --min-bytes-per-second")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--min-bytes-per-second", session.minBytesPerSecond,
                 "the slowest a message may arrive once begun")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--queue-limit", session.queueLimit,
                 "clients that may wait their turn at once; one more is closed at once")
      ->capture_default_str()
      ->check(CLI::Range(0, 127));
  app.add_option("--queue-idle-timeout-ms", session.queueIdleTimeoutMs,
                 "end the session of a client that waited its turn this long")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_flag("--strict", session.strict,
               "also end sessions whose frames the client would not have sent: a delta that is "
               "not a band of whole rows, tokens other than the client's encoder makes");
  app.add_option("--png", options.pngPath,
                 "screen PNG written on exit, on SIGUSR1 and with --png-every")
      ->capture_default_str();
  app.add_option("--png-every", session.screenEveryFrames, "also write the PNG every N frames");

  app.add_flag_callback(
      "--no-info-request", [&session] { session.sendInfoRequest = false; },
      "scripted: never ask for the info message");
  app.add_option("--close-after-frames", session.closeAfterFrames,
                 "scripted: close each session after N frames");
  app.add_option("--refresh-every", session.refreshEveryFrames,
                 "scripted: ask for a full picture after every N frames");
  app.add_flag("--split-records", options.splitRecords,
               "scripted: write each record in two halves 20 ms apart");
  app.add_flag("--unknown-records", session.unknownRecords,
               "scripted: send records of types 0 and 7 before each record");
  app.add_flag("--quiet", options.quiet, "print only the ready line and problems");
  app.add_option("--ready-fd", options.readyFd,
                 "once discovery and sessions are bound, write a line to this inherited file "
                 "descriptor and close it")
      ->check(CLI::NonNegativeNumber);
}

// Reports the first conflict found, not a list of them; main prints it and exits with the usage
// code.
std::string CheckGatewayOptions(const GatewayOptions& options) {
  if (!options.discovery && !options.sessions) {
    return "--no-discovery and --no-session leave nothing to serve";
  }
  if (options.identity.addressNewline &&
      options.advertisedAddress.size() + 1 > kReplyAddressBytes) {
    return "--address " + options.advertisedAddress +
           " leaves no room in its 15-byte field for the newline of --address-newline";
  }
  return {};
}

}  // namespace showcast::gateway
