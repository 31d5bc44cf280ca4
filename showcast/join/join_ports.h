// What the gateway list and the join flow reach outside themselves: the bound card library, the
// network helper libraries and the address commands, the discovery search, and the main window.
// The program gives the real ones; tests give them in memory over a virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cardlib/wlan_records.h"
#include "showcast/join/gateway_table.h"

namespace showcast::join {

// The entries of the bound wireless card library that the flow calls, with the library's own
// results (0 failure, nonzero success). Only called while an adapter library is bound.
class CardPort {
 public:
  virtual ~CardPort() = default;
  // WLAN_Get_Info: the card's current network settings and link.
  virtual std::int32_t GetInfo(cardlib::NetworkRecord& network) = 0;
  // WLAN_Set_Config: puts the card onto the network the record names.
  virtual std::int32_t SetConfig(cardlib::NetworkRecord& network) = 0;
  // WLAN_Get_WEP_Info: the card's WEP settings.
  virtual std::int32_t GetWepInfo(cardlib::WepRecord& wep) = 0;
  // WLAN_Set_WEP_Config: writes the card's WEP settings.
  virtual std::int32_t SetWepConfig(cardlib::WepRecord& wep) = 0;
  // WLAN_Get_Site_Survey into `entries`; `count` goes in as their number and comes back as the
  // number filled.
  virtual std::int32_t GetSiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t& count,
                                     std::uint8_t mode) = 0;
  // WLAN_Close_Adapter.
  virtual void CloseAdapter() = 0;
};

// The address commands the Windows program runs as "ipconfig /release", "/renew", and their
// "_all" forms on Windows 98 and ME.
enum class AddressCommand { kRelease, kRenew, kReleaseAll, kRenewAll };

// An adapter's IPv4 address and mask as dotted text; an address starting "0.0.0.0" is none.
struct NetStatus {
  std::string address;
  std::string mask;
};

// What the settings call hands a gateway.
struct GatewaySettings {
  std::string gatewayMac;  // 12 upper-case hex digits
  std::string address;
  std::string mask;
  std::int32_t channelAndMode = 0;
  std::string password;
  std::string ssid;
  std::vector<std::uint8_t> wepKey;  // 0, 5 or 13 bytes
};

inline constexpr std::int32_t kSettingsCallAccepted = 1;
inline constexpr std::int32_t kSettingsCallPasswordRefused = -1;
// The gateway sent nothing back: it may have taken the settings all the same.
inline constexpr std::int32_t kSettingsCallUnconfirmed = 0;

// The network helper libraries and the PC's address configuration.
class NetworkPort {
 public:
  virtual ~NetworkPort() = default;
  // GateLink's Init_Socket.
  virtual void InitSocket() = 0;
  // GateLink's Terminate_Socket.
  virtual void TerminateSocket() = 0;
  // GateLink's GetLocalNetStatus for the adapter named by `adapterId` (MAC bytes or service
  // name).
  virtual NetStatus GetLocalNetStatus(std::span<const std::uint8_t> adapterId) = 0;
  // GateLink's SetKRVInfo: kSettingsCallAccepted, kSettingsCallPasswordRefused,
  // kSettingsCallUnconfirmed, or another value for settings the gateway did not take.
  virtual std::int32_t SetKRVInfo(const GatewaySettings& settings) = 0;
  // EchoProbe's PingInit.
  virtual void PingInit() = 0;
  // EchoProbe's StartPing: whether `address` answered within the library's own bound.
  virtual bool StartPing(const std::string& address) = 0;
  // EchoProbe's GetFreeIPAddress: up to `count` free addresses of the subnet of `ownAddress`,
  // written as consecutive 16-byte texts into `out`.
  virtual void GetFreeIPAddress(const std::string& ownAddress, std::span<char> out, int count) = 0;
  // Starts the address command on the wireless adapter the program manages (the "_all" forms as
  // the Windows command would on the simulated PC); does not wait for it.
  virtual void RunAddressCommand(AddressCommand command) = 0;
  // Gives the adapter with MAC text `macText` the static address and mask (NIC_OpenConfigMgr,
  // NIC_SpecifyNicAdapter, NIC_EnableStaticIP, NIC_CloseConfigMgr); false when the configuration
  // manager did not open.
  virtual bool MakeAddressStatic(const std::string& macText, const std::string& address,
                                 const std::string& mask) = 0;
  // Gives the adapter with MAC text `macText` its address from DHCP again (NIC_OpenConfigMgr,
  // NIC_SpecifyNicAdapter, NIC_EnableDHCP, NIC_CloseConfigMgr); false when the configuration
  // manager did not open.
  virtual bool RestoreDhcp(const std::string& macText) = 0;
};

// The discovery search of the main thread.
class SearchPort {
 public:
  virtual ~SearchPort() = default;
  // Throws away stale discovery answers.
  virtual void DrainDiscoverySocket() = 0;
  // Runs up to `maxRuns` searches, stopping at the first that finds a gateway; rows found.
  virtual std::size_t SearchGateways(int maxRuns) = 0;
  // The gateways the last search found, with the row the user has picked.
  virtual GatewayTable& Table() = 0;
};

// What the join flow and the gateway list ask of the main window.
class JoinWindow {
 public:
  virtual ~JoinWindow() = default;
  // Disables the window and shows BusyNote's "Configuring ..." window.
  virtual void BusyStart() = 0;
  // Enables the window, hides BusyNote's window and repaints the window.
  virtual void BusyEnd() = 0;
  // Lets `waitMs` pass on the main thread, throwing away the window's queued input.
  virtual void WaitPumping(int waitMs) = 0;

  // 0 Welcome, 1 gateway selection, 2 presentation options, 3 gateway not found.
  virtual int WizardState() const = 0;
  // Changes the state without changing the screen.
  virtual void SetWizardState(int state) = 0;
  // The gateway-selection layout; the password field as `passwordNeeded` says.
  virtual void ShowGatewaySelection(bool passwordNeeded) = 0;
  virtual void ShowPresentationOptions() = 0;
  virtual void ShowGatewayNotFound() = 0;
  // Whether the Refresh button is visible.
  virtual bool RefreshVisible() const = 0;
  // Hides the Send button and its labels and disables Refresh, as a search from the
  // presentation options screen starts.
  virtual void SuspendPresenting() = 0;
  // Enables Refresh and shows Send with the ready lamp on, as a search that found the gateway
  // again ends.
  virtual void ResumePresenting() = 0;
  // Posts the hover-end message to the Refresh button.
  virtual void EndRefreshHover() = 0;
  // Turns both lamps off and hides their pictures.
  virtual void HideLamps() = 0;

  // Hides and disables the High-Speed Mode switch: the choice is fixed from here on.
  virtual void LockHighSpeedChoice() = 0;
  virtual int HighSpeedMode() const = 0;
  // Switches High-Speed Mode on without changing the switch's picture.
  virtual void SetHighSpeedModeOn() = 0;

  // The gateway list: empties it, adds a row at the end, selects a row, the row selected.
  virtual void ClearGatewayList() = 0;
  virtual void AddGatewayListRow(const std::string& text) = 0;
  virtual void SelectGatewayListRow(std::size_t row) = 0;
  virtual std::size_t SelectedGatewayListRow() const = 0;

  // Shows or hides the password field with its prompt picture.
  virtual void ShowPasswordField(bool visible) = 0;
  // Gives the keyboard focus to the password field (which empties it) or to the window.
  virtual void FocusPasswordField() = 0;
  virtual void FocusWindow() = 0;
  virtual std::string PasswordText() const = 0;
  virtual void RedrawWindow() = 0;
  // Writes the hidden status field.
  virtual void SetStatus(const std::string& text) = 0;

  // Tells the user the gateway refused the password and brings the window back, enabled, with
  // BusyNote hidden.
  virtual void RefuseJoinPassword() = 0;
  // Tells the user in one message box why the PC's network cannot be changed now, with the window
  // enabled and BusyNote hidden; the step ends where it started.
  virtual void RefuseChange(const std::string& text) = 0;
  // Shows the error box for a fatal failure, with the window enabled and BusyNote hidden, then
  // runs the exit sequence; the program then ends.
  virtual void FailAndExit(const std::string& text) = 0;
};

}  // namespace showcast::join
