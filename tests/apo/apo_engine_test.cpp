// The render effect with the engine library beside it: latency, delay, settings from the
// control block, the latency-matched pass-through and where captures are exported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apo_test_support.h"
#include "capture_files.h"
#include "pelwark_clsids.h"

namespace pelwark::apo_test {
namespace {

using windows_apo::CLSID_PelwarkRenderApo;

constexpr uint32_t kChannels = 2;
constexpr uint32_t kBlock = 480;

std::vector<float> Impulse(uint32_t frames, uint32_t at) {
  std::vector<float> samples(static_cast<size_t>(frames) * kChannels, 0.0f);
  samples[static_cast<size_t>(at) * kChannels] = 0.5f;
  samples[static_cast<size_t>(at) * kChannels + 1] = 0.5f;
  return samples;
}

size_t PeakFrame(const std::vector<float>& samples) {
  size_t best = 0;
  for (size_t f = 0; f < samples.size() / kChannels; ++f) {
    if (std::fabs(samples[f * kChannels]) > std::fabs(samples[best * kChannels])) best = f;
  }
  return best;
}

struct LatencyCase {
  EngineBeside engine;
  float rate;
  HNSTIME latency;
  size_t delay_frames;
  bool engine_requested;
};

class ApoEngineLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(ApoEngineLatency, ImpulseComesOutAsLateAsTheReportedLatency) {
  const LatencyCase& c = GetParam();
  TestControlBlock block;
  ScratchDirectory dir(c.engine);
  EffectLibrary library(dir.LibraryPath());
  IAudioProcessingObject* apo = nullptr;
  ASSERT_EQ(library.Create(CLSID_PelwarkRenderApo, &apo), S_OK);
  ASSERT_EQ(InitializeAndLock(apo, CLSID_PelwarkRenderApo, c.rate, kChannels, kBlock), S_OK);
  HNSTIME latency = -1;
  EXPECT_EQ(apo->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, c.latency);
  const std::vector<float> output = ProcessAll(apo, Impulse(4800, 1000), kChannels, kBlock);
  EXPECT_EQ(PeakFrame(output), 1000 + c.delay_frames);
  const ApoDiagnostics d = block.Read();
  EXPECT_EQ(d.algorithm_requested, c.engine_requested);
  EXPECT_EQ(d.pipeline_mode, c.engine_requested ? 2u : 1u);
  EXPECT_TRUE(d.last_latency_nonzero == (c.latency != 0));
  apo->Release();
}

INSTANTIATE_TEST_SUITE_P(
    EngineBesideOrNot, ApoEngineLatency,
    ::testing::Values(LatencyCase{EngineBeside::EngineAndWeights, 48000.0f, 58541, 281, true},
                      LatencyCase{EngineBeside::EngineAndWeights, 44100.0f, 58049, 256, true},
                      LatencyCase{EngineBeside::None, 48000.0f, 0, 0, false},
                      LatencyCase{EngineBeside::DirectoryNamedEngine, 48000.0f, 0, 0, false}));

// A render effect locked at 48,000 Hz stereo with the engine beside it.
class ApoEngineSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library_.Create(CLSID_PelwarkRenderApo, &apo_), S_OK);
    ASSERT_EQ(InitializeAndLock(apo_, CLSID_PelwarkRenderApo, 48000.0f, kChannels, kBlock), S_OK);
  }
  void TearDown() override {
    if (apo_ != nullptr) apo_->Release();
  }

  TestControlBlock block_;
  ScratchDirectory dir_{EngineBeside::EngineAndWeights};
  EffectLibrary library_{dir_.LibraryPath()};
  IAudioProcessingObject* apo_ = nullptr;
};

TEST_F(ApoEngineSettings, ControlBlockSettingsReachTheEffectAtTheNextBlock) {

  ASSERT_EQ(PublishEffectControl(block_.Bridge(), false, false, 0.5f), 0u);
  ProcessAll(apo_, Impulse(kBlock, 0), kChannels, kBlock);
  ApoDiagnostics d = block_.Read();
  EXPECT_TRUE(d.applied_valid);
  EXPECT_FALSE(d.applied_bypass);
  EXPECT_FALSE(d.applied_bypass_all);
  EXPECT_EQ(d.applied_strength, 0.5f);
  EXPECT_EQ(d.pipeline_mode, 2u);

  // bypass_all skips the engine: exactly the input, delayed by the reported latency.
  ASSERT_EQ(PublishEffectControl(block_.Bridge(), false, true, 0.5f), 0u);
  std::vector<float> input(static_cast<size_t>(9600) * kChannels);
  for (size_t i = 0; i < input.size(); ++i) input[i] = 0.3f * std::sin(0.003f * i);
  const std::vector<float> output = ProcessAll(apo_, input, kChannels, kBlock);
  d = block_.Read();
  EXPECT_TRUE(d.applied_bypass_all);
  const size_t delay = 281 * kChannels;
  for (size_t i = 2 * kBlock * kChannels; i < output.size(); ++i) {
    ASSERT_EQ(output[i], input[i - delay]) << "sample " << i;
  }
  EXPECT_GE(d.total_processed_blocks, 21u);
}

TEST_F(ApoEngineSettings, SilentInputWithADelayedTailStaysValid) {
  ASSERT_EQ(PublishEffectControl(block_.Bridge(), true, true, 0.0f), 0u);
  auto* rt = QueryAs<IAudioProcessingObjectRT>(apo_, IID_IAudioProcessingObjectRT);
  std::vector<float> in_buffer(kBlock * kChannels, 0.25f);
  std::vector<float> out_buffer(in_buffer.size());
  APO_CONNECTION_PROPERTY in{reinterpret_cast<UINT_PTR>(in_buffer.data()), kBlock, BUFFER_VALID, 0};
  APO_CONNECTION_PROPERTY out{reinterpret_cast<UINT_PTR>(out_buffer.data()), 0, BUFFER_INVALID, 0};
  APO_CONNECTION_PROPERTY* ins[] = {&in};
  APO_CONNECTION_PROPERTY* outs[] = {&out};
  rt->APOProcess(1, ins, 1, outs);
  std::fill(in_buffer.begin(), in_buffer.end(), 0.0f);
  in.u32BufferFlags = BUFFER_SILENT;
  rt->APOProcess(1, ins, 1, outs);
  EXPECT_EQ(out.u32BufferFlags, BUFFER_VALID);  // the tail of the earlier block
  rt->APOProcess(1, ins, 1, outs);
  EXPECT_EQ(out.u32BufferFlags, BUFFER_SILENT);
  rt->Release();
}

// HKEY_LOCAL_MACHINE of this process only, redirected to a key of its own under
// HKEY_CURRENT_USER, so that tests running beside this one never see its values.
class MachineKeyOverride {
 public:
  MachineKeyOverride()
      : path_(L"Software\\PelwarkApoTestMachine" + std::to_wstring(GetCurrentProcessId())) {
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
    overridden_ = key_ != nullptr && RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_) == ERROR_SUCCESS;
  }
  ~MachineKeyOverride() {
    if (overridden_) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  bool Active() const { return overridden_; }
  bool SetCaptureDirectory(const std::wstring& directory) {
    const auto bytes = static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(key_, L"SOFTWARE\\Pelwark", L"CaptureDirectory", REG_SZ,
                           directory.c_str(), bytes) == ERROR_SUCCESS;
  }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
  bool overridden_ = false;
};

// Arming at the worker's start faults in four taps of 120 s (about 177 MB) in some 180 slices of a
// millisecond, each followed by a short sleep so that the real-time thread keeps the machine. On a
// busy machine each of those sleeps lasts a round of the scheduler instead: beside 24 busy loops
// (load 30 to 70 on 8 cores) a sleep took 20 to 60 ms and arming 4 to 10 s, and under a whole CI
// run it passed 20 s. A worker that never arms fails all the same, only later; this stays within
// the test's 120 s.
constexpr ULONGLONG kArmingWaitMilliseconds = 80000;
// An export is done at the worker's next 200 ms poll and writes four short files.
constexpr ULONGLONG kExportWaitMilliseconds = 20000;

bool WaitForCaptureState(TestControlBlock& block, uint32_t state, ULONGLONG milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  do {
    const ApoDiagnostics d = block.Read();
    if (d.capture_reported && d.capture_state == state) return true;
    Sleep(10);
  } while (GetTickCount64() < deadline);
  return false;
}

int CaptureFilesIn(const std::wstring& directory) {
  int count = 0;
  for (const char* name : kCaptureFileNames) {
    const std::wstring path = directory + L"\\" + std::wstring(name, name + std::strlen(name));
    count += GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  return count;
}

// Records a little audio and has the locked render effect's worker export it.
void RecordAndExport(IAudioProcessingObject* apo, TestControlBlock& block) {
  ASSERT_TRUE(WaitForCaptureState(block, kCaptureStateArmed, kArmingWaitMilliseconds))
      << "not armed after " << kArmingWaitMilliseconds / 1000 << " s; capture state "
      << block.Read().capture_state;
  ProcessAll(apo, Impulse(10 * kBlock, 100), kChannels, kBlock);
  // The worker ignores a command that was there before its first poll: one more post covers
  // a first one that came too early.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ASSERT_EQ(PostCaptureCommand(block.Bridge(), kCaptureActionExport, 0), 0u);
    if (WaitForCaptureState(block, kCaptureStateExported, kExportWaitMilliseconds)) return;
  }
  const ApoDiagnostics d = block.Read();
  FAIL() << "no export reported; capture state " << d.capture_state << ", detail "
         << d.capture_detail_code;
}

struct ReleaseObject {
  void operator()(IUnknown* object) const { object->Release(); }
};

TEST(ApoCaptureDirectory, ARepeatedInitializeWhileLockedTakesEffectAtTheNextLock) {
  MachineKeyOverride machine;
  ASSERT_TRUE(machine.Active());
  TestControlBlock block;
  ScratchDirectory dir(EngineBeside::EngineAndWeights);
  const std::wstring first = dir.Path() + L"\\first";
  const std::wstring second = dir.Path() + L"\\second";
  ASSERT_TRUE(CreateDirectoryW(first.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(second.c_str(), nullptr));
  ASSERT_TRUE(machine.SetCaptureDirectory(first));

  EffectLibrary library(dir.LibraryPath());
  IAudioProcessingObject* apo = nullptr;
  ASSERT_EQ(library.Create(CLSID_PelwarkRenderApo, &apo), S_OK);
  // Released on every way out, before the library goes: a failed assertion would otherwise leave
  // the worker running in an unloaded library.
  const std::unique_ptr<IAudioProcessingObject, ReleaseObject> owned(apo);
  ASSERT_EQ(InitializeAndLock(apo, CLSID_PelwarkRenderApo, 48000.0f, kChannels, kBlock), S_OK);
  ASSERT_TRUE(machine.SetCaptureDirectory(second));
  std::vector<BYTE> init =
      MakeApoInitData(88, CLSID_PelwarkRenderApo, AUDIO_SIGNALPROCESSINGMODE_DEFAULT);
  EXPECT_EQ(apo->Initialize(88, init.data()), APOERR_ALREADY_INITIALIZED);

  ASSERT_NO_FATAL_FAILURE(RecordAndExport(apo, block));  // the running worker keeps its directory
  EXPECT_EQ(CaptureFilesIn(first), 4);
  EXPECT_EQ(CaptureFilesIn(second), 0);

  auto* config =
      QueryAs<IAudioProcessingObjectConfiguration>(apo, IID_IAudioProcessingObjectConfiguration);
  ASSERT_EQ(config->UnlockForProcess(), S_OK);
  config->Release();
  ASSERT_EQ(Lock(apo, 48000.0f, kChannels, kBlock), S_OK);
  ASSERT_NO_FATAL_FAILURE(RecordAndExport(apo, block));
  EXPECT_EQ(CaptureFilesIn(second), 4);
}

}  // namespace
}  // namespace pelwark::apo_test
