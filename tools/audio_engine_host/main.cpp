// Stand-in for the Windows audio engine process: loads an effect library by path and runs
// one of its effects on real audio (a WAV file, or a generated signal at real-time pace).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apo_driver.h"
#include "capture_control.h"
#include "endpoint_road.h"
#include "engine_supervisor.h"
#include "host_service.h"
#include "host_options.h"
#include "pelwark_clsids.h"
#include "signal_source.h"
#include "wav_io.h"

namespace pelwark::host {
namespace {

// Shared stop flag, set by Ctrl+C, by a service stop control, or through StopEventWatch;
// PlayThread and PlayOnEndpoint poll it between blocks.
std::atomic<bool> g_stop{false};

// Returning TRUE for every console event keeps the default handler from ending the process, so
// playback can stop cleanly and print its report.
BOOL WINAPI OnConsoleControl(DWORD /*event*/) {
  g_stop.store(true);
  return TRUE;
}

// known is set to false only when no name matches; Run then rejects the option with exit code 2.
GUID ModeFromName(const std::wstring& name, bool& known) {
  known = true;
  if (name == L"default") return AUDIO_SIGNALPROCESSINGMODE_DEFAULT;
  if (name == L"raw") return AUDIO_SIGNALPROCESSINGMODE_RAW;
  if (name == L"communications") return AUDIO_SIGNALPROCESSINGMODE_COMMUNICATIONS;
  if (name == L"speech") return AUDIO_SIGNALPROCESSINGMODE_SPEECH;
  if (name == L"media") return AUDIO_SIGNALPROCESSINGMODE_MEDIA;
  if (name == L"movie") return AUDIO_SIGNALPROCESSINGMODE_MOVIE;
  if (name == L"notification") return AUDIO_SIGNALPROCESSINGMODE_NOTIFICATION;
  if (name == L"none") return GUID{};
  if (name == L"other") return GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  known = false;
  return GUID{};
}

// What the processing thread saw, printed at the end.
struct PlayReport {
  uint64_t frames = 0;
  uint64_t blocks = 0;
  uint64_t silent_output_blocks = 0;
  float input_peak = 0.0f;
  uint64_t input_peak_frame = 0;
  float output_peak = 0.0f;
  uint64_t output_peak_frame = 0;
  bool output_ok = true;
};

// Only the first channel of each interleaved frame is examined: sample f sits at index f times
// channels. The frame number stored is absolute, because first_frame is the block's start
// position.
void TrackPeak(const float* samples, uint32_t frames, uint32_t channels, uint64_t first_frame,
               float& peak, uint64_t& peak_frame) {
  for (uint32_t f = 0; f < frames; ++f) {
    const float value = std::fabs(samples[static_cast<size_t>(f) * channels]);
    if (value > peak) {
      peak = value;
      peak_frame = first_frame + f;
    }
  }
}

// Exact comparison with zero: any nonzero sample, however small, makes the block non-silent.
bool AllZero(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] != 0.0f) return false;
  }
  return true;
}

// The audio engine's real-time thread: one APOProcess per block, paced by the clock when
// asked to, until the source ends or a stop is requested.
void PlayThread(ApoDriver& driver, const HostOptions& options, const WavAudio* wav,
                FloatWavWriter* writer, PlayReport& report) {
  // Time-critical priority keeps the sleep_until pacing close to the clock.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  const uint32_t channels = options.channels;
  const uint32_t block = options.block_frames;
  std::vector<float> input(static_cast<size_t>(block) * channels);
  std::vector<float> output(input.size());
  SignalSource signal(options.signal, options.sample_rate, channels, options.tone_hz,
                      options.level);
  // For a 5 second signal at 48000 Hz this is 240000 frames; for WAV input, the sample count
  // divided by channels.
  const uint64_t total_frames =
      wav != nullptr ? wav->samples.size() / channels
                     : static_cast<uint64_t>(std::llround(options.seconds * options.sample_rate));
  const bool endless = wav == nullptr && options.seconds == 0.0;
  const auto start = std::chrono::steady_clock::now();
  uint64_t position = 0;
  while (!g_stop.load() && (endless || position < total_frames)) {
    // The last block may be short: 1000 total frames in 480-frame blocks gives 480, 480 and 40.
    const uint32_t frames =
        endless ? block : static_cast<uint32_t>(std::min<uint64_t>(block, total_frames - position));
    const size_t samples = static_cast<size_t>(frames) * channels;
    if (wav != nullptr) {
      std::copy(wav->samples.begin() + position * channels,
                wav->samples.begin() + position * channels + samples, input.begin());
    } else {
      signal.Fill(input.data(), frames);
    }
    // The input's silence is computed here and passed to the effect as its input flag.
    const bool silent = AllZero(input.data(), samples);
    const uint32_t flags = driver.Process(input.data(), output.data(), frames, silent);
    TrackPeak(input.data(), frames, channels, position, report.input_peak,
              report.input_peak_frame);
    TrackPeak(output.data(), frames, channels, position, report.output_peak,
              report.output_peak_frame);
    // Counts blocks whose output flag the effect set to BUFFER_SILENT, whatever the output samples
    // hold.
    if (flags == BUFFER_SILENT) ++report.silent_output_blocks;
    // A failed write only marks the report; playback continues, and Run reports the failure after
    // the join.
    if (writer != nullptr && !writer->Write(output.data(), samples)) report.output_ok = false;
    position += frames;
    ++report.blocks;
    // The deadline is measured from the start time rather than from the previous block, so sleep
    // overshoot does not accumulate: after 480 frames at 48000 Hz the due time is start plus 10000
    // microseconds.
    if (options.realtime) {
      const auto due = start + std::chrono::microseconds(static_cast<int64_t>(
                                   position * 1000000.0 / options.sample_rate));
      std::this_thread::sleep_until(due);
    }
  }
  report.frames = position;
}

void PrintHr(const char* name, HRESULT hr) {
  std::printf("%s=0x%08lX\n", name, static_cast<unsigned long>(hr));
}

int Run(const HostOptions& given) {
  // Copied so that the WAV file's rate and channel count can replace the command-line values
  // without changing the caller's options.
  HostOptions options = given;
  bool known_mode = false;
  const GUID mode = ModeFromName(options.mode, known_mode);
  if (!known_mode) {
    std::fwprintf(stderr, L"unknown --mode %ls\n%ls", options.mode.c_str(), HostUsage());
    return 2;
  }

  WavAudio wav;
  std::wstring message;
  if (!options.input_path.empty()) {
    if (!ReadWav(options.input_path, wav, message)) {
      std::fwprintf(stderr, L"%ls\n", message.c_str());
      return 1;
    }
    // From here on the WAV header's rate and channel count drive negotiation, locking and the
    // output file.
    options.sample_rate = wav.sample_rate;
    options.channels = wav.channels;
  }

  const CLSID& clsid = options.capture_effect ? windows_apo::CLSID_PelwarkCaptureApo
                                              : windows_apo::CLSID_PelwarkRenderApo;
  ApoDriver driver;
  if (!driver.Load(options.apo_path, message)) {
    std::fwprintf(stderr, L"%ls\n", message.c_str());
    return 1;
  }
  // Each step prints its HRESULT and stops at the first failure with exit code 1: create,
  // initialize with the chosen init structure size and mode, negotiate the format, then lock for
  // processing.
  HRESULT hr = driver.Create(clsid);
  PrintHr("create_hr", hr);
  if (FAILED(hr)) return 1;
  std::printf("effect=%ls\n", driver.FriendlyName().c_str());
  hr = driver.Initialize(clsid, options.init_size, mode);
  PrintHr("initialize_hr", hr);
  if (FAILED(hr)) return 1;
  hr = driver.Negotiate(options.sample_rate, options.channels);
  PrintHr("negotiate_hr", hr);
  if (FAILED(hr)) return 1;
  hr = driver.Lock(options.sample_rate, options.channels, options.block_frames);
  PrintHr("lock_hr", hr);
  if (FAILED(hr)) return 1;
  // Latency is in 100-ns units: 100000 at 48000 Hz gives 100000 times 1e-7 times 48000, which is
  // 480 frames.
  const HNSTIME latency = driver.Latency();
  std::printf("latency_hns=%lld\nlatency_frames=%lld\n", static_cast<long long>(latency),
              static_cast<long long>(std::llround(latency * 1e-7 * options.sample_rate)));
  std::fflush(stdout);

  CaptureControl capture;
  bool capture_ok = true;
  // Playing time rounded up to whole seconds: 96000 stereo samples at 48000 Hz give 1 second, so
  // the capture below runs for 2 seconds.
  const uint32_t play_seconds = static_cast<uint32_t>(
      std::ceil(wav.samples.empty() ? options.seconds
                                    : double(wav.samples.size()) / options.channels /
                                          options.sample_rate));
  if (options.capture_export) capture_ok = capture.Start(play_seconds + 1, message);

  FloatWavWriter writer;
  const bool writing = !options.output_path.empty();
  // When the file cannot be created only the message is printed; writing stays true, so each Write
  // returns false and the failure is reported after playback.
  if (writing && !writer.Open(options.output_path, options.sample_rate, options.channels,
                              message)) {
    std::fwprintf(stderr, L"%ls\n", message.c_str());
  }
  PlayReport report;
  std::thread player(PlayThread, std::ref(driver), std::cref(options),
                     wav.samples.empty() ? nullptr : &wav, writing ? &writer : nullptr,
                     std::ref(report));
  // Run waits here, so the driver, options, WAV data and report outlive the thread that uses them.
  player.join();
  // Close always runs when writing, even after a failed write, so the file is closed either way.
  const bool written = !writing || (writer.Close() && report.output_ok);

  // Export runs only after a successful Start, but the last capture state is printed whenever
  // capture export was asked for.
  if (options.capture_export && capture_ok) capture_ok = capture.Export(message);
  if (options.capture_export) {
    std::printf("capture_state=%u\n", capture.LastState());
    if (!capture_ok) std::fwprintf(stderr, L"capture: %ls\n", message.c_str());
  }

  std::printf("frames=%llu\nblocks=%llu\nsilent_output_blocks=%llu\n",
              static_cast<unsigned long long>(report.frames),
              static_cast<unsigned long long>(report.blocks),
              static_cast<unsigned long long>(report.silent_output_blocks));
  std::printf("input_peak=%.6f\ninput_peak_frame=%llu\noutput_peak=%.6f\noutput_peak_frame=%llu\n",
              report.input_peak, static_cast<unsigned long long>(report.input_peak_frame),
              report.output_peak, static_cast<unsigned long long>(report.output_peak_frame));
  // The effect is unlocked and released before CanUnloadNow, so the printed value shows whether
  // the library still holds objects.
  hr = driver.Unlock();
  PrintHr("unlock_hr", hr);
  driver.ReleaseObject();
  PrintHr("can_unload_now", driver.CanUnloadNow());
  if (!written) std::fwprintf(stderr, L"cannot write %ls\n", options.output_path.c_str());
  // Exit code 1 when unlocking, writing or capture failed; earlier failures have already returned.
  return FAILED(hr) || !written || !capture_ok ? 1 : 0;
}

HostOptions g_options;
// Non-null only when --log opened a file; every report target below falls back to stdout or
// stderr.
std::FILE* g_report = nullptr;  // the log file, else the console's streams

// Shared by the console and service paths. COM is uninitialized only when its initialization
// succeeded, keeping the calls paired.
int RunWithCom() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Set before the effect library is loaded by either path below, so the variable is already in
  // the process environment.
  if (!g_options.control_map.empty()) {
    SetEnvironmentVariableW(L"PELWARK_CONTROL_MAP", g_options.control_map.c_str());
  }
  // With an endpoint the real audio engine plays into that device; without one, Run drives the
  // effect directly.
  const int code = g_options.endpoint.empty() ? Run(g_options) : PlayOnEndpoint(g_options, g_stop,
                                                    g_report ? g_report : stdout,
                                                    g_report ? g_report : stderr);
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

// The service with --engine-image: the engine runs in its own process, which the service outlives.
EngineSupervisor g_supervisor;

// Used as the service start callback: the service reports running only once the engine process is
// launched.
bool LaunchEngine() {
  return g_supervisor.Launch(g_options.engine_image, g_options.engine_arguments,
                             g_report ? g_report : stderr);
}

int SuperviseEngine() {
  // Returns when the stop flag is set by a service stop or shutdown control.
  g_supervisor.Supervise(g_stop);
  return 0;
}

}  // namespace
}  // namespace pelwark::host

int wmain(int argc, wchar_t** argv) {
  using namespace pelwark::host;
  std::wstring message;
  // Exit code 2 for a bad command line, as for an unknown mode in Run.
  if (!ParseHostOptions(argc, argv, g_options, message)) {
    std::fwprintf(stderr, L"%ls\n%ls", message.c_str(), HostUsage());
    return 2;
  }
  // A service has no console: its report goes to the log file instead (the C streams of a
  // process without a console cannot be redirected).
  if (!g_options.log_path.empty()) {
    g_report = _wfopen(g_options.log_path.c_str(), L"a");
    if (g_report == nullptr) return 1;
    // Unbuffered, so each line is in the file at once, even if the process ends without closing
    // it.
    std::setvbuf(g_report, nullptr, _IONBF, 0);
  }
  // The service with an engine image supervises a separate engine process; without one, the
  // service process plays itself.
  if (g_options.service && !g_options.engine_image.empty()) {
    return RunAsService(LaunchEngine, SuperviseEngine, g_stop);
  }
  if (g_options.service) return RunAsService(nullptr, RunWithCom, g_stop);
  // The console handler and stop event serve only the non-service path; a service is stopped
  // through OnControl.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  StopEventWatch stop_event;
  if (!g_options.stop_event.empty() && !stop_event.Start(g_options.stop_event, g_stop, message)) {
    std::fwprintf(g_report ? g_report : stderr, L"%ls\n", message.c_str());
    return 1;
  }
  return RunWithCom();
}
