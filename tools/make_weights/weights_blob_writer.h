// Builds a weights blob in memory: header, the 24 directory entries, then the tensors packed
// one after another from byte 1480 in table order, as float32 or float16.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model_format.h"

namespace nrx_tools {

// Round-to-nearest-even single to half conversion (exact for values a half can hold).
inline uint16_t float_to_half(float f) {
    uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
    const uint32_t exponent = (x >> 23) & 0xFFu;
    uint32_t mantissa = x & 0x7FFFFFu;
    // Infinity keeps a zero mantissa. A NaN gets the quiet bit 0x200 plus its top payload bits, so
    // it stays a NaN.
    if (exponent == 0xFF) return sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u);
    // Rebias from the single-precision exponent bias of 127 to the half bias of 15.
    const int e = static_cast<int>(exponent) - 127 + 15;
    // A value too large for a half becomes infinity of the same sign.
    if (e >= 31) return sign | 0x7C00u;
    if (e <= 0) {
        // Magnitudes below 2^-25, half the smallest half subnormal, round to a zero of the same
        // sign.
        if (e < -10) return sign;
        mantissa |= 0x800000u;
        // Restores the implicit leading bit and shifts into subnormal position. For example, 2^-15
        // has e = 0 and shift 14, and 0x800000 >> 14 = 512, which is 512 × 2^-24 = 2^-15.
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        // Rounds to nearest, ties to even, on the bits shifted out. A carry from 0x3FF gives
        // 0x400, the smallest normal half.
        if (rest > halfway || (rest == halfway && (half & 1))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    // Normal case: the exponent goes in bits 10..14 with the top 10 of the 23 mantissa bits. A
    // rounding carry out of exponent 30 yields 0x7C00, infinity; 65520 rounds up this way.
    uint32_t half = static_cast<uint32_t>(e) << 10 | mantissa >> 13;
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;  // may carry into the exponent
    return static_cast<uint16_t>(sign | half);
}

// Holds every tensor of the model table as float values, sized and zeroed at construction. Callers
// set entries through tensor or at, and bytes then serialises them in the chosen dtype.
class WeightsBlobWriter {
public:
    explicit WeightsBlobWriter(uint32_t dtype = nrx::kDtypeF32) : dtype_(dtype) {
        for (uint32_t i = 0; i < nrx::kTensorCount; ++i)
            values_[i].assign(static_cast<size_t>(nrx::tensor_elements(nrx::model_tensor_table[i])), 0.0f);
    }

    // Row-major values of tensor `index` (see model_tensor_table), all 0 to begin with.
    std::vector<float>& tensor(uint32_t index) { return values_[index]; }
    // A tensor with zero columns is one-dimensional and indexed by row alone; no bounds are
    // checked.
    float& at(uint32_t index, uint32_t row, uint32_t column = 0) {
        const uint32_t columns = nrx::model_tensor_table[index].columns;
        return values_[index][static_cast<size_t>(row) * (columns ? columns : 1) + column];
    }

    std::vector<uint8_t> bytes() const {
        const uint64_t element_bytes = dtype_ == nrx::kDtypeF16 ? 2 : 4;
        // Blob size is everything up to the end of the directory, plus each tensor's element count
        // times 2 or 4 bytes.
        size_t total = nrx::kDirectoryEnd;
        for (const std::vector<float>& v : values_) total += v.size() * element_bytes;
        std::vector<uint8_t> blob(total);
        const uint32_t header[10] = {nrx::kBlobMagic, nrx::kBlobVersion, nrx::kFftSize, nrx::kHop,
                                     nrx::kBins,      nrx::kHidden,      dtype_,       nrx::kTensorCount,
                                     0,               nrx::kSampleRate};
        // The header words are stored in little-endian order; word 8 is written as 0.
        for (int i = 0; i < 10; ++i) put32(blob, 4 * i, header[i]);
        size_t at = nrx::kDirectoryEnd;
        for (uint32_t i = 0; i < nrx::kTensorCount; ++i) {
            const nrx::TensorShape& t = nrx::model_tensor_table[i];
            const size_t e = nrx::kHeaderBytes + nrx::kEntryBytes * i;
            // The name is copied without a terminator; the rest of the name field stays 0 because
            // the vector was zero-filled.
            std::memcpy(&blob[e + nrx::kEntName], t.name, std::strlen(t.name));
            // ndim is 2 when the table gives columns; otherwise it is 1, with a dim1 of 0.
            put32(blob, e + nrx::kEntNdim, t.columns ? 2 : 1);
            put32(blob, e + nrx::kEntDim0, t.rows);
            put32(blob, e + nrx::kEntDim1, t.columns);
            // Offsets and lengths are 64-bit. at advances as this tensor's data is packed, so the
            // next entry's offset follows directly after it.
            put64(blob, e + nrx::kEntOffset, at);
            put64(blob, e + nrx::kEntLength, values_[i].size() * element_bytes);
            for (float v : values_[i]) {
                if (dtype_ == nrx::kDtypeF16) {
                    const uint16_t h = float_to_half(v);
                    // Half values go low byte first, matching the little-endian order of put32.
                    blob[at++] = static_cast<uint8_t>(h);
                    blob[at++] = static_cast<uint8_t>(h >> 8);
                } else {
                    uint32_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    put32(blob, at, bits);
                    at += 4;
                }
            }
        }
        return blob;
    }

    // Writes in place at a fixed position, so the blob must already be sized. Both helpers store
    // the least significant byte first.
    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    uint32_t dtype_;
    std::vector<float> values_[nrx::kTensorCount];
};

}  // namespace nrx_tools
