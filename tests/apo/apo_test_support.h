// Helpers for driving the real effect library from tests: a scratch directory holding a
// copy of the library (with or without the engine beside it), the loaded library, formats,
// init structures and connection buffers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apo_init_data.h"
#include "apo_interfaces.h"
#include "control_access.h"

namespace pelwark::apo_test {

// What sits beside the copied effect library.
enum class EngineBeside { None, EngineAndWeights, DirectoryNamedEngine };

std::wstring BinaryDirectory();

// A fresh directory under the temp directory, removed with everything in it.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(EngineBeside engine);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring LibraryPath() const { return path_ + L"\\pelwark_windows_apo.dll"; }

 private:
  std::wstring path_;
};

// One loaded copy of the effect library.
class EffectLibrary {
 public:
  explicit EffectLibrary(const std::wstring& path);
  ~EffectLibrary();
  EffectLibrary(const EffectLibrary&) = delete;
  EffectLibrary& operator=(const EffectLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  HMODULE Module() const { return module_; }
  HRESULT GetClassObject(const CLSID& clsid, REFIID iid, void** out);
  HRESULT CanUnloadNow();
  // A new effect object through the class factory, as IAudioProcessingObject.
  HRESULT Create(const CLSID& clsid, IAudioProcessingObject** apo);

 private:
  HMODULE module_ = nullptr;
  HRESULT(STDAPICALLTYPE* can_unload_now_)() = nullptr;
};

// A control block of its own for each test, named through PELWARK_CONTROL_MAP before the
// effect objects are created.
class TestControlBlock {
 public:
  TestControlBlock();
  ~TestControlBlock();
  ControlBridge& Bridge() { return bridge_; }
  ApoDiagnostics Read();

 private:
  ControlBridge bridge_;
};

UNCOMPRESSEDAUDIOFORMAT FloatFormat(float rate, uint32_t channels);
IAudioMediaType* MakeMediaType(const UNCOMPRESSEDAUDIOFORMAT& format);

// Lock at rate/channels with blocks of max_frames; the lock's HRESULT.
HRESULT Lock(IAudioProcessingObject* apo, float rate, uint32_t channels, uint32_t max_frames);

// Initialize (88 bytes, DEFAULT), then Lock; the first failing HRESULT.
HRESULT InitializeAndLock(IAudioProcessingObject* apo, const CLSID& clsid, float rate,
                          uint32_t channels, uint32_t max_frames);

// Runs interleaved audio through APOProcess block by block; returns the output.
std::vector<float> ProcessAll(IAudioProcessingObject* apo, const std::vector<float>& input,
                              uint32_t channels, uint32_t block_frames);

template <class T>
T* QueryAs(IUnknown* object, REFIID iid) {
  T* result = nullptr;
  return SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&result))) ? result
                                                                                    : nullptr;
}

}  // namespace pelwark::apo_test
