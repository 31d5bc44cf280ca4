// The gateway list the user picks from: the gateways the card hears in a site survey, the free
// radio channel found with them, the rows' texts, and the selection the session later uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cardlib/wlan_records.h"
#include "showcast/join/join_ports.h"

namespace showcast::join {

inline constexpr std::size_t kSurveyCapacity = 32;
inline constexpr std::uint8_t kSurveyModeJoin = 1;

// Gateways heard in the last site survey, in survey order.
struct SurveyMatchList {
  struct Row {
    std::array<char, 33> ssidText{};
    std::array<char, 13> macText{};
  };
  std::size_t count = 0;
  std::array<Row, kSurveyCapacity> rows{};
  // Whether the network the card was on when the survey ended wants WEP, as the survey heard it;
  // false when the card was on none or the survey did not hear it.
  bool ownNetworkPrivate = false;

  std::string SsidOf(std::size_t row) const { return rows.at(row).ssidText.data(); }
  std::string MacOf(std::size_t row) const { return rows.at(row).macText.data(); }
};

// The chosen gateway and what the flow found out for it; the session connects to
// gatewayAddress:gatewayPort. The current row is the gateway table's current index.
struct GatewaySelection {
  std::string selectedGatewayMac;
  std::string gatewayAddress;
  std::uint16_t gatewayPort = 0;
  int chosenChannel = -1;  // -1 until a survey ran
  // Filled by the free-address search: consecutive 16-byte texts, the first for the gateway.
  std::array<char, 512> assignedGatewayAddress{};
  bool listFromDiscovery = false;

  std::string AssignedGatewayAddress() const { return assignedGatewayAddress.data(); }
};

// Whether a network name starts with one of the gateway model words, compared as 5 raw bytes.
bool HasGatewayModelWord(std::span<const std::uint8_t> ssid);

// The least used channel of 1 to 10 in a histogram of channels 1 to 14: the lowest unused one,
// else the one heard least, the lower winning a tie.
int ChooseChannel(const std::array<int, 14>& histogram);

// Builds `matches` and `selection.chosenChannel` from a fresh site survey on `card` (null when
// no card library is bound), polling the link up to 24 more times, `waitPumping` between polls;
// the link then read tells which heard network the card is on.
// Returns the number of survey entries, or 32 without surveying when no library is bound.
std::uint32_t FilterSiteSurvey(CardPort* card, const std::function<void(int)>& waitPumping,
                               std::uint8_t surveyMode, SurveyMatchList& matches,
                               GatewaySelection& selection);

// The texts a table fill gives its rows.
enum class TableText {
  kAfterJoin,       // "%s ( %s )": name, MAC
  kWithoutAdapter,  // "%s [ %s ]": name, MAC
  kWithAdapter,     // "%s  [ %s ]": the card's SSID now, MAC
};

// Fills and selects rows of the window's gateway list.
class GatewayList {
 public:
  GatewayList(JoinWindow& window, GatewayTable& table, SurveyMatchList& matches,
              GatewaySelection& selection)
      : window_(window), table_(table), matches_(matches), selection_(selection) {}

  // One row per survey match, "( n ) SSID   [ MAC ]"; selects row 0.
  void FillFromSurvey();
  // One row per gateway table row; the last row ends up selected and the session's target.
  // `associatedSsid` is the card's SSID, used only by kWithAdapter.
  void FillFromTable(TableText text, const std::string& associatedSsid = {});
  // The user picked another row of the list.
  void OnSelectionChange();
  // Whether the list's rows come from the survey (as far as the match count tells).
  bool HoldsSurveyRows() const;

 private:
  JoinWindow& window_;
  GatewayTable& table_;
  SurveyMatchList& matches_;
  GatewaySelection& selection_;
  // Set by each fill: which source the list's rows came from, so that table rows filled while
  // older survey matches remain are still handled as table rows.
  bool rowsFromSurvey_ = false;
};

}  // namespace showcast::join
