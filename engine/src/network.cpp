/*
 * Runs the mask network for one hop in this order: GRU layers 1 and 2, three dense ReLU layers,
 * GRU layers 3 and 4, then the output product and sigmoid. Every matrix product goes through
 * product, which reads either the half copy or the arena and sets the matching bit in
 * scratch.weights_read. When a second stream is given, both streams pass through the same kernel
 * call for each layer.
 */
#include "network.h"

namespace nrx {
namespace {

void relu(float* v, uint32_t n) {
    // A comparison with NaN is false, so a NaN value is kept rather than zeroed.
    for (uint32_t i = 0; i < n; ++i) v[i] = v[i] < 0.0f ? 0.0f : v[i];  // NaN passes
}

// y = W x + b for one or two streams, from the half copy where the model has one and the
// kernels read it (the same result, half the bytes), else from the arena; marks which it read.
void product(const Kernels& k, const float* W, const uint16_t* half, uint32_t rows, uint32_t columns,
             const float* x1, const float* x2, const float* b, float* y1, float* y2, uint32_t& weights_read) {
    // The half copy is used only when both the model has one for this matrix and the kernel table
    // provides gemv_half.
    if (half && k.gemv_half) {
        k.gemv_half(half, rows, columns, x1, x2, b, y1, y2);
        weights_read |= kWeightsReadHalfCopy;
    } else {
        k.gemv(W, rows, columns, x1, x2, b, y1, y2);
        weights_read |= kWeightsReadArena;
    }
}

// Dense layer on one or two streams, ReLU after.
void dense_relu(const Kernels& k, const DenseLayer& layer, const uint16_t* half, const float* x1, const float* x2,
                float* y1, float* y2, uint32_t& weights_read) {
    product(k, layer.W, half, layer.rows, layer.columns, x1, x2, layer.b, y1, y2, weights_read);
    relu(y1, layer.rows);
    // y2 is filled only when a second input was given, so it is rectified only then.
    if (x2) relu(y2, layer.rows);
}

}  // namespace

void gru_step(const Kernels& k, const GruLayer& layer, const float* x1, const float* x2, float* h1,
              float* h2, NetworkScratch& scratch, const uint16_t* half_ih, const uint16_t* half_hh) {
    const bool two = x2 != nullptr;
    product(k, layer.W_ih, half_ih, kGruRows, layer.input_size, x1, x2, layer.b_ih, scratch.gi[0], scratch.gi[1],
            scratch.weights_read);
    product(k, layer.W_hh, half_hh, kGruRows, kStateSize, h1, two ? h2 : nullptr, layer.b_hh, scratch.gh[0],
            scratch.gh[1], scratch.weights_read);
    // Both products run before either update, so the hidden product reads h as it was before this
    // step, and gru_update then overwrites h in place.
    k.gru_update(scratch.gi[0], scratch.gh[0], h1);
    if (two) k.gru_update(scratch.gi[1], scratch.gh[1], h2);
}

void network_forward(const Model& model, const Kernels& k, const float* in1, const float* in2,
                     RecurrentStates& states, NetworkScratch& scratch, float* mask1, float* mask2) {
    const bool two = in2 != nullptr;
    // With one stream, the stream-1 state pointers become null, which tells each kernel to skip
    // the second stream.
    auto h = [&](int layer, int stream) { return two || stream == 0 ? states[layer][stream] : nullptr; };
    float* d1[2] = {scratch.dense[0][0], scratch.dense[0][1]};
    float* d2[2] = {scratch.dense[1][0], scratch.dense[1][1]};
    const HalfWeights& half = model.half;
    uint32_t& weights_read = scratch.weights_read;
    // Cleared at the start of each step, so the bits describe only this step's products.
    weights_read = 0;

    auto gru = [&](int l, const float* x1, const float* x2, float* h1, float* h2) {
        gru_step(k, model.gru[l], x1, x2, h1, h2, scratch, half.gru_ih[l], half.gru_hh[l]);
    };

    gru(0, in1, in2, h(0, 0), h(0, 1));
    gru(1, h(0, 0), h(0, 1), h(1, 0), h(1, 1));
    // d1 holds stream 0's two buffers and d2 holds stream 1's. The three layers go buffer 0 to 1
    // to 0, so no layer reads the buffer it writes.
    dense_relu(k, model.fc[0], half.fc[0], h(1, 0), h(1, 1), d1[0], d2[0], weights_read);
    dense_relu(k, model.fc[1], half.fc[1], d1[0], two ? d2[0] : nullptr, d1[1], d2[1], weights_read);
    dense_relu(k, model.fc[2], half.fc[2], d1[1], two ? d2[1] : nullptr, d1[0], d2[0], weights_read);
    // GRU layer 3 reads the third dense output, which is back in ping-pong buffer 0.
    gru(2, d1[0], two ? d2[0] : nullptr, h(2, 0), h(2, 1));
    gru(3, h(2, 0), h(2, 1), h(3, 0), h(3, 1));

    // The output layer has 129 rows, one per bin, so each mask needs 129 floats.
    product(k, model.out.W, half.out, model.out.rows, model.out.columns, h(3, 0), h(3, 1), model.out.b, mask1,
            two ? mask2 : nullptr, weights_read);
    k.sigmoid(mask1, model.out.rows);
    if (two) k.sigmoid(mask2, model.out.rows);
}

}  // namespace nrx
