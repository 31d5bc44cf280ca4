#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "protocol/frame_format.h"
#include "tests/support/command_output.h"
#include "tests/support/free_port.h"
#include "tests/support/gateway_process.h"

namespace {

namespace fs = std::filesystem;

using showcast::testing::FreeLoopbackPort;
using showcast::testing::RunCommand;
using showcast::testing::ToolRun;

// A krv20-gateway on loopback ports of its own.
class Gateway : public showcast::testing::GatewayProcess {
 public:
  Gateway(std::uint16_t udpPort, std::uint16_t tcpPort, const std::string& extra,
          const fs::path& png)
      : GatewayProcess(KRV20_GATEWAY_PATH, "--udp-port " + std::to_string(udpPort) +
                                               " --tcp-port " + std::to_string(tcpPort) +
                                               " --png " + png.string() + " " + extra),
        udpPort_(udpPort),
        tcpPort_(tcpPort) {}
  std::uint16_t TcpPort() const { return tcpPort_; }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(tcpPort_); }
  std::string DiscoveryOptions() const {
    return "--broadcast 127.0.0.1 --port " + std::to_string(udpPort_) + " --bind-port 0";
  }

 private:
  std::uint16_t udpPort_;
  std::uint16_t tcpPort_;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Cli(const std::string& args) { return std::string(SHOWCAST_CLI_PATH) + " " + args; }

  fs::path dir_;
};

TEST_F(CliTest, SearchListsTheGatewayAsTheListShowsIt) {
  Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM),
                  "--name Boardroom --mac 00A0C5123456 --password pw --modes 800,1024,1280",
                  dir_ / "screen.png");
  ASSERT_TRUE(gateway.Ready());
  const ToolRun run = RunCommand(Cli("search --runs 1 " + gateway.DiscoveryOptions()));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Boardroom"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(gateway.Endpoint()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("00A0C5123456 yes      800x600 1024x768 1280x1024"), std::string::npos)
      << run.out;
}

TEST_F(CliTest, SearchWithoutGatewaysSaysSo) {
  const ToolRun run =
      RunCommand(Cli("search --runs 1 --broadcast 127.0.0.1 --port " +
                     std::to_string(FreeLoopbackPort(SOCK_DGRAM)) + " --bind-port 0"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "No KRV available\n");
}

// A search that cannot use its socket keeps the system's text and tells why on the next line.
TEST_F(CliTest, SearchThatCannotUseItsSocketSaysWhy) {
  const int held = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  getsockname(held, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string heldPort = std::to_string(ntohs(address.sin_port));
  const std::string freePort = std::to_string(FreeLoopbackPort(SOCK_DGRAM));

  struct Case {
    std::string command;
    std::string cause;
  };
  std::vector<Case> cases = {
      {Cli("search --runs 1 --broadcast 127.0.0.1 --port " + freePort + " --bind-port " + heldPort),
       "showcast-cli: cannot use UDP port " + heldPort + ": Address already in use"},
      {Cli("present --broadcast 127.0.0.1 --port " + freePort + " --bind-port " + heldPort +
           " --screen virtual:demo"),
       "showcast-cli: cannot use UDP port " + heldPort + ": Address already in use"},
  };
  // A network namespace of its own has no route at all, not even to loopback.
  if (RunCommand("unshare -n true").exitCode == 0) {
    cases.push_back({"unshare -n " + Cli("search --runs 1 --broadcast 127.0.0.1 --bind-port 0"),
                     "showcast-cli: cannot reach 127.0.0.1:14671: Network is unreachable"});
  }
  for (const Case& c : cases) {
    const ToolRun run = RunCommand(c.command);
    EXPECT_EQ(run.exitCode, 1) << c.command;
    EXPECT_NE(run.out.find("No KRV available\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.cause), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  }
  close(held);
}

// A capture library the loader refuses ends the presentation with the system's text and the
// loader's reason on one line.
TEST_F(CliTest, PresentWithAnUnloadableCaptureLibrarySaysWhy) {
  // The search path comes before the program's own, so this broken file is the one found.
  {
    std::FILE* broken = std::fopen((dir_ / "libProjector.so").c_str(), "w");
    ASSERT_NE(broken, nullptr);
    std::fputs("not a library", broken);
    std::fclose(broken);
  }
  const ToolRun run = RunCommand("LD_LIBRARY_PATH=" + dir_.string() + " " +
                                 Cli("present --gateway 127.0.0.1:1 --screen virtual:demo "
                                     "--broadcast 127.0.0.1 --bind-port 0 --seconds 0.1"));
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out, "showcast-cli: Load library libProjector.so fail ! (" +
                         (dir_ / "libProjector.so").string() + ": file too short)\n");
}

// A bad value is refused the same way from either source, naming the variable or the option
// it came from; an option given on the command line leaves its variable unread.
TEST_F(CliTest, BadSettingsAreRefusedByTheNameTheyCameUnder) {
  const std::string port = std::to_string(FreeLoopbackPort(SOCK_DGRAM));
  const std::string search = Cli("search --runs 1 --bind-port 0 --port " + port);
  // CLI11's status for a value that fails its check, from the command line or the environment.
  constexpr int kRefused = 105;
  struct Case {
    std::string command;
    int exitCode;
    std::string line;
  };
  const Case cases[] = {
      {"SHOWCAST_BROADCAST=nonsense " + search, kRefused,
       "showcast-cli: SHOWCAST_BROADCAST=\"nonsense\" is refused: not an IPv4 address"},
      {search + " --broadcast nonsense", kRefused,
       "showcast-cli: --broadcast: not an IPv4 address"},
      {"SHOWCAST_BROADCAST=nonsense " + search + " --broadcast 127.0.0.1", 1, "No KRV available"},
      {"SHOWCAST_DISCOVERY_PORT=abc " + Cli("search --runs 1 --broadcast 127.0.0.1"), kRefused,
       "showcast-cli: SHOWCAST_DISCOVERY_PORT=\"abc\" is refused: not a whole number from 1 to "
       "65535"},
      {"SHOWCAST_BIND_PORT=70000 " + Cli("search --runs 1 --broadcast 127.0.0.1 --port " + port),
       kRefused, "showcast-cli: SHOWCAST_BIND_PORT=\"70000\" is refused"},
      {"SHOWCAST_CONNECT_TIMEOUT_MS=0 " + Cli("connect --gateway 127.0.0.1:1"), kRefused,
       "showcast-cli: SHOWCAST_CONNECT_TIMEOUT_MS=\"0\" is refused"},
      // A variable the command does not use is not its concern.
      {"SHOWCAST_CONNECT_TIMEOUT_MS=0 " + search + " --broadcast 127.0.0.1", 1, "No KRV available"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunCommand(c.command);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.command << "\n" << run.out;
    EXPECT_EQ(run.out.find(c.line), 0u) << c.command << "\n" << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}

TEST_F(CliTest, ConnectReportsAcceptedOrRefused) {
  Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM), "--password secret",
                  dir_ / "screen.png");
  ASSERT_TRUE(gateway.Ready());
  const std::string common = "--gateway " + gateway.Endpoint() + " " + gateway.DiscoveryOptions();
  const ToolRun accepted = RunCommand(Cli("connect --password secret " + common));
  EXPECT_EQ(accepted.exitCode, 0) << accepted.out;
  EXPECT_EQ(accepted.out, "accepted\n");
  const ToolRun refused = RunCommand(Cli("connect --password guess " + common));
  EXPECT_EQ(refused.exitCode, 4) << refused.out;
  EXPECT_EQ(refused.out, "refused: Incorrect password\n");
}

TEST_F(CliTest, ConnectWhileAnotherPresentsIsQueued) {
  Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM), "",
                  dir_ / "screen.png");
  ASSERT_TRUE(gateway.Ready());
  // Another client takes the projector first: info request, info, accepted.
  const int presenter = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(gateway.TcpPort());
  ASSERT_EQ(connect(presenter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::uint8_t record[16];
  ASSERT_EQ(recv(presenter, record, sizeof record, MSG_WAITALL), 16);
  const auto info = showcast::protocol::BuildInfoMessage("", 1, 16);
  ASSERT_EQ(send(presenter, info.data(), info.size(), 0), 22);
  ASSERT_EQ(recv(presenter, record, sizeof record, MSG_WAITALL), 16);
  ASSERT_EQ(record[12], 3);

  const ToolRun queued =
      RunCommand(Cli("connect --gateway " + gateway.Endpoint() + " " + gateway.DiscoveryOptions()));
  EXPECT_EQ(queued.exitCode, 3) << queued.out;
  EXPECT_EQ(queued.out, "queued (Rank 1)\n");
  close(presenter);
}

TEST_F(CliTest, PresentSendsFramesPacedByTheGatewayWhichRebuildsTheScreen) {
  const fs::path png = dir_ / "screen.png";
  {
    Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM),
                    "--refresh-every 7", png);
    ASSERT_TRUE(gateway.Ready());
    const ToolRun run =
        RunCommand(Cli("present --seconds 1.5 --colour-code 8 --screen virtual:demo --gateway " +
                       gateway.Endpoint() + " " + gateway.DiscoveryOptions()));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("accepted"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("sent 0 frames"), std::string::npos) << run.out;
  }
  EXPECT_TRUE(fs::exists(png));
  EXPECT_GT(fs::file_size(png), 1000u);
}

TEST_F(CliTest, PresentSearchesFirstAndCapturesOnNotices) {
  Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM), "",
                  dir_ / "screen.png");
  ASSERT_TRUE(gateway.Ready());
  const ToolRun run =
      RunCommand(Cli("present --seconds 3 --capture notices --screen "
                     "virtual:typing@800x600 --mode low " +
                     gateway.DiscoveryOptions()));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("presenting to KRV20 Gateway at " + gateway.Endpoint()), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("sent 0 frames"), std::string::npos) << "a full picture comes first";
  // Within three seconds the 1.5 s whole-screen tick alone gives at most three frames: more come
  // only from the rows the live virtual screen reports as it types.
  std::smatch sent;
  ASSERT_TRUE(std::regex_search(run.out, sent, std::regex("sent ([0-9]+) frames"))) << run.out;
  EXPECT_GE(std::stoi(sent[1].str()), 4) << run.out;
}

// The screen given on the command line is the one captured and watched for drawing, whatever
// the environment names.
TEST_F(CliTest, PresentCapturesTheScreenItIsGivenNotTheEnvironments) {
  Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM), "",
                  dir_ / "screen.png");
  ASSERT_TRUE(gateway.Ready());
  const ToolRun run = RunCommand(
      "SHOWCAST_SCREEN=wayland " +
      Cli("present --seconds 0.5 --capture notices --screen virtual:typing@800x600 --mode low "
          "--gateway " +
          gateway.Endpoint()));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("projector: capturing virtual scene 'typing' at 800x600"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("accepted"), std::string::npos) << run.out;
}

TEST_F(CliTest, PresentChoosesThePictureModeTheDisplayAllows) {
  Gateway gateway(FreeLoopbackPort(SOCK_DGRAM), FreeLoopbackPort(SOCK_STREAM), "",
                  dir_ / "screen.png");
  ASSERT_TRUE(gateway.Ready());
  struct Case {
    const char* options;
    const char* shown;
  };
  const Case cases[] = {
      {"--mode high --screen virtual:static@1024x768", "presenting 1024x768 in colour code 4"},
      {"--mode low --screen virtual:static@1024x768", "presenting 1024x768 in colour code 8"},
      {"--mode low --screen virtual:static@800x600", "presenting 800x600 in colour code 16"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunCommand(Cli("present --seconds 0.3 " + std::string(c.options) +
                                       " --gateway " + gateway.Endpoint()));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.options << "\n" << run.out;
  }
  for (const char* answer : {"no", "yes"}) {
    const ToolRun run =
        RunCommand(Cli("present --seconds 0.3 --screen virtual:static@1280x1024 --display-change " +
                       std::string(answer) + " --gateway " + gateway.Endpoint()));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("The KRV20 only support 800x600 and 1024x768 modes!"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("presenting"), std::string::npos) << run.out;
  }
}

TEST_F(CliTest, CommandsExplainThemselvesAndRefuseBadInput) {
  for (const char* command : {"search", "connect", "present"}) {
    const ToolRun help = RunCommand(Cli(std::string(command) + " --help"));
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("--"), std::string::npos) << command;
  }
  EXPECT_NE(RunCommand(Cli("connect --gateway nowhere")).exitCode, 0);
  EXPECT_NE(RunCommand(Cli("connect --gateway 127.0.0.1:1 --password 0123456789ABCD")).exitCode, 0);
  const ToolRun closed =
      RunCommand(Cli("connect --broadcast 127.0.0.1 --bind-port 0 --gateway 127.0.0.1:" +
                     std::to_string(FreeLoopbackPort(SOCK_STREAM))));
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_NE(closed.out.find("cannot connect"), std::string::npos) << closed.out;
}

}  // namespace
