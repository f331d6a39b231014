/*
 * Parses the weights blob described in model_format.h. It first checks the header against the
 * compiled sizes, then checks every directory entry's name, shape and byte range. Only then does
 * it copy or widen each tensor into one zeroed, 64-byte aligned float arena, each tensor starting
 * on a multiple of 8 floats. bind_layers points the GRU, dense and output records at their slices.
 * The Model owns the arena until model_free, and the layers only borrow it.
 */
#include "model.h"

#include <cstring>
#include <new>

#include "model_format.h"

namespace nrx {
namespace {

// A cache line. The padding to 8 floats alone would keep only 32-byte starts; what puts every
// tensor of the fixed table on a cache line is its shapes: each tensor before the last holds a
// whole number of lines (below), so whole-line vector loads never split.
constexpr std::align_val_t kArenaAlignment{64};

constexpr bool tensors_before_the_last_fill_whole_lines() {
    for (uint32_t i = 0; i + 1 < kTensorCount; ++i) {
        if (tensor_elements(model_tensor_table[i]) * sizeof(float) % 64 != 0) return false;
    }
    return true;
}
static_assert(tensors_before_the_last_fill_whole_lines(), "a tensor of the table would start off a cache line");

uint32_t read_u32(const unsigned char* p) {
    // Builds the value little-endian whatever the host byte order. For example, bytes 01 02 00 00
    // give 0x201 = 513.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t read_u64(const unsigned char* p) {
    return uint64_t{read_u32(p)} | uint64_t{read_u32(p + 4)} << 32;
}

// For example, 129 rounds up to 136 and 384 stays 384.
constexpr uint64_t round_up_8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// The name must be NUL-terminated within its 32 bytes; what follows the NUL is ignored.
bool name_matches(const unsigned char* field, const char* expected) {
    // The search is bounded by the 32-byte field, so a name with no NUL fails without reading past
    // it.
    const void* nul = std::memchr(field, 0, kNameBytes);
    if (!nul) return false;
    size_t length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - field);
    return length == std::strlen(expected) && std::memcmp(field, expected, length) == 0;
}

bool header_valid(const unsigned char* b) {
    // Every geometry field must equal its compiled constant, so a blob cannot describe other
    // shapes. The dtype must be 0 or 1, and the reserved word must be zero.
    return read_u32(b + kHdrMagic) == kBlobMagic && read_u32(b + kHdrVersion) == kBlobVersion &&
           read_u32(b + kHdrFftSize) == kFftSize && read_u32(b + kHdrHop) == kHop &&
           read_u32(b + kHdrBins) == kBins && read_u32(b + kHdrHidden) == kHidden &&
           read_u32(b + kHdrReserved) == 0 && read_u32(b + kHdrSampleRate) == kSampleRate &&
           read_u32(b + kHdrDtype) <= kDtypeF16 && read_u32(b + kHdrTensorCount) == kTensorCount;
}

// Relies on the table order: each GRU layer has four consecutive tensors (W_ih, W_hh, b_ih, b_hh),
// and each dense layer has W then b. input_size is W_ih's column count, 129 for layer 1.
void bind_layers(Model& m, float* const tensor[kTensorCount]) {
    const uint32_t gru_first[4] = {kGru1Wih, kGru2Wih, kGru3Wih, kGru4Wih};
    for (int l = 0; l < 4; ++l) {
        uint32_t t = gru_first[l];
        m.gru[l] = {tensor[t], tensor[t + 1], tensor[t + 2], tensor[t + 3],
                    model_tensor_table[t].columns};
    }
    const uint32_t fc_first[3] = {kFc1W, kFc2W, kFc3W};
    for (int l = 0; l < 3; ++l) {
        uint32_t t = fc_first[l];
        m.fc[l] = {tensor[t], tensor[t + 1], model_tensor_table[t].rows, model_tensor_table[t].columns};
    }
    m.out = {tensor[kOutW], tensor[kOutB], model_tensor_table[kOutW].rows,
             model_tensor_table[kOutW].columns};
}

}  // namespace

float half_to_float(uint16_t half) {
    uint32_t sign = uint32_t{half & 0x8000u} << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: mantissa x 2^-24, normalised into a single-precision normal.
            int e = -1;
            // For mantissa 1 (2^-24), the loop shifts ten times until bit 10 is set, leaving e =
            // 9. That gives exponent 127 - 15 - 9 = 103, and 2^(103-127) is 2^-24.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
        }
    } else if (exponent == 31) {
        // Infinity keeps a zero mantissa, and a NaN's payload moves up into the single-precision
        // mantissa, so it stays a NaN.
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        // Rebiases the exponent by 127 - 15 = 112. For example, 0x3C00 has exponent 15, giving
        // 127, which is 1.0f.
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint64_t model_arena_bytes() {
    uint64_t floats = 0;
    // Uses the same per-tensor padding that model_load applies, so it equals a loaded model's
    // arena_bytes.
    for (const TensorShape& t : model_tensor_table) floats += round_up_8(tensor_elements(t));
    return floats * sizeof(float);
}

bool model_load(Model& model, const void* blob, size_t bytes) {
    // Cleared first, so every false return below leaves an empty record with nothing allocated.
    model = Model{};
    if (!blob || bytes < kHeaderBytes) return false;
    const auto* b = static_cast<const unsigned char*>(blob);
    if (!header_valid(b)) return false;
    // The whole directory (1480 bytes) must be present before any entry is read.
    if (bytes < kDirectoryEnd) return false;

    const uint32_t dtype = read_u32(b + kHdrDtype);
    const uint64_t element_bytes = dtype == kDtypeF16 ? 2 : 4;
    uint64_t data_offset[kTensorCount];
    uint64_t element_count[kTensorCount];
    uint64_t arena_floats = 0;
    for (uint32_t i = 0; i < kTensorCount; ++i) {
        const TensorShape& shape = model_tensor_table[i];
        const unsigned char* e = b + kHeaderBytes + kEntryBytes * i;
        // The count comes from the compiled table, not the blob, so the arena size never depends
        // on blob-supplied dimensions; those are only compared against it.
        const uint64_t count = tensor_elements(shape);
        const uint64_t offset = read_u64(e + kEntOffset);
        const uint64_t length = read_u64(e + kEntLength);
        // offset <= bytes first, so bytes - offset cannot wrap and offset + length is never formed.
        if (!name_matches(e + kEntName, shape.name) ||
            read_u32(e + kEntNdim) != (shape.columns ? 2u : 1u) || read_u32(e + kEntDim0) != shape.rows ||
            read_u32(e + kEntDim1) != shape.columns || length != count * element_bytes ||
            offset < kDirectoryEnd || offset > bytes || length > bytes - offset) {
            return false;
        }
        data_offset[i] = offset;
        element_count[i] = count;
        arena_floats += round_up_8(count);
    }

    const uint64_t arena_bytes = arena_floats * sizeof(float);
    auto* arena = static_cast<float*>(
        ::operator new(static_cast<size_t>(arena_bytes), kArenaAlignment, std::nothrow));
    if (!arena) return false;
    // Zeroes the padding floats between tensors, which the copy loop never writes.
    std::memset(arena, 0, static_cast<size_t>(arena_bytes));

    float* tensor[kTensorCount];
    float* next = arena;
    for (uint32_t i = 0; i < kTensorCount; ++i) {
        tensor[i] = next;
        const unsigned char* src = b + data_offset[i];
        if (dtype == kDtypeF32) {
            // memcpy takes float32 data in host byte order, while halves below are assembled
            // little-endian byte by byte.
            std::memcpy(next, src, static_cast<size_t>(element_count[i] * 4));
        } else {
            for (uint64_t k = 0; k < element_count[i]; ++k) {
                next[k] = half_to_float(static_cast<uint16_t>(src[2 * k] | src[2 * k + 1] << 8));
            }
        }
        // Advances by the padded count, so the next tensor starts at a multiple of 8 floats, as
        // model_arena_bytes assumes.
        next += round_up_8(element_count[i]);
    }
    model.arena = arena;
    model.arena_bytes = arena_bytes;
    bind_layers(model, tensor);
    return true;
}

void model_free(Model& model) {
    model_free_half_copy(model);
    // Aligned delete must be given the same alignment the arena was allocated with.
    if (model.arena) ::operator delete(model.arena, kArenaAlignment);
    model = Model{};
}

}  // namespace nrx
