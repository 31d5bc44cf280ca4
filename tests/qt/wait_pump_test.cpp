// The desktop program's wait: Qt's loop keeps running while a flow waits, but input, close
// requests and the window's queued messages made meanwhile are lost, not delivered afterwards.
#include "showcast/qt/wait_pump.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <thread>
#include <vector>

#include "showcast/qt/queue_pump.h"

namespace showcast::app::qt {
namespace {

// A small window with a button and a text field that counts its paints and close requests.
class Panel : public QWidget {
 public:
  Panel() {
    auto* layout = new QVBoxLayout(this);
    button = new QPushButton(QStringLiteral("Next"), this);
    field = new QLineEdit(this);
    layout->addWidget(button);
    layout->addWidget(field);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
  }

  QPushButton* button;
  QLineEdit* field;
  int clicks = 0;
  int paints = 0;
  int closeRequests = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
  void closeEvent(QCloseEvent* event) override {
    ++closeRequests;
    event->ignore();
  }
};

class WaitPumpTest : public testing::Test {
 protected:
  WaitPumpTest()
      : pump(queue,
             waitPump.Gate([this](const platform::Message& m) { handled.push_back(m.number); })) {
    panel.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
  }

  static void Settle() {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  }

  // Posts a click on the button and a key into the field, as the window system queues them.
  void PostClickAndKey() {
    const QPointF centre = QRectF(panel.button->rect()).center();
    const QPointF global = panel.button->mapToGlobal(centre);
    QCoreApplication::postEvent(
        panel.button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                      Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        panel.button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                      Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(panel.field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                           Qt::NoModifier, QStringLiteral("a")));
  }

  // Runs `during` once the wait has started, then waits `waitMs` in all.
  void WaitWith(int waitMs, const std::function<void()>& during) {
    QTimer::singleShot(10, during);
    waitPump.Wait(waitMs);
  }

  platform::MessageQueue queue;
  WaitPump waitPump{queue};
  QueuePump pump;
  std::vector<std::uint32_t> handled;
  Panel panel;
};

TEST_F(WaitPumpTest, ClicksAndKeysMadeDuringAWaitAreLostWhileLaterOnesArrive) {
  WaitWith(100, [this] { PostClickAndKey(); });
  EXPECT_FALSE(waitPump.Waiting());
  Settle();
  EXPECT_EQ(panel.clicks, 0);
  EXPECT_EQ(panel.field->text(), QString());

  // The same input outside a wait reaches the widgets, so the above is the wait's doing.
  PostClickAndKey();
  Settle();
  EXPECT_EQ(panel.clicks, 1);
  EXPECT_EQ(panel.field->text(), QStringLiteral("a"));
}

TEST_F(WaitPumpTest, QueuedMessagesAreThrownAwayUnhandled) {
  platform::PostMessage(queue, 1001, 0, 0);  // queued before the wait, not yet drained
  WaitWith(100, [this] {
    platform::PostMessage(queue, 1002, 0, 0);
    std::thread([this] { platform::PostMessage(queue, 1003, 0, 0); }).join();
  });
  Settle();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(queue.DiscardAll(), 0u);

  platform::PostMessage(queue, 1004, 0, 0);
  Settle();
  EXPECT_EQ(handled, std::vector<std::uint32_t>{1004});
}

TEST_F(WaitPumpTest, TimersTickAndTheWindowRepaintsDuringAWaitOfItsFullLength) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(10);
  Settle();
  const int paintsBefore = panel.paints;
  QElapsedTimer elapsed;
  elapsed.start();
  WaitWith(200, [this] { panel.update(); });
  EXPECT_GE(elapsed.elapsed(), 200);
  EXPECT_GE(ticks, 3);
  EXPECT_GT(panel.paints, paintsBefore);
}

TEST_F(WaitPumpTest, NothingStartsAFlowFromInsideAWait) {
  int exits = 0;
  const std::function<void()> trayExit = waitPump.Gate([&exits] { ++exits; });
  WaitWith(150, [&] {
    trayExit();
    panel.close();  // the desktop asks the window to close
    // A wait inside the wait leaves the outer one's rules in force when it ends.
    waitPump.Wait(20);
    EXPECT_TRUE(waitPump.Waiting());
    PostClickAndKey();
  });
  Settle();
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(panel.closeRequests, 0);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.clicks, 0);

  trayExit();
  panel.close();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(panel.closeRequests, 1);
}

}  // namespace
}  // namespace showcast::app::qt
