// Debug capture: four lock-free ring buffers (taps) written by the real-time thread and a
// consistent snapshot of them exported as 32-bit float WAV files.
#ifndef PELWARK_APO_CAPTURE_RECORDER_H
#define PELWARK_APO_CAPTURE_RECORDER_H

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zeroed_memory.h"

namespace pelwark::windows_apo {

enum class CaptureTap : uint32_t { HostIn = 0, AlgorithmIn = 1, AlgorithmOut = 2, HostOut = 3 };
constexpr uint32_t kCaptureTapCount = 4;

// "capture-1-host-in.wav" ... "capture-4-host-out.wav"; "capture-unknown.wav" for another index.
std::wstring CaptureFileName(uint32_t tap);

// One tap copied for export: frames x channels interleaved samples, oldest first.
struct CaptureSnapshot {
    std::vector<float> samples;
    uint32_t frames = 0;
};

using CaptureFilePaths = std::array<std::wstring, kCaptureTapCount>;

class CaptureRecorder {
public:
    CaptureRecorder() = default;
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Worker thread. (Re-)arms with empty rings; false with a message. New rings come as zeroed
    // pages that Configure faults in, paced, before it arms; a set `cancel` ends that early,
    // with the rings released as after an allocation failure.
    bool Configure(uint32_t channels, uint32_t host_rate, uint32_t engine_rate, int32_t seconds,
                   std::string& message, const std::atomic<bool>* cancel = nullptr);
    // Real-time thread: lock-free, allocation-free, never waits.
    void Write(CaptureTap tap, const float* data, uint32_t frames);
    // Stops taking writes; what was recorded stays exportable.
    void Disarm();
    // The frames of a tap as of the written count read before; frames that the writer has
    // overwritten meanwhile (once it wrapped onto them) are dropped.
    bool Snapshot(CaptureTap tap, uint64_t written, CaptureSnapshot& snapshot);
    // Four files (tap order) through ".part" files: all four or none; false with a message.
    bool Export(const CaptureFilePaths& paths, std::string& message);

    uint32_t TapSampleRate(CaptureTap tap) const;
    uint32_t Channels() const { return channels_; }
    int32_t Seconds() const { return seconds_.load(std::memory_order_relaxed); }
    bool IsArmed() const { return armed_.load(std::memory_order_acquire); }
    uint64_t WrittenFrames(CaptureTap tap) const;

private:
    struct Tap {
        ZeroedFloats samples;
        std::atomic<uint64_t> written{0};
        uint32_t capacity_frames = 0;
    };

    void StopWritersAndDisarm();
    bool FaultInRings(const std::atomic<bool>* cancel);
    void ReleaseRings();
    void WaitForWritersToFinish() const;

    std::array<Tap, kCaptureTapCount> taps_;
    std::atomic<bool> armed_{false};
    // Writes in progress; a writer counts itself in before it tests armed_, so the worker can
    // wait for it to leave before resizing or clearing a tap.
    mutable std::atomic<uint32_t> active_writers_{0};
    uint32_t channels_ = 0;
    uint32_t host_rate_ = 0;
    uint32_t engine_rate_ = 0;
    std::atomic<int32_t> seconds_{0};
};

}  // namespace pelwark::windows_apo

#endif
