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

std::vector<uint64_t> ReadyConnections(RequestIntake& intake, Clock::time_point now) {
    std::vector<uint64_t> ready;
    for (const ArrivedRequest& arrived : intake.TakeReady(now)) ready.push_back(arrived.connection);
    return ready;
}

TEST(RequestIntake, HandsOverWholeRequestsAsTheyCompleteInAcceptOrder) {
    RequestIntake intake;
    for (uint64_t connection : {1, 2, 3}) intake.Add(connection, t0);
    Receive(intake, 1, kWhole.substr(0, 20), t0);
    Receive(intake, 2, kWhole, t0);
    const auto first = intake.TakeReady(t0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].connection, 2u);
    EXPECT_EQ(first[0].bytes, kWhole);

    Receive(intake, 3, kWhole, t0 + 1s);
    Receive(intake, 1, kWhole.substr(20), t0 + 1s);
    const auto second = intake.TakeReady(t0 + 1s);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].connection, 1u);
    EXPECT_EQ(second[0].bytes, kWhole);  // gathered from both pieces
    EXPECT_EQ(second[1].connection, 3u);
    EXPECT_TRUE(intake.Connections().empty());
    EXPECT_FALSE(intake.NextDeadline());
}

TEST(RequestIntake, AConnectionThatCanSendNoMoreIsReadyAtOnce) {
    RequestIntake intake;
    intake.Add(1, t0);
    intake.Add(2, t0);
    intake.Add(3, t0);
    Receive(intake, 1, "GET / HTTP/1.1\r\n", t0);
    intake.End(1);  // peer closed mid-request
    const std::string unterminated(65536, 'a');
    EXPECT_FALSE(intake.Receive(2, unterminated.data(), unterminated.size(), t0));
    const auto ready = intake.TakeReady(t0);
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].bytes, "GET / HTTP/1.1\r\n");  // answered from what arrived
    EXPECT_EQ(ready[1].connection, 2u);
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
        EXPECT_TRUE(intake.TakeReady(t0 + c.ready_after - 1ms).empty());
        EXPECT_EQ(ReadyConnections(intake, t0 + c.ready_after), std::vector<uint64_t>{7});
    }
}

TEST(RequestIntake, PastTheCapTheConnectionsIdleLongestAreDropped) {
    RequestIntakeLimits limits;
    limits.capacity = 3;
    RequestIntake intake(limits);
    for (uint64_t connection : {1, 2, 3, 4}) intake.Add(connection, t0 + connection * 1s);
    Receive(intake, 1, "GET", t0 + 5s);
    Receive(intake, 4, kWhole, t0 + 5s);  // ready: neither counted nor dropped
    intake.Add(5, t0 + 6s);
    intake.Add(6, t0 + 6s);
    EXPECT_EQ(intake.DropOverCapacity(), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(intake.Connections(), (std::vector<uint64_t>{1, 4, 5, 6}));
    EXPECT_EQ(ReadyConnections(intake, t0 + 6s), std::vector<uint64_t>{4});
    // Among connections idle equally long, those accepted first go.
    RequestIntake flood(limits);
    for (uint64_t connection : {1, 2, 3, 4, 5}) flood.Add(connection, t0);
    EXPECT_EQ(flood.DropOverCapacity(), (std::vector<uint64_t>{1, 2}));
    EXPECT_TRUE(flood.DropOverCapacity().empty());
}

}  // namespace
}  // namespace pelwark
