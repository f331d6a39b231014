#include <gtest/gtest.h>

#include <cstring>

#include "runtime_fixture.h"
#include "worker_pacing.h"

using namespace pelwark::windows_apo;
using namespace apo_test;
using namespace pelwark;

namespace {

class CaptureWorker : public RuntimeFixture {
protected:
    struct Report {
        uint32_t state, seconds, detail;
        bool operator==(const Report& o) const { return state == o.state && seconds == o.seconds && detail == o.detail; }
    };

    Report LastReport() const {
        const pelwark::ApoDiagnostics d = Diagnostics();
        return Report{d.capture_reported ? d.capture_state : 99, d.capture_seconds, d.capture_detail_code};
    }

    bool WaitForReport(Report expected) {
        return WaitFor([&] { return LastReport() == expected; });
    }

    void Post(uint16_t action, uint16_t seconds = 0) {
        ASSERT_EQ(pelwark::PostCaptureCommand(service, action, seconds), 0u);
    }

    void RunBlocks(int count, float value) {
        AudioBlock block(runtime.MaxFrames(), 2);
        std::fill(block.in.begin(), block.in.end(), value);
        for (int i = 0; i < count; ++i) {
            DspProcessArgs args = block.Args();
            ASSERT_EQ(runtime.Process(&args), kDspOk);
        }
    }

    // Where the control service sets the export on offer aside before it posts an export.
    fs::path SetAside(uint32_t tap) const { return dir.path() / fs::path(CaptureFileName(tap) + L".previous"); }

    void SetAsideAnExport() const {
        for (uint32_t k = 0; k < kCaptureTapCount; ++k) WriteBytes(SetAside(k), {'o', 'l', 'd', static_cast<uint8_t>(k)});
    }

    uint32_t SetAsideFileCount() const {
        uint32_t count = 0;
        for (uint32_t k = 0; k < kCaptureTapCount; ++k) count += fs::exists(SetAside(k));
        return count;
    }

    // How many of the four capture files are in the capture directory: an export writes all or none.
    uint32_t ExportedFileCount() const {
        uint32_t count = 0;
        for (uint32_t k = 0; k < kCaptureTapCount; ++k) count += fs::exists(dir.path() / fs::path(CaptureFileName(k)));
        return count;
    }
};

TEST_F(CaptureWorker, ArmsAtStartAndExportsTheEngineTaps) {
    Configure(Render48k(StageFakeEngine(dir.path())));
    ASSERT_TRUE(WaitForReport({kCaptureStateArmed, 120, 0}));
    RunBlocks(20, 0.5f);
    Post(kCaptureActionStop);
    ASSERT_TRUE(WaitForReport({kCaptureStateDisarmed, 0, 0}));
    RunBlocks(20, 0.5f);  // not recorded
    SetAsideAnExport();
    Post(kCaptureActionExport);
    ASSERT_TRUE(WaitForReport({kCaptureStateExported, 120, 0}));
    ASSERT_EQ(ExportedFileCount(), 4u);
    EXPECT_EQ(SetAsideFileCount(), 0u);  // the new export replaces the one set aside
    EXPECT_EQ(fs::file_size(dir.path() / "capture-1-host-in.wav"), 44u + 20u * 480u * 2u * 4u);
    EXPECT_EQ(fs::file_size(dir.path() / "capture-2-algorithm-in.wav"), 44u + 20u * 441u * 2u * 4u);

    Post(kCaptureActionStart, 5);
    ASSERT_TRUE(WaitForReport({kCaptureStateArmed, 5, 0}));
    EXPECT_EQ(runtime.CaptureSeconds(), 5);
}

// An unlock while the worker is still faulting the rings in cancels the arming without an error
// report; the next lock arms again and records the blocks as they came.
TEST_F(CaptureWorker, AnUnlockWhileArmingReportsNoErrorAndTheNextLockRecords) {
    const PipelineConfig config = Render48k(StageFakeEngine(dir.path()));
    Configure(config);
    runtime.Teardown();
    EXPECT_NE(LastReport().state, kCaptureStateError);

    Configure(config);
    ASSERT_TRUE(WaitForReport({kCaptureStateArmed, 120, 0}));
    RunBlocks(3, 0.25f);
    Post(kCaptureActionExport);
    ASSERT_TRUE(WaitForReport({kCaptureStateExported, 120, 0}));
    const std::vector<uint8_t> host_in = ReadBytes(dir.path() / "capture-1-host-in.wav");
    ASSERT_EQ(host_in.size(), 44u + 3u * 480u * 2u * 4u);
    for (size_t offset = 44; offset < host_in.size(); offset += 4) {
        float sample = 0.0f;
        std::memcpy(&sample, host_in.data() + offset, 4);
        ASSERT_EQ(sample, 0.25f) << offset;
    }
}

TEST_F(CaptureWorker, IgnoresACommandPostedBeforeItStartedAndUnknownActions) {
    Post(kCaptureActionExport);
    Configure(Render48k(StageFakeEngine(dir.path())));
    ASSERT_TRUE(WaitForReport({kCaptureStateArmed, 120, 0}));
    Post(9);  // unknown: no report
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(LastReport() == (Report{kCaptureStateArmed, 120, 0}));
    EXPECT_EQ(ExportedFileCount(), 0u);

    Post(kCaptureActionStart, 301);  // refused by the recorder
    EXPECT_TRUE(WaitForReport({kCaptureStateError, 301, 0}));
}

TEST_F(CaptureWorker, ExportWithoutTheAdapterFailsAndPutsTheExportSetAsideBack) {
    Configure(Render44k(StageFakeEngine(dir.path())));
    ASSERT_TRUE(WaitForReport({kCaptureStateArmed, 120, 0}));
    RunBlocks(10, 0.5f);
    Post(kCaptureActionExport);
    ASSERT_TRUE(WaitForReport({kCaptureStateError, 120, 1}));
    EXPECT_EQ(ExportedFileCount(), 0u);

    // The export on offer that the service set aside comes back when the export fails.
    SetAsideAnExport();
    Post(kCaptureActionExport);
    ASSERT_TRUE(WaitFor([&] { return SetAsideFileCount() == 0; }));
    EXPECT_TRUE(LastReport() == (Report{kCaptureStateError, 120, 1}));
    for (uint32_t k = 0; k < kCaptureTapCount; ++k) {
        EXPECT_EQ(ReadBytes(dir.path() / fs::path(CaptureFileName(k))),
                  (std::vector<uint8_t>{'o', 'l', 'd', static_cast<uint8_t>(k)}));
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

TEST_F(CaptureWorker, OnlyTheRenderEffectHasAWorker) {
    PipelineConfig capture = Render48k({});
    capture.mode = kDspRoleCapture;
    Configure(capture);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Diagnostics().capture_reported);
}

// A clock that only moves when the pacing sleeps.
struct SleepDrivenClock {
    using duration = std::chrono::microseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<SleepDrivenClock>;
    static constexpr bool is_steady = true;
    static time_point now() { return time_point(elapsed); }
    static duration elapsed;
};
SleepDrivenClock::duration SleepDrivenClock::elapsed{};

TEST(CaptureWorkerPacing, TheClockEndsThePollIntervalNotACountOfSleeps) {
    using namespace std::chrono_literals;
    // Every sleep lasts 15.6 ms whatever was asked, as at the default Windows timer resolution.
    const auto coarse_sleep = [](uint32_t milliseconds) {
        EXPECT_LE(milliseconds, kStopCheckMilliseconds);
        SleepDrivenClock::elapsed += 15625us;
    };
    std::atomic<bool> stop{false};
    SleepDrivenClock::elapsed = {};
    WaitForNextPoll<SleepDrivenClock>(stop, coarse_sleep);
    EXPECT_GE(SleepDrivenClock::elapsed, 200ms);
    EXPECT_LT(SleepDrivenClock::elapsed, 200ms + 15625us);

    // A stop request ends the wait at the next check.
    SleepDrivenClock::elapsed = {};
    int sleeps = 0;
    WaitForNextPoll<SleepDrivenClock>(stop, [&](uint32_t) {
        SleepDrivenClock::elapsed += 10ms;
        if (++sleeps == 3) stop.store(true);
    });
    EXPECT_EQ(sleeps, 3);
}

}  // namespace
