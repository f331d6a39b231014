// pelwark_endpoint_hold: keeps one render endpoint streaming silence or a test tone in shared
// mode with the engine's own mix format, for up to 600 seconds.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>

#include "hold_helpers.h"
#include "hold_options.h"
#include "hold_tone.h"

using Microsoft::WRL::ComPtr;
using namespace pelwark::endpoint_hold;

namespace {

// Requested length of the shared-mode buffer. The engine may grant a different size, so the loop
// uses what GetBufferSize reports.
constexpr REFERENCE_TIME kBufferDuration = 2000000;  // 200 ms in 100 ns units

// Uninitialises COM when the scope ends, after every interface declared later was released.
class ComApartment {
public:
    // A failed CoInitializeEx is kept in hr_ so wmain can report it. The destructor then skips
    // CoUninitialize, pairing it only with a successful initialise.
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// Deleter for the unique_ptr that owns the block GetMixFormat allocates with the COM task
// allocator.
struct TaskMemFree {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HoldOptions options;
    // The usage and invalid-value outcomes each print one line to stderr and exit with 2 before
    // COM is touched.
    switch (ParseHoldOptions(argc, argv, options)) {
        case ParseOutcome::kUsage:
            std::wcerr << kUsageLine << L"\n";
            return 2;
        case ParseOutcome::kInvalid:
            std::wcerr << kInvalidValuesLine << L"\n";
            return 2;
        case ParseOutcome::kRun:
            break;
    }

    ComApartment com;
    if (FAILED(com.result())) return ReportHresultFailure(L"CoInitializeEx", com.result());

    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(enumerator.GetAddressOf()));
    if (FAILED(hr)) return ReportHresultFailure(L"CoCreateInstance(MMDeviceEnumerator)", hr);

    ComPtr<IMMDevice> device;
    hr = enumerator->GetDevice(options.endpoint.c_str(), device.GetAddressOf());
    if (FAILED(hr)) return ReportHresultFailure(L"IMMDeviceEnumerator::GetDevice", hr);

    ComPtr<IAudioClient> client;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                          reinterpret_cast<void**>(client.GetAddressOf()));
    if (FAILED(hr)) return ReportHresultFailure(L"IMMDevice::Activate(IAudioClient)", hr);

    WAVEFORMATEX* raw_format = nullptr;
    hr = client->GetMixFormat(&raw_format);
    // Ownership is taken before hr is checked, so a format block returned alongside a failure is
    // still freed.
    std::unique_ptr<WAVEFORMATEX, TaskMemFree> mix_format(raw_format);
    if (FAILED(hr) || !mix_format) return ReportHresultFailure(L"IAudioClient::GetMixFormat", hr);

    const bool is_float = MixFormatIsFloat(mix_format.get());
    std::wcout << L"mix format: " << mix_format->nSamplesPerSec << L" Hz, " << mix_format->nChannels
               << L" ch, " << mix_format->wBitsPerSample << L" bits, "
               << (is_float ? L"float" : L"integer") << L"\n";
    // FillTone writes 32-bit floats. Silence is signalled by a buffer flag and writes no samples,
    // so it works with any mix format.
    if (options.tone && !is_float) {
        std::wcerr << L"the tone generator needs a float32 mix format; streaming silence instead\n";
        options.tone = false;
    }

    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kBufferDuration, 0, mix_format.get(),
                            nullptr);
    // Rate and channel count are copied out before reset frees the format block; nothing after the
    // reset reads the block.
    const std::uint32_t sample_rate = mix_format->nSamplesPerSec;
    const std::uint16_t channels = mix_format->nChannels;
    mix_format.reset();
    if (FAILED(hr)) return ReportHresultFailure(L"IAudioClient::Initialize", hr);

    UINT32 buffer_frames = 0;
    hr = client->GetBufferSize(&buffer_frames);
    if (FAILED(hr)) return ReportHresultFailure(L"IAudioClient::GetBufferSize", hr);

    ComPtr<IAudioRenderClient> render;
    hr = client->GetService(__uuidof(IAudioRenderClient),
                            reinterpret_cast<void**>(render.GetAddressOf()));
    if (FAILED(hr)) return ReportHresultFailure(L"IAudioClient::GetService", hr);

    hr = client->Start();
    if (FAILED(hr)) return ReportHresultFailure(L"IAudioClient::Start", hr);

    std::wcout << (options.tone ? L"playing a test tone for " : L"streaming silence for ")
               << options.seconds << L" s..." << std::endl;

    // Fill whatever part of the buffer is free; a failing call inside the loop only ends it.
    const std::uint64_t total = TotalFrames(sample_rate, options.seconds);
    const double step = ToneStep(options.tone_hz, sample_rate);
    std::uint64_t written = 0;
    std::uint64_t tone_index = 0;
    while (written < total) {
        UINT32 padding = 0;
        if (FAILED(client->GetCurrentPadding(&padding))) break;
        // Guards the unsigned subtraction: a padding at or above the buffer size counts as no free
        // space instead of wrapping to a huge count.
        const UINT32 free_frames = padding < buffer_frames ? buffer_frames - padding : 0;
        if (free_frames == 0) {
            // When the buffer is full, the loop polls again after 10 ms, well inside the 200 ms
            // buffer it requested.
            Sleep(10);
            continue;
        }
        // The last chunk is cut to the frames still owed, so exactly total frames are released. At
        // 48,000 Hz and 10 s, total is 480,000.
        const auto frames =
            static_cast<UINT32>(std::min<std::uint64_t>(free_frames, total - written));
        BYTE* data = nullptr;
        // A failed or empty GetBuffer ends the loop without a matching ReleaseBuffer.
        if (FAILED(render->GetBuffer(frames, &data)) || !data) break;
        if (options.tone) {
            FillTone(reinterpret_cast<float*>(data), frames, channels, tone_index, step,
                     options.tone_level);
            // tone_index counts the tone frames handed out, so the next buffer's sine continues at
            // the phase where this one stopped.
            tone_index += frames;
            hr = render->ReleaseBuffer(frames, 0);
        } else {
            // The silent flag makes the engine treat these frames as silence, so the buffer
            // contents are never written.
            hr = render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
        }
        if (FAILED(hr)) break;
        written += frames;
    }

    client->Stop();  // at once: the frames still buffered are not waited for
    std::wcout << L"done\n";
    // The exit status is 0 even when a failing call ended the loop before total frames were
    // written.
    return 0;
}
