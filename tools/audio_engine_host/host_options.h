// Command line of the stand-in audio engine host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelwark::host {

enum class SignalKind { Sine, Impulse, Silence, Noise };

struct HostOptions {
  std::wstring apo_path;            // --apo: the effect library, loaded by this path (with
                                    //   --endpoint: the registered library when not given)
  bool capture_effect = false;      // --effect render|capture
  uint32_t sample_rate = 48000;     // --rate (taken from --input when given there)
  uint32_t channels = 2;            // --channels (likewise)
  uint32_t block_frames = 480;      // --block
  uint32_t init_size = 88;          // --init-size 20|56|80|88
  std::wstring mode = L"default";   // --mode: processing mode of the init structure
  std::wstring input_path;          // --input: a WAV file; otherwise a generated signal
  std::wstring output_path;         // --output: a 32-bit float WAV file
  SignalKind signal = SignalKind::Sine;  // --signal
  double seconds = 5.0;             // --seconds; 0 = until Ctrl+C (generated signals only)
  double tone_hz = 440.0;           // --tone-hz
  double level = 0.25;              // --level (peak, 0..1)
  bool realtime = true;             // --realtime / --fast (default: real time for signals,
  bool pace_given = false;          //   as fast as possible for WAV input)
  std::wstring control_map;         // --control-map: sets PELWARK_CONTROL_MAP for the effect
  bool capture_export = false;      // --capture-export: start a capture, play, export
  std::wstring endpoint;            // --endpoint ID|default: play into that render endpoint
  bool when_bound = false;          // --when-bound: load the effect only when the endpoint's
                                    //   effect chain holds it (the engine's own rule)
  bool service = false;             // --service: run under the service control manager
  std::wstring log_path;            // --log: standard output and error into this file
  std::wstring engine_image;        // --engine-image (with --service): the service launches this
                                    //   copy of the host as its engine process, with
                                    //   engine_arguments, and outlives it
  std::vector<std::wstring> engine_arguments;  // every option but --service and --engine-image
  std::wstring stop_event;          // --stop-event: end when this named event is set (how the
                                    //   service stops its engine process)
};

// Parses argv left to right; false with a message for anything it does not accept.
bool ParseHostOptions(int argc, wchar_t** argv, HostOptions& options, std::wstring& message);

const wchar_t* HostUsage();

}  // namespace pelwark::host
