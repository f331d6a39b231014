// The weights blob loader and the float32 weight arena that an engine state owns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nrx {

struct GruLayer {
    const float* W_ih;
    const float* W_hh;
    const float* b_ih;
    const float* b_hh;
    uint32_t input_size;  // 129 for layer 1, 128 for the others
};

struct DenseLayer {
    const float* W;
    const float* b;
    uint32_t rows;
    uint32_t columns;
};

// A half-precision copy of the weight matrices, in the layout that GemvHalfFn reads, made when
// every matrix weight is exactly a half: kernels that widen halves then read half the bytes and
// compute exactly what they compute from the arena. Null pointers when there is no copy.
struct HalfWeights {
    uint16_t* copy;
    uint64_t bytes;
    const uint16_t* gru_ih[4];
    const uint16_t* gru_hh[4];
    const uint16_t* fc[3];
    const uint16_t* out;
};

// The model record: arena, then the per-layer pointers into it, then the optional half copy.
struct Model {
    float* arena;
    uint64_t arena_bytes;
    GruLayer gru[4];
    DenseLayer fc[3];
    DenseLayer out;
    HalfWeights half;
};

// Validates the blob and loads it into a fresh 64-byte aligned arena. False leaves the record
// cleared and allocates nothing.
bool model_load(Model& model, const void* blob, size_t bytes);
// Frees the arena and the half copy and clears the record; safe on a cleared record.
void model_free(Model& model);
// Makes the half copy of a loaded model when every matrix weight is exactly representable in
// half precision (NaN excluded). False, with no copy, when one is not or the allocation fails;
// the model then runs on its arena as before.
bool model_add_half_copy(Model& model);
void model_free_half_copy(Model& model);
// Arena size for the fixed tensor table: every tensor padded to a multiple of 8 floats.
uint64_t model_arena_bytes();

// Exact IEEE 754 half to single widening.
float half_to_float(uint16_t half);

}  // namespace nrx
