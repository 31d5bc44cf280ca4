/*
 * Fills the window's gateway list from a site survey or from the discovery table, and keeps the
 * selection in step with the row picked. FilterSiteSurvey has to run before FillFromSurvey, which
 * shows the matches it left; FillFromTable shows the gateways that answered a search instead. Each
 * fill records its source, and OnSelectionChange uses that to decide where a picked row's address
 * and MAC come from.
 */
#include "showcast/join/gateway_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/mac_text.h"

namespace showcast::join {
namespace {

constexpr int kLinkPollsAfterSurvey = 24;
// With 24 polls this asks for at most 24 * 200 = 4800 ms of waiting before the survey is used
// without a link.
constexpr int kLinkPollWaitMs = 200;
constexpr std::size_t kChoosableChannels = 10;

// Copies at most N - 1 characters over a zeroed field, so the text always ends in a zero: 32 SSID
// bytes fit the 33-byte field whole.
template <std::size_t N>
void CopyText(std::array<char, N>& field, const std::string& text) {
  field.fill('\0');
  std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
}

}  // namespace

bool HasGatewayModelWord(std::span<const std::uint8_t> ssid) {
  if (ssid.size() < 5) return false;
  return std::memcmp(ssid.data(), "KRV20", 5) == 0 || std::memcmp(ssid.data(), "MDX20", 5) == 0;
}

int ChooseChannel(const std::array<int, 14>& histogram) {
  std::size_t best = 0;
  // The strict comparison keeps the lower channel on a tie: counts 2, 1, 1 followed by higher ones
  // move best to index 1, index 2 does not replace it, and channel 2 is returned.
  for (std::size_t index = 0; index < kChoosableChannels; ++index) {
    if (histogram[index] == 0) return static_cast<int>(index + 1);
    if (histogram[index] < histogram[best]) best = index;
  }
  return static_cast<int>(best + 1);
}

std::uint32_t FilterSiteSurvey(CardPort* card, const std::function<void(int)>& waitPumping,
                               std::uint8_t surveyMode, SurveyMatchList& matches,
                               GatewaySelection& selection) {
  std::uint32_t count = kSurveyCapacity;
  matches.count = 0;
  matches.ownNetworkPrivate = false;
  // Without a card the matches are already emptied, while chosenChannel keeps its earlier value.
  if (card == nullptr) return count;

  std::array<int, 14> histogram{};
  std::array<cardlib::SurveyEntry, kSurveyCapacity> entries{};
  card->GetSiteSurvey(entries.data(), count, surveyMode);
  // A card that claims more entries than it was given room for is read only as far as the room.
  count = std::min<std::uint32_t>(count, kSurveyCapacity);

  cardlib::NetworkRecord link{};
  card->GetInfo(link);
  for (int poll = 0; link.linkState != cardlib::kLinkConnected && poll < kLinkPollsAfterSurvey;
       ++poll) {
    waitPumping(kLinkPollWaitMs);
    card->GetInfo(link);
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    const cardlib::SurveyEntry& entry = entries[i];
    if (link.linkState == cardlib::kLinkConnected &&
        std::equal(std::begin(entry.bssid), std::end(entry.bssid), std::begin(link.bssid))) {
      matches.ownNetworkPrivate = matches.ownNetworkPrivate || entry.privacy != 0;
    }
    // Counted before the gateway checks below, so every heard network with a channel from 1 to 14
    // weighs on the choice; other channel numbers would index outside the histogram.
    if (entry.channel >= 1 && entry.channel <= 14) ++histogram[entry.channel - 1];
    if (entry.infrastructure == 0) continue;
    if (!HasGatewayModelWord(entry.ssid)) continue;
    if (std::all_of(std::begin(entry.bssid), std::end(entry.bssid),
                    [](std::uint8_t byte) { return byte == 0; })) {
      continue;
    }
    // Each entry adds at most one row and count is capped at kSurveyCapacity, so this index stays
    // inside rows.
    SurveyMatchList::Row& row = matches.rows[matches.count++];
    CopyText(row.macText, platform::MacText(entry.bssid));
    const std::size_t length = std::min<std::size_t>(entry.ssidLength, cardlib::kSsidSize);
    CopyText(row.ssidText, std::string(reinterpret_cast<const char*>(entry.ssid), length));
  }
  selection.chosenChannel = ChooseChannel(histogram);
  return count;
}

void GatewayList::FillFromSurvey() {
  for (std::size_t i = 0; i < matches_.count; ++i) {
    char text[96];
    std::snprintf(text, sizeof text, "( %d ) %s   [ %s ]", static_cast<int>(i + 1),
                  matches_.rows[i].ssidText.data(), matches_.rows[i].macText.data());
    window_.AddGatewayListRow(text);
  }
  rowsFromSurvey_ = true;
  // Set before the window selects row 0, so an OnSelectionChange for that row finds it already
  // current and returns.
  table_.SetCurrentIndex(0);
  if (matches_.count > 0) selection_.selectedGatewayMac = matches_.MacOf(0);
  window_.SelectGatewayListRow(0);
}

void GatewayList::FillFromTable(TableText text, const std::string& associatedSsid) {
  const auto rows = table_.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GatewayEntry& entry = rows[i];
    // Every pass overwrites the index and the selection, which is how the last row wins; an empty
    // table leaves both as they were.
    table_.SetCurrentIndex(i);
    selection_.gatewayAddress = std::string(entry.AddressView());
    selection_.gatewayPort = entry.port;
    const std::string name(entry.NameView());
    const std::string mac(entry.MacView());
    std::string row;
    switch (text) {
      case TableText::kAfterJoin:
        row = name + " ( " + mac + " )";
        break;
      case TableText::kWithoutAdapter:
        row = name + " [ " + mac + " ]";
        selection_.selectedGatewayMac = mac;
        break;
      case TableText::kWithAdapter:
        row = associatedSsid + "  [ " + mac + " ]";
        selection_.selectedGatewayMac = mac;
        break;
    }
    window_.AddGatewayListRow(row);
  }
  rowsFromSurvey_ = false;
  window_.SelectGatewayListRow(table_.CurrentIndex());
}

bool GatewayList::HoldsSurveyRows() const {
  // The match count is read live, so once a new survey finds no gateway, picks are looked up in
  // the table.
  return rowsFromSurvey_ && matches_.count > 0;
}

void GatewayList::OnSelectionChange() {
  const std::size_t picked = window_.SelectedGatewayListRow();
  if (picked == table_.CurrentIndex()) return;
  table_.SetCurrentIndex(picked);
  if (HoldsSurveyRows()) {
    if (picked >= matches_.count) return;
    // Survey rows carry no address, so the gateway's comes from the first assigned text;
    // gatewayPort is left unchanged.
    selection_.gatewayAddress = selection_.AssignedGatewayAddress();
    selection_.selectedGatewayMac = matches_.MacOf(picked);
    window_.FocusWindow();
  } else {
    const auto rows = table_.Rows();
    if (picked >= rows.size()) return;
    const GatewayEntry& entry = rows[picked];
    selection_.gatewayAddress = std::string(entry.AddressView());
    selection_.gatewayPort = entry.port;
    window_.SetStatus("KRV found");
    window_.ShowPasswordField(entry.RequiresPassword());
    if (entry.RequiresPassword()) {
      window_.FocusPasswordField();
    } else {
      window_.FocusWindow();
    }
  }
  window_.RedrawWindow();
}

}  // namespace showcast::join
