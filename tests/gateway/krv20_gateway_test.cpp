#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway/loopback_peer.h"
#include "tests/gateway/png_reading.h"
#include "tests/gateway/tool_run.h"
#include "tests/gateway/wire_bytes.h"

extern char** environ;

namespace showcast::gateway {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing::RunTool;
using testing::ToolRun;

class Krv20Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("krv20-gateway-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an earlier run that ended before TearDown would otherwise be mistaken for fresh
    // output.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the gateway to its end; used only with options that end it before it binds.
  ToolRun RunToEnd(const std::string& args) const {
    return RunTool(std::string(KRV20_GATEWAY_PATH) + " " + args, PathOf("stderr.txt"));
  }

  fs::path dir_;
};

// The gateway as a child process whose stdout the test reads line by line.
class RunningGateway {
 public:
  // `readyFd`, when not -1, becomes the gateway's descriptor 3.
  explicit RunningGateway(std::vector<std::string> args, int readyFd = -1) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readyFd >= 0) posix_spawn_file_actions_adddup2(&actions, readyFd, 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), KRV20_GATEWAY_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, KRV20_GATEWAY_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~RunningGateway() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line the gateway prints; empty if none comes within timeoutMs.
  std::string ReadLine(int timeoutMs = 5000) {
    std::string line;
    char c = 0;
    // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
    // call. The time limit starts afresh with each byte, and a line cut off by a timeout or end of
    // file is dropped, not returned in part.
    for (;;) {
      pollfd polled{out_, POLLIN, 0};
      if (::poll(&polled, 1, timeoutMs) != 1 || ::read(out_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // The exit code, or -1 if the gateway did not exit normally within timeoutMs.
  int Wait(int timeoutMs = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (Clock::now() < deadline) {
      // WNOHANG makes this a poll, repeated every 10 ms, so a gateway that ignores its signal
      // fails the test instead of hanging it.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped and the system may reuse its number, so the destructor must no
        // longer signal it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Waits until ReadPng yields an image, not merely until the file exists, because the gateway
// writes it while this loop is looking.
bool AppearsWithin(const std::string& path, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (testing::ReadPng(path).has_value()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads the gateway's ready line (its discovery port into `udpPort`) and presents one pixel (blue
// 10, green 20, red 30) in a session of `client`, which stays open.
void PresentOnePixel(RunningGateway& gateway, std::optional<testing::LoopbackTcpClient>& client,
                     unsigned& udpPort) {
  const std::string ready = gateway.ReadLine();
  unsigned tcpPort = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(),
                        "krv20-gateway: discovery on 127.0.0.1:%u, sessions on 127.0.0.1:%u",
                        &udpPort, &tcpPort),
            2)
      << ready;
  client.emplace(static_cast<std::uint16_t>(tcpPort));
  ASSERT_TRUE(client->ReadRecord().has_value());
  client->Send(testing::InfoBytes(""));
  ASSERT_TRUE(client->ReadRecord().has_value());
  client->Send(testing::RawFullFrame(1, 1, {10, 20, 30}));
  ASSERT_TRUE(client->ReadRecord().has_value());
}

TEST_F(Krv20Gateway, HelpListsTheOptions) {
  const ToolRun run = RunToEnd("--help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--bind",
                             "--udp-port",
                             "--tcp-port",
                             "--address",
                             "--name",
                             "--mac",
                             "--password",
                             "--modes",
                             "--address-newline",
                             "--no-discovery",
                             "--no-session",
                             "--quiet",
                             "--png",
                             "--png-every",
                             "--max-clients",
                             "--idle-timeout-ms",
                             "--no-info-request",
                             "--close-after-frames",
                             "--refresh-every",
                             "--split-records",
                             "--unknown-records",
                             "--queue-limit",
                             "--queue-idle-timeout-ms",
                             "--strict",
                             "--ready-fd"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

TEST_F(Krv20Gateway, BadOptionsEndWithOneLineReason) {
  struct Case {
    std::string args;
    std::string reason;
  };
  const Case cases[] = {
      {"--mac 0012345678", "--mac"},
      {"--mac 0012345678XY", "--mac"},
      {"--modes 640", "--modes"},
      {"--no-discovery --no-session", "nothing to serve"},
      {"--ready-fd 57", "--ready-fd 57 is not an open file descriptor"},
      {"--ready-fd -1", "--ready-fd"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunToEnd(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_EQ(run.err.rfind("krv20-gateway: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// The read end of the pipe a starter hands the gateway as --ready-fd.
class ReadyPipe {
 public:
  ReadyPipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~ReadyPipe() {
    CloseWriteEnd();
    if (read_ >= 0) ::close(read_);
  }
  ReadyPipe(const ReadyPipe&) = delete;
  ReadyPipe& operator=(const ReadyPipe&) = delete;

  int writeEnd() const { return write_; }
  // Once the gateway holds its copy: the pipe then ends when the gateway closes it.
  void CloseWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  // Everything written until the pipe ended, or nullopt if it did not end within timeoutMs.
  std::optional<std::string> ReadToEnd(int timeoutMs = 5000) const {
    std::string bytes;
    for (;;) {
      pollfd polled{read_, POLLIN, 0};
      if (::poll(&polled, 1, timeoutMs) != 1) return std::nullopt;
      char buffer[64];
      const ssize_t got = ::read(read_, buffer, sizeof buffer);
      if (got <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// A starter waits on --ready-fd instead of reading the gateway's output: one line once both
// sockets are bound, then the descriptor's end; a gateway that cannot bind ends it with nothing,
// so the starter learns at once instead of at its deadline.
TEST_F(Krv20Gateway, ReadyDescriptorTellsTheStarterWhetherTheGatewayServes) {
  {
    ReadyPipe ready;
    RunningGateway gateway(
        {"--bind", "127.0.0.1", "--udp-port", "0", "--tcp-port", "0", "--settings-port", "0",
         "--png", PathOf("screen.png"), "--quiet", "--ready-fd", "3"},
        ready.writeEnd());
    ready.CloseWriteEnd();
    EXPECT_EQ(ready.ReadToEnd(), "ready\n");
    std::optional<testing::LoopbackTcpClient> client;
    unsigned udpPort = 0;
    PresentOnePixel(gateway, client, udpPort);
  }
  {
    // Another program holds the session port.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ReadyPipe ready;
    RunningGateway gateway({"--bind", "127.0.0.1", "--udp-port", "0", "--tcp-port",
                            std::to_string(ntohs(address.sin_port)), "--settings-port", "0",
                            "--png", PathOf("screen.png"), "--quiet", "--ready-fd", "3"},
                           ready.writeEnd());
    ready.CloseWriteEnd();
    EXPECT_EQ(ready.ReadToEnd(), "");
    EXPECT_EQ(gateway.Wait(), 1);
    ::close(holder);
  }
}

TEST_F(Krv20Gateway, SignalsSaveTheScreenAndStopIt) {
  const std::string png = PathOf("screen.png");
  RunningGateway gateway(
      {"--bind", "127.0.0.1", "--udp-port", "0", "--tcp-port", "0", "--png", png, "--quiet"});
  std::optional<testing::LoopbackTcpClient> client;
  unsigned udpPort = 0;
  PresentOnePixel(gateway, client, udpPort);
  if (HasFatalFailure()) return;
  EXPECT_NE(udpPort, 0u);

  gateway.Signal(SIGUSR1);
  EXPECT_TRUE(AppearsWithin(png, 5000));
  fs::remove(png);
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(), 0);
  const auto saved = testing::ReadPng(png);
  ASSERT_TRUE(saved.has_value()) << "saved again on the way out";
  EXPECT_EQ(saved->rgb, (testing::Bytes{30, 20, 10}));
}

// --png naming a FIFO or a device: the picture goes into it and it stays what it was. Before,
// the PNG was renamed over it, so that run as root `--png /dev/null` replaced the system's
// /dev/null with a picture.
TEST_F(Krv20Gateway, APngPathThatIsAFifoOrADeviceIsWrittenInPlaceAndNeverReplaced) {
  std::vector<fs::path> specials = {dir_ / "screen.fifo"};
  ASSERT_EQ(::mkfifo(specials[0].c_str(), 0600), 0);
  // A device of /dev/null's kind of the test's own, where it may make one (as root).
  const fs::path device = dir_ / "null-device";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) specials.push_back(device);
  for (const fs::path& special : specials) {
    SCOPED_TRACE(special.string());
    struct stat before {};
    ASSERT_EQ(::lstat(special.c_str(), &before), 0);
    RunningGateway gateway({"--bind", "127.0.0.1", "--udp-port", "0", "--tcp-port", "0",
                            "--settings-port", "0", "--png", special.string(), "--quiet"});
    std::optional<testing::LoopbackTcpClient> client;
    unsigned udpPort = 0;
    PresentOnePixel(gateway, client, udpPort);
    if (HasFatalFailure()) return;
    // The FIFO's reader is there before the gateway writes; the picture waits in the pipe.
    const int reader =
        S_ISFIFO(before.st_mode) ? ::open(special.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    gateway.Signal(SIGTERM);
    EXPECT_EQ(gateway.Wait(), 0);
    struct stat after {};
    ASSERT_EQ(::lstat(special.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "no regular file took its place";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if (reader < 0) continue;
    std::string bytes;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reader);
    const std::string received = PathOf("received.png");
    std::ofstream(received, std::ios::binary) << bytes;
    const auto picture = testing::ReadPng(received);
    ASSERT_TRUE(picture.has_value()) << bytes.size() << " bytes came through the FIFO";
    EXPECT_EQ(picture->rgb, (testing::Bytes{30, 20, 10}));
  }
}

}  // namespace
}  // namespace showcast::gateway
