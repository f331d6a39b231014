// The connections whose requests are still arriving, read side by side by the accept loop: each
// one's bytes and deadlines, and a cap on how many are held, so that clients that send slowly
// or not at all neither delay the others nor use up sockets and memory.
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
    size_t capacity = 64;                            // connections held while they send
};

// A connection that has left the intake to be served: its whole request, or what arrived of
// one that cannot be completed (invalid, peer gone, or a deadline passed).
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

    // While more connections than the cap are still sending, drops the one idle the longest
    // (among equals the one accepted first). Returns them for the caller to close unanswered.
    // A connection whose request is ready is neither counted nor dropped.
    std::vector<uint64_t> DropOverCapacity();

    // Bytes that arrived. Returns true while the connection still waits for more.
    bool Receive(uint64_t connection, const char* data, size_t count, Clock::time_point now);

    // The peer closed its side or the receive failed: nothing more will arrive.
    void End(uint64_t connection);

    // Removes and returns, in the order they were accepted, the connections that are ready to
    // be served: their request is whole or can no longer be, or a deadline has passed.
    std::vector<ArrivedRequest> TakeReady(Clock::time_point now);

    // The earliest deadline among the connections still sending.
    std::optional<Clock::time_point> NextDeadline() const;

    // The connections held, in the order they were accepted.
    std::vector<uint64_t> Connections() const;

private:
    struct Pending {
        uint64_t connection = 0;
        Clock::time_point accepted;
        Clock::time_point last_bytes;
        bool ended = false;
        HttpRequestAssembler assembler;

        Clock::time_point Deadline(const RequestIntakeLimits& limits) const;
        bool StillSending() const;
    };

    Pending* Find(uint64_t connection);

    RequestIntakeLimits limits_;
    std::vector<Pending> pending_;
};

}  // namespace pelwark
