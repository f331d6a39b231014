// The real-time rules, checked: the processing path allocates nothing, takes no lock and, with a
// capture armed, takes no page fault in its rings.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "fake_nrx_probe.h"
#include "realtime_guard.h"
#include "runtime_fixture.h"

using namespace pelwark::windows_apo;
using namespace apo_test;

namespace {

std::vector<int>* volatile g_sink = nullptr;

TEST(RealTimeGuard, CatchesAllocationAndLocking) {
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    std::mutex mutex;
    uint64_t before = RealTimeViolations();
    {
        RealTimeScope scope;
        release(allocate(16));
    }
    EXPECT_EQ(RealTimeViolations(), before + 2);
    before = RealTimeViolations();
    {
        RealTimeScope scope;
        g_sink = new std::vector<int>(100);
        delete g_sink;
    }
    EXPECT_EQ(RealTimeViolations(), before + 4);  // two news, two deletes
    before = RealTimeViolations();
    {
        RealTimeScope scope;
        mutex.lock();
        mutex.unlock();
    }
    EXPECT_EQ(RealTimeViolations(), before + 1);
    EXPECT_STREQ(LastRealTimeViolation(), "pthread_mutex_lock");
    void* outside = allocate(16);  // not counted outside a scope
    release(outside);
    EXPECT_EQ(RealTimeViolations(), before + 1);
}

class RealTimePath : public RuntimeFixture {
protected:
    // Blocks of random sizes under the guard; between bursts the service side changes every
    // setting, toggles bypass_all, re-arms the capture and the effect is reset now and then.
    void RunMixedBlocks(int blocks, uint32_t max_frames, uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<uint32_t> size(1, max_frames);
        AudioBlock block(max_frames, 2);
        for (size_t i = 0; i < block.in.size(); ++i) block.in[i] = 0.1f * std::sin(0.01f * float(i));
        const uint64_t violations_before = RealTimeViolations();  // the count is per thread, not per test
        for (int b = 0; b < blocks; ++b) {
            if (b % 1000 == 999) ChangeEverything(b / 1000);
            DspProcessArgs args = block.Args((b / 500) % 7 == 3 ? kDspFlagSilentInput : 0);
            args.frames = size(random);
            DspStatus status;
            {
                RealTimeScope scope;
                status = runtime.Process(&args);
                if (b % 4999 == 4998) runtime.ResetIfConfigured(3);
            }
            ASSERT_EQ(status, kDspOk) << "block " << b;
            ASSERT_EQ(RealTimeViolations(), violations_before)
                << "block " << b << " reached " << LastRealTimeViolation();
        }
    }

    void ChangeEverything(int round) {
        const bool odd = round % 2 != 0;
        ASSERT_EQ(pelwark::PublishEffectControl(service, !odd, round % 5 == 2, 0.1f * float(round % 10)), 0u);
        pelwark::AlgorithmSettings settings;
        settings.output_trim_db = -0.5f * float(round % 8);
        settings.limiter_enabled = odd;
        settings.stereo_link = round % 3;
        ASSERT_EQ(pelwark::PublishAlgorithmSettings(service, settings), 0u);
        pelwark::EqSettings eq;
        eq.bypass = odd;
        eq.bands[round % 15] = EqBand{1, 1000.0f, float(round % 6), 1.0f};
        ASSERT_EQ(pelwark::PublishEq(service, eq), 0u);
        if (round % 4 == 1) {
            ASSERT_EQ(pelwark::PostCaptureCommand(service, pelwark::kCaptureActionStart, 2), 0u);
        }
    }
};

// The stand-in engine keeps the long run fast; the system's engine runs the shorter ones.
TEST_F(RealTimePath, HundredThousandMixedBlocksBehindTheAdapter) {
    Configure(Render48k(StageFakeEngine(dir.path())));
    ASSERT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    RunMixedBlocks(100000, 480, 7);
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    EXPECT_EQ(Diagnostics().total_processed_blocks, 100000u);
}

TEST_F(RealTimePath, TheSystemsEngineAt48kAnd44k) {
    Configure(Render48k(StageRealEngine(dir.path())));
    RunMixedBlocks(5000, 480, 8);
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    ScratchDirectory other;
    Configure(Render44k(StageRealEngine(other.path())));
    RunMixedBlocks(5000, 441, 9);
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
}

TEST_F(RealTimePath, ThePassThroughAfterAnEngineError) {
    const fs::path fake = StageFakeEngine(dir.path());
    LoadedLibrary loaded(fake);
    FakeNrxProbe* probe = loaded.Probe<FakeNrxProbe>("fake_nrx_probe");
    Configure(Render48k(fake));
    probe->fail_process_at = 50;
    RunMixedBlocks(5000, 480, 10);
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineFailed);
}

// Minor page faults this thread has taken so far: first touches of zeroed pages among them.
long MinorFaultsOfThisThread() {
    rusage usage{};
    EXPECT_EQ(getrusage(RUSAGE_THREAD, &usage), 0);
    return usage.ru_minflt;
}

// Once the worker has armed the capture, blocks that write parts of the rings no earlier block
// wrote (10 s, about a thousand new pages in each of the four) take no page fault: the worker
// faulted the rings in. The count allows a few for what the system may do to any page meanwhile.
// A control writes the same bytes into fresh zeroed memory, to show that first touches count here:
// where they do not (transparent huge pages always on: one fault maps 2 MB, so faulting the rings
// in or not hardly shows), blocks within the allowance cannot tell and the test is skipped.
TEST_F(RealTimePath, ArmedCaptureRingsTakeNoPageFaultInTheBlocks) {
    Configure(Render48k(StageFakeEngine(dir.path())));
    ASSERT_TRUE(WaitFor([&] {
        const pelwark::ApoDiagnostics d = Diagnostics();
        return d.capture_reported && d.capture_state == pelwark::kCaptureStateArmed;
    }));
    AudioBlock block(480, 2);
    for (size_t i = 0; i < block.in.size(); ++i) block.in[i] = 0.1f * std::sin(0.01f * float(i));
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            DspProcessArgs args = block.Args();
            ASSERT_EQ(runtime.Process(&args), kDspOk);
        }
    };
    run(100);  // the pipeline's own buffers and code, touched once
    constexpr int kMeasuredBlocks = 1000;
    const long before = MinorFaultsOfThisThread();
    run(kMeasuredBlocks);
    const long faults = MinorFaultsOfThisThread() - before;

    ZeroedFloats fresh;
    ASSERT_TRUE(fresh.Allocate(size_t{kMeasuredBlocks} * block.in.size()));
    const long control_before = MinorFaultsOfThisThread();
    for (size_t b = 0; b < kMeasuredBlocks; ++b)
        std::memcpy(fresh.data() + b * block.in.size(), block.in.data(), block.in.size() * sizeof(float));
    const long control = MinorFaultsOfThisThread() - control_before;
    const volatile float* written = fresh.data();
    EXPECT_EQ(written[fresh.size() - 1], block.in.back());
    if (control <= kMeasuredBlocks / 2 && faults <= 4) {
        GTEST_SKIP() << "first touches of fresh zeroed memory show as " << control << " faults here (huge pages?), "
                     << "too few to tell faulted-in rings from untouched ones; the blocks took " << faults;
    }
    EXPECT_LE(faults, 4) << "the same writes into fresh zeroed memory took " << control;
}

}  // namespace
