#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "capture_recorder.h"
#include "capture_wav.h"
#include "test_support.h"

using namespace pelwark::windows_apo;
using namespace apo_test;

namespace {

std::vector<float> Frames(uint32_t first, uint32_t count, uint32_t channels = 1) {
    std::vector<float> samples;
    for (uint32_t f = first; f < first + count; ++f) {
        for (uint32_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(f) + 0.5f * c);
    }
    return samples;
}

void WriteFrames(CaptureRecorder& recorder, CaptureTap tap, uint32_t first, uint32_t count, uint32_t channels = 1) {
    const std::vector<float> samples = Frames(first, count, channels);
    recorder.Write(tap, samples.data(), count);
}

std::vector<float> SnapshotOf(CaptureRecorder& recorder, CaptureTap tap) {
    CaptureSnapshot snapshot;
    EXPECT_TRUE(recorder.Snapshot(tap, recorder.WrittenFrames(tap), snapshot));
    snapshot.samples.resize(snapshot.frames * recorder.Channels());
    return snapshot.samples;
}

CaptureFilePaths PathsIn(const fs::path& dir) {
    CaptureFilePaths paths;
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) paths[k] = Wide(dir / fs::path(CaptureFileName(k)));
    return paths;
}

void FillAllTaps(CaptureRecorder& recorder, uint32_t frames, uint32_t channels) {
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) WriteFrames(recorder, static_cast<CaptureTap>(k), 0, frames, channels);
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

uint16_t U16At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

TEST(CaptureRecorder, FileNamesByTap) {
    EXPECT_EQ(CaptureFileName(0), L"capture-1-host-in.wav");
    EXPECT_EQ(CaptureFileName(1), L"capture-2-algorithm-in.wav");
    EXPECT_EQ(CaptureFileName(2), L"capture-3-algorithm-out.wav");
    EXPECT_EQ(CaptureFileName(3), L"capture-4-host-out.wav");
    EXPECT_EQ(CaptureFileName(4), L"capture-unknown.wav");
}

TEST(CaptureRecorder, RingKeepsTheNewestFramesOldestFirst) {
    CaptureRecorder recorder;
    std::string message;
    ASSERT_TRUE(recorder.Configure(1, 4, 4, 1, message));  // rings of 4 frames
    for (uint32_t f = 0; f < 10; ++f) WriteFrames(recorder, CaptureTap::HostIn, f, 1);
    EXPECT_EQ(SnapshotOf(recorder, CaptureTap::HostIn), (std::vector<float>{6, 7, 8, 9}));

    WriteFrames(recorder, CaptureTap::HostOut, 0, 3);
    WriteFrames(recorder, CaptureTap::HostOut, 3, 11);  // more than the ring holds: the newest 4 count
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::HostOut), 7u);
    EXPECT_EQ(SnapshotOf(recorder, CaptureTap::HostOut), (std::vector<float>{10, 11, 12, 13}));

    // A snapshot taken at an older count drops what the writer overwrote since.
    CaptureSnapshot stale;
    ASSERT_TRUE(recorder.Snapshot(CaptureTap::HostOut, 5, stale));
    EXPECT_EQ(stale.frames, 2u);
    ASSERT_TRUE(recorder.Snapshot(CaptureTap::HostOut, 3, stale));
    EXPECT_EQ(stale.frames, 0u);
    EXPECT_FALSE(recorder.Snapshot(static_cast<CaptureTap>(4), 0, stale));
}

TEST(CaptureRecorder, ASnapshotAtAnOlderCountDropsOnlyWhatTheWriterOverwroteSince) {
    // Rings of 10 frames; frames 0.. written up to the count, then more before the copy.
    struct Case {
        uint32_t at_count, written_since, first_kept, kept;
    } cases[] = {
        {6, 3, 0, 6},    // the newer frames went to free slots
        {6, 4, 0, 6},    // the last free slot
        {6, 7, 3, 3},    // wrapped onto the three oldest copied
        {6, 10, 0, 0},   // all of them
        {10, 2, 2, 8},   // a full ring loses the oldest at once
    };
    for (const Case& c : cases) {
        CaptureRecorder recorder;
        std::string message;
        ASSERT_TRUE(recorder.Configure(1, 10, 10, 1, message));
        WriteFrames(recorder, CaptureTap::HostIn, 0, c.at_count);
        WriteFrames(recorder, CaptureTap::HostIn, c.at_count, c.written_since);
        CaptureSnapshot snapshot;
        ASSERT_TRUE(recorder.Snapshot(CaptureTap::HostIn, c.at_count, snapshot));
        snapshot.samples.resize(snapshot.frames);
        EXPECT_EQ(snapshot.samples, Frames(c.first_kept, c.kept)) << c.at_count << " then " << c.written_since;
    }
}

TEST(CaptureRecorder, WritesAreIgnoredUnlessArmed) {
    CaptureRecorder recorder;
    WriteFrames(recorder, CaptureTap::HostIn, 0, 5);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::HostIn), 0u);
    std::string message;
    ASSERT_TRUE(recorder.Configure(2, 8, 8, 1, message));
    recorder.Disarm();
    WriteFrames(recorder, CaptureTap::HostIn, 0, 5, 2);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::HostIn), 0u);
    recorder.Write(static_cast<CaptureTap>(7), Frames(0, 1).data(), 1);  // no such tap
}

TEST(CaptureRecorder, ConfigureRearmsEmptyAndRefusesBadValues) {
    CaptureRecorder recorder;
    std::string message;
    ASSERT_TRUE(recorder.Configure(1, 4, 2, 2, message));
    WriteFrames(recorder, CaptureTap::HostIn, 0, 20);
    EXPECT_EQ(SnapshotOf(recorder, CaptureTap::HostIn).size(), 8u);

    ASSERT_TRUE(recorder.Configure(1, 4, 2, 2, message));  // same values: counters cleared
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::HostIn), 0u);
    ASSERT_TRUE(recorder.Configure(1, 4, 2, 3, message));  // other length: rings resized
    WriteFrames(recorder, CaptureTap::HostIn, 0, 20);
    WriteFrames(recorder, CaptureTap::AlgorithmIn, 0, 20);
    EXPECT_EQ(SnapshotOf(recorder, CaptureTap::HostIn).size(), 12u);
    EXPECT_EQ(SnapshotOf(recorder, CaptureTap::AlgorithmIn).size(), 6u);
    EXPECT_EQ(recorder.Seconds(), 3);

    struct Case {
        uint32_t channels, host_rate, engine_rate;
        int32_t seconds;
    } refused[] = {{9, 4, 4, 1}, {0, 4, 4, 1}, {1, 0, 4, 1}, {1, 4, 0, 1}, {1, 4, 4, 0}, {1, 4, 4, 301}};
    for (const Case& c : refused) {
        message.clear();
        EXPECT_FALSE(recorder.Configure(c.channels, c.host_rate, c.engine_rate, c.seconds, message));
        EXPECT_EQ(message, "invalid capture configuration");
        EXPECT_TRUE(recorder.IsArmed());
    }
}

// At the size the worker arms at every lock, 120 s of stereo at 48,000 and 44,100 Hz, the rings
// (zeroed pages faulted in before arming) keep exactly what was written, across a full wrap too.
TEST(CaptureRecorder, RingsOfTheLockTimeSizeKeepWhatWasWritten) {
    CaptureRecorder recorder;
    std::string message;
    ASSERT_TRUE(recorder.Configure(2, 48000, 44100, 120, message)) << message;
    const uint32_t capacity = 120 * 48000, written = capacity + 4800;
    std::vector<float> block(2 * 480);
    for (uint32_t first = 0; first < written; first += 480) {
        for (uint32_t f = 0; f < 480; ++f) {
            block[2 * f] = static_cast<float>(first + f);  // frame numbers stay exact in a float
            block[2 * f + 1] = -static_cast<float>(first + f);
        }
        recorder.Write(CaptureTap::HostIn, block.data(), 480);
        if (first < 4410) recorder.Write(CaptureTap::AlgorithmOut, block.data(), 441);
    }
    const std::vector<float> host_in = SnapshotOf(recorder, CaptureTap::HostIn);
    ASSERT_EQ(host_in.size(), 2u * capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
        ASSERT_EQ(host_in[2 * i], static_cast<float>(written - capacity + i)) << i;
        ASSERT_EQ(host_in[2 * i + 1], -static_cast<float>(written - capacity + i)) << i;
    }
    const std::vector<float> engine_out = SnapshotOf(recorder, CaptureTap::AlgorithmOut);
    ASSERT_EQ(engine_out.size(), 2u * 441u * 10u);
    EXPECT_EQ(engine_out[2 * 441], 480.0f);  // the second write's first frame
    EXPECT_TRUE(SnapshotOf(recorder, CaptureTap::AlgorithmIn).empty());
}

// A cancel flag set while new rings are faulted in ends the arming: no rings, not armed, as
// after an allocation failure; the next Configure arms as usual.
TEST(CaptureRecorder, CancelledArmingLeavesNoRings) {
    CaptureRecorder recorder;
    std::string message;
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(recorder.Configure(2, 48000, 44100, 2, message, &cancel));
    EXPECT_FALSE(recorder.IsArmed());
    EXPECT_EQ(recorder.Channels(), 0u);
    WriteFrames(recorder, CaptureTap::HostIn, 0, 10, 2);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::HostIn), 0u);

    cancel = false;
    ASSERT_TRUE(recorder.Configure(2, 48000, 44100, 2, message, &cancel)) << message;
    WriteFrames(recorder, CaptureTap::HostIn, 0, 10, 2);
    EXPECT_EQ(SnapshotOf(recorder, CaptureTap::HostIn), Frames(0, 10, 2));
}

// An unlock during the arming of the largest rings Configure accepts (8 channels, 300 s at
// 96 kHz: 3.7 GB, seconds of paced faulting) ends it within a small part of that time. A page
// fault costs ten times more on a busy machine or in a virtual machine than on a quiet one, and
// under a sanitizer allocating and releasing mark every byte, so the bound is made of what this
// machine takes now, measured first on buffers of the same sizes: the cancel may wait for an
// allocation that was slower this time and for releasing rings that are partly faulted in by then
// (allowed twice what allocating and releasing untouched ones take), and is allowed a quarter of
// what faulting in all of them at full speed takes; the paced arming takes about eight times that.
// The cancel comes once the rings are allocated and being faulted in.
TEST(CaptureRecorder, ACancelDuringArmingEndsItPromptly) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    constexpr size_t kTapFloats = size_t{300} * 96000 * 8;
    const size_t page_floats = MemoryPageBytes() / sizeof(float);
    Clock::duration allocation, faulting_a_sixteenth, release;
    {
        ZeroedFloats taps[kCaptureTapCount];
        Clock::time_point start = Clock::now();
        for (ZeroedFloats& tap : taps) ASSERT_TRUE(tap.Allocate(kTapFloats));
        allocation = Clock::now() - start;
        start = Clock::now();
        volatile float* first = taps[0].data();
        for (size_t i = 0; i < kTapFloats / 4; i += page_floats) first[i] = 0.0f;
        faulting_a_sixteenth = Clock::now() - start;
        start = Clock::now();
        for (ZeroedFloats& tap : taps) tap.Release();
        release = Clock::now() - start;
    }

    CaptureRecorder recorder;
    std::string message;
    std::atomic<bool> cancel{false}, started{false};
    bool armed = true;
    Clock::time_point returned;
    std::thread worker([&] {
        started = true;
        armed = recorder.Configure(8, 96000, 96000, 300, message, &cancel);
        returned = Clock::now();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(2 * allocation + milliseconds(50));
    const Clock::time_point cancelled = Clock::now();
    cancel = true;
    worker.join();
    ASSERT_FALSE(armed) << "the whole arming was over before the cancel";
    EXPECT_EQ(message, "capture arming was cancelled");
    EXPECT_LT(returned - cancelled, 2 * (allocation + release) + 4 * faulting_a_sixteenth + milliseconds(100))
        << "the cancel took " << duration_cast<milliseconds>(returned - cancelled).count()
        << " ms; allocating the rings takes " << duration_cast<milliseconds>(allocation).count()
        << " ms, releasing them " << duration_cast<milliseconds>(release).count()
        << " ms, faulting in a sixteenth of them " << duration_cast<milliseconds>(faulting_a_sixteenth).count() << " ms";
    EXPECT_FALSE(recorder.IsArmed());
    EXPECT_EQ(recorder.Channels(), 0u);
}

TEST(CaptureWav, HeaderOfAStereoHostTap) {
    const auto header = MakeFloatWavHeader(2, 48000, 1000);
    const std::vector<uint8_t> bytes(header.begin(), header.end());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(U32At(bytes, 4), 8000u + 36u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32At(bytes, 16), 16u);
    EXPECT_EQ(U16At(bytes, 20), 3u);
    EXPECT_EQ(U16At(bytes, 22), 2u);
    EXPECT_EQ(U32At(bytes, 24), 48000u);
    EXPECT_EQ(U32At(bytes, 28), 384000u);
    EXPECT_EQ(U16At(bytes, 32), 8u);
    EXPECT_EQ(U16At(bytes, 34), 32u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(U32At(bytes, 40), 8000u);
}

class CaptureExport : public ::testing::Test {
protected:
    std::vector<fs::path> FilesIn() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path().filename());
        return files;
    }

    ScratchDirectory dir;
    CaptureRecorder recorder;
    std::string message;
};

TEST_F(CaptureExport, WritesFourFilesFromTheRecordedTaps) {
    ASSERT_TRUE(recorder.Configure(2, 48, 44, 1, message));
    FillAllTaps(recorder, 30, 2);
    recorder.Disarm();  // what was recorded stays exportable
    ASSERT_TRUE(recorder.Export(PathsIn(dir.path()), message)) << message;
    EXPECT_EQ(FilesIn().size(), 4u);

    const std::vector<uint8_t> host_in = ReadBytes(dir / "capture-1-host-in.wav");
    ASSERT_EQ(host_in.size(), 44u + 30u * 2u * 4u);
    EXPECT_EQ(U32At(host_in, 24), 48u);
    float first_right = 0.0f;
    std::memcpy(&first_right, host_in.data() + 48, 4);
    EXPECT_EQ(first_right, 0.5f);
    const std::vector<uint8_t> engine_out = ReadBytes(dir / "capture-3-algorithm-out.wav");
    ASSERT_EQ(engine_out.size(), 44u + 30u * 2u * 4u);
    EXPECT_EQ(U32At(engine_out, 24), 44u);

    // A second export replaces the files.
    ASSERT_TRUE(recorder.Configure(2, 48, 44, 1, message));
    FillAllTaps(recorder, 10, 2);
    ASSERT_TRUE(recorder.Export(PathsIn(dir.path()), message)) << message;
    EXPECT_EQ(ReadBytes(dir / "capture-4-host-out.wav").size(), 44u + 10u * 2u * 4u);
}

TEST_F(CaptureExport, AnEmptyTapLeavesNoFileBehind) {
    ASSERT_TRUE(recorder.Configure(2, 48, 44, 1, message));
    WriteFrames(recorder, CaptureTap::HostIn, 0, 10, 2);
    WriteFrames(recorder, CaptureTap::HostOut, 0, 10, 2);
    EXPECT_FALSE(recorder.Export(PathsIn(dir.path()), message));
    EXPECT_EQ(message, "nothing has been captured on this tap");
    EXPECT_TRUE(FilesIn().empty());
    EXPECT_TRUE(recorder.IsArmed());
}

TEST_F(CaptureExport, AFileThatCannotBeReplacedStopsTheExport) {
    fs::create_directory(dir / "capture-3-algorithm-out.wav");  // a directory cannot be replaced
    ASSERT_TRUE(recorder.Configure(1, 48, 44, 1, message));
    FillAllTaps(recorder, 5, 1);
    EXPECT_FALSE(recorder.Export(PathsIn(dir.path()), message));
    EXPECT_EQ(message.rfind("cannot replace the previous capture file (error ", 0), 0u) << message;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
    EXPECT_TRUE(fs::exists(dir / "capture-1-host-in.wav"));  // moved before the failure: stays
    EXPECT_FALSE(fs::exists(dir / "capture-4-host-out.wav"));
}

TEST_F(CaptureExport, NeverArmedOrMissingDirectory) {
    EXPECT_FALSE(recorder.Export(PathsIn(dir.path()), message));
    EXPECT_EQ(message, "capture was never armed");

    ASSERT_TRUE(recorder.Configure(1, 48, 44, 1, message));
    FillAllTaps(recorder, 5, 1);
    EXPECT_FALSE(recorder.Export(PathsIn(dir / "missing"), message));
    EXPECT_EQ(message.rfind("cannot create the capture file (error ", 0), 0u) << message;
#if defined(_WIN32)
    EXPECT_EQ(message, "cannot create the capture file (error 3)");
#endif
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(CaptureExport, RearmingWhileTheWriterRunsIsSafe) {
    // The worker resizes the rings while the real-time thread keeps writing; the writer must
    // never touch a ring being replaced (the sanitizer would report it).
    ASSERT_TRUE(recorder.Configure(2, 4800, 4410, 1, message));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::vector<float> block = Frames(0, 480, 2);
        while (!stop.load()) {
            recorder.Write(CaptureTap::HostIn, block.data(), 480);
            recorder.Write(CaptureTap::AlgorithmIn, block.data(), 441);
        }
    });
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(recorder.Configure(2, 4800, 4410, 1 + round % 3, message));
        CaptureSnapshot snapshot;
        ASSERT_TRUE(recorder.Snapshot(CaptureTap::HostIn, recorder.WrittenFrames(CaptureTap::HostIn), snapshot));
        // Every kept frame is whole: both channels from the same write.
        for (uint32_t f = 0; f < snapshot.frames; ++f) {
            ASSERT_EQ(snapshot.samples[2 * f] + 0.5f, snapshot.samples[2 * f + 1]);
        }
    }
    stop = true;
    writer.join();
}

#if !defined(_WIN32)
std::string SoxInfo(const fs::path& file, const char* option) {
    const std::string command = "sox --i " + std::string(option) + " '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string();
    char buffer[128] = {};
    const size_t read = fread(buffer, 1, sizeof(buffer) - 1, pipe);
    pclose(pipe);
    std::string text(buffer, read);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST_F(CaptureExport, SoxReadsRateChannelsAndLength) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    ASSERT_TRUE(recorder.Configure(2, 48000, 44100, 1, message));
    FillAllTaps(recorder, 4800, 2);
    WriteFrames(recorder, CaptureTap::AlgorithmIn, 0, 41, 2);
    ASSERT_TRUE(recorder.Export(PathsIn(dir.path()), message)) << message;
    EXPECT_EQ(SoxInfo(dir / "capture-1-host-in.wav", "-r"), "48000");
    EXPECT_EQ(SoxInfo(dir / "capture-1-host-in.wav", "-c"), "2");
    EXPECT_EQ(SoxInfo(dir / "capture-1-host-in.wav", "-s"), "4800");
    EXPECT_EQ(SoxInfo(dir / "capture-2-algorithm-in.wav", "-r"), "44100");
    EXPECT_EQ(SoxInfo(dir / "capture-2-algorithm-in.wav", "-s"), "4841");
    EXPECT_EQ(SoxInfo(dir / "capture-2-algorithm-in.wav", "-e"), "Floating Point PCM");
}
#endif

}  // namespace
