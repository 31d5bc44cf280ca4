// The main window's link to BusyNote's window, against a window registered under the same title.
#include "showcast/window/busy_note_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_objects.h"
#include "tests/named_objects/test_scope.h"

namespace showcast::app {
namespace {

// Answers the link's visibility questions from a thread, as BusyNote's event loop would, until
// stopped; what was posted is then read on the test's thread.
class AnsweringWindow {
 public:
  explicit AnsweringWindow(bool visible) {
    std::string error;
    server_ = platform::NamedWindowServer::Create(kBusyNoteTitle, error);
    EXPECT_TRUE(server_) << error;
    server_->SetVisible(visible);
    thread_ = std::thread([this] {
      while (!stop_) {
        for (const auto& message : server_->Receive()) received_.push_back(message);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~AnsweringWindow() { StopAnswering(); }

  // Everything posted so far, waiting a bounded time for `count` messages.
  std::vector<platform::PostedMessage> Received(std::size_t count) {
    StopAnswering();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received_.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (const auto& message : server_->Receive()) received_.push_back(message);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return received_;
  }

 private:
  void StopAnswering() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<platform::NamedWindowServer> server_;
  std::atomic<bool> stop_{false};
  std::vector<platform::PostedMessage> received_;
  std::thread thread_;
};

TEST(BusyNoteLinkTest, AnswersFollowTheWindowAndPostsArrive) {
  platform::testing::UseScope(platform::testing::UniqueScope());
  NamedBusyNoteLink link;
  EXPECT_FALSE(link.IsVisible()) << "no BusyNote running";
  EXPECT_FALSE(link.Post(4097, 0));
  {
    AnsweringWindow hidden(false);
    EXPECT_FALSE(link.IsVisible());
  }
  AnsweringWindow shown(true);
  EXPECT_TRUE(link.IsVisible());
  EXPECT_TRUE(link.Post(4098, 1));
  EXPECT_TRUE(link.Post(4097, 0));
  const std::vector<platform::PostedMessage> received = shown.Received(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].number, 4098u);
  EXPECT_EQ(received[0].wParam, 1u);
  EXPECT_EQ(received[1].number, 4097u);
}

}  // namespace
}  // namespace showcast::app
