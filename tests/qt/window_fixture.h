// The Qt main window driven by the real controller, shown offscreen, as the program wires it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "showcast/qt/main_window_view.h"
#include "showcast/qt/pictures/pictures.h"
#include "showcast/qt/qt_timers.h"
#include "showcast/qt/qt_tray.h"
#include "showcast/qt/queue_pump.h"
#include "showcast/qt/skin_button_widget.h"
#include "showcast/window/main_window.h"

namespace showcast::app::qt {

// Stands in for a BusyNote that is not running: it is never visible and refuses every message.
class NoBusyNote : public BusyNoteLink {
 public:
  bool IsVisible() override { return false; }
  bool Post(std::uint32_t, std::uintptr_t) override { return false; }
};

// One call of the view's message sink, kept so that a test can check what the user would have been
// shown.
struct ShownMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

class QtWindowTest : public testing::Test {
 protected:
  // The tray and timer callbacks use controller, which is constructed after them; this works
  // because they only run later, when an event fires. The sinks are set before Start so that
  // anything it reports is already caught.
  QtWindowTest()
      : tray(queue, [this] { controller.OnCommand(command::kTrayExit); }),
        timers([this](int id) { controller.OnTimer(id); }),
        controller(ShellPorts{view, tray, timers, busyNote, queue}, FlowHandlers{}, "KRV20 Client"),
        pump(queue, [this](const platform::Message& m) { controller.OnMessage(m); }) {
    view.Connect(controller);
    view.SetMessageSink(
        [this](const std::string& text, const std::string& caption, MessageIcon icon) {
          messages.push_back({text, caption, icon});
        });
    view.SetRunEndHandler([this] { ++runEnds; });
    controller.Start();
    view.show();
    // A constructor cannot use ASSERT, so a window that never appears is recorded as a failure and
    // the test body still runs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Lets queued messages and paint requests run until the queue has been drained.
  static void Settle() {
    // Handling one event may queue another, which a later round picks up; a chain that needs more
    // than five rounds is left unfinished.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  }

  // Whether every opaque pixel of the picture appears unchanged at `topLeft` of the window.
  ::testing::AssertionResult ShowsPicture(const QPoint& topLeft, const std::string& name) {
    const QImage picture = LoadPicture(QString::fromStdString(name)).toImage();
    if (picture.isNull()) return ::testing::AssertionFailure() << "no picture " << name;
    const QImage window = view.grab().toImage();
    // The picture must lie wholly inside the window when placed at topLeft, because pixel() needs
    // valid coordinates.
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb want = picture.pixel(x, y);
        // A pixel that is not fully opaque blends with what lies beneath it, so its colour in the
        // window cannot be predicted from the picture.
        if (qAlpha(want) != 255) continue;
        const QRgb got = window.pixel(topLeft.x() + x, topLeft.y() + y);
        // The mask drops the alpha byte and compares red, green and blue only: 0xFF102030 and
        // 0x00102030 count as equal.
        if ((got & 0xFFFFFFu) != (want & 0xFFFFFFu)) {
          return ::testing::AssertionFailure()
                 << name << " differs at " << x << "," << y << ": window " << std::hex << got
                 << ", picture " << want;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Declaration order matters: the controller takes references to the members above it, and
  // destruction runs in reverse, so the pump and the controller go before the queue and the view
  // they use.
  platform::MessageQueue queue;
  QtMainWindowView view;
  QtTray tray;
  QtTimers timers;
  NoBusyNote busyNote;
  MainWindow controller;
  QueuePump pump;
  std::vector<ShownMessage> messages;
  int runEnds = 0;
};

}  // namespace showcast::app::qt
