// The connections whose requests are still arriving, read side by side by the connection loop:
// each one's bytes and deadlines, and bounds on what they hold, so that clients that send
// slowly or not at all neither delay the others nor use up sockets and memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_request.h"

namespace pelwark {

struct RequestIntakeLimits {
    std::chrono::milliseconds receive_idle{5000};    // longest wait for the next bytes
    std::chrono::milliseconds receive_total{10000};  // for the whole request, from acceptance
    // Connections part-way through a request: the bytes they hold together, and how many there
    // are. Past either bound the one that has been part-way longest is ended and answered with
    // what it sent; a request that arrives whole never counts, and one sent in quick parts is
    // the newest, so the last to go. Newcomers are always taken.
    size_t sending_bytes = 1u << 20;
    size_t sending_capacity = 256;
    // Connections that have sent nothing yet. They cost no buffer, so many are held (a browser
    // may open a connection well before it sends); past this many the one accepted first goes.
    size_t silent_capacity = 256;
};

// A connection that has left the intake to be answered: its whole request, or what arrived of
// one that cannot be completed (invalid, peer gone, a deadline passed, or ended for others).
struct ArrivedRequest {
    uint64_t connection = 0;
    std::string bytes;
};

class RequestIntake {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestIntake(const RequestIntakeLimits& limits = RequestIntakeLimits{});

    // Takes a newly accepted connection.
    void Add(uint64_t connection, Clock::time_point now);

    // While more silent connections are held than their bound, drops the one accepted first.
    // Returns them for the caller to close unanswered. A connection that has sent a byte, or
    // whose request is ready (a deadline included), is neither counted nor dropped.
    std::vector<uint64_t> DropOverCapacity(Clock::time_point now);

    // Bytes that arrived. Returns true while the connection still waits for more. When the
    // connections part-way through a request pass their bounds, the longest part-way is ended.
    bool Receive(uint64_t connection, const char* data, size_t count, Clock::time_point now);

    // The peer closed its side or the receive failed: nothing more will arrive.
    void End(uint64_t connection);

    // The request of a connection that can send no more (whole, invalid or ended), removed for
    // answering; nothing while it may still send, or when it sent nothing at all.
    std::optional<ArrivedRequest> TakeFinished(uint64_t connection);

    // Removes and returns, in the order they were accepted, the connections that are ready to
    // be answered: their request is whole or can no longer be, or a deadline has passed.
    // Connections that ended or ran out of time without sending a byte go to closed_silent
    // instead: there is no request to answer.
    std::vector<ArrivedRequest> TakeReady(Clock::time_point now,
                                          std::vector<uint64_t>& closed_silent);

    // The earliest deadline among the connections still sending.
    std::optional<Clock::time_point> NextDeadline() const;

    // The connections held, in the order they were accepted.
    std::vector<uint64_t> Connections() const;

    // Bytes held by connections part-way through a request.
    size_t SendingBytes() const;

private:
    struct Pending {
        uint64_t connection = 0;
        Clock::time_point accepted;
        Clock::time_point first_bytes;
        Clock::time_point last_bytes;
        bool ended = false;
        HttpRequestAssembler assembler;

        Clock::time_point Deadline(const RequestIntakeLimits& limits) const;
        bool StillSending() const;
        // Every byte received goes into the assembler, so it holds none until one arrived.
        bool SentBytes() const { return !assembler.bytes().empty(); }
        bool PartWay() const { return SentBytes() && StillSending(); }
        bool Ready(Clock::time_point now, const RequestIntakeLimits& limits) const;
    };

    std::vector<Pending>::iterator Find(uint64_t connection);
    void EndLongestSendersOverBounds();

    RequestIntakeLimits limits_;
    std::vector<Pending> pending_;
};

}  // namespace pelwark
