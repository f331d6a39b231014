// make_weights: writes the reference weights file model_weights.bin, so the engine can run
// here without trained weights. Deterministic: the same bytes on every run.
#include <cstdio>
#include <fstream>
#include <vector>

#include "reference_weights.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: make_weights [output file, default model_weights.bin]\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : "model_weights.bin";
    const std::vector<uint8_t> blob = nrx_tools::reference_weights().bytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_weights: cannot write %s\n", path);
        return 1;
    }
    std::printf("wrote %s: %zu bytes, float32; all weights 0; output biases %+.0f for %.0f Hz..%.0f Hz "
                "(bins 1-29), %+.0f elsewhere\n",
                path, blob.size(), nrx_tools::kInsideBias, nrx_tools::kEmphasisLowHz,
                nrx_tools::kEmphasisHighHz, nrx_tools::kOutsideBias);
    return 0;
}
