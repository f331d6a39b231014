// capture_arming_bench: what the lock-time arming of the capture recorder (four taps of 120 s,
// about 177 MB at 48,000 Hz stereo) costs the real-time thread. A native drive of the render
// effect's runtime with the system's engine behind the 48,000 to 44,100 Hz adapter, blocks of 480
// frames each timed, once paced like the audio engine (one every 10 ms) and once back to back.
// Each new runtime is locked twice: the first lock's worker allocates and arms the rings, the
// second finds them in place, so the second lock's blocks are the reference in the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apo_runtime.h"
#include "control_bridge.h"
#include "dsp_abi.h"
#include "reference_weights.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pelwark::windows_apo::ApoRuntime;
using pelwark::windows_apo::PipelineConfig;

constexpr int kRounds = 3;
constexpr uint32_t kBlockFrames = 480;

struct Directory {
    fs::path path;
    Directory() {
        path = fs::temp_directory_path() / ("pelwark-arming-bench-" + std::to_string(getpid()));
        fs::create_directories(path);
    }
    ~Directory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::wstring Wide(const fs::path& path) {
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());
}

bool StageEngine(const fs::path& dir) {
    std::error_code error;
    fs::copy_file(NRX_LIBRARY_PATH, dir / fs::path(NRX_LIBRARY_PATH).filename(), fs::copy_options::overwrite_existing,
                  error);
    const std::vector<uint8_t> weights = nrx_tools::reference_weights().bytes();
    std::ofstream out(dir / "model_weights.bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(weights.data()), static_cast<std::streamsize>(weights.size()));
    return !error && static_cast<bool>(out);
}

// Block times after the locks of one kind of drive, over the runtimes.
struct DriveTimes {
    bool paced;
    int seconds;                                  // driven after each lock
    std::vector<double> arming_us, window_us;     // first lock: until armed, and the whole window
    std::vector<double> early_us, reference_us;   // second lock: as many first blocks, the whole window
    double arming_ms = 0.0;
};

// Blocks for `seconds` after a lock and at least until the recorder is armed (at most a minute),
// one every 10 ms like the audio engine's or back to back. Returns how many blocks ran before
// the recorder was armed.
size_t Drive(ApoRuntime& runtime, bool paced, int seconds, std::vector<double>& block_us, double& arming_ms) {
    std::vector<float> in(2 * kBlockFrames), out(2 * kBlockFrames);
    for (uint32_t i = 0; i < kBlockFrames; ++i) in[2 * i] = in[2 * i + 1] = 0.1f * std::sin(0.05f * float(i));
    DspProcessArgs args{};
    args.size = sizeof(DspProcessArgs);
    args.input = in.data();
    args.output = out.data();
    args.frames = kBlockFrames;
    const auto period = std::chrono::microseconds(kBlockFrames * 1000000 / 48000);
    const auto lock = Clock::now();
    auto due = lock;
    size_t before_armed = 0;
    bool armed = false;
    while ((!armed || Clock::now() - lock < std::chrono::seconds(seconds)) &&
           Clock::now() - lock < std::chrono::seconds(60)) {
        if (paced) {
            due += period;
            std::this_thread::sleep_until(due);
        }
        const auto start = Clock::now();
        runtime.Process(&args);
        const auto end = Clock::now();
        block_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (!armed && runtime.Recorder().IsArmed()) {
            armed = true;
            arming_ms = std::chrono::duration<double, std::milli>(end - lock).count();
        }
        if (!armed) ++before_armed;
    }
    return before_armed;
}

// A new runtime (so the first lock's worker allocates the rings), driven after its first lock
// and again after a second lock, whose worker finds the rings in place.
bool RunRound(const fs::path& dir, int round, DriveTimes& times) {
    const std::wstring map_name = L"Local\\pelwark-arming-bench-" + std::to_wstring(getpid()) + L"-" +
                                  std::to_wstring(round) + (times.paced ? L"p" : L"b");
    std::string message;
    pelwark::ControlBridge service;
    ApoRuntime runtime;
    if (!service.Create(map_name, message) || !runtime.AttachControlBridge(map_name, message)) {
        std::fprintf(stderr, "capture_arming_bench: control block: %s\n", message.c_str());
        return false;
    }
    runtime.SetCaptureDirectory(Wide(dir));
    PipelineConfig config;
    config.sample_rate = 48000;
    config.algorithm_rate = 44100;
    config.latency_frames = 281;
    config.algorithm_path = Wide(dir / fs::path(NRX_LIBRARY_PATH).filename());
    size_t arming_blocks = 0;
    for (int lock = 0; lock < 2; ++lock) {
        if (runtime.Configure(config, message) != kDspOk ||
            runtime.PipelineMode() != pelwark::windows_apo::kPipelineEngineActive) {
            std::fprintf(stderr, "capture_arming_bench: the engine did not start: %s\n", message.c_str());
            return false;
        }
        std::vector<double> us;
        double arming_ms = 0.0;
        const size_t before_armed = Drive(runtime, times.paced, times.seconds, us, arming_ms);
        if (!runtime.Recorder().IsArmed()) {
            std::fprintf(stderr, "capture_arming_bench: the recorder was not armed within a minute\n");
            return false;
        }
        if (lock == 0) {
            arming_blocks = before_armed;
            times.arming_ms += arming_ms;
            times.arming_us.insert(times.arming_us.end(), us.begin(), us.begin() + before_armed);
            times.window_us.insert(times.window_us.end(), us.begin(), us.end());
        } else {
            times.early_us.insert(times.early_us.end(), us.begin(), us.begin() + std::min(arming_blocks, us.size()));
            times.reference_us.insert(times.reference_us.end(), us.begin(), us.end());
        }
        runtime.Teardown();
    }
    return true;
}

struct Figures {
    size_t blocks;
    double median, p99, max;
    size_t over_2ms;
};

Figures Summarise(std::vector<double> us) {
    if (us.empty()) return {0, 0.0, 0.0, 0.0, 0};
    std::sort(us.begin(), us.end());
    size_t over = 0;
    for (double u : us) over += u > 2000.0;
    return {us.size(), us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back(), over};
}

void PrintRow(const char* label, const Figures& f) {
    std::printf("  %-34s %7zu blocks, median %5.0f us, p99 %5.0f us, max %6.0f us, %5zu over 2 ms\n", label,
                f.blocks, f.median, f.p99, f.max, f.over_2ms);
}

}  // namespace

int main() {
    Directory dir;
    if (!StageEngine(dir.path)) {
        std::fprintf(stderr, "capture_arming_bench: cannot stage the engine in %s\n", dir.path.string().c_str());
        return 1;
    }
    std::printf("capture_arming_bench: real-time blocks of %u frames at 48,000 Hz (the engine behind the adapter)\n"
                "after each of two locks of a new runtime, %d runtimes in turn. The first lock's worker arms 120 s of\n"
                "four taps (%.0f MB); the second lock's finds them in place and is the reference.\n",
                kBlockFrames, kRounds, 120.0 * 4 * 2 * (2 * 48000 + 2 * 44100) / 1e6);
    for (const bool paced : {true, false}) {
        DriveTimes times{paced, 8, {}, {}, {}, {}, 0.0};
        for (int round = 0; round < kRounds; ++round) {
            if (!RunRound(dir.path, round, times)) return 1;
        }
        const Figures arming = Summarise(times.arming_us), early = Summarise(times.early_us);
        const Figures window = Summarise(times.window_us), reference = Summarise(times.reference_us);
        std::printf("\n%s, %d s after each lock or until armed; armed %.0f ms after the first lock on average\n",
                    paced ? "One block every 10 ms, as the audio engine calls" : "Blocks back to back", times.seconds,
                    times.arming_ms / kRounds);
        PrintRow("first lock, while arming:", arming);
        PrintRow("second lock, as many first blocks:", early);
        PrintRow("first lock, whole window:", window);
        PrintRow("second lock, whole window:", reference);
        std::printf("  p99 first / second lock: while arming %.2fx, whole window %.2fx   (target: about 1x)\n",
                    early.p99 > 0.0 ? arming.p99 / early.p99 : 0.0, window.p99 / reference.p99);
    }
    return 0;
}
