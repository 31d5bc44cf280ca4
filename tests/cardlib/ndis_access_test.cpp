/*
 * Tests how a card's adapter is found, opened, queried, set and closed, against a simulated world.
 * A test builds a world of adapters, writes it and opens its registry; a search then fills the
 * fixture's context, and a scripted driver answers requests from a table in the card's settings.
 * The context carries the handle, the device name and the found mark from call to call, so loops
 * over cases close the adapter before the next round. Some tests change the world file after
 * writing it, to make an adapter vanish or a request fail.
 */
#include "cardlib/ndis_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/world_file.h"
#include "tests/sim/scripted_driver.h"
#include "tests/sim/world_env.h"

namespace showcast::cardlib {
namespace {

using sim::WindowsFamily;
using testing::Hex;
using testing::kScriptedKind;

// These paths leave out the root key; tests that edit the registry directly put HKEY_LOCAL_MACHINE
// in front.
constexpr const char* kGuidKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kNt4Key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr const char* kNetKey = "System\\CurrentControlSet\\Services\\Class\\Net";
// The same six bytes as kMac, as the hex text that the scripted driver's answers are written in.
constexpr const char* kMacAnswer = "00022D1A2B3C";
constexpr const char* kConfigurationAnswer =
    "2000000064000000000000000A00000000000000000000000000000000000000";

const sim::MacAddress kMac{0x00, 0x02, 0x2D, 0x1A, 0x2B, 0x3C};

// The driver's tables are JSON objects keyed by the decimal number as text, so the literal "65799"
// used below names the entry for oid 65799.
std::string OidKey(std::uint32_t oid) {
  return std::to_string(oid);
}

// A card driven by the scripted driver with the given query answers.
sim::NetworkAdapter ScriptedCard(std::string subkey, std::string service, std::string description,
                                 nlohmann::json answers) {
  auto adapter = sim::MakeWirelessAdapter(std::move(subkey), std::move(service),
                                          std::move(description), kMac, kScriptedKind);
  // An oid left out of this table gets no answer, which the cases with a missing answer rely on.
  adapter.card->settings["answers"] = std::move(answers);
  return adapter;
}

// The bytes stand in memory order, lowest first: "01000000" is the value 1, and in "00070100" the
// third byte is the major and the second the minor version, giving driver 1.7.
nlohmann::json PrismAnswers(const char* present = "01000000", const char* version = "00070100") {
  return {{OidKey(kOidPrismCardPresent), present}, {OidKey(kOidVendorDriverVersion), version}};
}

nlohmann::json StandardAnswers(const char* mac = kMacAnswer) {
  return {{OidKey(kOid8023CurrentAddress), mac},
          {OidKey(kOid80211Configuration), kConfigurationAnswer}};
}

// Reads the world back from disk to learn where its registry lies, so the world must have been
// written before.
std::unique_ptr<platform::RegistryStore> OpenWorldRegistry(const std::string& worldPath) {
  sim::WorldFile file(worldPath);
  std::string error;
  auto world = file.Load(error);
  EXPECT_TRUE(world) << error;
  auto store = platform::RegistryStore::Open(file.RegistryPath(*world), error);
  EXPECT_TRUE(store) << error;
  return store;
}

class AccessLayerTest : public ::testing::Test {
 protected:
  // Also runs when a test opened nothing or has closed the adapter already; closing again then
  // leaves the handle invalid.
  void TearDown() override { CloseAdapterChecked(context_); }

  // Writes the world and opens its registry for the walk.
  void Write(sim::WorldBuilder& builder) {
    // A call in a loop replaces both the path and the store, so each case searches its own world
    // and not the previous one.
    worldPath_ = testing::WriteProcessWorld(builder);
    registry_ = OpenWorldRegistry(worldPath_);
  }

  // Both searches make the same walk and differ only in the test an adapter must pass.
  bool FindPrism() { return FindAdapter(context_, *registry_, AcceptPrismAdapter); }
  bool FindStandard() { return FindAdapter(context_, *registry_, AcceptStandardAdapter); }

  std::string worldPath_;
  std::unique_ptr<platform::RegistryStore> registry_;
  AdapterContext context_;
};

// Family and version go together because the family alone does not settle the key: two of the rows
// share kWin2000.
struct ClassKeyCase {
  const char* name;
  WindowsFamily family;
  std::int32_t major, minor;
  const char* classKey;
  const char* deviceName;
};

class ClassKeyTest : public AccessLayerTest, public ::testing::WithParamInterface<ClassKeyCase> {};

TEST_P(ClassKeyTest, WalksTheFamilysClassKeyAndOpensByItsDeviceName) {
  const auto& c = GetParam();
  sim::WorldBuilder builder;
  builder.Family(c.family)
      .Version(c.major, c.minor)
      .Adapter(ScriptedCard("0003", "PRISM1", "PRISM card", PrismAnswers()));
  Write(builder);

  ASSERT_TRUE(FindPrism());
  EXPECT_EQ(context_.found, 1);
  // The key found is the class key plus the adapter's subkey, so each row must end in "\0003".
  EXPECT_EQ(context_.registryKey, std::string(c.classKey) + "\\0003");
  EXPECT_EQ(context_.deviceName, c.deviceName);
  EXPECT_STREQ(context_.registryInfo.description, "PRISM card");
  EXPECT_NE(context_.handle, kInvalidHandle);
  EXPECT_EQ(context_.newCommandSet, 1);
}

// Under kWin2000, version 5.0 walks the class key with the GUID and 4.0 the NetworkCards key. The
// 9x and ME rows open by the bare service name, the others with "\Device\" in front.
INSTANTIATE_TEST_SUITE_P(
    Families, ClassKeyTest,
    ::testing::Values(
        ClassKeyCase{"XP", WindowsFamily::kWinXp, 5, 1, kGuidKey, "\\Device\\PRISM1"},
        ClassKeyCase{"W2000", WindowsFamily::kWin2000, 5, 0, kGuidKey, "\\Device\\PRISM1"},
        ClassKeyCase{"NT4", WindowsFamily::kWin2000, 4, 0, kNt4Key, "\\Device\\PRISM1"},
        ClassKeyCase{"W98", WindowsFamily::kWin9x, 4, 10, kNetKey, "PRISM1"},
        ClassKeyCase{"ME", WindowsFamily::kWinMe, 4, 90, kNetKey, "PRISM1"}),
    [](const auto& param) { return std::string(param.param.name); });

// An adapter that fails the test is passed over, but a subkey the library does not know ends the
// walk: a good card behind it stays unfound, while one ahead of it has already been taken.
TEST_F(AccessLayerTest, WalkPassesAdaptersThatFailTheTestAndStopsAtTheFirstUnknownSubkey) {
  struct Case {
    const char* name;
    std::vector<std::string> subkeys;  // in class key order; "?" prefix: unknown to the library
    bool found;
  };
  // The two long names sit on either side of the length limit: 15 letters are read and the walk
  // goes on to 0001, 16 letters stop it.
  const Case cases[] = {
      {"wired adapter first", {"0000", "0001"}, true},
      {"unknown subkey first", {"?0000", "0001"}, false},
      {"unknown subkey after the card", {"0001", "?0002"}, true},
      {"subkey name too long for the walk", {"ABCDEFGHIJKLMNOP", "0001"}, false},
      {"longest name the walk reads", {"ABCDEFGHIJKLMNO", "0001"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::WorldBuilder builder;
    builder.Family(WindowsFamily::kWinXp);
    for (const auto& subkey : c.subkeys) {
      // The mark is cut off here, so the adapter first enters the world under its plain name; the
      // update below uses the mark to take it out again.
      const std::string name = subkey[0] == '?' ? subkey.substr(1) : subkey;
      // Only 0001 becomes the card that passes the test; each other subkey gets a wired adapter.
      if (name == "0001") {
        builder.Adapter(ScriptedCard(name, "PRISM1", "PRISM card", PrismAnswers()));
      } else {
        builder.Adapter(sim::MakeWiredAdapter(name, "E100B" + name, "Wired", kMac));
      }
    }
    Write(builder);
    sim::WorldFile file(worldPath_);
    std::string error;
    // The marked adapters leave the world only after the registry was opened, which turns their
    // subkeys into ones the library does not know.
    ASSERT_TRUE(file.Update(
        [&](sim::World& world) {
          std::erase_if(world.adapters, [&](const sim::NetworkAdapter& adapter) {
            return std::find(c.subkeys.begin(), c.subkeys.end(), "?" + adapter.classSubkey) !=
                   c.subkeys.end();
          });
          return true;
        },
        error))
        << error;

    EXPECT_EQ(FindPrism(), c.found);
    EXPECT_EQ(context_.found, c.found ? 1 : 0);
    EXPECT_EQ(context_.handle != kInvalidHandle, c.found);
    // The context outlives the loop body; without this close its handle and found mark would reach
    // into the next case.
    CloseAdapterChecked(context_);
  }
}

TEST_F(AccessLayerTest, MissingOrEmptyClassKeyFindsNothing) {
  sim::WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp);
  Write(builder);
  EXPECT_FALSE(FindPrism());

  // The first search met a world without adapters; this one meets a registry without the class key
  // itself.
  ASSERT_TRUE(registry_->DeleteKey(std::string("HKEY_LOCAL_MACHINE\\") + kGuidKey));
  EXPECT_FALSE(FindPrism());
  EXPECT_EQ(context_.found, 0);
}

TEST_F(AccessLayerTest, PrismTestNeedsThePresenceValueOne) {
  struct Case {
    const char* name;
    nlohmann::json answers;
    bool accepted;
    std::uint8_t newCommandSet;
  };
  // The command set does not simply follow from a version of at least 1.7: 1.7 and 2.0 give 1,
  // while 1.6 and also 3.7 give 0. The value 0x101 has 1 as its lowest byte, so a check of that
  // byte alone would wrongly accept it.
  const Case cases[] = {
      {"value 1, driver 1.7", PrismAnswers("01000000", "00070100"), true, 1},
      {"value 1, driver 1.6", PrismAnswers("01000000", "00060100"), true, 0},
      {"value 1, driver 2.0", PrismAnswers("01000000", "00000200"), true, 1},
      {"value 1, driver 3.7", PrismAnswers("01000000", "00070300"), true, 0},
      {"value 2", PrismAnswers("02000000"), false, 0},
      {"value 0x101", PrismAnswers("01010000"), false, 0},
      {"no presence answer", StandardAnswers(), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::WorldBuilder builder;
    builder.Family(WindowsFamily::kWinXp).Adapter(ScriptedCard("0001", "P1", "PRISM", c.answers));
    Write(builder);
    EXPECT_EQ(FindPrism(), c.accepted);
    EXPECT_EQ(context_.handle != kInvalidHandle, c.accepted);
    // For refused cards the table's 0 is only a filler and is not compared.
    if (c.accepted) {
      EXPECT_EQ(context_.newCommandSet, c.newCommandSet);
    }
    CloseAdapterChecked(context_);
  }
}

// The test looks through the values in the adapter's key until it meets a text value. A name or
// data beyond its limits ends the search, so a text value standing after it no longer helps.
TEST_F(AccessLayerTest, StandardTestNeedsATextValueInTheAdaptersKey) {
  struct Value {
    std::string name;
    std::uint32_t type;
    std::size_t dataBytes;
  };
  struct Case {
    const char* name;
    std::vector<Value> values;
    bool accepted;
  };
  // One name at the length limit and one just past it; the data sizes 64 and 65 in the table do
  // the same for the value's bytes.
  const std::string name63(63, 'N');
  const std::string name64(64, 'N');
  const Case cases[] = {
      {"text first", {{"DriverDesc", platform::kRegSz, 8}}, true},
      {"number then text",
       {{"Flags", platform::kRegDword, 4}, {"DriverDesc", platform::kRegSz, 8}},
       true},
      {"expandable text is not text", {{"Path", platform::kRegExpandSz, 8}}, false},
      {"no text at all", {{"Flags", platform::kRegDword, 4}}, false},
      {"no values", {}, false},
      {"63-character name fits",
       {{name63, platform::kRegDword, 4}, {"DriverDesc", platform::kRegSz, 8}},
       true},
      {"64-character name ends the search",
       {{name64, platform::kRegDword, 4}, {"DriverDesc", platform::kRegSz, 8}},
       false},
      {"64 data bytes fit",
       {{"Blob", platform::kRegBinary, 64}, {"DriverDesc", platform::kRegSz, 8}},
       true},
      {"65 data bytes end the search",
       {{"Blob", platform::kRegBinary, 65}, {"DriverDesc", platform::kRegSz, 8}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::WorldBuilder builder;
    builder.Family(WindowsFamily::kWinXp)
        .Adapter(ScriptedCard("0001", "W1", "802.11 card", StandardAnswers()));
    Write(builder);
    const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + kGuidKey + "\\0001";
    // The simulated card's key comes with a DriverDesc of its own; left there, it would be a value
    // that the case does not list.
    ASSERT_TRUE(registry_->DeleteValue(key, "DriverDesc"));
    for (const auto& value : c.values) {
      // Values are written in the order listed, because the cases depend on what the search meets
      // first. Only type and size matter, so the data is plain filler.
      ASSERT_TRUE(registry_->SetValue(key, value.name, value.type,
                                      std::vector<std::uint8_t>(value.dataBytes, 'x')));
    }
    EXPECT_EQ(FindStandard(), c.accepted);
    EXPECT_EQ(context_.handle != kInvalidHandle, c.accepted);
    CloseAdapterChecked(context_);
  }
}

TEST_F(AccessLayerTest, StandardTestNeedsExactlySixAddressBytesAndTheConfiguration) {
  struct Case {
    const char* name;
    nlohmann::json answers;
    bool accepted;
  };
  // Starts from complete answers and drops one, so the address is good and only the missing
  // configuration can cause the refusal.
  nlohmann::json noConfiguration = StandardAnswers();
  noConfiguration.erase(OidKey(kOid80211Configuration));
  // The eight-byte answer begins with the six correct bytes, so it is refused for its length
  // alone; a test for "at least six" would let it through.
  const Case cases[] = {
      {"six bytes", StandardAnswers(), true},
      {"five bytes", StandardAnswers("00022D1A2B"), false},
      {"eight bytes", StandardAnswers("00022D1A2B3C4D5E"), false},
      {"no configuration", noConfiguration, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::WorldBuilder builder;
    builder.Family(WindowsFamily::kWinXp).Adapter(ScriptedCard("0001", "W1", "card", c.answers));
    Write(builder);
    EXPECT_EQ(FindStandard(), c.accepted);
    CloseAdapterChecked(context_);
  }
}

TEST_F(AccessLayerTest, RequestAfterAFailedRequestReopensTheDeviceByName) {
  sim::WorldBuilder builder;
  auto card = ScriptedCard("0001", "P1", "PRISM", PrismAnswers());
  // Lowest byte first, this is 0x07D0, or 2000; the checks at the end look for its first two
  // bytes.
  card.card->settings["answers"]["65799"] = "D0070000";
  builder.Family(WindowsFamily::kWinXp).Adapter(card);
  Write(builder);
  ASSERT_TRUE(FindPrism());
  const std::int32_t firstHandle = context_.handle;

  sim::WorldFile file(worldPath_);
  std::string error;
  // Set only after the search, whose own queries had to succeed. It makes the next request for
  // this oid fail; the one after that works again without another change.
  ASSERT_TRUE(file.Update(
      [](sim::World& world) {
        world.adapters[0].card->settings["failNext"] = {65799};
        return true;
      },
      error));

  std::uint8_t speed[4] = {};
  EXPECT_FALSE(OidQuery(context_, 65799, speed, sizeof speed).ok);
  EXPECT_EQ(context_.handle, kInvalidHandle);
  // The result 0 says that this handle is no longer open, so the failed request really closed it
  // and did not just forget its number.
  EXPECT_EQ(W32N_CloseAdapter(firstHandle), 0) << "the failed request closed the old handle";

  // The context holds no handle at this point, so the query first has to open the device again by
  // its kept name.
  const auto answer = OidQuery(context_, 65799, speed, sizeof speed);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.bytesDone, 4u);
  EXPECT_EQ(speed[0], 0xD0);
  EXPECT_EQ(speed[1], 0x07);
  EXPECT_NE(context_.handle, kInvalidHandle);
}

TEST_F(AccessLayerTest, ShortAnswerToAFourByteQueryIsASuccess) {
  sim::WorldBuilder builder;
  auto card = ScriptedCard("0001", "P1", "PRISM", PrismAnswers());
  // Two bytes only, for a buffer of four.
  card.card->settings["answers"]["65799"] = "6E00";
  builder.Family(WindowsFamily::kWinXp).Adapter(card);
  Write(builder);
  ASSERT_TRUE(FindPrism());

  // The filler shows how far the query wrote: two bytes are done, so the third must still be 0xAA.
  std::uint8_t speed[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  const auto answer = OidQuery(context_, 65799, speed, sizeof speed);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.bytesDone, 2u);
  EXPECT_EQ(speed[0], 0x6E);
  EXPECT_EQ(speed[2], 0xAA);
}

TEST_F(AccessLayerTest, SetsReachTheDriverIncludingCommandsWithoutData) {
  sim::WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp)
      .Adapter(ScriptedCard("0001", "P1", "PRISM", PrismAnswers()));
  Write(builder);
  ASSERT_TRUE(FindPrism());

  const std::uint8_t nothing = 0;
  const std::uint8_t channel[4] = {11, 0, 0, 0};
  // A command without data has length 0 and shows up in the driver's record as empty text under
  // its oid.
  EXPECT_TRUE(OidSet(context_, 0xFF020198, &nothing, 0));
  // Only the first of the four bytes is passed, so the record holds "0B", which is 11, and no
  // zeros after it.
  EXPECT_TRUE(OidSet(context_, 0x04050101, channel, 1));

  // The driver's record of sets lives in the world file, so the file is loaded afresh after the
  // requests.
  std::string error;
  auto world = sim::WorldFile(worldPath_).Load(error);
  ASSERT_TRUE(world) << error;
  const auto& sets = world->adapters[0].card->settings["sets"];
  EXPECT_EQ(sets[OidKey(0xFF020198)], "");
  EXPECT_EQ(sets[OidKey(0x04050101)], "0B");
}

TEST_F(AccessLayerTest, RequestsFailWhenTheDeviceCannotBeOpened) {
  sim::WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp);
  Write(builder);
  // The name is put in by hand, without a search, so both requests try to open a device that this
  // world does not have.
  context_.deviceName = "\\Device\\Missing";
  std::uint8_t buffer[4] = {};
  EXPECT_FALSE(OidQuery(context_, kOidVendorDriverVersion, buffer, sizeof buffer).ok);
  EXPECT_FALSE(OidSet(context_, kOidVendorDriverVersion, buffer, sizeof buffer));
  EXPECT_EQ(context_.handle, kInvalidHandle);
}

// `matched` is the search's return value and `opened` tells whether it left a handle. They are
// separate because a search without a match can still open the last adapter, as in the row
// CaseMatters.
struct OrinocoCase {
  const char* name;
  std::int32_t major, minor;
  WindowsFamily family;
  std::vector<std::string> descriptions;  // services are S0, S1, ...
  bool matched;
  const char* deviceName;
  const char* description;
  bool opened;
};

class OrinocoSearchTest : public AccessLayerTest,
                          public ::testing::WithParamInterface<OrinocoCase> {};

// Without a match the context ends up describing the last adapter, so a false result does not mean
// that its fields are empty.
TEST_P(OrinocoSearchTest, TakesTheFirstOrinocoDescriptionOrTheLastAdapter) {
  const auto& c = GetParam();
  sim::WorldBuilder builder;
  builder.Family(c.family).Version(c.major, c.minor);
  for (std::size_t i = 0; i < c.descriptions.size(); ++i) {
    // The index serves as subkey and as service name: the second description belongs to subkey 1
    // and service S1.
    builder.Adapter(sim::MakeWirelessAdapter(std::to_string(i), "S" + std::to_string(i),
                                             c.descriptions[i], kMac, kScriptedKind));
  }
  Write(builder);

  EXPECT_EQ(FindOrinocoAdapter(context_), c.matched);
  EXPECT_EQ(context_.deviceName, c.deviceName);
  EXPECT_STREQ(context_.registryInfo.description, c.description);
  EXPECT_EQ(context_.handle != kInvalidHandle, c.opened);
}

// Version 4.0 gives the service name in quotes, the other rows give it after "\Device\"; in the
// 4.10 row that name opens nothing. With no adapters the bare prefix and an empty description
// remain. XPSecondMatches holds two matching cards and must take the earlier one.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrinocoSearchTest,
    ::testing::Values(
        OrinocoCase{"XPSecondMatches",
                    5,
                    1,
                    WindowsFamily::kWinXp,
                    {"Wired", "ORiNOCO PC Card", "ORiNOCO USB"},
                    true,
                    "\\Device\\S1",
                    "ORiNOCO PC Card",
                    true},
        OrinocoCase{"CaseMatters",
                    5,
                    1,
                    WindowsFamily::kWinXp,
                    {"Orinoco PC Card", "Wired"},
                    false,
                    "\\Device\\S1",
                    "Wired",
                    true},
        OrinocoCase{"Windows95Quotes",
                    4,
                    0,
                    WindowsFamily::kWin9x,
                    {"ORiNOCO PC Card"},
                    true,
                    "\"S0\"",
                    "ORiNOCO PC Card",
                    true},
        OrinocoCase{"Windows98NoMatchTakesLast",
                    4,
                    10,
                    WindowsFamily::kWin9x,
                    {"A", "B"},
                    false,
                    "\\Device\\S1",
                    "B",
                    false},
        OrinocoCase{"NoAdapters", 5, 1, WindowsFamily::kWinXp, {}, false, "\\Device\\", "", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(AccessLayerTest, ClosingRules) {
  sim::WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp)
      .Adapter(ScriptedCard("0001", "P1", "PRISM", PrismAnswers()));
  Write(builder);

  ASSERT_TRUE(FindPrism());
  // Kept aside because closing overwrites the context's handle, and the old number is needed to
  // check that it was really closed.
  std::int32_t handle = context_.handle;
  CloseAdapterChecked(context_);
  EXPECT_EQ(context_.handle, kInvalidHandle);
  EXPECT_EQ(context_.found, 0);
  EXPECT_EQ(W32N_CloseAdapter(handle), 0) << "already closed";
  // Closing with no handle left is allowed and changes nothing about the handle.
  CloseAdapterChecked(context_);
  EXPECT_EQ(context_.handle, kInvalidHandle);

  // The checked close cleared the found mark, so the second half begins with a search of its own.
  ASSERT_TRUE(FindPrism());
  handle = context_.handle;
  CloseAdapterUnchecked(context_);
  EXPECT_EQ(context_.handle, kInvalidHandle);
  EXPECT_EQ(context_.found, 1) << "the unchecked close keeps the adapter found";
  EXPECT_EQ(W32N_CloseAdapter(handle), 0) << "already closed";
  CloseAdapterUnchecked(context_);
  EXPECT_EQ(context_.handle, kInvalidHandle);

  // The context has no handle here, only the name that the unchecked close left in place.
  std::uint8_t present[4] = {};
  EXPECT_TRUE(OidQuery(context_, kOidPrismCardPresent, present, sizeof present).ok)
      << "a closed adapter reopens by its kept name";
}

}  // namespace
}  // namespace showcast::cardlib
