// The join flow: brings the PC and the chosen gateway onto one IP network, behind the main
// window's Next, Search and Refresh buttons. It runs on the main thread, waiting with the window
// disabled while BusyNote shows "Configuring ...".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "showcast/join/adapter_state.h"
#include "showcast/join/gateway_list.h"
#include "showcast/join/join_ports.h"

namespace showcast::join {

inline constexpr const char* kDhcpFailureText =
    "Cannot obtain IP address from DHCP server!\nPlease specify the IP address manually.";
inline constexpr const char* kAtmelSurveySsid = "ATMELADHOC";

// What start-up found about the PC's addresses, and what the flow changed about them; the exit
// sequence reads it to put things back.
struct PcNetwork {
  bool onWin98 = false;  // Windows 95, 98 or ME
  bool onWinXP = false;
  // Start-up stopped the wireless configuration service; leaving starts it again.
  bool zeroConfigWasRunning = false;
  // Start-up released the addresses, as it does on a PC without a card; leaving renews them.
  bool addressesReleased = false;
  bool dhcpInUse = false;
  // The flow made the adapter's DHCP address static; the exit sequence turns DHCP back on.
  bool dhcpTurnedOff = false;
};

struct JoinSettings {
  // The gateway's address as it leaves the factory.
  std::string factoryAddress = "192.168.1.253";
};

struct JoinPorts {
  JoinWindow& window;
  CardPort* card;  // null when no card library is bound
  NetworkPort& network;
  SearchPort& search;
};

// Whether an address text from GetLocalNetStatus means "no address".
bool IsNoAddress(const std::string& address);
// The wireless adapter's address and mask, the adapter named by its MAC bytes on Windows 98 and
// ME and by its service name otherwise.
NetStatus ReadAdapterAddress(NetworkPort& network, const AdapterState& adapter, bool onWin98);
// Starts "ipconfig /renew" or "/release", the "_all" forms on Windows 98 and ME.
void StartAddressCommand(NetworkPort& network, bool onWin98, bool renew);

class JoinFlow {
 public:
  JoinFlow(JoinPorts ports, AdapterState& adapter, PcNetwork& pc, JoinSettings settings);

  // "Next" and "Search": the Search step on the Welcome and not-found screens, the Join step on
  // the gateway-selection screen, nothing on the presentation options screen.
  void OnNext();
  // "Refresh": looks for the gateway again from the presentation options screen.
  void OnRefresh();
  // The user picked another row of the gateway list.
  void OnSelectionChange() { list_.OnSelectionChange(); }

  const GatewaySelection& selection() const { return selection_; }
  GatewaySelection& selection() { return selection_; }
  const SurveyMatchList& matches() const { return matches_; }
  GatewayList& list() { return list_; }

  void SearchStep();
  void JoinStep();

  // Whether a join put the card onto a gateway's network, so that Send can go back there.
  bool HasJoinRecord() const { return joinRecord_.ssidLength != 0; }
  // Send's way back to the gateway once the PC has left its network: the card goes onto it with
  // the last join's record, the gateway is handed the PC's settings again where the join did so,
  // and a search follows, whose table says whether the gateway was found.
  void Rejoin();

 private:
  // Ways a step can stop before its end.
  enum class Stopped { kNo, kProgramEnds };

  void Wait(int waitMs) { ports_.window.WaitPumping(waitMs); }
  bool WaitForLink(int pauseLimit);
  void Apply(cardlib::NetworkRecord& record);
  NetStatus ReadAdapterAddress() {
    return join::ReadAdapterAddress(ports_.network, adapter_, pc_.onWin98);
  }
  void RenewOrRelease(bool renew) { StartAddressCommand(ports_.network, pc_.onWin98, renew); }
  Stopped WaitForDhcpAddress(bool renewFirst);
  void FindFreeAddress(bool pauseAfterRead);
  void Search(int runs);
  void SurveyForGateways();
  Stopped PrepareAddressForTrip();
  void ShowSelection();
  void ShowOutcome();
  std::int32_t ChannelAndModeCode() const;

  JoinPorts ports_;
  AdapterState& adapter_;
  PcNetwork& pc_;
  JoinSettings settings_;
  SurveyMatchList matches_;
  GatewaySelection selection_;
  GatewayList list_;
  bool savedSettingsRead_ = false;
  // The network record of the last join, empty until one ran.
  cardlib::NetworkRecord joinRecord_{};
};

}  // namespace showcast::join
