#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_intake.h"

namespace pelwark {
namespace {

using namespace std::chrono_literals;
using Clock = RequestIntake::Clock;

const Clock::time_point t0{};
const std::string kWhole = "PUT / HTTP/1.1\r\nContent-Length: 2\r\n\r\nok";

void Receive(RequestIntake& intake, uint64_t connection, const std::string& bytes,
             Clock::time_point now) {
    intake.Receive(connection, bytes.data(), bytes.size(), now);
}

// What TakeReady hands over: the connections to answer, then those closed unanswered.
struct Taken {
    std::vector<uint64_t> answered;
    std::vector<uint64_t> silent;
};

Taken TakeReady(RequestIntake& intake, Clock::time_point now) {
    Taken taken;
    for (const ArrivedRequest& arrived : intake.TakeReady(now, taken.silent)) {
        taken.answered.push_back(arrived.connection);
    }
    return taken;
}

TEST(RequestIntake, HandsOverWholeRequestsAsTheyCompleteInAcceptOrder) {
    RequestIntake intake;
    for (uint64_t connection : {1, 2, 3}) intake.Add(connection, t0);
    Receive(intake, 1, kWhole.substr(0, 20), t0);
    Receive(intake, 2, kWhole, t0);
    std::vector<uint64_t> silent;
    const auto first = intake.TakeReady(t0, silent);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].connection, 2u);
    EXPECT_EQ(first[0].bytes, kWhole);

    Receive(intake, 3, kWhole, t0 + 1s);
    Receive(intake, 1, kWhole.substr(20), t0 + 1s);
    const auto second = intake.TakeReady(t0 + 1s, silent);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].connection, 1u);
    EXPECT_EQ(second[0].bytes, kWhole);  // gathered from both pieces
    EXPECT_EQ(second[1].connection, 3u);
    EXPECT_TRUE(silent.empty());
    EXPECT_TRUE(intake.Connections().empty());
    EXPECT_FALSE(intake.NextDeadline());
}

TEST(RequestIntake, AConnectionThatCanSendNoMoreIsReadyAtOnce) {
    RequestIntake intake;
    for (uint64_t connection : {1, 2, 3, 4}) intake.Add(connection, t0);
    Receive(intake, 1, "GET / HTTP/1.1\r\n", t0);
    intake.End(1);  // peer closed mid-request
    const std::string unterminated(65536, 'a');
    EXPECT_FALSE(intake.Receive(2, unterminated.data(), unterminated.size(), t0));
    intake.End(4);  // closed without a byte: nothing to answer
    std::vector<uint64_t> silent;
    const auto ready = intake.TakeReady(t0, silent);
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].bytes, "GET / HTTP/1.1\r\n");  // answered from what arrived
    EXPECT_EQ(ready[1].connection, 2u);
    EXPECT_EQ(silent, std::vector<uint64_t>{4});
    EXPECT_EQ(intake.Connections(), std::vector<uint64_t>{3});
    EXPECT_FALSE(intake.Receive(2, "x", 1, t0));  // no longer held
}

// Bytes that never finish a request, arriving at the given times after acceptance.
struct DeadlineCase {
    const char* name;
    std::vector<Clock::duration> arrivals;
    Clock::duration ready_after;
};

TEST(RequestIntake, DeadlinesForTheNextBytesAndTheWholeRequest) {
    const std::vector<DeadlineCase> cases = {
        {"silent: 5 s for the first bytes", {}, 5s},
        {"bytes then silence: 5 s after the last", {1s, 4s}, 9s},
        {"a byte a second: 10 s for the whole request", {1s, 2s, 3s, 4s, 5s, 6s, 7s, 8s, 9s}, 10s},
    };
    for (const DeadlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RequestIntake intake;
        intake.Add(7, t0);
        for (const auto at : c.arrivals) Receive(intake, 7, "G", t0 + at);
        EXPECT_EQ(intake.NextDeadline(), t0 + c.ready_after);
        const Taken early = TakeReady(intake, t0 + c.ready_after - 1ms);
        EXPECT_TRUE(early.answered.empty() && early.silent.empty());
        const Taken taken = TakeReady(intake, t0 + c.ready_after);
        // Only a connection that sent something gets an answer (the 400).
        const std::vector<uint64_t> seven{7};
        EXPECT_EQ(taken.answered, c.arrivals.empty() ? std::vector<uint64_t>{} : seven);
        EXPECT_EQ(taken.silent, c.arrivals.empty() ? seven : std::vector<uint64_t>{});
    }
}

TEST(RequestIntake, AFloodPushesOutOnlyConnectionsThatSentNothingLongestSilentFirst) {
    RequestIntakeLimits limits;
    limits.silent_capacity = 3;
    RequestIntake intake(limits);
    // 1 is part-way through a request and has been idle the longest; 2 sent nothing for so long
    // that its deadline passed, so it is ready to be closed, not counted.
    intake.Add(1, t0);
    Receive(intake, 1, "GET / HT", t0 + 1s);
    intake.Add(2, t0);
    for (uint64_t connection = 3; connection <= 8; ++connection) intake.Add(connection, t0 + 4s);
    Receive(intake, 4, "G", t0 + 5s);
    const auto now = t0 + 5s;
    // Silent and counted: 3, 5, 6, 7, 8; two go, those accepted first.
    EXPECT_EQ(intake.DropOverCapacity(now), (std::vector<uint64_t>{3, 5}));
    EXPECT_TRUE(intake.DropOverCapacity(now).empty());
    EXPECT_EQ(intake.Connections(), (std::vector<uint64_t>{1, 2, 4, 6, 7, 8}));
    const Taken taken = TakeReady(intake, now);
    EXPECT_EQ(taken.answered, std::vector<uint64_t>{});
    EXPECT_EQ(taken.silent, std::vector<uint64_t>{2});
    Receive(intake, 1, "TP/1.1\r\n\r\n", now);
    EXPECT_EQ(TakeReady(intake, now).answered, std::vector<uint64_t>{1});  // served, not dropped
}

TEST(RequestIntake, PartWaySendersAreBoundedByBytesAndCountTheLongestPartWayGoesFirst) {
    RequestIntakeLimits limits;
    limits.sending_capacity = 3;
    limits.sending_bytes = 100;
    RequestIntake intake(limits);
    for (uint64_t connection = 1; connection <= 6; ++connection) intake.Add(connection, t0);
    // 2 started first but 1 holds more; silent ones and whole requests take no room.
    Receive(intake, 2, "GET", t0 + 1s);
    Receive(intake, 1, "GET / HT", t0 + 2s);
    Receive(intake, 3, "G", t0 + 3s);
    Receive(intake, 5, kWhole, t0 + 3s);
    EXPECT_EQ(intake.SendingBytes(), 12u);
    EXPECT_EQ(TakeReady(intake, t0 + 3s).answered, std::vector<uint64_t>{5});
    // A fourth sender: the one part-way longest (2) ends and is answered with what it sent.
    EXPECT_TRUE(intake.Receive(4, "GET", 3, t0 + 4s));
    std::vector<uint64_t> silent;
    auto ready = intake.TakeReady(t0 + 4s, silent);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].connection, 2u);
    EXPECT_EQ(ready[0].bytes, "GET");
    // Past the bytes: the longest go until what is held fits, the newest sender itself last.
    const std::string big(97, 'x');
    EXPECT_TRUE(intake.Receive(6, big.data(), big.size(), t0 + 5s));
    EXPECT_LE(intake.SendingBytes(), 100u);
    EXPECT_EQ(TakeReady(intake, t0 + 5s).answered, (std::vector<uint64_t>{1, 3}));
    EXPECT_FALSE(intake.Receive(6, big.data(), big.size(), t0 + 5s));  // alone over the bound
    EXPECT_EQ(TakeReady(intake, t0 + 5s).answered, (std::vector<uint64_t>{4, 6}));
    EXPECT_TRUE(intake.Connections().empty());
}

TEST(RequestIntake, WhoGivesWayIsJudgedByItsFirstByteNotItsLatest) {
    RequestIntakeLimits limits;
    limits.sending_capacity = 2;
    RequestIntake intake(limits);
    for (uint64_t connection = 1; connection <= 3; ++connection) intake.Add(connection, t0);
    // 1 trickles a byte a second from the start; 2 sends half its request at 2 s, then pauses.
    Receive(intake, 1, "G", t0);
    Receive(intake, 1, "E", t0 + 1s);
    Receive(intake, 2, "GET / HT", t0 + 2s);
    Receive(intake, 1, "T", t0 + 3s);
    Receive(intake, 1, " ", t0 + 4s);
    // A third sender: 1 has been part-way longest, though 2 has been silent longer.
    Receive(intake, 3, "G", t0 + 4500ms);
    EXPECT_EQ(TakeReady(intake, t0 + 4500ms).answered, std::vector<uint64_t>{1});
    Receive(intake, 2, "TP/1.1\r\n\r\n", t0 + 4900ms);
    EXPECT_EQ(TakeReady(intake, t0 + 4900ms).answered, std::vector<uint64_t>{2});
}

}  // namespace
}  // namespace pelwark
