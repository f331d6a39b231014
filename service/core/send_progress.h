// How long a response may wait for its reader. A reader that stalls holds its socket, a place
// among the responses in progress and, for the capture download, the capture files (which the
// effect then cannot replace): it is dropped when it takes far less than the loopback carries
// over a stretch of waiting for it (nothing at all included).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelwark {

struct SendLimits {
    std::chrono::milliseconds floor_window{5000};  // time spent waiting over which the rate is judged
    uint64_t floor_bytes_per_second = 2u << 20;    // least a reader must take while it is waited for
};

// Only time spent waiting for the reader counts, so a response that the service itself is slow
// to produce never counts against the reader; the first window is the reader's grace period.
class SendProgress {
public:
    explicit SendProgress(const SendLimits& limits = SendLimits{}) : limits_(limits) {}

    // The reader took bytes.
    void Sent(size_t count) { bytes_in_window_ += count; }

    // Records a wait for the reader. False once a window of waiting has passed in which the
    // reader took less than the floor rate.
    bool Waited(std::chrono::steady_clock::duration waited);

    // The longest the next wait may last before Waited has to judge again (at least 1 ms).
    std::chrono::milliseconds NextWait() const;

private:
    SendLimits limits_;
    std::chrono::steady_clock::duration waited_in_window_{};
    uint64_t bytes_in_window_ = 0;
};

}  // namespace pelwark
