/*
 * Checks how RepeatedLineLimit thins out repeated log lines: a few of a kind pass, the rest are
 * counted, and one summary line follows when the minute is over. Time is passed in by the tests,
 * so a minute goes by without waiting.
 */
#include "gateway/log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace showcast::gateway {
namespace {

using Clock = RepeatedLineLimit::Clock;
using std::chrono::seconds;

class RepeatedLineLimitTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines_;
  // Lines that pass land in lines_, which is declared first and so outlives the limiter that
  // writes to it.
  RepeatedLineLimit limit_{[this](const std::string& line) { lines_.push_back(line); }, 3};
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
};

TEST_F(RepeatedLineLimitTest, AFloodOfOneKindWritesAFewLinesAndThenHowManyMore) {
  for (int i = 0; i < 1000; ++i)
    limit_.Line("challenge", "challenge to " + std::to_string(i), now_);
  // Another kind is not held back by the first one's flood.
  limit_.Line("refused", "refused 1", now_);
  EXPECT_EQ(lines_, (std::vector<std::string>{"challenge to 0", "challenge to 1", "challenge to 2",
                                              "refused 1"}));
  ASSERT_TRUE(limit_.NextFlush());
  // The minute runs from the kind's first line, and a flush one second early must write nothing.
  EXPECT_EQ(*limit_.NextFlush(), now_ + seconds(60));
  limit_.Flush(now_ + seconds(59));
  EXPECT_EQ(lines_.size(), 4u);
  limit_.Flush(now_ + seconds(60));
  ASSERT_EQ(lines_.size(), 5u);
  // 1000 lines less the 3 written leave 997, and the summary quotes the last one held back.
  EXPECT_EQ(lines_[4], "997 more like this in the last minute: challenge to 999");
  EXPECT_FALSE(limit_.NextFlush());
}

TEST_F(RepeatedLineLimitTest, TheNextMinuteStartsWithItsOwnFewLines) {
  for (int i = 0; i < 5; ++i) limit_.Line("held", "held " + std::to_string(i), now_);
  // A line after the minute brings the count first, then passes.
  limit_.Line("held", "held again", now_ + seconds(61));
  EXPECT_EQ(lines_, (std::vector<std::string>{"held 0", "held 1", "held 2",
                                              "2 more like this in the last minute: held 4",
                                              "held again"}));
  // A quiet kind has no count to write.
  limit_.Flush(now_ + seconds(200));
  EXPECT_EQ(lines_.size(), 5u);
}

}  // namespace
}  // namespace showcast::gateway
