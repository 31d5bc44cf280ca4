#include "showcast/cli/command_options.h"

#include "showcast/join/notice_sender.h"
#include "showcast/startup/discovery_problem.h"

namespace showcast::cli {

CLI::Option* AddDiscoveryOptions(CLI::App& command, CommonOptions& options,
                                 SettingOptions& settings) {
  auto* broadcast =
      settings.Add(command, app::kBroadcastSetting, options.discovery.destinationAddress);
  settings.Add(command, app::kDiscoveryPortSetting, options.discovery.destinationPort);
  settings.Add(command, app::kBindPortSetting, options.discovery.bindPort);
  return broadcast;
}

CLI::Option* AddSessionOptions(CLI::App& command, CommonOptions& options,
                               SettingOptions& settings) {
  auto* broadcast = AddDiscoveryOptions(command, options, settings);
  command.add_option("--gateway", options.gateway, "the gateway's session address, ADDR:PORT")
      ->required();
  command.add_option("--password", options.password, "the gateway's password (13 characters)")
      ->check(CLI::Validator(
          [](std::string& p) { return p.size() <= 13 ? "" : "at most 13 characters"; },
          "PASSWORD"));
  settings.Add(command, app::kConnectTimeoutSetting, options.connectTimeoutMs);
  command.add_option("--wait-ms", options.waitMs, "how long to wait for the gateway's answer")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000));
  return broadcast;
}

std::size_t SearchOrTellWhy(join::DiscoveryClient& discovery,
                            const join::DiscoverySettings& settings, int runs, const char* prefix,
                            std::FILE* out) {
  const std::size_t found = discovery.SearchGateways(runs);
  if (found > 0) return found;
  std::fprintf(out, "%sNo KRV available\n", prefix);
  std::fflush(out);
  if (discovery.FinishRun() == join::DiscoveryResult::SocketFailure) {
    std::fprintf(stderr, "showcast-cli: %s\n", app::DiscoverySocketProblem(settings).c_str());
  }
  return 0;
}

std::optional<stream::SessionSettings> ParseGateway(const CommonOptions& options) {
  const auto colon = options.gateway.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  stream::SessionSettings settings;
  settings.gatewayAddress = options.gateway.substr(0, colon);
  try {
    const int port = std::stoi(options.gateway.substr(colon + 1));
    if (port < 1 || port > 65535) return std::nullopt;
    settings.gatewayPort = static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  settings.connectTimeout = platform::Milliseconds(options.connectTimeoutMs);
  return settings;
}

join::DiscoverySettings NoticeSettings(const CommonOptions& options,
                                       const std::string& gatewayAddress) {
  join::DiscoverySettings settings = options.discovery;
  settings.destinationAddress = join::NoticeDestinationFor(
      gatewayAddress, options.discovery.destinationAddress, options.broadcastGiven);
  return settings;
}

}  // namespace showcast::cli
