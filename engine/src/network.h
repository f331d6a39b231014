// The mask network: four GRU layers, three dense ReLU layers and a dense sigmoid output, run
// once per hop on one stream or on two streams that share every weight read.
#pragma once

#include <cstdint>

#include "kernels.h"
#include "model.h"

namespace nrx {

constexpr int kGruRows = 384;   // reset, update and candidate blocks of 128
constexpr int kStateSize = 128;
constexpr int kPaddedBins = 136;  // 129 bins rounded up to whole vectors

// Per-layer, per-stream recurrent states; stream 1 first within each layer.
using RecurrentStates = float[4][2][kStateSize];

// Bits of NetworkScratch::weights_read.
constexpr uint32_t kWeightsReadArena = 1;     // a product read the float32 arena
constexpr uint32_t kWeightsReadHalfCopy = 2;  // a product read the half copy

// Working vectors: the input and hidden projections of both streams and the dense outputs.
struct NetworkScratch {
    alignas(32) float gi[2][kGruRows];
    alignas(32) float gh[2][kGruRows];
    alignas(32) float dense[2][2][kPaddedBins];  // [stream][ping-pong]
    // Which weights the last network step's products read, each product marking what it read:
    // the engine's own account, since both copies give the same output bit for bit.
    uint32_t weights_read;
};

// One GRU update of h1 (and h2 when given) in place, from the states before the update; the
// matrices are read from their half copies when given (null: none) and the kernels read halves.
// Adds what its products read to scratch.weights_read.
void gru_step(const Kernels& k, const GruLayer& layer, const float* x1, const float* x2, float* h1,
              float* h2, NetworkScratch& scratch, const uint16_t* half_ih, const uint16_t* half_hh);

// One network step: in1 -> mask1 and, when in2 is given, in2 -> mask2 (mask2 must be given too).
// Reads the model's half copy where it has one and the kernels can; scratch.weights_read then
// tells which weights the step read.
void network_forward(const Model& model, const Kernels& k, const float* in1, const float* in2,
                     RecurrentStates& states, NetworkScratch& scratch, float* mask1, float* mask2);

}  // namespace nrx
