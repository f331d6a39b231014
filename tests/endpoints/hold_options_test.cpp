/*
 * Checks the hold tool's command-line parser and the tone helpers it sizes a run with. Parse adds
 * a program name in front, so the parser sees argv as on a real launch, and returns the outcome
 * with the options the parser filled. The parser tests cover defaults, last-value-wins, how number
 * text is read, and which mistakes give kInvalid or kUsage. The tone tests pin TotalFrames and the
 * frequency limit TonePhaseStaysFinite sets, and check that FillTone continues one sine across
 * buffer splits on every channel.
 */
#include "hold_options.h"
#include "hold_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace pelwark::endpoint_hold {
namespace {

struct Parsed {
    ParseOutcome outcome;
    HoldOptions options;
};

Parsed Parse(const std::vector<const wchar_t*>& args) {
    // argv[0] is the program name, so the options under test start at argv[1].
    std::vector<const wchar_t*> argv{L"pelwark_endpoint_hold.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    // ParseHoldOptions overwrites the outcome, so kRun here only gives the struct a value.
    Parsed parsed{ParseOutcome::kRun, {}};
    parsed.outcome = ParseHoldOptions(static_cast<int>(argv.size()), argv.data(), parsed.options);
    return parsed;
}

TEST(HoldOptions, DefaultsAndValues) {
    Parsed p = Parse({L"--endpoint", L"{id}"});
    ASSERT_EQ(p.outcome, ParseOutcome::kRun);
    EXPECT_EQ(p.options.endpoint, L"{id}");
    EXPECT_EQ(p.options.seconds, 10.0);
    EXPECT_FALSE(p.options.tone);
    EXPECT_EQ(p.options.tone_hz, 220.0);
    EXPECT_EQ(p.options.tone_level, 0.05);

    // Options come in a new order, and --endpoint appears twice, to show that order does not
    // matter and that a repeated option keeps its last value.
    p = Parse({L"--seconds", L"2.5", L"--tone-hz", L"1000", L"--endpoint", L"a", L"--tone-level",
               L"0.25", L"--endpoint", L"b", L"--tone"});
    ASSERT_EQ(p.outcome, ParseOutcome::kRun);
    EXPECT_EQ(p.options.endpoint, L"b");  // the last value wins
    EXPECT_EQ(p.options.seconds, 2.5);
    EXPECT_EQ(p.options.tone_hz, 1000.0);
    EXPECT_EQ(p.options.tone_level, 0.25);
    EXPECT_TRUE(p.options.tone);
}

TEST(HoldOptions, ValueAfterAnOptionIsTakenAsIs) {
    // "--tone" after --endpoint is the endpoint id, not the flag.
    const Parsed p = Parse({L"--endpoint", L"--tone"});
    ASSERT_EQ(p.outcome, ParseOutcome::kRun);
    EXPECT_EQ(p.options.endpoint, L"--tone");
    EXPECT_FALSE(p.options.tone);
}

// Number text is read like the C run time: leading white space is skipped, reading stops at the
// first character that cannot continue a number, and text with no number reads as 0. The value
// must then be finite, above 0 and not above 600 seconds. "12abc" gives 12, while "600.5", "0" and
// "abc" are refused.
TEST(HoldOptions, NumbersParseLikeTheRunTime) {
    struct Case {
        const wchar_t* text;
        ParseOutcome outcome;
        double seconds;
    };
    const Case cases[] = {
        {L"600", ParseOutcome::kRun, 600.0},
        {L"  7", ParseOutcome::kRun, 7.0},        // leading white space skipped
        {L"12abc", ParseOutcome::kRun, 12.0},     // trailing text ignored
        {L"0.001", ParseOutcome::kRun, 0.001},
        {L"600.5", ParseOutcome::kInvalid, 0},
        {L"0", ParseOutcome::kInvalid, 0},
        {L"-1", ParseOutcome::kInvalid, 0},
        {L"abc", ParseOutcome::kInvalid, 0},      // no number: 0
        {L"1e999", ParseOutcome::kInvalid, 0},    // infinite
    };
    for (const Case& c : cases) {
        const Parsed p = Parse({L"--endpoint", L"x", L"--seconds", c.text});
        EXPECT_EQ(p.outcome, c.outcome) << c.text;
        if (c.outcome == ParseOutcome::kRun) {
            EXPECT_EQ(p.options.seconds, c.seconds) << c.text;
        }
    }
}

// kInvalid covers well-formed input with a bad value or no endpoint. kUsage covers a missing value
// after an option, an unknown or wrongly cased option, and a stray word.
TEST(HoldOptions, Refusals) {
    struct Case {
        std::vector<const wchar_t*> args;
        ParseOutcome outcome;
    };
    // The frequency limit depends on the duration: 1e305 Hz passes for 1 s but not for 600 s. A
    // negative frequency such as -96000 Hz is accepted.
    const Case cases[] = {
        {{}, ParseOutcome::kInvalid},
        {{L"--tone"}, ParseOutcome::kInvalid},                      // no endpoint
        {{L"--endpoint", L""}, ParseOutcome::kInvalid},
        {{L"--endpoint", L"x", L"--tone-level", L"-0.1"}, ParseOutcome::kInvalid},
        {{L"--endpoint", L"x", L"--tone-level", L"1.5"}, ParseOutcome::kInvalid},
        {{L"--endpoint", L"x", L"--tone-hz", L"1e999"}, ParseOutcome::kInvalid},   // not finite
        {{L"--endpoint", L"x", L"--tone-hz", L"-1e999"}, ParseOutcome::kInvalid},
        {{L"--endpoint", L"x", L"--tone-hz", L"1e308"}, ParseOutcome::kInvalid},  // step overflows
        {{L"--endpoint", L"x", L"--tone-hz", L"-1e308"}, ParseOutcome::kInvalid},
        // The phase at the end of a long run overflows although the step does not.
        {{L"--endpoint", L"x", L"--tone-hz", L"1e305", L"--seconds", L"600"}, ParseOutcome::kInvalid},
        {{L"--endpoint", L"x", L"--tone-hz", L"1e305", L"--seconds", L"1"}, ParseOutcome::kRun},
        {{L"--endpoint", L"x", L"--tone-hz", L"-96000"}, ParseOutcome::kRun},
        {{L"--endpoint", L"x", L"--seconds"}, ParseOutcome::kUsage},  // value missing
        {{L"--endpoint"}, ParseOutcome::kUsage},
        {{L"--endpoint", L"x", L"--volume", L"1"}, ParseOutcome::kUsage},
        {{L"--endpoint", L"x", L"--Tone"}, ParseOutcome::kUsage},   // case-sensitive, no value
        {{L"--endpoint", L"x", L"stray", L"1"}, ParseOutcome::kUsage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.args).outcome, c.outcome) << c.args.size();
    }
    // std::to_wstring writes these as "0.000000" and "1.000000", the inclusive ends of the tone
    // level range.
    const double accepted_levels[] = {0.0, 1.0};
    for (double level : accepted_levels) {
        const std::wstring text = std::to_wstring(level);
        EXPECT_EQ(Parse({L"--endpoint", L"x", L"--tone-level", text.c_str()}).outcome, ParseOutcome::kRun);
    }
    // --tone last needs no value.
    EXPECT_EQ(Parse({L"--endpoint", L"x", L"--tone"}).outcome, ParseOutcome::kRun);
}

TEST(HoldTone, FrameCount) {
    // Example: 48000 × 0.001 = 48 frames and 44100 × 2.5 = 110250. 44100 × 1e-9 comes out below
    // one frame and gives 0.
    EXPECT_EQ(TotalFrames(48000, 0.001), 48u);
    EXPECT_EQ(TotalFrames(48000, 600.0), 28800000u);
    EXPECT_EQ(TotalFrames(44100, 2.5), 110250u);
    EXPECT_EQ(TotalFrames(44100, 1e-9), 0u);
}

TEST(HoldTone, LargestAcceptedFrequencyStillGivesFiniteSamples) {
    for (double seconds : {0.001, 1.0, 600.0}) {
        // Bisect down to the largest accepted frequency for this duration.
        double hz = 1.0;
        // The largest double is known to be refused, so the search starts between an accepted and
        // a refused value.
        double refused = std::numeric_limits<double>::max();
        ASSERT_TRUE(TonePhaseStaysFinite(hz, seconds));
        ASSERT_FALSE(TonePhaseStaysFinite(refused, seconds));
        // The search stops when hz and refused are adjacent doubles, so hz ends as the largest
        // accepted frequency.
        while (std::nextafter(hz, refused) != refused) {
            const double mid = hz + (refused - hz) / 2;
            (TonePhaseStaysFinite(mid, seconds) ? hz : refused) = mid;
        }
        // The rates run from 1 Hz to the largest uint32_t, to reach both ends of the step size.
        for (std::uint32_t rate : {1u, 8000u, 44100u, 192000u, 4294967295u}) {
            const std::uint64_t total = TotalFrames(rate, seconds);
            // At 1 Hz for 0.001 s the run has no frame, so there is nothing to sample.
            if (total == 0) continue;
            for (double signed_hz : {hz, -hz}) {
                const double step = ToneStep(signed_hz, rate);
                float first = 0, last = 0;
                FillTone(&first, 1, 1, 0, step, 1.0);
                // The last frame of the run has the largest phase, so it is where overflow would
                // show.
                FillTone(&last, 1, 1, total - 1, step, 1.0);
                EXPECT_TRUE(std::isfinite(first) && std::isfinite(last))
                    << signed_hz << " Hz for " << seconds << " s at " << rate << " Hz";
            }
        }
    }
}

TEST(HoldTone, SineRunsOnAcrossBuffersOnEveryChannel) {
    const std::uint32_t rate = 48000;
    const double step = ToneStep(1000.0, rate);
    // One run of 300 frames in buffers of uneven sizes must equal one buffer of 300 frames.
    std::vector<float> whole(300 * 3), pieces(300 * 3);
    FillTone(whole.data(), 300, 3, 0, step, 0.25);
    std::uint64_t index = 0;
    // 7 + 128 + 1 + 164 = 300. The 1-frame piece and the uneven sizes test that the phase is
    // carried only through the start index.
    for (std::uint32_t size : {7u, 128u, 1u, 164u}) {
        // The offset is index × 3 because the buffer is interleaved with three channels. Passing
        // index as the start frame keeps the sine continuous.
        FillTone(pieces.data() + index * 3, size, 3, index, step, 0.25);
        index += size;
    }
    ASSERT_EQ(index, 300u);
    EXPECT_EQ(pieces, whole);
    for (std::size_t k = 0; k < 300; ++k) {
        // Each frame advances the phase by 2π × 1000 / 48000 and is scaled by the 0.25 level. The
        // 1e-7 margin allows for float rounding.
        const double expected = std::sin(static_cast<double>(k) * 6.283185307179586 * 1000.0 / rate) * 0.25;
        EXPECT_NEAR(whole[k * 3], expected, 1e-7);
        EXPECT_EQ(whole[k * 3 + 1], whole[k * 3]);
        EXPECT_EQ(whole[k * 3 + 2], whole[k * 3]);
    }
}

}  // namespace
}  // namespace pelwark::endpoint_hold
