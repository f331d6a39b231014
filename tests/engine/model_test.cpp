// The weights blob: validation, float16 widening, the arena, the network and its kernels.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "engine_fixture.h"
#include "kernel_tables.h"
#include "kernels.h"
#include "model.h"
#include "network.h"

namespace {

using namespace nrx_test;
using nrx_tools::WeightsBlobWriter;

struct LoadedModel {
    nrx::Model model{};
    ~LoadedModel() { nrx::model_free(model); }
};

size_t entry(uint32_t index, size_t field) { return nrx::kHeaderBytes + nrx::kEntryBytes * index + field; }

// Every rejection leaves the record cleared; through nrx_create it is status 3.
TEST(EngineModel, RejectsEveryMalformedBlob) {
    const std::vector<uint8_t> valid = zero_blob();
    using Blob = std::vector<uint8_t>;
    auto put32 = [](size_t at, uint32_t v) { return [=](Blob& b) { WeightsBlobWriter::put32(b, at, v); }; };
    auto put64 = [](size_t at, uint64_t v) { return [=](Blob& b) { WeightsBlobWriter::put64(b, at, v); }; };
    const uint64_t last_offset = valid.size() - 129 * 4;  // out.b is the last tensor
    struct Case {
        const char* what;
        std::function<void(Blob&)> change;
    } cases[] = {
        {"39 bytes", [](Blob& b) { b.resize(39); }},
        {"magic", put32(nrx::kHdrMagic, 0x5758524F)},
        {"version 3", put32(nrx::kHdrVersion, 3)},
        {"fft size", put32(nrx::kHdrFftSize, 512)},
        {"hop", put32(nrx::kHdrHop, 64)},
        {"bins", put32(nrx::kHdrBins, 257)},
        {"hidden", put32(nrx::kHdrHidden, 256)},
        {"dtype 2", put32(nrx::kHdrDtype, 2)},
        {"tensor count 23", put32(nrx::kHdrTensorCount, 23)},
        {"reserved", put32(nrx::kHdrReserved, 1)},
        {"sample rate", put32(nrx::kHdrSampleRate, 48000)},
        {"1479 bytes", [](Blob& b) { b.resize(1479); }},
        {"lower-case w", [](Blob& b) { b[entry(0, nrx::kEntName) + 5] = 'w'; }},
        {"32-byte name without NUL",
         [](Blob& b) { std::memset(&b[entry(0, nrx::kEntName) + 9], 'x', nrx::kNameBytes - 9); }},
        {"entries swapped", [](Blob& b) { std::swap_ranges(&b[entry(2, 0)], &b[entry(3, 0)], &b[entry(3, 0)]); }},
        {"ndim 1 for a matrix", put32(entry(0, nrx::kEntNdim), 1)},
        {"ndim 2 for a vector", put32(entry(2, nrx::kEntNdim), 2)},
        {"rows", put32(entry(22, nrx::kEntDim0), 128)},
        {"dim1 129 for gru2.W_ih", put32(entry(4, nrx::kEntDim1), 129)},
        {"length one byte short", put64(entry(9, nrx::kEntLength), 128 * 4 - 1)},
        {"offset 1479", put64(entry(0, nrx::kEntOffset), 1479)},
        {"one byte beyond the blob", put64(entry(23, nrx::kEntOffset), last_offset + 1)},
        {"offset past the end", put64(entry(23, nrx::kEntOffset), valid.size() + 1)},
        {"offset 2^64 - 1", put64(entry(23, nrx::kEntOffset), ~uint64_t{0})},
        // offset + length would wrap around to a small number
        {"offset near 2^64", put64(entry(23, nrx::kEntOffset), ~uint64_t{0} - 99)},
        {"length near 2^64", put64(entry(23, nrx::kEntLength), ~uint64_t{0} - 100)},
    };
    for (const Case& c : cases) {
        Blob b = valid;
        c.change(b);
        LoadedModel m;
        m.model.arena_bytes = 123;
        EXPECT_FALSE(nrx::model_load(m.model, b.data(), b.size())) << c.what;
        EXPECT_EQ(m.model.arena, nullptr) << c.what;
        EXPECT_EQ(m.model.arena_bytes, 0u) << c.what;
    }
    LoadedModel m;
    EXPECT_FALSE(nrx::model_load(m.model, nullptr, valid.size()));
    const nrx_config config = {44100, 2, 0, 0.0f};
    nrx_handle* h = nullptr;
    EXPECT_EQ(nrx_create(&config, valid.data(), 1479, &h), NRX_MODEL_REJECTED);
}

TEST(EngineModel, AcceptsLooseButValidLayouts) {
    std::vector<uint8_t> b = zero_blob();
    // Bytes after the NUL of a name are ignored.
    std::memset(&b[entry(0, nrx::kEntName) + 10], '?', nrx::kNameBytes - 10);
    // Two entries sharing data, and data at an odd offset: the last two bias vectors of gru4.
    WeightsBlobWriter::put64(b, entry(21, nrx::kEntOffset), 1481);
    WeightsBlobWriter::put64(b, entry(20, nrx::kEntOffset), 1481);
    b.push_back(0);  // trailing bytes no entry covers
    LoadedModel m;
    ASSERT_TRUE(nrx::model_load(m.model, b.data(), b.size()));
    EXPECT_EQ(m.model.arena_bytes, 1851424u);
    EXPECT_EQ(nrx::model_arena_bytes(), 1851424u);
    EXPECT_EQ(m.model.gru[0].input_size, 129u);
    EXPECT_EQ(m.model.gru[3].input_size, 128u);
    EXPECT_EQ(m.model.out.rows, 129u);
    // Tensors are packed in table order, each padded to 8 floats: out.W follows gru4.b_hh.
    EXPECT_EQ(m.model.out.W - m.model.gru[3].b_hh, 384);
    for (const float* p : {m.model.gru[0].W_hh, m.model.fc[1].W, m.model.out.b})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
}

TEST(EngineModel, HalfWideningIsExact) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint16_t half;
        float value;
    } cases[] = {{0x0000, 0.0f},           {0x8000, -0.0f},        {0x0001, std::ldexp(1.0f, -24)},
                 {0x03FF, 1023 * std::ldexp(1.0f, -24)},         {0x0400, std::ldexp(1.0f, -14)},
                 {0x3C00, 1.0f},           {0xC000, -2.0f},        {0x7BFF, 65504.0f},
                 {0x3555, 0.33325195f},    {0x7C00, inf},          {0xFC00, -inf}};
    for (const Case& c : cases) {
        const float f = nrx::half_to_float(c.half);
        EXPECT_EQ(f, c.value) << std::hex << c.half;
        EXPECT_EQ(std::signbit(f), std::signbit(c.value)) << std::hex << c.half;
    }
    uint32_t bits;
    const float nan = nrx::half_to_float(0x7E01);
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_EQ(bits, 0x7F800000u | (0x201u << 13));
}

TEST(EngineModel, Float16AndFloat32BlobsWithEqualValuesBehaveTheSame) {
    const std::vector<uint8_t> f32 = tone_tracking_weights(nrx::kDtypeF32).bytes();
    const std::vector<uint8_t> f16 = tone_tracking_weights(nrx::kDtypeF16).bytes();
    LoadedModel a, b;
    ASSERT_TRUE(nrx::model_load(a.model, f32.data(), f32.size()));
    ASSERT_TRUE(nrx::model_load(b.model, f16.data(), f16.size()));
    ASSERT_EQ(std::memcmp(a.model.arena, b.model.arena, a.model.arena_bytes), 0);

    std::vector<float> out32 = stereo_noise(6000), out16 = out32;
    Engine e32 = make_engine(f32, 20.0f), e16 = make_engine(f16, 20.0f);
    process_in_blocks(e32.get(), out32, 480);
    process_in_blocks(e16.get(), out16, 480);
    EXPECT_EQ(out32, out16);
}

TEST(EngineModel, ZeroWeightsGiveSigmoidOfTheOutputBiases) {
    WeightsBlobWriter w;
    for (uint32_t k = 0; k < nrx::kBins; ++k) w.at(nrx::kOutB, k) = (static_cast<float>(k) - 64.0f) / 8.0f;
    const std::vector<uint8_t> blob = w.bytes();
    LoadedModel m;
    ASSERT_TRUE(nrx::model_load(m.model, blob.data(), blob.size()));
    nrx::RecurrentStates states = {};
    nrx::NetworkScratch scratch;
    const std::vector<float> noise = stereo_noise(129, 1000.0f);
    float mask1[nrx::kPaddedBins], mask2[nrx::kPaddedBins];
    for (int hop = 0; hop < 3; ++hop)
        nrx::network_forward(m.model, nrx::kernels_for_this_cpu(), noise.data(), noise.data() + 129, states, scratch,
                             mask1, mask2);
    float expected[nrx::kBins];
    for (uint32_t k = 0; k < nrx::kBins; ++k) expected[k] = (static_cast<float>(k) - 64.0f) / 8.0f;
    nrx::kernels_for_this_cpu().sigmoid(expected, nrx::kBins);
    for (uint32_t k = 0; k < nrx::kBins; ++k) {
        ASSERT_EQ(mask1[k], expected[k]) << k;
        ASSERT_EQ(mask2[k], expected[k]) << k;
    }
    EXPECT_EQ(mask1[64], 0.5f);
    for (const auto& layer : states)
        for (const auto& stream : layer)
            for (float v : stream) ASSERT_EQ(v, 0.0f);
}

// The GRU update with the update gate shut (z = 0) and no hidden contribution leaves h = n,
// the clipped tanh of the candidate's input projection.
std::vector<float> candidate_of(const nrx::Kernels& k, const std::vector<float>& a) {
    std::vector<float> gi(384, 0.0f), gh(384, 0.0f), h(128, 0.5f), out;
    for (size_t i = 0; i < a.size(); i += 128) {
        for (size_t j = 0; j < 128; ++j) {
            gi[128 + j] = -1e30f;
            gi[256 + j] = i + j < a.size() ? a[i + j] : 0.0f;
        }
        k.gru_update(gi.data(), gh.data(), h.data());
        out.insert(out.end(), h.begin(), h.begin() + std::min<size_t>(128, a.size() - i));
    }
    return out;
}

// Vector sigmoid and tanh against double precision, to a few units in the last place, and
// their saturation and NaN behaviour.
TEST(EngineModel, ActivationsAreAccurateOnEveryKernel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x;
    for (float v = -30.0f; v <= 30.0f; v += 0.00731f) x.push_back(v);
    for (float v : {0.0f, -0.0f, 1e-7f, -1e-7f, 0.624f, 0.626f, 20.0f, -20.0f, 86.0f, -86.0f, 88.0f, -88.0f,
                    200.0f, -200.0f, 1e30f, -1e30f})
        x.push_back(v);
    for (const nrx::Kernels* k : kernel_tables_on_this_cpu()) {
        SCOPED_TRACE(k->name);
        std::vector<float> s = x;
        k->sigmoid(s.data(), static_cast<uint32_t>(s.size()));
        const std::vector<float> t = candidate_of(*k, x);
        for (size_t i = 0; i < x.size(); ++i) {
            const double expected_s = 1.0 / (1.0 + std::exp(-double(x[i])));
            ASSERT_NEAR(s[i], expected_s, 4e-7 * expected_s + 1e-37) << x[i];
            const double expected_t = x[i] > 20.0f ? 1.0 : x[i] < -20.0f ? -1.0 : std::tanh(double(x[i]));
            ASSERT_NEAR(t[i], expected_t, 4e-7 * std::fabs(expected_t)) << x[i];
        }
        float special[3] = {0.0f, nan, -nan};
        k->sigmoid(special, 3);
        EXPECT_EQ(special[0], 0.5f);
        EXPECT_TRUE(std::isnan(special[1]) && std::isnan(special[2]));
        EXPECT_EQ(candidate_of(*k, {nan})[0], -1.0f);
    }
}

// Each kernel against a double-precision reference on the network's shapes; two streams give
// bit for bit what one stream gives.
TEST(EngineModel, GemvKernelsMatchTheReferenceOnTheNetworkShapes) {
    const std::vector<const nrx::Kernels*> kernels = kernel_tables_on_this_cpu();
    struct Shape {
        uint32_t rows, columns;
    } shapes[] = {{384, 129}, {384, 128}, {128, 128}, {129, 128}, {5, 3}};
    for (const nrx::Kernels* k : kernels) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << k->name << " " << s.rows << "x" << s.columns);
            const std::vector<float> W = stereo_noise(s.rows * s.columns / 2 + 1, 0.2f, s.rows);
            const std::vector<float> x = stereo_noise(s.columns, 3.0f, 77);
            const std::vector<float> bias = stereo_noise(s.rows, 1.0f, 5);
            const float* x1 = x.data();
            const float* x2 = x.data() + s.columns;
            std::vector<float> y1(s.rows), y2(s.rows), single(s.rows);
            k->gemv(W.data(), s.rows, s.columns, x1, x2, bias.data(), y1.data(), y2.data());
            k->gemv(W.data(), s.rows, s.columns, x2, nullptr, bias.data(), single.data(), nullptr);
            EXPECT_EQ(single, y2);
            for (uint32_t r = 0; r < s.rows; ++r) {
                double dot = 0, magnitude = 0;
                for (uint32_t c = 0; c < s.columns; ++c) {
                    dot += double(W[r * s.columns + c]) * x1[c];
                    magnitude += std::fabs(double(W[r * s.columns + c]) * x1[c]);
                }
                ASSERT_NEAR(y1[r], dot + bias[r], 4e-7 * (magnitude + std::fabs(bias[r]))) << r;
            }
        }
    }
}

// Where a weight lies decides where its half sits in the copy; a bias never stops the copy.
TEST(EngineModel, HalfCopyOnlyWhenEveryMatrixWeightIsExactlyAHalf) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        bool copied;
    } cases[] = {{1.0f, true},       {-0.0f, true},          {65504.0f, true},   {-inf, true},
                 {std::ldexp(1.0f, -24), true},               {3 * std::ldexp(1.0f, -24), true},
                 {1.0f + std::ldexp(1.0f, -10), true},        {std::ldexp(1.0f, -14), true},
                 {65520.0f, false},  {0.1f, false},          {1.0f + std::ldexp(1.0f, -11), false},
                 {std::ldexp(1.0f, -25), false},              {1e-40f, false},
                 {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        for (bool rest_column : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.value << (rest_column ? " in column 128 of gru1.W_ih" : " in out.W"));
            WeightsBlobWriter w;
            w.at(nrx::kOutB, 3) = 0.1f;
            if (rest_column) {
                w.at(nrx::kGru1Wih, 5, 128) = c.value;
            } else {
                w.at(nrx::kOutW, 7, 100) = c.value;
            }
            const std::vector<uint8_t> blob = w.bytes();
            LoadedModel m;
            ASSERT_TRUE(nrx::model_load(m.model, blob.data(), blob.size()));
            ASSERT_EQ(nrx::model_add_half_copy(m.model), c.copied);
            if (!c.copied) {
                EXPECT_EQ(m.model.half.copy, nullptr);
                EXPECT_EQ(m.model.half.out, nullptr);
                continue;
            }
            // Vector columns row by row, then column 128 as a column of its own.
            const uint16_t half = rest_column ? m.model.half.gru_ih[0][384 * 128 + 5] : m.model.half.out[7 * 128 + 100];
            const float widened = nrx::half_to_float(half);
            EXPECT_EQ(std::memcmp(&widened, &c.value, sizeof widened), 0);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(m.model.half.gru_hh[2]) % 64, 0u);
        }
    }
}

// W laid out as GemvHalfFn reads it.
std::vector<uint16_t> half_layout(const std::vector<float>& W, uint32_t rows, uint32_t columns) {
    const uint32_t vector_part = nrx::vector_columns(columns);
    std::vector<uint16_t> out(size_t{rows} * columns);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const size_t at = c < vector_part ? size_t{r} * vector_part + c : size_t{rows} * vector_part + size_t{c - vector_part} * rows + r;
            out[at] = nrx_tools::float_to_half(W[size_t{r} * columns + c]);
        }
    }
    return out;
}

std::vector<float> rounded_to_halves(std::vector<float> v) {
    for (float& x : v) x = nrx::half_to_float(nrx_tools::float_to_half(x));
    return v;
}

// Every tensor filled with noise of amplitude 0.1, tensor i from seed first_seed + i.
WeightsBlobWriter noise_weights(uint32_t dtype, uint32_t first_seed) {
    WeightsBlobWriter weights(dtype);
    for (uint32_t i = 0; i < nrx::kTensorCount; ++i) {
        std::vector<float>& t = weights.tensor(i);
        const size_t n = t.size();
        t = stereo_noise(n / 2 + 1, 0.1f, first_seed + i);
        t.resize(n);
    }
    return weights;
}

// Reading halves gives bit for bit what reading the arena gives, product by product and over
// whole network steps with one and two streams.
TEST(EngineModel, HalfCopyGivesExactlyTheArenaResult) {
    struct Shape {
        uint32_t rows, columns;
    } shapes[] = {{384, 129}, {384, 128}, {129, 128}, {5, 3}, {21, 37}};
    const std::vector<uint8_t> blob = noise_weights(nrx::kDtypeF16, 40).bytes();
    LoadedModel m;
    ASSERT_TRUE(nrx::model_load(m.model, blob.data(), blob.size()));
    ASSERT_TRUE(nrx::model_add_half_copy(m.model));
    nrx::Model arena_only = m.model;
    arena_only.half = nrx::HalfWeights{};

    for (const nrx::Kernels* k : kernel_tables_on_this_cpu()) {
        if (!k->gemv_half) continue;
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << k->name << " " << s.rows << "x" << s.columns);
            const std::vector<float> W = rounded_to_halves(stereo_noise(s.rows * s.columns / 2 + 1, 0.2f, s.rows));
            const std::vector<uint16_t> H = half_layout(W, s.rows, s.columns);
            const std::vector<float> x = stereo_noise(s.columns, 3.0f, 78);
            const std::vector<float> bias = stereo_noise(s.rows, 1.0f, 6);
            const float* x2 = x.data() + s.columns;
            std::vector<float> a1(s.rows), a2(s.rows), b1(s.rows), b2(s.rows), single(s.rows);
            k->gemv(W.data(), s.rows, s.columns, x.data(), x2, bias.data(), a1.data(), a2.data());
            k->gemv_half(H.data(), s.rows, s.columns, x.data(), x2, bias.data(), b1.data(), b2.data());
            k->gemv_half(H.data(), s.rows, s.columns, x.data(), nullptr, bias.data(), single.data(), nullptr);
            EXPECT_EQ(a1, b1);
            EXPECT_EQ(a2, b2);
            EXPECT_EQ(a1, single);
        }
        for (bool two : {false, true}) {
            SCOPED_TRACE(testing::Message() << k->name << (two ? ", two streams" : ", one stream"));
            nrx::RecurrentStates from_arena = {}, from_copy = {};
            nrx::NetworkScratch scratch;
            float mask_a[2][nrx::kPaddedBins] = {}, mask_c[2][nrx::kPaddedBins] = {};  // padding compared too
            for (int hop = 0; hop < 4; ++hop) {
                const std::vector<float> power = stereo_noise(129, 50.0f, 900 + hop);
                const float* in2 = two ? power.data() + 129 : nullptr;
                nrx::network_forward(arena_only, *k, power.data(), in2, from_arena, scratch, mask_a[0], two ? mask_a[1] : nullptr);
                nrx::network_forward(m.model, *k, power.data(), in2, from_copy, scratch, mask_c[0], two ? mask_c[1] : nullptr);
                ASSERT_EQ(std::memcmp(mask_a, mask_c, (two ? 2 : 1) * sizeof mask_a[0]), 0) << hop;
                ASSERT_EQ(std::memcmp(from_arena, from_copy, sizeof from_arena), 0) << hop;
            }
        }
    }
}

// nrx_create makes the copy when the table it chose reads halves and the weights allow it.
TEST(EngineModel, EngineKeepsAHalfCopyOnlyOfWeightsThatAreAllHalves) {
    WeightsBlobWriter not_halves = tone_tracking_weights();
    not_halves.at(nrx::kFc2W, 1, 2) = 0.1f;
    const Engine halves = make_engine(tone_tracking_weights(nrx::kDtypeF16).bytes());
    const Engine floats = make_engine(not_halves.bytes());
    const bool reads_halves = nrx::kernels_for_this_cpu().gemv_half != nullptr;
    EXPECT_EQ(halves->model.half.copy != nullptr, reads_halves);
    EXPECT_EQ(floats->model.half.copy, nullptr);
    EXPECT_EQ(halves->model.arena_bytes, 1851424u);
}

// What the network read, by the engine's own record, after a few hops: the half copy for a
// float16 blob and for float32 weights that are all halves, the arena for other float32 weights,
// and the arena on a table that cannot widen halves even where the engine holds a copy. The
// output cannot tell: it is the same bit for bit either way. Each engine first runs on the table
// chosen at create, so the record must be of the last step alone, not of every step so far.
TEST(EngineModel, TheNetworkReadsTheHalfCopyWhereItHasOne) {
    const struct {
        const char* name;
        std::vector<uint8_t> blob;
        bool all_halves;
    } blobs[] = {{"float16", tone_tracking_weights(nrx::kDtypeF16).bytes(), true},
                 {"float32, all halves", tone_tracking_weights().bytes(), true},
                 {"float32, random", noise_weights(nrx::kDtypeF32, 60).bytes(), false}};
    const bool engine_reads_halves = nrx::kernels_for_this_cpu().gemv_half != nullptr;
    for (const auto& b : blobs) {
        for (const nrx::Kernels* k : kernel_tables_on_this_cpu()) {
            for (uint32_t link : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << b.name << ", " << k->name << ", link " << link);
                const Engine e = make_engine(b.blob);
                ASSERT_EQ(nrx_set_stereo_link(e.get(), link), NRX_OK);
                std::vector<float> audio = stereo_noise(1024);
                process_in_blocks(e.get(), audio, 256);
                e->kernels = k;  // the copy was made for the table chosen at create
                process_in_blocks(e.get(), audio, 256);
                const bool halves = b.all_halves && engine_reads_halves && k->gemv_half;
                EXPECT_EQ(e->network_scratch.weights_read, halves ? nrx::kWeightsReadHalfCopy : nrx::kWeightsReadArena);
            }
        }
    }
}

}  // namespace
