// The desktop program: one copy per machine, the main window with its tray icon and timers.
#include <QApplication>
#include <QScreen>
#include <memory>
#include <string>

#include "platform/message_queue.h"
#include "platform/named_objects.h"
#include "showcast/app/busy_note_link.h"
#include "showcast/app/main_window.h"
#include "showcast/app/qt/main_window_view.h"
#include "showcast/app/qt/options_window.h"
#include "showcast/app/qt/qt_timers.h"
#include "showcast/app/qt/qt_tray.h"
#include "showcast/app/qt/queue_pump.h"

namespace {

constexpr const char* kSingleInstanceMutex = "KRV20MUTEX";

}  // namespace

int main(int argc, char* argv[]) {
  namespace app = showcast::app;
  namespace platform = showcast::platform;

  // A second copy leaves quietly, before it shows anything.
  if (platform::NamedMutex::Exists(kSingleInstanceMutex)) return 0;
  std::string error;
  const std::unique_ptr<platform::NamedMutex> singleInstance =
      platform::NamedMutex::Create(kSingleInstanceMutex, error);
  if (!singleInstance) return 0;

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  platform::MessageQueue queue;
  app::qt::QtMainWindowView view;
  app::MainWindow* controller = nullptr;
  app::qt::QtTray tray(queue, [&controller] { controller->OnCommand(app::command::kTrayExit); });
  app::qt::QtTimers timers([&controller](int id) { controller->OnTimer(id); });
  app::NamedBusyNoteLink busyNote;

  app::MainWindow mainWindow(app::ShellPorts{view, tray, timers, busyNote, queue},
                             app::FlowHandlers{},
                             QCoreApplication::applicationName().toStdString());
  controller = &mainWindow;
  view.Connect(mainWindow);
  app::qt::QueuePump pump(queue,
                          [&mainWindow](const platform::Message& m) { mainWindow.OnMessage(m); });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    mainWindow.options().displayModeIndex = app::DisplayModeIndexForWidth(screen->geometry().width());
  }
  app::qt::OptionsWindow options(mainWindow.options(), &view);

  mainWindow.Start();
  view.show();
  return QApplication::exec();
}
