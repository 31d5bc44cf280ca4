/*
 * Exercises the Qt parts around the main window one at a time: repeating timers, the pump that
 * carries queued messages to the GUI thread, the tray with its menu, and the options window. Ticks
 * and pumped messages arrive only while Qt's event loop runs, so those tests spin it with qWaitFor
 * and a generous limit. The options tests reach each control by its identifier, cast it to its
 * widget type, and compare it with the OptionsDialog record the window was built on, which changes
 * only on Apply.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <thread>
#include <vector>

#include "showcast/qt/options_window.h"
#include "showcast/qt/qt_timers.h"
#include "showcast/qt/qt_tray.h"
#include "showcast/qt/queue_pump.h"
#include "showcast/qt/skin_button_widget.h"
#include "showcast/window/main_window.h"

namespace showcast::app::qt {
namespace {

TEST(QtTimersTest, TicksWithItsIdentifierUntilStopped) {
  std::vector<int> ticks;
  QtTimers timers([&ticks](int id) { ticks.push_back(id); });
  timers.Stop(7);  // never started: nothing happens
  timers.Start(7, 5);
  // Two ticks are needed to show that the timer repeats; a single shot would run into the five
  // second limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 2; }, 5000));
  // The expected vector takes its length from ticks, so the number of ticks is free but each must
  // carry identifier 7.
  EXPECT_EQ(ticks, std::vector<int>(ticks.size(), 7));

  timers.Stop(7);
  EXPECT_FALSE(timers.IsRunning(7));
  const std::size_t stoppedAt = ticks.size();
  // 30 ms is six periods of the 5 ms timer, long enough for one that still ran to show itself.
  QTest::qWait(30);
  EXPECT_EQ(ticks.size(), stoppedAt);

  timers.Start(7, 5);  // a stopped timer starts again
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() > stoppedAt; }, 5000));
}

TEST(QueuePumpTest, MessagesPostedOnAnyThreadArriveOnTheGuiThreadInOrder) {
  platform::MessageQueue queue;
  std::vector<std::uint32_t> numbers;
  bool allOnGuiThread = true;
  QueuePump pump(queue, [&](const platform::Message& m) {
    // Once false this stays false, so one message handled on a wrong thread fails the test even if
    // later ones are right.
    allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
    numbers.push_back(m.number);
  });
  std::thread worker([&queue] {
    for (std::uint32_t n = 1; n <= 50; ++n) platform::PostMessage(queue, n, 0, 0);
  });
  // After the join all fifty posts are done, yet this thread has not run its event loop since, so
  // the list must still be empty.
  worker.join();
  EXPECT_TRUE(numbers.empty());  // nothing runs on the posting thread
  EXPECT_TRUE(QTest::qWaitFor([&] { return numbers.size() == 50; }, 5000));
  for (std::uint32_t n = 1; n <= 50; ++n) EXPECT_EQ(numbers[n - 1], n);
  EXPECT_TRUE(allOnGuiThread);
}

TEST(QtTrayTest, WithoutASystemTrayAddFailsAndTheProgramGoesOn) {
  platform::MessageQueue queue;
  QtTray tray(queue, [] {});
  // On a desktop with a tray Add could succeed, and the expectations below would not apply.
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  EXPECT_FALSE(tray.Add(kTrayIconId, icon::kApp, "KRV20 Client"));
  EXPECT_EQ(tray.Icon(kTrayIconId), nullptr);
  tray.Remove(kTrayIconId);
}

TEST(QtTrayTest, MenuOpensAtThePointerAndExitRunsTheExitCommand) {
  platform::MessageQueue queue;
  int exits = 0;
  QtTray tray(queue, [&exits] { ++exits; });
  QCursor::setPos(300, 300);
  // The menu is opened without any Add before it, so it must not depend on an icon being in the
  // tray.
  ASSERT_TRUE(tray.ShowMenu());
  QMenu& menu = tray.Menu();
  EXPECT_EQ(menu.title(), QStringLiteral("Config"));
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Exit"));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: with the pointer at y 300
  // the menu's last row must be 299, so it opens upwards.
  EXPECT_EQ(menu.geometry().bottom() + 1, QCursor::pos().y());
  menu.actions()[0]->trigger();
  EXPECT_EQ(exits, 1);
  menu.hide();
}

// The cast is unchecked and the result is dereferenced, so id must belong to an existing check
// box, radio button or other QAbstractButton.
bool Checked(const OptionsWindow& window, int id) {
  return static_cast<QAbstractButton*>(window.Control(id))->isChecked();
}

TEST(OptionsWindowTest, StartsHiddenFromTheRecordAndApplyWritesTheChoicesBack) {
  OptionsDialog record;
  record.displayModeIndex = 1;
  OptionsWindow window(record, nullptr);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("KRV20 Options ..."));
  EXPECT_FALSE(Checked(window, option_control::kAutoDisconnect));
  EXPECT_EQ(static_cast<QSpinBox*>(window.Control(option_control::kDisconnectMinutes))->value(), 5);
  EXPECT_TRUE(Checked(window, option_control::kHighSpeed));
  EXPECT_FALSE(Checked(window, option_control::kLowSpeed));
  EXPECT_FALSE(Checked(window, option_control::kShowCursor));
  EXPECT_FALSE(Checked(window, option_control::kSendWithBuffers));

  // These controls are out of the user's reach but still hold values, which the checks after the
  // loop read.
  for (const int held :
       {option_control::kTimerPolling, option_control::kPollInterval, option_control::kFullScreen,
        option_control::kBlockScreen, option_control::kEightBit, option_control::kDisplayMode}) {
    EXPECT_TRUE(window.Control(held)->isHidden()) << held;
    EXPECT_FALSE(window.Control(held)->isEnabled()) << held;
  }
  EXPECT_TRUE(Checked(window, option_control::kTimerPolling));
  EXPECT_TRUE(Checked(window, option_control::kFullScreen));
  EXPECT_TRUE(Checked(window, option_control::kEightBit));
  EXPECT_EQ(static_cast<QComboBox*>(window.Control(option_control::kDisplayMode))->currentText(),
            QStringLiteral("1024 x 768"));

  static_cast<QAbstractButton*>(window.Control(option_control::kAutoDisconnect))->setChecked(true);
  static_cast<QSpinBox*>(window.Control(option_control::kDisconnectMinutes))->setValue(12);
  // Only low speed is touched, so choosing it must be enough to make Apply write highSpeed as 0.
  static_cast<QAbstractButton*>(window.Control(option_control::kLowSpeed))->setChecked(true);
  static_cast<QAbstractButton*>(window.Control(option_control::kShowCursor))->setChecked(true);
  static_cast<QAbstractButton*>(window.Control(option_control::kSendWithBuffers))->setChecked(true);
  // A copy rather than a reference, so that the untouched fields can still be compared with their
  // old values after Apply.
  const stream::PresentationSettings before = record.settings;
  EXPECT_EQ(before.autoDisconnect, 0u);  // nothing is written before Apply

  window.ApplyButton().click();
  EXPECT_EQ(record.settings.autoDisconnect, 1u);
  // The window counts minutes and the record milliseconds: 12 minutes become 720,000.
  EXPECT_EQ(record.settings.autoDisconnectMs, 12u * 60'000u);
  EXPECT_EQ(record.settings.highSpeed, 0u);
  EXPECT_EQ(record.settings.showCursor, 1u);
  EXPECT_EQ(record.settings.sendWithBuffers, 1u);
  EXPECT_EQ(record.settings.timerPolling, before.timerPolling);
  EXPECT_EQ(record.settings.pollIntervalMs, before.pollIntervalMs);
}

TEST(OptionsWindowTest, MinutesStayWithinWhatTheRecordCanHold) {
  OptionsDialog record;
  OptionsWindow window(record, nullptr);
  auto* minutes = static_cast<QSpinBox*>(window.Control(option_control::kDisconnectMinutes));
  // A million minutes would be 60,000,000,000 ms, far more than 32 bits can hold, so the spin box
  // has to cap the value.
  minutes->setValue(1'000'000);
  window.Apply();
  EXPECT_GE(record.settings.autoDisconnectMs, 60'000u);
  // Dividing back must give the minutes displayed; a product that had wrapped around would not.
  EXPECT_EQ(record.settings.autoDisconnectMs / 60'000u, static_cast<unsigned>(minutes->value()));
  // Zero is raised to the smallest choice, one minute, so the record gets 60,000 ms.
  minutes->setValue(0);
  window.Apply();
  EXPECT_EQ(record.settings.autoDisconnectMs, 60'000u);
}

}  // namespace
}  // namespace showcast::app::qt
