#include "send_progress.h"

#include <algorithm>

namespace pelwark {

using std::chrono::milliseconds;

void SendProgress::Sent(size_t count, Clock::time_point now) {
    bytes_in_window_ += count;
    if (waiting_since_) {
        waited_before_ += now - *waiting_since_;
        waiting_since_.reset();
    }
}

void SendProgress::Refused(Clock::time_point now) {
    if (!waiting_since_) waiting_since_ = now;
}

SendProgress::Clock::duration SendProgress::WaitedInWindow(Clock::time_point now) const {
    return waited_before_ + (waiting_since_ ? now - *waiting_since_ : Clock::duration{});
}

bool SendProgress::KeepsUp(Clock::time_point now) {
    if (WaitedInWindow(now) < limits_.floor_window) return true;
    const uint64_t floor_bytes = limits_.floor_bytes_per_second *
                                 static_cast<uint64_t>(limits_.floor_window.count()) / 1000;
    const bool fast_enough = bytes_in_window_ >= floor_bytes;
    waited_before_ = {};
    bytes_in_window_ = 0;
    if (waiting_since_) waiting_since_ = now;
    return fast_enough;
}

std::optional<milliseconds> SendProgress::NextJudgement(Clock::time_point now) const {
    if (!waiting_since_) return std::nullopt;
    // Rounded up, so that a wait always reaches the point where KeepsUp judges.
    const auto left = std::chrono::ceil<milliseconds>(limits_.floor_window - WaitedInWindow(now));
    return std::max(milliseconds(1), left);
}

}  // namespace pelwark
