#include "showcast/startup/settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "outside/echoprobe/probe_settings.h"

namespace showcast::app {
namespace {

constexpr int kLongestConnectTimeoutMs = 600'000;
constexpr int kLongestBusyNoteWaitMs = 60'000;

std::optional<std::uint32_t> HostOrderAddress(std::string_view text) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, std::string(text).c_str(), &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

SettingParser<std::string> AddressParser() {
  return [](std::string_view text, std::string& reason) -> std::optional<std::string> {
    if (auto problem = Ipv4AddressProblem(text)) {
      reason = *problem;
      return std::nullopt;
    }
    return std::string(text);
  };
}

template <class Number>
SettingParser<Number> NumberParser(Number low, Number high) {
  return [low, high](std::string_view text, std::string& reason) {
    return ParseWholeNumber<Number>(text, low, high, reason);
  };
}

// A systemd unit name, so the text can never turn into an option or another command's argument.
std::optional<std::string> ParseUnitName(std::string_view unit, std::string& reason) {
  const bool valid =
      !unit.empty() && unit.front() != '-' && std::all_of(unit.begin(), unit.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ||
               c == '.' || c == '@' || c == ':';
      });
  if (!valid) {
    reason = "not a unit name";
    return std::nullopt;
  }
  return std::string(unit);
}

// An absolute path, so where the file goes never depends on the folder the program starts in.
std::optional<std::string> ParseAbsolutePath(std::string_view path, std::string& reason) {
  if (path.empty() || path.front() != '/') {
    reason = "not an absolute path";
    return std::nullopt;
  }
  return std::string(path);
}

}  // namespace

std::optional<std::string> Ipv4AddressProblem(std::string_view text) {
  if (!HostOrderAddress(text)) return "not an IPv4 address in dotted decimal, such as 192.168.1.10";
  return std::nullopt;
}

std::optional<std::string> SubnetMaskProblem(std::string_view text) {
  const std::optional<std::uint32_t> mask = HostOrderAddress(text);
  if (!mask) return Ipv4AddressProblem(text);
  // A mask is some one bits followed only by zero bits.
  const std::uint32_t hostBits = ~*mask;
  if ((hostBits & (hostBits + 1)) != 0) return "not a subnet mask, such as 255.255.255.0";
  return std::nullopt;
}

template <class Number>
std::optional<Number> ParseWholeNumber(std::string_view text, Number low, Number high,
                                       std::string& reason) {
  Number parsed{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) {
    reason = "not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return std::nullopt;
  }
  return parsed;
}

template std::optional<std::uint16_t> ParseWholeNumber(std::string_view, std::uint16_t,
                                                       std::uint16_t, std::string&);
template std::optional<int> ParseWholeNumber(std::string_view, int, int, std::string&);

const Setting<std::string> kBroadcastSetting{"SHOWCAST_BROADCAST", "--broadcast",
                                             "where discovery requests and notices go",
                                             AddressParser()};
const Setting<std::uint16_t> kDiscoveryPortSetting{"SHOWCAST_DISCOVERY_PORT", "--port",
                                                   "gateways' discovery port",
                                                   NumberParser<std::uint16_t>(1, 65535)};
const Setting<std::uint16_t> kBindPortSetting{
    "SHOWCAST_BIND_PORT", "--bind-port", "this client's own discovery port, 0 for any free one",
    NumberParser<std::uint16_t>(0, 65535)};
const Setting<int> kConnectTimeoutSetting{"SHOWCAST_CONNECT_TIMEOUT_MS", "--connect-timeout-ms",
                                          "bound on connecting",
                                          NumberParser<int>(1, kLongestConnectTimeoutMs)};
const Setting<std::string> kFactoryAddressSetting{"SHOWCAST_FACTORY_ADDRESS", nullptr,
                                                  "the gateway's address as it leaves the factory",
                                                  AddressParser()};
const Setting<int> kBusyNoteWaitSetting{"SHOWCAST_BUSYNOTE_WAIT_MS", nullptr,
                                        "how long the start waits for BusyNote's window",
                                        NumberParser<int>(0, kLongestBusyNoteWaitMs)};
const Setting<std::string> kWirelessServiceSetting{
    "SHOWCAST_WIRELESS_SERVICE", nullptr,
    "the systemd unit of a wireless service to stop before the card is set up", ParseUnitName};
const Setting<std::string> kRestoreJournalSetting{
    "SHOWCAST_RESTORE_JOURNAL", nullptr,
    "the file that keeps what the PC looked like while the program runs", ParseAbsolutePath};
const Setting<int> kPingTimeoutSetting{"SHOWCAST_PING_TIMEOUT_MS", nullptr,
                                       "wait for one echo reply",
                                       NumberParser<int>(1, echoprobe::kLongestSettingMs)};
const Setting<int> kFreeAddressTimeoutSetting{"SHOWCAST_FREE_ADDRESS_TIMEOUT_MS", nullptr,
                                              "bound on a whole free-address search",
                                              NumberParser<int>(1, echoprobe::kLongestSettingMs)};

std::string RefusedSettingLine(std::string_view name, std::string_view text,
                               std::string_view reason) {
  return std::string(name) + "=\"" + std::string(text) + "\" is refused: " + std::string(reason);
}

template <class Value>
void ReadFromEnvironment(const Setting<Value>& setting, Value& value, std::string& problems) {
  const char* text = std::getenv(setting.variable);
  if (text == nullptr || *text == '\0') return;
  std::string reason;
  if (std::optional<Value> parsed = setting.parse(text, reason)) {
    value = std::move(*parsed);
    return;
  }
  problems += RefusedSettingLine(setting.variable, text, reason) + "\n";
}

template void ReadFromEnvironment(const Setting<std::string>&, std::string&, std::string&);
template void ReadFromEnvironment(const Setting<std::uint16_t>&, std::uint16_t&, std::string&);
template void ReadFromEnvironment(const Setting<int>&, int&, std::string&);

}  // namespace showcast::app
