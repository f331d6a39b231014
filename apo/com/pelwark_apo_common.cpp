/*
 * Implements the audio processing object shared by the render and capture effects, which differ
 * only by kind_. Initialize decodes and validates the engine's structure. The format queries
 * accept matching float formats or suggest one. LockForProcess builds a PipelineConfig and
 * configures runtime_, which APOProcess then drives block by block, and UnlockForProcess and the
 * destructor tear it down. Nearly every call records its inputs and outcome through runtime_,
 * often before validating, so refused calls show up in the control block too.
 */
#include "pelwark_apo_common.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "config_readers.h"
#include "control_block.h"
#include "format_rules.h"
#include "init_decoding.h"
#include "trace_log.h"

// Real-time code and the data it reads live in sections of their own.
#define PELWARK_RT_CODE __attribute__((section("RT_CODE")))

namespace pelwark::windows_apo {
namespace {

constexpr uint32_t kResetAllFlags = 3;
constexpr uint32_t kLatencyAtHostRate = 256;     // the engine's latency at 44,100 Hz
constexpr uint32_t kLatencyBehindAdapter = 281;  // the same behind the 48,000 Hz adapter
// The rate the engine runs at when the host stream is 48,000 Hz.
constexpr uint32_t kEngineRate = 44100;
// GetLatency turns frames into 100-ns units, truncating. For example, 256 frames at 44,100 Hz give
// 2,560,000,000 / 44,100 = 58,049, and 281 frames at 48,000 Hz give 58,541.
constexpr uint64_t kHundredNanosecondsPerSecond = 10000000;

// QueryInterfaceFromTable walks these pairs up to the null entry. The class inherits only
// IAudioSystemEffects3, so the casts to IAudioSystemEffects and IAudioSystemEffects2 reach them
// through that interface's base chain.
const com::InterfaceEntry kApoInterfaces[] = {
    {&IID_IAudioProcessingObject,
     &com::CastToInterface<PelwarkApoCommon, IAudioProcessingObject>},
    {&IID_IAudioProcessingObjectRT,
     &com::CastToInterface<PelwarkApoCommon, IAudioProcessingObjectRT>},
    {&IID_IAudioProcessingObjectConfiguration,
     &com::CastToInterface<PelwarkApoCommon, IAudioProcessingObjectConfiguration>},
    {&IID_IAudioSystemEffects, &com::CastToInterface<PelwarkApoCommon, IAudioSystemEffects>},
    {&IID_IAudioSystemEffects2, &com::CastToInterface<PelwarkApoCommon, IAudioSystemEffects2>},
    {&IID_IAudioSystemEffects3, &com::CastToInterface<PelwarkApoCommon, IAudioSystemEffects3>},
    {nullptr, nullptr},
};

// The bridge's messages are ASCII: each byte becomes one UTF-16 unit.
std::wstring WidenBytes(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  // Casting through unsigned char maps bytes from 0x80 up to U+0080..U+00FF instead of
  // sign-extending them.
  for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

HRESULT ReadFormat(IAudioMediaType* media_type, UNCOMPRESSEDAUDIOFORMAT& format) {
  format = UNCOMPRESSEDAUDIOFORMAT{};
  return media_type->GetUncompressedAudioFormat(&format);
}

// Negative zero compares equal to 0.0f, so it counts as silence.
PELWARK_RT_CODE bool AllSamplesZero(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!(samples[i] == 0.0f)) return false;  // a NaN is not silence
  }
  return true;
}

}  // namespace

PelwarkApoCommon::PelwarkApoCommon(const APO_REG_PROPERTIES* registration, uint32_t kind)
    : BaseAudioProcessingObject(registration), kind_(kind) {
  // An object created before the control service simply is not connected yet.
  std::string message;
  runtime_.AttachExistingControlBridge(ResolveControlMappingName(), message);
}

// Teardown runs here as well as in UnlockForProcess, so an object released while still locked also
// has its runtime torn down.
PelwarkApoCommon::~PelwarkApoCommon() { runtime_.Teardown(); }

HRESULT PelwarkApoCommon::InternalQueryInterface(REFIID iid, void** out) {
  return com::QueryInterfaceFromTable(this, kApoInterfaces, iid, out);
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::Initialize(UINT32 cbDataSize, BYTE* pbyData) {
  // Any std::exception, such as a failed string allocation, becomes E_OUTOFMEMORY instead of
  // leaving the COM method.
  try {
    return InitializeChecked(cbDataSize, pbyData);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PelwarkApoCommon::InitializeChecked(UINT32 cbDataSize, BYTE* pbyData) {
  TraceLog(kind_ == kEffectKindRender ? L"Initialize render" : L"Initialize capture");
  std::string message;
  // The bridge is attached on every call, including one that the checks below refuse.
  if (runtime_.AttachControlBridge(ResolveControlMappingName(), message)) {
    TraceLog(L"control bridge attached");
  } else {
    TraceLog((L"control bridge FAILED: " + WidenBytes(message)).c_str());
  }
  // A running capture worker keeps the directory it started with; this one applies from the
  // next lock.
  runtime_.SetCaptureDirectory(ReadCaptureDirectory());

  // Everything up to the checks runs even for a call that is then refused, a repeated Initialize
  // included. Such a call still replaces the stored mode and capture directory. DeclaredInitSize
  // gives 0 for null or short data.
  const uint32_t declared_size = DeclaredInitSize(cbDataSize, pbyData);
  const uint32_t mode = ModeIndexFromInit(cbDataSize, pbyData);
  processing_mode_index_.store(mode);
  runtime_.SetProcessingModeIndex(mode);
  runtime_.RecordModeFlag(mode, kModeBankInitialized);
  runtime_.RecordInitialize(cbDataSize, declared_size, InitStructKind(cbDataSize), mode,
                            DiscoveryOnlyFromInit(cbDataSize, pbyData));

  // Records the failing stage with the HRESULT reinterpreted as uint32_t, then returns that
  // HRESULT.
  const auto refuse = [this](uint32_t stage, HRESULT hr) {
    runtime_.RecordInitializeResult(stage, static_cast<uint32_t>(hr));
    return hr;
  };
  // The order matters. The null and size checks must come before clsid is copied out of the data.
  // cbSize must also equal the real byte count, so 88 bytes declaring 80 are refused.
  if (is_initialized_) return refuse(kInitializeAlreadyInitialized, APOERR_ALREADY_INITIALIZED);
  if (pbyData == nullptr) return refuse(kInitializeNullData, E_INVALIDARG);
  if (cbDataSize < sizeof(APOInitBaseStruct)) return refuse(kInitializeBadSize, E_INVALIDARG);
  if (declared_size != cbDataSize) return refuse(kInitializeBadSize, E_INVALIDARG);
  CLSID clsid;
  std::memcpy(&clsid, pbyData + offsetof(APOInitBaseStruct, clsid), sizeof(clsid));
  // The structure must name this object's own registered class.
  if (!IsEqualCLSID(clsid, registration_->clsid)) {
    return refuse(kInitializeWrongClassId, APOERR_INVALID_APO_CLSID);
  }

  is_initialized_ = true;
  runtime_.RecordInitializeSuccess();
  runtime_.RecordInitializeResult(kInitializeSucceeded, static_cast<uint32_t>(S_OK));
  TraceLog(L"Initialize succeeded");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::IsInputFormatSupported(
    IAudioMediaType* opposite, IAudioMediaType* requested, IAudioMediaType** supported) {
  return NegotiateFormat(true, opposite, requested, supported);
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::IsOutputFormatSupported(
    IAudioMediaType* opposite, IAudioMediaType* requested, IAudioMediaType** supported) {
  return NegotiateFormat(false, opposite, requested, supported);
}

HRESULT PelwarkApoCommon::NegotiateFormat(bool is_input, IAudioMediaType* opposite,
                                          IAudioMediaType* requested,
                                          IAudioMediaType** supported) {
  const uint32_t refused = is_input ? kLockInputFormatRejected : kLockOutputFormatRejected;
  const uint32_t accepted = is_input ? kLockInputFormatAccepted : kLockOutputFormatAccepted;
  const uint32_t suggested = is_input ? kLockInputFormatSuggested : kLockOutputFormatSuggested;
  runtime_.RecordFormatNegotiation(is_input ? kLockInputNegotiationStarted
                                            : kLockOutputNegotiationStarted);
  if (supported != nullptr) *supported = nullptr;
  const auto refuse = [this, refused](HRESULT hr) {
    runtime_.RecordLockResult(refused, static_cast<uint32_t>(hr));
    return hr;
  };
  if (requested == nullptr) return refuse(E_INVALIDARG);

  UNCOMPRESSEDAUDIOFORMAT wanted;
  HRESULT hr = ReadFormat(requested, wanted);
  if (FAILED(hr)) return refuse(hr);
  RecordStreamFormat(is_input, wanted);

  UNCOMPRESSEDAUDIOFORMAT other{};
  if (opposite != nullptr) {
    hr = ReadFormat(opposite, other);
    if (FAILED(hr)) return refuse(hr);
    RecordStreamFormat(!is_input, other);
  }

  // Accepted only when the request is itself a supported float format and, if an opposite side is
  // given, shares its channel count and rate. The caller then gets the requested object with an
  // added reference.
  if (IsSupportedFloatFormat(wanted) && (opposite == nullptr || FormatsMatch(other, wanted))) {
    if (supported != nullptr) {
      requested->AddRef();
      *supported = requested;
    }
    runtime_.RecordLockResult(accepted, static_cast<uint32_t>(S_OK));
    return S_OK;
  }

  // Answer with the opposite side's format, or with the float equivalent of the request.
  const UNCOMPRESSEDAUDIOFORMAT& base = opposite != nullptr ? other : wanted;
  IAudioMediaType* suggestion = nullptr;
  // The base's own rate and channel count are passed, so its channel mask is kept. For example, a
  // 16-bit PCM 48,000 Hz stereo request with no opposite yields float32 48,000 Hz stereo and
  // S_FALSE.
  hr = SuggestFloatFormat(base, base.fFramesPerSecond, base.dwSamplesPerFrame, &suggestion);
  if (SUCCEEDED(hr) && suggestion != nullptr) {
    if (supported != nullptr) {
      *supported = suggestion;
    } else {
      // With nowhere to return it, the suggestion is released at once, yet S_FALSE is still
      // returned.
      suggestion->Release();
    }
    runtime_.RecordLockResult(suggested, static_cast<uint32_t>(S_FALSE));
    return S_FALSE;
  }
  // Reached when the suggested format fails IsSupportedFloatFormat, such as a 4,000 Hz base, or
  // when the media type cannot be created.
  return refuse(APOERR_FORMAT_NOT_SUPPORTED);
}

void PelwarkApoCommon::RecordStreamFormat(bool is_input, const UNCOMPRESSEDAUDIOFORMAT& format) {
  const uint32_t rate = DiagnosticRate(format.fFramesPerSecond);
  // Narrowed to 8 bits for the control block, so 300 channels would be recorded as 44.
  const auto channels = static_cast<uint8_t>(format.dwSamplesPerFrame);
  const auto valid_bits = static_cast<uint8_t>(format.dwValidBitsPerSample);
  const auto container = static_cast<uint8_t>(format.dwBytesPerSampleContainer);
  const uint32_t type = ClassifySubtype(format.guidFormatType);
  if (is_input) {
    runtime_.RecordLockInputFormat(rate, channels, valid_bits, container, type);
  } else {
    runtime_.RecordLockOutputFormat(rate, channels, valid_bits, container, type);
  }
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::LockForProcess(UINT32 inputCount,
                                                           APO_CONNECTION_DESCRIPTOR** inputs,
                                                           UINT32 outputCount,
                                                           APO_CONNECTION_DESCRIPTOR** outputs) {
  // The handler below releases the base lock only when is_locked_ is set and locked_rate_ is still
  // 0, meaning the base lock succeeded but configuration was not reached.
  try {
    return LockChecked(inputCount, inputs, outputCount, outputs);
  } catch (const std::exception&) {
    // Only an allocation of the path text can get here, before the runtime is configured.
    if (is_locked_ && locked_rate_ == 0) BaseAudioProcessingObject::UnlockForProcess();
    return E_OUTOFMEMORY;
  }
}

HRESULT PelwarkApoCommon::LockChecked(UINT32 inputCount, APO_CONNECTION_DESCRIPTOR** inputs,
                                      UINT32 outputCount, APO_CONNECTION_DESCRIPTOR** outputs) {
  runtime_.RecordLockAttempt();
  // Checked once and reused afterwards. The formats are read only when every pointer down to
  // pFormat is present.
  const bool connections_ok = inputCount == 1 && outputCount == 1 && inputs != nullptr &&
                              outputs != nullptr && inputs[0] != nullptr &&
                              outputs[0] != nullptr && inputs[0]->pFormat != nullptr &&
                              outputs[0]->pFormat != nullptr;
  UNCOMPRESSEDAUDIOFORMAT input_format;
  UNCOMPRESSEDAUDIOFORMAT output_format;
  // A best-effort recording before the base lock, so the formats appear even when the base
  // refuses. Read failures are ignored here, and the formats are read again after the lock.
  if (connections_ok) {
    if (SUCCEEDED(ReadFormat(inputs[0]->pFormat, input_format))) {
      RecordStreamFormat(true, input_format);
    }
    if (SUCCEEDED(ReadFormat(outputs[0]->pFormat, output_format))) {
      RecordStreamFormat(false, output_format);
    }
  }

  // From here on the base is locked, so every failure path goes through unlock_and_fail to release
  // it.
  HRESULT hr = BaseAudioProcessingObject::LockForProcess(inputCount, inputs, outputCount, outputs);
  if (FAILED(hr)) {
    runtime_.RecordLockResult(kLockBaseLockFailed, static_cast<uint32_t>(hr));
    return hr;
  }
  // The recorded and returned results can differ: a failed format read records the read's HRESULT
  // but returns APOERR_INVALID_CONNECTION_FORMAT.
  const auto unlock_and_fail = [this](uint32_t stage, HRESULT recorded, HRESULT returned) {
    runtime_.RecordLockResult(stage, static_cast<uint32_t>(recorded));
    BaseAudioProcessingObject::UnlockForProcess();
    return returned;
  };
  if (!connections_ok) {
    return unlock_and_fail(kLockWrongConnectionCount, APOERR_NUM_CONNECTIONS_INVALID,
                           APOERR_NUM_CONNECTIONS_INVALID);
  }
  hr = ReadFormat(inputs[0]->pFormat, input_format);
  if (FAILED(hr)) {
    return unlock_and_fail(kLockInputFormatReadFailed, hr, APOERR_INVALID_CONNECTION_FORMAT);
  }
  RecordStreamFormat(true, input_format);
  hr = ReadFormat(outputs[0]->pFormat, output_format);
  if (FAILED(hr)) {
    return unlock_and_fail(kLockOutputFormatReadFailed, hr, APOERR_INVALID_CONNECTION_FORMAT);
  }
  RecordStreamFormat(false, output_format);
  // Input and output must share channels and rate, because config takes both from the input alone.
  if (!FormatsMatch(input_format, output_format)) {
    return unlock_and_fail(kLockFormatsDiffer, APOERR_INVALID_CONNECTION_FORMAT,
                           APOERR_INVALID_CONNECTION_FORMAT);
  }

  // The rate is already within 0.01 of a whole number, so adding 0.5 and truncating gives that
  // whole rate. For example, 47,999.99 becomes 48,000.
  const uint32_t rate = static_cast<uint32_t>(input_format.fFramesPerSecond + 0.5);
  PipelineConfig config;
  config.mode = kind_;
  config.sample_rate = rate;
  config.algorithm_rate = 0;
  config.channels = input_format.dwSamplesPerFrame;
  // The larger of the two connections' limits, which later bounds the fallback copy in APOProcess.
  config.max_frames = std::max(inputs[0]->u32MaxFrameCount, outputs[0]->u32MaxFrameCount);
  config.latency_frames = 0;
  config.algorithm_path.clear();
  // The engine library is used only by the render effect at 44,100 or 48,000 Hz in stereo, and
  // only when the resolved nrx.dll is a regular file. Otherwise the path stays empty and both
  // latency and algorithm rate stay 0.
  if (kind_ == kEffectKindRender && (rate == 44100 || rate == 48000) && config.channels == 2) {
    std::wstring path = ResolveAlgorithmPath();
    if (!path.empty() && IsRegularFileFollowingLinks(path)) {
      config.algorithm_path = std::move(path);
      // At 48,000 Hz the engine runs at 44,100 Hz with 281 frames of latency. At 44,100 Hz
      // algorithm_rate stays 0 and the latency is 256 frames.
      if (rate == 48000) {
        config.latency_frames = kLatencyBehindAdapter;
        config.algorithm_rate = kEngineRate;
      } else {
        config.latency_frames = kLatencyAtHostRate;
      }
    }
  }

  // Set before Configure so the exception handler can tell whether this point was reached, and
  // cleared again if configuration fails.
  locked_rate_ = rate;
  std::string message;
  if (runtime_.Configure(config, message) != 0) {
    locked_rate_ = 0;
    return unlock_and_fail(kLockRuntimeConfigurationFailed, E_FAIL, E_FAIL);
  }
  // Stored only on success. APOProcess treats a nonzero value as being locked.
  locked_max_frames_ = config.max_frames;
  runtime_.RecordLockResult(kLockSucceeded, static_cast<uint32_t>(S_OK));
  TraceLog(L"LockForProcess succeeded");
  // Marks the mode stored by Initialize in the locked bank, beside the initialized bank that
  // Initialize marks.
  runtime_.RecordModeFlag(processing_mode_index_.load(), kModeBankLocked);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::UnlockForProcess() {
  // The runtime is torn down before the base unlocks. Both fields are zeroed, so GetLatency
  // reports 0 and APOProcess takes its not-locked path.
  runtime_.Teardown();
  locked_rate_ = 0;
  locked_max_frames_ = 0;
  return BaseAudioProcessingObject::UnlockForProcess();
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::Reset() {
  // A failing runtime reset returns E_FAIL without resetting the base.
  if (runtime_.ResetIfConfigured(kResetAllFlags) != 0) return E_FAIL;
  return BaseAudioProcessingObject::Reset();
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::GetLatency(HNSTIME* time) {
  if (time == nullptr) {
    runtime_.RecordQuery(kQueryGetLatency, 0, E_POINTER);
    return E_POINTER;
  }
  uint64_t latency = 0;
  if (locked_rate_ != 0) {
    // Uses the runtime's current latency figure rather than config, and gives 0 whenever the
    // object is not locked.
    latency = static_cast<uint64_t>(runtime_.LatencyFrames()) * kHundredNanosecondsPerSecond /
              locked_rate_;
  }
  *time = static_cast<HNSTIME>(latency);
  runtime_.RecordQuery(kQueryGetLatency, latency != 0 ? 1 : 0, S_OK);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::GetInputChannelCount(UINT32* count) {
  const HRESULT hr = BaseAudioProcessingObject::GetInputChannelCount(count);
  const uint32_t value = SUCCEEDED(hr) && count != nullptr ? *count : 0;
  runtime_.RecordQuery(kQueryGetInputChannelCount, value, hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::GetEffectsList(GUID** effectIds, UINT* count,
                                                           HANDLE /*event*/) {
  // Both out-parameters are set on every successful path. The capture effect returns S_OK with an
  // empty list.
  if (effectIds == nullptr || count == nullptr) {
    runtime_.RecordQuery(kQueryGetEffectsList, 0, E_POINTER);
    return E_POINTER;
  }
  *effectIds = nullptr;
  *count = 0;
  if (kind_ == kEffectKindRender) {
    auto* ids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (ids == nullptr) {
      runtime_.RecordQuery(kQueryGetEffectsList, 0, E_OUTOFMEMORY);
      return E_OUTOFMEMORY;
    }
    ids[0] = FootstepEffectId;
    *effectIds = ids;
    *count = 1;
  }
  runtime_.RecordQuery(kQueryGetEffectsList, *count, S_OK);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::GetControllableSystemEffectsList(
    AUDIO_SYSTEMEFFECT** effects, UINT* count, HANDLE /*event*/) {
  if (effects == nullptr || count == nullptr) {
    runtime_.RecordQuery(kQueryGetControllableEffectsList, 0, E_POINTER);
    return E_POINTER;
  }
  *effects = nullptr;
  *count = 0;
  if (kind_ == kEffectKindRender) {
    auto* list = static_cast<AUDIO_SYSTEMEFFECT*>(CoTaskMemAlloc(sizeof(AUDIO_SYSTEMEFFECT)));
    if (list == nullptr) {
      runtime_.RecordQuery(kQueryGetControllableEffectsList, 0, E_OUTOFMEMORY);
      return E_OUTOFMEMORY;
    }
    list[0].id = FootstepEffectId;
    // Reported as always on and not settable, matching the E_NOTIMPL that
    // SetAudioSystemEffectState gives for this effect.
    list[0].canSetState = FALSE;
    list[0].state = AUDIO_SYSTEMEFFECT_STATE_ON;
    *effects = list;
    *count = 1;
  }
  runtime_.RecordQuery(kQueryGetControllableEffectsList, *count, S_OK);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PelwarkApoCommon::SetAudioSystemEffectState(
    GUID effectId, AUDIO_SYSTEMEFFECT_STATE /*state*/) {
  return IsEqualGUID(effectId, FootstepEffectId) ? E_NOTIMPL : E_INVALIDARG;
}

PELWARK_RT_CODE void STDMETHODCALLTYPE PelwarkApoCommon::APOProcess(
    UINT32 inputCount, APO_CONNECTION_PROPERTY** inputs, UINT32 outputCount,
    APO_CONNECTION_PROPERTY** outputs) {
  // Any other shape of connections returns without touching the output at all.
  if (inputCount != 1 || outputCount != 1 || inputs == nullptr || outputs == nullptr ||
      inputs[0] == nullptr || outputs[0] == nullptr) {
    return;
  }
  const APO_CONNECTION_PROPERTY& input = *inputs[0];
  APO_CONNECTION_PROPERTY& output = *outputs[0];
  if (input.u32BufferFlags == BUFFER_INVALID) {
    output.u32ValidFrameCount = 0;
    output.u32BufferFlags = BUFFER_INVALID;
    return;
  }
  const bool silent_input = input.u32BufferFlags == BUFFER_SILENT;
  DspProcessArgs args{};
  args.size = sizeof(DspProcessArgs);
  args.flags = silent_input ? kDspFlagSilentInput : 0u;
  args.input = reinterpret_cast<const float*>(input.pBuffer);
  args.output = reinterpret_cast<float*>(output.pBuffer);
  args.frames = input.u32ValidFrameCount;
  uint32_t frames = input.u32ValidFrameCount;
  // A nonzero result means the runtime did not process the block, so a fallback fills the output
  // instead.
  if (runtime_.Process(&args) != 0) {
    if (locked_max_frames_ == 0) {
      // Not locked: the output buffer's size is unknown, so nothing is written into it and
      // whatever it still holds is declared silence.
      output.u32ValidFrameCount = frames;
      output.u32BufferFlags = BUFFER_SILENT;
      return;
    }
    frames = CopyInputOrSilence(input, output);
  }

  output.u32ValidFrameCount = frames;
  output.u32BufferFlags = BUFFER_VALID;
  // A silent input is flagged silent again only when every output sample is zero. Nonzero output
  // produced from silence stays valid.
  if (silent_input && output.pBuffer != 0) {
    const size_t samples = static_cast<size_t>(frames) * samples_per_frame_;
    if (AllSamplesZero(reinterpret_cast<const float*>(output.pBuffer), samples)) {
      output.u32BufferFlags = BUFFER_SILENT;
    }
  }
}

// Clamped to the locked largest block: the runtime refuses exactly the blocks that are too
// large, and the output buffer holds no more than that. Returns the frames written.
PELWARK_RT_CODE uint32_t PelwarkApoCommon::CopyInputOrSilence(
    const APO_CONNECTION_PROPERTY& input, const APO_CONNECTION_PROPERTY& output) const {
  auto* out = reinterpret_cast<float*>(output.pBuffer);
  // For example, 1,024 input frames with 480 locked and 2 channels copy 480 frames, which is 960
  // samples.
  const uint32_t frames = std::min(input.u32ValidFrameCount, locked_max_frames_);
  const size_t samples = static_cast<size_t>(frames) * samples_per_frame_;
  // A null output or an empty block writes nothing and reports 0 frames, which APOProcess still
  // marks valid.
  if (out == nullptr || samples == 0) return 0;
  const auto* in = reinterpret_cast<const float*>(input.pBuffer);
  if (input.u32BufferFlags != BUFFER_SILENT && in != nullptr) {
    // memmove allows overlapping buffers, and a buffer shared by input and output already holds
    // the input.
    if (in != out) std::memmove(out, in, samples * sizeof(float));
  } else {
    std::memset(out, 0, samples * sizeof(float));
  }
  return frames;
}

}  // namespace pelwark::windows_apo
