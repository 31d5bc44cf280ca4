#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "busynote/busynote_controller.h"
#include "note_process.h"
#include "platform/named_objects.h"

namespace showcast::busynote {
namespace {

using namespace std::chrono_literals;
using testing::NoteProcess;

// Generous: a loaded machine may be slow to start Qt, and no test depends on how fast it is.
constexpr auto kBound = 20s;

std::optional<bool> AskVisible() {
  return platform::named_window::QueryVisible(kWindowTitle, 500);
}

bool WaitForVisibility(bool expected) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (AskVisible() == expected) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool Post(std::uint32_t number, std::uint64_t wParam) {
  return platform::named_window::Post(kWindowTitle, platform::PostedMessage{number, wParam, 0});
}

class BusyNoteProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const std::string scope =
        "busynote-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ":";
    setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    mainProgram_ = platform::NamedMutex::Create(kMainProgramMutex, error);
    ASSERT_NE(mainProgram_, nullptr) << error;
  }
  std::unique_ptr<platform::NamedMutex> mainProgram_;
};

TEST_F(BusyNoteProcessTest, StartsVisibleAndFollowsShowAndHide) {
  NoteProcess note;
  ASSERT_TRUE(note.started());
  ASSERT_TRUE(WaitForVisibility(true));
  ASSERT_TRUE(Post(kShowMessage, 0));
  EXPECT_TRUE(WaitForVisibility(false));
  ASSERT_TRUE(Post(kShowMessage, 1));
  EXPECT_TRUE(WaitForVisibility(true));
  EXPECT_FALSE(note.WaitForExit(0ms).has_value()) << "it ended on its own";
}

TEST_F(BusyNoteProcessTest, IgnoresItsArgumentsQtOptionsIncluded) {
  NoteProcess note({"-platform", "no-such-platform", "--anything"});
  ASSERT_TRUE(note.started());
  EXPECT_TRUE(WaitForVisibility(true));
}

TEST_F(BusyNoteProcessTest, CloseMessageEndsItWithExitCodeZero) {
  NoteProcess note;
  ASSERT_TRUE(note.started());
  ASSERT_TRUE(WaitForVisibility(true));
  ASSERT_TRUE(Post(kCloseMessage, 0));
  EXPECT_EQ(note.WaitForExit(kBound), 0);
  EXPECT_FALSE(AskVisible().has_value());
}

TEST_F(BusyNoteProcessTest, ClosesWhileHiddenToo) {
  NoteProcess note;
  ASSERT_TRUE(note.started());
  ASSERT_TRUE(WaitForVisibility(true));
  ASSERT_TRUE(Post(kShowMessage, 0));
  ASSERT_TRUE(WaitForVisibility(false));
  ASSERT_TRUE(Post(kCloseMessage, 1));
  EXPECT_EQ(note.WaitForExit(kBound), 0);
}

TEST_F(BusyNoteProcessTest, EndsByItselfWhenTheMainProgramEnds) {
  NoteProcess note;
  ASSERT_TRUE(note.started());
  ASSERT_TRUE(WaitForVisibility(true));
  mainProgram_.reset();
  EXPECT_EQ(note.WaitForExit(kBound), 0);
}

TEST_F(BusyNoteProcessTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
  NoteProcess first;
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForVisibility(true));
  ASSERT_TRUE(Post(kShowMessage, 0));
  ASSERT_TRUE(WaitForVisibility(false));

  NoteProcess second;
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.WaitForExit(kBound), 0);
  EXPECT_TRUE(WaitForVisibility(true));
  EXPECT_FALSE(first.WaitForExit(0ms).has_value()) << "the first note ended";
}

}  // namespace
}  // namespace showcast::busynote
