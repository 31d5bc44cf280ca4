// What the program leaves on a simulated Windows 2000 PC at home that hears a gateway: High-Speed
// Mode moves the card onto the gateway's network and makes its DHCP address static. However the run
// ends (SIGTERM, or kill -9 and then a restore), the card's settings and association and the
// adapter's addresses must end as they were.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/xrandr_display.h"
#include "sim/world_builder.h"
#include "tests/support/command_output.h"
#include "tests/support/free_port.h"
#include "tests/support/piped_program.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace showcast;
using showcast::testing::FreeLoopbackPort;
using showcast::testing::PipedProgram;
using showcast::testing::RunCommand;
using showcast::testing::ToolRun;

constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr sim::MacAddress kHomeBssid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr sim::MacAddress kGatewayBssid{0x00, 0x02, 0x2D, 0x00, 0x00, 0x01};
constexpr const char* kDiscoveredLine = "expect: PresentationOptions\n";

class LeftPcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = fs::temp_directory_path() / ("left-pc-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    auto wireless = sim::MakeWirelessAdapter("0001", "PRISM1", "PRISM Wireless LAN PC Card",
                                             kWirelessMac, "prism");
    // Versions recent enough that the card library has nothing to warn about.
    wireless.card->driverVersion = 67365;
    wireless.card->firmwareVersion = 17302284;
    // Every member the card library writes is given, so that every one is compared: the scan's
    // card mode and an open authentication must both come back as they were.
    wireless.card->settings = {{"ssidHex", "484F4D45"}, {"associatedSsidHex", "484F4D45"},
                               {"portType", 1},         {"channel", 6},
                               {"cardMode", 1},         {"authentication", 1},
                               {"rateWord", 15},        {"defaultKey", 1},
                               {"keyType", 0},          {"wepType", 0}};
    wireless.card->association = {5, kHomeBssid, 6, true};
    wireless.ip = {true, true, "10.0.0.5", "255.0.0.0", "", "", "10.0.0.5", "255.0.0.0"};
    sim::WorldBuilder builder;
    builder.Family(FamilyOfPc())
        .Adapter(wireless)
        .Network({"HOME", kHomeBssid, 6, true, false, 70})
        .Network({"KRV20-1A2B", kGatewayBssid, 11, true, false, 90});
    std::string error;
    const auto path = builder.WriteTo(folder_, error);
    ASSERT_TRUE(path) << error;
    world_ = *path;
    before_ = Pc();
    discoveryPort_ = FreeLoopbackPort(SOCK_DGRAM);
    // Everything the program reaches stays on loopback; the named objects are this test's own.
    environment_ = {
        "SHOWCAST_WORLD=" + world_,
        "SHOWCAST_FACTORY_ADDRESS=127.0.0.1",
        "SHOWCAST_BROADCAST=127.0.0.1",
        "SHOWCAST_DISCOVERY_PORT=" + std::to_string(discoveryPort_),
        "SHOWCAST_BIND_PORT=0",
        "SHOWCAST_PING_TIMEOUT_MS=200",
        "SHOWCAST_SCREEN=virtual:demo",
        "SHOWCAST_NAMED_OBJECT_SCOPE=left-pc-" + std::to_string(getpid()) + "-" + name + ":",
        "SHOWCAST_RESTORE_JOURNAL=" + Journal().string()};
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The PC's Windows; the fixture's cases run on Windows 2000.
  virtual sim::WindowsFamily FamilyOfPc() const { return sim::WindowsFamily::kWin2000; }

  // What the program may change on the PC: the card's settings and association, the addresses.
  nlohmann::json Pc() const {
    std::ifstream file(world_);
    const nlohmann::json world = nlohmann::json::parse(file, nullptr, false);
    if (world.is_discarded()) return {};
    const nlohmann::json& adapter = world["adapters"][0];
    return {{"card", adapter["card"]}, {"ip", adapter["ip"]}};
  }
  fs::path Journal() const { return folder_ / "state" / "restore-journal.json"; }

  // The environment as a shell command's prefix.
  std::string Variables() const {
    std::string prefix;
    for (const std::string& variable : environment_) {
      const std::size_t equals = variable.find('=');
      prefix += variable.substr(0, equals + 1) + "'" + variable.substr(equals + 1) + "' ";
    }
    return prefix;
  }

  // Starts the wizard, joins the gateway heard in the survey and waits for the presentation
  // options, with the card on the gateway's network.
  void Join(std::optional<PipedProgram>& wizard, std::optional<PipedProgram>& gateway,
            const std::vector<std::string>& wizardOptions = {}) {
    std::vector<std::string> wizardCommand = {SHOWCAST_CLI_PATH, "wizard"};
    wizardCommand.insert(wizardCommand.end(), wizardOptions.begin(), wizardOptions.end());
    wizard.emplace(environment_, wizardCommand);
    wizard->Write("expect Welcome 0\nclick Next\nexpect GatewaySelection 60000\n");
    ASSERT_TRUE(wizard->ReadUntil("expect: GatewaySelection\n", 70'000)) << wizard->Output();
    // Discovery answers only once the card is on the gateway's network, as over the air.
    gateway.emplace(std::vector<std::string>{},
                    std::vector<std::string>{KRV20_GATEWAY_PATH, "--bind", "127.0.0.1", "--address",
                                             "127.0.0.1", "--udp-port",
                                             std::to_string(discoveryPort_), "--tcp-port", "0",
                                             "--name", "Boardroom", "--mac", "00022D000001"});
    ASSERT_TRUE(gateway->ReadUntil("\n", 5000)) << gateway->Output();
    wizard->Write("select 0\ntype pw\nclick Next\nexpect PresentationOptions 60000\n");
    ASSERT_TRUE(wizard->ReadUntil(kDiscoveredLine, 70'000)) << wizard->Output();
    const nlohmann::json joined = Pc();
    ASSERT_EQ(joined["card"]["association"]["bssid"], "00022D000001") << joined.dump(2);
    ASSERT_NE(joined["card"]["settings"], before_["card"]["settings"]);
    ASSERT_TRUE(fs::exists(Journal())) << "the running program keeps its journal";
  }

  void ExpectPcAsBefore() {
    const nlohmann::json after = Pc();
    for (const char* part : {"card", "ip"}) {
      for (const auto& [field, value] : before_[part].items()) {
        EXPECT_EQ(after[part][field], value) << part << "." << field << "\n" << after.dump(2);
      }
    }
    EXPECT_FALSE(fs::exists(Journal())) << "the journal goes once the PC is back";
  }

  fs::path folder_;
  std::string world_;
  nlohmann::json before_;
  std::uint16_t discoveryPort_ = 0;
  std::vector<std::string> environment_;
};

TEST_F(LeftPcTest, SigtermLeavesByExitsRouteAndPutsThePcBack) {
  std::optional<PipedProgram> wizard;
  std::optional<PipedProgram> gateway;
  Join(wizard, gateway);
  if (HasFatalFailure()) return;
  wizard->Signal(SIGTERM);
  EXPECT_EQ(wizard->Finish(), 0) << wizard->Output();
  EXPECT_NE(wizard->Output().find(
                "signal: leaving\ntray: removed\nwindow: hidden\nbusynote: closed\nrun: ended\n"),
            std::string::npos)
      << wizard->Output();
  ExpectPcAsBefore();
}

// After kill -9 the journal the run kept puts the PC back: `showcast --restore`, which needs no
// display, or the wizard's next start, which then goes on as usual.
TEST_F(LeftPcTest, AfterKillTheNextStartOrRestoreOnlyPutsThePcBack) {
  struct Case {
    std::string command;
    std::string alsoPrinted;
  };
  const fs::path quit = folder_ / "quit.txt";
  std::ofstream(quit) << "quit\n";
  const std::vector<Case> cases = {
      {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Variables() + SHOWCAST_PATH +
           " --restore",
       "showcast: restored the PC's network left by a run that ended without leaving\n"},
      {Variables() + SHOWCAST_CLI_PATH " wizard --script '" + quit.string() + "'",
       "command: quit\ntray: removed\nwindow: hidden\nbusynote: closed\nrun: ended\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    {
      std::optional<PipedProgram> wizard;
      std::optional<PipedProgram> gateway;
      Join(wizard, gateway);
      if (HasFatalFailure()) return;
      wizard->Kill();
    }
    const ToolRun restore = RunCommand(c.command);
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    EXPECT_EQ(showcast::testing::WithoutNdisChoiceLine(restore.out)
                  .find("showcast: restored the PC's network left by a run that ended without "
                        "leaving\n"),
              0u)
        << restore.out;
    EXPECT_NE(restore.out.find(c.alsoPrinted), std::string::npos) << restore.out;
    ExpectPcAsBefore();
    if (HasFailure()) return;
  }
}

// On Windows 98 and ME the addresses go through the whole-PC release and renew, and pictures
// through the image component: leaving by a signal, and the restore after kill -9, put the PC
// back there too.
class LeftPcOnWin9xTest : public LeftPcTest,
                          public ::testing::WithParamInterface<sim::WindowsFamily> {
 protected:
  sim::WindowsFamily FamilyOfPc() const override { return GetParam(); }
};

TEST_P(LeftPcOnWin9xTest, SigtermAndTheRestoreAfterKillPutThePcBack) {
  {
    std::optional<PipedProgram> wizard;
    std::optional<PipedProgram> gateway;
    Join(wizard, gateway);
    if (HasFatalFailure()) return;
    wizard->Write("click Send\nwait 1500\n");
    ASSERT_TRUE(wizard->ReadUntil("tray: 156 Connected to ", 30'000)) << wizard->Output();
    wizard->Signal(SIGTERM);
    EXPECT_EQ(wizard->Finish(), 0) << wizard->Output();
    EXPECT_NE(wizard->Output().find("signal: leaving\n"), std::string::npos) << wizard->Output();
  }
  ExpectPcAsBefore();
  {
    std::optional<PipedProgram> wizard;
    std::optional<PipedProgram> gateway;
    Join(wizard, gateway);
    if (HasFatalFailure()) return;
    wizard->Kill();
  }
  const ToolRun restore = RunCommand(Variables() + SHOWCAST_PATH " --restore");
  EXPECT_EQ(restore.exitCode, 0) << restore.out;
  ExpectPcAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Families, LeftPcOnWin9xTest,
                         ::testing::Values(sim::WindowsFamily::kWin9x, sim::WindowsFamily::kWinMe),
                         [](const ::testing::TestParamInfo<sim::WindowsFamily>& family) {
                           return family.param == sim::WindowsFamily::kWin9x ? "Windows98"
                                                                             : "WindowsMe";
                         });

// On Windows XP start-up stops the wireless service, and records that before it does: a run
// killed once it is up gets the service started again by the restore.
TEST_F(LeftPcTest, AfterKillOnXpTheServiceStartUpStoppedRunsAgain) {
  const auto service = [this] {
    std::ifstream file(world_);
    return nlohmann::json::parse(file, nullptr, false)["services"]["WZCSVC"];
  };
  {
    std::ifstream file(world_);
    nlohmann::json world = nlohmann::json::parse(file);
    world["windows"] = {{"family", "XP"}, {"major", 5}, {"minor", 1}, {"build", 2600}};
    world["services"] = {{"WZCSVC", "running"}};
    std::ofstream(world_) << world.dump(2);
  }
  {
    PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
    wizard.Write("expect Welcome 0\n");
    ASSERT_TRUE(wizard.ReadUntil("expect: Welcome\n", 30'000)) << wizard.Output();
    ASSERT_EQ(service(), "stopped");
    wizard.Kill();
  }
  const ToolRun restore = RunCommand(Variables() + SHOWCAST_PATH " --restore");
  EXPECT_EQ(restore.exitCode, 0) << restore.out;
  EXPECT_EQ(service(), "running");
  ExpectPcAsBefore();
}

// Send on a 1280x1024 X display, which the gateway cannot show, switches it to 800x600 once the
// user says Yes; a run killed while it presents leaves it switched. The restore puts it back
// on the display the journal names, whatever DISPLAY says then; a display that is gone by then
// is named, and the network is put back all the same.
TEST_F(LeftPcTest, AfterKillWhilePresentingTheRestorePutsTheXDisplaysModeBack) {
  if (!showcast::testing::FindOnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const std::string restored =
      "showcast: restored the PC's network left by a run that ended without leaving";
  for (const bool displayGone : {false, true}) {
    SCOPED_TRACE(displayGone ? "display gone" : "display there");
    auto server = showcast::testing::XvfbServer::Start(std::chrono::seconds(10), "1280x1024x24");
    ASSERT_TRUE(server) << "Xvfb did not start";
    if (!showcast::testing::AddModeToEveryOutput(server->Display(), 800, 600)) {
      GTEST_SKIP() << "this Xvfb does not accept new modes";
    }
    std::string error;
    const auto modes = platform::XrandrDisplayModes::Connect(server->Display().c_str(), error);
    ASSERT_TRUE(modes) << error;
    const auto shown = [&modes] {
      const platform::DisplayModeRead read = modes->Read();
      return read.record ? std::to_string(read.record->widthPx) + "x" +
                               std::to_string(read.record->heightPx)
                         : read.error;
    };
    ASSERT_EQ(shown(), "1280x1024");
    const std::vector<std::string> plainEnvironment = environment_;
    environment_.push_back("DISPLAY=" + server->Display());
    environment_.push_back("SHOWCAST_SCREEN=x11");
    {
      std::optional<PipedProgram> wizard;
      std::optional<PipedProgram> gateway;
      Join(wizard, gateway, {"--answer", "yes"});
      environment_ = plainEnvironment;
      if (HasFatalFailure()) return;
      wizard->Write("click Send\n");
      ASSERT_TRUE(wizard->ReadUntil("status: Connected to ", 30'000)) << wizard->Output();
      EXPECT_NE(wizard->Output().find("[Yes/No] Yes\n"), std::string::npos) << wizard->Output();
      EXPECT_EQ(shown(), "800x600");
      std::ifstream file(Journal());
      const auto journal = nlohmann::json::parse(file, nullptr, false);
      ASSERT_TRUE(journal.is_object() && journal.contains("display")) << journal.dump(2);
      EXPECT_EQ(journal["display"]["name"], server->Display());
      EXPECT_EQ(journal["display"]["widthPx"], 1280);
      wizard->Kill();
    }
    EXPECT_EQ(shown(), "800x600") << "a run that died leaves its display switched";
    const std::string displayName = server->Display();
    if (displayGone) server.reset();
    const ToolRun restore =
        RunCommand("env -u DISPLAY " + Variables() + SHOWCAST_PATH " --restore");
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    if (displayGone) {
      EXPECT_EQ(showcast::testing::WithoutNdisChoiceLine(restore.out),
                restored + ", except the display mode of X display " + displayName +
                    " (cannot connect to the X server)\n");
    } else {
      EXPECT_EQ(showcast::testing::WithoutNdisChoiceLine(restore.out), restored + "\n");
      EXPECT_EQ(shown(), "1280x1024");
    }
    ExpectPcAsBefore();
    if (HasFailure()) return;
  }
}

TEST_F(LeftPcTest, AJournalCutShortIsToldAndLeftInPlace) {
  fs::create_directories(Journal().parent_path());
  std::ofstream(Journal()) << "{\"format\": \"showcast restore journal\", \"vers";
  const ToolRun restore = RunCommand(Variables() + SHOWCAST_PATH " --restore");
  EXPECT_EQ(restore.exitCode, 1) << restore.out;
  EXPECT_EQ(restore.out, "showcast: cannot restore the PC's network from the restore journal: " +
                             Journal().string() +
                             ": not a restore journal (not whole JSON: cut short or damaged)\n");
  EXPECT_TRUE(fs::exists(Journal()));
  EXPECT_EQ(Pc(), before_) << "nothing was touched";
}

// A start that cannot use the journal it finds keeps it aside, so that neither this run's own
// journal nor its exit takes the only record of the PC as it was. What cannot be moved (a FIFO)
// stays and is not waited on, and the run then keeps no journal of its own.
TEST_F(LeftPcTest, AStartKeepsAnUnusableJournalAsideAndNeverOverwritesIt) {
  const std::string cutShort = "{\"format\": \"showcast restore journal\", \"vers";
  fs::create_directories(Journal().parent_path());
  std::ofstream(Journal()) << cutShort;
  const fs::path quit = folder_ / "quit.txt";
  std::ofstream(quit) << "quit\n";
  const std::string wizard =
      Variables() + SHOWCAST_CLI_PATH " wizard --script '" + quit.string() + "'";
  const auto keptAside = [this] {
    std::vector<fs::path> kept;
    for (const fs::path& file : fs::directory_iterator(Journal().parent_path())) {
      if (file.filename().string().starts_with("restore-journal.json.unusable-")) {
        kept.push_back(file);
      }
    }
    return kept;
  };
  const std::string refused =
      "showcast: cannot restore the PC's network from the restore journal: " + Journal().string();

  ToolRun run = RunCommand(wizard);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::vector<fs::path> kept = keptAside();
  ASSERT_EQ(kept.size(), 1u) << run.out;
  std::ifstream keptFile(kept.front());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), cutShort);
  EXPECT_NE(run.out.find(refused +
                         ": not a restore journal (not whole JSON: cut short or damaged); it is "
                         "kept as " +
                         kept.front().string() +
                         ", which no run overwrites: once it can be read, "
                         "SHOWCAST_RESTORE_JOURNAL='" +
                         kept.front().string() + "' showcast --restore puts the PC back from it\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(Journal())) << "the run's own journal went as it left";
  EXPECT_EQ(Pc(), before_);

  ASSERT_EQ(mkfifo(Journal().c_str(), 0600), 0);
  run = RunCommand(wizard);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find(refused + " is a FIFO, not a regular file; it stays where it is (" +
                         Journal().string() +
                         " is not a regular file), and this run keeps no "
                         "journal\n"),
            std::string::npos)
      << run.out;
  struct stat status {};
  ASSERT_EQ(lstat(Journal().c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(keptAside(), kept);
  EXPECT_EQ(run.out.find("cannot keep the restore journal"), std::string::npos)
      << "a run that keeps no journal does not try to\n"
      << run.out;
  EXPECT_EQ(Pc(), before_);
}

}  // namespace
