#include "showcast/startup/adapter_probe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace showcast::app {
namespace {

// PRISM firmware before 8.12.3 (with a zero leading word) misbehaves with this program.
bool PrismFirmwareIsOld(const cardlib::VersionRecord& version) {
  if (version.firmware[0].Get() != 0) return false;
  const std::array<std::uint64_t, 3> firmware{version.firmware[1].Get(), version.firmware[2].Get(),
                                              version.firmware[3].Get()};
  constexpr std::array<std::uint64_t, 3> kFirstGood{8, 12, 3};
  return firmware < kFirstGood;
}

// Atmel drivers that report a zero major number are the old ones.
bool AtmelDriverIsOld(const cardlib::VersionRecord& version) {
  return version.driver[0] == 0;
}

// Windows XP's own wireless service serves every card the PRISM library does not.
std::optional<std::string> ChooseXpLibrary(AdapterLibrary& library, AdapterState& state) {
  if (auto fatal = library.Load(kWzcCardFile)) return fatal;
  if (library.OpenAdapter(state.descriptor) != 0 && library.GetInfo(state.probeInfo) != 0) {
    state.adapterKind = kPrismOrXpAdapter;
    state.wepUnreported = true;
  }
  return std::nullopt;
}

// Before XP, each card maker's library serves its own cards: Atmel first, then ORiNOCO.
std::optional<std::string> ChooseVendorLibrary(AdapterLibrary& library, const ProbeHost& host,
                                               AdapterState& state) {
  if (auto fatal = library.Load(kKestrelCardFile)) return fatal;
  if (library.OpenAdapter(state.descriptor) != 0) {
    cardlib::VersionRecord version{};
    if (library.GetVersionInfo(version) != 0 && AtmelDriverIsOld(version)) {
      host.showCaution(kDriverAdviceText);
    }
    if (library.GetInfo(state.probeInfo) != 0) {
      state.adapterKind = kAtmelAdapter;
      return std::nullopt;
    }
  }
  if (auto fatal = library.Load(kOrinocoCardFile)) return fatal;
  if (library.OpenAdapter(state.descriptor) != 0 && library.GetInfo(state.probeInfo) != 0) {
    state.adapterKind = kOrinocoAdapter;
  }
  return std::nullopt;
}

// Leaves the library whose card answered loaded and sets the adapter kind; kNoAdapter when none
// did. A PRISM card that opens but cannot be read ends the search: no other library would serve
// it.
std::optional<std::string> ChooseLibrary(std::int32_t windowsVersionCode, AdapterLibrary& library,
                                         const ProbeHost& host, AdapterState& state) {
  state.adapterKind = kNoAdapter;
  state.wepUnreported = false;
  if (auto fatal = library.Load(kPrismCardFile)) return fatal;
  if (library.OpenAdapter(state.descriptor) != 0) {
    cardlib::VersionRecord version{};
    if (library.GetVersionInfo(version) != 0 && PrismFirmwareIsOld(version)) {
      host.showCaution(kDriverAdviceText);
    }
    if (library.GetInfo(state.probeInfo) != 0) state.adapterKind = kPrismOrXpAdapter;
    return std::nullopt;
  }
  if (windowsVersionCode == kWindowsXp) return ChooseXpLibrary(library, state);
  return ChooseVendorLibrary(library, host, state);
}

// Reads the current link until it is connected, giving the card time to associate; whether it
// connected. An unreadable link counts as not connected.
bool WaitForLink(AdapterLibrary& library, const ProbeHost& host, AdapterState& state) {
  for (int read = 1;; ++read) {
    if (library.GetInfo(state.currentInfo) != 0 &&
        state.currentInfo.linkState == cardlib::kLinkConnected) {
      return true;
    }
    if (read == kLinkPollReads) return false;
    host.waitPumping(kLinkPollWaitMs);
  }
}

// Low-speed presenting needs an infrastructure network that reaches a gateway; anything else
// leaves High-Speed Mode as the only choice.
void RestrictPresentingMode(bool connected, const cardlib::NetworkRecord& current,
                            const ProbeHost& host) {
  const bool adHoc = current.infrastructure == 0;
  if (connected) {
    if (adHoc) {
      host.forceHighSpeedMode();
    } else if (std::memcmp(current.ssid, "KRV20", 5) == 0) {
      host.showCaution(kDirectGatewayText);
      host.forceHighSpeedMode();
    }
    return;
  }
  if (!adHoc) host.showCaution(kNetworkNotReadyText);
  host.forceHighSpeedMode();
}

// The one card whose `field` holds `wanted`; null when none or several do, or `wanted` is empty.
template <std::size_t N>
const ipsetup::NicInfoRecord* OnlyCardWith(std::span<const ipsetup::NicInfoRecord> cards,
                                           char (ipsetup::NicInfoRecord::*field)[N],
                                           std::string_view wanted) {
  if (wanted.empty()) return nullptr;
  const ipsetup::NicInfoRecord* found = nullptr;
  for (const auto& card : cards) {
    if (ipsetup::FieldText(card.*field) != wanted) continue;
    if (found != nullptr) return nullptr;
    found = &card;
  }
  return found;
}

bool IsZero(std::span<const std::uint8_t> mac) {
  return std::all_of(mac.begin(), mac.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The card's MAC from its library, or, where the library cannot tell it, from the network card
// list; the record stays zero when neither knows it.
void ReadMac(AdapterLibrary& library, const ProbeHost& host, AdapterState& state) {
  if (library.GetMacInfo(state.macRecord) != 0 && !IsZero(state.macRecord.mac)) return;
  const std::vector<ipsetup::NicInfoRecord> cards = host.networkCards();
  if (const auto mac = MacOfDescribedAdapter(state.descriptor, cards)) {
    std::copy(mac->begin(), mac->end(), state.macRecord.mac);
  }
}

}  // namespace

std::optional<std::array<std::uint8_t, cardlib::kMacSize>> MacOfDescribedAdapter(
    const cardlib::AdapterDescriptor& descriptor, std::span<const ipsetup::NicInfoRecord> cards) {
  const ipsetup::NicInfoRecord* card = OnlyCardWith(cards, &ipsetup::NicInfoRecord::name,
                                                    ipsetup::FieldText(descriptor.serviceName));
  if (card == nullptr) {
    card = OnlyCardWith(cards, &ipsetup::NicInfoRecord::description,
                        ipsetup::FieldText(descriptor.description));
  }
  if (card == nullptr || IsZero(card->mac)) return std::nullopt;
  std::array<std::uint8_t, cardlib::kMacSize> mac{};
  std::copy(std::begin(card->mac), std::end(card->mac), mac.begin());
  return mac;
}

std::optional<std::string> ProbeAdapter(std::int32_t windowsVersionCode, AdapterLibrary& library,
                                        const ProbeHost& host, AdapterState& state) {
  state.adapterPresent = false;
  if (auto fatal = ChooseLibrary(windowsVersionCode, library, host, state)) {
    state.adapterKind = kNoAdapter;
    return fatal;
  }
  if (state.adapterKind == kNoAdapter) {
    library.Unload();
    return std::nullopt;
  }
  state.adapterPresent = true;

  const bool connected = WaitForLink(library, host, state);
  RestrictPresentingMode(connected, state.currentInfo, host);

  library.GetInfo(state.savedInfo);
  library.GetWepInfo(state.savedWepInfo);
  library.LookUpRemainingEntries(state.adapterKind == kOrinocoAdapter);
  ReadMac(library, host, state);

  if (state.adapterKind == kOrinocoAdapter) {
    cardlib::WepRecord wep{};
    if (library.GetWepInfo(wep) != 0 && wep.wepMode != 0) {
      host.showCaution(kEncryptedNotReadyText);
      host.forceHighSpeedMode();
    }
  }
  return std::nullopt;
}

}  // namespace showcast::app
