// How long a response may wait for its reader. A reader that stalls holds its socket, a place
// among the responses in progress and, for the capture download, the capture files (which the
// effect then cannot replace): it is dropped when it takes far less than the loopback carries
// over a stretch of waiting for it (nothing at all included).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelwark {

struct SendLimits {
    std::chrono::milliseconds floor_window{5000};  // time spent waiting over which the rate is judged
    uint64_t floor_bytes_per_second = 2u << 20;    // least a reader must take while it is waited for
};

// The reader is waited for from the moment the socket refuses bytes until it takes some again,
// by the clock, whatever else the service does meanwhile. Time the response spends being made
// is not waiting, so a response that the service is slow to produce never counts against its
// reader; the first window is the reader's grace period.
class SendProgress {
public:
    using Clock = std::chrono::steady_clock;

    explicit SendProgress(const SendLimits& limits = SendLimits{}) : limits_(limits) {}

    // The reader took bytes.
    void Sent(size_t count, Clock::time_point now);
    // The socket took no more of the bytes made: the reader is waited for from now on.
    void Refused(Clock::time_point now);

    // False once a window of waiting has passed in which the reader took less than the floor
    // rate.
    bool KeepsUp(Clock::time_point now);

    // How long from now until KeepsUp has to judge again (at least 1 ms, rounded up); nothing
    // while the reader is not waited for.
    std::optional<std::chrono::milliseconds> NextJudgement(Clock::time_point now) const;

    // Since when the reader has been waited for without taking a byte; nothing while it is not.
    std::optional<Clock::time_point> WaitedForSince() const { return waiting_since_; }

private:
    Clock::duration WaitedInWindow(Clock::time_point now) const;

    SendLimits limits_;
    Clock::duration waited_before_{};  // finished stretches of waiting in this window
    std::optional<Clock::time_point> waiting_since_;
    uint64_t bytes_in_window_ = 0;
};

}  // namespace pelwark
