// The effect objects through the real library, without the engine beside it: life cycle,
// Initialize decoding, format negotiation, effect lists and buffer flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "apo_test_support.h"
#include "pelwark_clsids.h"

namespace pelwark::apo_test {
namespace {

using windows_apo::CLSID_PelwarkCaptureApo;
using windows_apo::CLSID_PelwarkRenderApo;

// {28D7818A-57B4-4C18-ADE2-796C65B20E9E}
constexpr GUID kFootstepEffectId = {
    0x28D7818A, 0x57B4, 0x4C18, {0xAD, 0xE2, 0x79, 0x6C, 0x65, 0xB2, 0x0E, 0x9E}};

// Each test gets its own control block, scratch directory and loaded effect library;
// EngineBeside::None leaves no engine beside the library, so the effects run as pass-through.
class ApoEffect : public ::testing::Test {
 protected:
  // dir_ is declared before library_, so it is already constructed when LibraryPath() is called to
  // load the library.
  ApoEffect() : dir_(EngineBeside::None), library_(dir_.LibraryPath()) {}

  // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
  // void; on failure the caller gets whatever Create left in apo, null if it wrote nothing.
  IAudioProcessingObject* Create(const CLSID& clsid) {
    IAudioProcessingObject* apo = nullptr;
    EXPECT_EQ(library_.Create(clsid, &apo), S_OK);
    return apo;
  }

  // Declared first, so it is constructed before the library is loaded and destroyed after
  // library_; the tests read the effects' diagnostics through its Read().
  TestControlBlock block_;
  ScratchDirectory dir_;
  EffectLibrary library_;
};

// Interleaved samples of amplitude 0.5, advancing 0.01 radian per sample index rather than per
// frame, so the two channels of a frame differ; 2000 frames of 2 channels give 4000 samples.
std::vector<float> Sine(uint32_t frames, uint32_t channels) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * i);
  return samples;
}

// Two classes, four structure sizes and two rates make 16 passes, each with one successful
// Initialize and two successful locks, which gives the 16 and 32 checked at the end.
TEST_F(ApoEffect, LifeCycleForBothEffectsEveryInitStructureAndRate) {
  for (const CLSID* clsid : {&CLSID_PelwarkRenderApo, &CLSID_PelwarkCaptureApo}) {
    for (uint32_t size : {20u, 56u, 80u, 88u}) {
      for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " rate " << rate);
        IAudioProcessingObject* apo = Create(*clsid);
        // The sizes are those of the Initialize structures the effect decodes; the case table of
        // the next test pairs each with the structure number recorded.
        std::vector<BYTE> init = MakeApoInitData(size, *clsid, AUDIO_SIGNALPROCESSINGMODE_MEDIA);
        ASSERT_EQ(apo->Initialize(size, init.data()), S_OK);
        IAudioMediaType* format = MakeMediaType(FloatFormat(rate, 2));
        IAudioMediaType* supported = nullptr;
        // With no opposite format the requested one is judged alone and, when accepted, handed
        // back as the same pointer, which the test releases once.
        EXPECT_EQ(apo->IsInputFormatSupported(nullptr, format, &supported), S_OK);
        EXPECT_EQ(supported, format);
        supported->Release();
        EXPECT_EQ(apo->IsOutputFormatSupported(format, format, &supported), S_OK);
        supported->Release();

        auto* config = QueryAs<IAudioProcessingObjectConfiguration>(
            apo, IID_IAudioProcessingObjectConfiguration);
        // Fields in order: allocated buffer type, no buffer, at most 480 frames per block, the
        // format, signature 0; the output descriptor is a copy.
        APO_CONNECTION_DESCRIPTOR in{APO_CONNECTION_BUFFER_TYPE_ALLOCATED, 0, 480, format, 0};
        APO_CONNECTION_DESCRIPTOR out = in;
        APO_CONNECTION_DESCRIPTOR* ins[] = {&in};
        APO_CONNECTION_DESCRIPTOR* outs[] = {&out};
        ASSERT_EQ(config->LockForProcess(1, ins, 1, outs), S_OK);
        UINT32 channels = 0;
        EXPECT_EQ(apo->GetInputChannelCount(&channels), S_OK);
        EXPECT_EQ(channels, 2u);
        HNSTIME latency = -1;
        EXPECT_EQ(apo->GetLatency(&latency), S_OK);
        EXPECT_EQ(latency, 0);  // no engine beside the library: undelayed pass-through
        const std::vector<float> input = Sine(2000, 2);
        // 2000 stereo frames processed in blocks of 480 must come back identical, sample for
        // sample.
        EXPECT_EQ(ProcessAll(apo, input, 2, 480), input);
        // A second lock while locked is refused, one unlock succeeds, a second unlock is refused,
        // and after an unlock a new lock succeeds again.
        EXPECT_EQ(config->LockForProcess(1, ins, 1, outs), APOERR_APO_LOCKED);
        EXPECT_EQ(config->UnlockForProcess(), S_OK);
        EXPECT_EQ(config->UnlockForProcess(), APOERR_NOT_LOCKED);
        ASSERT_EQ(config->LockForProcess(1, ins, 1, outs), S_OK);  // lock again after unlock
        EXPECT_EQ(config->UnlockForProcess(), S_OK);
        config->Release();
        format->Release();
        apo->Release();
      }
    }
  }
  // Every object made in the loop has been released by now, so the library reports it can unload.
  EXPECT_EQ(library_.CanUnloadNow(), S_OK);
  const ApoDiagnostics diagnostics = block_.Read();
  EXPECT_EQ(diagnostics.initialize_count, 16u);
  // Each pass makes three LockForProcess calls, but only the two that succeed are expected to
  // count: 16 × 2 = 32.
  EXPECT_EQ(diagnostics.lock_count, 32u);
  EXPECT_EQ(diagnostics.lock_stage, 8u);
}

TEST_F(ApoEffect, InitializeDecodesTheStructureAndRecordsEachRefusal) {
  // Each case passes data_size bytes but writes declared_size into the structure's leading size
  // field, and gives the structure number, processing mode and stage the diagnostics must then
  // hold.
  struct Case {
    uint32_t data_size;
    uint32_t declared_size;
    HRESULT expected;
    uint32_t structure, mode, stage;
  };
  const Case cases[] = {
      {80, 80, S_OK, 4, 6, 6},                   // APOInitSystemEffects3, MEDIA
      {88, 88, S_OK, 3, 6, 6},                   // APOInitSystemEffects2, MEDIA
      {56, 56, S_OK, 2, 2, 6},                   // no mode: DEFAULT
      {20, 20, S_OK, 1, 2, 6},
      {80, 88, E_INVALIDARG, 4, 6, 4},           // cbSize differs
      {19, 19, E_INVALIDARG, 0, 0, 4},           // too small
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.data_size << " declared " << c.declared_size);
    IAudioProcessingObject* apo = Create(CLSID_PelwarkRenderApo);
    std::vector<BYTE> init = MakeApoInitData(c.data_size, CLSID_PelwarkRenderApo,
                                             AUDIO_SIGNALPROCESSINGMODE_MEDIA);
    // Overwrites the first four bytes, so an 80-byte buffer can claim to be 88 bytes.
    std::memcpy(init.data(), &c.declared_size, sizeof(c.declared_size));
    // Read before the call, so the check below proves that each Initialize, refused or not, adds
    // exactly one attempt.
    const uint64_t attempts = block_.Read().initialize_attempt_count;
    EXPECT_EQ(apo->Initialize(c.data_size, init.data()), c.expected);
    const ApoDiagnostics d = block_.Read();
    EXPECT_EQ(d.initialize_attempt_count, attempts + 1);
    EXPECT_EQ(d.initialize_structure, c.structure);
    EXPECT_EQ(d.initialize_processing_mode, c.mode);
    EXPECT_EQ(d.initialize_stage, c.stage);
    EXPECT_EQ(d.initialize_hresult, static_cast<uint32_t>(c.expected));
    EXPECT_EQ(d.initialize_data_size, c.data_size);
    apo->Release();
  }

  IAudioProcessingObject* apo = Create(CLSID_PelwarkRenderApo);
  // A null structure with a nonzero size is refused at a stage of its own.
  EXPECT_EQ(apo->Initialize(88, nullptr), E_INVALIDARG);
  EXPECT_EQ(block_.Read().initialize_stage, 3u);
  // The capture CLSID is handed to the render object, with a GUID_NULL mode.
  std::vector<BYTE> wrong = MakeApoInitData(88, CLSID_PelwarkCaptureApo, GUID{});
  EXPECT_EQ(apo->Initialize(88, wrong.data()), APOERR_INVALID_APO_CLSID);
  EXPECT_EQ(block_.Read().initialize_stage, 5u);
  std::vector<BYTE> right = MakeApoInitData(88, CLSID_PelwarkRenderApo, GUID{});
  EXPECT_EQ(apo->Initialize(88, right.data()), S_OK);
  EXPECT_EQ(block_.Read().initialize_processing_mode, 1u);  // GUID_NULL: no mode
  // Once a call has succeeded, the same data is refused, and the stage recorded differs from those
  // of the refusals above.
  EXPECT_EQ(apo->Initialize(88, right.data()), APOERR_ALREADY_INITIALIZED);
  EXPECT_EQ(block_.Read().initialize_stage, 2u);

  // The discovery flag of the 80-byte structure.
  std::vector<BYTE> discovery = MakeApoInitData(80, CLSID_PelwarkRenderApo, GUID{});
  discovery[72] = 1;
  // The result is not checked; only the recorded flag and the discovery count are.
  apo->Initialize(80, discovery.data());
  EXPECT_TRUE(block_.Read().initialize_for_discovery_only);
  EXPECT_EQ(block_.Read().initialize_discovery_count, 1u);
  apo->Release();
}

TEST_F(ApoEffect, FormatNegotiationAcceptsSuggestsOrRefuses) {
  // One render object answers every case, first as input and then as output.
  IAudioProcessingObject* apo = Create(CLSID_PelwarkRenderApo);
  struct Case {
    UNCOMPRESSEDAUDIOFORMAT requested;
    bool with_opposite;
    UNCOMPRESSEDAUDIOFORMAT opposite;
    HRESULT expected;
    float suggested_rate;
    uint32_t suggested_channels;
  };
  // 48000 Hz stereo, but 16-bit PCM in a 2-byte container instead of float.
  UNCOMPRESSEDAUDIOFORMAT pcm16 = FloatFormat(48000.0f, 2);
  pcm16.guidFormatType = kSubtypePcm;
  pcm16.dwBytesPerSampleContainer = 2;
  pcm16.dwValidBitsPerSample = 16;
  UNCOMPRESSEDAUDIOFORMAT pcm16_slow = pcm16;
  pcm16_slow.fFramesPerSecond = 4000.0f;
  UNCOMPRESSEDAUDIOFORMAT opposite_44k = FloatFormat(44100.0f, 2);
  opposite_44k.dwChannelMask = 0x33;
  // Traced from the table: 48000.005 Hz is accepted, while 48000.02 Hz is refused alone but gets a
  // 48000 Hz suggestion when a 48000 Hz opposite is given; PCM at 48000 Hz gets a float
  // suggestion; PCM at 4000 Hz, 33 channels and 7999 Hz get none; 32 channels at 192000 Hz pass; a
  // 44100 Hz or stereo opposite makes the suggestion follow its rate or channels.
  const Case cases[] = {
      {FloatFormat(48000.0f, 2), false, {}, S_OK, 0, 0},
      {FloatFormat(48000.005f, 2), false, {}, S_OK, 0, 0},
      {FloatFormat(48000.02f, 2), false, {}, APOERR_FORMAT_NOT_SUPPORTED, 0, 0},
      {FloatFormat(48000.02f, 2), true, FloatFormat(48000.0f, 2), S_FALSE, 48000.0f, 2},
      {pcm16, false, {}, S_FALSE, 48000.0f, 2},
      {pcm16_slow, false, {}, APOERR_FORMAT_NOT_SUPPORTED, 0, 0},
      {FloatFormat(48000.0f, 33), false, {}, APOERR_FORMAT_NOT_SUPPORTED, 0, 0},
      {FloatFormat(192000.0f, 32), false, {}, S_OK, 0, 0},
      {FloatFormat(7999.0f, 2), false, {}, APOERR_FORMAT_NOT_SUPPORTED, 0, 0},
      {FloatFormat(48000.0f, 2), true, opposite_44k, S_FALSE, 44100.0f, 2},
      {FloatFormat(48000.0f, 1), true, FloatFormat(48000.0f, 2), S_FALSE, 48000.0f, 2},
  };
  for (bool input : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (input ? "input " : "output ")
                                      << c.requested.fFramesPerSecond << " Hz "
                                      << c.requested.dwSamplesPerFrame << " ch");
      IAudioMediaType* requested = MakeMediaType(c.requested);
      IAudioMediaType* opposite = c.with_opposite ? MakeMediaType(c.opposite) : nullptr;
      // A non-null dummy, so the refusal cases prove that the method writes nullptr rather than
      // leaving the value untouched.
      IAudioMediaType* supported = reinterpret_cast<IAudioMediaType*>(1);
      const HRESULT hr = input ? apo->IsInputFormatSupported(opposite, requested, &supported)
                               : apo->IsOutputFormatSupported(opposite, requested, &supported);
      EXPECT_EQ(hr, c.expected);
      const ApoDiagnostics d = block_.Read();
      // Traced stages: an acceptance records 11 for input and 14 for output, a refusal 10 and 13,
      // and a suggestion 15 and 16.
      const uint32_t base_stage = input ? 0u : 3u;
      if (hr == S_FALSE) {
        ASSERT_NE(supported, nullptr);
        UNCOMPRESSEDAUDIOFORMAT offered{};
        supported->GetUncompressedAudioFormat(&offered);
        // Whatever was asked, the suggestion is 32-bit float in a 4-byte container.
        EXPECT_TRUE(IsEqualGUID(offered.guidFormatType, kSubtypeIeeeFloat));
        EXPECT_EQ(offered.fFramesPerSecond, c.suggested_rate);
        EXPECT_EQ(offered.dwSamplesPerFrame, c.suggested_channels);
        EXPECT_EQ(offered.dwBytesPerSampleContainer, 4u);
        // With an opposite format the suggestion also copies its channel mask, 0x33 in the 44100
        // Hz case.
        if (c.with_opposite) {
          EXPECT_EQ(offered.dwChannelMask, c.opposite.dwChannelMask);
        }
        supported->Release();
        EXPECT_EQ(d.lock_stage, input ? 15u : 16u);
      } else if (hr == S_OK) {
        EXPECT_EQ(supported, requested);
        supported->Release();
        EXPECT_EQ(d.lock_stage, 11u + base_stage);
      } else {
        EXPECT_EQ(supported, nullptr);
        EXPECT_EQ(d.lock_stage, 10u + base_stage);
      }
      if (opposite != nullptr) opposite->Release();
      requested->Release();
    }
  }
  IAudioMediaType* supported = nullptr;
  // A null requested format is refused outright.
  EXPECT_EQ(apo->IsInputFormatSupported(nullptr, nullptr, &supported), E_INVALIDARG);
  apo->Release();
}

TEST_F(ApoEffect, LockRefusalsLeaveTheObjectUnlockedAndRecordTheirStage) {
  IAudioProcessingObject* apo = Create(CLSID_PelwarkRenderApo);
  auto* config =
      QueryAs<IAudioProcessingObjectConfiguration>(apo, IID_IAudioProcessingObjectConfiguration);
  IAudioMediaType* f48 = MakeMediaType(FloatFormat(48000.0f, 2));
  IAudioMediaType* f44 = MakeMediaType(FloatFormat(44100.0f, 2));
  APO_CONNECTION_DESCRIPTOR in{APO_CONNECTION_BUFFER_TYPE_ALLOCATED, 0, 480, f48, 0};
  APO_CONNECTION_DESCRIPTOR out{APO_CONNECTION_BUFFER_TYPE_ALLOCATED, 0, 480, f44, 0};
  APO_CONNECTION_DESCRIPTOR* ins[] = {&in};
  APO_CONNECTION_DESCRIPTOR* outs[] = {&out};
  // Before Initialize any lock is refused; every refusal in this test must leave the object
  // unlocked, or the final lock would get APOERR_APO_LOCKED as in the life-cycle test.
  EXPECT_EQ(config->LockForProcess(1, ins, 1, outs), APOERR_NOT_INITIALIZED);
  EXPECT_EQ(block_.Read().lock_stage, 2u);
  std::vector<BYTE> init = MakeApoInitData(88, CLSID_PelwarkRenderApo, GUID{});
  ASSERT_EQ(apo->Initialize(88, init.data()), S_OK);
  // The input at 48000 Hz and the output at 44100 Hz differ; the refusal still records both rates.
  EXPECT_EQ(config->LockForProcess(1, ins, 1, outs), APOERR_INVALID_CONNECTION_FORMAT);
  EXPECT_EQ(block_.Read().lock_stage, 6u);
  EXPECT_EQ(block_.Read().lock_input_format.sample_rate, 48000u);
  EXPECT_EQ(block_.Read().lock_output_format.sample_rate, 44100u);
  // Zero input connections.
  EXPECT_EQ(config->LockForProcess(0, ins, 1, outs), APOERR_NUM_CONNECTIONS_INVALID);
  out.pFormat = f48;
  out.u32MaxFrameCount = 240;  // no room for the input's largest block
  EXPECT_EQ(config->LockForProcess(1, ins, 1, outs), APOERR_INVALID_OUTPUT_MAXFRAMECOUNT);
  out.u32MaxFrameCount = 480;
  EXPECT_EQ(config->LockForProcess(1, ins, 1, outs), S_OK);  // nothing stayed locked
  EXPECT_EQ(config->UnlockForProcess(), S_OK);
  f44->Release();
  f48->Release();
  config->Release();
  apo->Release();
}

TEST_F(ApoEffect, QueriesBeforeAndAfterTheLock) {
  IAudioProcessingObject* apo = Create(CLSID_PelwarkRenderApo);
  HNSTIME latency = -1;
  // Latency can be asked for before Initialize, and it is 0 without an engine.
  EXPECT_EQ(apo->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, 0);
  EXPECT_EQ(apo->GetLatency(nullptr), E_POINTER);
  EXPECT_EQ(apo->Reset(), E_FAIL);  // nothing configured yet
  UINT32 channels = 0;
  EXPECT_EQ(apo->GetInputChannelCount(&channels), APOERR_NOT_INITIALIZED);
  // Initialized and locked at 96000 Hz, 6 channels and 960-frame blocks.
  ASSERT_EQ(InitializeAndLock(apo, CLSID_PelwarkRenderApo, 96000.0f, 6, 960), S_OK);
  EXPECT_EQ(apo->GetInputChannelCount(nullptr), E_POINTER);
  EXPECT_EQ(apo->GetInputChannelCount(&channels), S_OK);
  EXPECT_EQ(channels, 6u);
  // Reset succeeds once the object is locked, against E_FAIL before.
  EXPECT_EQ(apo->Reset(), S_OK);
  EXPECT_EQ(apo->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, 0);  // 96 kHz, 6 channels: pass-through without engine
  const ApoDiagnostics d = block_.Read();
  // The test makes three GetLatency calls, the null-pointer one among them, and expects all three
  // to be counted.
  EXPECT_EQ(d.get_latency_count, 3u);
  EXPECT_EQ(d.last_input_channel_count, 6u);
  EXPECT_TRUE(d.get_input_channel_count_succeeded);
  EXPECT_EQ(d.sample_rate, 96000u);
  EXPECT_EQ(d.channels, 6u);
  // With no engine beside the library, no algorithm was requested.
  EXPECT_FALSE(d.algorithm_requested);
  apo->Release();
}

TEST_F(ApoEffect, EffectListsAnnounceTheFootstepEffectOnlyForRender) {
  for (const CLSID* clsid : {&CLSID_PelwarkRenderApo, &CLSID_PelwarkCaptureApo}) {
    const bool render = clsid == &CLSID_PelwarkRenderApo;
    IAudioProcessingObject* apo = Create(*clsid);
    auto* effects = QueryAs<IAudioSystemEffects3>(apo, IID_IAudioSystemEffects3);
    GUID* ids = nullptr;
    // Preset to a nonzero value, so the capture case shows it overwritten with 0.
    UINT count = 99;
    ASSERT_EQ(effects->GetEffectsList(&ids, &count, nullptr), S_OK);
    ASSERT_EQ(count, render ? 1u : 0u);
    if (render) {
      EXPECT_TRUE(IsEqualGUID(ids[0], kFootstepEffectId));
    }
    // CoTaskMemFree also accepts a null pointer, which covers an effect that lists nothing.
    CoTaskMemFree(ids);
    AUDIO_SYSTEMEFFECT* list = nullptr;
    ASSERT_EQ(effects->GetControllableSystemEffectsList(&list, &count, nullptr), S_OK);
    ASSERT_EQ(count, render ? 1u : 0u);
    if (render) {
      EXPECT_TRUE(IsEqualGUID(list[0].id, kFootstepEffectId));
      // The effect is reported on and not switchable; setting its state below gets E_NOTIMPL,
      // while an unknown id gets E_INVALIDARG.
      EXPECT_EQ(list[0].canSetState, FALSE);
      EXPECT_EQ(list[0].state, AUDIO_SYSTEMEFFECT_STATE_ON);
    }
    CoTaskMemFree(list);
    EXPECT_EQ(block_.Read().last_effect_count, render ? 1u : 0u);
    EXPECT_EQ(block_.Read().last_controllable_effect_count, render ? 1u : 0u);
    // Null output pointers are refused with E_POINTER.
    EXPECT_EQ(effects->GetEffectsList(nullptr, &count, nullptr), E_POINTER);
    EXPECT_EQ(effects->GetControllableSystemEffectsList(&list, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(effects->SetAudioSystemEffectState(kFootstepEffectId, AUDIO_SYSTEMEFFECT_STATE_OFF),
              E_NOTIMPL);
    EXPECT_EQ(effects->SetAudioSystemEffectState(GUID{}, AUDIO_SYSTEMEFFECT_STATE_OFF),
              E_INVALIDARG);
    EXPECT_FALSE(block_.Read().get_controllable_effects_list_succeeded);  // the last failed
    effects->Release();
    apo->Release();
  }
}

TEST_F(ApoEffect, BufferFlagsOfInvalidSilentAndRefusedBlocks) {
  IAudioProcessingObject* apo = Create(CLSID_PelwarkCaptureApo);
  // Locked for 480-frame stereo blocks.
  ASSERT_EQ(InitializeAndLock(apo, CLSID_PelwarkCaptureApo, 48000.0f, 2, 480), S_OK);
  auto* rt = QueryAs<IAudioProcessingObjectRT>(apo, IID_IAudioProcessingObjectRT);
  // The buffers hold 960 frames, twice the lock, so any write past frame 480 would show.
  std::vector<float> in_buffer(2 * 960, 0.25f);
  std::vector<float> out_buffer(2 * 960, 7.0f);
  APO_CONNECTION_PROPERTY in{reinterpret_cast<UINT_PTR>(in_buffer.data()), 480, BUFFER_INVALID, 0};
  // Output preset to 99 frames, BUFFER_VALID and samples of 7.0, so every field the effect sets
  // can be seen to change.
  APO_CONNECTION_PROPERTY out{reinterpret_cast<UINT_PTR>(out_buffer.data()), 99, BUFFER_VALID, 0};
  APO_CONNECTION_PROPERTY* ins[] = {&in};
  APO_CONNECTION_PROPERTY* outs[] = {&out};
  const uint64_t blocks = block_.Read().total_processed_blocks;
  // An input flagged BUFFER_INVALID yields an invalid, empty output without reaching the runtime,
  // as the unchanged block count shows.
  rt->APOProcess(1, ins, 1, outs);
  EXPECT_EQ(out.u32ValidFrameCount, 0u);
  EXPECT_EQ(out.u32BufferFlags, BUFFER_INVALID);
  EXPECT_EQ(block_.Read().total_processed_blocks, blocks);  // the runtime was not called

  std::fill(in_buffer.begin(), in_buffer.end(), 0.0f);
  in.u32BufferFlags = BUFFER_SILENT;
  // Silent input: the output is flagged silent with all 480 frames, and its samples are zeroed, as
  // out_buffer[0] shows against its earlier 7.0.
  rt->APOProcess(1, ins, 1, outs);
  EXPECT_EQ(out.u32ValidFrameCount, 480u);
  EXPECT_EQ(out.u32BufferFlags, BUFFER_SILENT);
  EXPECT_EQ(out_buffer[0], 0.0f);

  // A block larger than the lock allowed is refused by the runtime: the input is copied,
  // but no further than the locked largest block, and only that much is valid.
  std::fill(in_buffer.begin(), in_buffer.end(), 0.5f);
  std::fill(out_buffer.begin(), out_buffer.end(), 7.0f);
  in.u32BufferFlags = BUFFER_VALID;
  in.u32ValidFrameCount = 481;
  rt->APOProcess(1, ins, 1, outs);
  EXPECT_EQ(out.u32BufferFlags, BUFFER_VALID);
  EXPECT_EQ(out.u32ValidFrameCount, 480u);
  // Stereo: index 959 is the second sample of frame 479, the last one copied, and index 960 starts
  // frame 480, which keeps its 7.0.
  EXPECT_EQ(out_buffer[2 * 480 - 1], 0.5f);
  EXPECT_EQ(out_buffer[2 * 480], 7.0f);
  // Unlike the invalid block, the refused block counts as one processed block.
  EXPECT_EQ(block_.Read().total_processed_blocks, blocks + 1);
  rt->Release();
  apo->Release();
}

// Without a lock the output buffer's size is unknown: nothing is written, and the stale
// contents are marked as silence rather than passed on as audio.
TEST_F(ApoEffect, BlocksOfAnUnlockedObjectComeOutSilent) {
  struct Case {
    const char* name;
    bool lock_then_unlock;
  };
  // An object never initialized and one locked and then unlocked again must both behave this way.
  for (const Case& c : {Case{"never locked", false}, Case{"after an unlock", true}}) {
    SCOPED_TRACE(c.name);
    IAudioProcessingObject* apo = Create(CLSID_PelwarkRenderApo);
    if (c.lock_then_unlock) {
      ASSERT_EQ(InitializeAndLock(apo, CLSID_PelwarkRenderApo, 48000.0f, 2, 480), S_OK);
      auto* config = QueryAs<IAudioProcessingObjectConfiguration>(
          apo, IID_IAudioProcessingObjectConfiguration);
      ASSERT_EQ(config->UnlockForProcess(), S_OK);
      config->Release();
    }
    auto* rt = QueryAs<IAudioProcessingObjectRT>(apo, IID_IAudioProcessingObjectRT);
    std::vector<float> in_buffer(2 * 480, 0.5f);
    std::vector<float> out_buffer(2 * 480, 7.0f);  // what the previous block left
    APO_CONNECTION_PROPERTY in{reinterpret_cast<UINT_PTR>(in_buffer.data()), 480, BUFFER_VALID,
                               0};
    // Output preset to 0 frames and BUFFER_INVALID, so the flag and the count checked below are
    // seen to be set.
    APO_CONNECTION_PROPERTY out{reinterpret_cast<UINT_PTR>(out_buffer.data()), 0, BUFFER_INVALID,
                                0};
    APO_CONNECTION_PROPERTY* ins[] = {&in};
    APO_CONNECTION_PROPERTY* outs[] = {&out};
    rt->APOProcess(1, ins, 1, outs);
    EXPECT_EQ(out.u32BufferFlags, BUFFER_SILENT);
    // The valid count is the input's 480 frames.
    EXPECT_EQ(out.u32ValidFrameCount, 480u);
    rt->Release();
    apo->Release();
  }
}

}  // namespace
}  // namespace pelwark::apo_test
