/*
 * Checks that a named mutex is an exclusive claim on a name within a scope: one Create wins,
 * Exists reports the claim without taking it, and the claim ends with the object or with the
 * process that holds it. The fixture gives each test a fresh scope, so tests can reuse one name
 * without meeting each other's claims.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/named_objects.h"
#include "test_scope.h"

namespace showcast::platform {
namespace {

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseScope(testing::UniqueScope()); }
};

// Polls every 10 ms and asks once more after the deadline, so a name released during the last
// sleep still counts as gone.
bool WaitUntilGone(std::string_view name, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!NamedMutex::Exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !NamedMutex::Exists(name);
}

TEST_F(NamedMutexTest, LivesExactlyAsLongAsItsObject) {
  EXPECT_FALSE(NamedMutex::Exists("KRV20MUTEX"));
  std::string error;
  auto mutex = NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_NE(mutex, nullptr) << error;
  EXPECT_TRUE(NamedMutex::Exists("KRV20MUTEX"));
  EXPECT_FALSE(NamedMutex::Exists("OTHERMUTEX"));

  std::string secondError;
  // The name is refused even to the process that already holds it, and the reason is left in the
  // error text.
  EXPECT_EQ(NamedMutex::Create("KRV20MUTEX", secondError), nullptr);
  EXPECT_FALSE(secondError.empty());

  mutex.reset();
  EXPECT_FALSE(NamedMutex::Exists("KRV20MUTEX"));
  auto again = NamedMutex::Create("KRV20MUTEX", error);
  EXPECT_NE(again, nullptr) << error;
}

// A program asks twice a second for as long as the holder runs; asking must leave nothing
// behind with the holder that could ever make the answer change.
TEST_F(NamedMutexTest, AskingManyTimesNeitherTakesNorWearsTheName) {
  std::string error;
  auto mutex = NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_NE(mutex, nullptr) << error;
  // At two asks a second, 5000 asks stand for about 42 minutes of a running holder.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(NamedMutex::Exists("KRV20MUTEX")) << "ask " << i;
  mutex.reset();
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(NamedMutex::Exists("KRV20MUTEX"));
  EXPECT_NE(NamedMutex::Create("KRV20MUTEX", error), nullptr) << error;
}

TEST_F(NamedMutexTest, ConcurrentCreatesHaveExactlyOneWinner) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  // Sized before the threads start, so each writes its own slot without a lock. The results also
  // keep the winner alive until the count; if it were destroyed early, the name would be free and
  // a second Create could win.
  std::vector<std::unique_ptr<NamedMutex>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      std::string error;
      results[static_cast<std::size_t>(i)] = NamedMutex::Create("RACE", error);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  int winners = 0;
  for (const auto& r : results) winners += r != nullptr ? 1 : 0;
  EXPECT_EQ(winners, 1);
}

TEST_F(NamedMutexTest, KilledHolderReleasesIt) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    auto mutex = NamedMutex::Create("KRV20MUTEX", error);
    const char byte = mutex != nullptr ? 'y' : 'n';
    // The byte tells the parent that the claim was tried and how it went. _exit keeps the child
    // from running the rest of the test program.
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies before writing makes read return 0
  // instead of blocking forever.
  close(ready[1]);
  char byte = 0;
  const ssize_t got = read(ready[0], &byte, 1);
  close(ready[0]);
  ASSERT_EQ(got, 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_TRUE(NamedMutex::Exists("KRV20MUTEX"));

  // SIGKILL runs no destructor in the child, so the release cannot depend on the holder's own
  // code. It may lag the death a little, hence the bounded wait below.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(WaitUntilGone("KRV20MUTEX", std::chrono::seconds(5)));
}

TEST_F(NamedMutexTest, ScopesAreIndependent) {
  const std::string first = testing::UniqueScope();
  const std::string second = testing::UniqueScope();
  std::string error;
  testing::UseScope(first);
  auto inFirst = NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_NE(inFirst, nullptr) << error;

  testing::UseScope(second);
  EXPECT_FALSE(NamedMutex::Exists("KRV20MUTEX"));
  auto inSecond = NamedMutex::Create("KRV20MUTEX", error);
  ASSERT_NE(inSecond, nullptr) << error;
  // Releasing the name in the second scope must leave the first scope's claim standing, as the
  // last check shows.
  inSecond.reset();

  testing::UseScope(first);
  EXPECT_TRUE(NamedMutex::Exists("KRV20MUTEX"));
}

TEST_F(NamedMutexTest, NameTooLongForAnAddressIsAnError) {
  const std::string name(200, 'n');
  std::string error;
  EXPECT_EQ(NamedMutex::Create(name, error), nullptr);
  EXPECT_FALSE(error.empty());
  // Asking about a name that cannot be created is answered with a plain no.
  EXPECT_FALSE(NamedMutex::Exists(name));
}

}  // namespace
}  // namespace showcast::platform
