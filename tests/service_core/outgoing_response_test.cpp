/*
 * Drives OutgoingResponse against a fake socket whose sender takes only as many bytes as its room
 * and per-call cap allow. A HandlerConnection gathers a handler's buffered writes into the
 * response. Repeated Write calls then push the data out, each reporting whether it is waiting for
 * the reader, has more to make, has finished or has failed. NumberedStream makes pieces on demand,
 * so the tests can count how many were made per Write and inject a failure or a thrown bad_alloc.
 * StreamSlots caps how many streamed responses may be held at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "outgoing_response.h"

namespace pelwark {
namespace {

using Progress = OutgoingResponse::Progress;
using Clock = OutgoingResponse::Clock;

// One fixed clock value is passed to every Write, so these tests never advance time.
const Clock::time_point t0{};

// A response made of numbered pieces; fail_at or throw_at make that piece fail.
class NumberedStream final : public ResponseStream {
public:
    NumberedStream(int pieces, int* made, int fail_at = -1, int throw_at = -1)
        : pieces_(pieces), made_(made), fail_at_(fail_at), throw_at_(throw_at) {}
    // The counter is bumped before anything else, so a piece that fails or throws is still
    // counted. Pieces are numbered from 0, and piece pieces-1 reports Done.
    Step Next(std::string& out) override {
        const int piece = (*made_)++;
        if (piece == throw_at_) throw std::bad_alloc();
        if (piece == fail_at_) return Step::Failed;
        out += "<" + std::to_string(piece) + ">";
        return piece + 1 == pieces_ ? Step::Done : Step::More;
    }

private:
    int pieces_;
    // Points at a counter owned by the test, so the count can still be read after the response has
    // destroyed the stream.
    int* made_;
    int fail_at_;
    int throw_at_;
};

// A socket that takes up to `room` bytes, then nothing until room is given again.
struct Socket {
    std::string taken;
    size_t room = 0;
    // Defaults to the largest size_t, which means no per-call cap.
    size_t per_send = static_cast<size_t>(-1);
    OutgoingResponse::SendNow Sender() {
        return [this](const char* data, size_t count) -> long {
            // Takes the smallest of the offered count, the remaining room and the per-call cap.
            // With no room it returns 0, which Write reports as waiting for the reader.
            const size_t take = std::min({count, room, per_send});
            taken.append(data, take);
            room -= take;
            return static_cast<long>(take);
        };
    }
};

TEST(OutgoingResponse, ABufferedAnswerGoesOutAsTheSocketTakesIt) {
    OutgoingResponse response;
    {
        HandlerConnection connection("GET / HTTP/1.1\r\n\r\n", response);
        char request[64];
        // The whole 18-byte request comes back from the first Receive.
        EXPECT_EQ(connection.Receive(request, sizeof(request)), 18);
        EXPECT_LT(connection.Receive(request, sizeof(request)), 0);  // nothing more is read
        EXPECT_EQ(connection.Send("hello, ", 7), 7);
        EXPECT_EQ(connection.Send("world", 5), 5);
    }

    Socket socket;
    socket.per_send = 3;
    // With room 8 and 3 bytes a call, sends of 3, 3 and 2 deliver "hello, w" before the room runs
    // out.
    socket.room = 8;
    EXPECT_EQ(response.Write(socket.Sender(), t0), Progress::WaitingForReader);
    EXPECT_EQ(socket.taken, "hello, w");
    socket.room = 100;
    EXPECT_EQ(response.Write(socket.Sender(), t0), Progress::Finished);
    EXPECT_EQ(socket.taken, "hello, world");

    OutgoingResponse refused;
    refused.Keep("x", 1);
    // A sender that returns -1 ends the response as Failed.
    EXPECT_EQ(refused.Write([](const char*, size_t) { return -1L; }, t0), Progress::Failed);
}

TEST(OutgoingResponse, AStreamIsMadeOnlyAsTheSocketTakesItABoundedShareAWrite) {
    int made = 0;
    OutgoingResponse response;
    response.KeepStream(std::make_unique<NumberedStream>(40, &made));
    Socket socket;
    EXPECT_EQ(response.Write(socket.Sender(), t0), Progress::WaitingForReader);
    EXPECT_EQ(made, 1);  // one piece waits; nothing is made ahead of the reader
    socket.room = 1 << 20;
    // With ample room, one Write makes only kStreamStepsPerWrite further pieces and then yields
    // MoreToMake instead of draining all 40.
    EXPECT_EQ(response.Write(socket.Sender(), t0), Progress::MoreToMake);
    EXPECT_EQ(made, 1 + OutgoingResponse::kStreamStepsPerWrite);
    while (response.Write(socket.Sender(), t0) == Progress::MoreToMake) {
    }
    EXPECT_EQ(made, 40);
    EXPECT_EQ(socket.taken.substr(0, 9), "<0><1><2>");
    EXPECT_EQ(socket.taken.substr(socket.taken.size() - 4), "<39>");

    // A stream that fails, or runs out of memory, ends the response after what went out.
    for (const bool throws : {false, true}) {
        int count = 0;
        OutgoingResponse failing;
        // Piece 3 fails or throws after pieces 0 to 2 have gone out. In both cases Write reports
        // Failed, so the bad_alloc does not escape it.
        failing.KeepStream(std::make_unique<NumberedStream>(40, &count, throws ? -1 : 3, throws ? 3 : -1));
        Socket open;
        open.room = 1 << 20;
        EXPECT_EQ(failing.Write(open.Sender(), t0), Progress::Failed) << throws;
        EXPECT_EQ(open.taken, "<0><1><2>");
    }
}

TEST(OutgoingResponse, StreamsTakeASlotUntilTheyAreOver) {
    // With a single slot, the second KeepStream is refused while the first stream holds the slot.
    StreamSlots slots(1);
    int made = 0;
    auto first = std::make_unique<OutgoingResponse>(SendLimits{}, &slots);
    auto second = std::make_unique<OutgoingResponse>(SendLimits{}, &slots);
    EXPECT_TRUE(first->KeepStream(std::make_unique<NumberedStream>(2, &made)));
    EXPECT_FALSE(second->KeepStream(std::make_unique<NumberedStream>(2, &made)));
    Socket socket;
    socket.room = 1 << 20;
    EXPECT_EQ(first->Write(socket.Sender(), t0), Progress::Finished);
    EXPECT_EQ(slots.in_use(), 0u);  // given back as the stream ended
    EXPECT_TRUE(second->KeepStream(std::make_unique<NumberedStream>(2, &made)));
    EXPECT_EQ(slots.in_use(), 1u);
    second.reset();  // dropped before its stream ended
    EXPECT_EQ(slots.in_use(), 0u);
}

}  // namespace
}  // namespace pelwark
