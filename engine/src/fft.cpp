#include "fft.h"

#include <emmintrin.h>

#include <cmath>

namespace nrx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Offset of span m's twiddles (m/2 of them) in the per-stage tables: spans 8, 16, ..., 256.
constexpr int stage_offset(int span) { return span / 2 - 4; }

// (br + j bi)(wc + j ws), lane by lane.
inline void complex_mul(__m128 br, __m128 bi, __m128 wc, __m128 ws, __m128& tr, __m128& ti) {
    tr = _mm_sub_ps(_mm_mul_ps(br, wc), _mm_mul_ps(bi, ws));
    ti = _mm_add_ps(_mm_mul_ps(br, ws), _mm_mul_ps(bi, wc));
}

// Spans 2 and 4 on each group of four consecutive points, inside one register.
void first_two_stages(const FftTables& t, float* re, float* im) {
    const __m128 c0 = _mm_set1_ps(t.cos_table[0]), s0 = _mm_set1_ps(t.sin_table[0]);
    // Span 4 twiddles for positions 0, 1, 0, 1 of each half.
    const __m128 c4 = _mm_setr_ps(t.cos_table[0], t.cos_table[64], t.cos_table[0], t.cos_table[64]);
    const __m128 s4 = _mm_setr_ps(t.sin_table[0], t.sin_table[64], t.sin_table[0], t.sin_table[64]);
    const __m128 sign2 = _mm_setr_ps(1.f, -1.f, 1.f, -1.f);
    const __m128 sign4 = _mm_setr_ps(1.f, 1.f, -1.f, -1.f);
    for (int g = 0; g < kFftPoints; g += 4) {
        __m128 xr = _mm_load_ps(re + g), xi = _mm_load_ps(im + g);
        // Span 2: (x0, x1) -> (x0 + w x1, x0 - w x1), w = twiddle 0.
        __m128 ar = _mm_shuffle_ps(xr, xr, _MM_SHUFFLE(2, 2, 0, 0));
        __m128 ai = _mm_shuffle_ps(xi, xi, _MM_SHUFFLE(2, 2, 0, 0));
        __m128 br = _mm_shuffle_ps(xr, xr, _MM_SHUFFLE(3, 3, 1, 1));
        __m128 bi = _mm_shuffle_ps(xi, xi, _MM_SHUFFLE(3, 3, 1, 1));
        __m128 tr, ti;
        complex_mul(br, bi, c0, s0, tr, ti);
        xr = _mm_add_ps(ar, _mm_mul_ps(tr, sign2));
        xi = _mm_add_ps(ai, _mm_mul_ps(ti, sign2));
        // Span 4: (x0, x1, x2, x3) -> x0 + w0 x2, x1 + w1 x3, x0 - w0 x2, x1 - w1 x3.
        ar = _mm_shuffle_ps(xr, xr, _MM_SHUFFLE(1, 0, 1, 0));
        ai = _mm_shuffle_ps(xi, xi, _MM_SHUFFLE(1, 0, 1, 0));
        br = _mm_shuffle_ps(xr, xr, _MM_SHUFFLE(3, 2, 3, 2));
        bi = _mm_shuffle_ps(xi, xi, _MM_SHUFFLE(3, 2, 3, 2));
        complex_mul(br, bi, c4, s4, tr, ti);
        _mm_store_ps(re + g, _mm_add_ps(ar, _mm_mul_ps(tr, sign4)));
        _mm_store_ps(im + g, _mm_add_ps(ai, _mm_mul_ps(ti, sign4)));
    }
}

// One stage of span >= 8: four butterflies per step.
void stage(const FftTables& t, float* re, float* im, int span) {
    const int half = span / 2;
    const float* wc = t.stage_cos + stage_offset(span);
    const float* ws = t.stage_sin + stage_offset(span);
    for (int g = 0; g < kFftPoints; g += span) {
        float* ar = re + g;
        float* ai = im + g;
        float* br = ar + half;
        float* bi = ai + half;
        for (int k = 0; k < half; k += 4) {
            __m128 tr, ti;
            complex_mul(_mm_load_ps(br + k), _mm_load_ps(bi + k), _mm_load_ps(wc + k),
                        _mm_load_ps(ws + k), tr, ti);
            const __m128 xr = _mm_load_ps(ar + k), xi = _mm_load_ps(ai + k);
            _mm_store_ps(ar + k, _mm_add_ps(xr, tr));
            _mm_store_ps(ai + k, _mm_add_ps(xi, ti));
            _mm_store_ps(br + k, _mm_sub_ps(xr, tr));
            _mm_store_ps(bi + k, _mm_sub_ps(xi, ti));
        }
    }
}

}  // namespace

void fft_init(FftTables& t) {
    for (int j = 0; j < 128; ++j) {
        t.cos_table[j] = static_cast<float>(std::cos(-2.0 * kPi * j / 256.0));
        t.sin_table[j] = static_cast<float>(std::sin(-2.0 * kPi * j / 256.0));
    }
    int pairs = 0;
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
        t.bitrev[i] = static_cast<uint16_t>(r);
        if (i < r) {
            t.swap_pairs[pairs][0] = static_cast<uint8_t>(i);
            t.swap_pairs[pairs][1] = static_cast<uint8_t>(r);
            ++pairs;
        }
    }
    for (int span = 8; span <= 256; span *= 2) {
        for (int k = 0; k < span / 2; ++k) {
            t.stage_cos[stage_offset(span) + k] = t.cos_table[k * (256 / span)];
            t.stage_sin[stage_offset(span) + k] = t.sin_table[k * (256 / span)];
        }
    }
}

void fft256(const FftTables& t, float* re, float* im) {
    for (const auto& p : t.swap_pairs) {
        const float r = re[p[0]], i = im[p[0]];
        re[p[0]] = re[p[1]];
        im[p[0]] = im[p[1]];
        re[p[1]] = r;
        im[p[1]] = i;
    }
    first_two_stages(t, re, im);
    for (int span = 8; span <= kFftPoints; span *= 2) stage(t, re, im, span);
}

}  // namespace nrx
