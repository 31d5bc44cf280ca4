#include "showcast/join/leave_sequence.h"

#include "platform/mac_text.h"

namespace showcast::join {
namespace {

constexpr int kReleaseReads = 31;
constexpr int kSetConfigCalls = 3;
constexpr int kSetConfigPauseMs = 200;
constexpr int kRenewPauseMs = 500;

}  // namespace

LeaveSequence::LeaveSequence(JoinPorts ports, LeavePorts& leave, const AdapterState& adapter,
                             const PcNetwork& pc, const GatewaySelection& selection)
    : ports_(ports), leave_(leave), adapter_(adapter), pc_(pc), selection_(selection) {}

bool LeaveSequence::CardOnGatewayNetwork() {
  if (!adapter_.adapterPresent || ports_.card == nullptr) return false;
  cardlib::NetworkRecord current{};
  ports_.card->GetInfo(current);
  return HasGatewayModelWord(current.ssid);
}

void LeaveSequence::ReleaseOnGatewayNetwork() {
  StartAddressCommand(ports_.network, pc_.onWin98, false);
  for (int read = 0; read < kReleaseReads; ++read) {
    if (IsNoAddress(ReadAdapterAddress().address)) break;
    Wait(1000);
  }
}

void LeaveSequence::RestoreCard() {
  CardPort& card = *ports_.card;
  cardlib::WepRecord wep = adapter_.savedWepInfo;
  if (wep.wepMode != 0) card.SetWepConfig(wep);
  // Windows XP's own service puts the card back on its networks once it runs again; on an XP
  // PC whose service was not running nothing else would, so the saved settings go back as on
  // the other families.
  if (pc_.onWinXP && pc_.zeroConfigWasRunning) return;
  cardlib::NetworkRecord saved = adapter_.savedInfo;
  for (int call = 1; card.SetConfig(saved) == 0 && call < kSetConfigCalls; ++call) {
    Wait(kSetConfigPauseMs);
  }
}

std::string LeaveSequence::PutBackStartConnection() {
  const std::optional<StartConnection>& start = adapter_.startConnection;
  WirelessDevice device = DeviceOf(adapter_);
  if (device.interface.empty() && start) device.interface = start->interface;
  const std::string why = ports_.connections->PutBack(start, device);
  return why.empty() ? why : PutBackFailure(start, device, why);
}

std::string LeaveSequence::Run() {
  if (ran_) return {};
  ran_ = true;
  leave_.SendLeavingNotice();
  leave_.RestoreDisplayMode();
  const bool onGatewayNetwork = CardOnGatewayNetwork();
  leave_.HideMainWindow();

  const bool highSpeed = ports_.window.HighSpeedMode() == 1;
  const bool cardBound = adapter_.adapterPresent && ports_.card != nullptr;
  const bool cardMoved = cardBound && selection_.chosenChannel != -1;
  if (onGatewayNetwork && highSpeed && pc_.dhcpInUse) ReleaseOnGatewayNetwork();
  if (highSpeed && cardMoved) RestoreCard();
  // Start-up stops the service whether or not a card was found; whatever it stopped starts again.
  if (pc_.zeroConfigWasRunning) leave_.StartWirelessService();
  // Without a card, start-up may have released the PC's addresses; they are renewed too.
  if (cardBound ? highSpeed && pc_.dhcpInUse : pc_.addressesReleased) {
    StartAddressCommand(ports_.network, pc_.onWin98, true);
    Wait(kRenewPauseMs);
  }
  // The service started again may have changed the card's WEP; the saved one goes back last.
  if (pc_.onWinXP && highSpeed && cardMoved) {
    cardlib::WepRecord wep = adapter_.savedWepInfo;
    if (wep.wepMode != 0) ports_.card->SetWepConfig(wep);
  }
  if (cardBound) ports_.card->CloseAdapter();
  if (pc_.dhcpTurnedOff) ports_.network.RestoreDhcp(platform::MacText(adapter_.macRecord.mac));
  // Whatever the card library made of the saved settings, the device runs the user's connection
  // again, and the join's volatile one goes with its deactivation.
  const bool mayHaveMoved = selection_.chosenChannel != -1;
  if (ports_.connections == nullptr || !mayHaveMoved) return {};
  return PutBackStartConnection();
}

}  // namespace showcast::join
