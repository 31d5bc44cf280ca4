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
constexpr int kRejoinPings = 2;
// Turning WEP back on at home is given half a second before the card goes back to its network.
constexpr int kWepBackOnPauseMs = 500;
// A WEP mode that tells a library that only switches WEP to switch it on; which key length it
// names does not matter to such a library.
constexpr std::uint8_t kWepSwitchedOn = 1;

// The name ends at the record's length, the field size or the first zero, whichever comes first,
// so a length above kSsidSize cannot read past the field.
std::string SsidOf(const cardlib::NetworkRecord& record) {
  const std::size_t length = std::min<std::size_t>(record.ssidLength, cardlib::kSsidSize);
  const auto* bytes = reinterpret_cast<const char*>(record.ssid);
  return std::string(bytes, strnlen(bytes, length));
}

// The field is zeroed first so that no tail of a longer earlier name stays behind; a name over
// kSsidSize bytes is cut.
void PutSsid(cardlib::NetworkRecord& record, const std::string& ssid) {
  std::memset(record.ssid, 0, sizeof record.ssid);
  const std::size_t length = std::min(ssid.size(), cardlib::kSsidSize);
  std::memcpy(record.ssid, ssid.data(), length);
  record.ssidLength = static_cast<std::uint8_t>(length);
}

constexpr std::size_t kWep64KeyBytes = 5;

std::string Quoted(const StartConnection& start) {
  return "\"" + Printable(start.name) + "\"";
}

// The key a gateway is handed for the PC's network: the slot keyIndex names (any index past the
// third is the fourth slot), 5 bytes for 64-bit WEP, 13 for 128-bit, none with WEP off.
std::vector<std::uint8_t> DefaultKey(const cardlib::WepRecord& wep) {
  const std::size_t slot = std::min<std::size_t>(wep.keyIndex, cardlib::kWepKeySlots - 1);
  const std::size_t length = wep.wepMode == 1   ? kWep64KeyBytes
                             : wep.wepMode == 2 ? cardlib::kWepKeySlotSize
                                                : 0;
  return {wep.keys[slot], wep.keys[slot] + length};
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

// matches_ and selection_ are declared before list_, so they exist when it is given them. The
// adapter and pc objects are held by reference and must outlive the flow.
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

// Polls into adapter_.currentInfo, overwriting it. The limit counts pauses of 200 ms, and the last
// pause is not followed by another read: a limit of 5 means at most 5 reads and 1 second, 25 about
// 5 seconds, 50 about 10.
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

// Tries SetConfig up to three times, a second apart, then waits one more second: 1 second in all
// if the first call succeeds, 3 if none does. A final failure is not reported; callers go on to
// WaitForLink.
void JoinFlow::Apply(cardlib::NetworkRecord& record) {
  for (int call = 1; ports_.card->SetConfig(record) == 0 && call < kSetConfigCalls; ++call) {
    Wait(kSetConfigPauseMs);
  }
  Wait(kSetConfigPauseMs);
}

// Reads the address up to 30 times, a second apart, and starts a renewal after the 10th, 20th and
// 30th read without one. On kProgramEnds the exit sequence has already run, so callers must return
// at once and leave the window alone.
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

// The buffer takes two consecutive 16-byte texts, so bytes 15 and 31 are set to zero to end each
// of them whatever the library wrote.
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
  // The settings are kept in a record of their own because WaitForLink overwrites currentInfo
  // while the card is on the survey network.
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
  // Everything the trip will need is checked before the address is made fixed, so that a refusal
  // leaves it as it was.
  if (pc_.dhcpInUse && (ChangeRefused() || !ReadOwnNetworkKey())) return Stopped::kRefused;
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
  // Read before the layout changes, since the new layout may alter the button's visibility.
  const bool fromPresentationOptions = ports_.window.RefreshVisible();
  bool passwordNeeded = true;
  // Survey rows keep the default and show the password field. For discovery rows the picked
  // gateway decides, and an index past the last row counts as no password.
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
    runs = PingUntilAnswer(settings_.factoryAddress, kFactoryPingsWithoutAdapter, 0) ? 10 : 1;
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
      if (window.HighSpeedMode() != 1 && PrepareAddressForTrip() != Stopped::kNo) return;
      ShowSelection();
    }
  }
  window.BusyEnd();
}

// The mode sits below the channel, which is multiplied by 4. Channel 6 gives 6 * 4 + 1 = 25 in
// High-Speed Mode; otherwise an infrastructure value of 1 gives 6 * 4 + 2 = 26.
std::int32_t JoinFlow::ChannelAndModeCode() const {
  const std::int32_t mode =
      ports_.window.HighSpeedMode() == 1 ? 1 : 1 + adapter_.probeInfo.infrastructure;
  return selection_.chosenChannel * 4 + mode;
}

// The gateway table alone picks the screen, so a path that expects success must have searched
// before it gets here.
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
  ports_.window.BusyStart();
  ports_.window.HideLamps();
  if (selection_.listFromDiscovery || ports_.card == nullptr) {
    // The gateway answered discovery on the PC's network: there is nothing to join.
    ShowOutcome();
    return;
  }
  if (ChangeRefused()) return;
  switch (JoinChosenGateway()) {
    case JoinEnd::kProgramEnds:
    case JoinEnd::kRefused:
      return;
    case JoinEnd::kPasswordRefused:
      ports_.window.RefuseJoinPassword();
      return;
    case JoinEnd::kFindGateway:
      FindGatewayAfterJoin();
      break;
    case JoinEnd::kShowOutcome:
      break;
  }
  ShowOutcome();
}

JoinFlow::JoinEnd JoinFlow::JoinChosenGateway() {
  bool highSpeed = ports_.window.HighSpeedMode() == 1;
  if (highSpeed && pc_.dhcpInUse) ReleaseAddressBeforeJoin();
  const std::string password = Password();
  cardlib::WepRecord wep = ReadCardBeforeJoin();
  const SurveyMatchList::Row& chosen =
      matches_.rows[std::min(ports_.search.Table().CurrentIndex(), kSurveyCapacity - 1)];
  const bool alreadyOnGatewayNetwork = !highSpeed && CountsAsOnGatewayNetwork(chosen);
  if (alreadyOnGatewayNetwork) {
    ports_.window.SetHighSpeedModeOn();
    highSpeed = true;
  }
  if (!highSpeed && !ReadOwnNetworkKey()) return JoinEnd::kRefused;
  if (highSpeed) SaveWepForLeaving(wep);
  SwitchWepOff(wep);
  SaveSettingsForLeaving();
  cardlib::NetworkRecord joinRecord = GoOntoGatewayNetwork(chosen);
  if (!highSpeed) return HandSettingsAndGoHome(password, wep);
  if (SettleOnGatewayNetwork(alreadyOnGatewayNetwork) == Stopped::kProgramEnds) {
    return JoinEnd::kProgramEnds;
  }
  return StayOnGatewayNetwork(password, joinRecord);
}

bool JoinFlow::ChangeRefused() {
  if (ports_.connections == nullptr || !adapter_.adapterPresent) return false;
  const std::string why = ports_.connections->WhyNoChange(DeviceOf(adapter_));
  if (why.empty()) return false;
  ports_.window.RefuseChange("The wireless network cannot be changed: " + why + ".");
  return true;
}

bool JoinFlow::ReadOwnNetworkKey() {
  const std::optional<StartConnection>& start = adapter_.startConnection;
  if (!start || ports_.connections == nullptr) return true;
  if (const std::string refusal = LowSpeedRefusal(*start); !refusal.empty()) {
    ports_.window.RefuseChange(refusal);
    return false;
  }
  if (start->security != OwnSecurity::kWep) return true;
  std::vector<std::uint8_t> key;
  std::string why = ports_.connections->ReadWepKey(*start, key);
  if (why.empty() && key.empty()) why = "NetworkManager holds no WEP key for it";
  if (why.empty() && key.size() != kWep64KeyBytes && key.size() != cardlib::kWepKeySlotSize) {
    why = "its WEP key is neither 5 nor 13 bytes, the keys a KRV20 takes";
  }
  if (!why.empty()) {
    ports_.window.RefuseChange("The KRV20 cannot be given the key of the network " +
                               Quoted(*start) + ": " + why + ".");
    return false;
  }
  ownWepKey_ = std::move(key);
  return true;
}

std::vector<std::uint8_t> JoinFlow::OwnNetworkKey(const cardlib::WepRecord& wep) const {
  return ownWepKey_.empty() ? DefaultKey(wep) : ownWepKey_;
}

void JoinFlow::ReleaseAddressBeforeJoin() {
  if (!WaitForLink(5) || IsNoAddress(ReadAdapterAddress().address)) return;
  RenewOrRelease(false);
  for (int read = 1; !IsNoAddress(ReadAdapterAddress().address) && read < kReleaseReads; ++read) {
    Wait(1000);
  }
}

cardlib::WepRecord JoinFlow::ReadCardBeforeJoin() {
  cardlib::WepRecord wep{};
  ports_.card->GetWepInfo(wep);
  cardlib::NetworkRecord& probe = adapter_.probeInfo;
  ports_.card->GetInfo(probe);
  if (probe.ssidLength < cardlib::kSsidSize) probe.ssid[probe.ssidLength] = 0;
  probe.txRate = kAutomaticTxRate;
  return wep;
}

bool JoinFlow::CountsAsOnGatewayNetwork(const SurveyMatchList::Row& chosen) const {
  const cardlib::NetworkRecord& probe = adapter_.probeInfo;
  const std::size_t length = std::min<std::size_t>(probe.ssidLength, cardlib::kSsidSize);
  return std::memcmp(chosen.ssidText.data(), probe.ssid, length) == 0;
}

void JoinFlow::SaveWepForLeaving(cardlib::WepRecord& wep) {
  if (!savedSettingsRead_) ports_.card->GetWepInfo(adapter_.savedWepInfo);
  if (!adapter_.wepUnreported) return;
  // The library's report says nothing of the card. The gateway's network is open, so the card's
  // WEP goes off whatever it is; whether it was on, and so goes back on when the PC leaves, the
  // survey heard from the network the card was on.
  wep.wepMode = kWepSwitchedOn;
  if (!savedSettingsRead_) {
    adapter_.savedWepInfo.wepMode = matches_.ownNetworkPrivate ? kWepSwitchedOn : 0;
  }
}

void JoinFlow::SwitchWepOff(cardlib::WepRecord& wep) {
  const std::uint8_t wepMode = wep.wepMode;
  if (wepMode == 0) return;
  wep.wepMode = 0;
  ports_.card->SetWepConfig(wep);
  wep.wepMode = wepMode;
}

void JoinFlow::SaveSettingsForLeaving() {
  if (savedSettingsRead_) return;
  ports_.card->GetInfo(adapter_.savedInfo);
  adapter_.savedInfo.txRate = kAutomaticTxRate;
  savedSettingsRead_ = true;
}

cardlib::NetworkRecord JoinFlow::GoOntoGatewayNetwork(const SurveyMatchList::Row& chosen) {
  cardlib::NetworkRecord record = adapter_.probeInfo;
  PutSsid(record, chosen.ssidText.data());
  record.infrastructure = 1;
  record.linkState = kApplyLinkState;
  // Kept as built: the card library may write into the record it is given.
  joinRecord_ = record;
  ApplyAndSettle(record);
  return record;
}

void JoinFlow::ApplyAndSettle(cardlib::NetworkRecord& record) {
  record.linkState = kApplyLinkState;
  Apply(record);
  WaitForLink(25);
  Wait(1000);
}

JoinFlow::Stopped JoinFlow::SettleOnGatewayNetwork(bool alreadyOnGatewayNetwork) {
  if (pc_.dhcpInUse) {
    if (pc_.onWin98) RenewOrRelease(true);
    if (WaitForDhcpAddress(false) == Stopped::kProgramEnds) return Stopped::kProgramEnds;
  } else {
    NetStatus own = ReadAdapterAddress();
    for (int read = 1; IsNoAddress(own.address) && read < kOwnAddressReads; ++read) {
      Wait(10);
      own = ReadAdapterAddress();
    }
    PingUntilAnswer(own.address, kOwnAddressPings, 500);
  }
  if (!alreadyOnGatewayNetwork) FindFreeAddress(false);
  return Stopped::kNo;
}

JoinFlow::JoinEnd JoinFlow::StayOnGatewayNetwork(const std::string& password,
                                                 cardlib::NetworkRecord& joinRecord) {
  // The PC took its address from the gateway's network: the gateway needs no settings.
  if (pc_.dhcpInUse) return JoinEnd::kFindGateway;
  if (ports_.network.StartPing(settings_.factoryAddress)) {
    Search(5);
    list_.FillFromTable(TableText::kAfterJoin);
  }
  if (ports_.search.Table().Count() > 0) return JoinEnd::kShowOutcome;
  SelectChosenGatewayRow();
  ports_.network.InitSocket();
  // The PC stays on the gateway's open network: the gateway needs no key.
  std::int32_t result = HandGatewaySettings(ReadAdapterAddress().mask, password, {});
  if (AwaitGatewayAtNewAddress(joinRecord)) result = kSettingsCallAccepted;
  return WeighSettingsResult(result);
}

JoinFlow::JoinEnd JoinFlow::HandSettingsAndGoHome(const std::string& password,
                                                  cardlib::WepRecord& wep) {
  SelectChosenGatewayRow();
  ports_.network.InitSocket();
  const std::int32_t result =
      HandGatewaySettings(ReadAdapterAddress().mask, password, OwnNetworkKey(wep));
  GoHome(wep, kWepBackOnPauseMs);
  if (result != kSettingsCallUnconfirmed) return WeighSettingsResult(result);
  // The gateway did not confirm: it may have taken its new address all the same.
  return PingUntilAnswer(selection_.AssignedGatewayAddress(), kReturnPings, 1000)
             ? JoinEnd::kFindGateway
             : JoinEnd::kShowOutcome;
}

void JoinFlow::SelectChosenGatewayRow() {
  for (std::size_t i = 0; i < matches_.count; ++i) {
    if (matches_.MacOf(i).compare(0, 12, selection_.selectedGatewayMac, 0, 12) == 0) {
      ports_.search.Table().SetCurrentIndex(i);
      return;
    }
  }
}

std::int32_t JoinFlow::HandGatewaySettings(const std::string& mask, const std::string& password,
                                           std::vector<std::uint8_t> key) {
  GatewaySettings call;
  call.gatewayMac = selection_.selectedGatewayMac;
  call.address = selection_.AssignedGatewayAddress();
  call.mask = mask;
  call.channelAndMode = ChannelAndModeCode();
  call.password = password;
  call.ssid = SsidOf(adapter_.probeInfo);
  call.wepKey = std::move(key);
  const std::int32_t result = ports_.network.SetKRVInfo(call);
  ports_.network.TerminateSocket();
  return result;
}

bool JoinFlow::AwaitGatewayAtNewAddress(cardlib::NetworkRecord& joinRecord) {
  const std::string assigned = selection_.AssignedGatewayAddress();
  for (int waits = 0;;) {
    if (ports_.network.StartPing(assigned)) return true;
    if (waits == kNewAddressWaits) return false;
    Wait(1000);
    ++waits;
    if (waits % kRejoinEveryWaits == 0) {
      // The card may have lost the gateway's network while the gateway moved.
      ports_.card->GetInfo(adapter_.currentInfo);
      if (adapter_.currentInfo.linkState != cardlib::kLinkConnected) {
        joinRecord.linkState = kApplyLinkState;
        ports_.card->SetConfig(joinRecord);
      }
    }
  }
}

void JoinFlow::GoHome(cardlib::WepRecord& wep, int wepPauseMs) {
  if (wep.wepMode != 0) {
    ports_.card->SetWepConfig(wep);
    if (wepPauseMs > 0) Wait(wepPauseMs);
  }
  ApplyAndSettle(adapter_.probeInfo);
}

JoinFlow::JoinEnd JoinFlow::WeighSettingsResult(std::int32_t result) {
  if (result == kSettingsCallPasswordRefused) return JoinEnd::kPasswordRefused;
  return result == kSettingsCallAccepted ? JoinEnd::kFindGateway : JoinEnd::kShowOutcome;
}

void JoinFlow::FindGatewayAfterJoin() {
  if (ports_.search.Table().Count() != 0) return;
  Search(5);
  list_.FillFromTable(TableText::kAfterJoin);
}

bool JoinFlow::PingUntilAnswer(const std::string& address, int tries, int pauseMs) {
  for (int ping = 1;; ++ping) {
    if (ports_.network.StartPing(address)) return true;
    if (ping == tries) return false;
    if (pauseMs > 0) Wait(pauseMs);
  }
}

void JoinFlow::Rejoin() {
  if (ChangeRefused()) return;
  NetworkPort& network = ports_.network;
  const bool highSpeed = ports_.window.HighSpeedMode() == 1;
  const std::string password = Password();
  network.InitSocket();
  const NetStatus own = ReadAdapterAddress();

  cardlib::WepRecord wep{};
  ports_.card->GetWepInfo(wep);
  SwitchWepOff(wep);
  ApplyAndSettle(joinRecord_);

  const std::string assigned = selection_.AssignedGatewayAddress();
  bool findGateway = true;
  if (highSpeed && pc_.dhcpInUse) {
    // The PC takes its address from the gateway's network: the gateway needs no settings.
    network.TerminateSocket();
  } else {
    const std::int32_t result = HandGatewaySettings(own.mask, password, OwnNetworkKey(wep));
    if (!highSpeed) GoHome(wep, 0);
    findGateway = result == kSettingsCallUnconfirmed
                      ? PingUntilAnswer(assigned, kNewAddressWaits + 1, 1000)
                      : result == kSettingsCallAccepted;
  }
  if (!findGateway) return;
  PingUntilAnswer(assigned, kRejoinPings, 0);
  Search(3);
}

void JoinFlow::OnRefresh() {
  JoinWindow& window = ports_.window;
  window.BusyStart();
  window.SuspendPresenting();
  const int runs = PingUntilAnswer(selection_.gatewayAddress, kRefreshPings, 0) ? 10 : 3;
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
