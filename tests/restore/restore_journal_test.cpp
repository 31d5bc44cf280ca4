// The restore journal's file: what goes in comes back whole, the WEP keys never appear in the
// file's bytes and open only on the card that sealed them, and a file that is cut short, damaged
// or of another kind is refused with its reason.
#include "showcast/restore/restore_journal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "outside/keyforge/hex_text.h"

namespace {

namespace fs = std::filesystem;
using namespace showcast;
using app::JournalFile;
using app::RestoreJournal;

constexpr std::uint8_t kKey[5] = {0xC0, 0xFF, 0xEE, 0x12, 0x34};
constexpr const char* kPassphrase = "correct horse";

class RestoreJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("restore-journal-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    adapter_.adapterKind = join::kPrismOrXpAdapter;
    adapter_.adapterPresent = true;
    const std::uint8_t mac[6] = {0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
    std::memcpy(adapter_.macRecord.mac, mac, sizeof mac);
    std::fill(std::begin(adapter_.macRecord.identity), std::end(adapter_.macRecord.identity), 0x5A);
    adapter_.savedInfo.infrastructure = 1;
    adapter_.savedInfo.channel = 6;
    std::memcpy(adapter_.savedInfo.ssid, "HOME", 4);
    adapter_.savedInfo.ssidLength = 4;
    adapter_.savedWepInfo.wepMode = 1;
    adapter_.savedWepInfo.keyIndex = 2;
    std::memcpy(adapter_.savedWepInfo.keys[2], kKey, sizeof kKey);
    std::strcpy(adapter_.savedWepInfo.keyText, kPassphrase);
    adapter_.savedWepInfo.keyTextUsed = 1;
    pc_.onWinXP = true;
    pc_.zeroConfigWasRunning = true;
    pc_.dhcpInUse = true;
    pc_.dhcpTurnedOff = true;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Path() const { return folder_ / "state" / "restore-journal.json"; }
  std::string Bytes() const {
    std::ifstream file(Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  fs::path folder_;
  join::AdapterState adapter_;
  join::PcNetwork pc_;
};

TEST_F(RestoreJournalTest, WhatIsWrittenReadsBackWholeAndTheWepOpensOnlyOnItsCard) {
  const JournalFile file(Path().string());
  std::string error;
  ASSERT_TRUE(file.Write(app::JournalOf(adapter_, pc_, 1, 11, true), error)) << error;

  RestoreJournal read;
  ASSERT_EQ(file.Read(read, error), JournalFile::ReadStatus::kFound) << error;
  EXPECT_EQ(read.adapterKind, join::kPrismOrXpAdapter);
  EXPECT_TRUE(read.adapterPresent);
  EXPECT_EQ(std::memcmp(read.mac, adapter_.macRecord.mac, 6), 0);
  EXPECT_EQ(std::memcmp(&read.savedInfo, &adapter_.savedInfo, sizeof read.savedInfo), 0);
  EXPECT_TRUE(read.pc.onWinXP && read.pc.zeroConfigWasRunning && read.pc.dhcpInUse &&
              read.pc.dhcpTurnedOff);
  EXPECT_FALSE(read.pc.onWin98 || read.pc.addressesReleased);
  EXPECT_EQ(read.highSpeedMode, 1);
  EXPECT_EQ(read.chosenChannel, 11);
  EXPECT_TRUE(read.flowInProgress);

  const auto wep = app::OpenSealedWep(read, adapter_.macRecord);
  ASSERT_TRUE(wep);
  EXPECT_EQ(std::memcmp(&*wep, &adapter_.savedWepInfo, sizeof *wep), 0);
  cardlib::MacRecord otherCard = adapter_.macRecord;
  otherCard.identity[0] ^= 1;
  EXPECT_FALSE(app::OpenSealedWep(read, otherCard)) << "another card's identity";
  otherCard = adapter_.macRecord;
  otherCard.mac[5] ^= 1;
  EXPECT_FALSE(app::OpenSealedWep(read, otherCard)) << "another card's MAC";

  // Neither the key, in any spelling, nor the passphrase, nor the card's identity is in the file.
  std::string bytes = Bytes();
  std::transform(bytes.begin(), bytes.end(), bytes.begin(), ::toupper);
  const std::string identity = keyforge::toUpperHex(adapter_.macRecord.identity);
  for (const std::string& secret :
       {keyforge::toUpperHex(kKey), std::string("CORRECT HORSE"),
        std::string(reinterpret_cast<const char*>(kKey), sizeof kKey), identity}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  struct stat status {};
  ASSERT_EQ(stat(Path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "only its owner reads it";
}

// A run that switched an X display keeps its name and start mode; a journal without them, as
// every run that never switched the display writes and as older runs wrote, reads as before.
TEST_F(RestoreJournalTest, TheDisplaysStartModeReadsBackAndAJournalWithoutOneStillReads) {
  const JournalFile file(Path().string());
  std::string error;
  RestoreJournal written = app::JournalOf(adapter_, pc_, 1, 11, false);
  ASSERT_TRUE(file.Write(written, error)) << error;
  EXPECT_EQ(Bytes().find("display"), std::string::npos);
  RestoreJournal read;
  ASSERT_EQ(file.Read(read, error), JournalFile::ReadStatus::kFound) << error;
  EXPECT_FALSE(read.display);

  written.display = app::JournalDisplay{":93", {1024, 768, 24, 60}};
  ASSERT_TRUE(file.Write(written, error)) << error;
  ASSERT_EQ(file.Read(read, error), JournalFile::ReadStatus::kFound) << error;
  EXPECT_EQ(read.display, written.display);
  EXPECT_EQ(read.chosenChannel, 11) << "the rest of the journal is unchanged";
}

// The NetworkManager connection the card's device ran at start comes back by its UUID, name and
// interface; a journal without it, as runs that found none and older builds write, reads as before.
TEST_F(RestoreJournalTest, TheStartConnectionReadsBackAndAJournalWithoutOneStillReads) {
  const JournalFile file(Path().string());
  std::string error;
  ASSERT_TRUE(file.Write(app::JournalOf(adapter_, pc_, 1, 11, false), error)) << error;
  EXPECT_EQ(Bytes().find("startConnection"), std::string::npos);
  RestoreJournal read;
  ASSERT_EQ(file.Read(read, error), JournalFile::ReadStatus::kFound) << error;
  EXPECT_FALSE(read.startConnection);

  adapter_.startConnection =
      join::StartConnection{"5f1c-office", "Office \"2\"", "wlp3s0", join::OwnSecurity::kWep};
  ASSERT_TRUE(file.Write(app::JournalOf(adapter_, pc_, 1, 11, false), error)) << error;
  ASSERT_EQ(file.Read(read, error), JournalFile::ReadStatus::kFound) << error;
  ASSERT_TRUE(read.startConnection);
  EXPECT_EQ(read.startConnection->uuid, "5f1c-office");
  EXPECT_EQ(read.startConnection->name, "Office \"2\"");
  EXPECT_EQ(read.startConnection->interface, "wlp3s0");
  EXPECT_EQ(read.chosenChannel, 11) << "the rest of the journal is unchanged";
}

TEST_F(RestoreJournalTest, AWriteReplacesTheJournalWholeAndRemoveEndsIt) {
  const JournalFile file(Path().string());
  std::string error;
  ASSERT_TRUE(file.Write(app::JournalOf(adapter_, pc_, 1, -1, false), error)) << error;
  const std::string first = Bytes();
  ASSERT_TRUE(file.Write(app::JournalOf(adapter_, pc_, 0, 3, false), error)) << error;
  RestoreJournal read;
  ASSERT_EQ(file.Read(read, error), JournalFile::ReadStatus::kFound) << error;
  EXPECT_EQ(read.chosenChannel, 3);
  EXPECT_EQ(read.highSpeedMode, 0);
  EXPECT_NE(Bytes(), first);
  const std::vector<fs::path> left(fs::directory_iterator(Path().parent_path()), {});
  EXPECT_EQ(left, std::vector<fs::path>{Path()}) << "no temporary file stays beside it";

  ASSERT_TRUE(file.Remove(error)) << error;
  EXPECT_EQ(file.Read(read, error), JournalFile::ReadStatus::kNone);
  EXPECT_TRUE(file.Remove(error)) << "removing what is gone is no failure";
}

TEST_F(RestoreJournalTest, WithWepOffOrNoCardNothingIsSealed) {
  adapter_.savedWepInfo.wepMode = 0;
  RestoreJournal off = app::JournalOf(adapter_, pc_, 1, -1, false);
  EXPECT_TRUE(off.sealedWep.empty());
  const auto wep = app::OpenSealedWep(off, adapter_.macRecord);
  ASSERT_TRUE(wep);
  EXPECT_EQ(wep->wepMode, 0) << "nothing to put back";
  adapter_.savedWepInfo.wepMode = 1;
  adapter_.adapterPresent = false;
  EXPECT_TRUE(app::JournalOf(adapter_, pc_, 1, -1, false).sealedWep.empty());
}

TEST_F(RestoreJournalTest, AFileThatIsNoWholeJournalIsRefusedWithItsReason) {
  RestoreJournal journal = app::JournalOf(adapter_, pc_, 1, 11, false);
  journal.display = app::JournalDisplay{":93", {1024, 768, 24, 60}};
  journal.startConnection = join::StartConnection{"5f1c-office", "Office", "wlp3s0", {}};
  const std::string good = app::EncodeJournal(journal);
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "not a restore journal (not whole JSON: cut short or damaged)"},
      {good.substr(0, good.size() / 2),
       "not a restore journal (not whole JSON: cut short or damaged)"},
      {good.substr(0, good.size() - 3),
       "not a restore journal (not whole JSON: cut short or damaged)"},
      {"[1, 2]", "not a restore journal (not whole JSON: cut short or damaged)"},
      {replaced("showcast restore journal", "showcast registry"), "not a restore journal"},
      {replaced("\"version\": 1", "\"version\": 2"), "a restore journal of version 2, not 1"},
      {replaced("\"savedInfo\": \"01", "\"savedInfo\": \""),
       "savedInfo is not 67 bytes in hexadecimal"},
      {replaced("\"mac\": \"00022D112233\"", "\"mac\": \"00:02\""),
       "mac is not 6 bytes in hexadecimal"},
      {replaced("\"dhcpInUse\": true", "\"dhcpInUse\": 1"), "no dhcpInUse of the right type"},
      {replaced("\"chosenChannel\": 11,", ""), "no chosenChannel of the right type"},
      {replaced("\"highSpeedMode\": 1", "\"highSpeedMode\": 7"),
       "adapterKind or highSpeedMode out of range"},
      {replaced("\"name\": \":93\"", "\"name\": \"\""), "display: no name, or a mode out of range"},
      {replaced("\"widthPx\": 1024", "\"widthPx\": 0"), "display: no name, or a mode out of range"},
      {replaced("\"heightPx\": 768", "\"heightPx\": \"768\""),
       "display: no heightPx of the right type"},
      // Whole numbers that do not fit their member are refused by name instead of wrapping.
      {replaced("\"adapterKind\": 1", "\"adapterKind\": 4294967297"),
       "adapterKind is not a whole number from -2147483648 to 2147483647"},
      {replaced("\"chosenChannel\": 11", "\"chosenChannel\": 18446744073709551615"),
       "chosenChannel is not a whole number from -2147483648 to 2147483647"},
      {replaced("\"highSpeedMode\": 1", "\"highSpeedMode\": 1.5"),
       "highSpeedMode is not a whole number from -2147483648 to 2147483647"},
      {replaced("\"widthPx\": 1024", "\"widthPx\": 4294968320"),
       "display: widthPx is not a whole number from -2147483648 to 2147483647"},
      {replaced("\"refreshHz\": 60", "\"refreshHz\": -1"),
       "display: no name, or a mode out of range"},
      {replaced("\"uuid\": \"5f1c-office\"", "\"uuid\": \"\""), "startConnection: no uuid"},
      {replaced("\"interface\": \"wlp3s0\"", "\"interface\": 3"),
       "startConnection: no interface of the right type"},
      {replaced("\"startConnection\": {", "\"startConnection\": [], \"unused\": {"),
       "startConnection: not an object"},
  };
  fs::create_directories(Path().parent_path());
  for (const Case& c : cases) {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << c.bytes;
    RestoreJournal read;
    std::string error;
    EXPECT_EQ(JournalFile(Path().string()).Read(read, error), JournalFile::ReadStatus::kUnreadable)
        << c.bytes;
    EXPECT_EQ(error, Path().string() + ": " + c.reason) << c.bytes;
  }
}

// The journal is read only from a small regular file: a FIFO would hang every start, a device
// that never ends or a huge file would fill the memory, and a link is not what the program wrote.
TEST_F(RestoreJournalTest, OnlyASmallRegularFileIsReadAndNothingElseIsWaitedOnOrFollowed) {
  fs::create_directories(Path().parent_path());
  const std::string good = app::EncodeJournal(app::JournalOf(adapter_, pc_, 1, 11, false));
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = folder_ / "link";
  std::ofstream(folder_ / "journal", std::ios::binary) << good;
  fs::create_symlink(folder_ / "journal", link);
  const fs::path huge = folder_ / "huge";
  // Whole JSON of a journal, padded past the limit, as a damaged or planted file might be.
  std::ofstream(huge, std::ios::binary) << std::string(100 * 1024, ' ') << good;
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fifo.string(), fifo.string() + " is a FIFO, not a regular file"},
      {link.string(), link.string() + " is a symbolic link, not a regular file"},
      {"/dev/zero", "/dev/zero is a character device, not a regular file"},
      {huge.string(), huge.string() + " is larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    RestoreJournal read;
    std::string error;
    EXPECT_EQ(JournalFile(c.path).Read(read, error), JournalFile::ReadStatus::kUnreadable)
        << c.path;
    EXPECT_EQ(error, c.error);
  }
  RestoreJournal read;
  std::string error;
  EXPECT_EQ(JournalFile((folder_ / "journal").string()).Read(read, error),
            JournalFile::ReadStatus::kFound)
      << error;
}

// The temporary file the journal is written through is its owner's alone from the moment it is
// made, not only once it has been renamed into place (and a failed directory sync then skipped
// making it private).
TEST_F(RestoreJournalTest, TheTemporaryFileIsPrivateFromItsCreation) {
  const JournalFile file(Path().string());
  std::string error;
  ASSERT_TRUE(file.Write(app::JournalOf(adapter_, pc_, 1, 11, false), error)) << error;
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, Path().parent_path().c_str(), IN_CREATE), 0);
  const mode_t oldMask = umask(022);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    std::string writeError;
    // Each time a first journal, as a run writes it where none is.
    for (int i = 0; i < 200; ++i) {
      file.Remove(writeError);
      file.Write(app::JournalOf(adapter_, pc_, 1, i, false), writeError);
    }
    writing = false;
  });
  // Each creation is looked at as soon as it is told; one the writer has already renamed is gone.
  int seen = 0;
  std::vector<mode_t> wider;
  alignas(inotify_event) char events[4096];
  pollfd ready{watch, POLLIN, 0};
  while (writing || poll(&ready, 1, 0) > 0) {
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const fs::path created = Path().parent_path() / event->name;
      struct stat status {};
      if (created.extension() != ".tmp" || lstat(created.c_str(), &status) != 0) continue;
      ++seen;
      if ((status.st_mode & 0077) != 0) wider.push_back(status.st_mode & 0777);
    }
  }
  writer.join();
  umask(oldMask);
  close(watch);
  EXPECT_TRUE(wider.empty()) << "a temporary journal was readable by others, mode " << std::oct
                             << wider.front();
  EXPECT_GT(seen, 0) << "no temporary file was caught before its rename";
}

// A journal no run can use is moved where no run overwrites it, under a name that says so, and
// never over an earlier one; what is not a regular file or a link stays where it is.
TEST_F(RestoreJournalTest, AnUnusableJournalIsSetAsideUnderANameThatSaysSoNeverOverAnother) {
  fs::create_directories(Path().parent_path());
  const JournalFile file(Path().string());
  constexpr std::time_t kNow = 1799064000;  // 2027-01-04 12:00:00 UTC
  const std::string stamp = Path().string() + ".unusable-20270104T120000Z";
  std::string error;
  for (const std::string& aside : {stamp, stamp + "-2"}) {
    const std::string bytes = "{\"format\": \"showcast restore journal\", \"version\": 9, " + aside;
    std::ofstream(Path(), std::ios::binary) << bytes;
    const std::optional<std::string> kept = file.SetAside(kNow, error);
    ASSERT_EQ(kept, aside) << error;
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_FALSE(fs::exists(Path()));
  }
  ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0);
  EXPECT_FALSE(file.SetAside(kNow, error));
  EXPECT_EQ(error, Path().string() + " is not a regular file");
  struct stat status {};
  ASSERT_EQ(lstat(Path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

}  // namespace
