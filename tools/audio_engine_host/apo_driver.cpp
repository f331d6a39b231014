/*
 * Drives an audio processing object loaded from a DLL, for a host that feeds it audio outside the
 * audio engine. Load opens the library; Create gets the object through the DLL's class factory
 * along with its real-time and configuration interfaces; Initialize, Negotiate and Lock then
 * prepare it, Process runs frames through it, and Unlock ends processing. The driver owns the
 * input and output buffers that Lock hands to the object, so they must stay alive and keep their
 * size until Unlock. ReleaseObject and the destructor release the interfaces before the library is
 * freed.
 */
#include "apo_driver.h"

#include <algorithm>
#include <cstring>

#include "apo_init_data.h"
#include "audio_media_type.h"
#include "com_release.h"

namespace pelwark::host {
namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

}  // namespace

// The interfaces are released before FreeLibrary because their code lives in the library.
ApoDriver::~ApoDriver() {
  ReleaseObject();
  if (library_ != nullptr) FreeLibrary(library_);
}

// LOAD_WITH_ALTERED_SEARCH_PATH resolves the DLL's own dependencies from its directory when an
// absolute path is given. On failure the message carries the GetLastError code.
bool ApoDriver::Load(const std::wstring& library_path, std::wstring& message) {
  library_ = LoadLibraryExW(library_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library_ == nullptr) {
    message = L"cannot load " + library_path + L" (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  return true;
}

// The factory is released as soon as the instance exists. If the real-time query fails, the
// configuration interface is not asked for, and the interfaces obtained so far stay set until
// ReleaseObject.
HRESULT ApoDriver::Create(const CLSID& clsid) {
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(library_, "DllGetClassObject")));
  if (get_class_object == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  IClassFactory* factory = nullptr;
  HRESULT hr = get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IAudioProcessingObject,
                               reinterpret_cast<void**>(&apo_));
  factory->Release();
  if (FAILED(hr)) return hr;
  hr = apo_->QueryInterface(IID_IAudioProcessingObjectRT, reinterpret_cast<void**>(&rt_));
  if (SUCCEEDED(hr)) {
    hr = apo_->QueryInterface(IID_IAudioProcessingObjectConfiguration,
                              reinterpret_cast<void**>(&config_));
  }
  return hr;
}

// The buffer from MakeApoInitData is passed with data_size as its length, for the object to read
// its class and mode from.
HRESULT ApoDriver::Initialize(const CLSID& clsid, uint32_t data_size, const GUID& mode) {
  std::vector<BYTE> data = MakeApoInitData(data_size, clsid, mode);
  return apo_->Initialize(data_size, data.data());
}

// Builds a float format with a front left and right channel mask for two channels and no mask
// otherwise, then requires it to be accepted as is for input and for output. Only S_OK counts as
// accepted; a non-failing answer such as a suggested alternative is turned into
// APOERR_FORMAT_NOT_SUPPORTED. Any format from an earlier call is released first, so Negotiate can
// be repeated.
HRESULT ApoDriver::Negotiate(uint32_t sample_rate, uint32_t channels) {
  const UNCOMPRESSEDAUDIOFORMAT format = com::FloatFormat(
      static_cast<FLOAT>(sample_rate), channels,
      channels == 2 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT) : 0);
  ReleaseAndClear(format_);
  HRESULT hr = CreateAudioMediaTypeFromUncompressedAudioFormat(&format, &format_);
  if (FAILED(hr)) return hr;
  IAudioMediaType* supported = nullptr;
  hr = apo_->IsInputFormatSupported(nullptr, format_, &supported);
  ReleaseAndClear(supported);
  if (hr != S_OK) return FAILED(hr) ? hr : APOERR_FORMAT_NOT_SUPPORTED;
  hr = apo_->IsOutputFormatSupported(format_, format_, &supported);
  ReleaseAndClear(supported);
  if (hr != S_OK) return FAILED(hr) ? hr : APOERR_FORMAT_NOT_SUPPORTED;
  return S_OK;
}

// Needs Negotiate first, because both connections use format_. The input and output descriptors
// differ only in their buffer, each sized channels times max_frames; for 2 channels and 480 frames
// that is 960 floats each. The sample rate is not used here.
HRESULT ApoDriver::Lock(uint32_t /*sample_rate*/, uint32_t channels, uint32_t max_frames) {
  channels_ = channels;
  max_frames_ = max_frames;
  input_buffer_.assign(static_cast<size_t>(channels) * max_frames, 0.0f);
  output_buffer_.assign(static_cast<size_t>(channels) * max_frames, 0.0f);
  APO_CONNECTION_DESCRIPTOR input{APO_CONNECTION_BUFFER_TYPE_ALLOCATED,
                                  reinterpret_cast<UINT_PTR>(input_buffer_.data()), max_frames,
                                  format_, 0};
  APO_CONNECTION_DESCRIPTOR output = input;
  output.pBuffer = reinterpret_cast<UINT_PTR>(output_buffer_.data());
  APO_CONNECTION_DESCRIPTOR* inputs[] = {&input};
  APO_CONNECTION_DESCRIPTOR* outputs[] = {&output};
  return config_->LockForProcess(1, inputs, 1, outputs);
}

// Returns -1 when the object cannot report its latency.
HNSTIME ApoDriver::Latency() {
  HNSTIME latency = 0;
  return SUCCEEDED(apo_->GetLatency(&latency)) ? latency : -1;
}

// wcsnlen is bounded by the array length, so a name that fills the array without a terminator
// stops at its end. The properties are freed with CoTaskMemFree, and an empty name is returned
// when the query fails.
std::wstring ApoDriver::FriendlyName() {
  APO_REG_PROPERTIES* props = nullptr;
  if (FAILED(apo_->GetRegistrationProperties(&props)) || props == nullptr) return L"";
  std::wstring name(props->szFriendlyName,
                    wcsnlen(props->szFriendlyName, sizeof(props->szFriendlyName) / sizeof(WCHAR)));
  CoTaskMemFree(props);
  return name;
}

// frames must not exceed the max_frames given to Lock, since both copies use buffers of that size.
// The output property starts as BUFFER_INVALID with no valid frames; the returned flags are
// whatever the object set, and they tell the caller whether the copied output is valid or silent.
// The output buffer is copied out in every case.
uint32_t ApoDriver::Process(const float* input, float* output, uint32_t frames, bool silent) {
  const size_t samples = static_cast<size_t>(frames) * channels_;
  std::copy(input, input + samples, input_buffer_.begin());
  APO_CONNECTION_PROPERTY in{reinterpret_cast<UINT_PTR>(input_buffer_.data()), frames,
                             silent ? BUFFER_SILENT : BUFFER_VALID, 0};
  APO_CONNECTION_PROPERTY out{reinterpret_cast<UINT_PTR>(output_buffer_.data()), 0,
                              BUFFER_INVALID, 0};
  APO_CONNECTION_PROPERTY* inputs[] = {&in};
  APO_CONNECTION_PROPERTY* outputs[] = {&out};
  rt_->APOProcess(1, inputs, 1, outputs);
  std::copy(output_buffer_.begin(), output_buffer_.begin() + samples, output);
  return out.u32BufferFlags;
}

HRESULT ApoDriver::Unlock() { return config_->UnlockForProcess(); }

// The format and the derived interfaces are released before the main object.
void ApoDriver::ReleaseObject() {
  ReleaseAndClear(format_);
  ReleaseAndClear(config_);
  ReleaseAndClear(rt_);
  ReleaseAndClear(apo_);
}

// Returns E_FAIL when no library is loaded or when it has no DllCanUnloadNow export.
HRESULT ApoDriver::CanUnloadNow() {
  if (library_ == nullptr) return E_FAIL;
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(
      reinterpret_cast<void*>(GetProcAddress(library_, "DllCanUnloadNow")));
  return can_unload != nullptr ? can_unload() : E_FAIL;
}

}  // namespace pelwark::host
