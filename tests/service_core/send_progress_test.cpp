#include <gtest/gtest.h>

#include "send_progress.h"

namespace pelwark {
namespace {

using namespace std::chrono_literals;

TEST(SendProgress, ReadersAreJudgedOverEachWindowOfWaiting) {
    SendLimits limits;  // 2 MiB/s over 5 s: 10 MiB per window
    SendProgress idle(limits);
    EXPECT_EQ(idle.NextWait(), 5000ms);
    EXPECT_TRUE(idle.Waited(4999ms));
    EXPECT_EQ(idle.NextWait(), 1ms);
    EXPECT_FALSE(idle.Waited(1ms));  // took nothing for a whole window

    SendProgress slow(limits);
    slow.Sent((10u << 20) - 1);
    EXPECT_TRUE(slow.Waited(3s));
    EXPECT_FALSE(slow.Waited(2s));

    SendProgress steady(limits);
    for (int window = 0; window < 3; ++window) {
        steady.Sent(10u << 20);
        EXPECT_TRUE(steady.Waited(5s)) << window;
    }
    EXPECT_FALSE(steady.Waited(5s));  // what came before does not carry over
}

TEST(SendProgress, TimeNotSpentWaitingDoesNotCount) {
    SendProgress progress;
    // However long the response takes to produce, a reader that is never waited for is fine,
    // and a wait cut short by the reader leaves the rest of the window.
    progress.Sent(1);
    EXPECT_TRUE(progress.Waited(1200ms));
    EXPECT_EQ(progress.NextWait(), 3800ms);
    EXPECT_TRUE(progress.Waited(std::chrono::microseconds(300)));
    EXPECT_EQ(progress.NextWait(), 3800ms);  // rounded up, so a wait reaches the judgement
}

}  // namespace
}  // namespace pelwark
