// How the capture worker waits between two polls of the capture command: in short sleeps, so
// that a stop request ends the wait quickly, until the clock says the interval is over. The
// clock decides, not a count of sleeps: a short sleep may last longer than asked (about 15.6 ms
// at the default Windows timer resolution, which would stretch 20 sleeps of 10 ms past 300 ms).
#ifndef PELWARK_APO_WORKER_PACING_H
#define PELWARK_APO_WORKER_PACING_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace pelwark::windows_apo {

constexpr uint32_t kCapturePollMilliseconds = 200;
constexpr uint32_t kStopCheckMilliseconds = 10;

// Returns once kCapturePollMilliseconds have passed on Clock, or at the first check that finds
// stop set. sleep_milliseconds(n) sleeps about n milliseconds.
template <class Clock, class SleepFunction>
void WaitForNextPoll(const std::atomic<bool>& stop, SleepFunction&& sleep_milliseconds) {
    const auto due = Clock::now() + std::chrono::milliseconds(kCapturePollMilliseconds);
    while (!stop.load()) {
        const auto now = Clock::now();
        if (now >= due) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        sleep_milliseconds(static_cast<uint32_t>(std::min<decltype(left)>(left, kStopCheckMilliseconds)));
    }
}

}  // namespace pelwark::windows_apo

#endif
