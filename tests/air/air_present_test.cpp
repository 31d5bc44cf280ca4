// Presenting end to end: `showcast-cli wizard` on the PC of an air world joins the gateway
// emulator on the air, presents the static virtual screen to it, stops, presents again, toggles
// with the hot key and switches the picture mode while presenting; the gateway's log and the PNG
// it saves on SIGUSR1 say what it was shown. Needs root; skips itself otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/air/air_worlds.h"
#include "tests/gateway/png_reading.h"
#include "tests/support/static_screen.h"

namespace showcast::sim::air {
namespace {

namespace fs = std::filesystem;
using gateway::testing::ReadPng;
using gateway::testing::RgbPicture;
using showcast::testing::StaticScreenAsShown;
using testing_air::Family;
using testing_air::HasLine;
using testing_air::HasLineMatching;
using testing_air::kOffice;
using testing_air::kWirelessMac;
using testing_air::LastScreen;
using testing_air::Lines;
using testing_air::PrismWorld;
using testing_air::ReadText;
using testing_air::WizardRunOptions;

// The basic and the high colour pictures of a 24-bit display (switched to 16 bits for the latter).
constexpr std::uint8_t kBasicColours = 4;
constexpr std::uint8_t kHighColours = 8;

// High-Speed Mode: the card joins the gateway's network, the password is given, and the
// presentation options screen comes.
const std::vector<std::string> kJoin = {
    "expect Welcome 20000", "click Next", "expect GatewaySelection 30000",
    "type secret",          "click Next", "expect PresentationOptions 60000"};

// Long enough after Send or a switch of picture mode for the gateway to have a whole picture.
constexpr const char* kLetPicturesFlow = "wait 1500";

// The lines of `out` that say what the tray icon and the window show, in their order.
std::string TrayAndWindowLines(const std::string& out) {
  std::string kept;
  for (const std::string& line : Lines(out)) {
    if ((line.rfind("tray: ", 0) == 0 && line != "tray: removed") ||
        line.rfind("window: ", 0) == 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// What the gateway's log says about each presentation, in the order they came.
struct PresentedSession {
  std::string id;
  std::optional<long> framesAtEnd;  // none while it still presents
};

class AirPresent : public testing_air::AirWizardTest {
 protected:
  // Windows 2000 with a PRISM card at the open office: leaving gives the card its saved settings
  // back itself, so the test sees the PC home again without a wireless service.
  AirPresent() : AirWizardTest("p", PrismWorld(Family::k2000, false, true), kWirelessMac) {}

  std::string GatewayNetns() const { return prefix_ + "-gw0"; }
  fs::path StateDir() const { return run_->dir() / "state"; }
  fs::path GatewayPng() const { return StateDir() / (GatewayNetns() + ".png"); }
  std::string GatewayLog() const { return ReadText(StateDir() / (GatewayNetns() + ".log")); }

  // The gateway emulator's process, among the ones in its namespace (its DHCP server is there too).
  std::optional<pid_t> GatewayPid() const {
    const auto pids = showcast::testing::RunCommand("ip netns pids " + GatewayNetns());
    for (const std::string& pid : Lines(pids.out)) {
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string comm = ReadText("/proc/" + pid + "/comm");
      if (comm == "krv20-gateway\n") return static_cast<pid_t>(std::stol(pid));
    }
    return std::nullopt;
  }

  // The screen the gateway projects now, as it saves it on SIGUSR1.
  std::optional<RgbPicture> GatewayScreen() {
    const auto savedCount = [this] {
      std::size_t saved = 0;
      for (const std::string& line : Lines(GatewayLog())) {
        if (line.find("screen saved to " + GatewayPng().string()) != std::string::npos) ++saved;
      }
      return saved;
    };
    const std::size_t before = savedCount();
    const std::optional<pid_t> pid = GatewayPid();
    if (!pid || kill(*pid, SIGUSR1) != 0) {
      ADD_FAILURE() << "no gateway emulator in " << GatewayNetns();
      return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (savedCount() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (savedCount() == before) {
      ADD_FAILURE() << "the gateway saved no screen\n" << GatewayLog();
      return std::nullopt;
    }
    return ReadPng(GatewayPng().string());
  }

  void ExpectGatewayShows(std::uint8_t colourCode) {
    const std::optional<RgbPicture> shown = GatewayScreen();
    ASSERT_TRUE(shown) << GatewayLog();
    EXPECT_EQ(shown->width, 1024u);
    EXPECT_EQ(shown->height, 768u);
    EXPECT_TRUE(shown->rgb == StaticScreenAsShown(colourCode))
        << "the gateway does not show the static screen in colour code " << int{colourCode};
  }

  // Every session the gateway let present, with the frames it had taken when it ended.
  std::vector<PresentedSession> Presentations() {
    const std::regex presents(R"(.*session (\d+) presents)");
    const std::regex ended(R"(.*session (\d+) \(.*\) ended, .*: (\d+) frames, .*)");
    std::vector<PresentedSession> sessions;
    for (const std::string& line : Lines(GatewayLog())) {
      std::smatch match;
      if (std::regex_match(line, match, presents)) {
        sessions.push_back({match[1].str(), std::nullopt});
      } else if (std::regex_match(line, match, ended)) {
        for (PresentedSession& session : sessions) {
          if (session.id == match[1].str()) session.framesAtEnd = std::stol(match[2].str());
        }
      }
    }
    return sessions;
  }

  // The gateway's address on the PC's subnet, where the join put it.
  std::string GatewayAddress() {
    const std::regex line(
        R"(gateway Room 12 00022D4F2A01 \(KRV20-2A01\): on gwlan0, (10\.61\.0\.\d+)/24)");
    for (const std::string& text : Lines(Status())) {
      std::smatch match;
      if (std::regex_match(text, match, line)) return match[1].str();
    }
    ADD_FAILURE() << "the gateway is not on the PC's subnet on its own network";
    return "?";
  }

  // The PC is home again: the card on the office network with the address it had.
  void ExpectPcHome() {
    const WirelessCard card = Card();
    EXPECT_EQ(MacText(card.association.bssid), kOffice);
    EXPECT_EQ(card.association.linkState, 5);
    const std::string status = Status();
    EXPECT_TRUE(HasLine(status, AdapterLine("on lan0, 10.61.0.20/24"))) << status;
  }

  // The PC is home again with a lease of the office network, which it may take a moment to get.
  void ExpectPcHomeWithLease() {
    const WirelessCard card = Card();
    EXPECT_EQ(MacText(card.association.bssid), kOffice);
    EXPECT_EQ(card.association.linkState, 5);
    const std::string leased = AdapterLine(R"(on lan0, 10\.61\.0\.1\d\d/24)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string status = Status();
    while (!HasLineMatching(status, leased) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      status = run_->Air("status").out;
    }
    EXPECT_TRUE(HasLineMatching(status, leased)) << status;
  }

  WizardRunOptions StaticScreen() const {
    WizardRunOptions options;
    options.environment = "SHOWCAST_SCREEN=virtual:static";
    return options;
  }
};

// Send presents the captured screen to the gateway and hides the window to the tray; Stop brings
// it back; the next Send opens a new session that presents afresh.
TEST_F(AirPresent, SendPresentsStopEndsAndSendAgainReconnects) {
  FixAddress("10.61.0.20", "10.61.0.1");
  std::string address;
  const Phase join{kJoin, [&] { address = GatewayAddress(); }};
  const Phase firstSend{{"click Send", kLetPicturesFlow}, [&] {
                          ExpectGatewayShows(kBasicColours);
                          const auto sessions = Presentations();
                          ASSERT_EQ(sessions.size(), 1u) << GatewayLog();
                          EXPECT_FALSE(sessions[0].framesAtEnd) << "the session still presents";
                        }};
  const Phase firstStop{{"click Stop", "wait 500"}, [&] {
                          const auto sessions = Presentations();
                          ASSERT_EQ(sessions.size(), 1u) << GatewayLog();
                          EXPECT_GT(sessions[0].framesAtEnd.value_or(0), 0) << GatewayLog();
                          // The next picture can only come from a new session.
                          fs::remove(GatewayPng());
                        }};
  const Phase secondSend{{"click Send", kLetPicturesFlow}, [&] {
                           ExpectGatewayShows(kBasicColours);
                           const auto sessions = Presentations();
                           ASSERT_EQ(sessions.size(), 2u) << GatewayLog();
                           EXPECT_NE(sessions[1].id, sessions[0].id);
                           EXPECT_FALSE(sessions[1].framesAtEnd) << "the new session presents";
                         }};
  const Phase secondStop{{"click Stop", "wait 500"}, [&] {
                           const auto sessions = Presentations();
                           ASSERT_EQ(sessions.size(), 2u) << GatewayLog();
                           EXPECT_GT(sessions[1].framesAtEnd.value_or(0), 0) << GatewayLog();
                         }};
  const auto run =
      Wizard("send", {join, firstSend, firstStop, secondSend, secondStop}, StaticScreen());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
  // The start's window and tray icon, each Send and Stop, and leaving.
  const std::string presented = "tray: 156 Connected to " + address +
                                "\n"
                                "window: hidden\n"
                                "tray: 157 Disconnected\n"
                                "window: shown\n";
  EXPECT_EQ(TrayAndWindowLines(run.out),
            "window: shown\ntray: 128 showcast\n" + presented + presented + "window: hidden\n")
      << run.out;
  ExpectPcHome();
}

// The hot key presents, does nothing when pressed again within 2 s, and stops after that. The
// second press comes as soon as Send has returned, which it does well within the 2 s here.
TEST_F(AirPresent, TheHotKeyPresentsAndStopsOnlyAfterItsPause) {
  TakeLease();
  const auto sessionsNow = [&](std::size_t count, bool lastEnded) {
    const auto sessions = Presentations();
    ASSERT_EQ(sessions.size(), count) << GatewayLog();
    EXPECT_EQ(sessions.back().framesAtEnd.has_value(), lastEnded) << GatewayLog();
  };
  std::chrono::steady_clock::time_point pressed;
  const Phase join{kJoin, [&] { pressed = std::chrono::steady_clock::now(); }};
  const Phase present{
      {"press HotKey", "press HotKey", kLetPicturesFlow}, [&] {
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - pressed)
                                .count();
        SCOPED_TRACE("the presses and the wait took " + std::to_string(tookMs) + " ms");
        sessionsNow(1, false);
        ExpectGatewayShows(kBasicColours);
      }};
  const Phase stop{{"wait 2100", "press HotKey", "wait 500"}, [&] { sessionsNow(1, true); }};
  const auto run = Wizard("hotkey", {join, present, stop}, StaticScreen());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
  EXPECT_EQ(TrayAndWindowLines(run.out),
            "window: shown\n"
            "tray: 128 showcast\n"
            "tray: 156 Connected to 192.168.1.253\n"
            "window: hidden\n"
            "tray: 157 Disconnected\n"
            "window: shown\n"
            "window: hidden\n")
      << run.out;
  ExpectPcHomeWithLease();
}

// LOption while presenting on a 24-bit display switches it to 16 bits and the gateway's screen
// follows in the high colour picture; HOption then takes it back to the basic colours. The
// session goes on through both switches.
TEST_F(AirPresent, ThePictureModeSwitchedWhilePresentingReachesTheGateway) {
  FixAddress("10.61.0.20", "10.61.0.1");
  const auto stillOneSession = [&] {
    const auto sessions = Presentations();
    ASSERT_EQ(sessions.size(), 1u) << GatewayLog();
    EXPECT_FALSE(sessions[0].framesAtEnd) << "the session goes on";
  };
  const Phase join{kJoin, {}};
  const Phase send{{"click Send", kLetPicturesFlow}, [&] { ExpectGatewayShows(kBasicColours); }};
  const Phase highColours{{"click LOption", kLetPicturesFlow}, [&] {
                            ExpectGatewayShows(kHighColours);
                            stillOneSession();
                          }};
  // Only once the gateway has answered the first switch can the second be asked for.
  const Phase basicColours{{"click HOption", kLetPicturesFlow}, [&] {
                             ExpectGatewayShows(kBasicColours);
                             stillOneSession();
                           }};
  const auto run = Wizard("mode", {join, send, highColours, basicColours}, StaticScreen());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(HasLineMatching(run.out, "ignored: .*")) << run.out;
  EXPECT_TRUE(HasLine(run.out,
                      "controls: Hide Exit Exit1 Send(disabled)(pushed) Stop HOption "
                      "LOption(pushed) Refresh(disabled)"))
      << run.out;
  EXPECT_FALSE(HasLineMatching(run.out, "tray: 157 .*")) << run.out;
  ExpectPcHome();
}

}  // namespace
}  // namespace showcast::sim::air
