#include "showcast/startup/join_libraries.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "outside/echoprobe/echoprobe_api.h"
#include "outside/gatelink/gatelink_api.h"
#include "platform/mac_text.h"

namespace showcast::app {
namespace {}  // namespace

LibraryJoinPorts::LibraryJoinPorts(ProgramPorts& program, const AdapterState& adapter)
    : program_(program), adapter_(adapter), addressCommands_([&adapter] {
        return adapter.adapterPresent ? platform::MacText(adapter.macRecord.mac) : std::string();
      }) {}

join::CardPort* LibraryJoinPorts::Card() {
  return adapter_.adapterPresent ? this : nullptr;
}

std::int32_t LibraryJoinPorts::GetInfo(cardlib::NetworkRecord& network) {
  return program_.adapterLibrary().GetInfo(network);
}

std::int32_t LibraryJoinPorts::SetConfig(cardlib::NetworkRecord& network) {
  const auto entry = program_.adapterLibrary().entries().setConfig;
  return entry != nullptr ? entry(&network) : 0;
}

std::int32_t LibraryJoinPorts::GetWepInfo(cardlib::WepRecord& wep) {
  return program_.adapterLibrary().GetWepInfo(wep);
}

std::int32_t LibraryJoinPorts::SetWepConfig(cardlib::WepRecord& wep) {
  const auto entry = program_.adapterLibrary().entries().setWepConfig;
  return entry != nullptr ? entry(&wep) : 0;
}

std::int32_t LibraryJoinPorts::GetSiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t& count,
                                             std::uint8_t mode) {
  const auto entry = program_.adapterLibrary().entries().getSiteSurvey;
  if (entry == nullptr) {
    count = 0;
    return 0;
  }
  return entry(entries, &count, mode);
}

void LibraryJoinPorts::CloseAdapter() {
  const auto entry = program_.adapterLibrary().entries().closeAdapter;
  if (entry != nullptr) entry();
}

void LibraryJoinPorts::InitSocket() {
  Init_Socket();
}

void LibraryJoinPorts::TerminateSocket() {
  Terminate_Socket();
}

join::NetStatus LibraryJoinPorts::GetLocalNetStatus(std::span<const std::uint8_t> adapterId) {
  std::array<char, 16> address{};
  std::array<char, 16> mask{};
  ::GetLocalNetStatus(adapterId.data(), static_cast<std::int32_t>(adapterId.size()), address.data(),
                      mask.data());
  address.back() = '\0';
  mask.back() = '\0';
  return {address.data(), mask.data()};
}

std::int32_t LibraryJoinPorts::SetKRVInfo(const join::GatewaySettings& settings) {
  return ::SetKRVInfo(settings.gatewayMac.c_str(), settings.address.c_str(), settings.mask.c_str(),
                      settings.channelAndMode, settings.password.c_str(), settings.ssid.c_str(),
                      settings.wepKey.data(), static_cast<std::int32_t>(settings.wepKey.size()), 3);
}

void LibraryJoinPorts::PingInit() {
  ::PingInit();
}

bool LibraryJoinPorts::StartPing(const std::string& address) {
  return ::StartPing(address.c_str()) == 0;
}

void LibraryJoinPorts::GetFreeIPAddress(const std::string& ownAddress, std::span<char> out,
                                        int count) {
  const std::size_t slots = out.size() / ECHOPROBE_ADDRESS_SLOT_BYTES;
  ::GetFreeIPAddress(
      ownAddress.c_str(), out.data(),
      static_cast<std::int32_t>(std::min(static_cast<std::size_t>(std::max(count, 0)), slots)));
}

void LibraryJoinPorts::RunAddressCommand(join::AddressCommand command) {
  addressCommands_.Start(command);
}

bool LibraryJoinPorts::MakeAddressStatic(const std::string& macText, const std::string& address,
                                         const std::string& mask) {
  // The address commands share the adapter; a static address must not meet a renew in flight.
  addressCommands_.Finish();
  if (NIC_OpenConfigMgr() == 0) return false;
  NIC_SpecifyNicAdapter(macText.c_str());
  NIC_EnableStaticIP(address.c_str(), mask.c_str());
  NIC_CloseConfigMgr();
  return true;
}

bool LibraryJoinPorts::RestoreDhcp(const std::string& macText) {
  addressCommands_.Finish();
  if (NIC_OpenConfigMgr() == 0) return false;
  NIC_SpecifyNicAdapter(macText.c_str());
  NIC_EnableDHCP();
  NIC_CloseConfigMgr();
  return true;
}

void LibraryJoinPorts::DrainDiscoverySocket() {
  program_.DrainDiscovery();
}

std::size_t LibraryJoinPorts::SearchGateways(int maxRuns) {
  return program_.SearchGateways(maxRuns);
}

join::GatewayTable& LibraryJoinPorts::Table() {
  return program_.Discovery().Table();
}

}  // namespace showcast::app
