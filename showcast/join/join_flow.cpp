#include "showcast/join/join_flow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/mac_text.h"

namespace showcast::join {
namespace {

constexpr int kLinkPollMs = 200;
constexpr int kSetConfigCalls = 3;
constexpr int kSetConfigPauseMs = 1000;
constexpr std::uint8_t kApplyLinkState = 11;
constexpr std::uint8_t kAutomaticTxRate = 4;
constexpr int kDhcpReads = 30;
constexpr int kRenewEveryWaits = 10;
constexpr int kReleaseReads = 30;
constexpr int kFactoryPingsWithoutAdapter = 30;
constexpr int kOwnAddressReads = 5;
constexpr int kOwnAddressPings = 10;
constexpr int kNewAddressWaits = 10;
constexpr int kRejoinEveryWaits = 5;
constexpr int kReturnPings = 5;
constexpr int kRefreshPings = 3;
constexpr std::size_t kPasswordLimit = 13;
// A WEP mode that tells a library that only switches WEP to switch it on; which key length it
// names does not matter to such a library.
constexpr std::uint8_t kWepSwitchedOn = 1;

std::string SsidOf(const cardlib::NetworkRecord& record) {
  const std::size_t length = std::min<std::size_t>(record.ssidLength, cardlib::kSsidSize);
  const auto* bytes = reinterpret_cast<const char*>(record.ssid);
  return std::string(bytes, strnlen(bytes, length));
}

void PutSsid(cardlib::NetworkRecord& record, const std::string& ssid) {
  std::memset(record.ssid, 0, sizeof record.ssid);
  const std::size_t length = std::min(ssid.size(), cardlib::kSsidSize);
  std::memcpy(record.ssid, ssid.data(), length);
  record.ssidLength = static_cast<std::uint8_t>(length);
}

}  // namespace

bool IsNoAddress(const std::string& address) {
  return address.compare(0, 7, "0.0.0.0") == 0;
}

NetStatus ReadAdapterAddress(NetworkPort& network, const AdapterState& adapter, bool onWin98) {
  if (onWin98) {
    return network.GetLocalNetStatus(std::span<const std::uint8_t>(adapter.macRecord.mac));
  }
  const char* name = adapter.descriptor.serviceName;
  const std::size_t length = strnlen(name, sizeof adapter.descriptor.serviceName);
  return network.GetLocalNetStatus(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name), length));
}

void StartAddressCommand(NetworkPort& network, bool onWin98, bool renew) {
  if (onWin98) {
    network.RunAddressCommand(renew ? AddressCommand::kRenewAll : AddressCommand::kReleaseAll);
  } else {
    network.RunAddressCommand(renew ? AddressCommand::kRenew : AddressCommand::kRelease);
  }
}

JoinFlow::JoinFlow(JoinPorts ports, AdapterState& adapter, PcNetwork& pc, JoinSettings settings)
    : ports_(ports),
      adapter_(adapter),
      pc_(pc),
      settings_(std::move(settings)),
      list_(ports.window, ports.search.Table(), matches_, selection_) {}

void JoinFlow::OnNext() {
  switch (ports_.window.WizardState()) {
    case 0:
    case 3:
      SearchStep();
      break;
    case 1:
      JoinStep();
      break;
    default:
      break;
  }
}

bool JoinFlow::WaitForLink(int pauseLimit) {
  cardlib::NetworkRecord& current = adapter_.currentInfo;
  ports_.card->GetInfo(current);
  for (int pause = 1; current.linkState != cardlib::kLinkConnected; ++pause) {
    Wait(kLinkPollMs);
    if (pause >= pauseLimit) break;
    ports_.card->GetInfo(current);
  }
  return current.linkState == cardlib::kLinkConnected;
}

void JoinFlow::Apply(cardlib::NetworkRecord& record) {
  for (int call = 1; ports_.card->SetConfig(record) == 0 && call < kSetConfigCalls; ++call) {
    Wait(kSetConfigPauseMs);
  }
  Wait(kSetConfigPauseMs);
}

JoinFlow::Stopped JoinFlow::WaitForDhcpAddress(bool renewFirst) {
  if (renewFirst) RenewOrRelease(true);
  for (int read = 1; read <= kDhcpReads; ++read) {
    if (!IsNoAddress(ReadAdapterAddress().address)) return Stopped::kNo;
    Wait(1000);
    if (read % kRenewEveryWaits == 0) RenewOrRelease(true);
  }
  ports_.window.FailAndExit(kDhcpFailureText);
  return Stopped::kProgramEnds;
}

void JoinFlow::FindFreeAddress(bool pauseAfterRead) {
  ports_.network.InitSocket();
  ports_.network.PingInit();
  const NetStatus own = ReadAdapterAddress();
  if (pauseAfterRead) Wait(1500);
  selection_.assignedGatewayAddress.fill('\0');
  ports_.network.GetFreeIPAddress(own.address, selection_.assignedGatewayAddress, 2);
  selection_.assignedGatewayAddress[15] = '\0';
  selection_.assignedGatewayAddress[31] = '\0';
}

void JoinFlow::Search(int runs) {
  // The window's side of each search run: the list is emptied and hidden until a fill.
  ports_.window.ClearGatewayList();
  ports_.window.SetStatus("No KRV available");
  ports_.window.SetStatus("Searching ...");
  ports_.search.SearchGateways(runs);
}

void JoinFlow::SurveyForGateways() {
  CardPort& card = *ports_.card;
  const auto waitPumping = [this](int waitMs) { Wait(waitMs); };
  if (adapter_.adapterKind != kAtmelAdapter) {
    FilterSiteSurvey(&card, waitPumping, kSurveyModeJoin, matches_, selection_);
    return;
  }
  // An Atmel card surveys only from an ad hoc network of its own; its settings come back after.
  cardlib::NetworkRecord before{};
  card.GetInfo(before);
  adapter_.currentInfo = before;
  PutSsid(adapter_.currentInfo, kAtmelSurveySsid);
  adapter_.currentInfo.infrastructure = 0;
  card.SetConfig(adapter_.currentInfo);
  WaitForLink(50);
  FilterSiteSurvey(&card, waitPumping, kSurveyModeJoin, matches_, selection_);
  card.SetConfig(before);
  WaitForLink(50);
}

JoinFlow::Stopped JoinFlow::PrepareAddressForTrip() {
  if (pc_.dhcpInUse) {
    NetStatus own = ReadAdapterAddress();
    if (IsNoAddress(own.address)) {
      if (WaitForDhcpAddress(true) == Stopped::kProgramEnds) return Stopped::kProgramEnds;
      own = ReadAdapterAddress();
    }
    if (!pc_.onWin98) {
      // A failing configuration manager leaves DHCP on, but the flags change all the same, as
      // the exit sequence then finds nothing to undo that would hurt.
      ports_.network.MakeAddressStatic(platform::MacText(adapter_.macRecord.mac), own.address,
                                       own.mask);
      pc_.dhcpInUse = false;
      pc_.dhcpTurnedOff = true;
    }
  }
  FindFreeAddress(pc_.onWin98);
  return Stopped::kNo;
}

void JoinFlow::ShowSelection() {
  const bool fromPresentationOptions = ports_.window.RefreshVisible();
  bool passwordNeeded = true;
  if (!list_.HoldsSurveyRows()) {
    const auto rows = ports_.search.Table().Rows();
    const std::size_t current = ports_.search.Table().CurrentIndex();
    passwordNeeded = current < rows.size() && rows[current].RequiresPassword();
  }
  ports_.window.ShowGatewaySelection(passwordNeeded);
  if (fromPresentationOptions) ports_.window.HideLamps();
}

void JoinFlow::SearchStep() {
  JoinWindow& window = ports_.window;
  NetworkPort& network = ports_.network;
  window.BusyStart();
  if (window.WizardState() == 0) window.LockHighSpeedChoice();

  int runs = 0;
  if (network.StartPing(settings_.factoryAddress)) {
    runs = 10;
  } else if (adapter_.adapterPresent) {
    runs = 3;
  } else {
    RenewOrRelease(true);
    Wait(1000);
    bool answered = false;
    for (int ping = 0; ping < kFactoryPingsWithoutAdapter && !answered; ++ping) {
      answered = network.StartPing(settings_.factoryAddress);
    }
    runs = answered ? 10 : 1;
  }
  ports_.search.DrainDiscoverySocket();
  Search(runs);

  GatewayTable& table = ports_.search.Table();
  if (table.Count() > 0) {
    selection_.listFromDiscovery = true;
    if (adapter_.adapterPresent) {
      ports_.card->GetInfo(adapter_.currentInfo);
      list_.FillFromTable(TableText::kWithAdapter, SsidOf(adapter_.currentInfo));
      ShowSelection();
    } else {
      list_.FillFromTable(TableText::kWithoutAdapter);
      window.ShowPresentationOptions();
    }
  } else if (!adapter_.adapterPresent) {
    selection_.listFromDiscovery = false;
    window.ShowGatewayNotFound();
  } else {
    selection_.listFromDiscovery = false;
    SurveyForGateways();
    if (matches_.count == 0) {
      window.ShowGatewayNotFound();
    } else {
      list_.FillFromSurvey();
      if (window.HighSpeedMode() != 1 && PrepareAddressForTrip() == Stopped::kProgramEnds) {
        return;
      }
      ShowSelection();
    }
  }
  window.BusyEnd();
}

std::int32_t JoinFlow::ChannelAndModeCode() const {
  const std::int32_t mode =
      ports_.window.HighSpeedMode() == 1 ? 1 : 1 + adapter_.probeInfo.infrastructure;
  return selection_.chosenChannel * 4 + mode;
}

void JoinFlow::ShowOutcome() {
  if (ports_.search.Table().Count() == 0) {
    ports_.window.ShowGatewayNotFound();
  } else {
    ports_.window.ShowPresentationOptions();
    ports_.window.SetWizardState(1);
  }
  ports_.window.BusyEnd();
}

void JoinFlow::JoinStep() {
  JoinWindow& window = ports_.window;
  NetworkPort& network = ports_.network;
  GatewayTable& table = ports_.search.Table();
  window.BusyStart();
  window.HideLamps();
  if (selection_.listFromDiscovery || ports_.card == nullptr) {
    // The gateway answered discovery on the PC's network: there is nothing to join.
    ShowOutcome();
    return;
  }
  CardPort& card = *ports_.card;
  bool highSpeed = window.HighSpeedMode() == 1;

  if (highSpeed && pc_.dhcpInUse && WaitForLink(5) && !IsNoAddress(ReadAdapterAddress().address)) {
    RenewOrRelease(false);
    for (int read = 1; !IsNoAddress(ReadAdapterAddress().address) && read < kReleaseReads; ++read) {
      Wait(1000);
    }
  }

  std::string password = window.PasswordText().substr(0, kPasswordLimit);
  cardlib::WepRecord wep{};
  card.GetWepInfo(wep);
  cardlib::NetworkRecord& probe = adapter_.probeInfo;
  card.GetInfo(probe);
  if (probe.ssidLength < cardlib::kSsidSize) probe.ssid[probe.ssidLength] = 0;
  probe.txRate = kAutomaticTxRate;

  const std::size_t row = std::min(table.CurrentIndex(), kSurveyCapacity - 1);
  const SurveyMatchList::Row& chosen = matches_.rows[row];
  bool alreadyOnGatewayNetwork = false;
  if (!highSpeed) {
    const std::size_t length = std::min<std::size_t>(probe.ssidLength, cardlib::kSsidSize);
    if (std::memcmp(chosen.ssidText.data(), probe.ssid, length) == 0) {
      window.SetHighSpeedModeOn();
      highSpeed = true;
      alreadyOnGatewayNetwork = true;
    }
  }
  if (highSpeed && !savedSettingsRead_) card.GetWepInfo(adapter_.savedWepInfo);
  if (highSpeed && adapter_.wepUnreported) {
    // The library's report says nothing of the card. The gateway's network is open, so the
    // card's WEP goes off whatever it is; whether it was on, and so goes back on when the PC
    // leaves, the survey heard from the network the card was on.
    wep.wepMode = kWepSwitchedOn;
    if (!savedSettingsRead_) {
      adapter_.savedWepInfo.wepMode = matches_.ownNetworkPrivate ? kWepSwitchedOn : 0;
    }
  }

  std::vector<std::uint8_t> key;
  const std::uint8_t wepMode = wep.wepMode;
  if (wep.wepMode != 0) {
    wep.wepMode = 0;
    card.SetWepConfig(wep);
  }
  if (!highSpeed) {
    wep.wepMode = wepMode;
    const std::size_t slot = wep.keyIndex <= 2 ? wep.keyIndex : 3;
    const std::size_t length = wepMode == 1 ? 5 : wepMode == 2 ? 13 : 0;
    key.assign(wep.keys[slot], wep.keys[slot] + length);
  }

  if (!savedSettingsRead_) {
    card.GetInfo(adapter_.savedInfo);
    adapter_.savedInfo.txRate = kAutomaticTxRate;
    savedSettingsRead_ = true;
  }

  cardlib::NetworkRecord joinRecord = probe;
  PutSsid(joinRecord, chosen.ssidText.data());
  joinRecord.infrastructure = 1;
  joinRecord.linkState = kApplyLinkState;
  joinRecord_ = joinRecord;
  Apply(joinRecord);
  WaitForLink(25);
  Wait(1000);

  if (highSpeed) {
    if (pc_.dhcpInUse) {
      if (pc_.onWin98) RenewOrRelease(true);
      if (WaitForDhcpAddress(false) == Stopped::kProgramEnds) return;
    } else {
      NetStatus own = ReadAdapterAddress();
      for (int read = 1; IsNoAddress(own.address) && read < kOwnAddressReads; ++read) {
        Wait(10);
        own = ReadAdapterAddress();
      }
      for (int ping = 1; !network.StartPing(own.address) && ping < kOwnAddressPings; ++ping) {
        Wait(500);
      }
    }
    if (!alreadyOnGatewayNetwork) FindFreeAddress(false);
  }

  // Where the flow goes after the settings call: 14 weighs the result, 15 finds the gateway,
  // 16 shows the outcome.
  enum class Next { kWeighResult, kFindGateway, kOutcome } next = Next::kWeighResult;
  std::int32_t result = 0;
  if (highSpeed && pc_.dhcpInUse) {
    next = Next::kFindGateway;
  } else {
    if (highSpeed && network.StartPing(settings_.factoryAddress)) {
      Search(5);
      list_.FillFromTable(TableText::kAfterJoin);
    }
    if (highSpeed && table.Count() > 0) {
      next = Next::kOutcome;
    } else {
      for (std::size_t i = 0; i < matches_.count; ++i) {
        if (matches_.MacOf(i).compare(0, 12, selection_.selectedGatewayMac, 0, 12) == 0) {
          table.SetCurrentIndex(i);
          break;
        }
      }
      network.InitSocket();
      const NetStatus own = ReadAdapterAddress();
      GatewaySettings call;
      call.gatewayMac = selection_.selectedGatewayMac;
      call.address = selection_.AssignedGatewayAddress();
      call.mask = own.mask;
      call.channelAndMode = ChannelAndModeCode();
      call.password = password;
      call.ssid = SsidOf(probe);
      call.wepKey = key;
      result = network.SetKRVInfo(call);
      network.TerminateSocket();

      const std::string assigned = selection_.AssignedGatewayAddress();
      if (highSpeed) {
        for (int waits = 0;;) {
          if (network.StartPing(assigned)) {
            result = 1;
            break;
          }
          if (waits == kNewAddressWaits) break;
          Wait(1000);
          ++waits;
          if (waits % kRejoinEveryWaits == 0) {
            card.GetInfo(adapter_.currentInfo);
            if (adapter_.currentInfo.linkState != cardlib::kLinkConnected) {
              joinRecord.linkState = kApplyLinkState;
              card.SetConfig(joinRecord);
            }
          }
        }
      } else {
        if (wep.wepMode != 0) {
          card.SetWepConfig(wep);
          Wait(500);
        }
        probe.linkState = kApplyLinkState;
        Apply(probe);
        WaitForLink(25);
        Wait(1000);
        if (result == 0) {
          next = Next::kOutcome;
          for (int ping = 1; ping <= kReturnPings; ++ping) {
            if (network.StartPing(assigned)) {
              next = Next::kFindGateway;
              break;
            }
            if (ping < kReturnPings) Wait(1000);
          }
        }
      }
    }
  }

  if (next == Next::kWeighResult) {
    if (result == -1) {
      window.RefuseJoinPassword();
      return;
    }
    next = result == 1 ? Next::kFindGateway : Next::kOutcome;
  }
  if (next == Next::kFindGateway && table.Count() == 0) {
    Search(5);
    list_.FillFromTable(TableText::kAfterJoin);
  }
  ShowOutcome();
}

void JoinFlow::Rejoin() {
  CardPort& card = *ports_.card;
  NetworkPort& network = ports_.network;
  const bool highSpeed = ports_.window.HighSpeedMode() == 1;
  const std::string password = ports_.window.PasswordText().substr(0, kPasswordLimit);
  network.InitSocket();
  const NetStatus own = ReadAdapterAddress();

  cardlib::WepRecord wep{};
  card.GetWepInfo(wep);
  const std::uint8_t wepMode = wep.wepMode;
  if (wepMode != 0) {
    wep.wepMode = 0;
    card.SetWepConfig(wep);
    wep.wepMode = wepMode;
  }
  const std::size_t slot = wep.keyIndex <= 2 ? wep.keyIndex : 3;
  const std::size_t keyLength = wepMode == 1 ? 5 : wepMode == 2 ? 13 : 0;
  const std::vector<std::uint8_t> key(wep.keys[slot], wep.keys[slot] + keyLength);

  joinRecord_.linkState = kApplyLinkState;
  Apply(joinRecord_);
  WaitForLink(25);
  Wait(1000);

  const std::string assigned = selection_.AssignedGatewayAddress();
  bool findGateway = true;
  if (highSpeed && pc_.dhcpInUse) {
    // The PC takes its address from the gateway's network: the gateway needs no settings.
    network.TerminateSocket();
  } else {
    GatewaySettings call;
    call.gatewayMac = selection_.selectedGatewayMac;
    call.address = assigned;
    call.mask = own.mask;
    call.channelAndMode = ChannelAndModeCode();
    call.password = password;
    call.ssid = SsidOf(adapter_.probeInfo);
    call.wepKey = key;
    const std::int32_t result = network.SetKRVInfo(call);
    network.TerminateSocket();
    if (!highSpeed) {
      adapter_.probeInfo.linkState = kApplyLinkState;
      if (wep.wepMode != 0) card.SetWepConfig(wep);
      Apply(adapter_.probeInfo);
      WaitForLink(25);
      Wait(1000);
    }
    if (result == 0) {
      findGateway = false;
      for (int waits = 0;; ++waits) {
        if (network.StartPing(assigned)) {
          findGateway = true;
          break;
        }
        if (waits == kNewAddressWaits) break;
        Wait(1000);
      }
    } else {
      findGateway = result == 1;
    }
  }
  if (!findGateway) return;
  for (int ping = 0; ping < 2; ++ping) {
    if (network.StartPing(assigned)) break;
  }
  Search(3);
}

void JoinFlow::OnRefresh() {
  JoinWindow& window = ports_.window;
  window.BusyStart();
  window.SuspendPresenting();
  int runs = 3;
  for (int ping = 0; ping < kRefreshPings; ++ping) {
    if (ports_.network.StartPing(selection_.gatewayAddress)) {
      runs = 10;
      break;
    }
  }
  ports_.search.DrainDiscoverySocket();
  Search(runs);
  if (ports_.search.Table().Count() == 0) {
    if (adapter_.adapterPresent && !selection_.listFromDiscovery) {
      window.SetWizardState(0);
      SearchStep();
      window.EndRefreshHover();
      window.RedrawWindow();
      return;
    }
    window.ShowGatewayNotFound();
  } else {
    window.ResumePresenting();
  }
  window.BusyEnd();
  window.EndRefreshHover();
}

}  // namespace showcast::join
