// The settings a user can give the programs, each declared once: the environment variable, the
// command-line option that overrides it where there is one, what it means and how its text is
// checked. The window, the command line and the tests all read them through these declarations,
// so a text is accepted or refused the same way everywhere and a refusal names what was given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace showcast::app {

// Each returns why the text is refused, or nothing when it is good.
std::optional<std::string> Ipv4AddressProblem(std::string_view text);
std::optional<std::string> SubnetMaskProblem(std::string_view text);

// A whole decimal number within [low, high], or why the text is not one.
template <class Number>
std::optional<Number> ParseWholeNumber(std::string_view text, Number low, Number high,
                                       std::string& reason);

// Turns a setting's text into its value; on refusal nothing, with the reason set.
template <class Value>
using SettingParser =
    std::function<std::optional<Value>(std::string_view text, std::string& reason)>;

template <class Value>
struct Setting {
  const char* variable;     // the environment variable
  const char* option;       // the command-line option, or null when there is none
  const char* description;  // one line for the help
  SettingParser<Value> parse;
};

extern const Setting<std::string> kBroadcastSetting;
extern const Setting<std::uint16_t> kDiscoveryPortSetting;
extern const Setting<std::uint16_t> kBindPortSetting;
extern const Setting<int> kConnectTimeoutSetting;
extern const Setting<std::string> kFactoryAddressSetting;
extern const Setting<int> kBusyNoteWaitSetting;
extern const Setting<std::string> kWirelessServiceSetting;
extern const Setting<std::string> kRestoreJournalSetting;
// Read by the echo library itself; the program checks them so a bad one is reported.
extern const Setting<int> kPingTimeoutSetting;
extern const Setting<int> kFreeAddressTimeoutSetting;

// The line that reports a refused setting text, by the name it was given under.
std::string RefusedSettingLine(std::string_view name, std::string_view text,
                               std::string_view reason);

// Reads `setting` from the environment into `value` when the variable is set and not empty.
// A refused text leaves `value` as it was and adds one line, naming the variable, to `problems`.
template <class Value>
void ReadFromEnvironment(const Setting<Value>& setting, Value& value, std::string& problems);

}  // namespace showcast::app
