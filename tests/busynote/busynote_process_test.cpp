/*
 * Runs the built note program as a process of its own and steers it from outside, through messages
 * and visibility queries addressed by window title and through the mutex that stands for the main
 * program. The fixture sets a fresh name scope in the environment and creates the mutex before a
 * test starts a note, which inherits that scope. Most steps then wait for the window to answer,
 * because a new process needs time to put it up and a posted message takes effect later.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Holds no value when no window answers, which keeps an ended note apart from a hidden one.
std::optional<bool> AskVisible() {
  return platform::named_window::QueryVisible(kWindowTitle, 500);
}

bool WaitForVisibility(bool expected) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < deadline) {
    // An empty answer equals neither true nor false, so a note that is not up yet just leads to
    // another try, even when hidden is expected.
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
    // The process id separates test programs running at the same time, the counter the tests
    // within one: in process 1234 the first scope is "busynote-test-1234-0:".
    const std::string scope =
        "busynote-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ":";
    // The child receives the environment as it is at the spawn, so both variables must be set
    // before a test constructs its NoteProcess.
    setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    // Held through the test as the sign of a running main program; once it is gone, the note ends
    // by itself.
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
  // A bound of 0 ms checks once and returns without waiting.
  EXPECT_FALSE(note.WaitForExit(0ms).has_value()) << "it ended on its own";
}

TEST_F(BusyNoteProcessTest, WithoutADisplayItSaysSoOnOneLineAndEnds) {
  struct Case {
    const char* environment;
    const char* line;
  };
  const Case cases[] = {
      {"", "busynote: no display: set DISPLAY or WAYLAND_DISPLAY"},
      {"QT_QPA_PLATFORM=xcb", "busynote: QT_QPA_PLATFORM=xcb needs DISPLAY"},
  };
  for (const Case& c : cases) {
    // `env -i` drops all inherited variables, the fixture's offscreen platform and any real
    // display among them, so the name scope has to be passed on explicitly.
    const std::string command =
        std::string("env -i PATH=/usr/bin:/bin ") +
        "SHOWCAST_NAMED_OBJECT_SCOPE=" + std::getenv("SHOWCAST_NAMED_OBJECT_SCOPE") + " " +
        c.environment + " " SHOWCAST_BUSYNOTE_PATH " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.environment << "\n" << out;
    // The expected text must open the output, and the single newline counted below rules out any
    // further line.
    EXPECT_EQ(out.find(c.line), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

TEST_F(BusyNoteProcessTest, IgnoresItsArgumentsQtOptionsIncluded) {
  // Qt would take -platform for itself and fail on this name, so a visible window shows that the
  // arguments had no effect.
  NoteProcess note({"-platform", "no-such-platform", "--anything"});
  ASSERT_TRUE(note.started());
  EXPECT_TRUE(WaitForVisibility(true));
}

TEST_F(BusyNoteProcessTest, CloseMessageEndsItWithExitCodeZero) {
  NoteProcess note;
  ASSERT_TRUE(note.started());
  ASSERT_TRUE(WaitForVisibility(true));
  ASSERT_TRUE(Post(kCloseMessage, 0));
  // WaitForExit gives no value on a timeout or a death by signal, so equality with 0 demands a
  // normal exit.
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
  // Destroys the mutex without posting anything; the note has to notice its absence unaided.
  mainProgram_.reset();
  EXPECT_EQ(note.WaitForExit(kBound), 0);
}

TEST_F(BusyNoteProcessTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
  NoteProcess first;
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForVisibility(true));
  // The first note is hidden beforehand, so its becoming visible again can only come from the
  // second start.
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
