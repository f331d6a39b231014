// The real-time writer of the capture taps.
#include <cstring>

#include "capture_recorder.h"

namespace pelwark::windows_apo {

void CaptureRecorder::Write(CaptureTap tap, const float* data, uint32_t frames) {
    const uint32_t index = static_cast<uint32_t>(tap);
    if (!data || frames == 0 || index >= kCaptureTapCount) return;

    active_writers_.fetch_add(1, std::memory_order_seq_cst);
    if (armed_.load(std::memory_order_seq_cst)) {
        Tap& t = taps_[index];
        const uint32_t capacity = t.capacity_frames;
        const uint32_t channels = channels_;
        if (capacity != 0 && channels != 0) {
            if (frames > capacity) {
                data += static_cast<size_t>(frames - capacity) * channels;
                frames = capacity;
            }
            const uint64_t w = t.written.load(std::memory_order_acquire);
            const uint32_t slot = static_cast<uint32_t>(w % capacity);
            const uint32_t first = capacity - slot < frames ? capacity - slot : frames;
            float* ring = t.samples.data();
            std::memcpy(ring + static_cast<size_t>(slot) * channels, data,
                        static_cast<size_t>(first) * channels * sizeof(float));
            if (frames > first) {
                std::memcpy(ring, data + static_cast<size_t>(first) * channels,
                            static_cast<size_t>(frames - first) * channels * sizeof(float));
            }
            t.written.store(w + frames, std::memory_order_release);
        }
    }
    active_writers_.fetch_sub(1, std::memory_order_release);
}

}  // namespace pelwark::windows_apo
