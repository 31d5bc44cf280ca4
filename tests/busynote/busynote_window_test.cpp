/*
 * Drives the real Qt window inside the test process on the offscreen platform. The fixture sets a
 * name scope, creates the main program's mutex and the named-window server, and gives the server
 * to the window. Ticks and posted messages take effect only while the test thread processes
 * events, so later states are awaited in a bounded event loop. A visibility query comes from a
 * second thread while this one keeps serving the window.
 */
#include "busynote/busynote_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/named_objects.h"

namespace showcast::busynote {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or the bound passes.
bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Handles pending events for at most 20 ms, so the condition and the deadline are looked at
    // again soon.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Asks the window from another thread, as another program would, while this thread serves it.
std::optional<bool> AskVisibleWhileServing() {
  // The async policy forces a real thread. A deferred call would never become ready in the loop
  // below and would then run on this thread, leaving nobody to serve the window it asks.
  auto answer = std::async(std::launch::async,
                           [] { return platform::named_window::QueryVisible(kWindowTitle, 5000); });
  // Events are processed until the answer is there, because get() blocks this thread and with it
  // the window that has to reply.
  ProcessEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; });
  return answer.get();
}

class BusyNoteWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const std::string scope =
        "busynote-window-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ":";
    setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
    std::string error;
    // Must exist before the window does, since the window closes when it finds this mutex gone.
    mainProgram_ = platform::NamedMutex::Create(kMainProgramMutex, error);
    ASSERT_NE(mainProgram_, nullptr) << error;
    auto server = platform::NamedWindowServer::Create(kWindowTitle, error);
    ASSERT_NE(server, nullptr) << error;
    // Ownership of the server passes to the window; the local pointer is empty afterwards.
    window_ = std::make_unique<BusyNoteWindow>(std::move(server));
    window_->show();
  }

  // Looks the label up by object name, such as "picture1001"; the result is null when there is no
  // such child.
  QLabel* Picture(int controlId) const {
    return window_->findChild<QLabel*>(QStringLiteral("picture%1").arg(controlId));
  }
  // Gives the control id of the one shown picture, 0 when none is shown and -1 when two or more
  // are.
  int OnlyVisiblePicture() const {
    int shown = 0;
    for (const auto& slot : kPictures) {
      // isVisibleTo leaves the window's own state out of account, so a label counts as shown even
      // while the window is hidden.
      if (Picture(slot.controlId)->isVisibleTo(window_.get())) {
        if (shown != 0) return -1;
        shown = slot.controlId;
      }
    }
    return shown;
  }

  // Declared ahead of the window and therefore destroyed after it, so the main program still
  // counts as running while the window is torn down.
  std::unique_ptr<platform::NamedMutex> mainProgram_;
  std::unique_ptr<BusyNoteWindow> window_;
};

TEST_F(BusyNoteWindowTest, BorderlessTopmostNoteAtTheTopLeftCorner) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Configuring ..."));
  EXPECT_TRUE(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(window_->size(), QSize(279, 79));
  EXPECT_EQ(window_->pos(), QPoint(0, 0));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->windowIcon().isNull());
  for (const auto& slot : kPictures) {
    QLabel* control = Picture(slot.controlId);
    ASSERT_NE(control, nullptr) << slot.controlId;
    EXPECT_EQ(control->pos(), QPoint(0, 0));
    EXPECT_FALSE(control->pixmap().isNull()) << slot.pictureNumber;
    EXPECT_EQ(control->size(), control->pixmap().size());
  }
}

TEST_F(BusyNoteWindowTest, TicksShowOnePictureAtATimeInTurn) {
  // A moment with no picture or with several gives 0 or -1 and satisfies none of these waits.
  ASSERT_TRUE(ProcessEventsUntil([&] { return OnlyVisiblePicture() == 1001; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return OnlyVisiblePicture() == 1002; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return OnlyVisiblePicture() == 1003; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return OnlyVisiblePicture() == 1000; }));
}

TEST_F(BusyNoteWindowTest, MessagesShowAndHideItWhereItStands) {
  // Moved away from the corner, so a show that put the window back at (0, 0) would be caught by
  // the position check below.
  window_->move(40, 30);
  EXPECT_EQ(AskVisibleWhileServing(), true);

  ASSERT_TRUE(platform::named_window::Post(kWindowTitle, {kShowMessage, 0, 0}));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window_->isVisible(); }));
  EXPECT_EQ(AskVisibleWhileServing(), false);

  ASSERT_TRUE(platform::named_window::Post(kWindowTitle, {kShowMessage, 7, 0}));
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->isVisible(); }));
  EXPECT_EQ(AskVisibleWhileServing(), true);
  EXPECT_EQ(window_->pos(), QPoint(40, 30));
  EXPECT_EQ(window_->size(), QSize(279, 79));
  EXPECT_FALSE(window_->isMinimized());
}

TEST_F(BusyNoteWindowTest, CloseMessageClosesIt) {
  ASSERT_TRUE(platform::named_window::Post(kWindowTitle, {kCloseMessage, 0, 0}));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window_->isVisible(); }));
}

TEST_F(BusyNoteWindowTest, MainProgramGoneClosesIt) {
  // No message is posted here; the window itself has to find out that the mutex is gone.
  mainProgram_.reset();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window_->isVisible(); }));
}

TEST_F(BusyNoteWindowTest, SystemMenuLeadsToTheAboutBox) {
  // The menu and the box are built and inspected but not opened, so no nested event loop waits for
  // a click.
  const auto menu = window_->MakeSystemMenu();
  const auto actions = menu->actions();
  // Asserted, not just expected, because the lines below index the two entries.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_TRUE(actions[0]->isSeparator());
  EXPECT_EQ(actions[1]->text(), QString::fromUtf8("關於 BusyNote(&A)..."));

  const auto box = window_->MakeAboutBox();
  EXPECT_EQ(box->windowTitle(), QString::fromUtf8("關於 BusyNote"));
  EXPECT_EQ(box->text(), QStringLiteral("BusyNote Version 1.0"));
  EXPECT_FALSE(box->iconPixmap().isNull());
  const auto buttons = box->buttons();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QString::fromUtf8("確定"));
}

}  // namespace
}  // namespace showcast::busynote

// A main of its own is needed because a QApplication must exist before the first widget and
// outlive the tests.
int main(int argc, char** argv) {
  // Has to come before the QApplication, which chooses its platform plugin while it is
  // constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
