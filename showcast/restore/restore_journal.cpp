/*
 * Turns the state needed to undo a run into a small JSON file and back. JournalOf gathers the
 * values and seals the WEP record to its card, EncodeJournal and DecodeJournal translate to and
 * from text, and JournalFile writes, reads, removes or sets aside the file. Decoding is strict: a
 * required member that is missing or does not fit rejects the whole journal, so a restore does not
 * start from half-read state. The WEP record stays sealed through decoding; OpenSealedWep opens it
 * later, when the card whose identity it is bound to has been probed.
 */
#include "showcast/restore/restore_journal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "outside/keyforge/hex_text.h"
#include "outside/keyforge/sealed_text.h"
#include "platform/atomic_file.h"
#include "platform/json_number.h"
#include "platform/mac_text.h"

namespace showcast::app {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "showcast restore journal";
// DecodeJournal takes this version alone, so raising it makes journals already on disk unreadable.
// A member that older journals lack can be made optional instead, as startConnection is.
constexpr int kFormatVersion = 1;
constexpr const char* kJournalFileName = "restore-journal.json";
// A journal is about a kilobyte; anything far larger is not one and is not read into memory.
constexpr std::size_t kMaxJournalBytes = 64 * 1024;

// The WEP record as it is sealed: every byte, so the keys and the passphrase only leave sealed.
std::span<const std::uint8_t> BytesOf(const cardlib::WepRecord& wep) {
  // These are the struct's own bytes in memory, so the sealed form depends on its layout: a change
  // of size makes OpenSealedWep refuse records sealed before it.
  return {reinterpret_cast<const std::uint8_t*>(&wep), sizeof wep};
}

// The identity is a view into card, not a copy, so card must outlive the binding. Sealing and
// opening both come through here with text from platform::MacText, which keeps the two bindings
// equal for the same card.
keyforge::CardBinding BindingOf(const std::string& macText, const cardlib::MacRecord& card) {
  return {macText, std::span<const std::uint8_t, keyforge::kIdentityBytes>(card.identity)};
}

// Writes the record's memory as two digits a byte, so a 10-byte record gives 20. ReadHexMember
// copies the bytes straight back, which requires a plain record without pointers and the same
// layout in both builds.
template <class Record>
std::string HexOf(const Record& record) {
  return keyforge::toUpperHex(
      std::span(reinterpret_cast<const std::uint8_t*>(&record), sizeof record));
}

// Fills `bytes` from the hexadecimal member `name`, which must give exactly their size.
bool ReadHexMember(const json& object, const char* name, std::uint8_t* bytes, std::size_t size,
                   std::string& error) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) {
    error = std::string("no ") + name;
    return false;
  }
  const std::optional<std::vector<std::uint8_t>> decoded =
      keyforge::fromHex(member->get<std::string>());
  // The exact size keeps the copy below inside the destination and leaves no part of it unset.
  if (!decoded || decoded->size() != size) {
    error = std::string(name) + " is not " + std::to_string(size) + " bytes in hexadecimal";
    return false;
  }
  std::memcpy(bytes, decoded->data(), size);
  return true;
}

// Reads one required member by the type of value. The JSON type is tested first because the
// library's get throws on a mismatch, while callers expect false and a text in error. On failure
// value keeps what it had.
template <class Value>
bool ReadMember(const json& object, const char* name, Value& value, std::string& error) {
  const auto member = object.find(name);
  const bool fits =
      member != object.end() && (std::is_same_v<Value, bool>          ? member->is_boolean()
                                 : std::is_same_v<Value, std::string> ? member->is_string()
                                                                      : member->is_number());
  if (!fits) {
    error = std::string("no ") + name + " of the right type";
    return false;
  }
  if constexpr (std::is_same_v<Value, bool> || std::is_same_v<Value, std::string>) {
    value = member->get<Value>();
  } else {
    // A fraction or a number beyond the member's range would otherwise wrap into another value.
    try {
      // A widthPx of 1024.5 passes the type test above, being a number, and is refused here.
      value = platform::WholeNumberAt<Value>(object, name);
    } catch (const std::invalid_argument& refused) {
      error = refused.what();
      return false;
    }
  }
  return true;
}

// The names must stay those ReadDisplayMember asks for, since one that is missing there rejects
// the whole journal.
json DisplayMember(const JournalDisplay& display) {
  return {{"name", display.name},
          {"widthPx", display.startMode.widthPx},
          {"heightPx", display.startMode.heightPx},
          {"bitsPerPixel", display.startMode.bitsPerPixel},
          {"refreshHz", display.startMode.refreshHz}};
}

// The display member, which journals of runs that never switched the display lack.
bool ReadDisplayMember(const json& file, std::optional<JournalDisplay>& display,
                       std::string& error) {
  const auto member = file.find("display");
  if (member == file.end()) return true;
  // Read into a local first, so display stays empty unless every member has passed.
  JournalDisplay read;
  platform::DisplayModeRecord& mode = read.startMode;
  if (!member->is_object() || !ReadMember(*member, "name", read.name, error) ||
      !ReadMember(*member, "widthPx", mode.widthPx, error) ||
      !ReadMember(*member, "heightPx", mode.heightPx, error) ||
      !ReadMember(*member, "bitsPerPixel", mode.bitsPerPixel, error) ||
      !ReadMember(*member, "refreshHz", mode.refreshHz, error)) {
    // For a member that is not an object the chain above stops before anything sets error, so the
    // reason is supplied here.
    error = "display: " + (member->is_object() ? error : std::string("not an object"));
    return false;
  }
  // Size and depth must be positive, but a refreshHz of 0 is accepted: 1024x768 at 32 bits and 0
  // Hz passes, 0x768 does not.
  if (read.name.empty() || mode.widthPx <= 0 || mode.heightPx <= 0 || mode.bitsPerPixel <= 0 ||
      mode.refreshHz < 0) {
    error = "display: no name, or a mode out of range";
    return false;
  }
  display = std::move(read);
  return true;
}

json StartConnectionMember(const join::StartConnection& start) {
  return {{"uuid", start.uuid}, {"name", start.name}, {"interface", start.interface}};
}

// The start connection's member, which journals of runs that found none, and of older builds, lack.
bool ReadStartConnectionMember(const json& file, std::optional<join::StartConnection>& start,
                               std::string& error) {
  const auto member = file.find("startConnection");
  if (member == file.end()) return true;
  join::StartConnection read;
  if (!member->is_object() || !ReadMember(*member, "uuid", read.uuid, error) ||
      !ReadMember(*member, "name", read.name, error) ||
      !ReadMember(*member, "interface", read.interface, error)) {
    error = "startConnection: " + (member->is_object() ? error : std::string("not an object"));
    return false;
  }
  // The uuid alone must have content; name and interface must be present as strings but may be
  // empty.
  if (read.uuid.empty()) {
    error = "startConnection: no uuid";
    return false;
  }
  start = std::move(read);
  return true;
}

}  // namespace

// Takes a snapshot of the running state. The display is not among the arguments and stays empty
// here; EncodeJournal writes that member only if it has been set since.
RestoreJournal JournalOf(const join::AdapterState& adapter, const join::PcNetwork& pc,
                         int highSpeedMode, int chosenChannel, bool flowInProgress) {
  RestoreJournal journal;
  journal.adapterKind = adapter.adapterKind;
  journal.adapterPresent = adapter.adapterPresent;
  std::memcpy(journal.mac, adapter.macRecord.mac, sizeof journal.mac);
  journal.savedInfo = adapter.savedInfo;
  // With no card there is no identity to seal to, and with a wepMode of 0 nothing is sealed;
  // sealedWep then stays empty.
  if (adapter.adapterPresent && adapter.savedWepInfo.wepMode != 0) {
    const std::string macText = platform::MacText(adapter.macRecord.mac);
    if (auto sealed = keyforge::sealText(BindingOf(macText, adapter.macRecord), {},
                                         BytesOf(adapter.savedWepInfo))) {
      journal.sealedWep = std::move(*sealed);
    }
  }
  journal.pc = pc;
  journal.highSpeedMode = highSpeedMode;
  journal.chosenChannel = chosenChannel;
  journal.flowInProgress = flowInProgress;
  journal.startConnection = adapter.startConnection;
  return journal;
}

// Returns an all-zero record when the journal holds no sealed text, and nullopt when it holds one
// that does not open on this card. RestoreFromJournal reports only the second as missed.
std::optional<cardlib::WepRecord> OpenSealedWep(const RestoreJournal& journal,
                                                const cardlib::MacRecord& card) {
  cardlib::WepRecord wep{};
  if (journal.sealedWep.empty()) return wep;
  // Built from the card at hand rather than from journal.mac, since the seal is bound to the card
  // itself.
  const std::string macText = platform::MacText(card.mac);
  const std::optional<keyforge::OpenedText> opened =
      keyforge::openText(BindingOf(macText, card), journal.sealedWep);
  // Opening is not enough: a text of the stamp kind is refused, and the payload must be exactly
  // one record long because it is copied over the struct.
  if (!opened || opened->kind.stamp || opened->payload.size() != sizeof wep) return std::nullopt;
  std::memcpy(&wep, opened->payload.data(), sizeof wep);
  return wep;
}

std::string EncodeJournal(const RestoreJournal& journal) {
  const json pc = {{"onWin98", journal.pc.onWin98},
                   {"onWinXP", journal.pc.onWinXP},
                   {"zeroConfigWasRunning", journal.pc.zeroConfigWasRunning},
                   {"addressesReleased", journal.pc.addressesReleased},
                   {"dhcpInUse", journal.pc.dhcpInUse},
                   {"dhcpTurnedOff", journal.pc.dhcpTurnedOff}};
  // The mac member is written by platform::MacText but read back through ReadHexMember, so that
  // text must remain a form keyforge::fromHex accepts.
  json file = {{"format", kFormat},
               {"version", kFormatVersion},
               {"adapterKind", journal.adapterKind},
               {"adapterPresent", journal.adapterPresent},
               {"mac", platform::MacText(journal.mac)},
               {"savedInfo", HexOf(journal.savedInfo)},
               {"sealedWep", journal.sealedWep},
               {"pc", pc},
               {"highSpeedMode", journal.highSpeedMode},
               {"chosenChannel", journal.chosenChannel},
               {"flowInProgress", journal.flowInProgress}};
  // Optional members are left out rather than written as null: the readers take a missing member
  // as none, but null is not an object and would reject the journal.
  if (journal.display) file["display"] = DisplayMember(*journal.display);
  if (journal.startConnection) {
    file["startConnection"] = StartConnectionMember(*journal.startConnection);
  }
  return file.dump(2) + "\n";
}

std::optional<RestoreJournal> DecodeJournal(std::string_view bytes, std::string& error) {
  // The last argument turns parse exceptions off; damaged text comes back as a discarded value,
  // tested next.
  const json file = json::parse(bytes, nullptr, false);
  if (file.is_discarded() || !file.is_object()) {
    error = "not a restore journal (not whole JSON: cut short or damaged)";
    return std::nullopt;
  }
  std::string format;
  int version = 0;
  // Format and version are settled before anything else, so that a foreign file is called that
  // instead of being described by the first member it lacks. ReadMember's own error is overwritten
  // for the same reason.
  if (!ReadMember(file, "format", format, error) || format != kFormat ||
      !ReadMember(file, "version", version, error)) {
    error = "not a restore journal";
    return std::nullopt;
  }
  // A file of version 2 is refused with "a restore journal of version 2, not 1", without looking
  // at its other members.
  if (version != kFormatVersion) {
    error = "a restore journal of version " + std::to_string(version) + ", not " +
            std::to_string(kFormatVersion);
    return std::nullopt;
  }
  RestoreJournal journal;
  // Looked up on its own because the chain below dereferences it for the nested members.
  const auto pc = file.find("pc");
  if (pc == file.end() || !pc->is_object()) {
    error = "no pc";
    return std::nullopt;
  }
  // The chain stops at the first member that fails, so error names that one. The two optional
  // readers succeed when their member is absent.
  const bool read =
      ReadMember(file, "adapterKind", journal.adapterKind, error) &&
      ReadMember(file, "adapterPresent", journal.adapterPresent, error) &&
      ReadHexMember(file, "mac", journal.mac, sizeof journal.mac, error) &&
      ReadHexMember(file, "savedInfo", reinterpret_cast<std::uint8_t*>(&journal.savedInfo),
                    sizeof journal.savedInfo, error) &&
      ReadMember(file, "sealedWep", journal.sealedWep, error) &&
      ReadMember(*pc, "onWin98", journal.pc.onWin98, error) &&
      ReadMember(*pc, "onWinXP", journal.pc.onWinXP, error) &&
      ReadMember(*pc, "zeroConfigWasRunning", journal.pc.zeroConfigWasRunning, error) &&
      ReadMember(*pc, "addressesReleased", journal.pc.addressesReleased, error) &&
      ReadMember(*pc, "dhcpInUse", journal.pc.dhcpInUse, error) &&
      ReadMember(*pc, "dhcpTurnedOff", journal.pc.dhcpTurnedOff, error) &&
      ReadMember(file, "highSpeedMode", journal.highSpeedMode, error) &&
      ReadMember(file, "chosenChannel", journal.chosenChannel, error) &&
      ReadMember(file, "flowInProgress", journal.flowInProgress, error) &&
      ReadDisplayMember(file, journal.display, error) &&
      ReadStartConnectionMember(file, journal.startConnection, error);
  if (!read) return std::nullopt;
  // Both are plain numbers in the file, so the type check lets through values the program has no
  // meaning for, such as a highSpeedMode of 2.
  if (journal.adapterKind < join::kNoAdapter || journal.adapterKind > join::kOrinocoAdapter ||
      (journal.highSpeedMode != 0 && journal.highSpeedMode != 1)) {
    error = "adapterKind or highSpeedMode out of range";
    return std::nullopt;
  }
  return journal;
}

std::string DefaultJournalPath() {
  namespace fs = std::filesystem;
  // A relative value is passed over as if unset: it would depend on the working directory, and a
  // later run started elsewhere would not find the journal.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return (fs::path(state) / "showcast" / kJournalFileName).string();
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    // With HOME=/root and no usable XDG_STATE_HOME this gives
    // /root/.local/state/showcast/restore-journal.json.
    return (fs::path(home) / ".local" / "state" / "showcast" / kJournalFileName).string();
  }
  // No folder to use; RestoreLeftNetwork takes the empty path as nothing to restore.
  return {};
}

bool JournalFile::Write(const RestoreJournal& journal, std::string& error) const {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(path_).parent_path();
  // A bare file name has no parent folder to make and goes straight to the write.
  if (!folder.empty() && !fs::is_directory(folder)) {
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) {
      error = "cannot make " + folder.string() + ": " + failed.message();
      return false;
    }
    // Only a folder made here is narrowed to its owner; one that already existed keeps its
    // permissions. A failure does not stop the write, since the file is given its own mode.
    fs::permissions(folder, fs::perms::owner_all, failed);
  }
  // Only its owner reads what the PC looked like, from the moment the file exists; the WEP keys
  // in it are sealed besides.
  return platform::ReplaceFileAtomically(
      path_, EncodeJournal(journal),
      {.existing = platform::ExistingFile::kRegularOnly, .newFileMode = 0600, .forceMode = true},
      error);
}

// Fills journal only when it returns kFound. A file that cannot be read and one that does not
// decode both give kUnreadable, with the reason in error.
JournalFile::ReadStatus JournalFile::Read(RestoreJournal& journal, std::string& error) const {
  platform::FileContents contents;
  if (!platform::ReadRegularFile(path_, kMaxJournalBytes, contents, error)) {
    return ReadStatus::kUnreadable;
  }
  // A missing file is not an error: the read succeeds with exists false, and there is nothing to
  // restore.
  if (!contents.exists) return ReadStatus::kNone;
  std::string why;
  std::optional<RestoreJournal> decoded = DecodeJournal(contents.bytes, why);
  if (!decoded) {
    error = path_ + ": " + why;
    return ReadStatus::kUnreadable;
  }
  journal = std::move(*decoded);
  return ReadStatus::kFound;
}

bool JournalFile::Remove(std::string& error) const {
  // A file that is already gone counts as removed, since that is the state wanted.
  if (std::remove(path_.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> JournalFile::SetAside(std::time_t now, std::string& error) const {
  struct stat found {};
  // Looks at the name itself rather than at what it points to, so a symbolic link is found, even a
  // dangling one, and it is the link that gets moved.
  if (lstat(path_.c_str(), &found) != 0) {
    error = "cannot look at " + path_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Directories, pipes and devices are left where they are.
  if (!S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode)) {
    error = path_ + " is not a regular file";
    return std::nullopt;
  }
  std::tm utc{};
  char stamp[32];
  // The stamp is in UTC: a time of 0 gives 19700101T000000Z, 16 characters, well within the
  // buffer. strftime returns 0 if the text would not fit.
  if (gmtime_r(&now, &utc) == nullptr ||
      std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc) == 0) {
    error = "cannot name the time " + std::to_string(now);
    return std::nullopt;
  }
  const std::string base = path_ + ".unusable-" + stamp;
  constexpr int kNamesTried = 100;
  // The stamp counts whole seconds, so two journals set aside in the same second want the same
  // name. The first try is the bare base, then -2 up to -100, which is why the message below
  // speaks of the next 99.
  for (int attempt = 1; attempt <= kNamesTried; ++attempt) {
    const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    switch (platform::RenameWithoutReplacing(path_, aside, error)) {
      case platform::RenameOutcome::kRenamed:
        return aside;
      case platform::RenameOutcome::kNameTaken:
        // Continues the for loop, not the switch: only a taken name is worth another try.
        continue;
      case platform::RenameOutcome::kNone:
      // Another name would not help in either case, so the search ends with the error the rename
      // left.
      case platform::RenameOutcome::kFailed:
        return std::nullopt;
    }
  }
  error = "cannot move " + path_ + " aside: " + base + " and the next " +
          std::to_string(kNamesTried - 1) + " names are taken";
  return std::nullopt;
}

}  // namespace showcast::app
