#include "capture_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "capture_files.h"
#include "capture_wav.h"
#include "file_access.h"

namespace pelwark::windows_apo {

std::wstring CaptureFileName(uint32_t tap) {
    const char* name = tap < kCaptureFileNames.size() ? kCaptureFileNames[tap] : "capture-unknown.wav";
    return std::wstring(name, name + std::strlen(name));  // the names are ASCII
}

uint32_t CaptureRecorder::TapSampleRate(CaptureTap tap) const {
    switch (tap) {
        case CaptureTap::HostIn:
        case CaptureTap::HostOut: return host_rate_;
        case CaptureTap::AlgorithmIn:
        case CaptureTap::AlgorithmOut: return engine_rate_;
    }
    return 0;
}

uint64_t CaptureRecorder::WrittenFrames(CaptureTap tap) const {
    const uint32_t index = static_cast<uint32_t>(tap);
    return index < kCaptureTapCount ? taps_[index].written.load(std::memory_order_acquire) : 0;
}

void CaptureRecorder::WaitForWritersToFinish() const {
    // A write copies one block: this wait is short, and the real-time writer never waits on us.
    while (active_writers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void CaptureRecorder::StopWritersAndDisarm() {
    armed_.store(false, std::memory_order_seq_cst);
    WaitForWritersToFinish();
}

void CaptureRecorder::ReleaseRings() {
    for (Tap& tap : taps_) {
        tap.samples.Release();
        tap.capacity_frames = 0;
        tap.written.store(0, std::memory_order_relaxed);
    }
    channels_ = 0;
}

// The worker faults the new rings in before it arms, so that the real-time writer never takes a
// page fault in a tap. A first touch costs the system far more than the store (in a virtual
// machine a round trip to the host, which can hold up the other threads too), so the touches
// come in slices of about a millisecond with a pause after each: the worker never takes a core
// or the memory system from the real-time thread for long.
bool CaptureRecorder::FaultInRings(const std::atomic<bool>* cancel) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlice = std::chrono::microseconds(1000);
    constexpr auto kPause = std::chrono::milliseconds(1);
    constexpr uint32_t kPagesPerClockReading = 16;
    const size_t page_floats = std::max<size_t>(1, MemoryPageBytes() / sizeof(float));
    auto slice_end = Clock::now() + kSlice;
    uint32_t pages = 0;
    for (Tap& tap : taps_) {
        volatile float* samples = tap.samples.data();  // zero already: the store only maps the page
        for (size_t i = 0; i < tap.samples.size(); i += page_floats) {
            samples[i] = 0.0f;
            if (++pages % kPagesPerClockReading != 0 || Clock::now() < slice_end) continue;
            if (cancel && cancel->load()) return false;
            std::this_thread::sleep_for(kPause);
            slice_end = Clock::now() + kSlice;
        }
    }
    return !(cancel && cancel->load());
}

bool CaptureRecorder::Configure(uint32_t channels, uint32_t host_rate, uint32_t engine_rate, int32_t seconds,
                                std::string& message, const std::atomic<bool>* cancel) {
    if (channels < 1 || channels > 8 || host_rate == 0 || engine_rate == 0 || seconds < 1 || seconds > 300) {
        message = "invalid capture configuration";
        return false;
    }
    StopWritersAndDisarm();

    if (channels != channels_ || host_rate != host_rate_ || engine_rate != engine_rate_ || seconds != Seconds()) {
        for (uint32_t k = 0; k < kCaptureTapCount; ++k) {
            const bool host_tap = k == 0 || k == 3;
            const uint64_t capacity = static_cast<uint64_t>(seconds) * (host_tap ? host_rate : engine_rate);
            if (capacity > UINT32_MAX || !taps_[k].samples.Allocate(static_cast<size_t>(capacity) * channels)) {
                ReleaseRings();
                message = "not enough memory for the capture buffers";
                return false;
            }
            taps_[k].capacity_frames = static_cast<uint32_t>(capacity);
            taps_[k].written.store(0, std::memory_order_relaxed);
        }
        if (!FaultInRings(cancel)) {
            ReleaseRings();
            message = "capture arming was cancelled";
            return false;
        }
        channels_ = channels;
        host_rate_ = host_rate;
        engine_rate_ = engine_rate;
        seconds_.store(seconds, std::memory_order_relaxed);
    } else {
        for (Tap& tap : taps_) tap.written.store(0, std::memory_order_relaxed);
    }
    armed_.store(true, std::memory_order_seq_cst);
    return true;
}

void CaptureRecorder::Disarm() { armed_.store(false, std::memory_order_seq_cst); }

bool CaptureRecorder::Snapshot(CaptureTap tap, uint64_t written, CaptureSnapshot& snapshot) {
    const uint32_t index = static_cast<uint32_t>(tap);
    if (index >= kCaptureTapCount || taps_[index].capacity_frames == 0 || channels_ == 0) return false;
    const Tap& t = taps_[index];
    const uint32_t capacity = t.capacity_frames;
    const uint32_t channels = channels_;
    const uint64_t n = written < capacity ? written : capacity;
    if (n == 0) {
        snapshot.samples.clear();
        snapshot.frames = 0;
        return true;
    }
    try {
        snapshot.samples.resize(static_cast<size_t>(n) * channels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t slot = static_cast<uint32_t>((written - n) % capacity);
    const uint64_t first = capacity - slot < n ? capacity - slot : n;
    std::memcpy(snapshot.samples.data(), t.samples.data() + static_cast<size_t>(slot) * channels,
                static_cast<size_t>(first) * channels * sizeof(float));
    if (n > first) {
        std::memcpy(snapshot.samples.data() + static_cast<size_t>(first) * channels, t.samples.data(),
                    static_cast<size_t>(n - first) * channels * sizeof(float));
    }
    // A write that overlapped the copy has published its count once it has left. The frames written
    // since took free slots first, and only then the oldest of those copied: a ring that was not
    // full loses nothing of the copy until the writer wraps onto it.
    WaitForWritersToFinish();
    const uint64_t written_since = t.written.load(std::memory_order_acquire) - written;
    const uint64_t free_slots = capacity - n;
    const uint64_t overwritten = written_since > free_slots ? written_since - free_slots : 0;
    if (overwritten >= n) {
        snapshot.samples.clear();
        snapshot.frames = 0;
        return true;
    }
    snapshot.samples.erase(snapshot.samples.begin(),
                           snapshot.samples.begin() + static_cast<ptrdiff_t>(overwritten * channels));
    snapshot.frames = static_cast<uint32_t>(n - overwritten);
    return true;
}

bool CaptureRecorder::Export(const CaptureFilePaths& paths, std::string& message) {
    if (channels_ == 0) {
        message = "capture was never armed";
        return false;
    }
    std::array<uint64_t, kCaptureTapCount> written{};
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) written[k] = WrittenFrames(static_cast<CaptureTap>(k));

    std::array<CaptureSnapshot, kCaptureTapCount> snapshots;
    CaptureFilePaths temporary;
    try {
        for (uint32_t k = 0; k < kCaptureTapCount; ++k) {
            const uint64_t n = written[k] < taps_[k].capacity_frames ? written[k] : taps_[k].capacity_frames;
            snapshots[k].samples.reserve(static_cast<size_t>(n) * channels_);
            temporary[k] = paths[k] + L".part";
        }
    } catch (const std::exception&) {
        message = "not enough memory to copy the capture buffers";
        return false;
    }
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) {
        if (!Snapshot(static_cast<CaptureTap>(k), written[k], snapshots[k])) {
            message = "invalid capture tap";
            return false;
        }
    }

    const auto delete_temporary = [&temporary] {
        for (const std::wstring& path : temporary) DeleteFileQuietly(path);
    };
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) {
        if (!WriteCaptureWav(*this, temporary[k], static_cast<CaptureTap>(k), snapshots[k], message)) {
            delete_temporary();
            return false;
        }
    }
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) {
        uint32_t error = 0;
        if (!ReplaceFileWith(temporary[k], paths[k], error)) {
            message = "cannot replace the previous capture file (error " + std::to_string(error) + ")";
            delete_temporary();
            return false;
        }
    }
    return true;
}

}  // namespace pelwark::windows_apo
