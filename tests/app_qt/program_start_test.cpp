// The program's own start on this Linux machine, with every real library and service behind it:
// the capture library on a virtual screen, the card libraries (no wireless card here), the echo
// and settings libraries, discovery on loopback and the BusyNote program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "platform/named_objects.h"
#include "showcast/app/busy_note_link.h"
#include "showcast/app/program_ports.h"
#include "showcast/app/qt/main_window_view.h"
#include "showcast/app/qt/qt_timers.h"
#include "showcast/app/qt/qt_tray.h"
#include "showcast/app/startup.h"

namespace showcast::app {
namespace {

struct ShownMessage {
  std::string text;
  std::string caption;
};

TEST(ProgramStartTest, WithoutCardOrGatewayTheNetworkInstructionsOpenAndBusyNoteWaitsHidden) {
  const std::string scope = "program-start-" + std::to_string(getpid()) + ":";
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
  unsetenv("SHOWCAST_WORLD");
  setenv("SHOWCAST_SCREEN", "virtual:demo", 1);
  // Nothing leaves this machine: the factory address is loopback, and the search goes to the
  // loopback broadcast address on a port nobody answers.
  setenv("SHOWCAST_FACTORY_ADDRESS", "127.0.0.1", 1);
  setenv("SHOWCAST_BROADCAST", "127.255.255.255", 1);
  setenv("SHOWCAST_DISCOVERY_PORT", "39917", 1);
  setenv("SHOWCAST_BIND_PORT", "0", 1);
  std::string error;
  // BusyNote lives only as long as the program's single-instance mutex.
  const auto mutex = platform::NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_TRUE(mutex) << error;

  platform::MessageQueue queue;
  qt::QtMainWindowView view;
  std::vector<ShownMessage> messages;
  view.SetMessageSink([&](const std::string& text, const std::string& caption, MessageIcon) {
    messages.push_back({text, caption});
  });
  MainWindow* controller = nullptr;
  qt::QtTray tray(queue, [&controller] { controller->OnCommand(command::kTrayExit); });
  qt::QtTimers timers([&controller](int id) { controller->OnTimer(id); });
  NamedBusyNoteLink busyNote;
  MainWindow window({view, tray, timers, busyNote, queue}, {}, "showcast");
  controller = &window;
  view.Connect(window);

  std::string problems;
  ProgramSettings settings = ProgramSettingsFromEnvironment(problems);
  EXPECT_EQ(problems, "");
  ProgramPorts ports({window, queue, [] { return 1024; }, SHOWCAST_PROGRAM_FOLDER}, settings);
  view.show();
  StartupState state;
  const StartupOutcome outcome = RunStartup(window, ports, settings.startup, state);
  ASSERT_FALSE(outcome.fatalMessage) << *outcome.fatalMessage;

  EXPECT_EQ(state.windowsVersionCode, 3) << "Linux answers as the NT family";
  EXPECT_FALSE(state.adapter.adapterPresent);
  EXPECT_EQ(state.adapter.adapterKind, 0);
  EXPECT_EQ(window.screen(), Screen::kNetworkInstructions);
  EXPECT_EQ(window.wizardState(), 0);
  EXPECT_TRUE(view.IsControlVisible(control::kSearch));
  EXPECT_TRUE(view.IsControlVisible(control::kExit2));
  EXPECT_FALSE(view.IsControlVisible(control::kNext));
  EXPECT_TRUE(state.busyNoteFound);
  EXPECT_TRUE(state.atomAdded);
  EXPECT_EQ(window.options().displayModeIndex, 1);
  for (const ShownMessage& message : messages) {
    EXPECT_EQ(message.caption, "Caution") << message.text;
  }

  // BusyNote got its hide message and answers as hidden; closing it ends it.
  bool hidden = false;
  for (int attempt = 0; attempt < 200 && !hidden; ++attempt) {
    hidden = platform::named_window::QueryVisible("Configuring ...") == std::optional<bool>(false);
    if (!hidden) QTest::qWait(20);
  }
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(busyNote.Post(message::kBusyNoteClose, 0));
  ports.Shutdown();
}

}  // namespace
}  // namespace showcast::app
