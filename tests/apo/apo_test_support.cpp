/*
 * Builds the fixtures for tests that drive the built effect library. Each test gets a temp
 * directory holding a copy of the library, optionally with the engine and its weights. It also
 * gets a loaded handle to that copy, a named control block advertised through an environment
 * variable, and helpers that initialize, lock and stream audio through an effect object. The
 * directory must outlive the loaded library, because removing it cannot delete a copy that is
 * still mapped. The control block must be created before any effect object.
 */
#include "apo_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "audio_media_type.h"
#include "reference_weights.h"

namespace pelwark::apo_test {
namespace {

// Shared by the directory and control-block names; the atomic increment gives each construction in
// this process a distinct number, and the process ID separates concurrent processes.
std::atomic<unsigned> g_counter{0};

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Removes depth-first, contents before their directory. Every failure is ignored, so a file still
// in use is left behind along with its directory.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// Writes the reference weight bytes as the sidecar file. If the file cannot be created it returns
// quietly, so a test then sees a missing sidecar rather than an error from here.
void WriteWeights(const std::wstring& path) {
  const std::vector<uint8_t> blob = nrx_tools::reference_weights().bytes();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, blob.data(), static_cast<DWORD>(blob.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

// Cuts the executable's full path at its last slash or backslash, giving the folder the built
// library and engine are copied from.
std::wstring BinaryDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L"\\/"));
}

// Names the directory temp path + "pelwark-apo-test-" + pid + "-" + counter, for example
// "pelwark-apo-test-1234-0", so repeated and parallel tests never share a directory.
ScratchDirectory::ScratchDirectory(EngineBeside engine) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"pelwark-apo-test-" + std::to_wstring(GetCurrentProcessId()) +
          L"-" + std::to_wstring(g_counter.fetch_add(1));
  CreateDirectoryW(path_.c_str(), nullptr);
  const std::wstring bin = BinaryDirectory();
  CopyFileW((bin + L"\\pelwark_windows_apo.dll").c_str(), LibraryPath().c_str(), FALSE);
  if (engine == EngineBeside::EngineAndWeights) {
    CopyFileW((bin + L"\\nrx.dll").c_str(), (path_ + L"\\nrx.dll").c_str(), FALSE);
    WriteWeights(path_ + L"\\model_weights.bin");
  } else if (engine == EngineBeside::DirectoryNamedEngine) {
    // A directory named nrx.dll stands where the engine would be, so a lookup by that name finds
    // something that is not a library.
    CreateDirectoryW((path_ + L"\\nrx.dll").c_str(), nullptr);
  }
}

// Tests declare the directory before the library so it is destroyed after FreeLibrary has released
// the copy.
ScratchDirectory::~ScratchDirectory() { RemoveTree(path_); }

// LOAD_WITH_ALTERED_SEARCH_PATH makes the loader resolve the copy's dependencies from the copy's
// own directory first.
EffectLibrary::EffectLibrary(const std::wstring& path)
    : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
  // Looked up once: a lookup takes the loader lock, which polling must not hold again and again.
  if (module_ != nullptr) {
    // Stays null if the export is missing, in which case CanUnloadNow returns E_FAIL.
    can_unload_now_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  }
}

EffectLibrary::~EffectLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}

// Looks the export up on every call; a missing export gives E_FAIL.
HRESULT EffectLibrary::GetClassObject(const CLSID& clsid, REFIID iid, void** out) {
  auto get = reinterpret_cast<DllGetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  return get != nullptr ? get(clsid, iid, out) : E_FAIL;
}

HRESULT EffectLibrary::CanUnloadNow() {
  return can_unload_now_ != nullptr ? can_unload_now_() : E_FAIL;
}

// The factory is released whether or not CreateInstance succeeded; a created object holds its own
// reference on the module.
HRESULT EffectLibrary::Create(const CLSID& clsid, IAudioProcessingObject** apo) {
  IClassFactory* factory = nullptr;
  HRESULT hr = GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IAudioProcessingObject,
                               reinterpret_cast<void**>(apo));
  factory->Release();
  return hr;
}

// The name sits in the session-local namespace. The environment variable is set before the map is
// created so that effect objects created later in this process find it. The failure message from
// Create is discarded.
TestControlBlock::TestControlBlock() {
  const std::wstring name = L"Local\\PelwarkApoTest" + std::to_wstring(GetCurrentProcessId()) +
                            L"_" + std::to_wstring(g_counter.fetch_add(1));
  SetEnvironmentVariableW(L"PELWARK_CONTROL_MAP", name.c_str());
  std::string message;
  bridge_.Create(name, message);
}

// Clears the variable so later effect objects do not look for this test's map.
TestControlBlock::~TestControlBlock() { SetEnvironmentVariableW(L"PELWARK_CONTROL_MAP", nullptr); }

ApoDiagnostics TestControlBlock::Read() {
  ApoDiagnostics diagnostics;
  ReadDiagnostics(bridge_, diagnostics);
  return diagnostics;
}

UNCOMPRESSEDAUDIOFORMAT FloatFormat(float rate, uint32_t channels) {
  // The third argument is 3 for two channels and 0 for any other count.
  return com::FloatFormat(rate, channels, channels == 2 ? 3u : 0u);
}

IAudioMediaType* MakeMediaType(const UNCOMPRESSEDAUDIOFORMAT& format) {
  IAudioMediaType* media_type = nullptr;
  CreateAudioMediaTypeFromUncompressedAudioFormat(&format, &media_type);
  return media_type;
}

HRESULT InitializeAndLock(IAudioProcessingObject* apo, const CLSID& clsid, float rate,
                          uint32_t channels, uint32_t max_frames) {
  // The same 88 is passed as the size of the built data and to Initialize, so the two must stay
  // equal.
  std::vector<BYTE> init = MakeApoInitData(88, clsid, AUDIO_SIGNALPROCESSINGMODE_DEFAULT);
  const HRESULT hr = apo->Initialize(88, init.data());
  return FAILED(hr) ? hr : Lock(apo, rate, channels, max_frames);
}

// Input and output use identical descriptors: one allocated-buffer connection each, with the same
// format and max_frames. Both the configuration interface and the media type are released after
// LockForProcess returns.
HRESULT Lock(IAudioProcessingObject* apo, float rate, uint32_t channels, uint32_t max_frames) {
  IAudioMediaType* format = MakeMediaType(FloatFormat(rate, channels));
  IAudioProcessingObjectConfiguration* config =
      QueryAs<IAudioProcessingObjectConfiguration>(apo, IID_IAudioProcessingObjectConfiguration);
  APO_CONNECTION_DESCRIPTOR input{APO_CONNECTION_BUFFER_TYPE_ALLOCATED, 0, max_frames, format, 0};
  APO_CONNECTION_DESCRIPTOR output = input;
  APO_CONNECTION_DESCRIPTOR* inputs[] = {&input};
  APO_CONNECTION_DESCRIPTOR* outputs[] = {&output};
  const HRESULT hr = config->LockForProcess(1, inputs, 1, outputs);
  config->Release();
  format->Release();
  return hr;
}

// Splits the input into blocks of block_frames. With 1000 frames and blocks of 480, the calls
// carry 480, 480 and 40 frames. A trailing partial frame (size not divisible by channels) is
// dropped by the integer division. The output takes count × channels samples from each block
// without checking the output flag.
std::vector<float> ProcessAll(IAudioProcessingObject* apo, const std::vector<float>& input,
                              uint32_t channels, uint32_t block_frames) {
  IAudioProcessingObjectRT* rt = QueryAs<IAudioProcessingObjectRT>(apo, IID_IAudioProcessingObjectRT);
  std::vector<float> in_block(static_cast<size_t>(block_frames) * channels);
  std::vector<float> out_block(in_block.size());
  std::vector<float> output;
  const size_t frames = input.size() / channels;
  for (size_t start = 0; start < frames; start += block_frames) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(block_frames, frames - start));
    std::copy(input.begin() + start * channels, input.begin() + (start + count) * channels,
              in_block.begin());
    APO_CONNECTION_PROPERTY in{reinterpret_cast<UINT_PTR>(in_block.data()), count, BUFFER_VALID, 0};
    APO_CONNECTION_PROPERTY out{reinterpret_cast<UINT_PTR>(out_block.data()), 0, BUFFER_INVALID, 0};
    APO_CONNECTION_PROPERTY* ins[] = {&in};
    APO_CONNECTION_PROPERTY* outs[] = {&out};
    rt->APOProcess(1, ins, 1, outs);
    output.insert(output.end(), out_block.begin(), out_block.begin() + count * channels);
  }
  rt->Release();
  return output;
}

}  // namespace pelwark::apo_test
