// The restore journal: what the program found on the PC before it changed anything, kept in a
// small file while the program runs so that a run that dies without leaving (kill -9, a lost
// session) can be undone at the next start. WEP keys only go into the file sealed to the card.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "cardlib/wlan_records.h"
#include "platform/display_mode.h"
#include "showcast/join/adapter_state.h"
#include "showcast/join/join_flow.h"

namespace showcast::app {

// An X display the run switched to another mode, and the mode it had before. A screen drawn in
// the program itself needs none: it ends with the program.
struct JournalDisplay {
  // The X display's name, such as ":0".
  std::string name;
  platform::DisplayModeRecord startMode;

  bool operator==(const JournalDisplay&) const = default;
};

struct RestoreJournal {
  std::int32_t adapterKind = join::kNoAdapter;
  bool adapterPresent = false;
  // The card's MAC; its identity never goes into the file, so that only the card opens the WEP.
  std::uint8_t mac[cardlib::kMacSize] = {};
  cardlib::NetworkRecord savedInfo{};
  // The saved WEP settings sealed to the card; empty when the WEP was off or could not be sealed.
  std::string sealedWep;
  join::PcNetwork pc;
  int highSpeedMode = 1;
  int chosenChannel = -1;
  // Written before a flow that may change the PC and cleared after it: a run that died inside
  // one may have moved the card or made the address static before it could say so.
  bool flowInProgress = false;
  // Kept from just before the first switch of the display mode until leaving has put it back.
  std::optional<JournalDisplay> display;
  // The NetworkManager connection the card's device ran at start, which leaving activates again;
  // journals of runs that found none, or of older builds, lack it.
  std::optional<join::StartConnection> startConnection;
};

// What start-up and the flows know, as the journal keeps it; the WEP is sealed to the card
// (macRecord's MAC and identity) when it is on, and left out when it cannot be sealed.
RestoreJournal JournalOf(const join::AdapterState& adapter, const join::PcNetwork& pc,
                         int highSpeedMode, int chosenChannel, bool flowInProgress);

// The saved WEP settings from the journal, opened with the card found now; a zero record (WEP
// off) when the journal kept none; nothing when the text does not open on this card.
std::optional<cardlib::WepRecord> OpenSealedWep(const RestoreJournal& journal,
                                                const cardlib::MacRecord& card);

// The file's bytes.
std::string EncodeJournal(const RestoreJournal& journal);
// The journal in `bytes`, or nothing with why in `error` (not a journal, truncated, a member
// missing or of the wrong size).
std::optional<RestoreJournal> DecodeJournal(std::string_view bytes, std::string& error);

// The journal's file in the user's state folder: $XDG_STATE_HOME/showcast/restore-journal.json,
// else ~/.local/state/showcast/restore-journal.json; empty when neither can be named.
std::string DefaultJournalPath();

// The journal's file: written atomically (a crash leaves the old or the new one whole), readable
// only by its owner.
class JournalFile {
 public:
  explicit JournalFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // Writes `journal`, making the folder when needed; false with why in `error`.
  bool Write(const RestoreJournal& journal, std::string& error) const;
  enum class ReadStatus { kNone, kFound, kUnreadable };
  // Reads the journal; kUnreadable with why in `error` when the file cannot be read or used.
  ReadStatus Read(RestoreJournal& journal, std::string& error) const;
  // Removes the file; false with why in `error` when it stays.
  bool Remove(std::string& error) const;
  // Moves a journal that cannot be used out of the way of the runs to come, which would otherwise
  // overwrite the record of the PC it may hold: to `<path>.unusable-<UTC time of now>` (a number
  // added when that name is taken), never over another file. The new name, or nothing with why in
  // `error`; only a regular file or a link is moved, anything else stays where it is.
  std::optional<std::string> SetAside(std::time_t now, std::string& error) const;

 private:
  std::string path_;
};

}  // namespace showcast::app
