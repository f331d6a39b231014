// engine_demo: runs a WAV file or a generated test signal through the engine (linked as the
// nrx shared library), writes the result as a WAV file and prints what the engine did.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "band_energy.h"
#include "nrx.h"
#include "test_signal.h"
#include "wav_file.h"

namespace {

using namespace engine_demo;

// Defaults used when a flag is absent; an empty input selects the generated signal.
struct Options {
    std::string weights = "model_weights.bin";
    std::string input;          // empty: generated signal
    double generate_seconds = 10.0;
    std::string output = "engine_demo_out.wav";
    float gain_db = 12.0f;
    uint32_t block = 480;
};

void usage() {
    std::fprintf(stderr,
                 "usage: engine_demo [--weights FILE] [--input FILE.wav | --generate SECONDS]\n"
                 "                   [--output FILE.wav] [--gain-db DB] [--block FRAMES]\n"
                 "defaults: model_weights.bin, 10 s of footsteps over a low rumble, engine_demo_out.wav,\n"
                 "          12 dB enhancement (-60..40), blocks of 480 frames (1..65536)\n");
}

// Accepts only text that strtod consumes entirely and that yields a finite value, so "12dB", an
// empty string and "inf" are all rejected.
bool parse_number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Every flag takes a value, so a flag in last position fails. An unknown flag, an unparsable
// number or an out-of-range value also fails. A repeated flag keeps its last value, and when both
// --input and --generate are given, the input file is used.
bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        double number = 0;
        if (arg == "--weights") {
            o.weights = value;
        } else if (arg == "--input") {
            o.input = value;
        } else if (arg == "--output") {
            o.output = value;
        } else if (arg == "--generate" && parse_number(value, number) && number > 0 && number <= 3600) {
            o.generate_seconds = number;
        } else if (arg == "--gain-db" && parse_number(value, number) && number >= -60 && number <= 40) {
            o.gain_db = static_cast<float>(number);
        } else if (arg == "--block" && parse_number(value, number) && number >= 1 && number <= 65536 &&
                   number == std::floor(number)) {
            // Reached only for a whole number in 1..65536, so a value such as 480.5 is rejected
            // and the cast is exact.
            o.block = static_cast<uint32_t>(number);
        } else {
            return false;
        }
    }
    return true;
}

// Maps the engine statuses named here to text; any other value prints as unknown.
const char* status_text(nrx_status s) {
    switch (s) {
        case NRX_OK: return "ok";
        case NRX_INVALID_ARGUMENT: return "invalid argument";
        case NRX_UNSUPPORTED_FORMAT: return "unsupported format";
        case NRX_MODEL_REJECTED: return "weights rejected";
        case NRX_OUT_OF_MEMORY: return "out of memory";
        default: return "unknown status";
    }
}

// Converts an energy ratio to decibels. Zero before and after gives 0/0, a NaN that fails the test
// and prints as -inf. A zero before with a nonzero after gives +inf.
double db(double ratio) { return ratio > 0 ? 10.0 * std::log10(ratio) : -INFINITY; }

// Prints peak and RMS in dBFS over every sample of both channels. Silence or an empty buffer is
// floored at 1e-10, which prints as -200 dB.
void print_levels(const char* label, const std::vector<float>& x) {
    double peak = 0, sum = 0;
    for (float v : x) {
        peak = std::fmax(peak, std::fabs(v));
        sum += double(v) * v;
    }
    const double rms = x.empty() ? 0 : std::sqrt(sum / x.size());
    std::printf("  %-7s %9.1f %10.1f\n", label, 20 * std::log10(peak > 0 ? peak : 1e-10),
                20 * std::log10(rms > 0 ? rms : 1e-10));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage();
        return 2;
    }
    // A missing file reads as an empty vector, so a missing file and an empty file get the same
    // message.
    std::ifstream weights_file(o.weights, std::ios::binary);
    const std::vector<char> weights((std::istreambuf_iterator<char>(weights_file)), std::istreambuf_iterator<char>());
    if (weights.empty()) {
        std::fprintf(stderr, "engine_demo: cannot read the weights file %s (make_weights writes one)\n",
                     o.weights.c_str());
        return 1;
    }

    StereoAudio input;
    std::string error;
    if (o.input.empty()) {
        // Generated input is always 44,100 Hz stereo, the format the engine's refusal message
        // names.
        input = footsteps_over_rumble(o.generate_seconds, 44100);
    } else if (!read_wav(o.input, input, error)) {
        std::fprintf(stderr, "engine_demo: %s\n", error.c_str());
        return 1;
    }

    int major = 0, minor = 0, patch = 0;
    nrx_get_version(&major, &minor, &patch);
    // The engine is configured positionally from the input rate, 2, 0 and the enhancement gain in
    // dB.
    const nrx_config config = {input.sample_rate, 2, 0, o.gain_db};
    nrx_handle* engine = nullptr;
    const nrx_status created = nrx_create(&config, weights.data(), weights.size(), &engine);
    if (created != NRX_OK) {
        std::fprintf(stderr, "engine_demo: the engine refused to start: %s (status %d)%s\n",
                     status_text(created), created,
                     created == NRX_UNSUPPORTED_FORMAT ? "; the engine runs 44,100 Hz stereo only" : "");
        return 1;
    }

    StereoAudio output;
    output.sample_rate = input.sample_rate;
    // Sized like the input. The block loop covers every frame, so no output sample keeps its zero
    // fill.
    output.interleaved.resize(input.interleaved.size());
    const uint32_t frames = static_cast<uint32_t>(input.frames());
    size_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    // The last block takes what is left. For example, 10 s at 44,100 Hz is 441,000 frames; with
    // blocks of 480 that is 918 full blocks and one of 360, 919 in all.
    for (uint32_t done = 0; done < frames; done += o.block, ++blocks) {
        const uint32_t n = frames - done < o.block ? frames - done : o.block;
        // Frame offsets are doubled into sample offsets because both buffers are stereo
        // interleaved. Using size_t keeps 2 × done from wrapping at 32 bits.
        nrx_process_interleaved(engine, &input.interleaved[2 * size_t{done}], &output.interleaved[2 * size_t{done}], n);
    }
    // Wall time covers processing only, not engine creation or file reading.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Latency is read before nrx_destroy releases the handle.
    const uint32_t latency = nrx_get_latency(engine);
    nrx_destroy(engine);

    const double seconds = frames / double(input.sample_rate);
    std::printf("nrx %d.%d.%d, weights %s (%zu bytes)\n", major, minor, patch, o.weights.c_str(), weights.size());
    std::printf("input: %s, %.2f s, %u frames, %u Hz stereo\n",
                o.input.empty() ? "generated footsteps over a low rumble" : o.input.c_str(), seconds, frames,
                input.sample_rate);
    std::printf("engine: latency %u frames (%.2f ms), enhancement %.1f dB, %zu blocks of %u frames\n", latency,
                1000.0 * latency / input.sample_rate, o.gain_db, blocks, o.block);
    // Speed is audio seconds over processing seconds; a zero timer reading prints 0 instead of
    // dividing by zero.
    std::printf("processed in %.3f s: %.0fx real time\n", wall, wall > 0 ? seconds / wall : 0.0);
    std::printf("levels    peak dBFS   RMS dBFS\n");
    print_levels("input", input.interleaved);
    print_levels("output", output.interleaved);
    // Both measurements use the same filters and rate, so the per-band ratios printed below
    // compare like with like.
    const BandEnergies before = band_energies(input.interleaved, input.sample_rate);
    const BandEnergies after = band_energies(output.interleaved, input.sample_rate);
    std::printf("energy change per band (output against input)\n");
    std::printf("  below 150 Hz (rumble)        %+6.1f dB\n", db(after.low / before.low));
    std::printf("  150 Hz to 5 kHz (footsteps)  %+6.1f dB\n", db(after.footsteps / before.footsteps));
    std::printf("  above 5 kHz                  %+6.1f dB\n", db(after.high / before.high));

    // The report is printed before writing, so a write failure still exits with 1 after the
    // numbers appear.
    if (!write_wav(o.output, output, error)) {
        std::fprintf(stderr, "engine_demo: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s\n", o.output.c_str());
    return 0;
}
