// The join flow's ports over the real libraries: the bound card library, GateLink, EchoProbe,
// IpSetup's address commands and the program's discovery search.
#pragma once

#include "showcast/join/join_ports.h"
#include "showcast/startup/address_command_runner.h"
#include "showcast/startup/program_libraries.h"

namespace showcast::app {

class LibraryJoinPorts final : public join::CardPort,
                               public join::NetworkPort,
                               public join::SearchPort {
 public:
  // `adapter` is what start-up found; the card entries are only called while it is present.
  LibraryJoinPorts(ProgramPorts& program, const AdapterState& adapter);

  // The card port, or null when no card library is bound.
  join::CardPort* Card();

  std::int32_t GetInfo(cardlib::NetworkRecord& network) override;
  std::int32_t SetConfig(cardlib::NetworkRecord& network) override;
  std::int32_t GetWepInfo(cardlib::WepRecord& wep) override;
  std::int32_t SetWepConfig(cardlib::WepRecord& wep) override;
  std::int32_t GetSiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t& count,
                             std::uint8_t mode) override;
  void CloseAdapter() override;

  void InitSocket() override;
  void TerminateSocket() override;
  join::NetStatus GetLocalNetStatus(std::span<const std::uint8_t> adapterId) override;
  std::int32_t SetKRVInfo(const join::GatewaySettings& settings) override;
  void PingInit() override;
  bool StartPing(const std::string& address) override;
  void GetFreeIPAddress(const std::string& ownAddress, std::span<char> out, int count) override;
  void RunAddressCommand(join::AddressCommand command) override;
  bool MakeAddressStatic(const std::string& macText, const std::string& address,
                         const std::string& mask) override;
  bool RestoreDhcp(const std::string& macText) override;

  void DrainDiscoverySocket() override;
  std::size_t SearchGateways(int maxRuns) override;
  join::GatewayTable& Table() override;

  AddressCommandRunner& addressCommands() { return addressCommands_; }

 private:
  ProgramPorts& program_;
  const AdapterState& adapter_;
  AddressCommandRunner addressCommands_;
};

}  // namespace showcast::app
