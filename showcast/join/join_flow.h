// The join flow: brings the PC and the chosen gateway onto one IP network, behind the main
// window's Next, Search and Refresh buttons. It runs on the main thread, waiting with the window
// disabled while BusyNote shows "Configuring ...".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "showcast/join/adapter_state.h"
#include "showcast/join/connection_port.h"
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
  // NetworkManager's side of the card's device; null where it runs no device of the program's.
  ConnectionPort* connections = nullptr;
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
  // The characters of the password field a gateway is given.
  static constexpr std::size_t kPasswordLimit = 13;
  // Ways a step can stop before its end.
  enum class Stopped { kNo, kProgramEnds, kRefused };
  // Where a join goes once the card has been to the gateway's network, or why it never left.
  enum class JoinEnd { kFindGateway, kShowOutcome, kPasswordRefused, kProgramEnds, kRefused };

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
  std::string Password() const { return ports_.window.PasswordText().substr(0, kPasswordLimit); }
  // Waits pauseMs between tries; whether `address` answered one of them.
  bool PingUntilAnswer(const std::string& address, int tries, int pauseMs);

  // Whether NetworkManager cannot make a change to the card's device now; the user was told why.
  bool ChangeRefused();
  // With High-Speed Mode off the gateway joins the PC's own network: a WEP network's key comes
  // from NetworkManager's secrets call, a WPA network it cannot join. False, with the user told
  // why, when the join cannot go on.
  bool ReadOwnNetworkKey();
  // The key the gateway is handed for the PC's own network.
  std::vector<std::uint8_t> OwnNetworkKey(const cardlib::WepRecord& wep) const;
  // The join proper, from the PC's own network to where the join goes on.
  JoinEnd JoinChosenGateway();
  // At high speed with DHCP: the PC gives up the address of its own network before it leaves.
  void ReleaseAddressBeforeJoin();
  // The card's WEP settings, and its network into the probe info, as the join starts.
  cardlib::WepRecord ReadCardBeforeJoin();
  // Whether the card counts as on the chosen gateway's network already: its network name begins
  // the gateway's (an empty name always does).
  bool CountsAsOnGatewayNetwork(const SurveyMatchList::Row& chosen) const;
  // The WEP settings leaving puts back, read once in a run; `wep` is what the join switches off.
  void SaveWepForLeaving(cardlib::WepRecord& wep);
  // The gateway's network is open: the card's WEP goes off; `wep` keeps its mode for home.
  void SwitchWepOff(cardlib::WepRecord& wep);
  // The network settings leaving puts back, read once in a run.
  void SaveSettingsForLeaving();
  // Builds the join record from the probe info, keeps it for Send's way back and applies it;
  // the record as applied.
  cardlib::NetworkRecord GoOntoGatewayNetwork(const SurveyMatchList::Row& chosen);
  // The record goes to the card marked to apply, and the link gets its time.
  void ApplyAndSettle(cardlib::NetworkRecord& record);
  // At high speed: the PC's address on the gateway's network, and the gateway's new address.
  Stopped SettleOnGatewayNetwork(bool alreadyOnGatewayNetwork);
  // At high speed the PC stays: the gateway is found at the factory address or handed settings.
  JoinEnd StayOnGatewayNetwork(const std::string& password, cardlib::NetworkRecord& joinRecord);
  // With High-Speed Mode off the PC only visits: it hands the gateway the settings of its own
  // network, with its WEP key, and goes back there.
  JoinEnd HandSettingsAndGoHome(const std::string& password, cardlib::WepRecord& wep);
  // The gateway table's current row becomes the survey row of the selected gateway's MAC.
  void SelectChosenGatewayRow();
  // SetKRVInfo with the selection, the probe info's network and `key`; the socket is then closed.
  std::int32_t HandGatewaySettings(const std::string& mask, const std::string& password,
                                   std::vector<std::uint8_t> key);
  // Pings the gateway's new address for ten seconds, re-applying `joinRecord` every five when
  // the card lost the link; whether it answered.
  bool AwaitGatewayAtNewAddress(cardlib::NetworkRecord& joinRecord);
  // Back to the PC's own network: WEP on again where it was, then the probe info applied.
  void GoHome(cardlib::WepRecord& wep, int wepPauseMs);
  JoinEnd WeighSettingsResult(std::int32_t result);
  // A search after the join, unless the table already holds the gateway.
  void FindGatewayAfterJoin();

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
  // The own network's WEP key from NetworkManager, read for a join with High-Speed Mode off and
  // kept in memory only for Send's way back.
  std::vector<std::uint8_t> ownWepKey_;
};

}  // namespace showcast::join
