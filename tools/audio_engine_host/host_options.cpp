#include "host_options.h"

#include <cwchar>
#include <cwctype>

namespace pelwark::host {
namespace {

bool ParseUnsigned(const wchar_t* text, uint32_t low, uint32_t high, uint32_t& out) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  if (end == text || *end != L'\0' || value < low || value > high) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool ParseDouble(const wchar_t* text, double low, double high, double& out) {
  wchar_t* end = nullptr;
  const double value = std::wcstod(text, &end);
  if (end == text || *end != L'\0' || !(value >= low && value <= high)) return false;
  out = value;
  return true;
}

}  // namespace

const wchar_t* HostUsage() {
  return L"usage: audio_engine_host --apo PATH [--effect render|capture]\n"
         L"         [--input IN.wav | --signal sine|impulse|silence|noise [--seconds S]\n"
         L"          [--tone-hz F] [--level L]] [--output OUT.wav]\n"
         L"         [--rate HZ] [--channels N] [--block FRAMES] [--realtime|--fast]\n"
         L"         [--init-size 20|56|80|88] [--mode default|raw|communications|speech|\n"
         L"          media|movie|notification|none|other] [--control-map NAME]\n"
         L"         [--capture-export]\n"
         L"       audio_engine_host --endpoint ID|default [--when-bound] [--apo PATH]\n"
         L"         [--input LOOP.wav | --signal ...] [--block FRAMES] [--control-map NAME]\n"
         L"         [--seconds S (0: until stopped)] [--service [--engine-image PATH]]\n"
         L"         [--log FILE] [--stop-event NAME]\n";
}

bool ParseHostOptions(int argc, wchar_t** argv, HostOptions& options, std::wstring& message) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    // The service's own options; every other one passes on to the engine process it launches.
    const bool service_own = name == L"--service" || name == L"--engine-image";
    if (!service_own) options.engine_arguments.push_back(name);
    if (name == L"--realtime" || name == L"--fast") {
      options.realtime = name == L"--realtime";
      options.pace_given = true;
      continue;
    }
    if (name == L"--capture-export") {
      options.capture_export = true;
      continue;
    }
    if (name == L"--when-bound" || name == L"--service") {
      (name == L"--service" ? options.service : options.when_bound) = true;
      continue;
    }
    if (i + 1 >= argc) {
      message = name + L" needs a value";
      return false;
    }
    const wchar_t* value = argv[++i];
    if (!service_own) options.engine_arguments.push_back(value);
    bool ok = true;
    if (name == L"--apo") {
      options.apo_path = value;
    } else if (name == L"--effect") {
      const std::wstring kind = value;
      ok = kind == L"render" || kind == L"capture";
      options.capture_effect = kind == L"capture";
    } else if (name == L"--rate") {
      ok = ParseUnsigned(value, 1, 1000000, options.sample_rate);
    } else if (name == L"--channels") {
      ok = ParseUnsigned(value, 1, 64, options.channels);
    } else if (name == L"--block") {
      ok = ParseUnsigned(value, 1, 65536, options.block_frames);
    } else if (name == L"--init-size") {
      ok = ParseUnsigned(value, 0, 4096, options.init_size);
    } else if (name == L"--mode") {
      options.mode = value;
    } else if (name == L"--input") {
      options.input_path = value;
    } else if (name == L"--output") {
      options.output_path = value;
    } else if (name == L"--signal") {
      const std::wstring kind = value;
      if (kind == L"sine") {
        options.signal = SignalKind::Sine;
      } else if (kind == L"impulse") {
        options.signal = SignalKind::Impulse;
      } else if (kind == L"silence") {
        options.signal = SignalKind::Silence;
      } else if (kind == L"noise") {
        options.signal = SignalKind::Noise;
      } else {
        ok = false;
      }
    } else if (name == L"--seconds") {
      ok = ParseDouble(value, 0.0, 86400.0, options.seconds);
    } else if (name == L"--tone-hz") {
      ok = ParseDouble(value, 1.0, 96000.0, options.tone_hz);
    } else if (name == L"--level") {
      ok = ParseDouble(value, 0.0, 1.0, options.level);
    } else if (name == L"--control-map") {
      options.control_map = value;
    } else if (name == L"--endpoint") {
      options.endpoint = value;
    } else if (name == L"--log") {
      options.log_path = value;
    } else if (name == L"--engine-image") {
      options.engine_image = value;
    } else if (name == L"--stop-event") {
      options.stop_event = value;
    } else {
      message = L"unknown option " + name;
      return false;
    }
    if (!ok) {
      message = L"invalid value for " + name + L": " + value;
      return false;
    }
  }
  if (!options.engine_image.empty() && !options.service) {
    message = L"--engine-image needs --service";
    return false;
  }
  if (options.apo_path.empty() && options.endpoint.empty()) {
    message = L"--apo is required";
    return false;
  }
  if (!options.pace_given) options.realtime = options.input_path.empty();
  return true;
}

}  // namespace pelwark::host
