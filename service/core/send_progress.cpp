#include "send_progress.h"

#include <algorithm>

namespace pelwark {

using std::chrono::milliseconds;

bool SendProgress::Waited(std::chrono::steady_clock::duration waited) {
    waited_in_window_ += waited;
    if (waited_in_window_ < limits_.floor_window) return true;
    const uint64_t floor_bytes = limits_.floor_bytes_per_second *
                                 static_cast<uint64_t>(limits_.floor_window.count()) / 1000;
    const bool fast_enough = bytes_in_window_ >= floor_bytes;
    waited_in_window_ = {};
    bytes_in_window_ = 0;
    return fast_enough;
}

milliseconds SendProgress::NextWait() const {
    // Rounded up, so that a wait always reaches the point where Waited judges.
    const auto left = std::chrono::ceil<milliseconds>(limits_.floor_window - waited_in_window_);
    return std::max(milliseconds(1), left);
}

}  // namespace pelwark
