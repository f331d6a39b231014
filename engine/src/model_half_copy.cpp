// The half-precision copy of the weight matrices: made at create when every matrix weight widens
// back to exactly its arena value, laid out for GemvHalfFn (vector columns row by row, then the
// remaining columns as columns), each matrix 64-byte aligned.
#include <cstring>
#include <new>

#include "kernels.h"
#include "model.h"

namespace nrx {
namespace {

constexpr std::align_val_t kCopyAlignment{64};
constexpr uint64_t kMatrixAlignHalves = 32;  // 64 bytes

// The half whose exact widening is f, if there is one; NaN never counts.
bool exact_half(float f, uint16_t& out) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u, exponent = (bits >> 23) & 0xFFu, mantissa = bits & 0x7FFFFFu;
    uint32_t half;
    if (exponent == 0xFF) {
        if (mantissa) return false;
        half = 0x7C00u;
    } else if (exponent == 0) {
        if (mantissa) return false;  // below the smallest half subnormal
        half = 0;
    } else {
        const int e = static_cast<int>(exponent) - 127;
        if (e > 15 || e < -24) return false;
        if (e >= -14) {
            half = static_cast<uint32_t>(e + 15) << 10 | mantissa >> 13;
        } else {
            half = (0x800000u | mantissa) >> (-e - 1);  // subnormal: units of 2^-24
        }
    }
    out = static_cast<uint16_t>(sign | half);
    return half_to_float(out) == f;  // also rejects the mantissa bits a half cannot hold
}

struct MatrixRef {
    const float* W;
    uint32_t rows, columns;
    const uint16_t** half;
};

// The 12 matrices of the network with where their copy's pointer goes.
int list_matrices(Model& m, MatrixRef (&list)[12]) {
    int n = 0;
    for (int l = 0; l < 4; ++l) {
        list[n++] = {m.gru[l].W_ih, 384, m.gru[l].input_size, &m.half.gru_ih[l]};
        list[n++] = {m.gru[l].W_hh, 384, 128, &m.half.gru_hh[l]};
    }
    for (int l = 0; l < 3; ++l) list[n++] = {m.fc[l].W, m.fc[l].rows, m.fc[l].columns, &m.half.fc[l]};
    list[n++] = {m.out.W, m.out.rows, m.out.columns, &m.half.out};
    return n;
}

uint64_t padded_halves(const MatrixRef& r) {
    const uint64_t n = uint64_t{r.rows} * r.columns;
    return (n + kMatrixAlignHalves - 1) / kMatrixAlignHalves * kMatrixAlignHalves;
}

// Writes one matrix in the copy's layout; false as soon as a weight is not exactly a half.
bool copy_matrix(const MatrixRef& r, uint16_t* out) {
    const uint32_t vector_part = vector_columns(r.columns);
    for (uint32_t row = 0; row < r.rows; ++row) {
        for (uint32_t c = 0; c < r.columns; ++c) {
            uint16_t h;
            if (!exact_half(r.W[static_cast<size_t>(row) * r.columns + c], h)) return false;
            const size_t at = c < vector_part ? static_cast<size_t>(row) * vector_part + c
                                              : static_cast<size_t>(r.rows) * vector_part +
                                                    static_cast<size_t>(c - vector_part) * r.rows + row;
            out[at] = h;
        }
    }
    return true;
}

}  // namespace

bool model_add_half_copy(Model& model) {
    model_free_half_copy(model);
    if (!model.arena) return false;
    MatrixRef list[12];
    const int n = list_matrices(model, list);
    uint64_t halves = 0;
    for (int i = 0; i < n; ++i) halves += padded_halves(list[i]);
    const uint64_t bytes = halves * sizeof(uint16_t);
    auto* copy = static_cast<uint16_t*>(::operator new(static_cast<size_t>(bytes), kCopyAlignment, std::nothrow));
    if (!copy) return false;
    std::memset(copy, 0, static_cast<size_t>(bytes));
    uint16_t* next = copy;
    for (int i = 0; i < n; ++i) {
        if (!copy_matrix(list[i], next)) {
            ::operator delete(copy, kCopyAlignment);
            model.half = HalfWeights{};
            return false;
        }
        *list[i].half = next;
        next += padded_halves(list[i]);
    }
    model.half.copy = copy;
    model.half.bytes = bytes;
    return true;
}

void model_free_half_copy(Model& model) {
    if (model.half.copy) ::operator delete(model.half.copy, kCopyAlignment);
    model.half = HalfWeights{};
}

}  // namespace nrx
