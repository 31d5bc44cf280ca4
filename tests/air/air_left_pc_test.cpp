// The whole PC after a run: `showcast-cli wizard` on the PC of an air world joins the gateway,
// presents to it and leaves by one of the user's or the desktop's routes, or dies by kill -9 and
// `showcast --restore` follows; then the card, its WEP, the addresses, the DHCP client, the
// wireless service, the display mode and the PC namespace's links and routes must be as they
// were before the run, field by field. Needs root; skips itself otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/xrandr_display.h"
#include "tests/air/air_worlds.h"
#include "tests/support/case_names.h"
#include "tests/support/command_output.h"
#include "tests/support/xvfb_server.h"

namespace showcast::sim::air {
namespace {

namespace fs = std::filesystem;
using testing_air::Family;
using testing_air::HasLine;
using testing_air::HasLineMatching;
using testing_air::kOffice;
using testing_air::kOfficeKey;
using testing_air::kOfficeSsidHex;
using testing_air::kRoom12;
using testing_air::kWirelessMac;
using testing_air::PrismWorld;
using testing_air::Quote;
using testing_air::XpStandardWorld;

constexpr const char* kRestoredLine =
    "showcast: restored the PC's network left by a run that ended without leaving";

enum class Join { kHighSpeedDhcp, kHighSpeedOffFixed };

// How the run ends: a line typed into the wizard, a signal, or kill -9 and then a restore.
struct Route {
  std::string line;
  int signal = 0;
};

// What the run does once joined: presents and leaves while presenting, presents and stops
// (which brings the window back), or sends after the gateway went off the air, which ends on the
// gateway-not-found screen.
enum class Presentation { kPresenting, kStopped, kGatewayGone };

struct Case {
  const char* name;
  Family family;
  Route route;
  Join join = Join::kHighSpeedDhcp;
  Presentation presentation = Presentation::kPresenting;
  bool wep = false;
  bool display = false;  // an X display that Send switches from 1280x1024 to 800x600
};

bool Crashes(const Case& c) {
  return c.route.signal == SIGKILL;
}

// Every exit route at least once and every family at least once, most while presenting; kill -9
// while presenting on each family, and a display switched by Send both left and restored.
// In the air the program reads a 95/98 world as Windows XP (IpSetup reports the NT family for
// the kernel's addresses there) whose wireless service is not running: the 98 cases leave by
// that way, with the PRISM card.
const std::vector<Case>& Cases() {
  using P = Presentation;
  static const std::vector<Case> cases = {
      {.name = "XpExitAfterStop",
       .family = Family::kXp,
       .route = {"click Exit"},
       .presentation = P::kStopped},
      {.name = "XpCloseWhilePresentingAfterHighSpeedOff",
       .family = Family::kXp,
       .route = {"close"},
       .join = Join::kHighSpeedOffFixed},
      {.name = "XpExit2AfterTheGatewayWentAway",
       .family = Family::kXp,
       .route = {"click Exit2"},
       .presentation = P::kGatewayGone},
      {.name = "XpQuitWhilePresentingOnASwitchedDisplay",
       .family = Family::kXp,
       .route = {"quit"},
       .display = true},
      {.name = "XpKilledWhilePresentingOnASwitchedDisplayThenRestore",
       .family = Family::kXp,
       .route = {"", SIGKILL},
       .display = true},
      {.name = "Win2000WepExit1AfterStopHighSpeedOff",
       .family = Family::k2000,
       .route = {"click Exit1"},
       .join = Join::kHighSpeedOffFixed,
       .presentation = P::kStopped,
       .wep = true},
      {.name = "Win2000TrayExitWhilePresenting", .family = Family::k2000, .route = {"tray Exit"}},
      {.name = "Win2000WepSigtermWhilePresenting",
       .family = Family::k2000,
       .route = {"", SIGTERM},
       .wep = true},
      {.name = "Win2000WepKilledWhilePresentingHighSpeedOffThenRestore",
       .family = Family::k2000,
       .route = {"", SIGKILL},
       .join = Join::kHighSpeedOffFixed,
       .wep = true},
      {.name = "Win98EscAfterStop",
       .family = Family::k98,
       .route = {"press Esc"},
       .presentation = P::kStopped},
      {.name = "Win98SighupWhilePresentingAfterHighSpeedOff",
       .family = Family::k98,
       .route = {"", SIGHUP},
       .join = Join::kHighSpeedOffFixed},
      {.name = "Win98SigintWhilePresentingAfterHighSpeedOff",
       .family = Family::k98,
       .route = {"", SIGINT},
       .join = Join::kHighSpeedOffFixed},
      {.name = "Win98KilledWhilePresentingThenRestore",
       .family = Family::k98,
       .route = {"", SIGKILL}},
  };
  return cases;
}

std::string WorldOf(const Case& c) {
  return c.family == Family::kXp
             ? XpStandardWorld(kOfficeSsidHex, kOffice, kRoom12, R"([{"ssid": "Office"}])")
             : PrismWorld(c.family, c.wep, true);
}

nlohmann::json ParsedOrNull(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// Keeps only the listed members of `from`; those missing stay missing.
nlohmann::json Members(const nlohmann::json& from, std::initializer_list<const char*> names) {
  nlohmann::json kept = nlohmann::json::object();
  for (const char* name : names) {
    if (from.contains(name)) kept[name] = from[name];
  }
  return kept;
}

// The address a dhcpcd lease file holds: the server's reply as it arrived, whose "your address"
// field sits at bytes 16 to 19.
std::string LeasedAddress(const fs::path& lease) {
  std::ifstream in(lease, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() < 20) return "unreadable";
  return std::to_string(static_cast<unsigned char>(bytes[16])) + "." +
         std::to_string(static_cast<unsigned char>(bytes[17])) + "." +
         std::to_string(static_cast<unsigned char>(bytes[18])) + "." +
         std::to_string(static_cast<unsigned char>(bytes[19]));
}

// Everything on the PC that a run may change, read from outside the program, as one JSON object
// whose flattened paths name the fields.
struct PcState {
  nlohmann::json fields;

  // The differing fields, one line each, "path: before -> after".
  static std::string Diff(const PcState& before, const PcState& after) {
    const nlohmann::json was = before.fields.flatten();
    const nlohmann::json is = after.fields.flatten();
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const auto& [path, value] : was.items()) rows[path].first = value.dump();
    for (const auto& [path, value] : is.items()) rows[path].second = value.dump();
    std::ostringstream out;
    for (const auto& [path, values] : rows) {
      if (values.first == values.second) continue;
      out << path << ": " << (values.first.empty() ? "(none)" : values.first) << " -> "
          << (values.second.empty() ? "(none)" : values.second) << "\n";
    }
    return out.str();
  }
};

class AirLeftPc : public testing_air::AirWizardTest, public ::testing::WithParamInterface<Case> {
 protected:
  AirLeftPc() : AirWizardTest("l", WorldOf(GetParam()), kWirelessMac) {}

  void SetUp() override {
    AirWizardTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const Case& c = GetParam();
    if (c.display) {
      if (!showcast::testing::FindOnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
      xvfb_ = showcast::testing::XvfbServer::Start(std::chrono::seconds(10), "1280x1024x24");
      ASSERT_TRUE(xvfb_) << "Xvfb did not start";
      if (!showcast::testing::AddModeToEveryOutput(xvfb_->Display(), 800, 600)) {
        GTEST_SKIP() << "this Xvfb does not accept new modes";
      }
      std::string error;
      modes_ = platform::XrandrDisplayModes::Connect(xvfb_->Display().c_str(), error);
      ASSERT_TRUE(modes_) << error;
    }
    if (c.wep) {
      const auto wep = run_->InPc(std::string(SET_CARD_WEP) + " Office 6 " + kOfficeKey);
      ASSERT_EQ(wep.exitCode, 0) << wep.out;
      ASSERT_TRUE(Card().association.framesPass);
    }
    if (c.join == Join::kHighSpeedDhcp) {
      TakeLease();
    } else {
      FixAddress("10.61.0.20", "10.61.0.1");
    }
  }

  std::string PcNamespace() const { return prefix_ + "-pc"; }

  // The gateway's radio goes quiet: its link in its own namespace goes down.
  void TakeTheGatewayOffTheAir() {
    const auto down = showcast::testing::RunCommand("ip -n " + prefix_ + "-gw0 link set gw0 down");
    ASSERT_EQ(down.exitCode, 0) << down.out;
  }

  nlohmann::json Ip(const std::string& arguments) const {
    const auto shown = showcast::testing::RunCommand("ip -n " + PcNamespace() + " -j " + arguments);
    return ParsedOrNull(shown.out);
  }

  PcState Take() const {
    nlohmann::json state;
    std::ifstream file(world_);
    const nlohmann::json world = nlohmann::json::parse(file, nullptr, false);
    for (const nlohmann::json& adapter : world.value("adapters", nlohmann::json::array())) {
      const std::string name = adapter.value("serviceName", "?");
      nlohmann::json& kept = state["world"]["adapters"][name];
      // The world's address fields belong to its own address model; in the air the kernel's
      // addresses (below) are the PC's, but nothing may have written these either.
      kept["ip"] = adapter.value("ip", nlohmann::json());
      kept["deviceEnabled"] = adapter.value("deviceEnabled", true);
      if (!adapter.contains("card")) continue;
      nlohmann::json card = adapter["card"];
      // What the card's last scan heard follows the air, not the program.
      if (card.contains("settings")) card["settings"].erase("scanResults");
      kept["card"]["settings"] = card.value("settings", nlohmann::json::object());
      // The channel follows the network the card is on; where it is on is the bssid.
      kept["card"]["association"] = Members(card.value("association", nlohmann::json::object()),
                                            {"bssid", "linkState", "framesPass"});
      kept["card"]["preferredNetworks"] = card.value("preferredNetworks", nlohmann::json());
    }
    state["world"]["services"] = world.value("services", nlohmann::json());

    for (const nlohmann::json& link : Ip("link show")) {
      // Counters, queue and index details follow traffic and the kernel, not the PC's settings.
      state["namespace"]["links"][link.value("ifname", "?")] =
          Members(link, {"address", "flags", "operstate", "mtu"});
    }
    for (const nlohmann::json& link : Ip("-4 addr show")) {
      nlohmann::json addresses = nlohmann::json::array();
      for (const nlohmann::json& address : link.value("addr_info", nlohmann::json::array())) {
        // The lifetimes count down with the lease; "dynamic" says whether DHCP gave it.
        addresses.push_back(
            Members(address, {"local", "prefixlen", "broadcast", "scope", "dynamic"}));
      }
      state["namespace"]["addresses"][link.value("ifname", "?")] = addresses;
    }
    for (const nlohmann::json& route : Ip("-4 route show")) {
      const std::string key = route.value("dst", "?") + " dev " + route.value("dev", "?");
      state["namespace"]["routes"][key] =
          Members(route, {"gateway", "protocol", "scope", "prefsrc", "metric", "flags"});
    }

    // The PC's DHCP client: whether one manages the card's interface, and the address of the
    // lease it keeps. The lease's times are left out: each renewal moves them.
    const fs::path runDir = run_->dir() / "state" / "pc" / "run-dhcpcd";
    const fs::path leaseDir = run_->dir() / "state" / "pc" / "lib-dhcpcd";
    bool managed = false;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(runDir, ignored)) {
      const std::string pidName = entry.path().filename().string();
      if (pidName.rfind(wireless_, 0) != 0 || entry.path().extension() != ".pid") continue;
      std::ifstream pidFile(entry.path());
      pid_t pid = 0;
      managed = managed || ((pidFile >> pid) && pid > 0 && kill(pid, 0) == 0);
    }
    state["dhcp"][wireless_]["client"] = managed ? "running" : "none";
    const fs::path lease = leaseDir / (wireless_ + ".lease");
    state["dhcp"][wireless_]["lease"] = fs::exists(lease) ? LeasedAddress(lease) : "none";

    if (modes_) state["display"] = DisplayMode();
    return {state};
  }

  std::string DisplayMode() const {
    const platform::DisplayModeRead read = modes_->Read();
    return read.record ? std::to_string(read.record->widthPx) + "x" +
                             std::to_string(read.record->heightPx) + "x" +
                             std::to_string(read.record->bitsPerPixel)
                       : "unreadable: " + read.error;
  }

  // Waits for the PC to settle as it was, for at most 45 s: on XP the wireless service takes
  // the card home and the DHCP client renews after the program has gone. Then any field still
  // different fails the test, named.
  void ExpectPcAsBefore(const PcState& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    const auto start = std::chrono::steady_clock::now();
    PcState after = Take();
    while (after.fields != before.fields && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      after = Take();
    }
    std::printf("--- looked at the PC for %lld ms after the run\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
    EXPECT_EQ(PcState::Diff(before, after), "") << "the PC is not as before the run\nbefore:\n"
                                                << before.fields.dump(2) << "\n"
                                                << Status();
  }

  std::unique_ptr<showcast::testing::XvfbServer> xvfb_;
  std::unique_ptr<platform::XrandrDisplayModes> modes_;
};

std::vector<std::string> JoinLines(Join join) {
  std::vector<std::string> lines = {"expect Welcome 20000"};
  if (join == Join::kHighSpeedOffFixed) lines.push_back("click UseAdHoc");
  lines.insert(lines.end(), {"click Next", "expect GatewaySelection 30000"});
  lines.push_back("type secret");
  lines.insert(lines.end(), {"click Next", "expect PresentationOptions 60000"});
  return lines;
}

TEST_P(AirLeftPc, ThePcIsAsBeforeTheRun) {
  const Case& c = GetParam();
  const PcState before = Take();
  std::printf("--- before\n%s\n", before.fields.dump(2).c_str());

  std::vector<std::string> presentation = {"click Send", "wait 3000"};
  if (c.presentation == Presentation::kStopped) {
    presentation.insert(presentation.end(), {"click Stop", "wait 500"});
  } else if (c.presentation == Presentation::kGatewayGone) {
    presentation = {"click Send", "expect GatewayNotFound 90000"};
  }
  const bool presents = c.presentation != Presentation::kGatewayGone;
  testing_air::WizardRunOptions options;
  if (c.display) {
    options.arguments = "--answer yes";
    options.environment = "SHOWCAST_SCREEN=x11 DISPLAY=" + xvfb_->Display();
  }
  options.lastLine = c.route.line;
  options.endSignal = c.route.signal;
  std::string whilePresenting;
  const auto run =
      Wizard("run",
             std::vector<Phase>{{JoinLines(c.join),
                                 [&] {
                                   if (!presents) TakeTheGatewayOffTheAir();
                                 }},
                                {presentation,
                                 [&] {
                                   whilePresenting = Status();
                                   if (modes_) {
                                     EXPECT_EQ(DisplayMode(), "800x600x24")
                                         << "Send switches the display for the gateway";
                                   }
                                 }}},
             options);
  EXPECT_FALSE(HasLineMatching(run.out, "ignored: .*|expect failed: .*")) << run.out;
  if (presents) {
    EXPECT_EQ(testing_air::LastScreen(run.out), "PresentationOptions") << run.out;
    // The acceptance of the password writes the status; the tray names the gateway.
    EXPECT_TRUE(HasLine(run.out, "status: Connected to ")) << run.out;
    EXPECT_TRUE(
        HasLineMatching(run.out, R"(tray: 156 Connected to (192\.168\.1\.253|10\.61\.0\.\d+))"))
        << run.out;
  } else {
    EXPECT_EQ(testing_air::LastScreen(run.out), "GatewayNotFound") << run.out;
  }
  if (c.join == Join::kHighSpeedDhcp) {
    // Send's re-join takes the card onto the gateway's network again even when the gateway has
    // gone. Its DHCP server went with it, so whether the card keeps its lease depends on whether
    // the link keeper saw the re-association drop the link.
    const std::string where = presents ? R"(on gwlan0, 192\.168\.1\.1\d\d/24)" : "on gwlan0, .*";
    EXPECT_TRUE(HasLineMatching(whilePresenting, AdapterLine(where)))
        << "the card was on the gateway's network after Send\n"
        << whilePresenting;
  }

  if (Crashes(c)) {
    EXPECT_EQ(run.exitCode, -1) << run.out;
    EXPECT_FALSE(HasLine(run.out, "run: ended")) << run.out;
    ASSERT_TRUE(fs::exists(JournalPath())) << "a run that died leaves its journal";
    const auto restore =
        run_->InPc(std::string("env -u DISPLAY ") + testing_air::kWizardEnvironment +
                   " SHOWCAST_RESTORE_JOURNAL=" + Quote(JournalPath().string()) + " " +
                   SHOWCAST_PATH + " --restore");
    std::printf("--- restore (exit %d)\n%s", restore.exitCode, restore.out.c_str());
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    EXPECT_EQ(showcast::testing::WithoutNdisChoiceLine(restore.out),
              std::string(kRestoredLine) + "\n");
  } else {
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(HasLine(run.out, "run: ended")) << run.out;
    if (c.route.signal != 0) {
      EXPECT_TRUE(HasLine(run.out, "signal: leaving")) << run.out;
    }
  }
  EXPECT_FALSE(fs::exists(JournalPath())) << "the journal goes once the PC is back";
  ExpectPcAsBefore(before);
}

using showcast::testing::PrintTo;
INSTANTIATE_TEST_SUITE_P(Routes, AirLeftPc, ::testing::ValuesIn(Cases()),
                         showcast::testing::CaseName);

}  // namespace
}  // namespace showcast::sim::air
