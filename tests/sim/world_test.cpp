/*
 * Checks that simulated worlds survive saving, loading and changing, that damaged ones are refused
 * with an exact error, that a builder writes a world together with its registry, and that a card
 * associates with the right network. The file tests each work in a temporary folder of their own
 * and reach the world through a WorldFile. RichWorld supplies the well-filled world that most of
 * them save, and its JSON text is what the malformed cases damage piece by piece. The radio test
 * touches no file: it gives Associate one table of networks and a new card setup per case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/radio.h"
#include "sim/registry_layout.h"
#include "sim/world_builder.h"
#include "sim/world_file.h"

namespace showcast::sim {
namespace {

// Owns one folder for the length of a test. Removing it in the destructor means cleanup also
// happens when a failed ASSERT_ returns early from the test body.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place and creates the folder under that unique name, so the
    // pattern has to be a writable string and test runs side by side do not share a folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "showcast-sim-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Saves the world with the registry file it names, which a loadable world needs.
void SaveWithRegistry(const WorldFile& file, const World& world) {
  // The registry path may lie in a subfolder, as RichWorld's "hive/registry.store" does, so its
  // parent is created before anything is written. ASSERT_ needs a function returning void, and a
  // failure here returns from this helper only, not from the test that called it.
  std::string error;
  std::filesystem::create_directories(
      std::filesystem::path(file.RegistryPath(world)).parent_path());
  ASSERT_TRUE(file.Save(world, error)) << error;
  ASSERT_TRUE(file.WriteRegistry(world, error)) << error;
}

// A world with a value in many optional places, so a member lost on the way to the file or back
// shows up. Several values differ on purpose between neighbours: one network has an RSSI and a key
// and the other neither, and one preferred network has a key and the other none. The
// malformed-world cases search for these exact values in the JSON text, so a change here has to be
// repeated there.
World RichWorld() {
  HeardNetwork party{"party", {0x02, 0x11, 0x22, 0x33, 0x44, 0x56}, 11, false, true, 35, 200};
  party.rssi = -71;
  party.wepKey = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
  WorldBuilder builder;
  builder.Family(WindowsFamily::kWinMe)
      .Adapter(MakeWiredAdapter("0000", "E100B", "Intel PRO/100", {1, 2, 3, 4, 5, 6}))
      .Adapter(MakeWirelessAdapter("0001", "PRISM1", "Wireless LAN PC Card",
                                   {0x00, 0x02, 0x2D, 0xAB, 0xCD, 0xEF}, "prism"))
      .Network({"KRV20-Lobby", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 6, true, false, 80, 100})
      .Network(party);
  World world = builder.Built();
  world.adapters[1].auxText = "PCMCIA\\card";
  auto& card = *world.adapters[1].card;
  // Written to JSON as a decimal number: 0x00010701 is 65536 + 1793 = 67329, the text the driver
  // version case looks for.
  card.driverVersion = 0x00010701;
  card.firmwareVersion = 0x00080C03;
  card.settings = {{"portType", 1}, {"ssid", "home"}};
  card.association = {5, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 6};
  card.preferredNetworks = {{"party", {0x11, 0x22, 0x33, 0x44, 0x55}}, {"KRV20-Lobby"}};
  world.registryFile = "hive/registry.store";
  // Sections the world has no member of its own for are kept in `others`, and a save has to carry
  // them through unchanged.
  world.others["display"] = {{"width", 1024}, {"depth", 16}};
  return world;
}

TEST(WorldFileTest, SaveAndLoadKeepEveryMemberIncludingOnesOthersAdded) {
  TempFolder folder;
  const WorldFile file((folder.Path() / "world.json").string());
  const World world = RichWorld();
  SaveWithRegistry(file, world);

  std::string error;
  auto loaded = file.Load(error);
  ASSERT_TRUE(loaded) << error;
  // Comparing the two JSON forms covers everything ToJson writes, but a member it left out would
  // be missing on both sides and still compare equal. The checks that follow read members of the
  // loaded world directly to close that gap.
  EXPECT_EQ(ToJson(*loaded), ToJson(world));
  EXPECT_EQ(loaded->windows.family, WindowsFamily::kWinMe);
  EXPECT_EQ(loaded->adapters[1].mac, (MacAddress{0x00, 0x02, 0x2D, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(loaded->adapters[1].card->settings["ssid"], "home");
  EXPECT_FALSE(loaded->networks[1].infrastructure);
  EXPECT_EQ(loaded->networks[1].wepKey, (std::vector<std::uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E}));
  EXPECT_EQ(RssiDbm(loaded->networks[1]), -71);
  EXPECT_FALSE(loaded->networks[0].rssi) << "not given, not written";
  // With no RSSI given, the strength is derived from the signal: 80 - 100 = -20 dBm. The party
  // network above has its own value, -71, which wins over its signal of 35.
  EXPECT_EQ(RssiDbm(loaded->networks[0]), -20) << "heard at its signal less 100";
  ASSERT_EQ(loaded->adapters[1].card->preferredNetworks.size(), 2u);
  EXPECT_EQ(loaded->adapters[1].card->preferredNetworks[0].wepKey,
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_TRUE(loaded->adapters[1].card->preferredNetworks[1].wepKey.empty());
  const nlohmann::json saved = ToJson(*loaded);
  EXPECT_FALSE(saved["adapters"][1]["card"]["preferredNetworks"][1].contains("wepKey"))
      << "a network without WEP is written without a key";
  loaded->adapters[1].card->preferredNetworks.clear();
  EXPECT_FALSE(ToJson(*loaded)["adapters"][1]["card"].contains("preferredNetworks"))
      << "a card without the list is written as worlds before it were";
  EXPECT_EQ(loaded->others["display"]["width"], 1024);
  // A relative registryFile is resolved against the folder of the world file, not against the
  // working directory.
  EXPECT_EQ(file.RegistryPath(*loaded), (folder.Path() / "hive/registry.store").string());
  // Saving goes through this temporary name, and nothing of it may remain once the save has
  // succeeded.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "world.json.tmp"));
}

// A world that holds WEP keys and was made private stays private when the program saves it, and
// a link planted where the temporary file goes is removed rather than written through.
TEST(WorldFileTest, SavingKeepsTheWorldsModeAndNeverWritesThroughAPlantedLink) {
  TempFolder folder;
  const auto path = folder.Path() / "world.json";
  const WorldFile file(path.string());
  SaveWithRegistry(file, RichWorld());
  // Owner-only access is set after the first save, so the update below has an existing mode to
  // carry over to the file it writes.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const auto victim = folder.Path() / "victim";
  std::ofstream(victim) << "precious";
  // The link sits at the temporary file's name. Opening that name for writing without removing the
  // link first would follow it and replace the text in `victim`.
  std::filesystem::create_symlink(victim, folder.Path() / "world.json.tmp");

  std::string error;
  ASSERT_TRUE(file.Update(
      [](World& world) {
        world.adapters[1].card->settings["channel"] = 3;
        return true;
      },
      error))
      << error;
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask 07777 drops the file type bits from st_mode and keeps the permission, set-id and
  // sticky bits, so the comparison is with 0600 exactly.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  // Loading again shows that the change did reach world.json; an update that skipped the write
  // would also have left the mode and the victim untouched.
  const auto saved = file.Load(error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->adapters[1].card->settings["channel"], 3);
}

TEST(WorldFileTest, MalformedWorldsAreErrorsNotExceptions) {
  TempFolder folder;
  const auto path = folder.Path() / "world.json";
  const WorldFile file(path.string());
  std::string error;
  EXPECT_FALSE(file.Load(error)) << "missing file";
  EXPECT_FALSE(error.empty());

  // dump() without an indent writes no spaces, which is why the search texts below have none
  // around their colons and commas.
  const std::string good = ToJson(RichWorld()).dump();
  struct Breakage {
    const char* name;
    // `from` is text that must occur in the good world, and its first occurrence is replaced by
    // `to`. Giving the whole good text as `from` replaces the complete file.
    std::string from, to;
    std::string reason;  // what the one-line error says after the file's path
  };
  // Apart from the case that is not JSON, each replacement leaves valid JSON, so the error comes
  // from checking the value and not from parsing. For the list case, `"preferredNetworks":[`
  // becomes `"preferredNetworks":5,"x":[`, which lets the old list live on under "x" and keeps the
  // brackets balanced. The link state 261 is 256 + 5: cut down to a byte it would turn into the
  // valid 5, so the range has to be checked before narrowing.
  const Breakage breakages[] = {
      {"not JSON", good, "{", " is not JSON"},
      {"not an object", good, "[1, 2]", ": a world is a JSON object"},
      {"unknown family", R"("family":"ME")", R"("family":"Vista")",
       R"(: windows: unknown family "Vista" (95/98, ME, 2000 or XP))"},
      {"bad MAC", R"("mac":"010203040506")", R"("mac":"0102030405")",
       ": adapters[0]: mac is not 12 hexadecimal digits"},
      {"bad mode", R"("mode":"adhoc")", R"("mode":"mesh")",
       R"(: networks[1]: mode "mesh" is neither infrastructure nor adhoc)"},
      {"adapter without service", R"("serviceName":"E100B")", R"("serviceNam":"E100B")",
       ": adapters[0]: key 'serviceName' not found"},
      {"WEP key not hexadecimal", R"("wepKey":"0A1B2C3D4E")", R"("wepKey":"0A1B2C3D4G")",
       R"(: networks[1]: wepKey of "party" is not 10 or 26 hexadecimal digits (a 5- or 13-byte key))"},
      {"WEP key of 6 bytes", R"("wepKey":"0A1B2C3D4E")", R"("wepKey":"0A1B2C3D4E5F")",
       R"(: networks[1]: wepKey of "party" is not 10 or 26 hexadecimal digits (a 5- or 13-byte key))"},
      {"WEP key without privacy", R"("privacy":true)", R"("privacy":false)",
       R"(: networks[1]: wepKey of "party" without privacy)"},
      {"RSSI above 0 dBm", R"("rssi":-71)", R"("rssi":12)",
       R"(: networks[1]: rssi of "party" is 12 dBm, not -128 to 0)"},
      {"preferred network's key of 4 bytes", R"("wepKey":"1122334455")", R"("wepKey":"11223344")",
       R"(: adapters[1]: preferredNetworks[0]: wepKey of "party" is not 10 or 26 hexadecimal )"
       R"(digits (a 5- or 13-byte key))"},
      {"preferred network without a name", R"("ssid":"KRV20-Lobby"})", R"("ssid":""})",
       R"(: adapters[1]: preferredNetworks[1]: preferred network "" is not a name of 1 to 32 )"
       "bytes"},
      {"preferred networks not a list", R"("preferredNetworks":[)",
       R"("preferredNetworks":5,"x":[)", ": adapters[1]: preferredNetworks is not a list"},
      {"driver version no card has", R"("driverVersion":67329)", R"("driverVersion":2.2e50)",
       ": adapters[1]: driverVersion is not a whole number from 0 to 4294967295"},
      {"link state beyond a byte", R"("linkState":5)", R"("linkState":261)",
       ": adapters[1]: linkState is not a whole number from 0 to 255"},
      {"channel with a fraction", R"("channel":11)", R"("channel":1.5)",
       ": networks[1]: channel is not a whole number from 0 to 255"},
      {"major version as text", R"("major":4)", R"("major":"4")",
       ": windows: major is not a whole number from -2147483648 to 2147483647"},
      {"registryFile not a text", R"("registryFile":"hive/registry.store")", R"("registryFile":5)",
       ": registryFile: type must be string, but is number"},
  };
  for (const auto& b : breakages) {
    SCOPED_TRACE(b.name);
    std::string broken = good;
    const auto at = broken.find(b.from);
    // Without this check, a search text that no longer matches RichWorld would leave no position
    // to replace at.
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, b.from.size(), b.to);
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // text is on disk before Load reads it.
    std::ofstream(path) << broken;
    error.clear();
    EXPECT_FALSE(file.Load(error));
    // Comparing the whole string fixes the path prefix and the wording, and shows that nothing
    // else is added to the line.
    EXPECT_EQ(error, path.string() + b.reason);
    // Returning true asks for a save, yet Update has to report failure, since there is no valid
    // world to hand to the change.
    EXPECT_FALSE(file.Update([](World&) { return true; }, error));
  }
}

// Two processes each add 1 to the same counter 50 times. If both read 7 and both wrote 8, one
// change would be lost and the total would end below 100, so reading, changing and saving must act
// as one step between processes.
TEST(WorldFileTest, ChangesFromTwoProcessesAreAllKept) {
  TempFolder folder;
  const WorldFile file((folder.Path() / "world.json").string());
  World world = RichWorld();
  world.others["counter"] = 0;
  SaveWithRegistry(file, world);
  std::string error;

  constexpr int kChangesPerProcess = 50;
  pid_t children[2];
  for (auto& child : children) {
    // The first child is already running while the second is forked, so their updates can overlap.
    // A child leaves through _exit inside this block and therefore does not reach the next fork.
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string childError;
      for (int i = 0; i < kChangesPerProcess; ++i) {
        const bool ok = file.Update(
            [](World& w) {
              w.others["counter"] = w.others["counter"].get<int>() + 1;
              return true;
            },
            childError);
        // _exit skips destructors and the rest of the test program. A normal return would let the
        // child remove the temporary folder under its sibling and carry on running tests.
        if (!ok) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (auto child : children) {
    int status = 0;
    // Both children have to be reaped before the final load; otherwise the counter could be read
    // while updates are still going on.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto loaded = file.Load(error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->others["counter"], 2 * kChangesPerProcess);
}

TEST(WorldFileTest, UpdateThatChangesNothingLeavesTheFileAlone) {
  TempFolder folder;
  const auto path = folder.Path() / "world.json";
  const WorldFile file(path.string());
  SaveWithRegistry(file, RichWorld());
  std::string error;
  const auto before = std::filesystem::last_write_time(path);
  // The callback empties the adapter list but returns false, which means "do not save". Its edits
  // must stay in memory: the unchanged write time shows the file was not rewritten, and the two
  // adapters show its content is intact.
  ASSERT_TRUE(file.Update(
      [](World& w) {
        w.adapters.clear();
        return false;
      },
      error));
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_EQ(file.Load(error)->adapters.size(), 2u);
}

TEST(WorldBuilderTest, WritesTheWorldAndItsNetworkClassKey) {
  TempFolder folder;
  WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp)
      .Adapter(MakeWiredAdapter("0000", "E100B", "Intel PRO/100", {}))
      .Adapter(MakeWirelessAdapter("0007", "PRISM1", "PRISM card", {}, "prism"));
  std::string error;
  auto path = builder.WriteTo(folder.Path(), error);
  ASSERT_TRUE(path) << error;

  const WorldFile file(*path);
  auto world = file.Load(error);
  ASSERT_TRUE(world) << error;
  // The store is opened through the path the loaded world names, so this also shows that the
  // builder's world and registry file belong together.
  auto store = platform::RegistryStore::Open(file.RegistryPath(*world), error);
  ASSERT_TRUE(store) << error;
  const std::string classKey = "HKEY_LOCAL_MACHINE\\" + NetworkClassKey(world->windows);
  // Subkeys are numbered by position while their names are the adapter ids, so position 1 holds
  // "0007" and the gap in the ids is not closed up. Position 2 has no key because there are two
  // adapters.
  EXPECT_EQ(store->SubKeyAt(classKey, 0), "0000");
  EXPECT_EQ(store->SubKeyAt(classKey, 1), "0007");
  EXPECT_FALSE(store->SubKeyAt(classKey, 2));
  auto description = store->GetValue(classKey + "\\0007", "DriverDesc");
  ASSERT_TRUE(description);
  EXPECT_EQ(description->type, platform::kRegSz);
  // A REG_SZ value stores its terminating null as data: "PRISM card" is 10 characters, so 11 bytes
  // are expected.
  EXPECT_EQ(std::string(description->data.begin(), description->data.end()),
            std::string("PRISM card") + '\0');
}

// Builds a network whose BSSID differs from the others in its last byte only, so that one byte
// tells the test which network was joined. The signal is 50 for all of them, leaving the RSSI to
// decide between networks of one name.
HeardNetwork Heard(const char* ssid, std::uint8_t bssidLast, std::uint8_t channel,
                   bool infrastructure, std::optional<std::int32_t> rssi,
                   std::vector<std::uint8_t> wepKey = {}, bool privacy = false) {
  HeardNetwork network{ssid, {0, 0, 0, 0, 0, bssidLast}, channel, infrastructure, privacy, 50, 100};
  network.rssi = rssi;
  network.wepKey = std::move(wepKey);
  return network;
}

TEST(RadioTest, AssociationFollowsNameModeChannelPrivacyAndKey) {
  const std::vector<std::uint8_t> shortKey{0x11, 0x22, 0x33, 0x44, 0x55};
  const std::vector<std::uint8_t> longKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const std::vector<std::uint8_t> otherKey{0x11, 0x22, 0x33, 0x44, 0x56};
  // The short key filled up with zeros to 13 bytes. It must not count as equal to the 5-byte key
  // although the first five bytes agree.
  const std::vector<std::uint8_t> shortKeyLengthened{0x11, 0x22, 0x33, 0x44, 0x55, 0, 0,
                                                     0,    0,    0,    0,    0,    0};
  HeardNetwork signalOnly = Heard("OLD", 10, 8, true, std::nullopt);
  // The other OLD network has an RSSI of -80 but keeps the signal of 50. Ranking by signal would
  // pick that one (50 over 40); ranking by dBm picks this one (-60 over -80).
  signalOnly.signal = 40;  // heard at -60 dBm
  const HeardNetwork networks[] = {
      Heard("OPEN", 1, 1, true, -70),
      Heard("OPEN", 2, 6, true, -50),
      Heard("OPEN", 3, 11, false, -40),
      Heard("LOCKED", 4, 3, true, -60, shortKey, true),
      Heard("MIXED", 5, 9, true, -45, longKey, true),
      Heard("MIXED", 6, 4, true, -80),
      Heard("NOKEY", 7, 2, true, -60, {}, true),
      Heard("OLD", 9, 5, true, -80),
      signalOnly,
  };
  // One card setup and the association expected from it. A channel of nullopt leaves the channel
  // open. Link state 5 goes with a joined network, and 6 goes with none, where the BSSID byte and
  // channel stay 0. framesPass is separate from joining: a wrong key still gives state 5, but
  // frames do not pass.
  struct Case {
    const char* name;
    const char* ssid;
    bool infrastructure;
    std::optional<std::uint8_t> channel;
    bool wepEnabled;
    std::vector<std::uint8_t> key;
    std::uint8_t linkState;
    std::uint8_t bssidLast;
    std::uint8_t channelJoined;
    bool framesPass;
  };
  // In the first case three networks are called OPEN; the strongest, -40, is ad hoc, so the
  // infrastructure card takes number 2 at -50 over number 1 at -70. Asking for channel 3 changes
  // nothing there, while an ad hoc card on channel 6 misses the network on 11. Privacy must agree
  // with the card's WEP switch before strength counts: with WEP off, MIXED gives number 6 at -80,
  // not number 5 at -45.
  const Case cases[] = {
      {"strongest infrastructure match", "OPEN", true, std::nullopt, false, {}, 5, 2, 6, true},
      {"infrastructure follows the access point's channel",
       "OPEN",
       true,
       3,
       false,
       {},
       5,
       2,
       6,
       true},
      {"ad hoc on the network's channel", "OPEN", false, 11, false, {}, 5, 3, 11, true},
      {"ad hoc on another channel", "OPEN", false, 6, false, {}, 6, 0, 0, true},
      {"ad hoc searching every channel", "OPEN", false, std::nullopt, false, {}, 5, 3, 11, true},
      {"names compare exactly", "open", true, std::nullopt, false, {}, 6, 0, 0, true},
      {"empty name", "", true, std::nullopt, false, {}, 6, 0, 0, true},
      {"privacy network, WEP off", "LOCKED", true, std::nullopt, false, {}, 6, 0, 0, true},
      {"open network, WEP on", "OPEN", true, std::nullopt, true, shortKey, 6, 0, 0, true},
      {"privacy network, same key", "LOCKED", true, std::nullopt, true, shortKey, 5, 4, 3, true},
      {"privacy network, another key", "LOCKED", true, std::nullopt, true, otherKey, 5, 4, 3,
       false},
      {"privacy network, key of another length", "LOCKED", true, std::nullopt, true,
       shortKeyLengthened, 5, 4, 3, false},
      {"privacy network, WEP on without a key",
       "LOCKED",
       true,
       std::nullopt,
       true,
       {},
       5,
       4,
       3,
       false},
      {"privacy network without a key", "NOKEY", true, std::nullopt, true, shortKey, 5, 7, 2,
       false},
      {"WEP on picks the privacy network of a name", "MIXED", true, std::nullopt, true, longKey, 5,
       5, 9, true},
      {"WEP off picks the open one, though weaker",
       "MIXED",
       true,
       std::nullopt,
       false,
       {},
       5,
       6,
       4,
       true},
      {"strength in dBm decides; signal only stands in for it",
       "OLD",
       true,
       std::nullopt,
       false,
       {},
       5,
       10,
       8,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardConfig card;
    card.ssid = c.ssid;
    card.infrastructure = c.infrastructure;
    card.channel = c.channel;
    card.wepEnabled = c.wepEnabled;
    card.wepKey = c.key;
    // The card is built anew for each case, so no setting of an earlier case takes part in the
    // choice.
    const auto association = Associate(networks, card);
    EXPECT_EQ(association.linkState, c.linkState);
    EXPECT_EQ(association.bssid[5], c.bssidLast);
    EXPECT_EQ(association.channel, c.channelJoined);
    EXPECT_EQ(association.framesPass, c.framesPass);
  }
}

}  // namespace
}  // namespace showcast::sim
