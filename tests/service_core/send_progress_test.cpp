#include <gtest/gtest.h>

#include "send_progress.h"

namespace pelwark {
namespace {

using namespace std::chrono_literals;
using Clock = SendProgress::Clock;

const Clock::time_point t0{};

TEST(SendProgress, ReadersAreJudgedOverEachWindowOfWaitingByTheClock) {
    SendLimits limits;  // 2 MiB/s over 5 s: 10 MiB per window
    SendProgress idle(limits);
    EXPECT_FALSE(idle.NextJudgement(t0));  // not waited for yet
    idle.Refused(t0);
    EXPECT_EQ(idle.NextJudgement(t0), 5000ms);
    EXPECT_TRUE(idle.KeepsUp(t0 + 4999ms));
    EXPECT_EQ(idle.NextJudgement(t0 + 4999ms), 1ms);
    EXPECT_FALSE(idle.KeepsUp(t0 + 5s));  // took nothing for a whole window

    SendProgress slow(limits);
    slow.Refused(t0);
    slow.Sent((10u << 20) - 1, t0 + 3s);
    slow.Refused(t0 + 3s);
    EXPECT_TRUE(slow.KeepsUp(t0 + 4s));
    EXPECT_FALSE(slow.KeepsUp(t0 + 5s));

    SendProgress steady(limits);
    steady.Refused(t0);
    for (int window = 1; window <= 3; ++window) {
        steady.Sent(10u << 20, t0 + window * 5s - 1ms);
        steady.Refused(t0 + window * 5s - 1ms);
        EXPECT_TRUE(steady.KeepsUp(t0 + window * 5s)) << window;
    }
    EXPECT_FALSE(steady.KeepsUp(t0 + 20s));  // what came before does not carry over
}

TEST(SendProgress, OnlyTimeWithBytesRefusedIsWaiting) {
    // A response the service takes long to make is not waited on: between the reader taking
    // everything and the next refusal the clock does not count.
    SendProgress progress;
    progress.Refused(t0);
    progress.Sent(1, t0 + 1200ms);
    EXPECT_FALSE(progress.NextJudgement(t0 + 1200ms));
    EXPECT_TRUE(progress.KeepsUp(t0 + 60s));
    progress.Refused(t0 + 60s);
    EXPECT_EQ(progress.NextJudgement(t0 + 60s), 3800ms);
    EXPECT_EQ(progress.WaitedForSince(), t0 + 60s);
    // Rounded up, so that a wait reaches the judgement.
    EXPECT_EQ(progress.NextJudgement(t0 + 60s + std::chrono::microseconds(300)), 3800ms);
    EXPECT_TRUE(progress.KeepsUp(t0 + 63799ms));
    EXPECT_FALSE(progress.KeepsUp(t0 + 63800ms));
}

TEST(SendProgress, AReaderThatPassedAJudgementGetsAWholeNewWindow) {
    // It read fast, waited on for 4.9 s in all, then stalls; the service looks only at 20 s (a
    // long handler ran meanwhile): it passes on what it read, and waiting starts over from then.
    SendProgress progress;
    progress.Refused(t0);
    progress.Sent(12u << 20, t0 + 4900ms);
    progress.Refused(t0 + 10s);
    EXPECT_TRUE(progress.KeepsUp(t0 + 20s));
    EXPECT_EQ(progress.NextJudgement(t0 + 20s), 5000ms);
    EXPECT_TRUE(progress.KeepsUp(t0 + 20s + 1ms));
    EXPECT_TRUE(progress.KeepsUp(t0 + 24999ms));
    EXPECT_FALSE(progress.KeepsUp(t0 + 25s));  // a whole window of waiting without a byte
}

}  // namespace
}  // namespace pelwark
