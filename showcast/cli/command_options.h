// What every subcommand of showcast-cli shares: its exit codes, the discovery and session options
// with the settings' variables behind them, the gateway's address as given, and the search that
// says why it found nothing.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "showcast/join/discovery_client.h"
#include "showcast/startup/settings.h"
#include "showcast/stream/session.h"

namespace showcast::cli {

inline constexpr int kExitAccepted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitQueued = 3;
inline constexpr int kExitRefused = 4;

struct CommonOptions {
  join::DiscoverySettings discovery;
  bool broadcastGiven = false;  // on the command line or in the environment
  std::string gateway;          // ADDR:PORT
  std::string password;
  int connectTimeoutMs = 5000;
  int waitMs = 10'000;
};

// The settings given to the command that ran: each setting's variable is read only when its option
// was not given, and a refused value names the variable it came from.
class SettingOptions {
 public:
  template <class Value>
  CLI::Option* Add(CLI::App& command, const app::Setting<Value>& setting, Value& value) {
    const auto parse = setting.parse;
    CLI::Option* option =
        command
            .add_option(setting.option, value,
                        std::string(setting.description) + " [env " + setting.variable + "]")
            ->capture_default_str()
            ->check(CLI::Validator(
                [parse](std::string& text) {
                  std::string reason;
                  return parse(text, reason) ? std::string() : reason;
                },
                ""));
    readers_.push_back({&command, option, [&setting, &value](std::string& problems) {
                          app::ReadFromEnvironment(setting, value, problems);
                        }});
    return option;
  }

  // Reads the variables of the command that ran; the refusals, one line each.
  std::string ReadEnvironment() const {
    std::string problems;
    for (const Reader& reader : readers_) {
      if (reader.command->parsed() && reader.option->count() == 0) reader.read(problems);
    }
    return problems;
  }

 private:
  struct Reader {
    const CLI::App* command;
    const CLI::Option* option;
    std::function<void(std::string&)> read;
  };
  std::vector<Reader> readers_;
};

// Returns the --broadcast option, to tell later whether the user gave it.
CLI::Option* AddDiscoveryOptions(CLI::App& command, CommonOptions& options,
                                 SettingOptions& settings);
CLI::Option* AddSessionOptions(CLI::App& command, CommonOptions& options, SettingOptions& settings);

// Searches; when nothing is found because the socket failed, prints why on the line after the
// system's own text.
std::size_t SearchOrTellWhy(join::DiscoveryClient& discovery,
                            const join::DiscoverySettings& settings, int runs, const char* prefix,
                            std::FILE* out);

std::optional<stream::SessionSettings> ParseGateway(const CommonOptions& options);

// The discovery settings for notices about a session with `gatewayAddress`.
join::DiscoverySettings NoticeSettings(const CommonOptions& options,
                                       const std::string& gatewayAddress);

}  // namespace showcast::cli
