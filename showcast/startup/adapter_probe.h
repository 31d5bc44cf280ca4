// Start-up's look at the wireless adapter: which card library serves the PC's card, whether the
// card is on a network yet, and the settings to put back when the program ends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cardlib/wlan_records.h"
#include "ipsetup/nic_records.h"
#include "showcast/join/adapter_state.h"
#include "showcast/startup/adapter_library.h"

namespace showcast::app {

// Windows version codes the probe is given.
inline constexpr std::int32_t kWindows9x = 1;
inline constexpr std::int32_t kWindows2000 = 2;
inline constexpr std::int32_t kWindowsXp = 3;
inline constexpr std::int32_t kWindowsMe = 4;

using join::AdapterState;
using join::kAtmelAdapter;
using join::kNoAdapter;
using join::kOrinocoAdapter;
using join::kPrismOrXpAdapter;

// What the probe needs of the program around it; every member must be set.
struct ProbeHost {
  // Shows `text` in a message box captioned "Caution" with the information icon and OK.
  std::function<void(const std::string& text)> showCaution;
  // Puts the program into High-Speed Mode, the only mode a gateway reached directly supports.
  std::function<void()> forceHighSpeedMode;
  // Waits `waitMs` while the program's window messages keep flowing.
  std::function<void(int waitMs)> waitPumping;
  // The PC's network cards as the IP configuration library lists them; empty when it cannot.
  std::function<std::vector<ipsetup::NicInfoRecord>()> networkCards;
};

inline constexpr const char* kDriverAdviceText =
    "For compatibility, please download the latest driver\nfrom your wireless card maker's web "
    "site.";
inline constexpr const char* kDirectGatewayText =
    "You are now connected to the KRV20 directly,\nonly High-Speed Mode will be supported.";
inline constexpr const char* kNetworkNotReadyText =
    "Your current network status is not ready.\nOnly High-Speed Mode is supported.";
inline constexpr const char* kEncryptedNotReadyText =
    "Your current network status is not ready.\nYou can only present in High-Speed Mode.";

// How long the probe waits between reads of a link that is not connected yet, and how many reads
// it makes before giving up on it.
inline constexpr int kLinkPollWaitMs = 200;
inline constexpr int kLinkPollReads = 5;

// The MAC address of the network card that is the adapter `descriptor` describes, for a card
// library that cannot tell it: the one card named by the adapter's service name (the adapter's
// name on the NT family and on Linux), else the one card with the adapter's description (on
// Windows 95/98/ME the list names cards by their description). Nothing when no card, or more
// than one, fits: the address commands must reach that adapter and no other.
std::optional<std::array<std::uint8_t, cardlib::kMacSize>> MacOfDescribedAdapter(
    const cardlib::AdapterDescriptor& descriptor, std::span<const ipsetup::NicInfoRecord> cards);

// Chooses, loads and probes the card library for Windows version `windowsVersionCode`, filling
// `state`. Returns the fatal "Load library <file> fail ! " text when a library file cannot be
// loaded (the caller then ends the program), else nothing. `library` stays loaded with its
// entries bound when an adapter was found, and is unloaded otherwise. A library without the MAC
// entry leaves the MAC to MacOfDescribedAdapter over the host's network cards.
std::optional<std::string> ProbeAdapter(std::int32_t windowsVersionCode, AdapterLibrary& library,
                                        const ProbeHost& host, AdapterState& state);

}  // namespace showcast::app
