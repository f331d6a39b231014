#include "network.h"

namespace nrx {
namespace {

void relu(float* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) v[i] = v[i] < 0.0f ? 0.0f : v[i];  // NaN passes
}

// Dense layer on one or two streams, ReLU after.
void dense_relu(const Kernels& k, const DenseLayer& layer, const float* x1, const float* x2, float* y1,
                float* y2) {
    k.gemv(layer.W, layer.rows, layer.columns, x1, x2, layer.b, y1, y2);
    relu(y1, layer.rows);
    if (x2) relu(y2, layer.rows);
}

}  // namespace

void gru_step(const Kernels& k, const GruLayer& layer, const float* x1, const float* x2, float* h1,
              float* h2, NetworkScratch& scratch) {
    const bool two = x2 != nullptr;
    k.gemv(layer.W_ih, kGruRows, layer.input_size, x1, x2, layer.b_ih, scratch.gi[0], scratch.gi[1]);
    k.gemv(layer.W_hh, kGruRows, kStateSize, h1, two ? h2 : nullptr, layer.b_hh, scratch.gh[0],
           scratch.gh[1]);
    k.gru_update(scratch.gi[0], scratch.gh[0], h1);
    if (two) k.gru_update(scratch.gi[1], scratch.gh[1], h2);
}

void network_forward(const Model& model, const Kernels& k, const float* in1, const float* in2,
                     RecurrentStates& states, NetworkScratch& scratch, float* mask1, float* mask2) {
    const bool two = in2 != nullptr;
    auto h = [&](int layer, int stream) { return two || stream == 0 ? states[layer][stream] : nullptr; };
    float* d1[2] = {scratch.dense[0][0], scratch.dense[0][1]};
    float* d2[2] = {scratch.dense[1][0], scratch.dense[1][1]};

    gru_step(k, model.gru[0], in1, in2, h(0, 0), h(0, 1), scratch);
    gru_step(k, model.gru[1], h(0, 0), h(0, 1), h(1, 0), h(1, 1), scratch);
    dense_relu(k, model.fc[0], h(1, 0), h(1, 1), d1[0], d2[0]);
    dense_relu(k, model.fc[1], d1[0], two ? d2[0] : nullptr, d1[1], d2[1]);
    dense_relu(k, model.fc[2], d1[1], two ? d2[1] : nullptr, d1[0], d2[0]);
    gru_step(k, model.gru[2], d1[0], two ? d2[0] : nullptr, h(2, 0), h(2, 1), scratch);
    gru_step(k, model.gru[3], h(2, 0), h(2, 1), h(3, 0), h(3, 1), scratch);

    k.gemv(model.out.W, model.out.rows, model.out.columns, h(3, 0), h(3, 1), model.out.b, mask1,
           two ? mask2 : nullptr);
    k.sigmoid(mask1, model.out.rows);
    if (two) k.sigmoid(mask2, model.out.rows);
}

}  // namespace nrx
