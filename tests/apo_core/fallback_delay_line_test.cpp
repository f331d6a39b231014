/*
 * Tests FallbackDelayLine on its own: Init takes a channel count and a delay in frames, then each
 * Process call shifts interleaved samples through that delay, carrying history from one call to
 * the next and honouring the silent-input and reset flags. The tests also pin down which arguments
 * are refused before and after Init, and that bypass and enhancement strength are only stored
 * settings.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "fallback_delay_line.h"
#include "test_support.h"

using namespace pelwark::windows_apo;
using apo_test::MakeArgs;

namespace {

TEST(FallbackDelayLine, DelaysInPlaceAcrossBlocks) {
    FallbackDelayLine line;
    ASSERT_EQ(line.Init(1, 3), kDspOk);
    std::vector<float> samples = {1, 2, 3, 4, 5};
    // Both calls work in place on one buffer: with a 3-frame delay, inputs 1 to 5 come out as 0,
    // 0, 0, 1, 2, so history from the first call reaches the second.
    DspProcessArgs first = MakeArgs(samples.data(), samples.data(), 2);
    DspProcessArgs rest = MakeArgs(samples.data() + 2, samples.data() + 2, 3);
    ASSERT_EQ(line.Process(&first), kDspOk);
    ASSERT_EQ(line.Process(&rest), kDspOk);
    EXPECT_EQ(samples, (std::vector<float>{0, 0, 0, 1, 2}));
}

TEST(FallbackDelayLine, InterleavedChannelsKeepTheirOrder) {
    FallbackDelayLine line;
    ASSERT_EQ(line.Init(2, 1), kDspOk);
    const std::vector<float> in = {1, -1, 2, -2};
    std::vector<float> out(4);
    DspProcessArgs args = MakeArgs(in.data(), out.data(), 2);
    ASSERT_EQ(line.Process(&args), kDspOk);
    // A one-frame delay moves whole stereo frames: (1, -1) appears as the second frame, with its
    // channels still in order.
    EXPECT_EQ(out, (std::vector<float>{0, 0, 1, -1}));
}

TEST(FallbackDelayLine, ZeroDelayCopiesAndSilentInputGivesZeros) {
    FallbackDelayLine line;
    ASSERT_EQ(line.Init(2, 0), kDspOk);
    const std::vector<float> in = {1, 2, 3, 4};
    std::vector<float> out(4, 9.0f);
    DspProcessArgs copy = MakeArgs(in.data(), out.data(), 2);
    ASSERT_EQ(line.Process(&copy), kDspOk);
    EXPECT_EQ(out, in);
    // With the silent-input flag the input may be null; the output is written as zeros, replacing
    // the 9s.
    DspProcessArgs silent = MakeArgs(nullptr, out.data(), 2, kDspFlagSilentInput);
    ASSERT_EQ(line.Process(&silent), kDspOk);
    EXPECT_EQ(out, (std::vector<float>(4, 0.0f)));
}

TEST(FallbackDelayLine, ResetFlagClearsTheHistory) {
    FallbackDelayLine line;
    ASSERT_EQ(line.Init(1, 2), kDspOk);
    std::vector<float> samples = {7, 8};
    DspProcessArgs fill = MakeArgs(samples.data(), samples.data(), 2);
    ASSERT_EQ(line.Process(&fill), kDspOk);
    samples = {1, 2};
    // The reset flag clears the history before the block runs, so the earlier 7 and 8 never appear
    // and the output is all zeros.
    DspProcessArgs reset = MakeArgs(samples.data(), samples.data(), 2, kDspFlagResetFirst);
    ASSERT_EQ(line.Process(&reset), kDspOk);
    EXPECT_EQ(samples, (std::vector<float>{0, 0}));
}

TEST(FallbackDelayLine, RefusalsAndStoredSettings) {
    FallbackDelayLine line;
    float sample = 0.0f;
    DspProcessArgs args = MakeArgs(&sample, &sample, 1);
    // Before Init, Process reports an invalid argument while Reset and the setters report not
    // ready.
    EXPECT_EQ(line.Process(&args), kDspInvalidArgument);
    EXPECT_EQ(line.Reset(), kDspNotReady);
    EXPECT_EQ(line.SetBypass(false), kDspNotReady);
    EXPECT_EQ(line.SetEnhanceStrength(0.5f), kDspNotReady);
    // Channel count must be 1 to 32 and the delay at most 65536 frames; 65536 itself is accepted
    // below.
    EXPECT_EQ(line.Init(0, 10), kDspInvalidArgument);
    EXPECT_EQ(line.Init(33, 10), kDspInvalidArgument);
    EXPECT_EQ(line.Init(2, 65537), kDspInvalidArgument);

    ASSERT_EQ(line.Init(1, 65536), kDspOk);
    // A freshly initialised line starts in bypass.
    EXPECT_TRUE(line.IsBypass());
    EXPECT_EQ(line.SetBypass(false), kDspOk);
    EXPECT_FALSE(line.IsBypass());
    EXPECT_EQ(line.SetEnhanceStrength(1.5f), kDspInvalidArgument);
    EXPECT_EQ(line.SetEnhanceStrength(std::numeric_limits<float>::quiet_NaN()), kDspInvalidArgument);
    EXPECT_EQ(line.SetEnhanceStrength(0.75f), kDspOk);
    EXPECT_EQ(line.EnhanceStrength(), 0.75f);

    DspProcessArgs no_output = MakeArgs(&sample, nullptr, 1);
    EXPECT_EQ(line.Process(&no_output), kDspInvalidArgument);
    DspProcessArgs no_input = MakeArgs(nullptr, &sample, 1);
    EXPECT_EQ(line.Process(&no_input), kDspInvalidArgument);
    DspProcessArgs short_record = MakeArgs(&sample, &sample, 1);
    // A record whose size field is smaller than the struct is refused.
    short_record.size = 87;
    EXPECT_EQ(line.Process(&short_record), kDspInvalidArgument);
}

}  // namespace
