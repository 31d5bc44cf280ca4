// In-memory stand-ins for everything the gateway list and the join flow reach: a card that
// follows its settings as a real one would, the helper libraries and address commands, the
// discovery search and the main window. They share one virtual clock, advanced only by the
// window's WaitPumping, and one log of what happened in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cardlib/wlan_records.h"
#include "showcast/join/adapter_state.h"
#include "showcast/join/connection_port.h"
#include "showcast/join/gateway_table.h"
#include "showcast/join/join_ports.h"

namespace showcast::join::testing {

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// The virtual clock and the log every fake writes to.
struct World {
  std::int64_t nowMs = 0;
  struct Event {
    std::int64_t atMs;
    std::string what;
  };
  std::vector<Event> log;

  void Note(std::string what) { log.push_back({nowMs, std::move(what)}); }
  // Position of the first event at or after `from` that starts with `prefix`; log.size() if none.
  std::size_t Find(const std::string& prefix, std::size_t from = 0) const {
    for (std::size_t i = from; i < log.size(); ++i) {
      if (log[i].what.rfind(prefix, 0) == 0) return i;
    }
    return log.size();
  }
  std::vector<std::int64_t> TimesOf(const std::string& prefix) const {
    std::vector<std::int64_t> times;
    for (const Event& event : log) {
      if (event.what.rfind(prefix, 0) == 0) times.push_back(event.atMs);
    }
    return times;
  }
};

inline std::string SsidText(const std::uint8_t* ssid, std::size_t length) {
  const auto* bytes = reinterpret_cast<const char*>(ssid);
  length = std::min(length, cardlib::kSsidSize);
  return std::string(bytes, ::strnlen(bytes, length));
}

inline std::string SsidOf(const cardlib::NetworkRecord& record) {
  return SsidText(record.ssid, record.ssidLength);
}

inline void PutSsid(cardlib::NetworkRecord& record, const std::string& ssid) {
  std::memset(record.ssid, 0, sizeof record.ssid);
  std::memcpy(record.ssid, ssid.data(), std::min(ssid.size(), cardlib::kSsidSize));
  record.ssidLength = static_cast<std::uint8_t>(std::min(ssid.size(), cardlib::kSsidSize));
}

// A PRISM card's adapter as start-up finds it: the service name "wlan-managed", MAC
// 00:11:22:33:44:55.
inline AdapterState PrismAdapter() {
  AdapterState adapter;
  adapter.adapterKind = kPrismOrXpAdapter;
  adapter.adapterPresent = true;
  std::strcpy(adapter.descriptor.serviceName, "wlan-managed");
  const std::uint8_t mac[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(adapter.macRecord.mac, mac, sizeof mac);
  return adapter;
}

inline cardlib::NetworkRecord Network(const std::string& ssid, std::uint8_t infrastructure,
                                      std::uint8_t channel) {
  cardlib::NetworkRecord record{};
  PutSsid(record, ssid);
  record.infrastructure = infrastructure;
  record.channel = channel;
  record.txRate = 3;
  return record;
}

inline cardlib::SurveyEntry Heard(std::uint8_t channel, const std::string& ssid,
                                  std::uint8_t lastMacByte, std::uint8_t infrastructure = 1) {
  cardlib::SurveyEntry entry{};
  entry.channel = channel;
  std::memcpy(entry.ssid, ssid.data(), std::min(ssid.size(), cardlib::kSsidSize));
  entry.ssidLength = static_cast<std::uint8_t>(std::min(ssid.size(), cardlib::kSsidSize));
  const std::uint8_t bssid[cardlib::kMacSize] = {0x00, 0xE0, 0x4C, 0xAB, 0x00, lastMacByte};
  std::memcpy(entry.bssid, bssid, sizeof bssid);
  entry.infrastructure = infrastructure;
  return entry;
}

// The MAC text of a survey entry made by Heard.
inline std::string HeardMac(std::uint8_t lastMacByte) {
  static const char* const kDigits = "0123456789ABCDEF";
  return std::string("00E04CAB00") + kDigits[lastMacByte >> 4] + kDigits[lastMacByte & 0xF];
}

// A card whose link comes up on the networks in `reachable`, `linkDelayMs` after it was put on
// one; the settings it was given are what it reports.
class FakeCard : public CardPort {
 public:
  explicit FakeCard(World& world) : world_(world) {}

  cardlib::NetworkRecord network = Network("Office", 1, 6);
  std::set<std::string> reachable{"Office"};
  std::int64_t linkDelayMs = 0;
  std::int64_t linkUpAtMs = 0;  // when the current network's link came or comes up
  cardlib::WepRecord wep{};
  std::vector<cardlib::SurveyEntry> survey;
  // What SetConfig returns, call by call; 1 once these run out.
  std::vector<std::int32_t> setConfigResults;

  std::vector<cardlib::NetworkRecord> setConfigCalls;
  std::vector<cardlib::WepRecord> setWepCalls;
  std::vector<std::uint8_t> surveyModes;
  int getInfoCalls = 0;

  bool LinkUp() const {
    return reachable.count(SsidOf(network)) != 0 && world_.nowMs >= linkUpAtMs;
  }

  std::int32_t GetInfo(cardlib::NetworkRecord& out) override {
    ++getInfoCalls;
    out = network;
    out.linkState = LinkUp() ? cardlib::kLinkConnected : cardlib::kLinkNotConnected;
    return 1;
  }

  std::int32_t SetConfig(cardlib::NetworkRecord& record) override {
    setConfigCalls.push_back(record);
    const std::size_t call = setConfigCalls.size() - 1;
    const std::int32_t result = call < setConfigResults.size() ? setConfigResults[call] : 1;
    world_.Note("SetConfig " + SsidOf(record) + (result == 0 ? " failed" : ""));
    if (result != 0) {
      network = record;
      linkUpAtMs = world_.nowMs + linkDelayMs;
    }
    return result;
  }

  std::int32_t GetWepInfo(cardlib::WepRecord& out) override {
    out = wep;
    return 1;
  }

  std::int32_t SetWepConfig(cardlib::WepRecord& record) override {
    setWepCalls.push_back(record);
    wep = record;
    world_.Note("SetWep " + std::to_string(record.wepMode));
    return 1;
  }

  std::int32_t GetSiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t& count,
                             std::uint8_t mode) override {
    surveyModes.push_back(mode);
    world_.Note("Survey on " + SsidOf(network));
    const std::size_t filled = std::min<std::size_t>(count, survey.size());
    std::copy_n(survey.begin(), filled, entries);
    count = static_cast<std::uint32_t>(filled);
    return 1;
  }

  void CloseAdapter() override {
    ++closes;
    world_.Note("CloseAdapter");
  }
  int closes = 0;

 private:
  World& world_;
};

// When an address answers pings: from its `fromCall`th ping on, and not before `fromMs`.
struct PingRule {
  int fromCall = 1;
  std::int64_t fromMs = 0;
};

// The helper libraries and the address commands over an adapter whose address changes when the
// test says, on release, and a while after a renew when a lease is on offer.
class FakeNetwork : public NetworkPort {
 public:
  explicit FakeNetwork(World& world) : world_(world) {}

  NetStatus address{"0.0.0.0", "0.0.0.0"};
  // Address changes still to come, by time.
  std::multimap<std::int64_t, NetStatus> addressChanges;
  // What a renew brings, `renewDelayMs` later; nothing while the address is empty.
  NetStatus lease;
  std::int64_t renewDelayMs = 0;
  std::map<std::string, PingRule> pingRules;
  std::int32_t setKrvResult = 1;
  // The address a settings call the gateway accepts moves it to answers from then on.
  bool acceptedGatewayAnswers = true;
  std::vector<std::string> freeAddresses{"10.0.0.200", "10.0.0.201"};
  bool configManagerOpens = true;
  // Whether a release takes the address away, as it does unless the DHCP client is stuck.
  bool releaseDropsAddress = true;

  std::vector<std::vector<std::uint8_t>> statusQueries;
  std::vector<std::pair<std::string, std::int64_t>> pings;
  std::vector<GatewaySettings> settingsCalls;
  std::vector<AddressCommand> commands;
  struct StaticAddress {
    std::string mac;
    std::string address;
    std::string mask;
  };
  std::vector<StaticAddress> staticAddresses;
  std::vector<std::string> freeAddressQueries;
  int socketsOpen = 0;
  int pingInits = 0;

  void AddressAt(std::int64_t atMs, NetStatus status) {
    addressChanges.emplace(atMs, std::move(status));
  }
  int PingsTo(const std::string& to) const {
    return static_cast<int>(std::count_if(pings.begin(), pings.end(),
                                          [&](const auto& ping) { return ping.first == to; }));
  }

  void InitSocket() override {
    ++socketsOpen;
    world_.Note("InitSocket");
  }
  void TerminateSocket() override {
    --socketsOpen;
    world_.Note("TerminateSocket");
  }

  NetStatus GetLocalNetStatus(std::span<const std::uint8_t> adapterId) override {
    statusQueries.emplace_back(adapterId.begin(), adapterId.end());
    while (!addressChanges.empty() && addressChanges.begin()->first <= world_.nowMs) {
      address = addressChanges.begin()->second;
      addressChanges.erase(addressChanges.begin());
    }
    world_.Note("Address " + address.address);
    return address;
  }

  std::int32_t SetKRVInfo(const GatewaySettings& settings) override {
    settingsCalls.push_back(settings);
    world_.Note("SetKRVInfo");
    if (setKrvResult == 1 && acceptedGatewayAnswers) {
      pingRules[settings.address] = PingRule{1, world_.nowMs};
    }
    return setKrvResult;
  }

  void PingInit() override { ++pingInits; }

  bool StartPing(const std::string& to) override {
    pings.emplace_back(to, world_.nowMs);
    const auto rule = pingRules.find(to);
    const bool answered = rule != pingRules.end() && PingsTo(to) >= rule->second.fromCall &&
                          world_.nowMs >= rule->second.fromMs;
    world_.Note("Ping " + to + (answered ? " answered" : " silent"));
    return answered;
  }

  void GetFreeIPAddress(const std::string& ownAddress, std::span<char> out, int count) override {
    freeAddressQueries.push_back(ownAddress);
    for (int i = 0; i < count && static_cast<std::size_t>(i) < freeAddresses.size(); ++i) {
      const std::string& text = freeAddresses[static_cast<std::size_t>(i)];
      std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 15), out.begin() + 16 * i);
    }
  }

  void RunAddressCommand(AddressCommand command) override {
    commands.push_back(command);
    const bool renew = command == AddressCommand::kRenew || command == AddressCommand::kRenewAll;
    world_.Note(renew ? "Renew" : "Release");
    if (!renew) {
      if (releaseDropsAddress) address = NetStatus{"0.0.0.0", "0.0.0.0"};
    } else if (!lease.address.empty()) {
      AddressAt(world_.nowMs + renewDelayMs, lease);
    }
  }

  bool MakeAddressStatic(const std::string& macText, const std::string& staticAddress,
                         const std::string& mask) override {
    staticAddresses.push_back({macText, staticAddress, mask});
    world_.Note("MakeStatic");
    return configManagerOpens;
  }

  bool RestoreDhcp(const std::string& macText) override {
    dhcpRestored.push_back(macText);
    world_.Note("RestoreDhcp");
    return configManagerOpens;
  }
  std::vector<std::string> dhcpRestored;

 private:
  World& world_;
};

inline GatewayEntry Gateway(const std::string& name, const std::string& address,
                            const std::string& mac, std::uint16_t port = 14672,
                            bool passwordRequired = false) {
  GatewayEntry entry;
  std::copy_n(address.begin(), std::min(address.size(), kAddressFieldBytes), entry.address.begin());
  std::copy_n(name.begin(), std::min(name.size(), kNameFieldBytes - 1), entry.name.begin());
  std::copy_n(mac.begin(), std::min(mac.size(), kMacTextBytes), entry.macText.begin());
  entry.port = port;
  entry.passwordRequired = passwordRequired ? 1 : 0;
  return entry;
}

// Discovery that finds, search by search, the gateways the test lists; none after those.
class FakeSearch : public SearchPort {
 public:
  explicit FakeSearch(World& world) : world_(world) {}

  std::vector<std::vector<GatewayEntry>> answers;
  std::vector<int> runs;
  int drains = 0;
  GatewayTable table;

  void DrainDiscoverySocket() override { ++drains; }

  std::size_t SearchGateways(int maxRuns) override {
    runs.push_back(maxRuns);
    world_.Note("Search " + std::to_string(maxRuns));
    table.Clear();
    const std::size_t search = runs.size() - 1;
    if (search < answers.size()) {
      for (const GatewayEntry& entry : answers[search]) table.Append(entry);
    }
    return table.Count();
  }

  GatewayTable& Table() override { return table; }

 private:
  World& world_;
};

// The main window as the flow sees it, remembering what it was asked to show.
class FakeWindow : public JoinWindow {
 public:
  explicit FakeWindow(World& world) : world_(world) {}

  int state = 0;
  std::vector<std::string> screens;
  bool busy = false;
  int busyStarts = 0;
  int busyEnds = 0;
  int waitsWhileIdle = 0;
  int highSpeed = 1;
  bool highSpeedLocked = false;
  bool refreshVisible = false;
  bool presentingSuspended = false;
  int refreshHoverEnds = 0;
  int lampsHidden = 0;
  std::vector<std::string> rows;
  std::size_t selected = 0;
  bool passwordVisible = false;
  std::string focus;
  std::string password;
  int redraws = 0;
  std::vector<std::string> statuses;
  int passwordRefusals = 0;
  std::vector<std::string> fatalTexts;

  void BusyStart() override {
    busy = true;
    ++busyStarts;
  }
  void BusyEnd() override {
    busy = false;
    ++busyEnds;
  }
  void WaitPumping(int waitMs) override {
    if (!busy) ++waitsWhileIdle;
    world_.nowMs += waitMs;
  }

  int WizardState() const override { return state; }
  void SetWizardState(int newState) override { state = newState; }
  void ShowGatewaySelection(bool passwordNeeded) override {
    Show("gateway selection", 1);
    passwordVisible = passwordNeeded;
  }
  void ShowPresentationOptions() override {
    Show("presentation options", 2);
    passwordVisible = false;
    refreshVisible = true;
  }
  void ShowGatewayNotFound() override { Show("gateway not found", 3); }
  bool RefreshVisible() const override { return refreshVisible; }
  void SuspendPresenting() override { presentingSuspended = true; }
  void ResumePresenting() override { presentingSuspended = false; }
  void EndRefreshHover() override { ++refreshHoverEnds; }
  void HideLamps() override { ++lampsHidden; }

  void LockHighSpeedChoice() override { highSpeedLocked = true; }
  int HighSpeedMode() const override { return highSpeed; }
  void SetHighSpeedModeOn() override { highSpeed = 1; }

  void ClearGatewayList() override { rows.clear(); }
  void AddGatewayListRow(const std::string& text) override { rows.push_back(text); }
  void SelectGatewayListRow(std::size_t row) override { selected = row; }
  std::size_t SelectedGatewayListRow() const override { return selected; }

  void ShowPasswordField(bool visible) override { passwordVisible = visible; }
  void FocusPasswordField() override { focus = "password"; }
  void FocusWindow() override { focus = "window"; }
  std::string PasswordText() const override { return password; }
  void RedrawWindow() override { ++redraws; }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }

  void RefuseJoinPassword() override {
    ++passwordRefusals;
    busy = false;
    world_.Note("Refused");
  }
  void RefuseChange(const std::string& text) override {
    changeRefusals.push_back(text);
    busy = false;
    world_.Note("Change refused");
  }
  std::vector<std::string> changeRefusals;
  void FailAndExit(const std::string& text) override {
    fatalTexts.push_back(text);
    busy = false;
    world_.Note("Fatal");
  }

 private:
  void Show(const std::string& screen, int newState) {
    screens.push_back(screen);
    state = newState;
    world_.Note("Screen " + screen);
  }

  World& world_;
};

// NetworkManager's side of the card's device as a test sets it: why a change is refused, the WEP
// key the secrets call gives, and which connection the device runs, which PutBack changes.
class FakeConnections : public ConnectionPort {
 public:
  explicit FakeConnections(World& world) : world_(world) {}

  std::string whyNoChange;
  std::vector<std::uint8_t> wepKey;
  std::string wepKeyWhy;
  std::string running;  // the UUID the device runs
  std::string putBackWhy;
  std::vector<std::string> devicesAsked;  // the interfaces of every call's device
  int wepKeyReads = 0;

  std::optional<StartConnection> ReadStartConnection(const WirelessDevice& device) override {
    devicesAsked.push_back(device.interface);
    if (running.empty()) return std::nullopt;
    return StartConnection{running, running, device.interface, OwnSecurity::kOpen};
  }
  std::string WhyNoChange(const WirelessDevice& device) override {
    devicesAsked.push_back(device.interface);
    world_.Note("May change");
    return whyNoChange;
  }
  std::string ReadWepKey(const StartConnection& start, std::vector<std::uint8_t>& key) override {
    ++wepKeyReads;
    world_.Note("Secrets " + start.uuid);
    key = wepKey;
    return wepKeyWhy;
  }
  std::string PutBack(const std::optional<StartConnection>& start,
                      const WirelessDevice& device) override {
    devicesAsked.push_back(device.interface);
    world_.Note("Put back " + (start ? start->uuid : std::string("none")));
    if (!putBackWhy.empty()) return putBackWhy;
    running = start ? start->uuid : std::string();
    return {};
  }

 private:
  World& world_;
};

}  // namespace showcast::join::testing
