#include "showcast/startup/startup.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "ipsetup/nic_records.h"
#include "showcast/join/connection_port.h"
#include "showcast/startup/network_cards.h"

namespace showcast::app {
namespace {

constexpr const char* kManyCards =
    "The existence of more than one network card will perhaps lead to no connection.\n\n"
    "Suggestion: Disable other network cards and Reboot the computer.";
constexpr std::string_view kDialUpAdapter = "PPP Adapter";
constexpr std::size_t kComputerNameLimit = 32;

bool SameMac(const ipsetup::NicInfoRecord& record, const cardlib::MacRecord& mac) {
  return std::memcmp(record.mac, mac.mac, sizeof record.mac) == 0;
}

// Counts the network cards and finds whether the wireless adapter takes its address from DHCP.
void CheckNetworkCards(View& view, StartupState& state) {
  const std::vector<ipsetup::NicInfoRecord> records = ReadNetworkCards();
  if (records.empty()) return;
  const cardlib::MacRecord& mac = state.adapter.macRecord;
  int cards = 0;
  if (records.size() == 1) {
    state.dhcpInUse = records[0].dhcpEnabled.Get() != 0;
  } else if (state.onWin98 || state.onWinMe) {
    for (const auto& record : records) {
      if (ipsetup::FieldText(record.description).find(kDialUpAdapter) != std::string_view::npos) {
        continue;
      }
      ++cards;
      if (SameMac(record, mac) && record.dhcpEnabled.Get() != 0) state.dhcpInUse = true;
    }
  } else if (!records.empty()) {
    cards = static_cast<int>(records.size());
    for (const auto& record : records) {
      if (SameMac(record, mac)) {
        state.dhcpInUse = record.dhcpEnabled.Get() != 0;
        break;
      }
    }
  }
  state.networkCardCount = cards;
  if (cards > 1) view.ShowMessage(kManyCards, "Caution", MessageIcon::kInformation);
}

void CheckDhcpOnMe(StartupState& state) {
  state.onWin98 = true;
  const std::string key =
      "Net\\" + std::string(ipsetup::FieldText(state.adapter.descriptor.serviceName));
  std::uint32_t dhcp = state.dhcpInUse ? 1 : 0;
  if (NIC_GetDHCPStatusforMe(key.c_str(), &dhcp) == 1) state.dhcpInUse = dhcp != 0;
}

void ChooseFirstScreen(MainWindow& window, StartupPorts& ports, const StartupSettings& settings,
                       StartupState& state) {
  bool found = false;
  if (ports.PingAnswers(settings.factoryAddress)) {
    ports.DrainDiscovery();
    found = ports.SearchGateways(settings.searchRuns) > 0;
  }
  if (found) {
    window.ShowScreen(Screen::kPresentationOptions);
    return;
  }
  if (state.adapter.adapterPresent) return;  // the Welcome screen the buttons were armed with
  window.ShowScreen(Screen::kNetworkInstructions);
  ports.ReleaseAddresses(state.onWin98 || state.onWinMe);
  state.addressesReleased = true;
  ports.WaitPumping(settings.releaseWaitMs);
}

// Waits a bounded time for BusyNote's window; without it the program runs on and simply skips
// showing and hiding it.
void FindBusyNote(StartupPorts& ports, BusyNoteLink& busyNote, const StartupSettings& settings,
                  StartupState& state) {
  ports.StartBusyNote();
  for (int waitedMs = 0; waitedMs <= settings.busyNoteWaitMs; waitedMs += settings.busyNotePollMs) {
    if (busyNote.IsVisible()) {
      state.busyNoteFound = true;
      busyNote.Post(message::kBusyNoteShow, 0);
      return;
    }
    ports.WaitPumping(settings.busyNotePollMs);
  }
}

}  // namespace

StartupOutcome RunStartup(MainWindow& window, StartupPorts& ports, const StartupSettings& settings,
                          StartupState& state) {
  View& view = window.shell().view;
  BusyNoteLink& busyNote = window.shell().busyNote;
  state.windowsVersionCode = ports.WindowsVersionCode();
  state.onWin98 = state.windowsVersionCode == NIC_VERSION_WIN9X;
  state.onWinXP = state.windowsVersionCode == NIC_VERSION_WINXP;
  state.onWinMe = state.windowsVersionCode == NIC_VERSION_WINME;

  window.ArmButtons();
  if (auto fatal = ports.LoadCaptureLibrary()) return {fatal};
  if (auto fatal = ports.ProbeAdapter(state.windowsVersionCode, state.adapter)) return {fatal};
  if (const auto& start = state.adapter.startConnection) {
    window.setLowSpeedRefusal(join::LowSpeedRefusal(*start));
  }

  ports.InitSocket();
  ports.PingInit();
  ChooseFirstScreen(window, ports, settings, state);

  if (state.onWinXP) {
    if (auto wasRunning = ports.StopWirelessServiceIfRunning()) {
      state.zeroConfigWasRunning = *wasRunning;
    }
    if (state.adapter.adapterPresent && ports.ReadWepMode() != 0) window.setXpWepActive(true);
  }
  CheckNetworkCards(view, state);
  if (state.onWinMe) CheckDhcpOnMe(state);

  state.computerName = ports.ComputerName().substr(0, kComputerNameLimit);
  window.AddTrayIcon();
  window.SetStatus(kStartStatus);
  window.options().displayModeIndex = DisplayModeIndexForWidth(ports.DisplayWidth());
  ports.InstallHooks();
  window.StartBlinking();
  if (state.onWin98) state.imageComponent = ports.CreateImageComponent();
  FindBusyNote(ports, busyNote, settings, state);
  state.atomAdded = ports.AddGlobalAtom();
  if (state.atomAdded) view.RedrawWindow();
  return {};
}

}  // namespace showcast::app
