// The exported interface: argument checks, defaults, query and the settings' ranges.
#include <cstring>
#include <limits>

#include "engine_fixture.h"

namespace {

using namespace nrx_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// This is a non-null marker that is never dereferenced; it shows whether nrx_create wrote to out.
nrx_handle* const kSentinel = reinterpret_cast<nrx_handle*>(uintptr_t{0x1234});

// With a null config or blob, out keeps the sentinel. The refusals in the case table set out to
// nullptr instead.
TEST(EngineApi, CreateChecksArgumentsBeforeAnythingElse) {
    const std::vector<uint8_t> blob = zero_blob();
    const nrx_config ok = {44100, 2, 0, 30.0f};
    nrx_handle* out = kSentinel;
    EXPECT_EQ(nrx_create(nullptr, blob.data(), blob.size(), &out), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_create(&ok, nullptr, blob.size(), &out), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(out, kSentinel) << "out must stay untouched on a null argument";
    EXPECT_EQ(nrx_create(&ok, blob.data(), blob.size(), nullptr), NRX_INVALID_ARGUMENT);

    struct Case {
        nrx_config config;
        size_t bytes;
        nrx_status expected;
    } cases[] = {
        {{48000, 2, 0, 30.0f}, blob.size(), NRX_UNSUPPORTED_FORMAT},
        {{44100, 1, 0, 30.0f}, blob.size(), NRX_UNSUPPORTED_FORMAT},
        {{44100, 2, 0, kNaN}, blob.size(), NRX_INVALID_ARGUMENT},  // non-finite gains are refused
        {{44100, 2, 0, kInf}, blob.size(), NRX_INVALID_ARGUMENT},
        {{44100, 2, 0, -kInf}, blob.size(), NRX_INVALID_ARGUMENT},
        {{44100, 2, 0, 30.0f}, blob.size() - 1, NRX_MODEL_REJECTED},
    };
    // out is reset to the sentinel each round, so each refusal is seen to write nullptr itself.
    for (const Case& c : cases) {
        out = kSentinel;
        EXPECT_EQ(nrx_create(&c.config, blob.data(), c.bytes, &out), c.expected);
        EXPECT_EQ(out, nullptr);
    }
}

// Create takes any finite gain; one above the setter's top of 40 dB is stored as 40 dB.
TEST(EngineApi, CreateStoresFiniteGainsUpToTheSettersTop) {
    // The create-time gain has no lower limit but is capped at 40 dB. Example: 100 dB and the
    // largest float are both stored as 40 dB.
    const float largest = std::numeric_limits<float>::max();
    const struct {
        float created_db, stored_db;
    } cases[] = {{-largest, -largest}, {-100, -100}, {0, 0}, {30, 30}, {40, 40}, {40.0001f, 40}, {100, 40},
                 {400, 40}, {largest, 40}};
    for (const auto& c : cases) {
        Engine e = make_engine(zero_blob(), c.created_db);
        // gain_target holds a power ratio, 10^(dB/10). Example: 30 dB is stored as 1000.
        EXPECT_EQ(e->gain_target, std::pow(10.0f, c.stored_db / 10.0f)) << c.created_db;
        // The running gain starts at the target, so a new engine does not ramp up from some other
        // value.
        EXPECT_EQ(e->gain, e->gain_target);
    }
}

TEST(EngineApi, NewEngineHasTheDocumentedDefaults) {
    Engine e = make_engine(zero_blob(), 30.0f);
    nrx_handle& h = *e;
    EXPECT_EQ(nrx_get_latency(&h), 256u);
    EXPECT_EQ(h.bypass_target, 0.0f);
    EXPECT_EQ(h.bypass_mix, 0.0f);
    EXPECT_EQ(h.trim_target, 1.0f);
    EXPECT_EQ(h.mask_time_alpha, 0.6f);
    EXPECT_EQ(h.mask_frequency_smoothing, 1u);
    EXPECT_EQ(h.limiter_enabled, 1u);
    // The threshold is -1 dB as an amplitude, 10^(-1/20).
    EXPECT_EQ(h.limiter_threshold, 0.8912509f);
    EXPECT_EQ(h.limiter_gain, 1.0f);
    EXPECT_EQ(h.stereo_link, 1u);
    EXPECT_EQ(h.ring_count, 256u);
    EXPECT_EQ(h.model.arena_bytes, 1851424u);
    // The model arena starts on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h.model.arena) % 32, 0u);
}

TEST(EngineApi, QueryNeedsNoHandleAndReportsFixedSizes) {
    nrx_info info;
    // The bytes are filled with 0xAB, so every field, reserved included, must really be written
    // rather than pass on leftover zeros.
    std::memset(&info, 0xAB, sizeof info);
    // A nonzero third config field, here 7, selects the 128-sample latency. With 0 it is 256, as
    // the second query shows.
    const nrx_config low = {44100, 2, 7, 0.0f};
    ASSERT_EQ(nrx_query(&low, &info), NRX_OK);
    EXPECT_EQ(info.latency, 128u);
    EXPECT_EQ(info.state_bytes, 50800u);
    EXPECT_EQ(info.model_bytes, 1851424u);
    EXPECT_EQ(info.reserved, 0u);
    const nrx_config standard = {44100, 2, 0, 0.0f};
    ASSERT_EQ(nrx_query(&standard, &info), NRX_OK);
    EXPECT_EQ(info.latency, 256u);
    const nrx_config wrong_rate = {48000, 2, 0, 0.0f};
    EXPECT_EQ(nrx_query(&wrong_rate, &info), NRX_UNSUPPORTED_FORMAT);
    EXPECT_EQ(nrx_query(nullptr, &info), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_query(&standard, nullptr), NRX_INVALID_ARGUMENT);
}

TEST(EngineApi, VersionAndLatencyToleratesNulls) {
    // patch starts at -1, so a written 0 is visible. Null output pointers are skipped one by one.
    int major = 0, minor = 0, patch = -1;
    nrx_get_version(&major, &minor, &patch);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 10);
    EXPECT_EQ(patch, 0);
    nrx_get_version(nullptr, &minor, nullptr);
    // A null handle gives latency 0, and nrx_destroy on null returns without effect.
    EXPECT_EQ(nrx_get_latency(nullptr), 0u);
    Engine low = make_engine(zero_blob(), 0.0f, 1);
    EXPECT_EQ(nrx_get_latency(low.get()), 128u);
    nrx_destroy(nullptr);
}

TEST(EngineApi, ProcessingChecksHandleThenFramesThenBuffers) {
    Engine e = make_engine(zero_blob());
    float buffer[8] = {};
    float* out[2] = {buffer, buffer + 4};
    const float* in[2] = {buffer, nullptr};
    // Zero frames with null buffers succeed when the handle is valid. A null handle is refused
    // even at zero frames, and with frames to do, any null buffer or channel pointer is refused.
    EXPECT_EQ(nrx_process(e.get(), nullptr, nullptr, 0), NRX_OK);
    EXPECT_EQ(nrx_process_interleaved(e.get(), nullptr, nullptr, 0), NRX_OK);
    EXPECT_EQ(nrx_process(nullptr, nullptr, nullptr, 0), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_process_interleaved(nullptr, buffer, buffer, 4), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_process(e.get(), in, out, 4), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_process(e.get(), nullptr, out, 4), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_process_interleaved(e.get(), buffer, nullptr, 4), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_reset(nullptr), NRX_INVALID_ARGUMENT);
}

// Each setter: accepted bounds, refused values (NaN among them) and no change on refusal.
TEST(EngineApi, SettersAcceptTheirRangesAndChangeNothingOnRefusal) {
    Engine e = make_engine(zero_blob());
    nrx_handle* h = e.get();
    // Each case pairs a setter with the field it writes, its inclusive bounds, and the values just
    // outside them.
    struct Case {
        nrx_status (*set)(nrx_handle*, float);
        const float* field;
        float low, high, above, below;
    } cases[] = {
        {nrx_set_gain_db, &h->gain_target, -60.0f, 40.0f, 40.0001f, -60.0001f},
        {nrx_set_output_trim_db, &h->trim_target, -60.0f, 20.0f, 20.0001f, -60.0001f},
        {[](nrx_handle* x, float v) { return nrx_set_limiter(x, 1, v); }, &h->limiter_threshold, -12.0f, 0.0f,
         0.0001f, -12.0001f},
        {[](nrx_handle* x, float v) { return nrx_set_mask_smoothing(x, v, 1); }, &h->mask_time_alpha, 0.0f, 0.95f,
         0.9501f, -0.0001f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(h, c.low), NRX_OK);
        EXPECT_EQ(c.set(h, c.high), NRX_OK);
        // This is the value left by the upper bound; every refused value must leave it unchanged.
        const float stored = *c.field;
        for (float bad : {c.above, c.below, kNaN, kInf}) {
            EXPECT_EQ(c.set(h, bad), NRX_INVALID_ARGUMENT) << bad;
            EXPECT_EQ(*c.field, stored);
        }
        EXPECT_EQ(c.set(nullptr, c.low), NRX_INVALID_ARGUMENT);
    }
    EXPECT_EQ(nrx_set_gain_db(h, 30.0f), NRX_OK);
    EXPECT_EQ(h->gain_target, std::pow(10.0f, 3.0f));
    EXPECT_EQ(nrx_set_output_trim_db(h, -6.0f), NRX_OK);
    // The trim is an amplitude, 10^(dB/20), so -6 dB is stored as about 0.501, unlike the power
    // ratio used for gain.
    EXPECT_EQ(h->trim_target, std::pow(10.0f, -6.0f / 20.0f));
}

TEST(EngineApi, RefusedLimiterThresholdLeavesTheEnabledFlag) {
    Engine e = make_engine(zero_blob());
    // A threshold of 0.5 dB is above the 0 dB top, so the whole call is refused and the limiter
    // stays enabled.
    EXPECT_EQ(nrx_set_limiter(e.get(), 0, 0.5f), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(e->limiter_enabled, 1u);
    EXPECT_EQ(e->limiter_threshold, 0.8912509f);
    // Any nonzero enable value, such as 5, turns the limiter on.
    EXPECT_EQ(nrx_set_limiter(e.get(), 5, -6.0f), NRX_OK);
    EXPECT_EQ(e->limiter_enabled, 1u);
    EXPECT_EQ(nrx_set_limiter(e.get(), 0, -6.0f), NRX_OK);
    EXPECT_EQ(e->limiter_enabled, 0u);
}

TEST(EngineApi, FlagsStoreAnyNonZeroAsOne) {
    Engine e = make_engine(zero_blob());
    // -3 is nonzero, so the bypass target becomes 1.0.
    EXPECT_EQ(nrx_set_bypass(e.get(), -3), NRX_OK);
    EXPECT_EQ(e->bypass_target, 1.0f);
    EXPECT_EQ(nrx_set_bypass(e.get(), 0), NRX_OK);
    EXPECT_EQ(e->bypass_target, 0.0f);
    // A smoothing flag of 9 is stored as 1.
    EXPECT_EQ(nrx_set_mask_smoothing(e.get(), 0.5f, 9), NRX_OK);
    EXPECT_EQ(e->mask_frequency_smoothing, 1u);
    EXPECT_EQ(nrx_set_bypass(nullptr, 1), NRX_INVALID_ARGUMENT);
}

TEST(EngineApi, StereoLinkChangeCopiesStreamOneStatesOnlyOnAChange) {
    Engine e = make_engine(zero_blob());
    nrx_handle& h = *e;
    // Stream 0 gets distinct values and stream 1 gets -1 in every slot, so any copy between them
    // shows.
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 128; ++k) {
            h.states[l][0][k] = 1.0f + l + k;
            h.states[l][1][k] = -1.0f;
        }
    // 3 is outside the accepted modes, which run from 0 to 2.
    EXPECT_EQ(nrx_set_stereo_link(&h, 3), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_set_stereo_link(&h, 1), NRX_OK);  // the current mode: nothing copied
    EXPECT_EQ(h.states[2][1][5], -1.0f);
    EXPECT_EQ(nrx_set_stereo_link(&h, 2), NRX_OK);
    EXPECT_EQ(h.stereo_link, 2u);
    // After the change of mode, the two streams' states are byte-for-byte identical for all four
    // l.
    for (int l = 0; l < 4; ++l) EXPECT_EQ(std::memcmp(h.states[l][0], h.states[l][1], sizeof h.states[l][0]), 0);
    EXPECT_EQ(nrx_set_stereo_link(nullptr, 0), NRX_INVALID_ARGUMENT);
}

}  // namespace
