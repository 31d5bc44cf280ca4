// The program's own start on this Linux machine, with every real library and service behind it:
// the capture library on a virtual screen, the card libraries (no wireless card here), the echo
// and settings libraries, discovery on loopback and the BusyNote program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "platform/named_objects.h"
#include "showcast/qt/main_window_view.h"
#include "showcast/qt/qt_timers.h"
#include "showcast/qt/qt_tray.h"
#include "showcast/startup/program_libraries.h"
#include "showcast/startup/startup.h"
#include "showcast/window/busy_note_link.h"
#include "tests/support/gateway_process.h"

namespace showcast::app {
namespace {

// A gateway emulator on loopback, stopped when the test ends.
class LoopbackGateway : public showcast::testing::GatewayProcess {
 public:
  LoopbackGateway(std::uint16_t udpPort, std::uint16_t tcpPort)
      : GatewayProcess(KRV20_GATEWAY_PATH, "--udp-port " + std::to_string(udpPort) +
                                               " --tcp-port " + std::to_string(tcpPort)) {}
};

// The program's window and start ports as main() wires them, on this machine's real libraries.
// Nothing leaves this machine: the factory address is loopback and the search goes to loopback.
class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string scope = "program-start-" + std::to_string(getpid()) + ":";
    setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
    unsetenv("SHOWCAST_WORLD");
    // Without a world the card libraries would ask the machine's NetworkManager.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/showcast-test-bus", 1);
    setenv("SHOWCAST_SCREEN", "virtual:demo", 1);
    setenv("SHOWCAST_FACTORY_ADDRESS", "127.0.0.1", 1);
    setenv("SHOWCAST_BIND_PORT", "0", 1);
    std::string error;
    // BusyNote lives only as long as the program's single-instance mutex.
    mutex_ = platform::NamedMutex::Create("KRV20MUTEX", error);
    ASSERT_TRUE(mutex_) << error;
    view_.SetMessageSink([this](const std::string& text, const std::string& caption, MessageIcon) {
      captions_.push_back(caption + ": " + text);
    });
    controller_ = &window_;
    view_.Connect(window_);
  }

  // Runs the start with discovery sent to 127.0.0.1 on `discoveryPort`.
  StartupOutcome Start(std::uint16_t discoveryPort) {
    setenv("SHOWCAST_BROADCAST", "127.0.0.1", 1);
    setenv("SHOWCAST_DISCOVERY_PORT", std::to_string(discoveryPort).c_str(), 1);
    std::string problems;
    ProgramSettings settings = ProgramSettingsFromEnvironment(problems);
    EXPECT_EQ(problems, "");
    ports_ = std::make_unique<ProgramPorts>(
        ProgramHost{window_, queue_, [] { return 1024; }, SHOWCAST_PROGRAM_FOLDER, {}}, settings);
    view_.show();
    return RunStartup(window_, *ports_, settings.startup, state_);
  }

  void TearDown() override {
    if (state_.busyNoteFound) busyNote_.Post(message::kBusyNoteClose, 0);
    if (ports_) ports_->Shutdown();
  }

  std::unique_ptr<platform::NamedMutex> mutex_;
  platform::MessageQueue queue_;
  qt::QtMainWindowView view_;
  std::vector<std::string> captions_;
  MainWindow* controller_ = nullptr;
  qt::QtTray tray_{queue_, [this] { controller_->OnCommand(command::kTrayExit); }};
  qt::QtTimers timers_{[this](int id) { controller_->OnTimer(id); }};
  NamedBusyNoteLink busyNote_;
  MainWindow window_{{view_, tray_, timers_, busyNote_, queue_}, {}, "showcast"};
  std::unique_ptr<ProgramPorts> ports_;
  StartupState state_;
};

TEST_F(ProgramStartTest, WithoutCardOrGatewayTheNetworkInstructionsOpenAndBusyNoteWaitsHidden) {
  const StartupOutcome outcome = Start(39917);
  ASSERT_FALSE(outcome.fatalMessage) << *outcome.fatalMessage;

  EXPECT_EQ(state_.windowsVersionCode, 3) << "Linux answers as the NT family";
  EXPECT_FALSE(state_.adapter.adapterPresent);
  EXPECT_EQ(state_.adapter.adapterKind, 0);
  EXPECT_EQ(window_.screen(), Screen::kNetworkInstructions);
  EXPECT_EQ(window_.wizardState(), 0);
  EXPECT_TRUE(view_.IsControlVisible(control::kSearch));
  EXPECT_TRUE(view_.IsControlVisible(control::kExit2));
  EXPECT_FALSE(view_.IsControlVisible(control::kNext));
  EXPECT_TRUE(state_.busyNoteFound);
  EXPECT_TRUE(state_.atomAdded);
  EXPECT_EQ(window_.options().displayModeIndex, 1);
  for (const std::string& shown : captions_) EXPECT_TRUE(shown.starts_with("Caution: ")) << shown;

  // BusyNote got its hide message and answers as hidden.
  bool hidden = false;
  for (int attempt = 0; attempt < 200 && !hidden; ++attempt) {
    hidden = platform::named_window::QueryVisible("Configuring ...") == std::optional<bool>(false);
    if (!hidden) QTest::qWait(20);
  }
  EXPECT_TRUE(hidden);
}

TEST_F(ProgramStartTest, GatewayAnsweringAtTheFactoryAddressOpensThePresentationOptions) {
  LoopbackGateway gateway(39931, 39932);
  ASSERT_TRUE(gateway.Ready());
  const StartupOutcome outcome = Start(39931);
  ASSERT_FALSE(outcome.fatalMessage) << *outcome.fatalMessage;
  EXPECT_EQ(window_.screen(), Screen::kPresentationOptions);
  EXPECT_EQ(window_.wizardState(), 2);
  EXPECT_TRUE(view_.IsControlEnabled(control::kSend));
  EXPECT_TRUE(view_.IsControlVisible(control::kStop));
  EXPECT_FALSE(view_.IsControlEnabled(control::kStop));
}

}  // namespace
}  // namespace showcast::app
