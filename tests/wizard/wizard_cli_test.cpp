// `showcast-cli wizard` on a simulated Windows XP PC with a PRISM card, the gateway emulator on
// loopback: the real start, the window's controller and the join flow behind a text view, driven
// by a script file or by standard input as a user would drive the window.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/world_builder.h"
#include "tests/gateway/png_reading.h"
#include "tests/support/command_output.h"
#include "tests/support/free_port.h"
#include "tests/support/gateway_process.h"
#include "tests/support/piped_program.h"
#include "tests/support/static_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace showcast;
using showcast::testing::FreeLoopbackPort;
using showcast::testing::PipedProgram;
using showcast::testing::RunCommand;
using showcast::testing::StaticScreenAsShown;
using showcast::testing::ToolRun;

constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};

// A krv20-gateway answering on loopback, its sessions on a free port.
class Gateway : public showcast::testing::GatewayProcess {
 public:
  Gateway(std::uint16_t udpPort, const std::string& extra)
      : GatewayProcess(KRV20_GATEWAY_PATH,
                       "--udp-port " + std::to_string(udpPort) + " --tcp-port " +
                           std::to_string(FreeLoopbackPort(SOCK_STREAM)) + " " + extra) {}
};

class WizardCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = fs::temp_directory_path() / ("wizard-cli-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const auto path = WriteWorld(sim::WindowsFamily::kWinXp);
    ASSERT_TRUE(path);
    discoveryPort_ = FreeLoopbackPort(SOCK_DGRAM);
    // Everything the program reaches stays on loopback; the named objects are this test's own.
    environment_ = {
        "SHOWCAST_WORLD=" + *path,
        "SHOWCAST_FACTORY_ADDRESS=127.0.0.1",
        "SHOWCAST_BROADCAST=127.0.0.1",
        "SHOWCAST_DISCOVERY_PORT=" + std::to_string(discoveryPort_),
        "SHOWCAST_BIND_PORT=0",
        "SHOWCAST_SCREEN=virtual:demo",
        "SHOWCAST_NAMED_OBJECT_SCOPE=wizard-cli-" + std::to_string(getpid()) + "-" + name + ":",
        "SHOWCAST_RESTORE_JOURNAL=" + (folder_ / "restore-journal.json").string()};
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The PC: a PRISM card on `family`; the same file each time, so a test may make it anew.
  std::optional<std::string> WriteWorld(sim::WindowsFamily family) {
    auto wireless = sim::MakeWirelessAdapter("0001", "PRISM1", "PRISM Wireless LAN PC Card",
                                             kWirelessMac, "prism");
    // Versions recent enough that the card library has nothing to warn about.
    wireless.card->driverVersion = 67365;
    wireless.card->firmwareVersion = 17302284;
    wireless.ip.address = "10.0.0.5";
    wireless.ip.mask = "255.0.0.0";
    sim::WorldBuilder builder;
    builder.Family(family).Adapter(wireless);
    std::string error;
    auto path = builder.WriteTo(folder_, error);
    EXPECT_TRUE(path) << error;
    return path;
  }

  // Runs the wizard on `script`, written to a file of the test's own.
  ToolRun RunScript(const std::string& script, const std::string& extraEnvironment = "") {
    const fs::path file = folder_ / "script.txt";
    std::ofstream(file) << script;
    std::string command;
    for (const std::string& variable : environment_) {
      const std::size_t equals = variable.find('=');
      command += variable.substr(0, equals + 1) + "'" + variable.substr(equals + 1) + "' ";
    }
    return RunCommand(command + extraEnvironment + " " SHOWCAST_CLI_PATH " wizard --script '" +
                      file.string() + "'");
  }

  fs::path folder_;
  std::uint16_t discoveryPort_ = 0;
  std::vector<std::string> environment_;
};

bool Has(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

TEST_F(WizardCliTest, GatewayReachableAtStartOpensThePresentationOptionsAndQuitLeaves) {
  Gateway gateway(discoveryPort_, "--name Boardroom");
  ASSERT_TRUE(gateway.Ready());
  const ToolRun run = RunScript(
      "# the gateway answers at once\n"
      "expect PresentationOptions 20000\n"
      "\n"
      "click HOption\n"
      "click LOption\n"
      "quit\n"
      "click Send\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(Has(run.out, "expect: PresentationOptions")) << run.out;
  EXPECT_TRUE(
      Has(run.out, "controls: Hide Exit Exit1 Send Stop(disabled) HOption(pushed) LOption Refresh"))
      << run.out;
  EXPECT_TRUE(
      Has(run.out, "controls: Hide Exit Exit1 Send Stop(disabled) HOption LOption(pushed) Refresh"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "lamps: ready")) << run.out;
  // BusyNote is only printed; Exit's route hides the window, closes it and ends the run.
  EXPECT_TRUE(Has(run.out, "busynote: started")) << run.out;
  EXPECT_NE(
      run.out.find("command: quit\ntray: removed\nwindow: hidden\nbusynote: closed\nrun: ended\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("command: click Send"), std::string::npos) << "nothing runs after quit";
}

TEST_F(WizardCliTest, ControlsAUserCannotReachTakeNoCommand) {
  Gateway gateway(discoveryPort_, "--name Boardroom");
  ASSERT_TRUE(gateway.Ready());
  const ToolRun run = RunScript(
      "expect PresentationOptions 20000\n"
      "click Next\n"
      "click Search\n"
      "click Stop\n"
      "select 0\n"
      "type secret\n"
      "expect PresentationOptions 0\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  for (const char* refusal :
       {"ignored: click Next: Next is hidden", "ignored: click Search: Search is hidden",
        "ignored: click Stop: Stop is disabled", "ignored: select 0: GatewayList is hidden",
        "ignored: type: Password is hidden"}) {
    EXPECT_TRUE(Has(run.out, refusal)) << refusal << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("busynote: shown"), std::string::npos) << "no flow ran\n" << run.out;
  EXPECT_TRUE(Has(run.out, "run: ended")) << "the end of the script quits\n" << run.out;
}

TEST_F(WizardCliTest, NothingToFindEndsOnTheNotFoundScreen) {
  const ToolRun run = RunScript(
      "expect Welcome 20000\n"
      "click Next\n"
      "expect GatewayNotFound 60000\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("command: click Next\nbusynote: shown\n"), std::string::npos) << run.out;
  EXPECT_TRUE(Has(run.out, "status: Searching ...")) << run.out;
  EXPECT_NE(run.out.find("screen: GatewayNotFound\ncontrols: Hide Exit Search Exit2\nlamps: "
                         "not-ready\nbusynote: hidden\n"),
            std::string::npos)
      << run.out;
}

// Typed at a terminal: the gateway is switched on only once the Welcome screen is up, the list
// the search fills is printed with its chosen row, and the end of input leaves as Exit does.
TEST_F(WizardCliTest, FromStandardInputTheUserPicksTheGatewayAndTypesItsPassword) {
  PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  // Commands are taken once the start has ended.
  wizard.Write("expect Welcome 0\n");
  ASSERT_TRUE(wizard.ReadUntil("expect: Welcome\n", 20'000)) << wizard.Output();
  Gateway gateway(discoveryPort_, "--name Boardroom --mac 00A0C5123456 --password pw");
  ASSERT_TRUE(gateway.Ready());
  wizard.Write("click Next\nexpect GatewaySelection 30000\n");
  ASSERT_TRUE(wizard.ReadUntil("expect: GatewaySelection\n", 40'000)) << wizard.Output();
  const std::string& out = wizard.Output();
  EXPECT_TRUE(Has(out, "list: 1 row")) << out;
  // The card is on no network yet, so the row names none before the gateway's MAC.
  EXPECT_TRUE(Has(out, "row 0*:   [ 00A0C5123456 ]")) << out;
  EXPECT_TRUE(Has(out, "controls: Hide Exit Next GatewayList Password")) << out;

  wizard.Write(
      "select 0\n"
      "type pw\n"
      "type 0123456789abcdef\n"
      "click Next\n"
      "expect PresentationOptions 30000\n");
  wizard.CloseInput();
  EXPECT_EQ(wizard.Finish(), 0) << wizard.Output();
  const std::string& all = wizard.Output();
  EXPECT_TRUE(Has(all, "command: type **")) << "the password is not printed\n" << all;
  EXPECT_EQ(all.find("type pw"), std::string::npos) << all;
  EXPECT_TRUE(Has(all, "password: **")) << all;
  EXPECT_TRUE(Has(all, "password: " + std::string(13, '*'))) << all;
  EXPECT_TRUE(Has(all, "ignored: type: the field holds at most 13 characters; 5 did not fit"))
      << all;
  EXPECT_TRUE(Has(all, "expect: PresentationOptions")) << all;
  EXPECT_TRUE(Has(all, "run: ended")) << all;
}

TEST_F(WizardCliTest, AnExpectThatTimesOutEndsTheRunWithAFailure) {
  Gateway gateway(discoveryPort_, "--name Boardroom");
  ASSERT_TRUE(gateway.Ready());
  const ToolRun run = RunScript(
      "expect PresentationOptions 20000\n"
      "expect GatewaySelection 300\n"
      "click Exit1\n");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(Has(run.out,
                  "expect failed: line 2: GatewaySelection not shown within 300 ms; the screen "
                  "is PresentationOptions"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "run: ended")) << "a failed run still leaves by Exit's route";
  EXPECT_EQ(run.out.find("command: click Exit1"), std::string::npos) << run.out;
}

// A script is checked whole before anything on the PC changes.
TEST_F(WizardCliTest, BadScriptsAreRefusedByLineBeforeTheStart) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"expect Welcome\nclik Next\n",
       "script error: line 2: unknown command 'clik' (click, select, type, press, tray, close, "
       "wait, expect, quit)"},
      {"click Nxt\n",
       "script error: line 1: click needs a button: Send, Stop, Hide, Exit, "
       "HOption, LOption, Next, Exit1, Exit2, Search, Refresh, UseAdHoc"},
      {"# fine\n\nexpect Nowhere 100\n",
       "script error: line 3: expect needs a screen: Welcome, NetworkInstructions, "
       "GatewaySelection, PresentationOptions or GatewayNotFound"},
      {"expect Welcome soon\n",
       "script error: line 1: expect's time-out is milliseconds from 0 to 600000"},
      {"wait -5\n", "script error: line 1: wait needs milliseconds from 0 to 600000"},
      {"select first\n", "script error: line 1: select needs a row number from 0"},
      {"type\n", "script error: line 1: type needs the text to type"},
      {"quit now\n", "script error: line 1: quit takes nothing after it"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunScript(c.script);
    EXPECT_EQ(run.exitCode, 2) << c.script;
    EXPECT_EQ(run.out, c.error + "\n") << c.script;
  }
  const ToolRun missing =
      RunCommand(SHOWCAST_CLI_PATH " wizard --script '" + (folder_ / "absent.txt").string() + "'");
  EXPECT_EQ(missing.exitCode, 2) << missing.out;
  EXPECT_NE(missing.out.find("absent.txt: No such file or directory"), std::string::npos)
      << missing.out;
}

// Standard input is read as it comes: a bad line there stops a run already started, which leaves
// by Exit's route.
TEST_F(WizardCliTest, ABadLineOnStandardInputStopsTheRunWithItsLineNumber) {
  PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  wizard.Write("expect Welcome 20000\n\nfly away\nclick Next\n");
  wizard.CloseInput();
  EXPECT_EQ(wizard.Finish(), 2) << wizard.Output();
  const std::string& out = wizard.Output();
  EXPECT_NE(out.find("expect: Welcome\nscript error: line 3: unknown command 'fly'"),
            std::string::npos)
      << out;
  EXPECT_TRUE(Has(out, "run: ended")) << out;
  EXPECT_EQ(out.find("command: click Next"), std::string::npos) << out;
}

TEST_F(WizardCliTest, AFatalStartMessageIsPrintedAndEndsTheRunWithAFailure) {
  // The search path comes before the program's own, so this broken file is the one found.
  std::ofstream(folder_ / "libProjector.so") << "not a library";
  const ToolRun run = RunScript("quit\n", "LD_LIBRARY_PATH='" + folder_.string() + "'");
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_NE(run.out.find("message: showcast: Load library libProjector.so fail ! "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("command: quit"), std::string::npos) << run.out;
}

}  // namespace

// Send presents to the gateway until Stop, and Send again connects afresh; the gateway ends
// with exactly the screen the program captured.
TEST_F(WizardCliTest, SendPresentsStopEndsAndSendAgainReconnects) {
  const fs::path png = folder_ / "gateway.png";
  std::optional<ToolRun> run;
  {
    Gateway gateway(discoveryPort_, "--name Boardroom --strict --png '" + png.string() + "'");
    ASSERT_TRUE(gateway.Ready());
    run = RunScript(
        "expect PresentationOptions 20000\n"
        "click LOption\n"
        "click Send\n"
        "wait 1500\n"
        "click Stop\n"
        "click Send\n"
        "wait 1500\n"
        "click Stop\n"
        "quit\n",
        "SHOWCAST_SCREEN=virtual:static");
  }
  EXPECT_EQ(run->exitCode, 0) << run->out;
  const auto count = [&run](const std::string& line) {
    std::size_t found = 0;
    for (std::size_t at = run->out.find(line + "\n"); at != std::string::npos;
         at = run->out.find(line + "\n", at + 1)) {
      ++found;
    }
    return found;
  };
  // Each Send is accepted by the gateway (the status its acceptance writes) and hides the window
  // to the tray, whose tip names the gateway; each Stop brings the window back, and the exit hides
  // it once more.
  EXPECT_EQ(count("window: hidden"), 3u) << run->out;
  EXPECT_EQ(count("tray: 156 Connected to 127.0.0.1"), 2u) << run->out;
  EXPECT_EQ(count("tray: 157 Disconnected"), 2u) << run->out;
  EXPECT_EQ(count("status: Connected to "), 2u) << run->out;
  EXPECT_EQ(count("status: Disconnected"), 2u) << run->out;
  EXPECT_EQ(count("controls: Hide Exit Exit1 Send(disabled)(pushed) Stop HOption LOption(pushed) "
                  "Refresh(disabled)"),
            2u)
      << run->out;
  const auto shown = gateway::testing::ReadPng(png.string());
  ASSERT_TRUE(shown) << run->out;
  // LOption on a 24-bit display: switched to 16 bits, colour code 8.
  EXPECT_EQ(shown->rgb, StaticScreenAsShown(8));
}

// HOption while presenting in the high-colour mode: the gateway takes the new mode and shows the
// screen in it.
TEST_F(WizardCliTest, PictureModeSwitchedWhilePresentingReachesTheGateway) {
  const fs::path png = folder_ / "gateway.png";
  std::optional<ToolRun> run;
  {
    Gateway gateway(discoveryPort_, "--name Boardroom --strict --png '" + png.string() + "'");
    ASSERT_TRUE(gateway.Ready());
    run = RunScript(
        "expect PresentationOptions 20000\n"
        "click LOption\n"
        "click Send\n"
        "wait 1500\n"
        "click HOption\n"
        "wait 2000\n"
        "quit\n",
        "SHOWCAST_SCREEN=virtual:static");
  }
  EXPECT_EQ(run->exitCode, 0) << run->out;
  EXPECT_TRUE(Has(run->out,
                  "controls: Hide Exit Exit1 Send(disabled)(pushed) Stop "
                  "HOption(pushed) LOption Refresh(disabled)"))
      << run->out;
  const auto shown = gateway::testing::ReadPng(png.string());
  ASSERT_TRUE(shown) << run->out;
  EXPECT_EQ(shown->rgb, StaticScreenAsShown(4));
}

// On Windows 98 the basic-colour pictures come through the image component, read in strips;
// the gateway still ends with exactly the screen captured.
TEST_F(WizardCliTest, OnWindows98BasicColourPicturesComeThroughTheImageComponent) {
  ASSERT_TRUE(WriteWorld(sim::WindowsFamily::kWin9x));
  const fs::path png = folder_ / "gateway.png";
  std::optional<ToolRun> run;
  {
    Gateway gateway(discoveryPort_, "--name Boardroom --strict --png '" + png.string() + "'");
    ASSERT_TRUE(gateway.Ready());
    run = RunScript(
        "expect PresentationOptions 20000\n"
        "click Send\n"
        "wait 1500\n"
        "click Stop\n"
        "quit\n",
        "SHOWCAST_SCREEN=virtual:static");
  }
  EXPECT_EQ(run->exitCode, 0) << run->out;
  const auto shown = gateway::testing::ReadPng(png.string());
  ASSERT_TRUE(shown) << run->out;
  EXPECT_EQ(shown->rgb, StaticScreenAsShown(4));
}
